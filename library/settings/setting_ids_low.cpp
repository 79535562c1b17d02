// Setting identifiers 9 to 118: one table row per identifier (the field it
// reaches, how it is read, how it is written), with the rules that do not fit
// a row as named functions beside the table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "library/compiled/description_data.h"
#include "library/compiled/description_queries.h"
#include "library/plugin/oem_bridge.h"
#include "library/settings/setting_access.h"

namespace {

namespace A = BddArrayIndex;

// Both bounds are inclusive. RowsAscendWithinTheRange holds the table to them at compile time, so
// a row added outside them stops the build instead of becoming unreachable through FindRow.
constexpr uint32_t kFirstLowId = 9;
constexpr uint32_t kLastLowId = 118;
// The answer for "no value". It is returned unsigned like every other answer, so a signed field
// that really holds the same bits cannot be told apart from it.
constexpr uint32_t kMinus1 = kSettingUndefined;

constexpr int kLandscape = 2;
// The same number as DMPAPER_USER. SelectPaper uses it as a divider: ids below it are sizes known
// by id alone, and ids above it need their dimensions and form name written out.
constexpr int16_t kCustomPaperId = 256;
constexpr int kFormNameChars = 32;  // terminator included
constexpr int kDefaultLanguageId = 9;
constexpr int kDefaultWatermarkThreshold = 999;
constexpr DWORD kFeatureDiscardSoftFonts = 0x8000000;
// The two bits are numbered against their weight: GetFeatureC0 reports the higher one as 1 and the
// lower one as 2. That is why setting 93 has its own functions instead of a plain masked row.
constexpr DWORD kFeatureC0Low = 0x40, kFeatureC0High = 0x80;
constexpr DWORD kFeaturePrinterDithering = 0x200;
// Six bits, wide enough for the largest accepted page count, 16. Bit 0x80 of the same byte is
// setting 44 and must survive a write of the page count.
constexpr BYTE kNupPagesMask = 0x3F;
constexpr BYTE kHookBitsMask = 0x03;
// Three bits, enough for the 0 to 5 that settings 99 and 102 accept. The slot index in the low
// byte and the switch bit above lie outside it, so the three settings of one cover word can be
// written independently.
constexpr WORD kCoverCodeMask = 0x0700;
constexpr WORD kCoverSwitchBit = 0x1000;
constexpr BYTE kOrientationTurned = 0x1;

// Goes through int32_t so that a negative number keeps its two's complement pattern in the
// unsigned answer: -1 becomes 0xFFFFFFFF. Only the low 32 bits of the argument survive.
uint32_t Signed(int64_t value) {
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// ---- fields by offset ----

// One field of the record: where it is, how wide, and whether it widens
// with its sign.
struct Field {
  uint16_t offset;
  uint8_t width;
  bool isSigned;
};

// Builds a Field from a member name, so offset, width and signedness follow the record's
// declaration and cannot drift from it. Nested members such as Public.dmCopies work too. The
// members are only named in unevaluated operands, so no record is needed.
#define FIELD(member)                                                                          \
  Field {                                                                                      \
    offsetof(DriverDevmode, member), sizeof(std::declval<DriverDevmode&>().member),            \
        std::is_signed_v<std::remove_cvref_t<decltype(std::declval<DriverDevmode&>().member)>> \
  }

// Widens a field to 32 bits by its own signedness: a two-byte 0xFFFF reads as 0xFFFFFFFF when the
// member is signed and as 65535 when it is not. The copy through memcpy avoids alignment and
// aliasing assumptions about the byte offset.
uint32_t ReadField(const DriverDevmode* record, Field f) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(record) + f.offset;
  switch (f.width) {
    case 1: {
      uint8_t v;
      std::memcpy(&v, bytes, 1);
      return f.isSigned ? Signed(static_cast<int8_t>(v)) : v;
    }
    case 2: {
      uint16_t v;
      std::memcpy(&v, bytes, 2);
      return f.isSigned ? Signed(static_cast<int16_t>(v)) : v;
    }
    // Any width other than 1 or 2 is treated as four bytes, so a row must not name a narrower
    // odd-sized member here. Signedness no longer matters, since the bits already fill the result.
    default: {
      uint32_t v;
      std::memcpy(&v, bytes, 4);
      return v;
    }
  }
}

// Stores the low `width` bytes of the value.
void WriteField(DriverDevmode* record, Field f, uint32_t value) {
  // The value is narrowed into b and w first so that memcpy copies the low bytes whatever the byte
  // order. Higher bits are dropped without an error; a caller that cares about the range must
  // check it beforehand, as SetRule::Range does.
  auto* bytes = reinterpret_cast<uint8_t*>(record) + f.offset;
  const uint8_t b = static_cast<uint8_t>(value);
  const uint16_t w = static_cast<uint16_t>(value);
  if (f.width == 1)
    std::memcpy(bytes, &b, 1);
  else if (f.width == 2)
    std::memcpy(bytes, &w, 2);
  else
    std::memcpy(bytes, &value, 4);
}

// The value as the field holds it, for range checks of getters.
int64_t FieldNumber(const DriverDevmode* record, Field f) {
  // The 64-bit result keeps an unsigned four-byte 0xFFFFFFFF as 4294967295 instead of -1, so it
  // cannot slip into a range by turning negative.
  const uint32_t raw = ReadField(record, f);
  return f.isSigned ? int64_t{static_cast<int32_t>(raw)} : int64_t{raw};
}

// ---- rows ----

using SpecialGet = uint32_t (*)(DriverDevmode* record, int param);
using SpecialSet = uint32_t (*)(DriverDevmode* record, int param, int32_t value);

// Get interprets these. A new enumerator needs a case there, because an unhandled rule falls
// through to kMinus1.
enum class GetRule : uint8_t {
  Value,         // the field, widened
  Bits,          // GetBitField under the mask
  InRange,       // the field when within lo..hi, else 0
  InRangeOrNeg,  // the field when within lo..hi, else -1
  Const,         // lo
  Special,
};
// Set interprets these. None also has a meaning before Set is reached: SetLowSetting answers a
// read-only identifier exactly like an unknown one.
enum class SetRule : uint8_t {
  None,            // not writable
  Low,             // the low bits stored, result 1
  LowEcho,         // the low bits stored, the result is what was stored
  LowIfDescribed,  // as Low while a description is attached, else 0
  Range,           // lo..hi stored (under the mask when it is set), result 1; else 0
  Flag,            // nonzero sets the mask, 0 clears it; result 1
  StrictFlag,      // 0 clears, 1 sets; result 1; other values 0
  Special,
};

// Which members count depends on the rule: Const uses only lo, Special only fn and param, and the
// others use field with mask or lo and hi. The builders below fill the rest with zeros, so rows
// should be made through them and not by hand.
struct Getter {
  GetRule rule;
  Field field;
  uint32_t mask;
  int32_t lo, hi;
  SpecialGet fn;
  int param;
};
// Laid out like Getter, but mask has a second role under SetRule::Range: zero means the whole
// field is overwritten, nonzero means only the masked bits change.
struct Setter {
  SetRule rule;
  Field field;
  uint32_t mask;
  int32_t lo, hi;
  SpecialSet fn;
  int param;
};
struct Row {
  uint32_t id;
  Getter get;
  Setter set;
};

constexpr Getter GetValue(Field f) {
  return {GetRule::Value, f, 0, 0, 0, nullptr, 0};
}
constexpr Getter GetBits(Field f, uint32_t mask) {
  return {GetRule::Bits, f, mask, 0, 0, nullptr, 0};
}
constexpr Getter GetInRange(Field f, int32_t lo, int32_t hi) {
  return {GetRule::InRange, f, 0, lo, hi, nullptr, 0};
}
constexpr Getter GetInRangeOrNeg(Field f, int32_t lo, int32_t hi) {
  return {GetRule::InRangeOrNeg, f, 0, lo, hi, nullptr, 0};
}
constexpr Getter GetConst(int32_t value) {
  return {GetRule::Const, {}, 0, value, 0, nullptr, 0};
}
// The parameter lets one function serve several rows, for example the seven parts of
// GetPaperGeometry or the three colour kinds. Its meaning belongs to the function, which does not
// check it.
constexpr Getter GetBy(SpecialGet fn, int param = 0) {
  return {GetRule::Special, {}, 0, 0, 0, fn, param};
}

constexpr Setter ReadOnly() {
  return {SetRule::None, {}, 0, 0, 0, nullptr, 0};
}
constexpr Setter SetLow(Field f) {
  return {SetRule::Low, f, 0, 0, 0, nullptr, 0};
}
constexpr Setter SetLowEcho(Field f) {
  return {SetRule::LowEcho, f, 0, 0, 0, nullptr, 0};
}
constexpr Setter SetLowIfDescribed(Field f) {
  return {SetRule::LowIfDescribed, f, 0, 0, 0, nullptr, 0};
}
// The bounds apply to the caller's number, before it is placed under the mask. They must fit the
// mask's width: setting 91 allows 0 to 3 in the two bits 0x30.
constexpr Setter SetRange(Field f, int32_t lo, int32_t hi, uint32_t mask = 0) {
  return {SetRule::Range, f, mask, lo, hi, nullptr, 0};
}
constexpr Setter SetFlag(Field f, uint32_t mask) {
  return {SetRule::Flag, f, mask, 0, 0, nullptr, 0};
}
constexpr Setter SetStrictFlag(Field f, uint32_t mask) {
  return {SetRule::StrictFlag, f, mask, 0, 0, nullptr, 0};
}
constexpr Setter SetBy(SpecialSet fn, int param = 0) {
  return {SetRule::Special, {}, 0, 0, 0, fn, param};
}

// ---- paper geometry and selection ----

// 11-16 width, height, printable width, printable height, x, y; 111 feed.
uint32_t GetPaperGeometry(DriverDevmode* record, int part) {
  // The geometry is worked out from the record on each call, not cached, so it follows the
  // currently stored PaperIndex.
  AttachedDescription d(record);
  RecordPaperGeometry g;
  if (!d || !ReadPaperGeometry(d, *record, record->PaperIndex, &g)) return kMinus1;
  // The order is fixed by the table: rows 11 to 16 pass 0 to 5 and row 111 passes 6. The index is
  // not checked, so a new part has to be appended here before a row may ask for it.
  const int32_t parts[] = {g.width, g.height, g.printableWidth, g.printableHeight, g.x,
                           g.y,     g.feed};
  return Signed(parts[part]);
}

SHORT TenthsOfMm(int64_t length720) {
  return static_cast<SHORT>(length720 * 254 / 720);
}

// Paper selection. The new state is built in a copy and stored only when
// every step succeeded, so a refusal leaves the record as it was.
uint32_t SelectPaper(DriverDevmode* record, int, int32_t n) {
  AttachedDescription d(record);
  uint16_t paperId;
  // Both the index and the id behind it must be readable before anything is copied. The
  // identifier's value is an index into the description's paper list, not a dmPaperSize code; the
  // code is looked up here.
  if (!d || !d.IsValidIndex(A::PaperIds, n) || !d.U16(A::PaperIds, n, &paperId)) return 0;
  DriverDevmode next;
  std::memcpy(static_cast<void*>(&next), record, sizeof next);
  RecordPaperGeometry g;
  // The geometry is asked for paper n, since next still carries the previous PaperIndex at this
  // point.
  if (!ReadPaperGeometry(d, next, n, &g)) return 0;
  next.Public.dmPaperSize = static_cast<SHORT>(paperId);
  next.PaperIndex = static_cast<WORD>(n);
  next.PaperFeedValue = static_cast<SHORT>(g.feed);
  // The comparisons below are signed, as dmPaperSize is. An id of 0x8000 or more becomes negative
  // and is handled with the ids below kCustomPaperId.
  const int16_t id = static_cast<int16_t>(paperId);
  if (id == kCustomPaperId) {
    // A custom size already in the record is kept when the custom paper is selected again. Only
    // when either side is zero are both replaced with the size of the description's own custom
    // paper.
    if (next.CustomWidth == 0 || next.CustomHeight == 0) {
      const int32_t own = d.get()->CustomPage.PaperIndex;
      PaperRecord ownRecord{};
      // An index of -1 means the description names no such paper. The zeroed ownRecord is then
      // used, which leaves both sides at 0, while a named paper that cannot be read refuses the
      // whole selection.
      if (own != -1 && !d.Paper(own, false, &ownRecord)) return 0;
      next.CustomWidth = static_cast<WORD>(ownRecord.Width);
      next.CustomHeight = static_cast<WORD>(ownRecord.Height);
    }
    next.Public.dmPaperWidth = TenthsOfMm(next.CustomWidth);
    next.Public.dmPaperLength = TenthsOfMm(next.CustomHeight);
    next.Public.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
  } else if (id < kCustomPaperId) {
    // A size known by its id needs no dimensions. Clearing the bits stops leftovers from an
    // earlier custom or form selection from overriding dmPaperSize; the old numbers stay in the
    // fields but no longer count.
    next.Public.dmFields &= ~(DM_PAPERWIDTH | DM_PAPERLENGTH);
  } else {
    next.Public.dmPaperWidth = TenthsOfMm(g.width);
    next.Public.dmPaperLength = TenthsOfMm(g.height);
    next.Public.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
    // The zero fill means the full 32 characters copied below hold no stray data after the text. A
    // negative answer leaves the previous form name in place and does not fail the selection.
    WCHAR name[kFormNameChars] = {};
    if (GetPaperDisplayText(record->DescriptionHandle, n, name, kFormNameChars) >= 0)
      std::memcpy(next.Public.dmFormName, name, sizeof name);
  }
  // The single point at which the caller's record changes. Each earlier return leaves only the
  // copy modified, so paper id, index, feed, sizes and field bits cannot disagree after a refusal.
  std::memcpy(static_cast<void*>(record), &next, sizeof next);
  return 1;
}

// ---- list selections ----

uint32_t SelectInputSlot(DriverDevmode* record, int, int32_t index) {
  AttachedDescription d(record);
  uint16_t binCode;
  // The bin code is read before either field is written, because dmDefaultSource and
  // InputSlotIndex describe the same choice, one as a code for Windows and one as an index into
  // the description, and must change together.
  if (!d.IsValidIndex(A::SlotBinCodes, index) || !d.U16(A::SlotBinCodes, index, &binCode)) return 0;
  record->Public.dmDefaultSource = static_cast<SHORT>(binCode);
  record->InputSlotIndex = static_cast<WORD>(index);
  return 1;
}

// Stores the choice twice: as an index for the description's list and as dpi numbers in the public
// part. In a DEVMODE a positive dmPrintQuality is the horizontal dpi, paired with dmYResolution.
uint32_t SelectResolution(DriverDevmode* record, int, int32_t index) {
  AttachedDescription d(record);
  BddResolution dpi;
  if (!d.IsValidIndex(A::Resolutions, index) || !d.Resolution(index, &dpi)) return 0;
  record->ResolutionIndex = static_cast<WORD>(index);
  record->Public.dmPrintQuality = static_cast<SHORT>(dpi.XDpi);
  record->Public.dmYResolution = static_cast<SHORT>(dpi.YDpi);
  return 1;
}

// 112 x dpi, 113 y dpi of the selected resolution.
uint32_t GetResolution(DriverDevmode* record, int axis) {
  AttachedDescription d(record);
  BddResolution dpi;
  // Reads the dpi through the stored index and not from dmPrintQuality, so the answer follows the
  // description even if the public fields were changed separately.
  if (!d.Resolution(record->ResolutionIndex, &dpi)) return kMinus1;
  return Signed(axis == 0 ? dpi.XDpi : dpi.YDpi);
}

// Checked against the slot names and not the bin codes that SelectInputSlot uses, and no public
// field changes with it. The field is a DWORD, but only the low 16 bits of the index are kept.
uint32_t SetSecondSlot(DriverDevmode* record, int, int32_t index) {
  AttachedDescription d(record);
  if (!d.IsValidIndex(A::SlotDisplayNames, index)) return 0;
  record->SecondSlotIndex = static_cast<DWORD>(index) & 0xFFFF;
  return 1;
}

// 98 and 101: the cover's input slot in the low byte of its cover word.
uint32_t SetCoverSlot(DriverDevmode* record, int second, int32_t index) {
  AttachedDescription d(record);
  if (!d.IsValidIndex(A::SlotBinCodes, index)) return 0;
  const WORD word = second ? record->CoverWordB : record->CoverWordA;
  // The high byte, with the cover code and switch bit, is carried over: word 0x1302 with index 5
  // becomes 0x1305. Only the low byte of the index is stored.
  const WORD next = static_cast<WORD>((word & 0xFF00) | (index & 0xFF));
  if (second)
    record->CoverWordB = next;
  else
    record->CoverWordA = next;
  return 1;
}

// 99 and 102: bits 8-15 without the switch bit, when they give 1-5.
uint32_t GetCoverCode(DriverDevmode* record, int second) {
  const WORD word = second ? record->CoverWordB : record->CoverWordA;
  // The switch bit shares this byte with the code and has to be masked off first: 0x1305 gives
  // 0x13, then 3. Without that, each code with the switch on would exceed 5 and read as 0.
  const uint32_t code = (word >> 8) & 0xFF & ~(kCoverSwitchBit >> 8);
  return code >= 1 && code <= 5 ? code : 0;
}

// ---- the description's codes (fonts and downloads) ----

// Whether one of the first `count` codes of array k equals the value.
bool HasCode(const AttachedDescription& d, int listArray, int codeArray, int32_t value) {
  // The length comes from listArray while the values come from codeArray, since the two run in
  // parallel. An entry whose code cannot be read is passed over and does not end the search.
  for (int i = 0; i < d.Count(listArray); ++i) {
    uint16_t code;
    if (d.U16(codeArray, i, &code) && code == value) return true;
  }
  return false;
}

uint32_t SetFontMode(DriverDevmode* record, int, int32_t value) {
  if (value < 0 || value > 4) return 0;
  {
    AttachedDescription d(record);
    // A description without a font mapping list restricts nothing, so the whole range 0 to 4 is
    // accepted. With a list, the value must also be one of its codes.
    if (d.Count(A::FontMappingDisplayNames) != 0 &&
        !HasCode(d, A::FontMappingDisplayNames, A::FontMappingCodes, value))
      return 0;
  }
  record->FontMode = static_cast<BYTE>(value);
  return 1;
}

// Translates the stored code back to a position in the list. If several entries share a code the
// first one is reported, so the index read may differ from the one set through
// SetFontMappingIndex. kMinus1 means that no entry carries the current code.
uint32_t GetFontMappingIndex(DriverDevmode* record, int) {
  AttachedDescription d(record);
  for (int i = 0; i < d.Count(A::FontMappingDisplayNames); ++i) {
    uint16_t code;
    if (d.U16(A::FontMappingCodes, i, &code) && code == record->FontMode) return Signed(i);
  }
  return kMinus1;
}

uint32_t SetFontMappingIndex(DriverDevmode* record, int, int32_t index) {
  AttachedDescription d(record);
  uint16_t code;
  if (!d.IsValidIndex(A::FontMappingDisplayNames, index) ||
      !d.U16(A::FontMappingCodes, index, &code))
    return 0;
  // The description's code is taken without the 0 to 4 limit of SetFontMode. Setting 42 reads the
  // same byte through a range check and reports 0 for a code above 4.
  record->FontMode = static_cast<BYTE>(code);
  return 1;
}

uint32_t SetDownloadMode(DriverDevmode* record, int, int32_t value) {
  // Two kinds of refusal are kept apart: kMinus1 for a value that is neither 0 nor 1, and 0 for a
  // valid one missing from the description's codes. An empty list allows both values.
  if (value != 0 && value != 1) return kMinus1;
  {
    AttachedDescription d(record);
    if (d.Count(A::DownloadDisplayNames) != 0 &&
        !HasCode(d, A::DownloadDisplayNames, A::DownloadCodes, value))
      return 0;
  }
  record->DownloadMode = static_cast<BYTE>(value);
  return 1;
}

// ---- orientation, duplex, collation ----

// (dmOrientation, turned bit) -> 0 portrait, 1 landscape, 2 and 3 turned.
uint32_t OrientationClass(int32_t orientation, BYTE bits) {
  // The two parts add up without overlap: landscape contributes 1 and the turned bit 2, so
  // landscape with the bit set is 3. Any orientation other than 2 counts as portrait.
  return (orientation == kLandscape ? 1u : 0u) + ((bits & kOrientationTurned) != 0 ? 2u : 0u);
}

uint32_t GetOrientation(DriverDevmode* record, int) {
  return OrientationClass(record->Public.dmOrientation, record->OrientationBits);
}

uint32_t SetOrientation(DriverDevmode* record, int, int32_t value) {
  struct Stored {
    SHORT orientation;
    BYTE bits;
  };
  // Indexed by the class that OrientationClass gives back: class 3 stores orientation 2 with bits
  // 3, read again as 1 + 2. Both landscape entries also carry bit 0x2, which OrientationClass
  // ignores.
  static constexpr Stored kStored[] = {{1, 0}, {2, 2}, {1, 1}, {2, 3}};
  const bool known = value >= 0 && value <= 3;
  // An unknown value is not simply refused: the record is reset to plain portrait and the result
  // is 0. A caller cannot take 0 to mean that nothing changed.
  const Stored s = known ? kStored[value] : Stored{1, 0};
  record->Public.dmOrientation = s.orientation;
  record->OrientationBits = s.bits;
  return known ? 1 : 0;
}

// dmDuplex 1 simplex, 3 short edge, 2 long edge -> 1, 2, 3; else 0.
uint32_t DuplexClass(int32_t duplex) {
  switch (duplex) {
    case 1:
      return 1;
    case 2:
      return 3;
    case 3:
      return 2;
    default:
      return 0;
  }
}

uint32_t GetDuplex(DriverDevmode* record, int) {
  return DuplexClass(record->Public.dmDuplex);
}

uint32_t SetDuplex(DriverDevmode* record, int, int32_t value) {
  // For values 1 to 3 this undoes DuplexClass: setting 2 stores dmDuplex 3, which reads back as 2.
  // Entry 0 is no Windows duplex mode; it goes with the cleared DM_DUPLEX bit to mean "not
  // specified".
  static constexpr SHORT kStored[] = {0, 1, 3, 2};
  if (value < 0 || value > 3) return kMinus1;
  if (value == 0)
    record->Public.dmFields &= ~DM_DUPLEX;
  else
    record->Public.dmFields |= DM_DUPLEX;
  record->Public.dmDuplex = kStored[value];
  // Echoes the value instead of answering 1. A successful 0 is therefore an ordinary result here,
  // and failure is reported as kMinus1.
  return Signed(value);
}

uint32_t SetCollate(DriverDevmode* record, int, int32_t value) {
  // Collation can be changed only in a record that already declares it in dmFields; this function
  // does not add the bit. The 0 returned here is the same as the echo of a stored 0.
  if ((record->Public.dmFields & DM_COLLATE) == 0) return 0;
  if (value != 0 && value != 1) return kMinus1;
  record->Public.dmCollate = static_cast<SHORT>(value);
  return Signed(value);
}

// 117 and 118: the sheet being laid out, through the owner's layout.
uint32_t GetEffectiveDuplex(DriverDevmode* record, int) {
  const OwnerLayoutView owner = ReadOwnerLayout(record);
  if (!owner.present) return kMinus1;
  // A negative pagesPerSide means that the owner supplies no layout values, so the record's own
  // dmDuplex is used. With no owner at all the answer is kMinus1, even though the record has a
  // value.
  return DuplexClass(owner.pagesPerSide >= 0 ? owner.duplex : record->Public.dmDuplex);
}

uint32_t GetEffectiveOrientation(DriverDevmode* record, int) {
  const OwnerLayoutView owner = ReadOwnerLayout(record);
  if (!owner.present) return kMinus1;
  const int32_t orientation =
      owner.pagesPerSide >= 0 ? owner.orientation : record->Public.dmOrientation;
  // Only the portrait or landscape choice may come from the owner. The turned bit is taken from
  // this record in both cases.
  return OrientationClass(orientation, record->OrientationBits);
}

uint32_t GetOwnerPage(DriverDevmode* record, int) {
  const OwnerLayoutView owner = ReadOwnerLayout(record);
  // Without an owner the page counts as the first, so this differs from the two functions above,
  // which answer kMinus1.
  return owner.present ? Signed(owner.pageNumber) : 1;
}

// ---- layout and language ----

uint32_t SetPagesPerSide(DriverDevmode* record, int, int32_t value) {
  // Only these counts are accepted, although the six bits could hold others. The check also keeps
  // the value within kNupPagesMask, so the OR below cannot reach the two upper bits.
  switch (value) {
    case 1:
    case 2:
    case 4:
    case 6:
    case 8:
    case 9:
    case 16:
      break;
    default:
      return 0;
  }
  // For example, 0x81 with value 4 becomes 0x84: the old count is cleared and bit 0x80, setting
  // 44, stays.
  record->NupSetting = static_cast<BYTE>((record->NupSetting & ~kNupPagesMask) | value);
  return 1;
}

struct KeyValue {
  int32_t key, value;
};
constexpr KeyValue kLayoutWrite[11] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4},  {5, 5},
                                       {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}};
