// The post-load fix-ups over a whole record: dispatch through the fix-up
// table, the order of the kinds, one run per load, and a record whose arrays
// can't all be mapped.
#include "library/compiled/bdd_fixup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "library/compiled/bdd_arrays.h"
#include "library/description/bdd_compile.h"
#include "library/description/pdd_state.h"
#include "lifecycle/support/forms_fixture.h"
#include "support/temp_dir.h"

// Packed record fields are compared by value: gtest binds references, and a
// packed field's address need not be aligned for its type.
#define BYVAL(field) (static_cast<std::remove_cvref_t<decltype(field)>>(field))

namespace {

namespace A = BddArrayIndex;
using formstest::BuiltInForms;
using formstest::FormsPrinter;
using formstest::PaperRecordSet;
using formstest::WideElement;

// Five papers: two named like built-in forms, one of no form's size (with a
// Windows-1252 letter in its display text), and the paper the custom size
// keyword creates with its alias.
constexpr const char* kTinyDescription =
    "*PDD-KVN: 1.0\r\n"
    "*Product: \"Tiny 20\"\r\n"
    "*PrinterLanguage: pclxl\r\n"
    "*DefaultResolution: 600dpi\r\n"
    "*Resolution 600dpi/600 dpi: \"600\"\r\n"
    "*DefaultInputSlot: Upper\r\n"
    "*InputSlot Upper/Tray 1: \"1\"\r\n"
    "*DefaultPageSize: A4\r\n"
    "*PageSize Letter/Letter: \"LETTER\"\r\n"
    "*PaperDimension Letter: \"612 792\"\r\n"
    "*ImageableArea Letter: \"12 12 600 780\"\r\n"
    "*PageSize A4/A4: \"A4\"\r\n"
    "*PaperDimension A4: \"595.3 841.9\"\r\n"
    "*ImageableArea A4: \"12 12 583.3 829.9\"\r\n"
    "*PageSize Odd/Odd \xE9t\xE9: \"ODD\"\r\n"
    "*PaperDimension Odd: \"400 500\"\r\n"
    "*ImageableArea Odd: \"10 10 390 490\"\r\n"
    "*PageSize UserDefined/User-Defined Size: \"CUSTOM\"\r\n"
    "*PaperDimension UserDefined: \"612 792\"\r\n"
    "*CustomPageSize Custom/Custom Paper Size: \"216 360 842 1224\"\r\n"
    "*DefaultCustomPageSize: 612 792\r\n"
    "*CustomPageAlias: UserDefined\r\n";

// The tiny description compiled into a laid-out record; the arrays are
// allocated and unmapped, as a load leaves them before its fix-ups.
class TinyRecord {
 public:
  TinyRecord() {
    folder_ = drvtest::MakeTempDir("bdd_fixup_test");
    const std::string path = folder_ + "/TINY.PDD";
    std::ofstream(path, std::ios::binary) << kTinyDescription;
    const std::u16string widePath(path.begin(), path.end());
    std::memset(static_cast<void*>(&record_), 0, sizeof record_);
    LayoutBddBlocks(record_);
    ClearBddSections(record_);
    HGLOBAL state = NewParseState(nullptr);
    if (ParseDescriptionFile(state, widePath.c_str()) == kPddOk) {
      record_.ParseState = state;
      compiled_ = CompileDescription(&record_) == 1;
      record_.ParseState = nullptr;
    }
    DeleteParseState(state);
  }
  ~TinyRecord() {
    UnlockBddArrays(record_.Arrays, BddArrayCount);
    FreeBddArrays(record_.Arrays, BddArrayCount);
    std::filesystem::remove_all(folder_);
  }
  TinyRecord(const TinyRecord&) = delete;
  TinyRecord& operator=(const TinyRecord&) = delete;

  bool compiled() const { return compiled_; }
  BddHeader* get() { return &record_; }
  BddHeader* operator->() { return &record_; }

