// The model accessors of the printer interface, over the bounds-checked
// views of the attached description.
#include "interface/caps/model_accessors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "interface/caps/model_lists.h"
#include "library/compiled/bdd_fixup.h"
#include "library/compiled/description_view.h"
#include "library/system/memblock.h"

namespace {

namespace A = BddArrayIndex;
using bddview::AttachedDescription;
using bddview::MappedArray;

// Answers questions about a model by attaching its compiled description for the length of one call
// and reading header fields or array elements through checked views. DefaultCode and HeaderFlags
// hold the lookups that several accessors share. Record-based accessors choose whether the
// description is first made current, while the array copiers take a description handle and read it
// as it is. GetFormExtent combines the description with the spooler's forms, matching them by name
// through FindModelPaperIndex.
constexpr DWORD kLanguageClassBits = 0x3000;
constexpr DWORD kColorLanguageBit = 0x8000;
constexpr DWORD kDeviceRecordBit = 0x4000;
constexpr DWORD kGdiLanguage = 8;
constexpr BYTE kHostFontMode = 4;
constexpr DWORD kCapabilityFlagMap[] = {0x800, 0x1000, 0x2000, 0x4000, 0x8000};
// These two must equal DC_MINEXTENT and DC_MAXEXTENT, because GetFormExtent receives the caller's
// capability code unchanged and answers 0 for other codes.
constexpr int kDcMinExtent = 4;
constexpr int kDcMaxExtent = 5;

// The u16 code that array `codes` holds at the default entry of the list
// `list`, or nothing when the list is empty or the code is missing.
std::optional<uint16_t> DefaultCode(const BddHeader& header, int list, int codes) {
  MappedArray names(header, list);
  if (names.count() <= 0) return std::nullopt;
  const int32_t index = names.view().DefaultIndex;
  // The stored default is checked before use. The two arrays run in parallel, so a default of 2 in
  // `list` selects element 2 of `codes`.
  if (index < 0 || index >= names.count()) return std::nullopt;
  MappedArray values(header, codes);
  return bddview::ReadAt<uint16_t>(values.element(index));
}

// The header flags of the attached description, made current first or not.
uint32_t HeaderFlags(DriverDevmode* record, bool makeCurrent) {
  AttachedDescription description(record, makeCurrent);
  // Without a description no flag is set, so the capability tests built on this answer 0.
  if (!description) return 0;
  uint32_t flags;
  std::memcpy(&flags, &description.record().Flags, sizeof flags);
  return flags;
}

// Lets callers pass null for outputs they don't need.
template <typename T>
void Put(T* out, T value) {
  if (out != nullptr) *out = value;
}

}  // namespace

int IsColorModel(DriverDevmode* record) {
  AttachedDescription description(record, true);
  // The && binds tighter than the ?:, so the header is read only after the attachment succeeded.
  return description && (description.record().LanguageWord & kColorLanguageBit) != 0 ? 1 : 0;
}

int TestModelCapability(DriverDevmode* record, DWORD mask) {
  if (mask == 0) return 0;
  // One shared bit is enough: flags 0x1000 satisfy mask 0x1800.
  return (HeaderFlags(record, true) & mask) != 0 ? 1 : 0;
}

int TestModelCapabilityPair(DriverDevmode* record, int k) {
  return TestModelCapability(record, k != 0 ? BddFlag::ApplyButtonInPrinters
                                            : BddFlag::ApplyButtonInApps);
}

int TestModelCapabilityByIndex(DriverDevmode* record, int k) {
  // The range follows the table's size, so a flag added to the table is reachable without changing
  // this test.
  if (k < 0 || k >= static_cast<int>(std::size(kCapabilityFlagMap))) return 0;
  return TestModelCapability(record, kCapabilityFlagMap[k]);
}

int IsStapleCapable(DriverDevmode* record) {
  // Passing false skips making the description current; the caller must have done that if the
  // record's model may have changed.
  return (HeaderFlags(record, false) & BddFlag::StapleDevice) != 0 ? 1 : 0;
}