// Has one entry more than the write table: a stored 11 is reported as 9. SetLayoutKind refuses 11,
// so it can only come from elsewhere.
constexpr KeyValue kLayoutRead[12] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4},   {5, 5},
                                      {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 9}};

uint32_t GetLayoutKind(DriverDevmode* record, int) {
  const int32_t b = record->LayoutKind & 0xFF;
  // The table is indexed directly, so the entry's key must equal its position; the comparison
  // makes a misplaced entry read as 0 instead of giving a wrong layout. Stored bytes past the
  // table also read as 0.
  if (b >= static_cast<int32_t>(std::size(kLayoutRead)) || kLayoutRead[b].key != b) return 0;
  return Signed(kLayoutRead[b].value);
}

uint32_t SetLayoutKind(DriverDevmode* record, int, int32_t value) {
  if (value < 0 || value >= static_cast<int32_t>(std::size(kLayoutWrite)) ||
      kLayoutWrite[value].key != value)
    return 0;
  // Only the low byte is the layout. The high byte is preserved here and ignored by GetLayoutKind.
  record->LayoutKind = static_cast<WORD>((record->LayoutKind & 0xFF00) | kLayoutWrite[value].value);
  return 1;
}

// This bit shares the word with the language but is not part of it. The getter removes it before
// comparing and the setter carries it over; without the first, no word having the bit would match
// the list.
constexpr WORD kLanguageRecordModeBit = 0x4000;
// Language class 1-10 <-> language word.
constexpr WORD kLanguageWords[10] = {0x1,    0x2, 0x8001, 0x8002, 0x4,
                                     0x8004, 0x8, 0x8008, 0x10,   0x8010};

