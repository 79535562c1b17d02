// Option texts, counts, raw elements, paper names and geometry, bin codes
// and the reserved setting hooks, read from the description attached to a
// settings record.
#include "library/settings/ddi_routines.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "library/compiled/bdd_format.h"
#include "library/settings/ddi_text.h"
#include "library/compiled/bdd_fixup.h"
#include "library/compiled/description_data.h"
#include "winplat/kernel.h"

namespace {

namespace A = BddArrayIndex;


// A UTF-16 text element, bounded by the element. An array whose widening is
// still pending holds 8-bit texts; they are widened here.
std::optional<std::u16string> WideElementText(const AttachedDescription& description, int array,
                                              int index) {
  std::span<const uint8_t> element = description.Element(array, index);
  // An empty element means there is no text at all, which is kept apart from an element whose
  // first character is zero: that one yields an empty string.
  if (element.empty()) return std::nullopt;
  return ReadWideElementText(element,
                             description.get()->Arrays[array].PendingFixup == BddFixupWidenTexts);
}

// An 8-bit text element, bounded by the element.
std::optional<std::string> NarrowElementText(const AttachedDescription& description, int array,
                                             int index) {
  std::span<const uint8_t> element = description.Element(array, index);
  if (element.empty()) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(element.data());
  // The scan stops at the first zero byte or at the element's end, so an element without a
  // terminator is taken whole and never read past.
  return std::string(text, strnlen(text, element.size()));
}

LONG ToLong(int64_t value) {
  // Saturates instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would give a
  // negative size.
  return static_cast<LONG>(std::clamp<int64_t>(value, std::numeric_limits<LONG>::min(),
                                               std::numeric_limits<LONG>::max()));
}

void Put(LONG* out, int64_t value) {
  if (out != nullptr) *out = ToLong(value);
}

}  // namespace

int CopyOptionText(const AttachedDescription& description, int array, int index, bool narrow,
                   WCHAR* buffer, int capacity) {
  // The array number must be checked before the helpers run, because WideElementText uses it to
  // subscript Arrays directly. The index needs no check here: an empty element ends as 0.
  if (!description || array < 0 || array >= BddArrayCount) return 0;
  if (narrow) {
    std::optional<std::string> text = NarrowElementText(description, array, index);
    // An empty text differs between the two paths: AnsiCopy answers 1 for it, WideCopy answers 0.
    return text ? AnsiCopy(std::string_view(*text), buffer, capacity) : 0;
  }
  std::optional<std::u16string> text = WideElementText(description, array, index);
  // With the text "abc", capacity 0 answers 4 and writes nothing, while capacity 3 writes "ab"
  // with a terminator and answers 3.
  return text ? WideCopy(std::u16string_view(*text), buffer, capacity) : 0;
}

int GetOptionString(DriverDevmode* record, int narrow, WCHAR* buffer, int capacity, int index,
                    int array) {
  if (record == nullptr) return 0;
  AttachedDescription description(record);
  return CopyOptionText(description, array, index, narrow != 0, buffer, capacity);
}

int GetWideOptionString(DriverDevmode* record, WCHAR* buffer, int capacity, int index, int array) {
  return GetOptionString(record, 0, buffer, capacity, index, array);
}

int GetOptionCount(DriverDevmode* record, int array) {
  if (record == nullptr) return 0;
  AttachedDescription description(record);
  return description.Count(array);
}

int GetDefaultOption(DriverDevmode* record, int array) {
  // Failure is -1 and not 0, since 0 is a valid index.
  if (record == nullptr) return -1;
  AttachedDescription description(record);
  return description.DefaultIndex(array);
}

int ReadArrayElement(DriverDevmode* record, int array, int index, void* dest, int length) {
  // A length that is not positive has to be refused before the casts below, as a negative one
  // would turn into a huge size_t.
  if (record == nullptr || dest == nullptr || length <= 0) return 0;
  if (array < 0 || array >= BddArrayCount) return 0;
  AttachedDescription description(record);
  std::span<const uint8_t> element = description.Element(array, index);
  // All or nothing: a 4-byte element asked for 8 bytes answers 0 and leaves dest untouched. A
  // missing element is empty and fails here too, as length is at least 1.
  if (element.size() < static_cast<size_t>(length)) return 0;
  std::memcpy(dest, element.data(), static_cast<size_t>(length));
  return 1;
}

// Papers are counted by their display names, so a paper number is also an index into that array.
int GetPaperCount(DriverDevmode* record) { return GetOptionCount(record, A::PaperDisplayNames); }

int GetPaperDisplayName(DriverDevmode* record, WCHAR* buffer, int capacity, int paper) {
  return GetWideOptionString(record, buffer, capacity, paper, A::PaperDisplayNames);
}

int GetPaperRecordGeometry(DriverDevmode* record, int paper, LONG* width, LONG* height,
                           LONG* printableWidth, LONG* printableHeight, LONG* left, LONG* top,
                           LONG* feed) {
  if (record == nullptr) return 0;
  AttachedDescription description(record);
  RecordPaperGeometry g;
  // On failure none of the outputs is written, so callers must test the answer before using them.
  if (!description || !ReadPaperGeometry(description, *record, paper, &g)) return 0;
  Put(width, g.width);
  Put(height, g.height);
  Put(printableWidth, g.printableWidth);
  Put(printableHeight, g.printableHeight);
  Put(left, g.x);
  Put(top, g.y);
  Put(feed, g.feed);
  return 1;
}

HGLOBAL GetDescriptionDataHandle(const DriverDevmode* record) {
  // The handle is handed out as stored, without a lock taken on it here.
  return record == nullptr ? nullptr : static_cast<HGLOBAL>(record->DescriptionHandle);
}

int SetReservedSetting(void* context, LONG value) {
  (void)context;
  (void)value;
  return 1;
}

int GetReservedSetting(void* context) {
  (void)context;
  return 0;
}

WORD BinNameToCode(const WCHAR* name) {
  if (name == nullptr) return kUnknownBinCode;
  // The name must be zero-terminated, because the view finds its length by scanning.
  const WORD code = BddBinCodeForName(std::u16string_view(name));
  // The lookup's 0 stands for no match, so 0 is never returned as a code.
  return code == 0 ? kUnknownBinCode : code;
}
