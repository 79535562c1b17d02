// The shared pieces of the numeric settings: the locked view of the
// attached description, the list table, and the algorithms both identifier
// ranges use.
#include "library/settings/setting_access.h"

#include <cstring>
#include <mutex>

#include "library/compiled/description_data.h"
#include "winplat/kernel.h"

namespace {

namespace A = BddArrayIndex;

constexpr int kColorScreenChoices = 5;  // colour screening 0-4
constexpr int kBuiltInColorModes = 8;   // 0-7 without colour maps
// Adjustments run from -100 to 100 and are stored with this added, so that a BYTE holds them as 0
// to 200.
constexpr int kAdjustLimit = 100;

// ColorSettings holds the kinds in the order 3, 0, 1, 2.
constexpr int kSlotOfKind[4] = {1, 2, 3, 0};

// List identifier -> {count, name, display, fallback}.
constexpr SettingListArrays kLists[] = {
    {10, A::PaperDisplayNames, A::PaperNames, A::PaperDisplayNames, A::PaperNames},
    {17, A::MediaDisplayNames, A::MediaNames, A::MediaDisplayNames, A::MediaNames},
    {18, A::SlotDisplayNames, A::SlotNames, A::SlotDisplayNames, A::SlotNames},
    {19, A::BinDisplayNames, A::BinNames, A::BinDisplayNames, A::BinNames},
    {20, A::ResolutionDisplayNames, A::ResolutionNames, A::ResolutionDisplayNames,
     A::ResolutionNames},
    {47, A::DownloadDisplayNames, A::DownloadNames, A::DownloadDisplayNames, A::DownloadNames},
    {110, A::DitherIds, A::DitherNames, A::DitherDisplayNames, A::DitherNames},
    {114, A::FontMappingDisplayNames, A::FontMappingNames, A::FontMappingDisplayNames,
     A::FontMappingNames},
    {172, A::ColorMapDisplayNames, A::ColorMapNames, A::ColorMapDisplayNames, -1},
    {173, A::ColorMapDisplayNames, A::ColorMapNames, A::ColorMapDisplayNames, -1},
    {174, A::ColorMapDisplayNames, A::ColorMapNames, A::ColorMapDisplayNames, -1},
    {175, A::ColorMapDisplayNames, A::ColorMapNames, A::ColorMapDisplayNames, -1},
    {179, A::PrinterDitherDisplayNames, A::PrinterDitherNames, A::PrinterDitherDisplayNames,
     A::PrinterDitherNames},
    {180, A::PrinterDitherDisplayNames, A::PrinterDitherNames, A::PrinterDitherDisplayNames,
     A::PrinterDitherNames},
    {181, A::PrinterDitherDisplayNames, A::PrinterDitherNames, A::PrinterDitherDisplayNames,
     A::PrinterDitherNames},
    {182, A::PrinterDitherDisplayNames, A::PrinterDitherNames, A::PrinterDitherDisplayNames,
     A::PrinterDitherNames},
    {189, A::ColorSpaceDisplayNames, A::ColorSpaceNames, A::ColorSpaceDisplayNames, -1},
};

// Carries a signed value through the unsigned return type of the getters: -40 becomes 4294967256,
// which a caller turns back by casting to a signed 32-bit integer.
uint32_t FromSigned(int64_t value) {
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

}  // namespace

// Checks the private size first, then that the public part and the driver's extra bytes together
// cover the whole DriverDevmode, so that the fields behind the public part may be read.
bool IsUsableSettingsRecord(const DriverDevmode* record) {
  if (record == nullptr || record->PrivateSize != kDriverPrivateSize) return false;
  const size_t extent = size_t{record->Public.dmSize} + size_t{record->Public.dmDriverExtra};
  return extent >= DriverDevmodeSize;
}

// ---- AttachedDescription ----

AttachedDescription::AttachedDescription(const DriverDevmode* record) {
  // With no description attached nothing is locked, and the accessors treat a null `record_` as an
  // empty description: no data, counts of 0 and a default index of -1.
  if (record == nullptr || record->DescriptionHandle == nullptr) return;
  block_ = static_cast<HGLOBAL>(record->DescriptionHandle);
  record_ = LockDescriptionData(block_);
}

AttachedDescription::~AttachedDescription() {
  Release();
}

// Unlocks each array that Mapped locked, then the description itself. Everything is reset to null,
// so the destructor finds nothing left to do after an explicit call. Pointers and spans handed out
// earlier must not be used afterwards.
void AttachedDescription::Release() {
  for (int k = 0; k < BddArrayCount; ++k) {
    if (mapped_[k] != nullptr) GlobalUnlock(mapped_[k]);
    mapped_[k] = nullptr;
    data_[k] = nullptr;
  }
  if (record_ != nullptr) UnlockDescriptionData(block_);
  record_ = nullptr;
}

const uint8_t* AttachedDescription::Mapped(int array) const {
  if (record_ == nullptr || array < 0 || array >= BddArrayCount) return nullptr;
  // Each array is locked at its first use and kept until Release, so repeated reads cost one lock
  // and the handle needs only one unlock.
  if (data_[array] != nullptr) return data_[array];
  const BddArray& descriptor = record_->Arrays[array];
  HGLOBAL handle = descriptor.Handle;
  const int32_t total = descriptor.TotalBytes;
  // The block must really hold what the descriptor claims.
  if (handle == nullptr || total <= 0 || GlobalSize(handle) < static_cast<SIZE_T>(total))
    return nullptr;
  auto* data = static_cast<const uint8_t*>(GlobalLock(handle));
  if (data == nullptr) return nullptr;
  // The handle is remembered beside the address because GlobalUnlock takes the handle.
  mapped_[array] = handle;
  data_[array] = data;
  return data;
}

// A negative stored count reads as zero. The count comes from the descriptor alone, so it can be
// above zero while Mapped still answers null for the same array.
int32_t AttachedDescription::Count(int array) const {
  if (record_ == nullptr || array < 0 || array >= BddArrayCount) return 0;
  const int32_t count = record_->Arrays[array].Count;
  return count > 0 ? count : 0;
}

// Given as stored, without a range check; IsValidIndex tells whether it names an element.
int32_t AttachedDescription::DefaultIndex(int array) const {
  if (record_ == nullptr || array < 0 || array >= BddArrayCount) return -1;
  return record_->Arrays[array].DefaultIndex;
}

// The 64-bit index lets a caller test a wide or unsigned 32-bit value without first narrowing it
// into the valid range.
bool AttachedDescription::IsValidIndex(int array, int64_t index) const {
  return index >= 0 && index < Count(array);
}

std::span<const uint8_t> AttachedDescription::Element(int array, int index) const {
  const uint8_t* data = Mapped(array);
  if (data == nullptr) return {};
  // BddElement finds the data through the descriptor's Data field, so it gets a private copy
  // pointing at the locked block. The descriptor in the shared description stays unchanged.
  BddArray view;
  std::memcpy(static_cast<void*>(&view), &record_->Arrays[array], sizeof view);
  view.Data = const_cast<uint8_t*>(data);
  return BddElement(view, index);
}

// Takes the first two bytes of the element, which may be longer, and copies them so that the data
// needs no particular alignment. `out` is left alone on failure.
bool AttachedDescription::U16(int array, int index, uint16_t* out) const {
  std::span<const uint8_t> element = Element(array, index);
  if (element.size() < sizeof(uint16_t) || out == nullptr) return false;
  std::memcpy(out, element.data(), sizeof *out);
  return true;
}

bool AttachedDescription::Paper(int paper, bool landscape, PaperRecord* out) const {
  const uint8_t* data = Mapped(A::PaperRecords);
  const int64_t count = Count(A::PaperRecords);
  if (data == nullptr || out == nullptr || paper < 0 || paper >= count) return false;
  // The portrait records come first and the landscape records follow in the same order, while
  // Count covers one half only. With 10 papers, paper 3 is slot 3 in portrait and slot 13 in
  // landscape.
  const uint64_t slot = static_cast<uint64_t>(landscape ? count + paper : paper);
  const uint64_t offset = slot * sizeof(PaperRecord);
  const uint64_t total = static_cast<uint64_t>(record_->Arrays[A::PaperRecords].TotalBytes);
  // The byte total decides whether the slot is really there, which matters for landscape because
  // the count says nothing about the second half. Comparing the offset first keeps the subtraction
  // from wrapping below zero.
  if (offset > total || total - offset < sizeof(PaperRecord)) return false;
  std::memcpy(out, data + offset, sizeof *out);
  return true;
}

bool AttachedDescription::Resolution(int index, BddResolution* out) const {
  std::span<const uint8_t> element = Element(A::Resolutions, index);
  if (element.size() < sizeof(BddResolution) || out == nullptr) return false;
  std::memcpy(out, element.data(), sizeof *out);
  return true;
}

// Answers the first position when the value occurs more than once. An element that can't be read
// ends the search with -1, even if a later one would match.
int AttachedDescription::FindU16(int array, uint16_t value) const {
  for (int i = 0; i < Count(array); ++i) {
    uint16_t word;
    if (!U16(array, i, &word)) return -1;
    if (word == value) return i;
  }
  return -1;
}

// ---- lists ----

const SettingListArrays* FindSettingList(uint32_t listId) {
  // The answer points into the constant table, so it stays valid and must not be freed.
  for (const SettingListArrays& list : kLists)
    if (list.listId == listId) return &list;
  return nullptr;
}

// The -1 for an unknown list can be handed straight to AttachedDescription, whose accessors treat
// it as an array without elements.
int SettingListArray(uint32_t listId) {
  const SettingListArrays* list = FindSettingList(listId);
  return list != nullptr ? list->countArray : -1;
}

// ---- colour settings ----

ColorSettingsRecord& ColorSettingsOfKind(DriverDevmode* record, int kind) {
  // Kind 0 lands in slot 1 and kind 3 in slot 0. A kind outside 0-3 also gets slot 0, so it reads
  // and writes the settings of kind 3 rather than failing.
  const int slot = kind >= 0 && kind < 4 ? kSlotOfKind[kind] : 0;
  return record->ColorSettings[slot];
}

uint32_t SetScreeningChoice(DriverDevmode* record, int kind, int32_t value) {
  if (record == nullptr) return 0;
  ColorSettingsRecord& colors = ColorSettingsOfKind(record, kind);
  WORD kindCode;
  // The language bit decides what the value means: one of the fixed colour screenings, or a
  // position in the description's dither list. The range check and the kind code both follow from
  // it.
  if ((record->LanguageWord & kLanguageColorBit) != 0) {
    if (value < 0 || value >= kColorScreenChoices) return 0;
    kindCode = kScreenKindColor;
  } else {
    int32_t count;
    {
      // The inner scope unlocks the description as soon as the count is known, before the record
      // is changed.
      AttachedDescription description(record);
      count = description.Count(A::DitherIds);
    }
    // Without a dither list only 0 is accepted; with 6 entries the values 0 to 5 are.
    if (value < 0 || (count == 0 ? value != 0 : value >= count)) return 0;
    kindCode = kScreenKindDriverDither;
  }
  colors.ScreenOption = static_cast<BYTE>(value);
  const WORD mode = colors.ModeWord;
  // Replaces only the screening kind; the other bits of the mode word keep their settings. Option
  // and kind must change together, since the kind tells how the option is to be read.
  colors.ModeWord = static_cast<WORD>((mode & ~kScreenKindMask) | kindCode);
  return 1;
}

uint32_t GetColorOptionRule(DriverDevmode* record, int kind) {
  if (record == nullptr) return kSettingUndefined;
  {
    AttachedDescription description(record);
    // The built-in colour modes apply only when the description has no colour maps. A record
    // without a description counts as having none, so its stored option is answered.
    if (description.Count(A::ColorMapDisplayNames) != 0) return kSettingUndefined;
  }
  return ColorSettingsOfKind(record, kind).ColorOption;
}

uint32_t SetColorOptionRule(DriverDevmode* record, int kind, int32_t value) {
  if (record == nullptr) return 0;
  {
    AttachedDescription description(record);
    // This differs from the 0 for a value out of range: kSettingUndefined says the rule does not
    // apply to this description, and the record is unchanged in both cases.
    if (description.Count(A::ColorMapDisplayNames) != 0) return kSettingUndefined;
  }
  if (value < 0 || value >= kBuiltInColorModes) return 0;
  ColorSettingsOfKind(record, kind).ColorOption = static_cast<BYTE>(value);
  return 1;
}

uint32_t GetAdjustment(DriverDevmode* record, int kind, bool second) {
  if (record == nullptr) return kSettingUndefined;
  const ColorSettingsRecord& colors = ColorSettingsOfKind(record, kind);
  // Undoes the offset of SetAdjustment: a stored 100 is 0, and a stored 60 is -40.
  return FromSigned(int64_t{second ? colors.AdjustB : colors.AdjustA} - kAdjustLimit);
}

uint32_t SetAdjustment(DriverDevmode* record, int kind, bool second, int32_t value) {
  // The range check comes before the offset is added, so the sum lies in 0 to 200 and fits the
  // BYTE: -100 is stored as 0 and 100 as 200.
  if (record == nullptr || value < -kAdjustLimit || value > kAdjustLimit) return 0;
  ColorSettingsRecord& colors = ColorSettingsOfKind(record, kind);
  const BYTE stored = static_cast<BYTE>(value + kAdjustLimit);
  (second ? colors.AdjustB : colors.AdjustA) = stored;
  return 1;
}

// ---- custom size blocks ----

uint32_t CustomSizeBlockField(const CustomSizeBlock& block, int field, bool fullBleed) {
  // `fullBleed` matters for fields 6 to 9 only; the size limits and defaults are the same for both
  // sets of margins.
  BddMargins margins;
  std::memcpy(&margins, fullBleed ? &block.FullBleedMargins : &block.Margins, sizeof margins);
  switch (field) {
    case 0:
      return FromSigned(block.MinWidth);
    case 1:
      return FromSigned(block.MinHeight);
    case 2:
      return FromSigned(block.MaxWidth);
    case 3:
      return FromSigned(block.MaxHeight);
    case 4:
      return FromSigned(block.DefaultWidth);
    case 5:
      return FromSigned(block.DefaultHeight);
    case 6:
      return FromSigned(margins.Left);
    case 7:
      return FromSigned(margins.Top);
    case 8:
      return FromSigned(margins.Right);
    case 9:
      return FromSigned(margins.Bottom);
    default:
      return kSettingUndefined;
  }
}

uint16_t ClampCustomLength(const CustomSizeBlock& block, bool height, uint16_t length) {
  // Zero means that no length is set, so it is not raised to the minimum; ReadPaperGeometry later
  // replaces such a zero by the paper's own size.
  if (length == 0) return 0;
  const int64_t minimum = height ? block.MinHeight : block.MinWidth;
  const int64_t maximum = height ? block.MaxHeight : block.MaxWidth;
  // A limit of zero means there is no limit on that side. With limits of 100 and 500, a length of
  // 40 becomes 100, 600 becomes 500 and 300 stays.
  int64_t value = length;
  if (minimum != 0 && value < minimum)
    value = minimum;
  else if (maximum != 0 && value > maximum)
    value = maximum;
  return static_cast<uint16_t>(value & 0xFFFF);
}

// ---- the owner seam ----

namespace {

// One reader per module that owns records; two modules share a process at
// most, the rest is headroom.
constexpr size_t kOwnerReaderSlots = 4;
// Held while a reader runs, not only while the slots change. A reader must therefore not register,
// unregister or call ReadOwnerLayout itself, because std::mutex can't be locked twice by one
// thread.
std::mutex g_ownerReaderLock;
OwnerLayoutReader g_ownerReaders[kOwnerReaderSlots] = {};

}  // namespace

// Registering the same reader again succeeds without taking a second slot, so a single unregister
// removes it. False means a null reader or no free slot.
bool RegisterOwnerLayoutReader(OwnerLayoutReader reader) {
  if (reader == nullptr) return false;
  std::lock_guard guard(g_ownerReaderLock);
  for (OwnerLayoutReader known : g_ownerReaders)
    if (known == reader) return true;
  for (OwnerLayoutReader& slot : g_ownerReaders) {
    if (slot == nullptr) {
      slot = reader;
      return true;
    }
  }
  return false;
}

// Once this returns, no read through the reader is under way and none will start, so its module
// may leave. The freed slot stays as a gap that the next registration fills.
void UnregisterOwnerLayoutReader(OwnerLayoutReader reader) {
  std::lock_guard guard(g_ownerReaderLock);
  for (OwnerLayoutReader& slot : g_ownerReaders)
    if (slot == reader) slot = nullptr;
}

OwnerLayoutView ReadOwnerLayout(const DriverDevmode* record) {
  constexpr OwnerLayoutView kNoOwner{false, 0, 0, 0, 0};
  if (record == nullptr || record->OwnerContext == nullptr) return kNoOwner;
  // Read under the lock so that a module's detach, which unregisters its
  // reader, waits for a read that is under way.
  std::lock_guard guard(g_ownerReaderLock);
  // The readers are asked in slot order, and the first one that accepts the context gives the
  // answer; if none does, the result is the same as for a record without an owner.
  for (OwnerLayoutReader reader : g_ownerReaders) {
    if (reader == nullptr) continue;
    // Started afresh for each reader, so that values left by one that refused the context do not
    // reach the next.
    OwnerLayoutView view = kNoOwner;
    if (reader(record->OwnerContext, &view)) {
      view.present = true;
      return view;
    }
  }
  return kNoOwner;
}

// Paper n's geometry for the record's orientation. For the custom size and
// its alias a zero CustomWidth or CustomHeight is first taken from paper n's
// own record, in `record`.
bool ReadPaperGeometry(const AttachedDescription& d, DriverDevmode& record, int n,
                       RecordPaperGeometry* out) {
  PaperRecord portrait;
  // The portrait record is needed in every case: it supplies the feed value, the size that
  // replaces a zero custom length, and the geometry when no landscape record applies.
  if (!d.IsValidIndex(BddArrayIndex::PaperRecords, n) || !d.Paper(n, false, &portrait)) return false;
  const bool fullBleed = (record.FeatureFlags & kFeatureFullBleedMargins) != 0;
  // Only feed values 0 and 1 are passed on; anything else becomes -1.
  out->feed = portrait.Feed == 1 || portrait.Feed == 0 ? portrait.Feed : -1;
  if (IsSpecialPaperIndex(d.get(), n)) {
    // The size is written into the caller's record, so later calls see it as the chosen custom
    // size. Width and height are filled separately: a record with only the width set keeps it and
    // takes just the height from the paper.
    if (record.CustomWidth == 0) record.CustomWidth = static_cast<WORD>(portrait.Width);
    if (record.CustomHeight == 0) record.CustomHeight = static_cast<WORD>(portrait.Height);
    BddMargins m;
    const CustomSizeBlock& block = d.get()->CustomPage;
    std::memcpy(&m, fullBleed ? &block.FullBleedMargins : &block.Margins, sizeof m);
    const int64_t w = record.CustomWidth, h = record.CustomHeight;
    out->width = static_cast<int32_t>(w);
    out->height = static_cast<int32_t>(h);
    // The printable area is the sheet less the margins on both sides: a width of 2100 with margins
    // of 50 and 50 leaves 2000. This branch returns before the orientation is looked at, so custom
    // sizes are used as they stand.
    out->printableWidth = static_cast<int32_t>(w - m.Left - m.Right);
    out->printableHeight = static_cast<int32_t>(h - m.Top - m.Bottom);
    out->x = m.Left;
    out->y = m.Top;
    return true;
  }
  // Starts as the portrait record and is replaced only when a landscape one is read, so a
  // description whose version has no landscape records gives portrait geometry even for a
  // landscape job.
  PaperRecord paper = portrait;
  const bool landscape =
      d.get()->Version > BddLandscapeRecordsVersion && record.Public.dmOrientation == 2 /* landscape */;
  // `out->feed` is already set at this point, so after a false answer the caller must not rely on
  // the contents of `out`.
  if (landscape && !d.Paper(n, true, &paper)) return false;
  const BddArea area = fullBleed ? paper.FullBleed : paper.Printable;
  *out = {paper.Width, paper.Height, area.Width, area.Height, area.X, area.Y, out->feed};
  return true;
}
