// The description compiler.
#include "library/description/bdd_compile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "library/compiled/bdd_arrays.h"
#include "library/compiled/bdd_fixup.h"
#include "winplat/kernel.h"

namespace {

namespace A = BddArrayIndex;

// ---- limits ----
constexpr int64_t kMaxArrayBytes = std::numeric_limits<int32_t>::max();
// Longest UTF-16 name read back from a widened copy (a bounded text and its
// terminator).
constexpr size_t kNameUnits = kPddTextCapacity + 1;

// Parse flag -> header flag, in the order they are applied.
struct FlagPair {
  uint32_t Parse;
  uint32_t Header;
};
// HeaderFlags walks these pairs and ORs the header bit in for each parse flag that is set. A
// header flag that needs two parse bits (PrinterDitheringDefault) or another field (ColorDevice)
// does not fit the table and is handled there by itself. A new pair also has to raise the count
// asserted below.
constexpr FlagPair kFlagPairs[] = {
    {kFlagApplyButtonInApps, BddFlag::ApplyButtonInApps},
    {kFlagApplyButtonInPrinters, BddFlag::ApplyButtonInPrinters},
    {kFlagHideRomFonts, BddFlag::HideRomFonts},
    {kFlagPrinterDithering, BddFlag::PrinterDithering},
    {kFlagDriverDithering, BddFlag::DriverDithering},
    {kFlagDuplexDevice, BddFlag::DuplexDevice},
    {kFlagCollate, BddFlag::Collate},
    {kFlagTextClipping, BddFlag::TextClipping},
    {kFlagLandscapeMinus90, BddFlag::LandscapeMinus90},
    {kFlagNonEnglish, BddFlag::NonEnglishTexts},
    {kFlagLockPaperBooklet, BddFlag::LockPaperBooklet},
    {kFlagLockPaperZoom, BddFlag::LockPaperZoom},
    {kFlagLockPaperFittosize, BddFlag::LockPaperFittosize},
    {kFlagLockPaperBindmrgns, BddFlag::LockPaperBindmrgns},
    {kFlagLockPaperNup, BddFlag::LockPaperNup},
    {kFlagScalingByDriver, BddFlag::ScalingByDriver},
    {kFlagTranslationByDriver, BddFlag::TranslationByDriver},
    {kFlagStapleDevice, BddFlag::StapleDevice},
    {kFlagFillTrapsByDriver, BddFlag::FillTrapsByDriver},
    {kFlagRasterRotationByDriver, BddFlag::RasterRotationByDriver},
    {kFlagStrokeTrapsByDriver, BddFlag::StrokeTrapsByDriver},
    {kFlagTrapsGiven, BddFlag::TrapsGiven},
    {kFlagRestrictClientSettings, BddFlag::RestrictClientSettings},
    {kFlagFullBleed, BddFlag::FullBleed},
    {kFlagPreview, BddFlag::Preview},
};
static_assert(std::size(kFlagPairs) == 25);
// Compared for equality in HeaderFlags, so another non-zero colorDevice leaves the ColorDevice
// flag clear.
constexpr int32_t kColorDeviceTrue = 3;


// ---- texts of the parse state ----

int TextLength(const PddText& text) {
  // Sizing and copying both rely on this as the bound of the text array: a length of -5 counts as
  // empty, and one above kPddTextCapacity is cut to kPddTextCapacity.
  return std::clamp<int>(text.length, 0, kPddTextCapacity);
}

// The view points into the parse state and carries no terminator, so it must not outlive the
// locked state or go to a function that expects a C string.
std::string_view TextView(const PddText& text) {
  return {text.text, static_cast<size_t>(TextLength(text))};
}

// The text of an entry that an array takes. Display means the translation where there is one, else
// the name.
enum class Column : uint8_t { Display, Name, Value };

// The requires test lets one template serve entry types that have no translation member; for
// those, Display compiles down to the name.
template <typename Entry>
const PddText& ColumnText(const Entry& entry, Column column) {
  if (column == Column::Value) return entry.value;
  if constexpr (requires { entry.translation; }) {
    if (column == Column::Display && TextLength(entry.translation) > 0) return entry.translation;
  }
  return entry.name;
}

// Folds A-Z alone, without the locale. Other bytes, those of a national code page included, have
// to match exactly.
bool SameTextNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A negative count is an empty list, both in sizing and in walking. It also keeps the later
// conversions to unsigned from producing a huge number.
int32_t CountOf(int32_t count) {
  return count < 0 ? 0 : count;
}

// Walks a list as far as its count says, so the index never passes the
// element count the arrays were sized for.
template <typename Entry, typename Visit>
void ForEachEntry(const PddList<Entry>& list, Visit visit) {
  // The walk ends at the count or at the null link, whichever comes first: with a count of 2 and
  // three nodes, the visitor sees indices 0 and 1.
  const int32_t count = CountOf(list.count);
  int index = 0;
  for (Entry* entry = list.head; entry != nullptr && index < count; entry = entry->next, ++index)
    visit(*entry, index);
}

// Entries are told apart by address, so two entries with equal texts remain distinct.
template <typename Entry>
int IndexOfEntry(const PddList<Entry>& list, const Entry* wanted) {
  int found = -1;
  if (wanted == nullptr) return found;
  ForEachEntry(list, [&](const Entry& entry, int index) {
    if (found < 0 && &entry == wanted) found = index;
  });
  return found;
}

// The position of each entry of a list by its address, found in one step
// (IndexOfEntry walks the list); answers as IndexOfEntry does, and walks too
// when memory for the table is short.
template <typename Entry>
class EntryPositions {
 public:
  // With at least twice as many slots as entries, the table is never more than half full, so Probe
  // reaches a free slot even for an absent entry. The capacity stays a power of two because Probe
  // uses it as a mask: 20 entries want 40 slots, so 16 doubles to 32 and then to 64.
  explicit EntryPositions(const PddList<Entry>& list) : list_(list) {
    const uint64_t count = static_cast<uint64_t>(CountOf(list.count));
    while (capacity_ < count * 2) capacity_ *= 2;
    // Above 2^30 slots no table is tried. The null slots_ then sends Of to the list walk, just as
    // a failed calloc does.
    if (capacity_ <= (uint64_t{1} << 30))
      slots_ = static_cast<Slot*>(std::calloc(capacity_, sizeof(Slot)));
    if (slots_ == nullptr) return;
    ForEachEntry(list, [&](const Entry& entry, int index) {
      Slot* slot = Probe(&entry);
      if (slot->entry == nullptr) *slot = {&entry, index};  // the first position wins
    });
  }
  ~EntryPositions() { std::free(slots_); }
  EntryPositions(const EntryPositions&) = delete;
  EntryPositions& operator=(const EntryPositions&) = delete;

