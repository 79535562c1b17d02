// Paper ids of the compiled description from the spooler's forms: listing a
// printer's forms, matching one paper against them, and the passes that
// give every paper its id (adding the printer forms the spooler lacks).
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "library/compiled/bdd_fixup.h"
#include "library/compiled/description_data.h"
#include "library/system/memblock.h"
#include "winplat/kernel.h"

namespace {

// A size matches when both sides differ by less than this (1/720 inch).
constexpr int64_t kSizeTolerance = 10;
// Positions from here on would yield an id of 256 or more.
constexpr int kMatchablePositions = BddNoFormPaperId - 1;
// Longest paper text looked at; the spooler takes no longer form name.
constexpr size_t kMaxPaperText = 255;
// The form list may change between the size probe and the listing.
constexpr int kEnumAttempts = 3;

// Spooler lengths (1/1000 mm) to 1/720 inch and back, truncating toward zero.
int64_t SpoolerToDescription(LONG length) {
  return static_cast<int64_t>(length) * 720 / 25400;
}
int64_t DescriptionToSpooler(int64_t length) {
  return length * 25400 / 720;
}

bool SameSize(const FORM_INFO_1W& form, int32_t width, int32_t height) {
  return std::llabs(SpoolerToDescription(form.Size.cx) - width) < kSizeTolerance &&
         std::llabs(SpoolerToDescription(form.Size.cy) - height) < kSizeTolerance;
}

bool SameName(const WCHAR* a, const WCHAR* b) {
  if (a == nullptr || b == nullptr) return false;
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

// One pass over the forms of one kind: a form of the size and name answers
// its position + 1; the first of the size only is kept in *firstSize.
int SearchForms(const WCHAR* text, const FORM_INFO_1W* forms, int count, DWORD flags, int32_t width,
                int32_t height, int* firstSize) {
  for (int i = 0; i < count; ++i) {
    const FORM_INFO_1W& form = forms[i];
    if (form.Flags != flags || !SameSize(form, width, height)) continue;
    if (SameName(form.pName, text)) return i + 1;
    if (*firstSize == 0) *firstSize = i + 1;
  }
  return 0;
}

// What one paper brings to the passes: its display text (terminated; empty
// when the description has none, null when it is too long to be a form
// name) and its portrait record.
struct PaperView {
  WCHAR text[kMaxPaperText + 1] = {};
  bool hasText = false;
  const PaperRecord* record = nullptr;
};

void ReadPaper(const BddHeader& record, int paper, PaperView& view) {
  view.record = BddPaperRecord(record, paper, false);
  view.hasText = true;
  view.text[0] = 0;
  std::span<uint8_t> element = BddElement(record, BddArrayIndex::PaperDisplayNames, paper);
  const size_t units = element.size() / sizeof(WCHAR);
  for (size_t i = 0; i < units; ++i) {
    WCHAR c;
    std::memcpy(&c, element.data() + i * sizeof(WCHAR), sizeof c);
    if (c == 0) return;
    if (i == kMaxPaperText) break;
    view.text[i] = c;
    view.text[i + 1] = 0;
  }
  // No terminator within the element, or longer than any form name: no
  // name to match or add by.
  view.hasText = false;
  view.text[0] = 0;
}

const WCHAR* TextOf(const PaperView& view) {
  return view.hasText ? view.text : nullptr;
}

uint16_t IdAt(const BddArray& ids, int paper) {
  uint16_t id = 0;
  std::span<uint8_t> element = BddElement(ids, paper);
  if (element.size() >= sizeof id) std::memcpy(&id, element.data(), sizeof id);
  return id;
}

void SetId(BddArray& ids, int paper, uint16_t id) {
  std::span<uint8_t> element = BddElement(ids, paper);
  if (element.size() >= sizeof id) std::memcpy(element.data(), &id, sizeof id);
}

bool FitsLong(int64_t value) {
  return value >= std::numeric_limits<LONG>::min() && value <= std::numeric_limits<LONG>::max();
}

// Adds a printer form of the paper's portrait size and printable area; true
// when the spooler has it now.
bool AddPaperForm(HANDLE printer, const PaperView& view) {
  if (!view.hasText || view.text[0] == 0 || view.record == nullptr) return false;
  const PaperRecord& paper = *view.record;
  const BddArea& area = paper.Printable;
  const int64_t values[] = {
      DescriptionToSpooler(paper.Width),
      DescriptionToSpooler(paper.Height),
      DescriptionToSpooler(area.X),
      DescriptionToSpooler(area.Y),
      DescriptionToSpooler(static_cast<int64_t>(area.X) + area.Width),
      DescriptionToSpooler(static_cast<int64_t>(area.Y) + area.Height),
  };
  for (int64_t v : values)
    if (!FitsLong(v)) return false;
  FORM_INFO_1W form{};
  form.Flags = FORM_PRINTER;
  form.pName = const_cast<LPWSTR>(view.text);
  form.Size = {static_cast<LONG>(values[0]), static_cast<LONG>(values[1])};
  form.ImageableArea = {static_cast<LONG>(values[2]), static_cast<LONG>(values[3]),
                        static_cast<LONG>(values[4]), static_cast<LONG>(values[5])};
  if (AddFormW(printer, 1, reinterpret_cast<LPBYTE>(&form))) return true;
  // Another install may have added the same form since the list was read;
  // the list read again finds it, and the paper gets its id all the same.
  return GetLastError() == ERROR_FILE_EXISTS;
}

}  // namespace

FORM_INFO_1W* EnumPrinterForms(HANDLE printer, DWORD* count) {
  if (count != nullptr) *count = 0;
  for (int attempt = 0; attempt < kEnumAttempts; ++attempt) {
    DWORD needed = 0, returned = 0;
    if (!EnumFormsW(printer, 1, nullptr, 0, &needed, &returned) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
      return nullptr;
    if (needed == 0) return nullptr;
    LockedBlock block(static_cast<size_t>(needed));
    if (!block) return nullptr;
    if (!EnumFormsW(printer, 1, block.as<BYTE>(), needed, &needed, &returned)) {
      if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) continue;
      return nullptr;
    }
    if (returned == 0 || returned > needed / sizeof(FORM_INFO_1W)) return nullptr;
    if (count != nullptr) *count = returned;
    return static_cast<FORM_INFO_1W*>(block.release());
  }
  return nullptr;
}

int MatchSpoolerForm(const WCHAR* text, const FORM_INFO_1W* forms, int count, int32_t width,
                     int32_t height, int exact) {
  if (forms == nullptr || count <= 0) return BddNoFormPaperId;
  if (count > kMatchablePositions) count = kMatchablePositions;
  int builtIn = 0;
  if (int found = SearchForms(text, forms, count, FORM_BUILTIN, width, height, &builtIn))
    return found;
  if (exact) return BddNoFormPaperId;
  if (builtIn != 0) return builtIn;
  int printerForm = 0;
  if (int found = SearchForms(text, forms, count, FORM_PRINTER, width, height, &printerForm))
    return found;
  return printerForm != 0 ? printerForm : BddNoFormPaperId;
}

void AssignPaperIds(BddArray* array, BddHeader* record, HANDLE printer, bool addForms) {
  if (array == nullptr || record == nullptr || array->Count <= 0) return;
  const int papers = array->Count;
  // Every id must have its element; a shorter block is not ours to number.
  if (BddElement(*array, papers - 1).size() < sizeof(uint16_t)) return;

  DWORD listed = 0;
  LockedBlock formBlock(EnumPrinterForms(printer, &listed));
  if (!formBlock) return;

  // Ids from forms are 1-255 (MatchSpoolerForm never answers a later
  // position), so which are taken fits in 256 bits.
  std::bitset<BddNoFormPaperId> taken;
  PaperView view;
  const auto numberFromForms = [&] {
    const auto* forms = formBlock.as<const FORM_INFO_1W>();
    const int formCount = static_cast<int>(listed);
    taken.reset();
    const auto match = [&](int paper, int exact) -> uint16_t {
      ReadPaper(*record, paper, view);
      if (view.record == nullptr) return BddNoFormPaperId;
      return static_cast<uint16_t>(MatchSpoolerForm(TextOf(view), forms, formCount,
                                                    view.record->Width, view.record->Height, exact));
    };
    for (int i = 0; i < papers; ++i) {
      uint16_t id = BddNoFormPaperId;
      if (!IsSpecialPaperIndex(record, i)) {
        id = match(i, 1);
        if (id != BddNoFormPaperId && taken[id]) id = BddNoFormPaperId;
      }
      if (id != BddNoFormPaperId) taken[id] = true;
      SetId(*array, i, id);
    }
    for (int i = 0; i < papers; ++i) {
      if (IsSpecialPaperIndex(record, i) || IdAt(*array, i) != BddNoFormPaperId) continue;
      const uint16_t id = match(i, 0);
      if (id == BddNoFormPaperId || taken[id]) continue;
      taken[id] = true;
      SetId(*array, i, id);
    }
  };
  numberFromForms();

  if (addForms) {
    bool added = false;
    for (int i = 0; i < papers; ++i) {
      if (IsSpecialPaperIndex(record, i) || IdAt(*array, i) != BddNoFormPaperId) continue;
      ReadPaper(*record, i, view);
      added = AddPaperForm(printer, view) || added;
    }
    // Stored settings keep paper ids, so the build that adds the forms
    // numbers its papers as every later build will: from the list with them.
    if (added) {
      DWORD relisted = 0;
      LockedBlock again(EnumPrinterForms(printer, &relisted));
      if (again) {
        formBlock = std::move(again);
        listed = relisted;
        numberFromForms();
      }
    }
  }

  const int32_t own = record->CustomPage.PaperIndex, alias = record->CustomPage.AliasIndex;
  uint32_t next = BddFirstAddedPaperId;
  for (int i = 0; i < papers; ++i) {
    if (IdAt(*array, i) != BddNoFormPaperId || i == own) continue;
    if (i == alias) {
      SetId(*array, i, BddAliasPaperId);
      continue;
    }
    // Beyond the largest id every further paper shares it rather than
    // wrapping onto the ids of real forms.
    SetId(*array, i, static_cast<uint16_t>(next));
    if (next < 0xFFFF) ++next;
  }
}

void FixupPaperIds(BddArray* array, BddHeader* record, HANDLE printer) {
  AssignPaperIds(array, record, printer, true);
}
