// Identifiers 165 to 258 as one table: each row names the field (or colour
// record field) it reaches, the rule its getter and its setter follow, the
// rule's argument (a mask, a constant, a block field) and the description
// list it indexes. The rules that need more than a field read or write are
// named functions below the table.
#include "library/settings/setting_ids_high.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "library/compiled/description_data.h"

namespace {

namespace A = BddArrayIndex;

// Where a row's value lives: `offset` from the record, or from the colour
// record of `colorKind` when that is not -1. Width 0: the row has no field.
struct Field {
  uint16_t offset;
  uint8_t width;
  bool isSigned;
  int8_t colorKind;
};

#define MEMBER_EXPR(member) std::declval<DriverDevmode&>().member
#define FIELD(member)                                                            \
  Field {                                                                        \
    static_cast<uint16_t>(offsetof(DriverDevmode, member)),                      \
        static_cast<uint8_t>(sizeof(MEMBER_EXPR(member))),                       \
        std::is_signed_v<std::remove_cvref_t<decltype(MEMBER_EXPR(member))>>, -1 \
  }
#define COLOR(kind, member)                                                    \
  Field {                                                                      \
    static_cast<uint16_t>(offsetof(ColorSettingsRecord, member)),              \
        static_cast<uint8_t>(sizeof(ColorSettingsRecord::member)), false, kind \
  }
constexpr Field kNoField{0, 0, false, -1};

enum class Get : uint8_t {
  Value,         // the field, widened with its sign when signed
  Constant,      // arg
  ColorOption,   // the colour option rule (as 24)
  Adjust,        // byte - 100; arg 1 = AdjustB
  ListByte,      // the field; -1 when the list is empty or no description
  FirstGrayMap,  // first colour map with a nonzero grayscale flag
  Bits,          // GetBitField(field, arg)
  GuardedBit,    // bit arg and the group bit both set
  ZeroOrOne,     // 0 or 1 as stored, else -1
  BelowTen,      // the value below 10, else -1
  OptionCode,    // bits 0-2 through kOptionCodeRead
  PrintBlock,    // field arg (57-66 order) of the custom print size block
  CoverBlock,    // ... of the custom cover size block
};

enum class Set : uint8_t {
  None,           // not writable
  ZeroOrOne,      // 0 or 1 stored, 1; else 0
  ColorOption,    // the colour option rule (as 24)
  Screening,      // the screening choice
  Adjust,         // -100..100 stored + 100; arg 1 = AdjustB
  ListIndex,      // a valid index of `list` stored, 1; else 0
  PrinterDither,  // valid index of array 50: ScreenOption and ScreenKind 6
  ColorSpace,     // valid index of array 48 into all four colour records
  Flag,           // nonzero sets bit arg, 0 clears it; 1
  GuardedFlag,    // 0 or 1 into bit arg, only while the group bit is set
  Accept,         // ignored, 1
  Store,          // the low bits stored, 1
  StoreEcho,      // the low bits stored; answers the stored value widened
  Digit,          // 0-9 stored, 1; else 0
  BitsByte,       // bit field write under arg; answers the new byte
  BitsLowByte,    // bit field write kept to the low byte; answers the field
  BitsOne,        // bit field write under arg; 1
  OptionBitsC,    // 0 or 1 into bits 1-3, 1; else 0
  OptionCode,     // 0-3 through kOptionCodeWrite into bits 0-2, 1; else 0
  PrintSize,      // clamped to the print block; arg 1 = height
  CoverSize,      // clamped to the cover block; arg 1 = height
};

struct Row {
  uint32_t id;
  Field field;
  Get get;
  Set set;
  uint32_t arg = 0;
  int list = -1;
};

// 185-187 are live only while this FeatureFlags bit is set (by the printer
// interface, from the model's capabilities).
constexpr DWORD kFeatureGroupBit = 0x400000;
constexpr uint32_t kOptionBitsCMask = 0xE;
constexpr uint32_t kOptionCodeMask = 0x7;
constexpr uint32_t kLowByte = 0xFF;

// 226: stored bits 0-2 -> answer, and value -> stored bits.
constexpr uint32_t kOptionCodeRead[8] = {0, 2, 1, 3, 0, 0, 0, 0};
constexpr uint32_t kOptionCodeWrite[4] = {0, 2, 1, 3};

// The lists the rows index.
constexpr int kMapList = A::ColorMapDisplayNames;
constexpr int kDitherList = A::PrinterDitherDisplayNames;
constexpr int kSpaceList = A::ColorSpaceDisplayNames;
constexpr int kSlotList = A::SlotBinCodes;  // one bin code per input slot

// clang-format off
constexpr Row kRows[] = {
  {165, FIELD(PerObjectColor),          Get::Value,        Set::ZeroOrOne},
  {166, COLOR(3, ColorOption),          Get::ColorOption,  Set::ColorOption},
  {167, COLOR(3, ScreenOption),         Get::Value,        Set::Screening},
  {168, COLOR(3, AdjustA),              Get::Adjust,       Set::Adjust, 0},
  {169, COLOR(3, AdjustB),              Get::Adjust,       Set::Adjust, 1},
  {170, COLOR(3, ScreenOption),         Get::Value,        Set::Screening},
  {171, kNoField,                       Get::Constant,     Set::None, 0x20007},
  {172, COLOR(3, ColorOption),          Get::ListByte,     Set::ListIndex, 0, kMapList},
  {173, COLOR(0, ColorOption),          Get::ListByte,     Set::ListIndex, 0, kMapList},
  {174, COLOR(1, ColorOption),          Get::ListByte,     Set::ListIndex, 0, kMapList},
  {175, COLOR(2, ColorOption),          Get::ListByte,     Set::ListIndex, 0, kMapList},
  {176, kNoField,                       Get::FirstGrayMap, Set::None},
  {179, COLOR(3, ScreenOption),         Get::Value,        Set::PrinterDither, 0, kDitherList},
  {180, COLOR(0, ScreenOption),         Get::Value,        Set::PrinterDither, 0, kDitherList},
  {181, COLOR(1, ScreenOption),         Get::Value,        Set::PrinterDither, 0, kDitherList},
  {182, COLOR(2, ScreenOption),         Get::Value,        Set::PrinterDither, 0, kDitherList},
  {184, FIELD(FeatureFlags),            Get::Bits,         Set::Flag, 0x40000},
  {185, FIELD(FeatureFlags),            Get::GuardedBit,   Set::GuardedFlag, 0x80000},
  {186, FIELD(FeatureFlags),            Get::GuardedBit,   Set::GuardedFlag, 0x100000},
  {187, FIELD(FeatureFlags),            Get::GuardedBit,   Set::GuardedFlag, 0x200000},
  {188, FIELD(FeatureFlags),            Get::Bits,         Set::None, kFeatureGroupBit},
  {189, COLOR(3, ColorSpaceOption),     Get::ListByte,     Set::ColorSpace, 0, kSpaceList},
  {190, kNoField,                       Get::Constant,     Set::Accept, 1},
  {191, kNoField,                       Get::Constant,     Set::Accept, 0},
  {192, kNoField,                       Get::Constant,     Set::Accept, 0},
  {193, kNoField,                       Get::Constant,     Set::Accept, 0},
  {194, kNoField,                       Get::Constant,     Set::Accept, 0},
  {195, kNoField,                       Get::Constant,     Set::Accept, 0},
  {196, kNoField,                       Get::Constant,     Set::Accept, 0},
  {197, kNoField,                       Get::Constant,     Set::Accept, 0},
  {198, kNoField,                       Get::Constant,     Set::Accept, 0},
  {199, FIELD(SignatureSheets),         Get::Value,        Set::Store},
  {201, FIELD(FeatureFlags),            Get::Bits,         Set::Flag, kFeatureFullBleedMargins},
  {202, FIELD(FeatureFlags),            Get::Bits,         Set::Flag, 0x4000000},
  {203, FIELD(Setting203),              Get::Value,        Set::StoreEcho},
  {204, FIELD(Setting204),              Get::Value,        Set::StoreEcho},
  {205, FIELD(Setting205),              Get::Value,        Set::StoreEcho},
  {206, FIELD(Setting206),              Get::Value,        Set::StoreEcho},
  {207, FIELD(Setting207),              Get::ZeroOrOne,    Set::ZeroOrOne},
  {208, FIELD(FeatureFlags),            Get::Bits,         Set::Flag, 0x10000000},
  {209, FIELD(Setting209),              Get::BelowTen,     Set::Digit},
  {210, FIELD(Setting210),              Get::BelowTen,     Set::Digit},
  {211, FIELD(BlankSheetSlot),          Get::Value,        Set::ListIndex, 0, kSlotList},
  {212, FIELD(Setting212),              Get::Value,        Set::Store},
  {213, FIELD(FeatureFlags),            Get::Bits,         Set::Flag, 0x40000000},
  {214, FIELD(FeatureFlags),            Get::Bits,         Set::Flag, 0x80000000},
  {215, FIELD(SheetMargins[0]),         Get::Value,        Set::Store},
  {216, FIELD(SheetMargins[1]),         Get::Value,        Set::Store},
  {217, FIELD(SheetMargins[2]),         Get::Value,        Set::Store},
  {218, FIELD(SheetMargins[3]),         Get::Value,        Set::Store},
  {220, FIELD(LayoutOptionBits),        Get::Bits,         Set::BitsByte, 0x1},   // AutoRotate
  {221, FIELD(LayoutOptionBits),        Get::Bits,         Set::BitsByte, 0x2},   // LockOrient
  {222, FIELD(LayoutOptionBits),        Get::Bits,         Set::BitsByte, 0x4},   // Use270Rot
  {223, FIELD(LayoutOptionBits),        Get::Bits,         Set::BitsByte, 0x8},   // UseBestFit
  {224, FIELD(LayoutOptionBits),        Get::Bits,         Set::BitsByte, 0xC0},  // LayoutOrient
  {225, FIELD(LayoutOptionBits2),       Get::Bits,         Set::BitsLowByte, 0x1},  // SubpgBinding
  {226, FIELD(OptionWordB),             Get::OptionCode,   Set::OptionCode},
  {227, FIELD(OptionWordB),             Get::Bits,         Set::BitsOne, 0xFF00},
  {228, kNoField,                       Get::PrintBlock,   Set::None, 0},  // minimum width
  {229, kNoField,                       Get::PrintBlock,   Set::None, 1},  // minimum height
  {230, kNoField,                       Get::PrintBlock,   Set::None, 2},  // maximum width
  {231, kNoField,                       Get::PrintBlock,   Set::None, 3},  // maximum height
  {232, kNoField,                       Get::PrintBlock,   Set::None, 4},  // default width
  {233, kNoField,                       Get::PrintBlock,   Set::None, 5},  // default height
  {234, kNoField,                       Get::PrintBlock,   Set::None, 6},  // left margin
  {235, kNoField,                       Get::PrintBlock,   Set::None, 7},  // top margin
  {236, kNoField,                       Get::PrintBlock,   Set::None, 8},  // right margin
  {237, kNoField,                       Get::PrintBlock,   Set::None, 9},  // bottom margin
  {238, FIELD(SizeSlots.Width[1]),      Get::Value,        Set::PrintSize, 0},
  {239, FIELD(SizeSlots.Height[1]),     Get::Value,        Set::PrintSize, 1},
  {240, kNoField,                       Get::CoverBlock,   Set::None, 0},
  {241, kNoField,                       Get::CoverBlock,   Set::None, 1},
  {242, kNoField,                       Get::CoverBlock,   Set::None, 2},
  {243, kNoField,                       Get::CoverBlock,   Set::None, 3},
  {244, kNoField,                       Get::CoverBlock,   Set::None, 4},
  {245, kNoField,                       Get::CoverBlock,   Set::None, 5},
  {246, kNoField,                       Get::CoverBlock,   Set::None, 6},
  {247, kNoField,                       Get::CoverBlock,   Set::None, 7},
  {248, kNoField,                       Get::CoverBlock,   Set::None, 8},
  {249, kNoField,                       Get::CoverBlock,   Set::None, 9},
  {250, FIELD(SizeSlots.Width[2]),      Get::Value,        Set::CoverSize, 0},
  {251, FIELD(SizeSlots.Height[2]),     Get::Value,        Set::CoverSize, 1},
  {252, FIELD(OptionBitsC),             Get::Bits,         Set::OptionBitsC, kOptionBitsCMask},
  {253, FIELD(Setting253),              Get::Value,        Set::Store},
  {254, FIELD(BinderOptionBits),        Get::Bits,         Set::BitsOne, 0x1},  // CoverLocation
  {255, FIELD(BinderOptionBits),        Get::Bits,         Set::BitsOne, 0x2},  // BindingEdge
  {256, FIELD(BinderOptionBits),        Get::Bits,         Set::BitsOne, 0x4},  // CoverAlignment
  {257, FIELD(OptionBitsE),             Get::Bits,         Set::BitsOne, 0x1},
  {258, FIELD(LayoutOptionBits2),       Get::Bits,         Set::BitsLowByte, 0x2}, // ScaleDownToFit
};
// clang-format on

#undef COLOR
#undef FIELD
#undef MEMBER_EXPR

constexpr bool RowsAreSortedAndInRange() {
  uint32_t last = kFirstHighSettingId - 1;
  for (const Row& row : kRows) {
    if (row.id <= last || row.id > kLastHighSettingId) return false;
    last = row.id;
  }
  return true;
}
static_assert(RowsAreSortedAndInRange());

constexpr bool FieldsLieInRecord() {
  for (const Row& row : kRows) {
    const size_t limit = row.field.colorKind < 0 ? DriverDevmodeSize : sizeof(ColorSettingsRecord);
    if (row.field.width != 0 && size_t{row.field.offset} + row.field.width > limit) return false;
  }
  return true;
}
static_assert(FieldsLieInRecord());

const Row* FindRow(uint32_t id) {
  for (const Row& row : kRows)
    if (row.id == id) return &row;
  return nullptr;
}

// ---- field access (the record is known to be 744 bytes long) ----

uint8_t* FieldBytes(DriverDevmode* record, const Field& field) {
  auto* base = field.colorKind < 0
                   ? reinterpret_cast<uint8_t*>(record)
                   : reinterpret_cast<uint8_t*>(&ColorSettingsOfKind(record, field.colorKind));
  return base + field.offset;
}

// The field's bits, zero-extended.
uint32_t ReadRaw(DriverDevmode* record, const Field& field) {
  if (field.width == 0) return 0;
  uint32_t raw = 0;
  std::memcpy(&raw, FieldBytes(record, field), field.width);
  return raw;
}

// Raw bits widened as the field's type widens them.
uint32_t Widen(const Field& field, uint32_t raw) {
  if (!field.isSigned || field.width == 0 || field.width >= 4) return raw;
  const uint32_t sign = 1u << (field.width * 8 - 1);
  return (raw ^ sign) - sign;
}

// The low `width` bytes of bits.
void WriteRaw(DriverDevmode* record, const Field& field, uint32_t bits) {
  if (field.width != 0) std::memcpy(FieldBytes(record, field), &bits, field.width);
}

// ---- the rules that read the description ----

uint32_t ListByte(DriverDevmode* record, const Row& row) {
  const uint32_t value = ReadRaw(record, row.field);
  AttachedDescription description(record);
  return description.Count(row.list) == 0 ? kSettingUndefined : value;
}

uint32_t FirstGrayscaleMap(DriverDevmode* record) {
  AttachedDescription description(record);
  const int32_t maps = description.Count(A::ColorMapDisplayNames);
  for (int i = 0; i < maps; ++i) {
    uint16_t flag = 0;
    if (description.U16(A::GrayscaleMarkers, i, &flag) && flag != 0)
      return static_cast<uint32_t>(i);
  }
  return kSettingUndefined;
}

const CustomSizeBlock& BlockOf(const BddHeader& header, bool cover) {
  return cover ? header.CustomCover : header.CustomPrint;
}

uint32_t CustomBlockValue(DriverDevmode* record, bool cover, int field) {
  const bool fullBleed = (record->FeatureFlags & kFeatureFullBleedMargins) != 0;
  AttachedDescription description(record);
  if (!description) return kSettingUndefined;
  return CustomSizeBlockField(BlockOf(*description.get(), cover), field, fullBleed);
}

// The low 16 bits of the value, unsigned; 0 changes nothing; the rest is
// clamped to the block's nonzero limits.
uint32_t SetCustomSize(DriverDevmode* record, const Row& row, bool cover, int32_t value) {
  AttachedDescription description(record);
  if (!description) return 0;
  const uint16_t length = static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
  if (length == 0) return 1;
  const bool height = row.arg != 0;
  WriteRaw(record, row.field,
           ClampCustomLength(BlockOf(*description.get(), cover), height, length));
  return 1;
}

bool IsValidListIndex(DriverDevmode* record, int list, int32_t value) {
  AttachedDescription description(record);
  return description.IsValidIndex(list, value);
}

uint32_t SetPrinterDither(DriverDevmode* record, const Row& row, int32_t value) {
  if (!IsValidListIndex(record, row.list, value)) return 0;
  ColorSettingsRecord& colors = ColorSettingsOfKind(record, row.field.colorKind);
  colors.ScreenOption = static_cast<BYTE>(value);
  const WORD mode = colors.ModeWord;
  colors.ModeWord = static_cast<WORD>((mode & ~kScreenKindMask) | kScreenKindPrinterDither);
  return 1;
}

uint32_t SetColorSpace(DriverDevmode* record, const Row& row, int32_t value) {
  if (!IsValidListIndex(record, row.list, value)) return 0;
  for (ColorSettingsRecord& colors : record->ColorSettings)
    colors.ColorSpaceOption = static_cast<BYTE>(value);
  return 1;
}

// ---- get and set by rule ----

uint32_t GetByRule(DriverDevmode* record, const Row& row) {
  const uint32_t raw = ReadRaw(record, row.field);
  switch (row.get) {
    case Get::Value:
      return Widen(row.field, raw);
    case Get::Constant:
      return row.arg;
    case Get::ColorOption:
      return GetColorOptionRule(record, row.field.colorKind);
    case Get::Adjust:
      return GetAdjustment(record, row.field.colorKind, row.arg != 0);
    case Get::ListByte:
      return ListByte(record, row);
    case Get::FirstGrayMap:
      return FirstGrayscaleMap(record);
    case Get::Bits:
      return GetBitField(raw, row.arg);
    case Get::GuardedBit:
      return (raw & row.arg) != 0 && (raw & kFeatureGroupBit) != 0 ? 1 : 0;
    case Get::ZeroOrOne: {
      const uint32_t value = Widen(row.field, raw);
      return value <= 1 ? value : kSettingUndefined;
    }
    case Get::BelowTen:
      return raw < 10 ? raw : kSettingUndefined;
    case Get::OptionCode:
      return kOptionCodeRead[raw & kOptionCodeMask];
    case Get::PrintBlock:
      return CustomBlockValue(record, false, static_cast<int>(row.arg));
    case Get::CoverBlock:
      return CustomBlockValue(record, true, static_cast<int>(row.arg));
  }
  return kSettingUndefined;
}

uint32_t SetByRule(DriverDevmode* record, const Row& row, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  const uint32_t raw = ReadRaw(record, row.field);
  switch (row.set) {
    case Set::None:
      return 0;
    case Set::ZeroOrOne:
      if (value != 0 && value != 1) return 0;
      WriteRaw(record, row.field, bits);
      return 1;
    case Set::ColorOption:
      return SetColorOptionRule(record, row.field.colorKind, value);
    case Set::Screening:
      return SetScreeningChoice(record, row.field.colorKind, value);
    case Set::Adjust:
      return SetAdjustment(record, row.field.colorKind, row.arg != 0, value);
    case Set::ListIndex:
      if (!IsValidListIndex(record, row.list, value)) return 0;
      WriteRaw(record, row.field, bits);
      return 1;
    case Set::PrinterDither:
      return SetPrinterDither(record, row, value);
    case Set::ColorSpace:
      return SetColorSpace(record, row, value);
    case Set::Flag:
      WriteRaw(record, row.field, value != 0 ? raw | row.arg : raw & ~row.arg);
      return 1;
    case Set::GuardedFlag:
      if ((raw & kFeatureGroupBit) == 0 || (value != 0 && value != 1)) return 0;
      WriteRaw(record, row.field, SetBitField(raw, bits, row.arg));
      return 1;
    case Set::Accept:
      return 1;
    case Set::Store:
      WriteRaw(record, row.field, bits);
      return 1;
    case Set::StoreEcho:
      WriteRaw(record, row.field, bits);
      return Widen(row.field, ReadRaw(record, row.field));
    case Set::Digit:
      if (value < 0 || value > 9) return 0;
      WriteRaw(record, row.field, bits);
      return 1;
    case Set::BitsByte: {
      const uint32_t next = SetBitField(raw, bits, row.arg);
      WriteRaw(record, row.field, next);
      return next;
    }
    case Set::BitsLowByte: {
      // Only the low byte of this field carries options; its high byte stays 0.
      const uint32_t next = SetBitField(raw, bits, row.arg) & kLowByte;
      WriteRaw(record, row.field, next);
      return next;
    }
    case Set::BitsOne:
      WriteRaw(record, row.field, SetBitField(raw, bits, row.arg));
      return 1;
    case Set::OptionBitsC:
      if (value != 0 && value != 1) return 0;
      WriteRaw(record, row.field, SetBitField(raw, bits, row.arg));
      return 1;
    case Set::OptionCode:
      if (value < 0 || value > 3) return 0;
      WriteRaw(record, row.field, SetBitField(raw, kOptionCodeWrite[value], kOptionCodeMask));
      return 1;
    case Set::PrintSize:
      return SetCustomSize(record, row, false, value);
    case Set::CoverSize:
      return SetCustomSize(record, row, true, value);
  }
  return 0;
}

}  // namespace

SettingAnswer GetHighSetting(DriverDevmode* record, uint32_t id) {
  const Row* row = FindRow(id);
  if (row == nullptr) return {false, kSettingUndefined};
  if (!IsUsableSettingsRecord(record)) return {true, kSettingUndefined};
  return {true, GetByRule(record, *row)};
}

SettingAnswer SetHighSetting(DriverDevmode* record, uint32_t id, int32_t value) {
  const Row* row = FindRow(id);
  if (row == nullptr || row->set == Set::None) return {false, 0};
  // A record without the driver's mark is not ours to change.
  if (!IsUsableSettingsRecord(record)) return {true, 0};
  return {true, SetByRule(record, *row, value)};
}