  // Element `index` of array k, read through a mapping of its own.
  std::vector<uint8_t> Element(int k, int index) {
    const BddArray& a = record_.Arrays[k];
    const auto* data = static_cast<const uint8_t*>(GlobalLock(a.Handle));
    if (data == nullptr) return {};
    const size_t size = static_cast<size_t>(a.ElementSize);
    std::vector<uint8_t> out(data + size * static_cast<size_t>(index),
                             data + size * static_cast<size_t>(index + 1));
    GlobalUnlock(a.Handle);
    return out;
  }
  std::vector<uint16_t> Ids() {
    std::vector<uint16_t> ids;
    for (int i = 0; i < record_.Arrays[A::PaperIds].Count; ++i) {
      const std::vector<uint8_t> e = Element(A::PaperIds, i);
      ids.push_back(static_cast<uint16_t>(e[0] | (e[1] << 8)));
    }
    return ids;
  }
  // Every array's contents and marks.
  std::vector<uint8_t> Contents() {
    std::vector<uint8_t> out;
    for (int k = 0; k < BddArrayCount; ++k) {
      out.push_back(static_cast<uint8_t>(record_.Arrays[k].PendingFixup));
      for (int i = 0; i < record_.Arrays[k].Count; ++i) {
        const std::vector<uint8_t> e = Element(k, i);
        out.insert(out.end(), e.begin(), e.end());
      }
    }
    return out;
  }

