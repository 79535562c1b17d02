// The read-only queries of the compiled description. Each locks the
// description attached to the settings record for as long as it reads, and
// maps only the arrays it reads; every element is taken through the
// bounds-checked accessors, so a damaged descriptor yields the default.
#include "library/compiled/description_queries.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "library/compiled/bdd_fixup.h"
#include "library/compiled/description_data.h"
#include "library/compiled/description_view.h"
#include "library/system/memblock.h"
#include "winplat/kernel.h"

namespace {

namespace A = BddArrayIndex;
using bddview::AttachedDescription;
using bddview::MappedArray;
using bddview::NarrowText;
using bddview::ReadAt;
using bddview::WideText;

constexpr DWORD kFullBleedFeature = 0x2000000;
constexpr int kLandscape = 2;
// Counts characters without the terminator: GetJobProcessorModuleName can write 64 characters and
// then a zero, so its destination needs room for 65.
constexpr int kModuleNameChars = 64;
constexpr int kVersionChars = 40;
constexpr int kInsertSheetTypes = 18;
constexpr int kDefaultWatermarkThreshold = 999;
constexpr char16_t kDefaultModuleName[] = u"MELSKOqe.DLL";

// Converts in two passes: the first call has no output buffer and only measures, the second fills
// a string of that size. The length is passed explicitly, so no terminator is counted or written.
// Empty input and a failed measurement both give an empty string.
std::string ToAnsi(const std::u16string& text) {
  if (text.empty()) return {};
  const int chars = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), chars, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  const int produced =
      WideCharToMultiByte(CP_ACP, 0, text.data(), chars, out.data(), bytes, nullptr, nullptr);
  // A failed second call produces 0, which empties the string instead of leaving it full of zero
  // bytes.
  out.resize(static_cast<size_t>(std::clamp(produced, 0, bytes)));
  return out;
}