uint32_t GetLanguageClass(DriverDevmode* record, int) {
  // Word 0x4004 loses the mode bit, matches 0x4 at position 4 and gives class 5. A word outside
  // the list gives 11, which SetLanguageClass does not accept, so that answer cannot be written
  // back.
  const WORD word = record->LanguageWord & ~kLanguageRecordModeBit;
  for (int i = 0; i < 10; ++i)
    if (kLanguageWords[i] == word) return Signed(i + 1);
  return 11;
}

uint32_t SetLanguageClass(DriverDevmode* record, int, int32_t value) {
  if (value < 1 || value > 10) return 0;
  // Replaces everything but the mode bit: class 6 on 0x4004 gives 0x4000 with 0x8004, that is
  // 0xC004.
  record->LanguageWord = static_cast<WORD>((record->LanguageWord & kLanguageRecordModeBit) |
                                           kLanguageWords[value - 1]);
  return 1;
}

// HookFlags bits 0-1: stored 0, 2, 3, 1 <-> 0, 1, 2, 3.
uint32_t GetHookBits(DriverDevmode* record, int) {
  // Must stay the inverse of kStored in SetHookBits: value 3 is stored as 1, and kRead[1] is 3.
  // The mask limits the index to the four entries.
  static constexpr uint32_t kRead[4] = {0, 3, 1, 2};
  return kRead[record->HookFlags & kHookBitsMask];
}

