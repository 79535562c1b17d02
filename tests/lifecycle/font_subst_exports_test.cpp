// The six font-substitution exports on the sample model: an edit's life on
// one record, the list selectors, choices saved to the model INI file and to
// "TTSubstTable" and read back, a refused printer-data write, records that
// carry an edit's addresses without owning it, and both modules' exports.
#include "library/settings/font_subst_exports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/settings/font_subst.h"
#include "lifecycle/support/font_subst_fixture.h"
#include "winplat/kernel.h"
#include "winplat/testing.h"

namespace {

using fstest::kFamilies;
using fstest::Records;
using Name = WCHAR[kFontNameChars];

// Each number is both an index into SubstPrinterFonts and the value a SubstMapping entry holds.
// The open test finds "Univers" at 27 and the list test finds "Times" at 25, so a change to the
// sample's 30 printer fonts that moves a name breaks these numbers first.
constexpr LONG kCourierPS = 9;  // positions in the sorted class-3 list
constexpr LONG kTimes = 25;
constexpr LONG kUnivers = 27;

// Runs each test on one settings record that carries the edit. Mapping and NamesOf read the edit's
// arrays straight from that record, so a test can compare what an export answers with what the
// edit really holds.
class FontSubstExportsTest : public fstest::FontSubstFixture {
 protected:
  void SetUp() override {
    fstest::FontSubstFixture::SetUp();
    CopySampleIni();
  }
  void TearDown() override {
    // Mode 1 discards the edit, so cleaning up after a test that stopped early writes no choices.
    // It has to come before the base class takes down what the edit was opened on.
    if (record_->FontSubstReady == 1) DDICloseFontSubstitutions(record_.get(), 1);
    fstest::FontSubstFixture::TearDown();
  }
  DriverDevmode* r() { return record_.get(); }
  // Returns a copy of the edit's indices: entry i is the printer font position chosen for TrueType
  // family i, or -1 for none. The length comes from SubstTrueTypeCount, and a record without a
  // mapping gives an empty vector.
  std::vector<LONG> Mapping() {
    const auto* indices = static_cast<const LONG*>(record_->SubstMapping);
    return indices == nullptr ? std::vector<LONG>{}
                              : std::vector<LONG>(indices, indices + record_->SubstTrueTypeCount);
  }
  // Reads the block as count back-to-back fields of kFontNameChars characters and cuts each at its
  // terminator. What follows the terminator is not compared here, so the list test checks a
  // field's tail by itself.
  static std::vector<std::u16string> NamesOf(const void* names, size_t count) {
    std::vector<std::u16string> out;
    const auto* n = static_cast<const Name*>(names);
    for (size_t i = 0; i < count; ++i) out.emplace_back(n[i], std::char_traits<WCHAR>::length(n[i]));
    return out;
  }
  // Hands back the text and puts the answer code in *code, so that one call shows both. The two
  // are separate results: a family without a choice gives empty text together with
  // kFontSubstNoSubstitution.
  std::u16string SubstitutionOf(const WCHAR* family, DWORD* code) {
    std::vector<WCHAR> buffer = dditest::MarkedBuffer(kFontNameChars);
    *code = DDIGetSubstitutionFont(r(), family, buffer.data());
    return dditest::TextOf(buffer);
  }
};

// No edit is open on these records either, yet the answer is kFontSubstBadRecord and not
// kFontSubstNotOpen: the record itself is checked before its edit.
TEST_F(FontSubstExportsTest, EveryExportRefusesARecordThatIsNotThisDrivers) {
  dditest::RecordImage foreign;
  // Each of the two records has one size field changed, so either mismatch alone must be enough
  // for a refusal.
  foreign->PrivateSize = 743;
  dditest::RecordImage shortExtent;
  shortExtent->Public.dmDriverExtra = 100;
  WCHAR buffer[kFontNameChars];
  SHORT count;
  for (DriverDevmode* bad : {static_cast<DriverDevmode*>(nullptr), foreign.get(), shortExtent.get()}) {
    EXPECT_EQ(DDIOpenFontSubstitutions(bad), kFontSubstBadRecord);
    EXPECT_EQ(DDICloseFontSubstitutions(bad, 0), kFontSubstBadRecord);
    EXPECT_EQ(DDIGetSubstitutionFont(bad, u"Arial", buffer), kFontSubstBadRecord);
    EXPECT_EQ(DDISetSubstitutionFont(bad, u"Arial", nullptr), kFontSubstBadRecord);
    EXPECT_EQ(DDIGetSubstitutionFontList(bad, 1, nullptr, nullptr, nullptr, &count, nullptr),
              kFontSubstBadRecord);
    EXPECT_EQ(DDISetDefaultFontSubstitution(bad), kFontSubstBadRecord);
  }
}

// The arguments are ones an open edit would accept: a valid close mode, a real family, and
// selector 1 with its count output. The missing edit is then the one reason left to refuse.
TEST_F(FontSubstExportsTest, WithoutAnOpenEditEveryExportButOpenAnswersNine) {
  WCHAR buffer[kFontNameChars];
  SHORT count;
  EXPECT_EQ(DDICloseFontSubstitutions(r(), 0), kFontSubstNotOpen);
  EXPECT_EQ(DDIGetSubstitutionFont(r(), u"Arial", buffer), kFontSubstNotOpen);
  EXPECT_EQ(DDISetSubstitutionFont(r(), u"Arial", nullptr), kFontSubstNotOpen);
  EXPECT_EQ(DDIGetSubstitutionFontList(r(), 1, nullptr, nullptr, nullptr, &count, nullptr),
            kFontSubstNotOpen);
  EXPECT_EQ(DDISetDefaultFontSubstitution(r()), kFontSubstNotOpen);
}

TEST_F(FontSubstExportsTest, OpenFillsTheEditFromTheTableAndCloseEndsIt) {
  // The INI text must be in place before the first open, because that open builds the table from
  // it. "Courier New" is family 1, so its pair shows up as kCourierPS in entry 1 of the mapping.
  WriteIni("[SubFontCount]\r\nCount=1\r\n[SubFonts]\r\nCourier New=CourierPS\r\n");
  ASSERT_EQ(DDIOpenFontSubstitutions(r()), kFontSubstDone);
  EXPECT_EQ(record_->FontSubstReady, 1);
  EXPECT_EQ(record_->SubstTrueTypeCount, 5);
  EXPECT_EQ(record_->SubstPrinterFontCount, 30);
  EXPECT_NE(record_->FontSubstTableRef, nullptr);
  EXPECT_EQ(NamesOf(record_->SubstTrueTypeFonts, 5), kFamilies);
  EXPECT_EQ(NamesOf(record_->SubstPrinterFonts, 30)[kUnivers], u"Univers");
  EXPECT_EQ(Mapping(), (std::vector<LONG>{-1, kCourierPS, -1, -1, -1}));

  // Opens don't nest. The second one is refused and changes nothing, so the single close further
  // down ends the edit and the close after it answers kFontSubstNotOpen.
  EXPECT_EQ(DDIOpenFontSubstitutions(r()), kFontSubstAlreadyOpen);
  // Modes 0 (save) and 1 (discard) are accepted; 2 is refused before anything is released, which
  // leaves the caller free to close again with a proper mode.
  EXPECT_EQ(DDICloseFontSubstitutions(r(), 2), kFontSubstBadMode);
  EXPECT_EQ(record_->FontSubstReady, 1) << "the edit stays open";
  EXPECT_EQ(DDICloseFontSubstitutions(r(), 1), kFontSubstDone);
  EXPECT_EQ(record_->FontSubstReady, 0);
  EXPECT_EQ(record_->SubstTrueTypeFonts, nullptr);
  EXPECT_EQ(record_->SubstPrinterFonts, nullptr);
  EXPECT_EQ(record_->SubstMapping, nullptr);
  EXPECT_EQ(DDICloseFontSubstitutions(r(), 1), kFontSubstNotOpen);
}

// Mode 0 writes even when nothing was edited: the pair came from the INI file alone, and after the
// close it is in the printer data too. The INI text must come out byte for byte the same.
TEST_F(FontSubstExportsTest, ClosingWithoutChangesSavesTheChoicesAsTheyWere) {
  WriteIni("[SubFontCount]\r\nCount=1\r\n[SubFonts]\r\nCourier New=CourierPS\r\n");
  ASSERT_EQ(DDIOpenFontSubstitutions(r()), kFontSubstDone);
  EXPECT_EQ(DDICloseFontSubstitutions(r(), 0), kFontSubstDone);
  EXPECT_EQ(Stored(), Records({{u"Courier New", u"CourierPS"}}));
  EXPECT_EQ(ReadIni(), "[SubFontCount]\r\nCount=1\r\n[SubFonts]\r\nCourier New=CourierPS\r\n");
}

TEST_F(FontSubstExportsTest, SetAndGetOneFamilysPrinterFont) {
  ASSERT_EQ(DDIOpenFontSubstitutions(r()), kFontSubstDone);
  // The rows run in order on one edit, and the mapping checked after the loop is their combined
  // result. Names match without regard to case, but as whole names: "Univers Cd" is refused
  // although "Univers" is listed. A null font clears a choice, while an empty one is an error.
  const struct {
    const WCHAR* family;
    const WCHAR* font;
    DWORD code;
  } sets[] = {
      {u"courier new", u"courierps", kFontSubstDone},
      {u"Zeta Grotesk", u"Univers", kFontSubstDone},
      {u"Zeta Grotesk", u"", kFontSubstBadPrinterFont},
      {u"Zeta Grotesk", u"Univers Cd", kFontSubstBadPrinterFont},
      {u"Nonesuch", u"Univers", kFontSubstBadTrueTypeFont},
      {u"", u"Univers", kFontSubstBadTrueTypeFont},
      {nullptr, u"Univers", kFontSubstBadTrueTypeFont},
      {u"Helvetica", u"Times", kFontSubstDone},
      {u"Helvetica", nullptr, kFontSubstDone},
  };
  for (const auto& s : sets) {
    SCOPED_TRACE(testing::Message() << (s.family ? fstest::Narrow(s.family) : "null") << " -> "
                                    << (s.font ? fstest::Narrow(s.font) : "null"));
    EXPECT_EQ(DDISetSubstitutionFont(r(), s.family, s.font), s.code);
  }
  // Zeta Grotesk keeps kUnivers from its second row, since the two refused rows after it change
  // nothing. Helvetica was set to Times and then cleared by the null font, so it is back at -1.
  EXPECT_EQ(Mapping(), (std::vector<LONG>{-1, kCourierPS, -1, -1, kUnivers}));

  DWORD code = 99;
  // The answer has the list's own spelling, "CourierPS", although the choice was made as
  // "courierps": the edit keeps a position and not the caller's text.
  EXPECT_EQ(SubstitutionOf(u"Courier New", &code), u"CourierPS");
  EXPECT_EQ(code, kFontSubstDone);
  EXPECT_EQ(SubstitutionOf(u"Helvetica", &code), u"");
  EXPECT_EQ(code, kFontSubstNoSubstitution);
  SubstitutionOf(u"Nonesuch", &code);
  EXPECT_EQ(code, kFontSubstBadTrueTypeFont);
  SubstitutionOf(u"", &code);
  EXPECT_EQ(code, kFontSubstBadTrueTypeFont);
  EXPECT_EQ(DDIGetSubstitutionFont(r(), u"Arial", nullptr), kFontSubstBadPrinterFont);
  dditest::ReadOnlyTail pages;
  ASSERT_TRUE(pages.ready());
  // Arial has no choice at this point, yet the answer is about the buffer. The output is checked
  // for a whole name field before the choice is looked up, and nothing is written to it.
  EXPECT_EQ(DDIGetSubstitutionFont(r(), u"Arial", pages.Tail(kFontNameChars, 1)),
            kFontSubstBadPrinterFont);
  EXPECT_TRUE(pages.Untouched());

  // An index the plug-in wrote past the list names no font.
  static_cast<LONG*>(record_->SubstMapping)[0] = 4000;
  // The mapping lies in memory the caller can write, so its entries are checked against the list
  // on reading. 4000 is past the 30 printer fonts and is treated like -1.
  EXPECT_EQ(SubstitutionOf(u"Arial", &code), u"");
  EXPECT_EQ(code, kFontSubstNoSubstitution);
}

// The selector is a set of bits: 1 is the TrueType count, 2 the printer font count, 4 the family
// names, 8 the printer font names and 16 the indices. Counts can be asked for together (3), and so
// can the lists (28 = 4 + 8 + 16).
TEST_F(FontSubstExportsTest, ListSelectors) {
  WriteIni("[SubFontCount]\r\nCount=1\r\n[SubFonts]\r\nArial=Times\r\n");
  ASSERT_EQ(DDIOpenFontSubstitutions(r()), kFontSubstDone);
  Name printers[30], families[5];
  LONG indices[5];
  SHORT printerCount = 0, trueTypeCount = 0;

  // 5 is 1 + 4, a count together with a list. That mix is refused as a selector, before the
  // missing family buffer is noticed.
  EXPECT_EQ(DDIGetSubstitutionFontList(r(), 5, nullptr, &printerCount, nullptr, &trueTypeCount,
                                       nullptr),
            kFontSubstBadSelector);
  // The record's count is zeroed to show that asking for the TrueType count also puts it back into
  // the record, even though the call as a whole fails on the missing printer count.
  record_->SubstTrueTypeCount = 0;
  EXPECT_EQ(DDIGetSubstitutionFontList(r(), 3, nullptr, nullptr, nullptr, &trueTypeCount, nullptr),
            kFontSubstNoPrinterCount);
  EXPECT_EQ(trueTypeCount, 5) << "stored before the printer count was missed";
  EXPECT_EQ(record_->SubstTrueTypeCount, 5);
  EXPECT_EQ(DDIGetSubstitutionFontList(r(), 1, nullptr, &printerCount, nullptr, nullptr, nullptr),
            kFontSubstNoTrueTypeCount);
  // 0x10002 cut to 16 bits is 2, so this asks for the printer font count alone and needs no
  // TrueType output.
  EXPECT_EQ(DDIGetSubstitutionFontList(r(), 0x10002, nullptr, &printerCount, nullptr, nullptr,
                                       nullptr),
            kFontSubstDone)
      << "the selector is taken as 16 bits";
  EXPECT_EQ(printerCount, 30);

  EXPECT_EQ(DDIGetSubstitutionFontList(r(), 4, nullptr, nullptr, nullptr, nullptr, nullptr),
            kFontSubstNoNames);
  EXPECT_EQ(DDIGetSubstitutionFontList(r(), 8, nullptr, nullptr, nullptr, nullptr, nullptr),
            kFontSubstNoNames);
  EXPECT_EQ(DDIGetSubstitutionFontList(r(), 16, nullptr, nullptr, nullptr, nullptr, nullptr),
            kFontSubstNoIndices);
  // Both name buffers are given here, so the answer names the one output still missing from the
  // three that 28 asks for.
  EXPECT_EQ(DDIGetSubstitutionFontList(r(), 28, printers[0], nullptr, families[0], nullptr,
                                       nullptr),
            kFontSubstNoIndices);

  // The edit's indices are replaced by the table's.
  static_cast<LONG*>(record_->SubstMapping)[4] = kUnivers;
  // The fill makes leftovers visible: a zero in the last character of a name field can then have
  // come only from the copy, not from the buffer's earlier content.
  std::memset(printers, 0xEE, sizeof printers);
  std::memset(families, 0xEE, sizeof families);
  std::memset(indices, 0xEE, sizeof indices);
  EXPECT_EQ(DDIGetSubstitutionFontList(r(), 28, printers[0], nullptr, families[0], nullptr,
                                       indices),
            kFontSubstDone);
  EXPECT_EQ(NamesOf(families, 5), kFamilies);
  EXPECT_EQ(NamesOf(printers, 30)[kTimes], u"Times");
  EXPECT_EQ(printers[0][std::char_traits<WCHAR>::length(printers[0])], 0);
  EXPECT_EQ(printers[29][kFontNameChars - 1], 0) << "each name field is copied whole";
  EXPECT_EQ(std::vector<LONG>(indices, indices + 5), (std::vector<LONG>{kTimes, -1, -1, -1, -1}));
  // Asking for the indices also resets the edit: entry 4, set to kUnivers just above, is -1 again.
  // A caller that fetches the list after making choices loses those it hasn't saved.
  EXPECT_EQ(Mapping(), (std::vector<LONG>{kTimes, -1, -1, -1, -1}));

  // An output that can't be written for the whole list is refused untouched.
  dditest::ReadOnlyTail pages;
  ASSERT_TRUE(pages.ready());
  // The length asked of the buffer is that of all five family names, so room for just some of them
  // isn't accepted.
  EXPECT_EQ(DDIGetSubstitutionFontList(r(), 4, nullptr, nullptr, pages.Tail(5 * 32, 1), nullptr,
                                       nullptr),
            kFontSubstNoNames);
  EXPECT_TRUE(pages.Untouched());
}

TEST_F(FontSubstExportsTest, SavedChoicesAreStoredInBothPlacesAndReadBack) {
  ASSERT_EQ(DDIOpenFontSubstitutions(r()), kFontSubstDone);
  ASSERT_EQ(DDISetSubstitutionFont(r(), u"Arial", u"Univers"), kFontSubstDone);
  ASSERT_EQ(DDISetSubstitutionFont(r(), u"Zeta Grotesk", u"CourierPS"), kFontSubstDone);
  EXPECT_EQ(DDICloseFontSubstitutions(r(), 0), kFontSubstDone);
  // Kept whole, so that the discarding close later on can be shown to leave the file unchanged to
  // the byte.
  const std::string ini = ReadIni();
  EXPECT_NE(ini.find("[SubFontCount]\r\nCount=2\r\n"), std::string::npos);
  EXPECT_NE(ini.find("[SubFonts]\r\nArial=Univers\r\nZeta Grotesk=CourierPS\r\n"),
            std::string::npos);
  EXPECT_EQ(Stored(), Records({{u"Arial", u"Univers"}, {u"Zeta Grotesk", u"CourierPS"}}));

  // The next build of the table (another process, or after the module
  // left) reads them from the INI file.
  ReleaseFontSubstTable(nullptr);
  ASSERT_EQ(DDIOpenFontSubstitutions(r()), kFontSubstDone);
  EXPECT_EQ(Mapping(), (std::vector<LONG>{kUnivers, -1, -1, -1, kCourierPS}));

  // Discarding leaves both as they were.
  ASSERT_EQ(DDISetSubstitutionFont(r(), u"Arial", nullptr), kFontSubstDone);
  EXPECT_EQ(DDICloseFontSubstitutions(r(), 1), kFontSubstDone);
  EXPECT_EQ(ReadIni(), ini);
  EXPECT_EQ(Stored(), Records({{u"Arial", u"Univers"}, {u"Zeta Grotesk", u"CourierPS"}}));

  // No pairs left: an empty record ends the stored list.
  ASSERT_EQ(DDIOpenFontSubstitutions(r()), kFontSubstDone);
  // This open starts again from the saved pairs, since the clearing of Arial before it was
  // discarded. Both families therefore have to be cleared to reach an empty list.
  ASSERT_EQ(DDISetSubstitutionFont(r(), u"Arial", nullptr), kFontSubstDone);
  ASSERT_EQ(DDISetSubstitutionFont(r(), u"Zeta Grotesk", nullptr), kFontSubstDone);
  EXPECT_EQ(DDICloseFontSubstitutions(r(), 0), kFontSubstDone);
  // With no pairs, the stored value is one zeroed record and not an empty value. The INI file
  // keeps its count, now 0, and loses the whole [SubFonts] section.
  EXPECT_EQ(Stored(), std::vector<uint8_t>(sizeof(TTSubstRecord), 0));
  EXPECT_NE(ReadIni().find("Count=0"), std::string::npos);
  EXPECT_EQ(ReadIni().find("[SubFonts]"), std::string::npos);
}

TEST_F(FontSubstExportsTest, DefaultsAreChosenByNameAndSavedAtOnce) {
  ASSERT_EQ(DDIOpenFontSubstitutions(r()), kFontSubstDone);
  // This choice is there to be overwritten. No printer font is called "Courier New", so choosing
  // by name has to set the family back to -1 instead of leaving CourierPS in place.
  ASSERT_EQ(DDISetSubstitutionFont(r(), u"Courier New", u"CourierPS"), kFontSubstDone);
  EXPECT_EQ(DDISetDefaultFontSubstitution(r()), kFontSubstDone);
  EXPECT_EQ(record_->FontSubstReady, 1) << "the edit stays open";
  const std::vector<LONG> byName = Mapping();
  // The entries below are used as positions without a further check, so a mapping of the wrong
  // length must stop the test here.
  ASSERT_EQ(byName.size(), 5u);
  EXPECT_EQ(byName[1], -1);
  EXPECT_EQ(NamesOf(record_->SubstPrinterFonts, 30)[byName[0]], u"Arial");
  EXPECT_EQ(NamesOf(record_->SubstPrinterFonts, 30)[byName[2]], u"Helvetica");
  EXPECT_EQ(NamesOf(record_->SubstPrinterFonts, 30)[byName[3]], u"Times New Roman");
  // The pairs are in the printer data while the edit is still open: choosing the defaults saves
  // them without waiting for a close. Families without a namesake get no record.
  EXPECT_EQ(Stored(), Records({{u"Arial", u"Arial"},
                               {u"Helvetica", u"Helvetica"},
                               {u"Times New Roman", u"Times New Roman"}}));
  EXPECT_NE(ReadIni().find("Count=3"), std::string::npos);
}

TEST_F(FontSubstExportsTest, ARefusedPrinterDataWriteIsReported) {
  // An older value is stored first, so that the last check can tell a refused write, which leaves
  // this pair, from one that cleared or replaced it.
  printer_.SetValue(u"TTSubstTable", REG_BINARY, Records({{u"Arial", u"Times"}}));
  ASSERT_EQ(DDIOpenFontSubstitutions(r()), kFontSubstDone);
  ASSERT_EQ(DDISetSubstitutionFont(r(), u"Helvetica", u"Univers"), kFontSubstDone);
  WinPlatTestRefusePrinterData(ERROR_ACCESS_DENIED);
  EXPECT_EQ(DDISetDefaultFontSubstitution(r()), kFontSubstNotStored);
  EXPECT_EQ(record_->FontSubstReady, 1);
  // Set again, so that the INI check below doesn't depend on what choosing the defaults did to the
  // mapping.
  ASSERT_EQ(DDISetSubstitutionFont(r(), u"Helvetica", u"Univers"), kFontSubstDone);
  EXPECT_EQ(DDICloseFontSubstitutions(r(), 0), kFontSubstNotStored);
  WinPlatTestRefusePrinterData(0);
  EXPECT_EQ(record_->FontSubstReady, 0) << "closed all the same";
  // The two places are written independently: the INI file takes the new choice although the
  // printer data refused it. After such a close they disagree, and kFontSubstNotStored is the
  // caller's sign of it.
  EXPECT_NE(ReadIni().find("Helvetica=Univers"), std::string::npos);
  EXPECT_EQ(Stored(), Records({{u"Arial", u"Times"}}));
}

TEST_F(FontSubstExportsTest, WithoutFamiliesOrResidentFontsThereIsNothingToEdit) {
  {
    fonttest::FontFolder empty;
    EXPECT_EQ(DDIOpenFontSubstitutions(r()), kFontSubstNoNames);
    EXPECT_EQ(record_->FontSubstReady, 0);
    EXPECT_EQ(record_->SubstMapping, nullptr);
  }
  // With FontMode 4 GetPrinterFontCount answers 0, so now the printer font side is the empty one.
  // Both cases give the same code and leave no edit behind.
  record_->FontMode = 4;
  EXPECT_EQ(DDIOpenFontSubstitutions(r()), kFontSubstNoNames);
  EXPECT_EQ(record_->FontSubstReady, 0);
}

TEST_F(FontSubstExportsTest, AnEditBelongsToTheRecordItWasOpenedOn) {
  ASSERT_EQ(DDIOpenFontSubstitutions(r()), kFontSubstDone);
  // A copy carries the addresses of the edit's arrays; it may neither use
  // nor free them.
  dditest::RecordImage copy;
  // The copy takes in FontSubstReady = 1 and all the array addresses, so to look at it is the same
  // as the record with the open edit. The exports must tell the two apart by more than the
  // record's content.
  std::memcpy(static_cast<void*>(copy.get()), r(), DriverDevmodeSize);
  WCHAR buffer[kFontNameChars];
  EXPECT_EQ(DDISetSubstitutionFont(copy.get(), u"Arial", u"Univers"), kFontSubstNotOpen);
  EXPECT_EQ(DDIGetSubstitutionFont(copy.get(), u"Arial", buffer), kFontSubstNotOpen);
  EXPECT_EQ(DDICloseFontSubstitutions(copy.get(), 0), kFontSubstNotOpen);
  // The refused close leaves the copy's fields alone too: it neither frees the arrays nor clears
  // the addresses.
  EXPECT_EQ(copy->SubstMapping, record_->SubstMapping);
  // Open on the copy starts an edit of its own without touching the first.
  EXPECT_EQ(DDIOpenFontSubstitutions(copy.get()), kFontSubstDone);
  EXPECT_NE(copy->SubstMapping, record_->SubstMapping);
  EXPECT_EQ(DDICloseFontSubstitutions(copy.get(), 1), kFontSubstDone);
  // The first edit must still work after the copy's own edit has been closed, which shows that the
  // close freed the copy's arrays and not these.
  EXPECT_EQ(DDISetSubstitutionFont(r(), u"Arial", u"Univers"), kFontSubstDone);
  EXPECT_EQ(DDICloseFontSubstitutions(r(), 1), kFontSubstDone);

  // A record stored with the flag set and stale addresses.
  dditest::RecordImage stale;
  stale->DescriptionHandle = description_.block();
  stale->PrinterHandle = printer_.handle();
  stale.SetName(u"Sample");
  stale->FontSubstReady = 1;
  stale->SubstMapping = reinterpret_cast<void*>(uintptr_t{0xDEAD0000});
  // The address is made up, so freeing or reading it would crash. Close has to find that this
  // record opened no edit before it touches the arrays.
  EXPECT_EQ(DDICloseFontSubstitutions(stale.get(), 1), kFontSubstNotOpen);
  EXPECT_EQ(DDIOpenFontSubstitutions(stale.get()), kFontSubstDone);
  EXPECT_EQ(DDICloseFontSubstitutions(stale.get(), 1), kFontSubstDone);
}

TEST_F(FontSubstExportsTest, FailedAllocationsLeaveNoTableAndNoEdit) {
  // Every allocation of a build and an open fails in turn; each attempt
  // either works or leaves nothing behind.
  bool opened = false;
  // k is the number of allocations allowed to succeed before one fails. The loop ends at the first
  // open that works, when k has passed the last allocation needed; 200 is just an upper limit, and
  // the assertion after the loop reports if it was too low.
  for (LONG k = 0; k < 200 && !opened; ++k) {
    SCOPED_TRACE(k);
    // Drops the table of the attempt before, so that each open goes through the allocations of the
    // build as well as its own.
    ReleaseFontSubstTable(nullptr);
    WinPlatTestFailAllocationAfter(k);
    const DWORD code = DDIOpenFontSubstitutions(r());
    // Switched off straight after the open, so that the checks and the next release run with
    // allocation working normally.
    WinPlatTestFailAllocationAfter(-1);
    opened = code == kFontSubstDone;
    if (!opened) {
      EXPECT_TRUE(code == kFontSubstNoNames || code == kFontSubstNoIndices) << code;
      EXPECT_EQ(record_->FontSubstReady, 0);
      EXPECT_EQ(record_->SubstTrueTypeFonts, nullptr);
      EXPECT_EQ(record_->SubstPrinterFonts, nullptr);
      EXPECT_EQ(record_->SubstMapping, nullptr);
    }
  }
  ASSERT_TRUE(opened);
  EXPECT_EQ(NamesOf(record_->SubstTrueTypeFonts, 5), kFamilies);
  EXPECT_EQ(DDICloseFontSubstitutions(r(), 1), kFontSubstDone);
}

// ---- the modules ----

TEST(FontSubstModuleExportsTest, BothModulesExportTheSixFunctions) {
  constexpr const char* kNames[] = {"DDIOpenFontSubstitutions",  "DDICloseFontSubstitutions",
                                    "DDIGetSubstitutionFont",    "DDISetSubstitutionFont",
                                    "DDIGetSubstitutionFontList", "DDISetDefaultFontSubstitution"};
  for (const char* module : {"PRANDEqe.DLL", "MELSKOqe.DLL"}) {
    SCOPED_TRACE(module);
    // The modules are loaded from the build folder by full path, so the test looks at the ones
    // just built. Widening the path character by character is right for ASCII paths.
    const std::string path = std::string(DRV_BUILD_DIR) + "/modules/" + module;
    HMODULE handle = LoadLibraryW(std::u16string(path.begin(), path.end()).c_str());
    ASSERT_NE(handle, nullptr);
    for (const char* name : kNames) EXPECT_NE(GetProcAddress(handle, name), nullptr) << name;
    using OpenFn = DWORD (*)(DriverDevmode*);
    auto open = reinterpret_cast<OpenFn>(GetProcAddress(handle, "DDIOpenFontSubstitutions"));
    ASSERT_NE(open, nullptr);
    // A null record is refused before any printer or description is needed, so this call shows
    // that the exported address runs the real routine without setting anything up.
    EXPECT_EQ(open(nullptr), kFontSubstBadRecord);
    EXPECT_EQ(GetProcAddress(handle, "GetFontSubstTable"), nullptr) << "the routines stay inside";
    EXPECT_EQ(GetProcAddress(handle, "ReleaseFontSubstTable"), nullptr);
    FreeLibrary(handle);
  }
}

}  // namespace