// The leading decimal number of a text as a standard string-to-integer
// conversion reads it: blanks, a sign, digits; 0 when there is none.
// Saturates instead of overflowing.
template <typename Char>
int LeadingInteger(std::basic_string_view<Char> text) {
  size_t at = 0;
  auto blank = [](Char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (at < text.size() && blank(text[at])) ++at;
  bool negative = false;
  // Takes at most one sign; a second one is not a digit, so "-+5" gives 0.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int64_t value = 0;
  // One more than the largest int, so that the smallest int can still be reached: "-2147483648"
  // collects 2147483648 and negates it exactly, while the same digits without the sign are clamped
  // to 2147483647 at the end.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int>::max()} + 1;
  // Once the limit is reached, further digits leave the value there. The largest intermediate is
  // ten times the limit plus 9, which fits easily in 64 bits, so a digit string of any length
  // can't overflow.
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    value = std::min(value * 10 + (text[at] - '0'), kLimit);
  if (negative) value = -value;
  return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

// The integer value of element i of a wide value-text array; 0 when missing.
int ValueOf(DriverDevmode* settings, int k, int i) {
  AttachedDescription description(settings, true);
  if (!description) return 0;
  // Declared after the description and therefore destroyed before it, so the array goes away while
  // the description is still held. The other queries keep this order too.
  MappedArray array(description.record(), k);
  std::optional<std::u16string> text = WideText(array, i);
  // A missing text, a text without a leading number and a stored "0" all answer 0; callers can't
  // tell them apart.
  return text ? LeadingInteger(std::u16string_view(*text)) : 0;
}

// Element i of a u16 array; `fallback` when missing.
uint16_t WordOf(DriverDevmode* settings, int k, int i, uint16_t fallback) {
  AttachedDescription description(settings, true);
  if (!description) return fallback;
  MappedArray array(description.record(), k);
  return ReadAt<uint16_t>(array.element(i)).value_or(fallback);
}

// Copies an 8-bit text cut to capacity - 1 bytes and terminates it; the
// number of bytes copied.
size_t CopyNarrow(std::string_view text, char* dest, size_t capacity) {
  // The capacity counts the terminator and must be at least 1, because 0 would wrap to a huge size
  // here; callers check this or pass a size that can't be 0. A 10-byte text with capacity 8 is cut
  // to 7 bytes, and 7 is returned.
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = 0;
  return n;
}

// The narrow text of element i of array k, copied as CopyNarrow does; 1, or
// 0 when the text is missing (or empty, when `emptyCounts` is false).
int CopyNarrowElement(DriverDevmode* settings, int k, int i, char* dest, size_t capacity,
                      bool emptyCounts) {
  if (dest == nullptr || capacity == 0) return 0;
  AttachedDescription description(settings, true);
  if (!description) return 0;
  MappedArray array(description.record(), k);
  // The view owns no characters, so the copy has to be finished before the array and the
  // description go out of scope.
  std::optional<std::string_view> text = NarrowText(array, i);
  // On either failure the destination is left untouched, not even terminated.
  if (!text || (text->empty() && !emptyCounts)) return 0;
  CopyNarrow(*text, dest, capacity);
  return 1;
}

// Copies the margins out by bytes, because the blocks sit in a packed record at offsets that need
// not be aligned (CustomCover is at 218). The result is a value of its own and doesn't point into
// the record.
BddMargins MarginsOf(const CustomSizeBlock& block, bool fullBleed) {
  BddMargins margins;
  std::memcpy(&margins, fullBleed ? &block.FullBleedMargins : &block.Margins, sizeof margins);
  return margins;
}

bool WantsFullBleed(const DriverDevmode* settings) {
  return (settings->FeatureFlags & kFullBleedFeature) != 0;
}

// Paper i's record of one orientation: portrait at 44 * i, landscape at
// 44 * (count + i).
std::optional<PaperRecord> PaperRecordOf(const MappedArray& papers, int i, bool landscape) {
  // The count covers the portrait records only; the landscape ones follow as a second run of the
  // same length. With 3 papers, paper 1 is slot 1 (byte 44) in portrait and slot 4 (byte 176) in
  // landscape. Landscape slots thus lie past the count, which is why the record is fetched by byte
  // offset through run and why the paper index is checked against the count first.
  const int64_t count = papers.count();
  if (i < 0 || i >= count) return std::nullopt;
  const uint64_t slot = static_cast<uint64_t>(landscape ? count + i : i);
  return ReadAt<PaperRecord>(papers.run(slot * sizeof(PaperRecord), sizeof(PaperRecord)));
}

// Lengths are in 1/720 inch, as the conversions to pixels and to tenths of a millimetre below
// show. X and Y are the left and top edges of the printable area.
struct PaperArea {
  LONG Width, Height, PrintableWidth, PrintableHeight, X, Y;
};

// Saturates, so a 64-bit result outside the LONG range becomes the nearest limit instead of
// wrapping.
LONG ToLong(int64_t value) {
  return static_cast<LONG>(std::clamp<int64_t>(value, std::numeric_limits<LONG>::min(),
                                               std::numeric_limits<LONG>::max()));
}

// The size and printable area of paper n, with the description locked and
// array 2 mapped.
std::optional<PaperArea> PaperAreaOf(DriverDevmode* settings, const BddHeader& record,
                                     const MappedArray& papers, int n, int orientation) {
  if (!papers.mapped()) return std::nullopt;
  // The special paper takes its size from the settings record, not from the paper array, and
  // ignores the orientation. Its own paper record must still be readable, since it supplies the
  // defaults.
  if (IsSpecialPaperIndex(&record, n)) {
    std::optional<PaperRecord> own = PaperRecordOf(papers, n, false);
    if (!own) return std::nullopt;
    // A zero dimension means "not set" and is filled from the paper record, each dimension on its
    // own. This writes to the caller's settings record, so the value stays there for later calls.
    // Only the low 16 bits fit the field.
    if (settings->CustomWidth == 0) settings->CustomWidth = static_cast<WORD>(own->Width & 0xFFFF);
    if (settings->CustomHeight == 0)
      settings->CustomHeight = static_cast<WORD>(own->Height & 0xFFFF);
    const BddMargins m = MarginsOf(record.CustomPage, WantsFullBleed(settings));
    // Widened to 64 bits before the margins are subtracted. A width of 6120 with 120 on each side
    // leaves 5880 printable; margins larger than the paper give a negative printable size.
    const int64_t width = settings->CustomWidth, height = settings->CustomHeight;
    return PaperArea{ToLong(width),
                     ToLong(height),
                     ToLong(width - m.Left - m.Right),
                     ToLong(height - m.Top - m.Bottom),
                     m.Left,
                     m.Top};
  }
  // Landscape records are read only from descriptions newer than this version; for older ones the
  // portrait record answers for both orientations.
  const bool landscape = record.Version > BddLandscapeRecordsVersion && orientation == kLandscape;
  std::optional<PaperRecord> paper = PaperRecordOf(papers, n, landscape);
  if (!paper) return std::nullopt;
  const BddArea& area = WantsFullBleed(settings) ? paper->FullBleed : paper->Printable;
  return PaperArea{paper->Width, paper->Height, area.Width, area.Height, area.X, area.Y};
}

// Lets callers pass null for each result they don't need.
template <typename T>
void Put(T* out, T value) {
  if (out != nullptr) *out = value;
}

}  // namespace

// ---- header values ----

int GetPrinterFontCount(DriverDevmode* settings) {
  // Font mode 4 answers 0 whatever the description holds, and does so before the description is
  // attached.
  if (settings == nullptr || settings->FontMode == 4) return 0;
  AttachedDescription description(settings, true);
  return description ? description.record().NumPrinterFonts : 0;
}

int GetWatermarkDownloadMode(DriverDevmode* settings) {
  AttachedDescription description(settings, true);
  return description ? description.record().WMarkFontType : -1;
}

int GetWatermarkThreshold(DriverDevmode* settings) {
  // The load mutex is held across both steps, so no other thread can load a different description
  // between making this one current and reading from it. It is taken before any data lock, as the
  // lock order demands, and being recursive it can be taken again inside MakeDescriptionCurrent.
  if (settings == nullptr || LockDescriptionLoadMutex() == 0) return kDefaultWatermarkThreshold;
  char* value =
      MakeDescriptionCurrent(settings) ? GetEnvironmentValue(settings, "WMarkThreshhold") : nullptr;
  UnlockDescriptionLoadMutex();
  // The value is a private copy, so it can be parsed after the mutex is released.
  const int threshold = value ? LeadingInteger(std::string_view(value)) : 0;
  FreeEnvironmentValue(value);
  // A missing value, a text without a number and a stored 0 all end in the default of 999; a
  // negative number is passed on as it is.
  return threshold != 0 ? threshold : kDefaultWatermarkThreshold;
}

// ---- module names ----

int GetJobProcessorModuleName(DriverDevmode* settings, WCHAR* dest) {
  if (dest == nullptr) return 0;
  AttachedDescription description(settings, true);
  // Without a description the answer is 0 and the destination stays untouched; the default name is
  // used only when a description is there but names no module.
  if (!description) return 0;
  MappedArray array(description.record(), A::PluginModule);
  std::optional<std::u16string> name = WideText(array, 0);
  if (!name || name->empty()) return GetDefaultJobProcessorModuleName(dest, kModuleNameChars);
  const size_t n = std::min(name->size(), size_t{kModuleNameChars});
  std::memcpy(dest, name->data(), n * sizeof(WCHAR));
  dest[n] = 0;
  return static_cast<int>(n);
}

int GetDefaultJobProcessorModuleName(WCHAR* dest, int capacity) {
  // The array size includes the terminator, so this is 12 and the capacity must be at least 13. A
  // smaller buffer gets 0 and no text, never a shortened name.
  constexpr int kChars = static_cast<int>(std::size(kDefaultModuleName)) - 1;
  if (dest == nullptr || capacity < kChars + 1) return 0;
  std::memcpy(dest, kDefaultModuleName, sizeof kDefaultModuleName);
  return kChars;
}

// ---- output bins and slots ----

int GetOutputBinValue(DriverDevmode* settings, int bin) { return ValueOf(settings, A::BinValues, bin); }

int IsBinReverseOrder(DriverDevmode* settings, int bin) {
  // The fallback 0 has no flag set, so a missing bin counts as not reversed. IsBinStapleFromBottom
  // relies on the same.
  return (WordOf(settings, A::BinFlags, bin, 0) & BddBinFlagReverseStacking) ? 1 : 0;
}

int IsBinStapleFromBottom(DriverDevmode* settings, int bin) {
  return (WordOf(settings, A::BinFlags, bin, 0) & BddBinFlagStaplesFromBottom) ? 1 : 0;
}

int GetInputSlotValue(DriverDevmode* settings, int slot) {
  return ValueOf(settings, A::SlotValues, slot);
}

// ---- papers ----

int GetPaperFeed(DriverDevmode* settings, int paper) {
  AttachedDescription description(settings, true);
  if (!description) return 0;
  MappedArray papers(description.record(), A::PaperRecords);
  std::optional<PaperRecord> record = PaperRecordOf(papers, paper, false);
  // The low 16 bits are read as a signed number, so 0xFFFF comes back as -1. The portrait record
  // is used whatever the orientation.
  return record ? static_cast<int16_t>(record->Feed & 0xFFFF) : 0;
}

int IsCustomPaperIndex(DriverDevmode* settings, int paper) {
  // IsSpecialPaperIndex excludes -1 only for the alias; a record whose own paper index is -1 would
  // match a paper of -1 without this test.
  if (paper < 0) return 0;
  AttachedDescription description(settings, true);
  return description && IsSpecialPaperIndex(&description.record(), paper) ? 1 : 0;
}

int FindPaperIndex(DriverDevmode* settings, int paperId) {
  AttachedDescription description(settings, true);
  if (!description) return 0;
  MappedArray ids(description.record(), A::PaperIds);
  for (int i = 0; i < ids.count(); ++i) {
    std::optional<uint16_t> id = ReadAt<uint16_t>(ids.element(i));
    if (!id) break;
    // Compared as 16-bit values, so only the low word of the argument counts: 65537 finds id 1.
    // With duplicate ids the first one wins.
    if (*id == static_cast<uint16_t>(paperId)) return i;
  }
  // Also the answer for an unknown id, so 0 doesn't prove that paper 0 has the id asked for.
  return 0;
}

int GetPaperId(DriverDevmode* settings, int paper) {
  return WordOf(settings, A::PaperIds, paper, 0);
}

int GetPaperValue(DriverDevmode* settings, int paper, char* buffer, int capacity) {
  AttachedDescription description(settings, true);
  if (!description) return 0;
  MappedArray values(description.record(), A::PaperValues);
  std::optional<std::u16string> text = WideText(values, paper);
  if (!text) return 0;
  // Here the capacity leaves out the terminator: the buffer must hold capacity + 1 bytes, and a
  // capacity of 0 still writes the closing zero. The number is parsed from the full wide text, so
  // cutting the copy doesn't change it.
  if (buffer != nullptr && capacity >= 0)
    CopyNarrow(ToAnsi(*text), buffer, static_cast<size_t>(capacity) + 1);
  return LeadingInteger(std::u16string_view(*text));
}

int GetPaperArea(DriverDevmode* settings, int paper, LONG* width, LONG* height,
                 LONG* printableWidth, LONG* printableHeight, LONG* x, LONG* y, int orientation) {
  AttachedDescription description(settings, true);
  if (!description) return 0;
  MappedArray papers(description.record(), A::PaperRecords);
  // For the special paper this may also fill zero custom dimensions in the settings record. The
  // outputs are written only once the whole area is known.
  std::optional<PaperArea> area =
      PaperAreaOf(settings, description.record(), papers, paper, orientation);
  if (!area) return 0;
  Put(width, area->Width);
  Put(height, area->Height);
  Put(printableWidth, area->PrintableWidth);
  Put(printableHeight, area->PrintableHeight);
  Put(x, area->X);
  Put(y, area->Y);
  return 1;
}

// Works on a record the caller already holds locked and attaches nothing itself.
int ComputePagePixels(DriverDevmode* settings, int paper, const BddHeader* record, LONG* width,
                      LONG* height, bool custom, bool landscape) {
  if (settings == nullptr || record == nullptr) return 0;
  int64_t sourceWidth = 0, sourceHeight = 0;
  if (custom) {
    const BddMargins m = MarginsOf(record->CustomPage, false);
    const int64_t w = settings->CustomWidth, h = settings->CustomHeight;
    // Landscape swaps the two paper dimensions but not the margins. A 6000 by 4000 page with 100
    // on each side is 4000 - 200 = 3800 wide in landscape. The plain margins are used here even
    // when full bleed is switched on.
    sourceWidth = (landscape ? h : w) - m.Left - m.Right;
    sourceHeight = (landscape ? w : h) - m.Top - m.Bottom;
  } else {
    MappedArray papers(*record, A::PaperRecords);
    std::optional<PaperRecord> own = PaperRecordOf(papers, paper, landscape);
    if (!own) return 0;
    sourceWidth = own->Printable.Width;
    sourceHeight = own->Printable.Height;
  }
  MappedArray resolutions(*record, A::Resolutions);
  std::optional<BddResolution> dpi =
      ReadAt<BddResolution>(resolutions.element(settings->ResolutionIndex));
  if (!dpi) return 0;
  // Turns 1/720 inch into pixels: 6120 units at 600 dpi give 6120 * 600 / 720 = 5100. Multiplying
  // first, in 64 bits, keeps the precision; the division drops any fraction.
  Put(width, ToLong(sourceWidth * dpi->XDpi / 720));
  Put(height, ToLong(sourceHeight * dpi->YDpi / 720));
  return 1;
}

int GetPagePixelSize(DriverDevmode* settings, int paper, LONG* width, LONG* height,
                     int orientation) {
  if ((width == nullptr && height == nullptr) || paper < 0) return 0;
  AttachedDescription description(settings, true);
  if (!description) return 0;
  const BddHeader& record = description.record();
  const bool landscape = orientation == kLandscape;
  const bool custom = IsSpecialPaperIndex(&record, paper);
  MappedArray pixels(record, A::PagePixels);
  // The table holds ready pixel sizes for fixed papers. The special paper depends on the custom
  // size in the settings record, so it is always computed.
  if (!custom && pixels.count() > 0) {
    const int64_t resolutions = record.Arrays[A::Resolutions].Count;
    const int64_t r = settings->ResolutionIndex;
    // Entries are grouped by paper, one for each resolution: with 3 resolutions, paper 2 at
    // resolution 1 is entry 7. A resolution index of 3 would land on the next paper's first entry,
    // hence the test of r below.
    const int64_t index = int64_t{paper} * resolutions + r;
    // An index past the portrait block would read another paper's entry.
    if (r < resolutions && index < pixels.count()) {
      // The landscape entries follow the whole portrait block, so with 12 portrait entries, entry
      // 7 becomes 19 in landscape.
      const int64_t at = landscape ? pixels.count() + index : index;
      std::optional<PagePixelEntry> entry = ReadAt<PagePixelEntry>(
          pixels.run(static_cast<uint64_t>(at) * sizeof(PagePixelEntry), sizeof(PagePixelEntry)));
      // An entry with a zero in either dimension counts as not filled in and falls through to the
      // computation.
      if (entry && entry->Width != 0 && entry->Height != 0) {
        Put(width, LONG{entry->Width});
        Put(height, LONG{entry->Height});
        return 1;
      }
    }
  }
  return ComputePagePixels(settings, paper, &record, width, height, custom, landscape);
}

int FindPaperBySize(DriverDevmode* settings, int width, int height, int tolerance) {
  AttachedDescription description(settings, true);
  if (!description) return -1;
  const BddHeader& record = description.record();
  MappedArray papers(record, A::PaperRecords);
  const int count = record.Arrays[A::PaperIds].Count;
  // Both ends of the range are included: a wanted 2159 with a tolerance of 10 accepts 2149 to
  // 2169.
  auto within = [tolerance](int64_t value, int64_t wanted) {
    return value >= wanted - tolerance && value <= wanted + tolerance;
  };
  for (int i = 0; i < count; ++i) {
    // A special paper has no fixed size to compare, and PaperAreaOf could write default dimensions
    // into the settings record for it.
    if (IsSpecialPaperIndex(&record, i)) continue;
    std::optional<PaperArea> area =
        PaperAreaOf(settings, record, papers, i, settings->Public.dmOrientation);
    // The loop runs over the count of the paper ids, so a paper without a readable record is
    // passed over and the search goes on.
    if (!area) continue;
    // Converts 1/720 inch to tenths of a millimetre, the unit of the width and height arguments:
    // 6120 units (8.5 inches) become 6120 * 254 / 720 = 2159. The first paper that fits wins.
    if (within(int64_t{area->Width} * 254 / 720, width) &&
        within(int64_t{area->Height} * 254 / 720, height))
      return i;
  }
  return -1;
}

int GetPaperMargins(DriverDevmode* settings, int kind, LONG* left, LONG* top, LONG* right,
                    LONG* bottom) {
  AttachedDescription description(settings, true);
  if (!description) return 0;
  const BddHeader& record = description.record();
  // Any kind other than 1 or 2 reads the custom page block.
  const CustomSizeBlock& block =
      kind == 1 ? record.CustomPrint : kind == 2 ? record.CustomCover : record.CustomPage;
  const BddMargins m = MarginsOf(block, WantsFullBleed(settings));
  Put(left, LONG{m.Left});
  Put(top, LONG{m.Top});
  Put(right, LONG{m.Right});
  Put(bottom, LONG{m.Bottom});
  return 1;
}

// ---- texts ----

int GetDescriptionVersion(DriverDevmode* settings, char* dest) {
  if (dest == nullptr) return 0;
  AttachedDescription description(settings, true);
  if (!description) return 0;
  MappedArray array(description.record(), A::FileVersion);
  std::optional<std::string_view> text = NarrowText(array, 0);
  if (!text || text->empty()) return 0;
  CopyNarrow(*text, dest, kVersionChars + 1);
  // Answers the fixed field width, not the length copied: "1.2" writes 4 bytes and still returns
  // 40. The destination must hold 41 bytes.
  return kVersionChars;
}

int FormatOrientationPJL(DriverDevmode* settings, char* buffer, size_t capacity) {
  if (settings == nullptr || buffer == nullptr || capacity == 0) return 0;
  const int orientation = settings->Public.dmOrientation;
  if (orientation != 1 && orientation != kLandscape) return 0;
  AttachedDescription description(settings, true);
  if (!description) return 0;
  MappedArray array(description.record(), orientation == 1 ? A::PortraitText : A::LandscapeText);
  std::optional<std::string_view> text = NarrowText(array, 0);
  if (!text) return 0;
  // An empty text also gives 0 but leaves the buffer terminated, whereas the earlier exits don't
  // touch it.
  return static_cast<int>(CopyNarrow(*text, buffer, capacity));
}

int GetPageSetPrefix(DriverDevmode* settings, char* dest, size_t capacity) {
  // An empty prefix is a valid answer here and gives 1 with an empty string; GetInsertSheetCode
  // treats an empty code as missing.
  return CopyNarrowElement(settings, A::InsertSheetKey, 0, dest, capacity, true);
}

int GetInsertSheetCode(DriverDevmode* settings, int type, char* dest, size_t capacity) {
  if (type < 0 || type >= kInsertSheetTypes) return 0;
  return CopyNarrowElement(settings, A::InsertSheetCodes, type, dest, capacity, false);
}

char* GetEnvironmentValue(DriverDevmode* settings, const char* key) {
  if (settings == nullptr || key == nullptr) return nullptr;
  // Passes false where the settings-based queries above pass true; GetWatermarkThreshold makes the
  // description current itself before it calls this.
  AttachedDescription description(settings, false);
  if (!description) return nullptr;
  MappedArray names(description.record(), A::EnvironmentNames);
  MappedArray values(description.record(), A::EnvironmentValues);
  if (!names.mapped() || !values.mapped()) return nullptr;
  const std::string_view wanted(key);
  for (int i = 0; i < names.count(); ++i) {
    std::optional<std::u16string> name = WideText(names, i);
    if (!name) break;
    // At most as many bytes as the name has characters.
    std::string ansi = ToAnsi(*name);
    // In a multi-byte code page the converted name can be longer than the wide one: 3 characters
    // of two bytes each give 6 bytes, cut to 3. The key is compared with the cut form, byte for
    // byte and case-sensitively.
    if (ansi.size() > name->size()) ansi.resize(name->size());
    if (ansi != wanted) continue;
    std::optional<std::u16string> value = WideText(values, i);
    const int32_t elementSize = values.view().ElementSize;
    // The first matching name decides: if its value can't be read, the search ends with null and
    // later duplicates aren't tried.
    if (!value || elementSize <= 0) return nullptr;
    // The block is as large as one value element, and CopyNarrow cuts the text to fit with its
    // terminator. The caller owns the block and gives it back through FreeEnvironmentValue.
    auto* out = static_cast<char*>(AllocLockedBlock(static_cast<size_t>(elementSize)));
    if (out == nullptr) return nullptr;
    std::string text = ToAnsi(*value);
    if (text.size() > value->size()) text.resize(value->size());
    CopyNarrow(text, out, static_cast<size_t>(elementSize));
    return out;
  }
  return nullptr;
}

void FreeEnvironmentValue(char* value) { FreeLockedBlock(value); }

int GetPaperDisplayText(void* description, int index, WCHAR* out, size_t capacity) {
  if (out == nullptr || capacity == 0 || index < 0) return -1;
  // Takes the description's block handle directly, so no settings record is needed.
  AttachedDescription locked(static_cast<HGLOBAL>(description));
  if (!locked) return -1;
  MappedArray texts(locked.record(), A::PaperDisplayNames);
  std::optional<std::u16string> text = WideText(texts, index);
  if (!text) return -1;
  // The capacity is in characters and includes the terminator: 32 allows 31 characters of text. An
  // empty text answers 0, which keeps it apart from the -1 of a failure.
  const size_t n = std::min(text->size(), capacity - 1);
  std::memcpy(out, text->data(), n * sizeof(WCHAR));
  out[n] = 0;
  return static_cast<int>(n);
}