uint32_t SetHookBits(DriverDevmode* record, int, int32_t value) {
  static constexpr BYTE kStored[4] = {0, 2, 3, 1};
  // A value outside 0 to 3 leaves the bits alone, yet the result is still 1, so success does not
  // prove that something was stored.
  if (value >= 0 && value <= 3)
    record->HookFlags = static_cast<BYTE>((record->HookFlags & ~kHookBitsMask) | kStored[value]);
  return 1;
}

// FeatureFlags bits 0xC0: 0x80 alone 1, 0x40 alone 2, both 3.
uint32_t GetFeatureC0(DriverDevmode* record, int) {
  const DWORD f = record->FeatureFlags;
  return ((f & kFeatureC0High) != 0 ? 1u : 0u) + ((f & kFeatureC0Low) != 0 ? 2u : 0u);
}

// Both bits are rewritten together from the value: 1 leaves 0x80 alone set, 2 leaves 0x40, 3 sets
// both and 0 neither.
uint32_t SetFeatureC0(DriverDevmode* record, int, int32_t value) {
  if (value < 0 || value > 3) return 0;
  DWORD f = record->FeatureFlags & ~(kFeatureC0Low | kFeatureC0High);
  if (value & 1) f |= kFeatureC0High;
  if (value & 2) f |= kFeatureC0Low;
  record->FeatureFlags = f;
  return 1;
}

