// Paper ids from the spooler's forms: the form list of a printer, the match
// of one paper, and the passes over all papers with and without adding the
// forms the spooler lacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/compiled/bdd_fixup.h"
#include "library/system/memblock.h"
#include "lifecycle/support/forms_fixture.h"

namespace {

using formstest::BuiltInForms;
using formstest::FormSpec;
using formstest::FormsPrinter;
using formstest::PaperRecordSet;
using formstest::PaperSpec;

// Sizes of the sample papers in 1/720 inch.
constexpr int32_t kLetterW = 6120, kLetterH = 7920;
constexpr int32_t kA4W = 5953, kA4H = 8419;

std::vector<FORM_INFO_1W> FormArray(const std::vector<FormSpec>& specs) {
  std::vector<FORM_INFO_1W> out;
  for (const FormSpec& s : specs) out.push_back(formstest::ToForm(s));
  return out;
}

struct MatchCase {
  const char* what;
  const char16_t* text;
  int32_t width, height;
  int exact;
  int expected;
};

TEST(BddFormsTest, MatchSpoolerFormByNameSizeAndKind) {
  const std::vector<FormSpec> specs = {
      {u"Letter", FORM_BUILTIN, 215900, 279400},    // 1
      {u"A4", FORM_BUILTIN, 210000, 297000},        // 2
      {u"Odd", FORM_USER, 100000, 100000},          // 3: user forms never match
      {u"Wide", FORM_PRINTER, 220000, 279400},      // 4
      {u"Wide Too", FORM_PRINTER, 220000, 279400},  // 5
      {u"Shared", FORM_PRINTER, 215900, 279400},    // 6: Letter's size
  };
  const std::vector<FORM_INFO_1W> forms = FormArray(specs);
  const int32_t wideW = 220000 * 720 / 25400;  // 6236
  const MatchCase cases[] = {
      {"name and size", u"Letter", kLetterW, kLetterH, 1, 1},
      {"A4 within tolerance", u"A4", kA4W, kA4H, 1, 2},
      {"name case differs, exact", u"LETTER", kLetterW, kLetterH, 1, 256},
      {"name case differs, by size", u"LETTER", kLetterW, kLetterH, 0, 1},
      {"9 off still the size", u"Other", kLetterW + 9, kLetterH - 9, 0, 1},
      {"10 off is another size", u"Other", kLetterW + 10, kLetterH, 0, 256},
      {"name of the size but wider", u"Letter", kLetterW + 20, kLetterH, 0, 256},
      {"user forms are never matched", u"Odd", 2834, 2834, 0, 256},
      {"printer forms not in the exact pass", u"Wide", wideW, kLetterH, 1, 256},
      {"printer form by size", u"Nothing", wideW, kLetterH, 0, 4},
      {"printer form by name before size", u"Wide Too", wideW, kLetterH, 0, 5},
      {"a built-in size beats a printer name", u"Shared", kLetterW, kLetterH, 0, 1},
      {"no text: size only", nullptr, kA4W, kA4H, 0, 2},
      {"no text: never exact", nullptr, kA4W, kA4H, 1, 256},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(MatchSpoolerForm(c.text, forms.data(), static_cast<int>(forms.size()), c.width,
                               c.height, c.exact),
              c.expected)
        << c.what;
  EXPECT_EQ(MatchSpoolerForm(u"Letter", nullptr, 3, kLetterW, kLetterH, 1), 256);
  EXPECT_EQ(MatchSpoolerForm(u"Letter", forms.data(), 0, kLetterW, kLetterH, 1), 256);
  EXPECT_EQ(MatchSpoolerForm(u"Letter", forms.data(), -4, kLetterW, kLetterH, 0), 256);
}

TEST(BddFormsTest, FormsFromPosition255OnAreNeverAnswered) {
  // Position 254 answers 255; position 255 would answer 256, the custom
  // paper's id, and is treated as no match.
  std::vector<FormSpec> specs;
  for (int i = 0; i < 254; ++i)
    specs.push_back({std::u16string{u'F', static_cast<char16_t>(u'A' + i % 26)}, FORM_BUILTIN,
                     10000 + 1000 * i, 10000});
  specs.push_back({u"Edge", FORM_BUILTIN, 500000, 600000});  // position 254
  specs.push_back({u"Over", FORM_BUILTIN, 600000, 700000});  // position 255
  specs.push_back({u"Far", FORM_PRINTER, 700000, 800000});   // position 256
  const std::vector<FORM_INFO_1W> forms = FormArray(specs);
  const int count = static_cast<int>(forms.size());
  auto deci = [](LONG v) { return static_cast<int32_t>(int64_t{v} * 720 / 25400); };
  EXPECT_EQ(MatchSpoolerForm(u"Edge", forms.data(), count, deci(500000), deci(600000), 1), 255);
  EXPECT_EQ(MatchSpoolerForm(u"Over", forms.data(), count, deci(600000), deci(700000), 1), 256);
  EXPECT_EQ(MatchSpoolerForm(u"Over", forms.data(), count, deci(600000), deci(700000), 0), 256);
  EXPECT_EQ(MatchSpoolerForm(u"Far", forms.data(), count, deci(700000), deci(800000), 0), 256);
}

TEST(BddFormsTest, EnumPrinterFormsListsTheSpoolersForms) {
  {
    FormsPrinter empty;
    DWORD count = 99;
    EXPECT_EQ(EnumPrinterForms(empty.handle(), &count), nullptr);
    EXPECT_EQ(count, 0u);
  }
  FormsPrinter printer({{u"Letter", FORM_BUILTIN, 215900, 279400},
                        {u"Mine", FORM_PRINTER, 100000, 200000},
                        {u"Yours", FORM_USER, 50000, 60000}});
  DWORD count = 0;
  LockedBlock block(EnumPrinterForms(printer.handle(), &count));
  ASSERT_TRUE(block);
  ASSERT_EQ(count, 3u);
  const auto* forms = block.as<const FORM_INFO_1W>();
  EXPECT_EQ(std::u16string(forms[0].pName), u"Letter");
  EXPECT_EQ(forms[0].Flags, FORM_BUILTIN);
  EXPECT_EQ(forms[1].Size.cx, 100000);
  EXPECT_EQ(forms[1].Size.cy, 200000);
  EXPECT_EQ(std::u16string(forms[2].pName), u"Yours");
  EXPECT_EQ(forms[2].Flags, FORM_USER);

  count = 99;
  EXPECT_EQ(EnumPrinterForms(reinterpret_cast<HANDLE>(0x5150), &count), nullptr);
  EXPECT_EQ(count, 0u);
  WinPlatTestFailAllocationAfter(0);
  EXPECT_EQ(EnumPrinterForms(printer.handle(), &count), nullptr);
  WinPlatTestResetControls();
}

// Eight papers that meet every rule once, against the built-in forms
// (Letter 1, Legal 2, A4 3, ..., Executive 7).
std::vector<PaperSpec> MixedPapers() {
  return {
      {u"Letter", kLetterW, kLetterH, {120, 120, 5880, 7680}},
      {u"A4", kA4W, kA4H, {120, 120, 5713, 8179}},
      {u"US Letter", kLetterW, kLetterH, {100, 100, 5820, 7620}},  // Letter's size, taken
      {u"Letter Plus", kLetterW + 20, kLetterH, {0, 0, kLetterW + 20, kLetterH}},
      {u"Custom Size", 6000, 9000, {0, 0, 6000, 9000}},
      {u"A5", 4195, 5953, {0, 0, 4195, 5953}},  // the alias
      {u"Executive", 5220, 7560, {0, 0, 5220, 7560}},
      {u"Legal", 6140, 10080, {0, 0, 6140, 10080}},  // Legal's name, 20 wider
  };
}

TEST(BddFormsTest, FixupPaperIdsMatchesAddsAndNumbers) {
  FormsPrinter printer(BuiltInForms());
  PaperRecordSet papers(MixedPapers());
  papers->CustomPage.PaperIndex = 4;
  papers->CustomPage.AliasIndex = 5;

  // The first build numbers the papers from the list with the forms it
  // adds, as every later build does: "Letter Plus" finds its own form by
  // size; "US Letter" still meets the taken Letter first.
  FixupPaperIds(papers.ids(), papers.get(), printer.handle());
  EXPECT_EQ(papers.Ids(), (std::vector<uint16_t>{1, 3, 258, 11, 256, 257, 7, 259}));

  // A printer form for each unmatched paper that the spooler did not know by
  // name: portrait size and printable area in 1/1000 mm. "Legal" is refused,
  // the spooler has a form of that name.
  const auto forms = printer.Forms();
  ASSERT_EQ(forms.size(), 11u);
  EXPECT_EQ(forms[9].name, u"US Letter");
  EXPECT_EQ(forms[9].flags, FORM_PRINTER);
  EXPECT_EQ(forms[9].width, 215900);
  EXPECT_EQ(forms[9].height, 279400);
  EXPECT_EQ(forms[9].area.left, 3527);  // 100 * 25400 / 720 = 3527.7
  EXPECT_EQ(forms[9].area.top, 3527);
  EXPECT_EQ(forms[9].area.right, 208844);   // 5920 / 720 inch
  EXPECT_EQ(forms[9].area.bottom, 272344);  // 7720 / 720 inch
  EXPECT_EQ(forms[10].name, u"Letter Plus");
  EXPECT_EQ(forms[10].width, 216605);
  EXPECT_EQ(forms[10].height, 279400);

  // The next load from printer data numbers them the same.
  papers.SetIds(std::vector<uint16_t>(8, 0));
  FixupPaperIds(papers.ids(), papers.get(), printer.handle());
  EXPECT_EQ(papers.Ids(), (std::vector<uint16_t>{1, 3, 258, 11, 256, 257, 7, 259}));
  EXPECT_EQ(printer.Forms().size(), 11u);
}

TEST(BddFormsTest, TheGraphicsVariantAddsNothing) {
  FormsPrinter printer(BuiltInForms());
  PaperRecordSet papers(MixedPapers());
  papers->CustomPage.PaperIndex = 4;
  papers->CustomPage.AliasIndex = 5;
  AssignPaperIds(papers.ids(), papers.get(), printer.handle(), false);
  EXPECT_EQ(papers.Ids(), (std::vector<uint16_t>{1, 3, 258, 259, 256, 257, 7, 260}));
  EXPECT_EQ(printer.Forms().size(), BuiltInForms().size());
}

struct NumberingCase {
  const char* what;
  std::vector<PaperSpec> papers;
  int32_t custom, alias;
  std::vector<uint16_t> expected;
};

TEST(BddFormsTest, PassesAndNumbering) {
  const PaperSpec letter{u"Letter", kLetterW, kLetterH, {0, 0, kLetterW, kLetterH}};
  const PaperSpec a4{u"A4", kA4W, kA4H, {0, 0, kA4W, kA4H}};
  const PaperSpec odd{u"Odd", 3000, 3000, {0, 0, 3000, 3000}};
  const NumberingCase cases[] = {
      {"the same name twice", {a4, a4}, -1, -1, {3, 258}},
      {"two by size only",
       {{u"Carta", kLetterW, kLetterH, {}}, {u"Lettre", kLetterW, kLetterH, {}}},
       -1,
       -1,
       {1, 258}},
      {"the name with another case", {{u"letter", kLetterW, kLetterH, {}}}, -1, -1, {1}},
      {"an exact match keeps its form from an earlier size match",
       {{u"Carta", kLetterW, kLetterH, {}}, letter},
       -1,
       -1,
       {258, 1}},
      {"custom and alias whatever the forms", {letter, a4}, 0, 1, {256, 257}},
      {"custom without alias", {odd, letter, odd}, 1, -1, {258, 256, 259}},
      {"alias equal to the custom paper", {letter, odd}, 0, 0, {256, 258}},
  };
  for (const NumberingCase& c : cases) {
    FormsPrinter printer(BuiltInForms());
    PaperRecordSet papers(c.papers);
    papers->CustomPage.PaperIndex = c.custom;
    papers->CustomPage.AliasIndex = c.alias;
    AssignPaperIds(papers.ids(), papers.get(), printer.handle(), false);
    EXPECT_EQ(papers.Ids(), c.expected) << c.what;
  }
}

TEST(BddFormsTest, WithoutAFormListTheIdsStay) {
  FormsPrinter printer;  // a state without forms
  PaperRecordSet papers(MixedPapers());
  papers.SetIds({0, 0, 0, 0, 0, 0, 0, 0});
  FixupPaperIds(papers.ids(), papers.get(), printer.handle());
  EXPECT_EQ(papers.Ids(), std::vector<uint16_t>(8, 0));
  EXPECT_TRUE(printer.Forms().empty());

  papers.SetIds({9, 8, 7, 6, 5, 4, 3, 2});
  AssignPaperIds(papers.ids(), papers.get(), nullptr, false);
  EXPECT_EQ(papers.Ids(), (std::vector<uint16_t>{9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST(BddFormsTest, DamagedArraysAreReadOnlyWhereTheyHoldData) {
  FormsPrinter printer(BuiltInForms());
  {
    // More ids announced than the block holds: not numbered at all.
    PaperRecordSet papers({{u"Letter", kLetterW, kLetterH, {}}, {u"A4", kA4W, kA4H, {}}});
    papers.ids()->Count = 3;
    AssignPaperIds(papers.ids(), papers.get(), printer.handle(), false);
    papers.ids()->Count = 2;
    EXPECT_EQ(papers.Ids(), (std::vector<uint16_t>{0, 0}));
  }
  {
    // Two ids, one paper record and one text: the second paper has neither
    // name nor size and is numbered.
    PaperRecordSet papers({{u"Letter", kLetterW, kLetterH, {}}, {u"A4", kA4W, kA4H, {}}});
    papers->Arrays[BddArrayIndex::PaperRecords].Count = 1;
    papers->Arrays[BddArrayIndex::PaperDisplayNames].Count = 1;
    FixupPaperIds(papers.ids(), papers.get(), printer.handle());
    EXPECT_EQ(papers.Ids(), (std::vector<uint16_t>{1, 258}));
    EXPECT_EQ(printer.Forms().size(), BuiltInForms().size());
  }
  {
    // A text without its terminator is no name: A4 is found by size only,
    // and the text is never handed to the spooler.
    PaperRecordSet papers({{u"A4", kA4W, kA4H, {}}, {u"Zz", 3000, 3000, {0, 0, 3000, 3000}}});
    BddArray& texts = papers->Arrays[BddArrayIndex::PaperDisplayNames];
    auto* bytes = static_cast<uint8_t*>(texts.Data);
    for (int i = 0; i < texts.TotalBytes; i += 2) {
      bytes[i] = 'X';
      bytes[i + 1] = 0;
    }
    FixupPaperIds(papers.ids(), papers.get(), printer.handle());
    EXPECT_EQ(papers.Ids(), (std::vector<uint16_t>{3, 258}));
    EXPECT_EQ(printer.Forms().size(), BuiltInForms().size());
  }
  // No ids array, no record: nothing happens.
  AssignPaperIds(nullptr, nullptr, printer.handle(), true);
  PaperRecordSet papers({{u"Letter", kLetterW, kLetterH, {}}});
  AssignPaperIds(papers.ids(), nullptr, printer.handle(), true);
  EXPECT_EQ(papers.Ids(), (std::vector<uint16_t>{0}));
}

}  // namespace