 private:
  std::string folder_;
  BddHeader record_;
  bool compiled_ = false;
};

TEST(BddFixupTest, RunBddFixupsWidensThenAssignsThePaperIds) {
  FormsPrinter printer(BuiltInForms());
  TinyRecord record;
  ASSERT_TRUE(record.compiled());
  ASSERT_EQ(BYVAL(record->CustomPage.PaperIndex), 4);
  ASSERT_EQ(BYVAL(record->CustomPage.AliasIndex), 3);

  ASSERT_EQ(RunBddFixups(record.get(), printer.handle()), 1);
  for (int k = 0; k < BddArrayCount; ++k) {
    EXPECT_EQ(BYVAL(record->Arrays[k].PendingFixup), BddFixupNone) << k;
    EXPECT_EQ(BYVAL(record->Arrays[k].Data), nullptr) << k;  // unmapped again
  }
  const size_t textSize = static_cast<size_t>(record->Arrays[A::PaperDisplayNames].ElementSize);
  EXPECT_EQ(record.Element(A::PaperDisplayNames, 1), WideElement(u"Letter", textSize));
  EXPECT_EQ(record.Element(A::PaperDisplayNames, 2), WideElement(u"Odd \u00E9t\u00E9", textSize));
  // A4 (named first by DefaultPageSize:) and Letter by name, so array 0 was
  // UTF-16 by then; "Odd" takes the form added for it (the tenth), as later
  // builds number it; the alias 257 and the custom paper 256.
  EXPECT_EQ(record.Ids(), (std::vector<uint16_t>{3, 1, 10, 257, 256}));
  const auto forms = printer.Forms();
  ASSERT_EQ(forms.size(), BuiltInForms().size() + 1);
  EXPECT_EQ(forms.back().name, u"Odd \u00E9t\u00E9");
  EXPECT_EQ(forms.back().width, 141111);  // 4000 / 720 inch
  EXPECT_EQ(forms.back().height, 176388);
}

TEST(BddFixupTest, ASecondRunChangesNothing) {
  FormsPrinter printer(BuiltInForms());
  TinyRecord record;
  ASSERT_TRUE(record.compiled());
  ASSERT_EQ(RunBddFixups(record.get(), printer.handle()), 1);
  const std::vector<uint8_t> once = record.Contents();
  const size_t forms = printer.Forms().size();
  // Widening UTF-16 again would cut every text to its first letter.
  ASSERT_EQ(RunBddFixups(record.get(), printer.handle()), 1);
  EXPECT_EQ(record.Contents(), once);
  EXPECT_EQ(printer.Forms().size(), forms);
}

struct Calls {
  int paperIds = 0;
  int widen = 0;
  bool mapped = true;
  BddArray* lastArray = nullptr;
  HANDLE lastPrinter = nullptr;
};
Calls g_calls;

void CountPaperIds(BddArray* array, BddHeader* record, HANDLE printer) {
  ++g_calls.paperIds;
  g_calls.lastArray = array;
  g_calls.lastPrinter = printer;
  // Every array of the record is mapped while a fix-up runs.
  for (const BddArray& a : record->Arrays)
    if (a.Handle != nullptr && a.Data == nullptr) g_calls.mapped = false;
}
void CountWiden(BddArray*, BddHeader*, HANDLE) {
  ++g_calls.widen;
}

TEST(BddFixupTest, RunBddFixupsWithDispatchesThroughTheTable) {
  TinyRecord record;
  ASSERT_TRUE(record.compiled());
  int widenMarks = 0;
  for (const BddArray& a : record->Arrays) widenMarks += a.PendingFixup == BddFixupWidenTexts;
  ASSERT_GT(widenMarks, 5);
  const HANDLE printer = reinterpret_cast<HANDLE>(0x77);

  g_calls = {};
  const BddFixupTable table{CountPaperIds, CountWiden};
  ASSERT_EQ(RunBddFixupsWith(record.get(), printer, &table), 1);
  EXPECT_EQ(g_calls.paperIds, 1);
  EXPECT_EQ(g_calls.widen, widenMarks);
  EXPECT_TRUE(g_calls.mapped);
  EXPECT_EQ(g_calls.lastArray, &record->Arrays[A::PaperIds]);
  EXPECT_EQ(g_calls.lastPrinter, printer);
  for (const BddArray& a : record->Arrays) EXPECT_EQ(BYVAL(a.PendingFixup), BddFixupNone);
}

TEST(BddFixupTest, AKindWithoutARoutineIsClearedWithoutRunning) {
  TinyRecord record;
  ASSERT_TRUE(record.compiled());
  const std::vector<uint8_t> narrow = record.Element(A::PaperDisplayNames, 0);
  record->Arrays[A::Resolutions].PendingFixup = 9;  // no such kind
  const BddFixupTable table{nullptr, nullptr};
  ASSERT_EQ(RunBddFixupsWith(record.get(), nullptr, &table), 1);
  for (const BddArray& a : record->Arrays) EXPECT_EQ(BYVAL(a.PendingFixup), BddFixupNone);
  EXPECT_EQ(record.Element(A::PaperDisplayNames, 0), narrow);
  EXPECT_EQ(record.Ids(), (std::vector<uint16_t>{0, 0, 0, 0, 0}));
}

TEST(BddFixupTest, AnArrayThatCannotBeMappedStopsEveryFixup) {
  TinyRecord record;
  ASSERT_TRUE(record.compiled());
  const std::vector<uint8_t> before = record.Contents();
  BddArray& slots = record->Arrays[A::SlotDisplayNames];
  const HGLOBAL real = slots.Handle;
  slots.Handle = reinterpret_cast<HGLOBAL>(0x1234);  // not a block
  EXPECT_EQ(RunBddFixups(record.get(), nullptr), 0);
  slots.Handle = real;
  // Nothing ran, the marks wait for the next try, and what was mapped
  // before the failure is unmapped again.
  EXPECT_EQ(record.Contents(), before);
  for (const BddArray& a : record->Arrays) EXPECT_EQ(BYVAL(a.Data), nullptr);

  EXPECT_EQ(RunBddFixups(nullptr, nullptr), 0);
}

TEST(BddFixupTest, CloneOfTheIdsNumbersOnlyTheCopy) {
  FormsPrinter printer(BuiltInForms());
  PaperRecordSet papers({{u"A4", 5953, 8419, {}}, {u"Nowhere", 3000, 3000, {}}});
  BddArray* copy = CloneBddArray(papers.ids(), papers.get(), printer.handle());
  ASSERT_NE(copy, nullptr);
  const auto* ids = static_cast<const uint8_t*>(copy->Data);
  // "Nowhere" takes the form the numbering added for it.
  EXPECT_EQ(std::vector<uint8_t>(ids, ids + 4), (std::vector<uint8_t>{3, 0, 10, 0}));
  EXPECT_EQ(BYVAL(copy->PendingFixup), BddFixupNone);
  EXPECT_EQ(BYVAL(papers.ids()->PendingFixup), BddFixupPaperIds);
  EXPECT_EQ(papers.Ids(), (std::vector<uint16_t>{0, 0}));
  FreeBddArrayClone(copy);
}

}  // namespace