// ---- colour records ----

uint32_t GetColorOption(DriverDevmode* record, int kind) {
  return GetColorOptionRule(record, kind);
}
uint32_t SetColorOption(DriverDevmode* record, int kind, int32_t value) {
  return SetColorOptionRule(record, kind, value);
}
// Reads the option directly from the record of the given kind, while the write goes through
// SetScreeningChoice. Rows 28 to 30 and 107 to 109 both use this pair, so the two groups are
// aliases of the same state.
uint32_t GetScreenOption(DriverDevmode* record, int kind) {
  return ColorSettingsOfKind(record, kind).ScreenOption;
}
uint32_t SetScreening(DriverDevmode* record, int kind, int32_t value) {
  return SetScreeningChoice(record, kind, value);
}
uint32_t GetAdjustA(DriverDevmode* record, int kind) {
  return GetAdjustment(record, kind, false);
}
uint32_t GetAdjustB(DriverDevmode* record, int kind) {
  return GetAdjustment(record, kind, true);
}
uint32_t SetAdjustA(DriverDevmode* record, int kind, int32_t value) {
  return SetAdjustment(record, kind, false, value);
}
uint32_t SetAdjustB(DriverDevmode* record, int kind, int32_t value) {
  return SetAdjustment(record, kind, true, value);
}

// ---- the description's own values ----

uint32_t GetCustomPageField(DriverDevmode* record, int field) {
  AttachedDescription d(record);
  if (!d) return kMinus1;
  // The answer depends on the record as well as on the description: the full-bleed flag is passed
  // along with the block, so the same field number may be answered differently for two records.
  const bool fullBleed = (record->FeatureFlags & kFeatureFullBleedMargins) != 0;
  return CustomSizeBlockField(d.get()->CustomPage, field, fullBleed);
}

uint32_t GetCustomPaperIndex(DriverDevmode* record, int) {
  AttachedDescription d(record);
  if (!d) return kMinus1;
  const int32_t own = d.get()->CustomPage.PaperIndex;
  // Folds any negative index into the one "undefined" answer.
  return own < 0 ? kMinus1 : Signed(own);
}

// 67 width, 68 height: clamped to the page custom size block.
uint32_t SetCustomSize(DriverDevmode* record, int height, int32_t value) {
  AttachedDescription d(record);
  if (!d) return 0;
  // The cut to 16 bits comes before the zero test, so 65536 counts as 0. Zero is accepted and
  // ignored with result 1, leaving the stored size as it was.
  const uint16_t length = static_cast<uint16_t>(value);
  if (length == 0) return 1;
  // The clamped length goes to both places, in 1/720 inch for the driver and in tenths of a
  // millimetre for the public part, so the two agree. dmFields is left alone; SelectPaper is what
  // sets its size bits.
  const uint16_t clamped = ClampCustomLength(d.get()->CustomPage, height != 0, length);
  if (height) {
    record->CustomHeight = clamped;
    record->Public.dmPaperLength = TenthsOfMm(clamped);
  } else {
    record->CustomWidth = clamped;
    record->Public.dmPaperWidth = TenthsOfMm(clamped);
  }
  return 1;
}

uint32_t GetLanguageId(DriverDevmode* record, int) {
  AttachedDescription d(record);
  return d ? d.get()->LanguageId : kDefaultLanguageId;
}