int IsColorDevice(DriverDevmode* record) {
  return (HeaderFlags(record, false) & BddFlag::ColorDevice) != 0 ? 1 : 0;
}

int GetModelLanguageWord(DriverDevmode* record) {
  AttachedDescription description(record, true);
  if (!description) return 0;
  const BddHeader& header = description.record();
  // Clears the class bits but keeps the colour bit: 0xB008 becomes 0x8008, and 0xC008 once a
  // renderer is named below.
  DWORD word = static_cast<DWORD>(header.LanguageWord) & ~kLanguageClassBits;
  MappedArray renderer(header, A::RendererName);
  // An array with an empty first element does not count as naming a renderer.
  if (renderer.count() > 0 && !renderer.element(0).empty()) word |= kDeviceRecordBit;
  return static_cast<int>(word);
}

int GetDefaultFontSize(DriverDevmode* record) {
  AttachedDescription description(record, true);
  return description ? description.record().DefaultFontPitch : 0;
}

int GetDefaultFontMode(DriverDevmode* record) {
  AttachedDescription description(record, true);
  if (!description) return 0;
  const BddHeader& header = description.record();
  // Font mappings take precedence over the language. Once there are any, an unusable default gives
  // 0 and the language is not consulted.
  if (MappedArray(header, A::FontMappingCodes).count() > 0) {
    const std::optional<uint16_t> code =
        DefaultCode(header, A::FontMappingCodes, A::FontMappingCodes);
    // Only the low byte is the mode, so a code of 0x0104 gives 4.
    return code ? static_cast<BYTE>(*code) : 0;
  }
  // The plain and the colour form of the language both count; the class and
  // renderer bits do not.
  const DWORD language = static_cast<DWORD>(header.LanguageWord) &
                         ~(kLanguageClassBits | kDeviceRecordBit | kColorLanguageBit);
  // With the upper bits masked off, 0x0008 and 0x8008 both compare equal to 8.
  return language == kGdiLanguage ? kHostFontMode : 0;
}

int GetDefaultSoftFontFormat(DriverDevmode* record) {
  AttachedDescription description(record, true);
  if (!description) return 0;
  // The default index comes from the display names and the value from the parallel code array.
  const std::optional<uint16_t> code =
      DefaultCode(description.record(), A::DownloadDisplayNames, A::DownloadCodes);
  return code ? *code : 0;
}

int GetPrintRate(DriverDevmode* record) {
  AttachedDescription description(record, false);
  return description ? description.record().Throughput : 0;
}

int GetPrintRateCapability(DriverDevmode* record) {
  const int rate = GetPrintRate(record);
  // A missing description also arrives here as rate 0 and so becomes -1.
  return rate != 0 ? rate : -1;
}

int GetCustomSizeRecord(DriverDevmode* record, int kind, LONG* minWidth, LONG* minHeight,
                        LONG* maxWidth, LONG* maxHeight, LONG* defaultWidth, LONG* defaultHeight) {
  AttachedDescription description(record, true);
  // The outputs stay unwritten on this path, so callers must check the result before using them.
  if (!description) return 0;
  const BddHeader& header = description.record();
  CustomSizeBlock block;
  // A kind other than 1 or 2 selects the page block. Working on a copy lets the next step clear it
  // without touching the description.
  std::memcpy(&block,
              kind == 1   ? &header.CustomPrint
              : kind == 2 ? &header.CustomCover
                          : &header.CustomPage,
              sizeof block);
  // A paper index of -1 marks a block without a paper of its own. Its sizes become zeros, yet the
  // call still returns 1.
  if (block.PaperIndex == -1) block = CustomSizeBlock{};
  Put(minWidth, LONG{block.MinWidth});
  Put(minHeight, LONG{block.MinHeight});
  Put(maxWidth, LONG{block.MaxWidth});
  Put(maxHeight, LONG{block.MaxHeight});
  Put(defaultWidth, LONG{block.DefaultWidth});
  Put(defaultHeight, LONG{block.DefaultHeight});
  return 1;
}

