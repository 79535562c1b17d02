// The model's paper, bin and resolution lists, read through the bounds-checked
// views of the attached description.
#include "interface/caps/model_lists.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "library/compiled/description_queries.h"
#include "library/compiled/description_view.h"

namespace {

namespace A = BddArrayIndex;
using bddview::AttachedDescription;
using bddview::MappedArray;
using bddview::ReadAt;
using bddview::WideText;

// Turns the description's parallel arrays into caller-supplied lists. For papers, bins and
// resolutions one array fixes the count, and each output that is not null is filled by the same
// index, so entry i describes the same item in every output. Unreadable entries become zeros or
// empty names instead of being dropped, which keeps the positions aligned. Callers ask for the
// count with null outputs, allocate, then call again. Two searches go the other way, from a bin
// code or form name to an index.
constexpr DWORD kNupValues[kNupChoices] = {1, 2, 4, 6, 9, 16};

// The count of an array, never negative.
int CountOf(const MappedArray& array) { return std::max(array.count(), 0); }

// Text element i into a slot of `chars` characters, zero-filled and cut; a
// missing element leaves the slot empty.
void PutName(const MappedArray& array, int i, WCHAR* slot, size_t chars) {
  std::memset(slot, 0, chars * sizeof(WCHAR));
  std::optional<std::u16string> text = WideText(array, i);
  if (!text) return;
  // A text of `chars` characters or more fills the slot without a terminator: "Tray1" in a slot of
  // 4 is stored as "Tray". Readers must limit themselves to the slot size.
  std::memcpy(slot, text->data(), std::min(text->size(), chars) * sizeof(WCHAR));
}

void PutNames(const MappedArray& array, int count, WCHAR* names, size_t chars) {
  if (names == nullptr) return;
  // Names lie at a fixed stride, name i starting at i * chars, whatever their actual lengths.
  for (int i = 0; i < count; ++i) PutName(array, i, names + static_cast<size_t>(i) * chars, chars);
}

void PutDefault(const MappedArray& array, int* defaultIndex) {
  // The index is passed on as stored, without comparing it with the count.
  if (defaultIndex != nullptr) *defaultIndex = array.view().DefaultIndex;
}

}  // namespace

int GetPaperList(DriverDevmode* record, WORD* ids, LONG* sizes, WCHAR* names, int* defaultIndex) {
  AttachedDescription description(record, true);
  if (!description) return 0;
  const BddHeader& header = description.record();
  MappedArray idArray(header, A::PaperIds);
  const int count = CountOf(idArray);
  // An empty list returns before any output is written, the default index included.
  if (count == 0) return 0;
  // An unreadable id is stored as 0, so later ids keep their places.
  if (ids != nullptr)
    for (int i = 0; i < count; ++i) ids[i] = ReadAt<uint16_t>(idArray.element(i)).value_or(0);
  if (sizes != nullptr) {
    MappedArray papers(header, A::PaperRecords);
    for (int i = 0; i < count; ++i) {
      LONG width = 0, height = 0;
      // A special paper has no fixed size in the list; its size comes from the record's custom
      // width and height.
      if (IsSpecialPaperIndex(&header, i)) {
        width = record->CustomWidth;
        height = record->CustomHeight;
      } else if (i < papers.count()) {
        // Papers are read by byte offset, i times the record size. A record that can't be read
        // whole leaves the size at 0 by 0.
        std::optional<PaperRecord> paper = ReadAt<PaperRecord>(
            papers.run(static_cast<uint64_t>(i) * sizeof(PaperRecord), sizeof(PaperRecord)));
        if (paper) width = paper->Width, height = paper->Height;
      }
      // Two values per paper: paper 3 takes sizes[6] and sizes[7], so the buffer needs twice the
      // count.
      sizes[2 * i] = width;
      sizes[2 * i + 1] = height;
    }
  }
  // The id count governs here too; a paper without a display name gets an empty slot.
  if (names != nullptr) PutNames(MappedArray(header, A::PaperDisplayNames), count, names, kPaperNameChars);
  PutDefault(idArray, defaultIndex);
  return count;
}

int GetBinList(DriverDevmode* record, WORD* ids, WCHAR* names, int* defaultIndex) {
  AttachedDescription description(record, true);
  if (!description) return 0;
  const BddHeader& header = description.record();
  MappedArray texts(header, A::SlotDisplayNames);
  // The display names set the number of bins, and the codes are fitted to it.
  const int count = CountOf(texts);
  if (count == 0) return 0;
  if (ids != nullptr) {
    MappedArray codes(header, A::SlotBinCodes);
    for (int i = 0; i < count; ++i) ids[i] = ReadAt<uint16_t>(codes.element(i)).value_or(0);
  }
  PutNames(texts, count, names, kBinNameChars);
  PutDefault(texts, defaultIndex);
  return count;
}

int GetResolutionList(DriverDevmode* record, LONG* pairs, WCHAR* names, int* defaultIndex) {
  AttachedDescription description(record, true);
  if (!description) return 0;
  const BddHeader& header = description.record();
  MappedArray texts(header, A::ResolutionDisplayNames);
  const int count = CountOf(texts);
  if (count == 0) return 0;
  if (pairs != nullptr) {
    MappedArray resolutions(header, A::Resolutions);
    for (int i = 0; i < count; ++i) {
      // A resolution name without a readable entry gets a default-constructed pair, so the pairs
      // stay in line with the names.
      const BddResolution dpi = ReadAt<BddResolution>(resolutions.element(i)).value_or(BddResolution{});
      pairs[2 * i] = dpi.XDpi;
      pairs[2 * i + 1] = dpi.YDpi;
    }
  }
  PutNames(texts, count, names, kResolutionNameChars);
  PutDefault(texts, defaultIndex);
  return count;
}

int GetNupList(DriverDevmode*, DWORD* output) {
  // The choices are the same for every model, so the record is ignored. A given output must have
  // room for kNupChoices values.
  if (output != nullptr) std::memcpy(output, kNupValues, sizeof kNupValues);
  return kNupChoices;
}

int FindBinIndex(DriverDevmode* record, WORD binCode) {
  AttachedDescription description(record, true);
  if (!description) return 0;
  MappedArray codes(description.record(), A::SlotBinCodes);
  for (int i = 0; i < codes.count(); ++i) {
    std::optional<uint16_t> code = ReadAt<uint16_t>(codes.element(i));
    // The first unreadable code ends the search, even if later entries might match.
    if (!code) break;
    if (*code == binCode) return i;
  }
  // An unknown code yields 0, which is also the index of the first bin, so callers can't tell the
  // two apart.
  return 0;
}

int FindModelPaperIndex(void* description, const WCHAR* form) {
  if (description == nullptr || form == nullptr) return -1;
  const std::u16string wanted(form);
  // One character more than the name: a longer text can't compare equal
  // after being cut.
  std::u16string text(wanted.size() + 2, u'\0');
  // The loop has no count of its own; it stops at a match or when the text query returns a
  // negative length.
  for (int i = 0;; ++i) {
    const int n = GetPaperDisplayText(description, i, text.data(), text.size());
    if (n < 0) return -1;
    // Lengths must agree before the characters are compared, so "A4" does not match "A4 Small".
    // The comparison is case-sensitive, and the first of several equal names wins.
    if (static_cast<size_t>(n) == wanted.size() &&
        std::char_traits<char16_t>::compare(text.data(), wanted.data(), wanted.size()) == 0)
      return i;
  }
}