// Returns 0 both for a clear flag and for a record with no description, so the caller cannot tell
// these apart.
uint32_t GetHeaderFlag(DriverDevmode* record, int mask) {
  AttachedDescription d(record);
  return d && (d.get()->Flags & static_cast<uint32_t>(mask)) != 0 ? 1 : 0;
}

// 85: changes the description itself, for every record of the process.
uint32_t SetHeaderFlag(DriverDevmode* record, int mask, int32_t value) {
  AttachedDescription d(record);
  if (!d || (value != 0 && value != 1)) return 0;
  BddHeader* header = d.mutableRecord();
  if (value)
    header->Flags |= static_cast<uint32_t>(mask);
  else
    header->Flags &= ~static_cast<uint32_t>(mask);
  return 1;
}

// 104: 1 printer dithering only, 2 printer or driver dithering.
uint32_t GetDitherChoices(DriverDevmode* record, int) {
  AttachedDescription d(record);
  if (!d) return 0;
  const uint32_t both = BddFlag::PrinterDithering | BddFlag::DriverDithering;
  const uint32_t bits = d.get()->Flags & both;
  // The exact comparison matters: driver dithering alone gives 0, like neither flag, because it
  // leaves no choice involving the printer.
  return bits == BddFlag::PrinterDithering ? 1 : bits == both ? 2 : 0;
}

// 106: printer dithering may be chosen only where the model offers it, and
// given up only where the driver can dither instead.
uint32_t SetPrinterDithering(DriverDevmode* record, int, int32_t value) {
  AttachedDescription d(record);
  if (!d || (value != 0 && value != 1)) return 0;
  const uint32_t flags = d.get()->Flags;
  // Each direction has its own condition, and when it is not met the bit stays as it was while the
  // result is still 1. A caller that needs to know whether the choice took effect has to read
  // setting 106 again.
  if (value == 1 && (flags & BddFlag::PrinterDithering) != 0)
    record->FeatureFlags |= kFeaturePrinterDithering;
  if (value == 0 && (flags & BddFlag::DriverDithering) != 0)
    record->FeatureFlags &= ~kFeaturePrinterDithering;
  return 1;
}

// 115 (0x1) and 116 (0x2): the selected output bin's flag word.
uint32_t GetBinFlag(DriverDevmode* record, int mask) {
  AttachedDescription d(record);
  uint16_t flags;
  // A bin whose flag word cannot be read counts as having neither property.
  if (!d.U16(A::BinFlags, record->OutputBinIndex, &flags)) return 0;
  return (flags & mask) != 0 ? 1 : 0;
}

// ---- the rest of the record ----

uint32_t GetPaperIsCustom(DriverDevmode* record, int) {
  return record->Public.dmPaperSize == kCustomPaperId ? 1 : 0;
}

uint32_t GetPrinterHandle(DriverDevmode* record, int) {
  // Keeps the low 32 bits of the handle, since an answer is no wider than that.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record->PrinterHandle));
}

uint32_t SetCopies(DriverDevmode* record, int, int32_t value) {
  // Narrowed before the test, so it is the stored number that must be positive: 32768 turns into
  // -32768 and is refused, while 65537 turns into 1 and is accepted.
  const int16_t copies = static_cast<int16_t>(value);
  if (copies <= 0) return 0;
  record->Public.dmCopies = copies;
  return 1;
}

// The "Environment" threshold of the attached description, read as it is.
int WatermarkThresholdOf(DriverDevmode* record) {
  char* text = GetEnvironmentValue(record, "WMarkThreshhold");
  // The number is parsed before the text is released below. A missing entry, text that does not
  // start with a number and an explicit 0 all give 0, which selects the default of 999.
  const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  // strtol works in long, which is wider than int on some platforms; clamping first keeps the cast
  // from wrapping a huge number into a small or negative threshold.
  const int threshold = static_cast<int>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
  FreeEnvironmentValue(text);
  return threshold != 0 ? threshold : kDefaultWatermarkThreshold;
}

// 74: the plug-in is asked without the description lock, since it may call
// back into the settings exports.
uint32_t SelectWatermark(DriverDevmode* record, int, int32_t value) {
  WCHAR text[51] = {}, face[33] = {};
  int flags = 0, weight = 0, size = 0, angle = 0, red = 0, green = 0, blue = 0, x = 0, y = 0,
      style = 0;
  // The call fills all of these, but only the answer and size are used afterwards. The others
  // exist because the function needs somewhere to write.
  const int answer = OEMGetWmarkParams(record, value, text, face, &flags, &weight, &size, &angle,
                                       &red, &green, &blue, &x, &y, &style);
  // The threshold is looked up only when a watermark is selected and the plug-in answered nonzero.
  // With the default, size 999 sets the flag and 998 clears it; value 0 clears it whatever the
  // plug-in reports.
  if (value != 0 && answer != 0 && size >= WatermarkThresholdOf(record))
    record->FeatureFlags |= kFeatureDiscardSoftFonts;
  else
    record->FeatureFlags &= ~kFeatureDiscardSoftFonts;
  // The index is stored even when the plug-in answers 0. The result repeats the 16 bits stored, so
  // -1 comes back as 65535.
  record->WatermarkIndex = static_cast<WORD>(value);
  return static_cast<uint16_t>(value);
}

// ---- the table ----

constexpr Field kFeatures = FIELD(FeatureFlags);
constexpr Field kHooks = FIELD(HookFlags);
// Each cover word carries three settings: the slot in the low byte, the code in bits 8 to 10 and
// the switch in bit 12. Rows 97 to 99 use this word and rows 100 to 102 the other.
constexpr Field kCoverA = FIELD(CoverWordA);
constexpr Field kCoverB = FIELD(CoverWordB);