  int Of(const Entry* wanted) const {
    if (wanted == nullptr) return -1;
    if (slots_ == nullptr) return IndexOfEntry(list_, wanted);
    // For an entry outside the list the probe ends at a free slot, whose null entry gives -1.
    const Slot* slot = Probe(wanted);
    return slot->entry != nullptr ? slot->index : -1;
  }

 private:
  // The table comes from calloc and no constructor runs, so the zeroed entry pointer is what marks
  // a slot as free.
  struct Slot {
    const Entry* entry;
    int index;
  };
  // Linear probing: start at the hashed slot and step forward, wrapping at the end, until the
  // entry or a free slot turns up. Aligned addresses share their low bits and the product keeps
  // those zero, so the shift brings higher bits under the mask.
  Slot* Probe(const Entry* entry) const {
    const uint64_t mask = capacity_ - 1;
    uint64_t at = (reinterpret_cast<uintptr_t>(entry) * 0x9E3779B97F4A7C15ull >> 17) & mask;
    while (slots_[at].entry != nullptr && slots_[at].entry != entry) at = (at + 1) & mask;
    return &slots_[at];
  }

  // Held by reference for the fallback walk, so the list has to outlive this object.
  const PddList<Entry>& list_;
  uint64_t capacity_ = 16;
  Slot* slots_ = nullptr;
};

// ---- element writes, all within the array's block ----

template <typename T>
void PutAt(BddArray& array, uint64_t offset, const T& value) {
  // A run that is not within the block comes back empty and the value is dropped. Fill handlers
  // therefore need not ask whether their array was allocated.
  std::span<uint8_t> run = BddArrayRun(array, offset, sizeof(T));
  if (!run.empty()) std::memcpy(run.data(), &value, sizeof(T));
}

// Writes at the start of an element and drops the value when the element is too small. Paper
// records cannot go this way: their element size spans two records, while the two orientations lie
// in separate halves of the block, so they use PutAt.
template <typename T>
void PutElement(BddArray& array, int index, const T& value) {
  std::span<uint8_t> element = BddElement(array, index);
  if (element.size() >= sizeof(T)) std::memcpy(element.data(), &value, sizeof(T));
}

// An 8-bit text that stays 8-bit: copied, cut to the element, terminated.
void StoreNarrowText(BddArray& array, int index, const PddText& text) {
  std::span<uint8_t> element = BddElement(array, index);
  if (element.empty()) return;
  // One byte is kept back for the terminator. Sizing allows for the longest text plus one, so the
  // texts that were measured fit uncut.
  const size_t length = std::min<size_t>(static_cast<size_t>(TextLength(text)), element.size() - 1);
  std::memcpy(element.data(), text.text, length);
  element[length] = 0;
}

// Unlike StoreNarrowText, this leaves the array marked for widening. FillSingleTexts picks between
// the two by the array's kind.
void StoreText(BddArray& array, int index, const PddText& text) {
  StoreArrayString(&array, index, text.text, TextLength(text));
}

// ---- names read back as UTF-16 through a widened copy ----

// The UTF-16 text of element `index` of a widened copy (its data need not be
// aligned for WCHAR).
std::u16string_view WideElement(const BddArray& array, int index, char16_t (&buffer)[kNameUnits]) {
  std::span<uint8_t> element = BddElement(array, index);
  // Both the element and the buffer limit the copy, and the search for the zero stays within the
  // copied units, so a text without a terminator still ends. The result points into the buffer: it
  // must not outlive it, and a second call with the same buffer overwrites it.
  const size_t units = std::min(element.size() / sizeof(char16_t), kNameUnits);
  if (units == 0) return {};  // a group whose names were all empty has no name array
  std::memcpy(buffer, element.data(), units * sizeof(char16_t));
  size_t length = 0;
  while (length < units && buffer[length] != 0) ++length;
  return {buffer, length};
}

// The name as ASCII for the code tables, which hold only ASCII names; a name
// with any other character matches none of them.
std::string_view AsciiName(std::u16string_view name, char (&buffer)[kNameUnits]) {
  for (size_t i = 0; i < name.size(); ++i) {
    // One such character rejects the whole name; dropping just the character could turn it into a
    // different, known name. The literal has static lifetime, while the normal result points into
    // the caller's buffer.
    if (name[i] >= 0x80) return "\x01";
    buffer[i] = static_cast<char>(name[i]);
  }
  return {buffer, name.size()};
}

// Writes array `codes` element i from the UTF-16 name i of array `names`.
// The codes stay 0 when the copy cannot be made.
template <typename Code>
void CodesFromNames(const PddParseState* state, BddArray* arrays, BddHeader* record, int names,
                    int codes, Code code) {
  // The stored names are still 8-bit with their widening pending, so the lookup works on a widened
  // copy and leaves the array itself as it is. The names must already be stored, which is why the
  // callers run FillOptionTexts first. The copy is released at the end of this function.
  BddArray* copy = CloneBddArray(&arrays[names], record, state->owner);
  if (copy == nullptr) return;
  // Runs in list order, which matters to callbacks that number unknown names as they come.
  for (int i = 0; i < arrays[codes].Count; ++i) {
    char16_t wide[kNameUnits];
    const uint16_t value = code(WideElement(*copy, i, wide));
    PutElement(arrays[codes], i, value);
  }
  FreeBddArrayClone(copy);
}

// ---- option groups ----

struct TextArray {
  // Indexes both the record's arrays and BddArrayTable, whose Kind decides the bytes per character
  // and whose HasDefault decides whether a default index is set.
  int Array;
  Column Which;
};
// Field times ElementSize is the size of one stored element: 1 x 2 = 2 bytes for an array of
// 16-bit ids, 2 x sizeof(PaperRecord) for the papers.
struct FixedArray {
  int Array;
  int32_t ElementSize;
  int32_t Field;  // left in the element-size field; the paper records use 2
};

// The arrays of one option group.
struct OptionGroup {
  // SizeOptionGroup and FillOptionTexts read the same table, so the column that was measured is
  // also the column that is stored.
  std::span<const TextArray> Texts;
  std::span<const FixedArray> Fixed;
};

// The row holds array, multiplier and extra. The extra 1 is the terminator and the multiplier is
// the bytes per character: a longest text of 7 needs (7 + 1) x 2 = 16 bytes in a wide array and 8
// in a narrow one.
BddSizeRow TextRow(int k) {
  const bool wide = BddArrayTable[k].Kind == BddElementKind::WideText;
  return wide ? BddSizeRow{k, 2, 1} : BddSizeRow{k, 1, 1};
}

// Puts raw lengths and unit counts into ElementSize, then lets FinishArraySizes turn them into
// bytes. A text column that is empty in all entries keeps length 0 and gets no array, while the
// group's other arrays are still made.
template <typename Entry>
int SizeOptionGroup(const PddList<Entry>& list, BddArray* arrays, const OptionGroup& group) {
  // The largest group, the papers, uses five of these rows. A group with more than eight arrays
  // needs this raised.
  BddSizeRow rows[8];
  int rowCount = 0;
  for (const TextArray& text : group.Texts) {
    int32_t longest = 0;
    ForEachEntry(list, [&](const Entry& entry, int) {
      longest = std::max(longest, static_cast<int32_t>(TextLength(ColumnText(entry, text.Which))));
    });
    arrays[text.Array].ElementSize = longest;
    rows[rowCount++] = TextRow(text.Array);
  }
  // For an empty list the field stays 0, which FinishArraySizes skips, so an optional group
  // without entries succeeds and has no arrays.
  const bool any = CountOf(list.count) > 0 && list.head != nullptr;
  for (const FixedArray& fixed : group.Fixed) {
    if (any) arrays[fixed.Array].ElementSize = fixed.Field;
    rows[rowCount++] = {fixed.Array, fixed.ElementSize, 0};
  }
  return FinishArraySizes(arrays, rows, rowCount, CountOf(list.count));
}

// Stores the group's texts of every entry and sets the default index of the
// group's arrays that carry one.
template <typename Entry>
void FillOptionTexts(const PddList<Entry>& list, const Entry* defaultEntry, BddArray* arrays,
                     const OptionGroup& group) {
  ForEachEntry(list, [&](const Entry& entry, int index) {
    for (const TextArray& text : group.Texts)
      StoreText(arrays[text.Array], index, ColumnText(entry, text.Which));
    // This return ends the visit of one entry, not the walk. The default is recognised by its
    // address; when it is null or belongs to another list, nothing matches and DefaultIndex keeps
    // the value it had.
    if (&entry != defaultEntry) return;
    for (const TextArray& text : group.Texts)
      if (BddArrayTable[text.Array].HasDefault) arrays[text.Array].DefaultIndex = index;
    for (const FixedArray& fixed : group.Fixed)
      if (BddArrayTable[fixed.Array].HasDefault) arrays[fixed.Array].DefaultIndex = index;
  });
}

constexpr TextArray kResolutionTexts[] = {{A::ResolutionDisplayNames, Column::Display},
                                          {A::ResolutionNames, Column::Name},
                                          {A::ResolutionValues, Column::Value}};
constexpr FixedArray kResolutionFixed[] = {{A::Resolutions, sizeof(BddResolution), 1}};
constexpr OptionGroup kResolutionGroup{kResolutionTexts, kResolutionFixed};

constexpr TextArray kPaperTexts[] = {{A::PaperDisplayNames, Column::Display},
                                     {A::PaperNames, Column::Name},
                                     {A::PaperValues, Column::Value}};
// The paper records' field is left at 2 so the element size covers both
// orientations.
constexpr FixedArray kPaperFixed[] = {{A::PaperRecords, sizeof(PaperRecord), 2},
                                      {A::PaperIds, sizeof(uint16_t), 1}};
constexpr OptionGroup kPaperGroup{kPaperTexts, kPaperFixed};
// Ties the two-record element written here to the size the format declares, so a change to
// PaperRecord alone stops the build.
static_assert(sizeof(PaperRecord) * 2 == BddPaperElementSize);

constexpr TextArray kSlotTexts[] = {{A::SlotDisplayNames, Column::Display},
                                    {A::SlotNames, Column::Name},
                                    {A::SlotValues, Column::Value}};
constexpr FixedArray kSlotFixed[] = {{A::SlotBinCodes, sizeof(uint16_t), 1}};
constexpr OptionGroup kSlotGroup{kSlotTexts, kSlotFixed};

constexpr TextArray kBinTexts[] = {{A::BinDisplayNames, Column::Display},
                                   {A::BinNames, Column::Name},
                                   {A::BinValues, Column::Value}};
constexpr FixedArray kBinFixed[] = {{A::BinFlags, sizeof(uint16_t), 1}};
constexpr OptionGroup kBinGroup{kBinTexts, kBinFixed};

constexpr TextArray kMediaTexts[] = {{A::MediaDisplayNames, Column::Display},
                                     {A::MediaNames, Column::Name},
                                     {A::MediaValues, Column::Value}};
constexpr OptionGroup kMediaGroup{kMediaTexts, {}};

constexpr TextArray kFontMappingTexts[] = {{A::FontMappingDisplayNames, Column::Display},
                                           {A::FontMappingNames, Column::Name},
                                           {A::FontMappingValues, Column::Value}};
constexpr FixedArray kFontMappingFixed[] = {{A::FontMappingCodes, sizeof(uint16_t), 1}};
constexpr OptionGroup kFontMappingGroup{kFontMappingTexts, kFontMappingFixed};

constexpr TextArray kDownloadTexts[] = {{A::DownloadDisplayNames, Column::Display},
                                        {A::DownloadNames, Column::Name}};
constexpr FixedArray kDownloadFixed[] = {{A::DownloadCodes, sizeof(uint16_t), 1}};
constexpr OptionGroup kDownloadGroup{kDownloadTexts, kDownloadFixed};

constexpr TextArray kDitherTexts[] = {{A::DitherDisplayNames, Column::Display},
                                      {A::DitherNames, Column::Name}};
// ThresholdMatrices has an element for each dither, with or without a matrix, so one list index
// serves names, ids and matrix records. The cells themselves share one block of varying pieces,
// which SizeDriverDithers sizes separately.
constexpr FixedArray kDitherFixed[] = {{A::DitherIds, sizeof(uint16_t), 1},
                                       {A::ThresholdMatrices, sizeof(ThresholdMatrixRecord), 1}};
constexpr OptionGroup kDitherGroup{kDitherTexts, kDitherFixed};

constexpr TextArray kEnvironmentTexts[] = {{A::EnvironmentNames, Column::Name},
                                           {A::EnvironmentValues, Column::Value}};
constexpr OptionGroup kEnvironmentGroup{kEnvironmentTexts, {}};

constexpr TextArray kColorMapTexts[] = {{A::ColorMapNames, Column::Name},
                                        {A::ColorMapDisplayNames, Column::Display},
                                        {A::ColorMapValues, Column::Value}};
constexpr FixedArray kColorMapFixed[] = {{A::GrayscaleMarkers, sizeof(uint16_t), 1}};
constexpr OptionGroup kColorMapGroup{kColorMapTexts, kColorMapFixed};

constexpr TextArray kColorSpaceTexts[] = {{A::ColorSpaceNames, Column::Name},
                                          {A::ColorSpaceDisplayNames, Column::Display},
                                          {A::ColorSpaceValues, Column::Value}};
constexpr OptionGroup kColorSpaceGroup{kColorSpaceTexts, {}};

constexpr TextArray kPrinterDitherTexts[] = {{A::PrinterDitherDisplayNames, Column::Display},
                                             {A::PrinterDitherNames, Column::Name},
                                             {A::PrinterDitherValues, Column::Value}};
constexpr OptionGroup kPrinterDitherGroup{kPrinterDitherTexts, {}};

// A threshold matrix the compiler can place: sides as the reader allows them.
bool UsableMatrix(const PddMatrixRecord* matrix) {
  // Sizing and filling must accept the same matrices, because the offsets handed out while filling
  // have to add up to the cell total computed while sizing. Both therefore ask this function.
  return matrix != nullptr && matrix->width > 0 && matrix->height > 0 &&
         matrix->width <= kPddMaxMatrixSide && matrix->height <= kPddMaxMatrixSide;
}

int64_t MatrixCells(const PddMatrixRecord* matrix) {
  // The cast makes the product 64 bits wide before it is formed.
  return static_cast<int64_t>(matrix->width) * matrix->height;
}

// ---- size handlers ----

int SizeResolutions(PddParseState* state, BddArray* arrays) {
  // Resolutions are required: the 0 makes CompileDescription give up. Page sizes and input slots
  // are treated the same way, while the other groups may be empty.
  if (CountOf(state->resolutions.count) == 0) return 0;
  return SizeOptionGroup(state->resolutions, arrays, kResolutionGroup);
}

int SizePageSizes(PddParseState* state, BddArray* arrays) {
  if (CountOf(state->pageSizes.count) == 0) return 0;
  return SizeOptionGroup(state->pageSizes, arrays, kPaperGroup);
}

int SizeInputSlots(PddParseState* state, BddArray* arrays) {
  if (CountOf(state->inputSlots.count) == 0) return 0;
  return SizeOptionGroup(state->inputSlots, arrays, kSlotGroup);
}

int SizeOutputBins(PddParseState* state, BddArray* arrays) {
  return SizeOptionGroup(state->outputBins, arrays, kBinGroup);
}

int SizeMediaTypes(PddParseState* state, BddArray* arrays) {
  return SizeOptionGroup(state->mediaTypes, arrays, kMediaGroup);
}

// The member pointer lets one row name both the target array and its source text, so sizing and
// filling walk the same list.
struct SingleText {
  int Array;
  PddText PddParseState::*Text;
};
constexpr SingleText kSingleTexts[] = {
    {A::ProductName, &PddParseState::productText},
    {A::FileVersion, &PddParseState::versionText},
    {A::PluginModule, &PddParseState::moduleName},
    {A::PortraitText, &PddParseState::portraitText},
    {A::LandscapeText, &PddParseState::landscapeText},
    {A::RendererName, &PddParseState::rendererName},
};

int SizeSingleTexts(PddParseState* state, BddArray* arrays) {
  BddSizeRow rows[std::size(kSingleTexts)];
  int rowCount = 0;
  for (const SingleText& single : kSingleTexts) {
    // Each text has an array of its own with one element. An empty text leaves the size 0 and so
    // gets no array.
    arrays[single.Array].ElementSize = TextLength(state->*single.Text);
    rows[rowCount++] = TextRow(single.Array);
  }
  return FinishArraySizes(arrays, rows, rowCount, 1);
}

int SizeFontMappings(PddParseState* state, BddArray* arrays) {
  return SizeOptionGroup(state->fontMappings, arrays, kFontMappingGroup);
}

int SizeDownloadMethods(PddParseState* state, BddArray* arrays) {
  return SizeOptionGroup(state->downloadMethods, arrays, kDownloadGroup);
}

int SizeDriverDithers(PddParseState* state, BddArray* arrays) {
  // An 8 x 8 and a 16 x 16 matrix make 64 + 256 = 320 cells of one byte. The sum is kept in 64
  // bits and checked against the limit before it is narrowed.
  int64_t cells = 0;
  ForEachEntry(state->driverDithers, [&](const PddOptionEntry& entry, int) {
    const auto* matrix = static_cast<const PddMatrixRecord*>(entry.attached);
    if (UsableMatrix(matrix)) cells += MatrixCells(matrix);
  });
  if (!SizeOptionGroup(state->driverDithers, arrays, kDitherGroup)) return 0;
  // Dithers without a usable matrix are still valid: their names and ids are kept and the cell
  // array stays empty.
  if (cells == 0) return 1;
  if (cells > kMaxArrayBytes) return 0;
  // All matrices share this single element. It has no terminator and no multiplier, so the
  // descriptor is written directly instead of through FinishArraySizes.
  BddArray& all = arrays[A::ThresholdCells];
  all.Count = 1;
  all.ElementSize = static_cast<int32_t>(cells);
  all.TotalBytes = static_cast<int32_t>(cells);
  return 1;
}

int SizeInsertSheetKey(PddParseState* state, BddArray* arrays) {
  arrays[A::InsertSheetKey].ElementSize = TextLength(state->insertSheetPrefix);
  const BddSizeRow row = TextRow(A::InsertSheetKey);
  return FinishArraySizes(arrays, &row, 1, 1);
}

int SizeInsertSheetCodes(PddParseState* state, BddArray* arrays) {
  int32_t longest = 0;
  ForEachEntry(state->insertSheetCodes, [&](const PddOptionEntry& entry, int) {
    // Only the values are measured, since the names serve to pick an element while filling and are
    // not stored.
    longest = std::max(longest, static_cast<int32_t>(TextLength(entry.value)));
  });
  arrays[A::InsertSheetCodes].ElementSize = longest;
  const BddSizeRow row = TextRow(A::InsertSheetCodes);
  return FinishArraySizes(arrays, &row, 1, CountOf(state->insertSheetCodes.count));
}

int SizePagePixels(PddParseState* state, BddArray* arrays) {
  // The table is optional; GetPagePixelSize computes a size that the table does not hold.
  if (CountOf(state->pagePixels.count) == 0) return 1;
  // There is an entry for each pair of page and resolution, whether the description gives it or
  // not, so a position can be computed instead of searched for. With 3 pages and 2 resolutions
  // Count is 6, while TotalBytes covers 12 entries: six portrait, then six landscape.
  const int64_t count =
      static_cast<int64_t>(CountOf(state->pageSizes.count)) * CountOf(state->resolutions.count);
  if (count == 0) return 1;
  // Portrait block and landscape block.
  const int64_t total = count * 2 * static_cast<int64_t>(sizeof(PagePixelEntry));
  if (total > kMaxArrayBytes) return 0;
  BddArray& pixels = arrays[A::PagePixels];
  pixels.Count = static_cast<int32_t>(count);
  pixels.ElementSize = sizeof(PagePixelEntry);
  pixels.TotalBytes = static_cast<int32_t>(total);
  return 1;
}

int SizeEnvironment(PddParseState* state, BddArray* arrays) {
  return SizeOptionGroup(state->environment, arrays, kEnvironmentGroup);
}

int SizeColorMaps(PddParseState* state, BddArray* arrays) {
  return SizeOptionGroup(state->colorMaps, arrays, kColorMapGroup);
}

int SizeColorSpaces(PddParseState* state, BddArray* arrays) {
  return SizeOptionGroup(state->colorSpaces, arrays, kColorSpaceGroup);
}

int SizePrinterDithers(PddParseState* state, BddArray* arrays) {
  return SizeOptionGroup(state->printerDithers, arrays, kPrinterDitherGroup);
}

// ---- fill handlers ----

BddArea AreaOf(const PddArea& area) {
  return {area.v[0], area.v[1], area.v[2], area.v[3]};
}

// The full-bleed area when the description gave one, else the whole sheet.
BddArea FullBleedOf(const PddPageSizeEntry& page, const PddArea& area) {
  // Both values must be non-zero; an area with just one of them set counts as not given.
  if (area.v[2] != 0 && area.v[3] != 0) return AreaOf(area);
  return {0, 0, page.paperWidth, page.paperHeight};
}

// Width and Height are the same in both records and are not swapped for landscape. Only the
// printable and full-bleed areas depend on the orientation.
PaperRecord PaperRecordOf(const PddPageSizeEntry& page, bool landscape) {
  PaperRecord record{};
  record.Width = page.paperWidth;
  record.Height = page.paperHeight;
  record.Feed = page.paperFeed;
  record.Printable = AreaOf(landscape ? page.printableLandscape : page.printablePortrait);
  record.FullBleed =
      FullBleedOf(page, landscape ? page.fullBleedLandscape : page.fullBleedPortrait);
  return record;
}

int FillResolutions(PddParseState* state, BddArray* arrays, BddHeader*) {
  FillOptionTexts(state->resolutions, state->defaultResolution, arrays, kResolutionGroup);
  ForEachEntry(state->resolutions, [&](const PddResolutionEntry& entry, int index) {
    PutElement(arrays[A::Resolutions], index, BddResolution{entry.xDpi, entry.yDpi});
  });
  return 1;
}

int FillPageSizes(PddParseState* state, BddArray* arrays, BddHeader* record) {
  for (CustomSizeBlock* block : {&record->CustomPage, &record->CustomPrint, &record->CustomCover}) {
    block->PaperIndex = -1;
    block->AliasIndex = -1;
  }
  FillOptionTexts(state->pageSizes, state->defaultPageSize, arrays, kPaperGroup);
  BddArray& papers = arrays[A::PaperRecords];
  const uint64_t count = static_cast<uint64_t>(CountOf(papers.Count));
  ForEachEntry(state->pageSizes, [&](const PddPageSizeEntry& entry, int index) {
    // The tests are independent, so one paper can serve several blocks, for example when the print
    // size shares the page size's entry. A null pointer in the state matches no entry and leaves
    // the -1.
    if (&entry == state->customPage.entry) record->CustomPage.PaperIndex = index;
    if (&entry == state->customPrint.entry) record->CustomPrint.PaperIndex = index;
    if (&entry == state->customCover.entry) record->CustomCover.PaperIndex = index;
    if (&entry == state->customPage.alias) record->CustomPage.AliasIndex = index;
    const uint64_t i = static_cast<uint64_t>(index);
    // Portrait records fill the first half of the block and landscape records the second: with 3
    // papers, paper 1 is stored as records 1 and 3 + 1 = 4.
    PutAt(papers, i * sizeof(PaperRecord), PaperRecordOf(entry, false));
    PutAt(papers, (count + i) * sizeof(PaperRecord), PaperRecordOf(entry, true));
  });
  // No ids are written here; the mark leaves them to the pending fixup.
  arrays[A::PaperIds].PendingFixup = BddFixupPaperIds;
  return 1;
}

int FillInputSlots(PddParseState* state, BddArray* arrays, BddHeader* record) {
  FillOptionTexts(state->inputSlots, state->defaultInputSlot, arrays, kSlotGroup);
  // A name without a known bin code (lookup answer 0) takes the next number from here on, in list
  // order. Adding an unknown slot to a description therefore shifts the codes of the unknown slots
  // after it.
  uint16_t nextOther = BddFirstOtherBinCode;
  CodesFromNames(state, arrays, record, A::SlotNames, A::SlotBinCodes,
                 [&](std::u16string_view name) -> uint16_t {
                   const uint16_t code = BddBinCodeForName(name);
                   return code != 0 ? code : nextOther++;
                 });
  return 1;
}

int FillOutputBins(PddParseState* state, BddArray* arrays, BddHeader*) {
  FillOptionTexts(state->outputBins, state->defaultOutputBin, arrays, kBinGroup);
  ForEachEntry(state->outputBins, [&](const PddOptionEntry& entry, int index) {
    uint16_t flags = 0;
    // The flags are copied bytewise, so the attachment needs no alignment, and a missing one means
    // no flags. The mask below keeps undefined bits out of the compiled form.
    if (entry.attached != nullptr) std::memcpy(&flags, entry.attached, sizeof flags);
    flags &= BddBinFlagReverseStacking | BddBinFlagStaplesFromBottom;
    PutElement(arrays[A::BinFlags], index, flags);
  });
  return 1;
}

int FillMediaTypes(PddParseState* state, BddArray* arrays, BddHeader*) {
  FillOptionTexts(state->mediaTypes, state->defaultMediaType, arrays, kMediaGroup);
  return 1;
}

int FillSingleTexts(PddParseState* state, BddArray* arrays, BddHeader*) {
  for (const SingleText& single : kSingleTexts) {
    const PddText& text = state->*single.Text;
    // A narrow text must not receive the widening mark that StoreText sets, because its element
    // has room for 8-bit characters only.
    if (BddArrayTable[single.Array].Kind == BddElementKind::WideText)
      StoreText(arrays[single.Array], 0, text);
    else
      StoreNarrowText(arrays[single.Array], 0, text);
  }
  return 1;
}

int FillFontMappings(PddParseState* state, BddArray* arrays, BddHeader* record) {
  FillOptionTexts(state->fontMappings, state->defaultFontMapping, arrays, kFontMappingGroup);
  // Unlike the input slots, unknown names are not numbered here: they get whatever code the table
  // lookup answers for them.
  CodesFromNames(state, arrays, record, A::FontMappingNames, A::FontMappingCodes,
                 [](std::u16string_view name) -> uint16_t {
                   char ascii[kNameUnits];
                   return BddFontMappingCode(AsciiName(name, ascii));
                 });
  return 1;
}

int FillDownloadMethods(PddParseState* state, BddArray* arrays, BddHeader* record) {
  FillOptionTexts(state->downloadMethods, state->defaultDownloadMethod, arrays, kDownloadGroup);
  CodesFromNames(state, arrays, record, A::DownloadNames, A::DownloadCodes,
                 [](std::u16string_view name) -> uint16_t {
                   char ascii[kNameUnits];
                   return BddDownloadMethodCode(AsciiName(name, ascii));
                 });
  return 1;
}

int FillDriverDithers(PddParseState* state, BddArray* arrays, BddHeader* record) {
  FillOptionTexts(state->driverDithers, state->defaultDither, arrays, kDitherGroup);
  // Every placed matrix owns width x height cells from its offset on, so a
  // record whose cells are missing keeps zero cells of its own rather than
  // pointing at the next matrix's.
  int64_t offset = 0;
  ForEachEntry(state->driverDithers, [&](const PddOptionEntry& entry, int index) {
    const auto* matrix = static_cast<const PddMatrixRecord*>(entry.attached);
    // Such a dither takes no cells, so the next matrix starts at the offset this one would have
    // had.
    if (!UsableMatrix(matrix)) return;
    const int64_t cells = MatrixCells(matrix);
    // The offset fits 32 bits because SizeDriverDithers limited the total. With an 8 x 8 matrix
    // before a 16 x 16 one, the offsets are 0 and 64.
    const ThresholdMatrixRecord placed{matrix->width, matrix->height, 0,
                                       static_cast<int32_t>(offset)};
    PutElement(arrays[A::ThresholdMatrices], index, placed);
    std::span<uint8_t> run = BddArrayRun(arrays[A::ThresholdCells], static_cast<uint64_t>(offset),
                                         static_cast<uint64_t>(cells));
    if (matrix->cells != nullptr && !run.empty())
      std::memcpy(run.data(), matrix->cells, static_cast<size_t>(cells));
    offset += cells;
  });
  uint16_t nextCustom = BddFirstCustomDitherId;
  CodesFromNames(state, arrays, record, A::DitherNames, A::DitherIds,
                 [&](std::u16string_view name) -> uint16_t {
                   char ascii[kNameUnits];
                   const int id = BddStandardDitherId(AsciiName(name, ascii));
                   // Here 0 is a valid id and a negative answer means unknown, in contrast to the
                   // bin codes, where 0 means unknown. Unknown dithers are numbered in list order.
                   return id >= 0 ? static_cast<uint16_t>(id) : nextCustom++;
                 });
  return 1;
}

int FillInsertSheetKey(PddParseState* state, BddArray* arrays, BddHeader*) {
  StoreNarrowText(arrays[A::InsertSheetKey], 0, state->insertSheetPrefix);
  return 1;
}

int FillInsertSheetCodes(PddParseState* state, BddArray* arrays, BddHeader*) {
  ForEachEntry(state->insertSheetCodes, [&](const PddOptionEntry& entry, int) {
    // The element is chosen by the type's place in kPddInsertSheetTypes, not by the entry's place
    // in the list, so a reader can index by type number. A name that is no known type is skipped,
    // and a later entry of the same type overwrites an earlier one.
    const std::string_view name = TextView(entry.name);
    for (size_t type = 0; type < kPddInsertSheetTypes.size(); ++type) {
      if (!SameTextNoCase(name, kPddInsertSheetTypes[type].name)) continue;
      StoreNarrowText(arrays[A::InsertSheetCodes], static_cast<int>(type), entry.value);
      return;
    }
  });
  return 1;
}

int FillPagePixels(PddParseState* state, BddArray* arrays, BddHeader*) {
  BddArray& pixels = arrays[A::PagePixels];
  const int64_t resolutions = CountOf(state->resolutions.count);
  const int64_t count = CountOf(pixels.Count);
  // Pixel entries refer to their page and resolution by address. The two tables turn these into
  // indices without walking both lists again for each entry, which would be slow when there is an
  // entry for most pairs.
  const EntryPositions<PddPageSizeEntry> pages(state->pageSizes);
  const EntryPositions<PddResolutionEntry> resolutionPositions(state->resolutions);
  ForEachEntry(state->pagePixels, [&](const PddOptionEntry& entry, int) {
    const auto* sizes = static_cast<const PddPagePixels*>(entry.attached);
    if (sizes == nullptr) return;
    const int page = pages.Of(sizes->page);
    const int resolution = resolutionPositions.Of(sizes->resolution);
    // An entry whose page or resolution is null or not in the lists has no place in the table.
    if (page < 0 || resolution < 0) return;
    // The resolution runs fastest: with 3 pages and 2 resolutions, page 2 at resolution 1 is entry
    // 2 x 2 + 1 = 5, and its landscape size is entry 6 + 5 = 11. That lies beyond Count, so both
    // writes go by byte offset.
    const int64_t at = page * resolutions + resolution;
    PutAt(pixels, static_cast<uint64_t>(at) * sizeof(PagePixelEntry),
          PagePixelEntry{sizes->portraitWidth, sizes->portraitHeight});
    PutAt(pixels, static_cast<uint64_t>(count + at) * sizeof(PagePixelEntry),
          PagePixelEntry{sizes->landscapeWidth, sizes->landscapeHeight});
  });
  return 1;
}

int FillEnvironment(PddParseState* state, BddArray* arrays, BddHeader*) {
  // Environment entries have no default. The template argument is spelled out because the entry
  // type cannot be deduced from a nullptr.
  FillOptionTexts<PddEnvironmentEntry>(state->environment, nullptr, arrays, kEnvironmentGroup);
  return 1;
}

int FillColorMaps(PddParseState* state, BddArray* arrays, BddHeader*) {
  FillOptionTexts(state->colorMaps, state->defaultColorMap, arrays, kColorMapGroup);
  ForEachEntry(state->colorMaps, [&](const PddOptionEntry& entry, int index) {
    // The marker is 1 when the entry has an attachment at all; its content is not read.
    PutElement(arrays[A::GrayscaleMarkers], index,
               static_cast<uint16_t>(entry.attached != nullptr));
  });
  return 1;
}

int FillColorSpaces(PddParseState* state, BddArray* arrays, BddHeader*) {
  FillOptionTexts(state->colorSpaces, state->defaultColorSpace, arrays, kColorSpaceGroup);
  return 1;
}

int FillPrinterDithers(PddParseState* state, BddArray* arrays, BddHeader*) {
  // The driver dithers use the same default pointer. As the match is by address, the default index
  // is set in the list that holds the entry.
  FillOptionTexts(state->printerDithers, state->defaultDither, arrays, kPrinterDitherGroup);
  return 1;
}

// Answers 0 to reject the description, else 1. At this stage there are no blocks yet, so a size
// handler may change descriptors but not write data.
typedef int (*SizeHandler)(PddParseState* state, BddArray* arrays);
// Runs once the blocks are allocated and locked. The handlers here all answer 1, since a write
// that does not fit is dropped and not reported.
typedef int (*FillHandler)(PddParseState* state, BddArray* arrays, BddHeader* record);

// Indexed by group number. The list has to be full: a shorter one would still compile and leave
// null pointers for the loop to call.
constexpr SizeHandler kSizeHandlers[BddGroupCount] = {
    SizeResolutions,   SizePageSizes,      SizeInputSlots,       SizeOutputBins,
    SizeMediaTypes,    SizeSingleTexts,    SizeFontMappings,     SizeDownloadMethods,
    SizeDriverDithers, SizeInsertSheetKey, SizeInsertSheetCodes, SizePagePixels,
    SizeEnvironment,   SizeColorMaps,      SizeColorSpaces,      SizePrinterDithers,
};

// No handler reads an array that another group's handler filled; they share the parse state, and
// what one needs from its own arrays it stores first.
constexpr FillHandler kFillHandlers[BddGroupCount] = {
    FillResolutions,   FillPageSizes,      FillInputSlots,       FillOutputBins,
    FillMediaTypes,    FillSingleTexts,    FillFontMappings,     FillDownloadMethods,
    FillDriverDithers, FillInsertSheetKey, FillInsertSheetCodes, FillPagePixels,
    FillEnvironment,   FillColorMaps,      FillColorSpaces,      FillPrinterDithers,
};

// ---- fixed part ----

// The Environment entry of exactly this name (case-sensitive, full length).
const PddEnvironmentEntry* EnvironmentEntry(const PddParseState* state, std::string_view name) {
  // The first of several entries with this name wins, as in GetEnvironmentValue.
  const PddEnvironmentEntry* found = nullptr;
  ForEachEntry(state->environment, [&](const PddEnvironmentEntry& entry, int) {
    if (found == nullptr && TextView(entry.name) == name) found = &entry;
  });
  return found;
}

// The leading decimal number of a bounded text, clamped to 32 bits.
uint32_t DecimalValue(const PddText& text) {
  // The copy supplies the terminator strtoll needs. Text without a leading number gives 0, "12abc"
  // gives 12, and "-1" gives 0xFFFFFFFF, which turns on all the option bits tested below.
  char buffer[kPddTextCapacity + 1];
  const std::string_view view = TextView(text);
  std::memcpy(buffer, view.data(), view.size());
  buffer[view.size()] = 0;
  const long long value = std::strtoll(buffer, nullptr, 10);
  return static_cast<uint32_t>(static_cast<int32_t>(std::clamp<long long>(
      value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
}

int32_t Bit(uint32_t value, uint32_t mask) {
  return (value & mask) != 0 ? 1 : 0;
}

// An Environment entry replaces its whole set of options. The parsed values are used only when the
// entry is missing, not when its text holds no number.
void WriteLayoutOptions(BddHeader* record, const PddParseState* state) {
  if (const PddEnvironmentEntry* entry = EnvironmentEntry(state, "PageLayout")) {
    // A value of 82 is 0x52, so SubpgBinding and Use270Rot are 1, ScaleDownToFit is 0 and
    // LayoutOrient is 0x10 >> 4 = 1. AutoRotate, LockOrient and UseBestFit are inverted: their
    // bits are clear here, which makes all three 1.
    const uint32_t v = DecimalValue(entry->value);
    record->SubpgBinding = Bit(v, 0x40);
    record->Use270Rot = Bit(v, 0x2);
    record->AutoRotate = 1 - Bit(v, 0x4);
    record->LockOrient = 1 - Bit(v, 0x8);
    record->UseBestFit = 1 - Bit(v, 0x1);
    record->ScaleDownToFit = Bit(v, 0x80);
    record->LayoutOrient = static_cast<int32_t>((v & 0x30) >> 4);
  } else {
    record->SubpgBinding = state->layoutOptions[0];
    record->Use270Rot = state->layoutOptions[1];
    record->AutoRotate = state->layoutOptions[2];
    record->LockOrient = state->layoutOptions[3];
    record->UseBestFit = state->layoutOptions[4];
    record->ScaleDownToFit = state->layoutOptions[5];
    record->LayoutOrient = state->layoutOptions[6];
  }
  if (const PddEnvironmentEntry* entry = EnvironmentEntry(state, "1UPBinder")) {
    // A value of 5 sets CoverLocation and CoverAlignment and leaves BindingEdge 0.
    const uint32_t v = DecimalValue(entry->value);
    record->CoverLocation = Bit(v, 0x1);
    record->BindingEdge = Bit(v, 0x2);
    record->CoverAlignment = Bit(v, 0x4);
  } else {
    record->CoverLocation = state->binderOptions[0];
    record->BindingEdge = state->binderOptions[1];
    record->CoverAlignment = state->binderOptions[2];
  }
  if (const PddEnvironmentEntry* entry = EnvironmentEntry(state, "General"))
    record->PrivateDuplex = Bit(DecimalValue(entry->value), 0x1);
  else
    record->PrivateDuplex = state->generalOption;
}

uint32_t HeaderFlags(const PddParseState* state) {
  uint32_t flags = 0;
  for (const FlagPair& pair : kFlagPairs)
    if ((state->flags & pair.Parse) != 0) flags |= pair.Header;
  if (state->colorDevice == kColorDeviceTrue) flags |= BddFlag::ColorDevice;
  // Both bits are needed: the default bit without printer dithering itself has no effect.
  const uint32_t printerDefault = kFlagPrinterDithering | kFlagPrinterDitherDefault;
  if ((state->flags & printerDefault) == printerDefault) flags |= BddFlag::PrinterDitheringDefault;
  return flags;
}

// Also runs after a failed compilation, so the header is filled in even when it has no arrays. It
// must leave alone what the fill handlers put into the record, namely the paper indices of the
// custom size blocks.
void WriteFixedPart(BddHeader* record, const PddParseState* state) {
  record->Version = BddFormatVersion;
  std::memset(record->Reserved2, 0, sizeof record->Reserved2);
  record->PrinterLanguage = state->printerLanguage;
  record->LanguageWord = state->languageWord;
  record->LanguageId = state->languageId;
  record->Reserved15 = state->reserved[0];
  record->Reserved19 = state->reserved[1];
  record->Reserved23 = state->reserved[2];
  record->DefaultFontPitch = state->defaultFontPitch;
  record->Throughput = state->throughput;
  record->NumPrinterFonts = state->printerFonts;
  record->WMarkFontType = state->watermarkFontType;
  WriteLayoutOptions(record, state);
  record->FirstArrayOffset = BddFirstArrayOffset;
  record->Flags = HeaderFlags(state);
  CopyCustomSizeBlocks(record, state);
}

// PaperIndex and AliasIndex are not touched, since FillPageSizes has already set them.
void CopySizes(CustomSizeBlock* block, const PddCustomSizeSource& source) {
  block->MinWidth = source.minWidth;
  block->MinHeight = source.minHeight;
  block->MaxWidth = source.maxWidth;
  block->MaxHeight = source.maxHeight;
  block->DefaultWidth = source.defaultWidth;
  block->DefaultHeight = source.defaultHeight;
  // The source keeps {left, top, right, bottom}; the block stores
  // {left, right, top, bottom}.
  block->Margins = {source.margins[0], source.margins[2], source.margins[1], source.margins[3]};
  block->FullBleedMargins = {source.fullBleedMargins[0], source.fullBleedMargins[2],
                             source.fullBleedMargins[1], source.fullBleedMargins[3]};
}

// Sizes and margins of one block from another, its indices untouched.
void CopySizesFromBlock(CustomSizeBlock* block, const CustomSizeBlock& from) {
  // The assignment copies the indices too, so the block's own are saved around it. Otherwise a
  // print size without an entry would claim the page size's paper as its own.
  const int32_t paper = block->PaperIndex;
  const int32_t alias = block->AliasIndex;
  *block = from;
  block->PaperIndex = paper;
  block->AliasIndex = alias;
}

void ResetCustomIndices(BddHeader* record) {
  // The marker for no paper is -1, because 0 is the index of the first paper.
  for (CustomSizeBlock* block : {&record->CustomPage, &record->CustomPrint, &record->CustomCover}) {
    block->PaperIndex = -1;
    block->AliasIndex = -1;
  }
}

}  // namespace

// ElementSize is both input and output: a length or unit count goes in, bytes come out. A second
// call on the same array would scale it again, so each array must pass through once after it was
// cleared.
int FinishArraySizes(BddArray* arrays, const BddSizeRow* rows, int rowCount, int32_t elementCount) {
  // Without arrays or rows there is nothing to size, which counts as success.
  if (arrays == nullptr || rows == nullptr) return 1;
  int result = 1;
  for (int r = 0; r < rowCount; ++r) {
    const BddSizeRow& row = rows[r];
    if (row.Array < 0 || row.Array >= BddArrayCount) continue;
    BddArray& array = arrays[row.Array];
    // Nothing to store; the descriptor stays as it was, which is empty after ClearBddArrays.
    if (array.ElementSize == 0) continue;
    if (elementCount <= 0) {
      array.Count = 0;
      array.ElementSize = 0;
      array.TotalBytes = 0;
      continue;
    }
    // For four entries with a longest wide text of 11 this gives (11 + 1) x 2 = 24 bytes per
    // element and 96 in total. The work is done in 64 bits so the total can be compared with the
    // limit before it is narrowed.
    const int64_t size = (static_cast<int64_t>(array.ElementSize) + row.Extra) * row.Multiplier;
    const int64_t total = size * elementCount;
    // An array that is too large is emptied and makes the result 0, but the remaining rows are
    // still finished so that no raw length is left in a descriptor.
    if (size <= 0 || total > kMaxArrayBytes) {
      array.Count = 0;
      array.ElementSize = 0;
      array.TotalBytes = 0;
      result = 0;
      continue;
    }
    array.Count = elementCount;
    array.ElementSize = static_cast<int32_t>(size);
    array.TotalBytes = static_cast<int32_t>(total);
  }
  return result;
}

// Stores the 8-bit text at the start of an element that is sized for its UTF-16 form. The array
// must be locked, as a null Data pointer makes this do nothing.
void StoreArrayString(BddArray* array, int index, const char* text, int length) {
  if (array == nullptr || array->Data == nullptr || text == nullptr) return;
  std::span<uint8_t> element = BddElement(*array, index);
  if (element.empty()) return;
  // A negative length stores an empty text. In a 24-byte wide element, a name of 5 characters
  // takes 6 bytes until it is widened.
  const size_t copied =
      std::min<size_t>(static_cast<size_t>(std::max(length, 0)), element.size() - 1);
  std::memcpy(element.data(), text, copied);
  element[copied] = 0;
  // The mark covers the whole array, not this element, so all its texts must be stored in 8-bit
  // form before the fixup runs.
  array->PendingFixup = BddFixupWidenTexts;
}

void CopyCustomSizeBlocks(BddHeader* record, const PddParseState* state) {
  if (record == nullptr || state == nullptr) return;
  // The page size is settled first because the print and cover sizes fall back to its finished
  // block.
  if (state->customPage.entry != nullptr) {
    CopySizes(&record->CustomPage, state->customPage);
  } else {
    // Without a custom page size the measures become 0, and a print or cover size without an entry
    // then takes over these zeros.
    CustomSizeBlock none{};
    CopySizesFromBlock(&record->CustomPage, none);
  }
  if (state->customPrint.entry != nullptr)
    CopySizes(&record->CustomPrint, state->customPrint);
  else
    CopySizesFromBlock(&record->CustomPrint, record->CustomPage);
  if (state->customCover.entry != nullptr)
    CopySizes(&record->CustomCover, state->customCover);
  else
    CopySizesFromBlock(&record->CustomCover, record->CustomPage);
}

// Sizes all groups, allocates and locks their blocks, fills them, and writes the fixed part last.
// Answers 1 when the arrays were built. A record without a parse state, or one whose state cannot
// be locked, is left unchanged with the answer 0. The parse state stays attached to the record.
int CompileDescription(BddHeader* record) {
  if (record == nullptr || record->ParseState == nullptr) return 0;
  HGLOBAL stateHandle = record->ParseState;
  auto* state = static_cast<PddParseState*>(GlobalLock(stateHandle));
  if (state == nullptr) return 0;

  BddArray* arrays = record->Arrays;
  // Blocks of a description compiled into this record before would be lost
  // by clearing their descriptors.
  FreeBddArrays(arrays, BddArrayCount);
  ClearBddArrays(arrays, BddArrayCount);
  // Until the page sizes are filled no paper is custom, also when the
  // compilation stops early.
  ResetCustomIndices(record);

  int result = 1;
  // The first group that answers 0 ends the sizing, before any block has been allocated.
  for (int group = 0; group < BddGroupCount && result == 1; ++group)
    result = kSizeHandlers[group](state, arrays);
  if (result == 1)
    result =
        (AllocBddArrays(arrays, BddArrayCount) && LockBddArrays(arrays, BddArrayCount)) ? 1 : 0;
  // The answers are ignored because a fill handler cannot fail the compilation; codes that could
  // not be derived stay 0.
  if (result == 1)
    for (int group = 0; group < BddGroupCount; ++group) kFillHandlers[group](state, arrays, record);
  // Reached on success and failure alike, so blocks locked before a failure are unlocked before
  // they are freed.
  UnlockBddArrays(arrays, BddArrayCount);
  if (result != 1) {
    FreeBddArrays(arrays, BddArrayCount);
    // No descriptor may describe a block that is not there.
    ClearBddArrays(arrays, BddArrayCount);
  }

  // Comes after the fills because the custom size blocks keep the paper indices found there, and
  // before the unlock because it still reads the parse state.
  WriteFixedPart(record, state);
  GlobalUnlock(stateHandle);
  return result;
}