size_t CopyDescriptionArray(void* description, int k, void* target, size_t capacity) {
  if (target == nullptr || k < 0 || k >= BddArrayCount) return 0;
  AttachedDescription locked(static_cast<HGLOBAL>(description));
  if (!locked) return 0;
  MappedArray array(locked.record(), k);
  if (!array.mapped()) return 0;
  std::span<uint8_t> bytes = array.run(0, static_cast<uint64_t>(array.view().TotalBytes));
  // Copies all or nothing: 12 bytes of data for a capacity of 8 return 0 and leave the target
  // alone.
  if (bytes.empty() || bytes.size() > capacity) return 0;
  std::memcpy(target, bytes.data(), bytes.size());
  return bytes.size();
}

int CopyDescriptionElements(void* description, int k, void* target, size_t slotSize, int slots) {
  if (target == nullptr || slotSize == 0 || slots <= 0 || k < 0 || k >= BddArrayCount) return 0;
  AttachedDescription locked(static_cast<HGLOBAL>(description));
  if (!locked) return 0;
  MappedArray array(locked.record(), k);
  // Bounds the loop by both sides: 10 elements and 4 slots copy 4, and a negative count copies
  // none.
  const int count = std::min(std::max(array.count(), 0), slots);
  auto* out = static_cast<uint8_t*>(target);
  for (int i = 0; i < count; ++i) {
    uint8_t* slot = out + static_cast<size_t>(i) * slotSize;
    std::memset(slot, 0, slotSize);
    std::span<uint8_t> element = array.element(i);
    // With 8-byte slots, a 3-byte element is followed by five zeros, while a 12-byte element is
    // cut to 8 and leaves no room for a terminator.
    std::memcpy(slot, element.data(), std::min(element.size(), slotSize));
  }
  return count;
}

size_t CopyLockedBytes(void* target, HGLOBAL handle, size_t n) {
  // The size is checked before locking, so the copy can't read beyond the block, and the early
  // return has no lock to undo.
  if (target == nullptr || handle == nullptr || GlobalSize(handle) < n) return 0;
  const void* bytes = GlobalLock(handle);
  if (bytes == nullptr) return 0;
  std::memcpy(target, bytes, n);
  GlobalUnlock(handle);
  return n;
}

DWORD GetFormExtent(DriverDevmode* record, HANDLE printer, int capability) {
  if (record == nullptr || (capability != kDcMinExtent && capability != kDcMaxExtent)) return 0;
  // The description is made current so that its handle names this model.
  if (!AttachedDescription(record, true)) return 0;
  DWORD count = 0;
  LockedBlock forms(EnumPrinterForms(printer, &count));
  if (!forms) return 0;
  const auto* list = forms.as<const FORM_INFO_1W>();
  const bool smallest = capability == kDcMinExtent;
  // The minimum starts at the largest value so that the first matching form replaces it; the
  // maximum starts at 0.
  int64_t width = smallest ? std::numeric_limits<int64_t>::max() : 0;
  int64_t height = width;
  bool found = false;
  for (DWORD i = 0; i < count; ++i) {
    if (FindModelPaperIndex(record->DescriptionHandle, list[i].pName) < 0) continue;
    const int64_t w = list[i].Size.cx, h = list[i].Size.cy;
    // Width and height are tracked separately and may come from different forms: 100 by 300 and
    // 200 by 150 give a minimum of 100 by 150.
    width = smallest ? std::min(width, w) : std::max(width, w);
    height = smallest ? std::min(height, h) : std::max(height, h);
    found = true;
  }
  // Without a match the starting values are still in place and must not be reported as an extent.
  if (!found) return 0;
  const auto tenths = [](int64_t micrometres) {
    // Form sizes are in thousandths of a millimetre. The clamp keeps each value within 16 bits, so
    // the width can't spill into the height's half.
    return static_cast<DWORD>(std::clamp<int64_t>(micrometres / 100, 0, 0xFFFF));
  };
  // A4, 210000 by 297000, gives 2100 and 2970, packed as 0x0B9A0834.
  return tenths(width) | (tenths(height) << 16);
}