// Each row pairs a getter with a setter that need not be symmetrical. Settings 53 and 54 accept 0
// but range-check reads from 1; a stored 0 still reads as 0 because that is also the out-of-range
// answer. Every row's Special functions dereference the record unchecked and rely on the two entry
// points having tested it.
constexpr Row kRows[] = {
    {9, GetValue(FIELD(PluginSession)), ReadOnly()},
    {10, GetValue(FIELD(PaperIndex)), SetBy(SelectPaper)},
    {11, GetBy(GetPaperGeometry, 0), ReadOnly()},
    {12, GetBy(GetPaperGeometry, 1), ReadOnly()},
    {13, GetBy(GetPaperGeometry, 2), ReadOnly()},
    {14, GetBy(GetPaperGeometry, 3), ReadOnly()},
    {15, GetBy(GetPaperGeometry, 4), ReadOnly()},
    {16, GetBy(GetPaperGeometry, 5), ReadOnly()},
    {17, GetValue(FIELD(MediaTypeIndex)), SetLowIfDescribed(FIELD(MediaTypeIndex))},
    {18, GetValue(FIELD(InputSlotIndex)), SetBy(SelectInputSlot)},
    {19, GetValue(FIELD(OutputBinIndex)), SetLowIfDescribed(FIELD(OutputBinIndex))},
    {20, GetValue(FIELD(ResolutionIndex)), SetBy(SelectResolution)},
    {21, GetValue(FIELD(Public.dmCopies)), SetBy(SetCopies)},
    {22, GetBy(GetOrientation), SetBy(SetOrientation)},
    {23, GetValue(FIELD(HalftonePatternCode)), SetRange(FIELD(HalftonePatternCode), 0, 18)},
    {24, GetBy(GetColorOption, 0), SetBy(SetColorOption, 0)},
    {25, GetBy(GetColorOption, 1), SetBy(SetColorOption, 1)},
    {26, GetBy(GetColorOption, 2), SetBy(SetColorOption, 2)},
    {27, GetConst(1), ReadOnly()},
    {28, GetBy(GetScreenOption, 0), SetBy(SetScreening, 0)},
    {29, GetBy(GetScreenOption, 1), SetBy(SetScreening, 1)},
    {30, GetBy(GetScreenOption, 2), SetBy(SetScreening, 2)},
    {31, GetBy(GetAdjustA, 0), SetBy(SetAdjustA, 0)},
    {32, GetBy(GetAdjustA, 1), SetBy(SetAdjustA, 1)},
    {33, GetBy(GetAdjustA, 2), SetBy(SetAdjustA, 2)},
    {34, GetBy(GetAdjustB, 0), SetBy(SetAdjustB, 0)},
    {35, GetBy(GetAdjustB, 1), SetBy(SetAdjustB, 1)},
    {36, GetBy(GetAdjustB, 2), SetBy(SetAdjustB, 2)},
    {40, GetValue(FIELD(Setting40)), SetLow(FIELD(Setting40))},
    {41, GetValue(FIELD(GrayCurve)), SetRange(FIELD(GrayCurve), 0, 4000)},
    {42, GetInRange(FIELD(FontMode), 0, 4), SetBy(SetFontMode)},
    {43, GetBits(FIELD(NupSetting), kNupPagesMask), SetBy(SetPagesPerSide)},
    {44, GetBits(FIELD(NupSetting), 0x80), SetFlag(FIELD(NupSetting), 0x80)},
    {45, GetBy(GetLayoutKind), SetBy(SetLayoutKind)},
    {46, GetValue(FIELD(Setting46)), SetLow(FIELD(Setting46))},
    {47, GetValue(FIELD(DownloadMode)), SetBy(SetDownloadMode)},
    {48, GetBy(GetLanguageClass), SetBy(SetLanguageClass)},
    {49, GetBy(GetDuplex), SetBy(SetDuplex)},
    {50, GetValue(FIELD(Public.dmCollate)), SetBy(SetCollate)},
    {51, GetValue(FIELD(Setting51)), ReadOnly()},
    {52, GetBy(GetHookBits), SetBy(SetHookBits)},
    {53, GetInRange(FIELD(Public.dmICMMethod), 1, 2), SetRange(FIELD(Public.dmICMMethod), 0, 2)},
    {54, GetInRange(FIELD(Public.dmICMIntent), 1, 4), SetRange(FIELD(Public.dmICMIntent), 0, 4)},
    {55, GetBy(GetOwnerPage), ReadOnly()},
    {56, GetBy(GetPaperIsCustom), ReadOnly()},
    {57, GetBy(GetCustomPageField, 0), ReadOnly()},
    {58, GetBy(GetCustomPageField, 1), ReadOnly()},
    {59, GetBy(GetCustomPageField, 2), ReadOnly()},
    {60, GetBy(GetCustomPageField, 3), ReadOnly()},
    {61, GetBy(GetCustomPageField, 4), ReadOnly()},
    {62, GetBy(GetCustomPageField, 5), ReadOnly()},
    {63, GetBy(GetCustomPageField, 6), ReadOnly()},
    {64, GetBy(GetCustomPageField, 7), ReadOnly()},
    {65, GetBy(GetCustomPageField, 8), ReadOnly()},
    {66, GetBy(GetCustomPageField, 9), ReadOnly()},
    {67, GetValue(FIELD(CustomWidth)), SetBy(SetCustomSize, 0)},
    {68, GetValue(FIELD(CustomHeight)), SetBy(SetCustomSize, 1)},
    {69, GetBy(GetLanguageId), ReadOnly()},
    {70, GetBy(GetHeaderFlag, BddFlag::NonEnglishTexts), ReadOnly()},
    {71, GetBits(kHooks, 0x4), SetFlag(kHooks, 0x4)},
    {72, GetBy(GetPrinterHandle), ReadOnly()},
    {73, GetValue(FIELD(Setting73)), SetLowEcho(FIELD(Setting73))},
    {74, GetValue(FIELD(WatermarkIndex)), SetBy(SelectWatermark)},
    {76, GetValue(FIELD(SecondSlotIndex)), SetBy(SetSecondSlot)},
    {77, GetInRangeOrNeg(FIELD(Setting77), 0, 1), SetRange(FIELD(Setting77), 0, 1)},
    {78, GetBy(GetCustomPaperIndex), ReadOnly()},
    {80, GetValue(FIELD(VersionMajor)), ReadOnly()},
    {81, GetValue(FIELD(VersionMinor)), ReadOnly()},
    {82, GetValue(FIELD(VersionBuild)), ReadOnly()},
    {83, GetBits(kFeatures, 0x1), ReadOnly()},
    {84, GetBits(kFeatures, 0x2), ReadOnly()},
    {85, GetBy(GetHeaderFlag, BddFlag::HideRomFonts), SetBy(SetHeaderFlag, BddFlag::HideRomFonts)},
    {86, GetValue(FIELD(Setting86)), SetLow(FIELD(Setting86))},
    {87, GetValue(FIELD(Setting87)), SetLow(FIELD(Setting87))},
    {88, GetValue(FIELD(Setting88)), SetLow(FIELD(Setting88))},
    {89, GetValue(FIELD(Setting89)), SetLow(FIELD(Setting89))},
    {90, GetValue(FIELD(Setting90)), SetLow(FIELD(Setting90))},
    {91, GetBits(kFeatures, 0x30), SetRange(kFeatures, 0, 3, 0x30)},
    {92, GetBits(kFeatures, 0x8), SetStrictFlag(kFeatures, 0x8)},
    {93, GetBy(GetFeatureC0), SetBy(SetFeatureC0)},
    {94, GetValue(FIELD(Setting94)), SetLow(FIELD(Setting94))},
    {95, GetBits(kFeatures, 0x20000), SetFlag(kFeatures, 0x20000)},
    {96, GetValue(FIELD(Setting96)), SetLow(FIELD(Setting96))},
    {97, GetBits(kCoverA, kCoverSwitchBit), SetStrictFlag(kCoverA, kCoverSwitchBit)},
    {98, GetBits(kCoverA, 0xFF), SetBy(SetCoverSlot, 0)},
    {99, GetBy(GetCoverCode, 0), SetRange(kCoverA, 0, 5, kCoverCodeMask)},
    {100, GetBits(kCoverB, kCoverSwitchBit), SetStrictFlag(kCoverB, kCoverSwitchBit)},
    {101, GetBits(kCoverB, 0xFF), SetBy(SetCoverSlot, 1)},
    {102, GetBy(GetCoverCode, 1), SetRange(kCoverB, 0, 5, kCoverCodeMask)},
    {103, GetBits(kFeatures, 0x100), SetFlag(kFeatures, 0x100)},
    {104, GetBy(GetDitherChoices), ReadOnly()},
    {105, GetBy(GetHeaderFlag, BddFlag::PrinterDitheringDefault), ReadOnly()},
    {106, GetBits(kFeatures, kFeaturePrinterDithering), SetBy(SetPrinterDithering)},
    {107, GetBy(GetScreenOption, 0), SetBy(SetScreening, 0)},
    {108, GetBy(GetScreenOption, 1), SetBy(SetScreening, 1)},
    {109, GetBy(GetScreenOption, 2), SetBy(SetScreening, 2)},
    {111, GetBy(GetPaperGeometry, 6), ReadOnly()},
    {112, GetBy(GetResolution, 0), ReadOnly()},
    {113, GetBy(GetResolution, 1), ReadOnly()},
    {114, GetBy(GetFontMappingIndex), SetBy(SetFontMappingIndex)},
    {115, GetBy(GetBinFlag, BddBinFlagReverseStacking), ReadOnly()},
    {116, GetBy(GetBinFlag, BddBinFlagStaplesFromBottom), ReadOnly()},
    {117, GetBy(GetEffectiveDuplex), ReadOnly()},
    {118, GetBy(GetEffectiveOrientation), ReadOnly()},
};

