// The font substitution table of a printer on the sample model: the resident
// families by font class, the TrueType families of the printer, the pairs
// stored in the model INI file and in "TTSubstTable", and the reader of that
// value.
#include "library/settings/font_subst.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lifecycle/support/font_subst_fixture.h"
#include "support/spooler_fixture.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"
#include "winplat/testing.h"

namespace {

using fstest::kFamilies;
using fstest::Records;

// The 30 printer fonts of class 3 in the order a built table lists them, sorted by name, which is
// not the order ResidentFamilyNames gives. PrinterFontIndex counts along this list, so the 9 in
// the saving test is CourierPS and its 27 is Univers. A row added or moved here shifts those
// numbers.
const std::vector<std::u16string> kClass3Sorted = {
    u"Albertus Extra Bold", u"Albertus Medium", u"Antique Olive", u"Arial",
    u"CG Omega", u"CG Times", u"Clarendon Condensed", u"Coronet",
    u"Courier", u"CourierPS", u"Garamond", u"Helvetica",
    u"Helvetica Narrow", u"ITC Avant Garde Gothic", u"ITC Avant Garde Gothic Demi",
    u"ITC Bookman Demi", u"ITC Bookman Light", u"ITC Zapf Chancery", u"ITC Zapf Dingbats",
    u"Letter Gothic", u"Marigold", u"New Century Schoolbook", u"Palatino",
    u"Symbol", u"SymbolPS", u"Times", u"Times New Roman",
    u"Univers", u"Univers Condensed", u"Wingdings"};

class FontSubstTest : public fstest::FontSubstFixture {
 protected:
  // The font class is worked out from NumPrinterFonts, so rewriting this one field of the loaded
  // description moves the printer to another class. A table that is already built has to be
  // released before the new count can show in it.
  void SetPrinterFontCount(int32_t count) {
    BddHeader* header = LockDescriptionData(description_.block());
    // An ASSERT leaves only this helper: after a failed lock the failure is recorded, but the
    // calling test runs on.
    ASSERT_NE(header, nullptr);
    header->NumPrinterFonts = count;
    UnlockDescriptionData(description_.block());
  }
  // A null table gives an empty list, so cases that expect no table can compare a size of 0
  // without a branch of their own.
  static std::vector<std::u16string> PrinterNames(const FontSubstTable* table) {
    std::vector<std::u16string> out;
    for (LONG i = 0; table != nullptr && i < table->PrinterFontCount; ++i)
      out.emplace_back(table->PrinterFontEntries[i].Name);
    return out;
  }
};

// ---- resident families ----

TEST(FontSubstResidentTest, TheFirstRowOfEachFamilyOfTheClass) {
  // This is the order of the resident rows themselves. The table built from them sorts the names,
  // so the same three come out there as CG Times, Courier, Univers.
  EXPECT_EQ(ResidentFamilyNames(1),
            (std::vector<std::u16string_view>{u"Courier", u"CG Times", u"Univers"}));
  const std::vector<std::u16string_view> class2 = ResidentFamilyNames(2);
  ASSERT_EQ(class2.size(), 17u);
  EXPECT_EQ(class2[3], u"Univers Condensed");
  EXPECT_EQ(class2[13], u"Arial");
  EXPECT_EQ(class2[15], u"Times New Roman");
  EXPECT_EQ(class2[16], u"Wingdings");
  const std::vector<std::u16string_view> class3 = ResidentFamilyNames(3);
  ASSERT_EQ(class3.size(), 30u);
  EXPECT_EQ(class3[17], u"Helvetica");
  EXPECT_EQ(class3[25], u"Times");
  // The last row here, yet entry 9 of the sorted table; an index taken from one order must not be
  // used in the other.
  EXPECT_EQ(class3[29], u"CourierPS");
  // Numbers that are no font class give an empty list, which is what the table builder meets for
  // class 0.
  EXPECT_TRUE(ResidentFamilyNames(0).empty());
  EXPECT_TRUE(ResidentFamilyNames(-1).empty());
}

TEST(FontSubstNamesTest, NamesCompareByLengthAndWithoutLetterCase) {
  // 26 capitals and 6 small letters fill all 32 places and leave no terminator, so the comparison
  // has to stop by itself at the end of a name field.
  const WCHAR full[32] = {u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K',
                          u'L', u'M', u'N', u'O', u'P', u'Q', u'R', u'S', u'T', u'U', u'V',
                          u'W', u'X', u'Y', u'Z', u'a', u'b', u'c', u'd', u'e', u'f'};
  // 35 letters whose first 32 match the array above but for case. Equality shows that XYZ, beyond
  // the length of a field, is not looked at.
  const WCHAR fullLower[] = u"abcdefghijklmnopqrstuvwxyzabcdefXYZ";
  const struct {
    const WCHAR* a;
    const WCHAR* b;
    bool equal;
  } cases[] = {
      {u"Arial", u"ARIAL", true},   {u"Arial", u"Arial ", false}, {u"Arial", u"Aria", false},
      {u"", u"", true},             {u"Times", u"Tms", false},    {full, fullLower, true},
      {nullptr, u"Arial", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    // Each pair is compared both ways round, which also puts the null name on either side.
    EXPECT_EQ(FontNameEquals(c.a, c.b), c.equal);
    EXPECT_EQ(FontNameEquals(c.b, c.a), c.equal);
  }
}

TEST_F(FontSubstTest, FontClassFollowsTheModelsPrinterFontCount) {
  // The counts 12, 45 and 80 stand for classes 1, 2 and 3 with 3, 17 and 30 families. They match
  // exactly: 13 and 81, one past a known count, give class 0 and no fonts, as 0 does.
  const struct {
    int32_t count;
    int fontClass;
    size_t printerFonts;
  } cases[] = {{12, 1, 3}, {45, 2, 17}, {80, 3, 30}, {0, 0, 0}, {13, 0, 0}, {81, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    CopySampleIni();
    SetPrinterFontCount(c.count);
    EXPECT_EQ(GetResidentFontClass(record_.get()), c.fontClass);
    // Without this the table of the previous count would be handed out again. Null releases the
    // tables of all printers.
    ReleaseFontSubstTable(nullptr);
    const FontSubstTable* table = GetFontSubstTable(record_.get());
    EXPECT_EQ(PrinterNames(table).size(), c.printerFonts);
    // The reference in the record follows the answer, including null for the three counts without
    // a class.
    EXPECT_EQ(record_->FontSubstTableRef, table);
  }
  SetPrinterFontCount(12);
  ReleaseFontSubstTable(nullptr);
  EXPECT_EQ(PrinterNames(GetFontSubstTable(record_.get())),
            (std::vector<std::u16string>{u"CG Times", u"Courier", u"Univers"}));
  // Font mode 4 wins over the count, which is still the valid 12 here.
  record_->FontMode = 4;
  EXPECT_EQ(GetResidentFontClass(record_.get()), 0);
}

// ---- the table ----

TEST_F(FontSubstTest, TheSampleModelsTableWithNothingChosen) {
  CopySampleIni();
  const std::string ini = ReadIni();
  FontSubstTable* table = GetFontSubstTable(record_.get());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(record_->FontSubstTableRef, table);
  EXPECT_EQ(TrueTypeNames(table), kFamilies);
  // An empty string in Choices means that the family has no printer font chosen.
  EXPECT_EQ(Choices(table), std::vector<std::u16string>(kFamilies.size(), u""));
  EXPECT_EQ(PrinterNames(table), kClass3Sorted);
  // The pairs read from the file are needed only while the choices are matched and are not kept in
  // the finished table.
  EXPECT_EQ(table->Pairs, nullptr);
  // A count of 0 is no pairs: the file is not written again.
  EXPECT_EQ(ReadIni(), ini);
  // The printer data stays unwritten as well; storing happens for the defaults and on a save, not
  // on a plain read.
  EXPECT_TRUE(Stored().empty());
  // The table serves every later request of the printer.
  EXPECT_EQ(GetFontSubstTable(record_.get()), table);
}

TEST_F(FontSubstTest, NoTableWithoutFamiliesFontsOrAPrinter) {
  CopySampleIni();
  // An address that is no table, compared but not followed. It tells a reference that was left
  // alone from one that was set to null.
  auto* sentinel = reinterpret_cast<FontSubstTable*>(uintptr_t{0x1234});
  record_->FontSubstTableRef = sentinel;
  record_->FontMode = 4;
  EXPECT_EQ(GetFontSubstTable(record_.get()), nullptr);
  EXPECT_EQ(record_->FontSubstTableRef, sentinel) << "font mode 4 leaves the reference alone";
  record_->FontMode = 0;

  // 13 is no font class. Unlike font mode 4, this failure clears the reference.
  SetPrinterFontCount(13);
  EXPECT_EQ(GetFontSubstTable(record_.get()), nullptr);
  EXPECT_EQ(record_->FontSubstTableRef, nullptr);
  SetPrinterFontCount(80);

  {
    // While this object lives there are no TrueType families to list. The block ends its life so
    // that the last expectation finds the families again.
    fonttest::FontFolder empty;
    record_->FontSubstTableRef = sentinel;
    EXPECT_EQ(GetFontSubstTable(record_.get()), nullptr);
    EXPECT_EQ(record_->FontSubstTableRef, nullptr);
  }
  // A printer the spooler does not know has no table, even with the description still loaded in
  // the record.
  record_.SetName(u"Not Installed");
  EXPECT_EQ(GetFontSubstTable(record_.get()), nullptr);
  record_.SetName(u"Sample");
  // The failures before this are not remembered: the same record gets its table once every
  // condition holds again.
  EXPECT_NE(GetFontSubstTable(record_.get()), nullptr);
}

TEST_F(FontSubstTest, WithNothingStoredTheDefaultsByNameAreChosenAndStored) {
  // The precondition of the case: a missing file means nothing was ever stored, whereas a file
  // with Count=0 means that the user chose nothing and gets no defaults.
  ASSERT_FALSE(std::filesystem::exists(IniPath()));
  const FontSubstTable* table = GetFontSubstTable(record_.get());
  ASSERT_NE(table, nullptr);
  // A default needs a printer font of the same whole name. Courier New is not given Courier, and
  // Zeta Grotesk has no namesake, so both stay empty.
  EXPECT_EQ(Choices(table), (std::vector<std::u16string>{u"Arial", u"", u"Helvetica",
                                                         u"Times New Roman", u""}));
  EXPECT_EQ(ReadIni(),
            "[SubFontCount]\r\nCount=3\r\n[SubFonts]\r\nArial=Arial\r\nHelvetica=Helvetica\r\n"
            "Times New Roman=Times New Roman\r\n");
  // The same three pairs go to the printer data, so both stores agree from the first request on.
  EXPECT_EQ(Stored(), Records({{u"Arial", u"Arial"},
                               {u"Helvetica", u"Helvetica"},
                               {u"Times New Roman", u"Times New Roman"}}));
}

// Each case sets the count against the lines that really follow. A pair takes effect only if it
// lies within the count and both names are known; the names are matched without letter case, and
// the choice shows the spelling of the table, as times becoming Times.
TEST_F(FontSubstTest, StoredPairsAreReadUpToTheCountAndTheLinesThatExist) {
  const struct {
    const char* name;
    std::string ini;
    std::vector<std::u16string> choices;
  } cases[] = {
      {"count below the lines",
       "[SubFontCount]\r\nCount=2\r\n[SubFonts]\r\nArial=Univers\r\nCourier New=CourierPS\r\n"
       "Zeta Grotesk=Times\r\n",
       {u"Univers", u"CourierPS", u"", u"", u""}},
      {"count past the lines",
       "[SubFontCount]\r\nCount=9\r\n[SubFonts]\r\nZeta Grotesk=times\r\n",
       {u"", u"", u"", u"", u"Times"}},
      {"pairs that match nothing are dropped",
       "[SubFontCount]\r\nCount=4\r\n[SubFonts]\r\nNonesuch=Courier\r\nArial=No Such Font\r\n"
       "helvetica=palatino\r\nCourier New=\r\n",
       {u"", u"", u"Palatino", u"", u""}},
      {"a negative count",
       "[SubFontCount]\r\nCount=-7\r\n[SubFonts]\r\nArial=Univers\r\n",
       {u"", u"", u"", u"", u""}},
      {"a count without its lines", "[SubFontCount]\r\nCount=3\r\n", {u"", u"", u"", u"", u""}},
      {"a family name longer than a name field",
       "[SubFontCount]\r\nCount=2\r\n[SubFonts]\r\n"
       "Arial Arial Arial Arial Arial Arial Arial=Univers\r\nArial=Courier\r\n",
       {u"Courier", u"", u"", u"", u""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni(c.ini);
    // Each case writes its file first and then drops the table, since a table in memory would hide
    // the new text.
    ReleaseFontSubstTable(nullptr);
    const FontSubstTable* table = GetFontSubstTable(record_.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Choices(table), c.choices);
    EXPECT_EQ(table->Pairs, nullptr);
    // Cleared together with the pointer, so no count is left behind for pairs that are gone.
    EXPECT_EQ(table->PairCount, 0);
    EXPECT_EQ(ReadIni(), c.ini) << "reading never writes";
  }
}

TEST_F(FontSubstTest, TablesAreKeptPerPrinter) {
  CopySampleIni();
  ASSERT_TRUE(AddTestPrinter(u"Second", bddtest::Wide(printer_.description()).c_str(), 3,
                             u"FILE:", u"Sample Driver"));
  // A second printer on the same description, so only the printer name can keep the two tables
  // apart.
  dditest::RecordImage second;
  second->DescriptionHandle = description_.block();
  second.SetName(u"Second");
  // Both printers share the description file and with it this INI file, so each table starts with
  // Arial set to Univers.
  WriteIni("[SubFontCount]\r\nCount=1\r\n[SubFonts]\r\nArial=Univers\r\n");
  FontSubstTable* sample = GetFontSubstTable(record_.get());
  FontSubstTable* other = GetFontSubstTable(second.get());
  ASSERT_NE(sample, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(sample, other);
  sample->TrueTypeEntries[0].PrinterFontIndex = -1;
  EXPECT_EQ(Choices(other)[0], u"Univers") << "one printer's choices are not the other's";

  // A release by record drops the table of that printer alone and clears its reference; the next
  // line finds the other printer's table at its old address.
  ReleaseFontSubstTable(second.get());
  EXPECT_EQ(second->FontSubstTableRef, nullptr);
  EXPECT_EQ(GetFontSubstTable(record_.get()), sample);
  EXPECT_EQ(Choices(GetFontSubstTable(second.get()))[0], u"Univers") << "built again from the INI";
}

TEST_F(FontSubstTest, TwoThreadsAskingAtOnceGetOneTable) {
  CopySampleIni();
  // A record of its own for each thread, both naming the same printer. The threads then meet only
  // in the shared tables and do not write the same reference field.
  dditest::RecordImage other;
  other->DescriptionHandle = description_.block();
  other.SetName(u"Sample");
  FontSubstTable* first = nullptr;
  FontSubstTable* second = nullptr;
  std::thread a([&] { first = GetFontSubstTable(record_.get()); });
  std::thread b([&] { second = GetFontSubstTable(other.get()); });
  a.join();
  b.join();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(GetFontSubstTable(record_.get()), first);
  EXPECT_EQ(other->FontSubstTableRef, first);
}

// ---- saving ----

TEST_F(FontSubstTest, SavedChoicesGoToTheIniFileAndThePrinterDataAndAreReadBack) {
  CopySampleIni();
  FontSubstTable* table = GetFontSubstTable(record_.get());
  ASSERT_NE(table, nullptr);
  // The indexes on the left follow the sorted TrueType families, those on the right the sorted
  // printer fonts.
  table->TrueTypeEntries[1].PrinterFontIndex = 9;   // Courier New: CourierPS
  table->TrueTypeEntries[4].PrinterFontIndex = 27;  // Zeta Grotesk: Univers
  // The list has 30 fonts, so 29 is the last index. A value past it is saved as no choice, which
  // makes the answer 2 and not 3.
  table->TrueTypeEntries[3].PrinterFontIndex = 30;  // past the list: none
  EXPECT_EQ(SaveFontSubstitutions(record_.get(), table), 2);
  const std::string ini = ReadIni();
  EXPECT_NE(ini.find("[SubFontCount]\r\nCount=2\r\n"), std::string::npos);
  // Pairs are written in the order of the TrueType families and families without a choice leave no
  // line.
  EXPECT_NE(ini.find("[SubFonts]\r\nCourier New=CourierPS\r\nZeta Grotesk=Univers\r\n"),
            std::string::npos);
  EXPECT_NE(ini.find("[Watermarks]"), std::string::npos) << "the other sections stay";
  EXPECT_EQ(Stored(), Records({{u"Courier New", u"CourierPS"}, {u"Zeta Grotesk", u"Univers"}}));

  // Dropping the table makes the next request read the file, so the comparison is not with the
  // choices still in memory.
  ReleaseFontSubstTable(nullptr);
  EXPECT_EQ(Choices(GetFontSubstTable(record_.get())),
            (std::vector<std::u16string>{u"", u"CourierPS", u"", u"", u"Univers"}));
}

TEST_F(FontSubstTest, SavingNoPairsEndsTheStoredValueToo) {
  FontSubstTable* table = GetFontSubstTable(record_.get());  // stores the defaults
  ASSERT_NE(table, nullptr);
  // One pair takes one record of 128 bytes, so the three defaults take 384.
  ASSERT_EQ(fstest::Records({{u"Arial", u"Arial"}}).size() * 3, Stored().size());
  for (LONG i = 0; i < table->TrueTypeCount; ++i) table->TrueTypeEntries[i].PrinterFontIndex = -1;
  EXPECT_EQ(SaveFontSubstitutions(record_.get(), table), 0);
  EXPECT_EQ(ReadIni(), "[SubFontCount]\r\nCount=0\r\n");
  // With no pairs the value becomes one zeroed record. Its empty family name ends the list for a
  // reader, and the defaults stored earlier are overwritten.
  EXPECT_EQ(Stored(), std::vector<uint8_t>(sizeof(TTSubstRecord), 0));
  EXPECT_TRUE(ParseTTSubstTable(Stored()).empty());
}

TEST_F(FontSubstTest, AFailedPrinterDataWriteIsReportedAndTheIniFileIsWrittenAnyway) {
  CopySampleIni();
  // An older value that differs from the new choice, so that a write which slipped through would
  // show.
  printer_.SetValue(u"TTSubstTable", REG_BINARY, Records({{u"Arial", u"Times"}}));
  FontSubstTable* table = GetFontSubstTable(record_.get());
  ASSERT_NE(table, nullptr);
  table->TrueTypeEntries[0].PrinterFontIndex = 27;
  WinPlatTestRefusePrinterData(ERROR_ACCESS_DENIED);
  // -1 reports the printer data only; the INI file already holds the new pair by then.
  EXPECT_EQ(SaveFontSubstitutions(record_.get(), table), -1);
  WinPlatTestRefusePrinterData(0);
  EXPECT_NE(ReadIni().find("[SubFonts]\r\nArial=Univers\r\n"), std::string::npos);
  EXPECT_EQ(Stored(), Records({{u"Arial", u"Times"}})) << "the old value stays";
  // Nothing stored yet and a refused write: the defaults still apply.
  std::filesystem::remove(IniPath());
  ReleaseFontSubstTable(nullptr);
  WinPlatTestRefusePrinterData(ERROR_ACCESS_DENIED);
  // The printer data still pairs Arial with Times, yet the default by name is chosen: building a
  // table does not take its choices from that value.
  EXPECT_EQ(Choices(GetFontSubstTable(record_.get()))[0], u"Arial");
  WinPlatTestRefusePrinterData(0);
}

TEST_F(FontSubstTest, RecordsEndEachNameWithinItsField) {
  using Name = WCHAR[kFontNameChars];
  // Zeroed arrays supply the terminators, since the copies of 14 bytes below bring just the seven
  // letters of each font name.
  Name families[2] = {}, fonts[2] = {};
  for (int i = 0; i < 31; ++i) families[0][i] = u'a';
  for (int i = 0; i < 32; ++i) families[1][i] = u'b';  // fills its field
  std::memcpy(fonts[0], u"Courier", 14);
  std::memcpy(fonts[1], u"Univers", 14);
  ASSERT_EQ(WriteTTSubstTable(printer_.handle(), 2, families, fonts), 1);
  const std::vector<uint8_t> stored = Stored();
  ASSERT_EQ(stored.size(), 256u);
  // A record is 64 bytes of family name and 64 of font name. Byte 60 starts the 31st character and
  // byte 62 the 32nd, which has to be the terminator.
  EXPECT_EQ(stored[60], 'a');
  EXPECT_EQ(stored[62], 0);
  EXPECT_EQ(stored[63], 0);
  EXPECT_EQ(stored[128 + 60], 'b');
  EXPECT_EQ(stored[128 + 62], 0) << "a full name is cut so that it ends";
  EXPECT_EQ(ParseTTSubstTable(stored)[1].trueTypeName, std::u16string(31, u'b'));
  EXPECT_EQ(WriteTTSubstTable(nullptr, 2, families, fonts), 0);
  EXPECT_EQ(WriteTTSubstTable(printer_.handle(), 1, nullptr, fonts), 0);
}

TEST_F(FontSubstTest, NamedPrinterDataIsWrittenOnlyUnderItsNamesAndWhenItChanges) {
  const std::vector<uint8_t> bytes = Records({{u"Arial", u"Univers"}});
  EXPECT_EQ(WriteNamedPrinterData(printer_.handle(), 0, bytes.data(), 128), 1);
  EXPECT_EQ(Stored(), bytes);
  // Unchanged bytes need no write, so a refusing spooler does not fail it.
  WinPlatTestRefusePrinterData(ERROR_ACCESS_DENIED);
  EXPECT_EQ(WriteNamedPrinterData(printer_.handle(), 0, bytes.data(), 128), 1);
  // A different length counts as a change, needs a real write and therefore meets the refusal.
  EXPECT_EQ(WriteNamedPrinterData(printer_.handle(), 0, bytes.data(), 64), 0);
  WinPlatTestRefusePrinterData(0);
  // Numbers outside the list of names, and entries of it that hold none, fail before anything is
  // written.
  for (int entry : {-1, 1, 2, 4, 35, 36}) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(WriteNamedPrinterData(printer_.handle(), entry, bytes.data(), 128), 0);
  }
  EXPECT_EQ(std::u16string(NamedPrinterDataName(3)), u"OldPort");
}

// ---- reading the value ----

TEST(FontSubstReaderTest, WholeRecordsUpToTheFirstEmptyFamily) {
  // 32 times x and 32 times y with no zero between them. A reader that looked for a terminator
  // instead of the field's end would run the family name on into the font name.
  std::vector<uint8_t> unterminated = fstest::RecordBytes(u"", u"");
  for (size_t i = 0; i < 64; i += 2) unterminated[i] = 'x';
  for (size_t i = 64; i < 128; i += 2) unterminated[i] = 'y';
  const std::vector<uint8_t> two = Records({{u"Arial", u"Univers"}, {u"Helvetica", u"Times"}});
  std::vector<uint8_t> shortTail = two;
  // 228 bytes hold one whole record and 100 bytes of the next; the partial one is dropped.
  shortTail.resize(128 + 100);
  // The middle record has a font but no family. It ends the list, so the valid third record is not
  // read either.
  std::vector<uint8_t> endsEarly = Records({{u"Arial", u"Univers"}, {u"", u"Times"},
                                            {u"Helvetica", u"Times"}});
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
  } cases[] = {
      {"two records", two, {{u"Arial", u"Univers"}, {u"Helvetica", u"Times"}}},
      {"a short tail", shortTail, {{u"Arial", u"Univers"}}},
      {"shorter than a record", std::vector<uint8_t>(two.begin(), two.begin() + 127), {}},
      {"empty", {}, {}},
      {"an empty family ends the list", endsEarly, {{u"Arial", u"Univers"}}},
      {"names that fill their fields", unterminated,
       {{std::u16string(32, u'x'), std::u16string(32, u'y')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TTSubstPair> pairs = ParseTTSubstTable(c.bytes);
    // Stops here on a wrong count, because the loop below indexes both lists by the same number.
    ASSERT_EQ(pairs.size(), c.pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      EXPECT_EQ(pairs[i].trueTypeName, c.pairs[i].first);
      EXPECT_EQ(pairs[i].printerFontName, c.pairs[i].second);
    }
  }
}

}  // namespace