constexpr bool RowsAscendWithinTheRange() {
  // Starting one below the first identifier lets 9 itself pass the strict comparison. Strict
  // ascent also rules out duplicates, of which FindRow would only ever reach the first.
  uint32_t last = kFirstLowId - 1;
  for (const Row& row : kRows) {
    if (row.id <= last || row.id > kLastLowId) return false;
    last = row.id;
  }
  return true;
}
static_assert(RowsAscendWithinTheRange(), "one row per identifier, in order");
// The range holds 110 identifiers and six are left undefined, which makes 104 rows. Adding or
// removing an identifier means changing this count as well.
static_assert(std::size(kRows) == 110 - 6, "9-118 without 37-39, 75, 79 and 110");

const Row* FindRow(uint32_t id) {
  // An early exit for identifiers of other ranges. Inside the range a gap such as 75 is found only
  // by running through the table, and gives nullptr as well.
  if (id < kFirstLowId || id > kLastLowId) return nullptr;
  for (const Row& row : kRows)
    if (row.id == id) return &row;
  return nullptr;
}

uint32_t Get(DriverDevmode* record, const Getter& g) {
  switch (g.rule) {
    case GetRule::Value:
      return ReadField(record, g.field);
    case GetRule::Bits:
      return GetBitField(ReadField(record, g.field), g.mask);
    case GetRule::InRange:
    case GetRule::InRangeOrNeg: {
      const int64_t v = FieldNumber(record, g.field);
      // The comparison uses the signed or unsigned number the field really holds, while the answer
      // is its 32-bit form. The two rules differ only in the answer for a value outside the
      // bounds.
      if (v >= g.lo && v <= g.hi) return static_cast<uint32_t>(v);
      return g.rule == GetRule::InRange ? 0 : kMinus1;
    }
    case GetRule::Const:
      return Signed(g.lo);
    case GetRule::Special:
      return g.fn(record, g.param);
  }
  return kMinus1;
}

uint32_t Set(DriverDevmode* record, const Setter& s, int32_t value) {
  const uint32_t raw = static_cast<uint32_t>(value);
  switch (s.rule) {
    case SetRule::None:
      return 0;
    case SetRule::Low:
      WriteField(record, s.field, raw);
      return 1;
    case SetRule::LowEcho:
      WriteField(record, s.field, raw);
      // Reading back shows the caller what survived the field's width and signedness: 0x1FF
      // written to an unsigned one-byte field would return 255.
      return ReadField(record, s.field);
    case SetRule::LowIfDescribed: {
      // The description is attached only to learn whether there is one. The index itself is not
      // compared with the list, so settings 17 and 19 store whatever low bits they are given.
      AttachedDescription d(record);
      if (!d) return 0;
      WriteField(record, s.field, raw);
      return 1;
    }
    case SetRule::Range:
      if (value < s.lo || value > s.hi) return 0;
      WriteField(record, s.field,
                 s.mask != 0 ? SetBitField(ReadField(record, s.field), raw, s.mask) : raw);
      return 1;
    case SetRule::Flag:
    case SetRule::StrictFlag: {
      // This must come before the write, which treats any nonzero value as "set". The plain Flag
      // rule accepts such values on purpose, the strict one answers 0 and changes nothing.
      if (s.rule == SetRule::StrictFlag && value != 0 && value != 1) return 0;
      const uint32_t word = ReadField(record, s.field);
      WriteField(record, s.field, value != 0 ? word | s.mask : word & ~s.mask);
      return 1;
    }
    case SetRule::Special:
      return s.fn(record, s.param, value);
  }
  return 0;
}

}  // namespace

SettingAnswer GetLowSetting(DriverDevmode* record, uint32_t id) {
  const Row* row = FindRow(id);
  // The identifier is checked before the record, so a caller can learn whether this range defines
  // it even with an unusable record, and the first member of the answer depends on the identifier
  // alone.
  if (row == nullptr) return {false, kMinus1};
  if (!IsUsableSettingsRecord(record)) return {true, kMinus1};
  return {true, Get(record, row->get)};
}

SettingAnswer SetLowSetting(DriverDevmode* record, uint32_t id, int32_t value) {
  const Row* row = FindRow(id);
  if (row == nullptr || row->set.rule == SetRule::None) return {false, 0};
  // Stands between the caller and the setters, which use the record without testing it. The true
  // in this answer says that the identifier is writable here, not that something was stored.
  if (!IsUsableSettingsRecord(record)) return {true, 0};
  return {true, Set(record, row->set, value)};
}
