// The stand-in's device contexts and font-family enumeration over a folder
// of fonts made in the test: the Windows names of the metric-compatible
// faces, the families of other TrueType files by their naming table, and
// files that are not TrueType fonts or do not hold together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/spooler_fixture.h"
#include "support/test_fonts.h"
#include "winplat/gdi.h"
#include "winplat/kernel.h"

namespace {

using fonttest::SeenFace;
using fonttest::TrueTypeFont;

// Gives each test a printer named "Fonts" and an empty font folder. Enumerate needs that printer
// for its context, so a test that only looks at fonts still depends on SetUp having added it.
class GdiFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    ASSERT_TRUE(fonts_.Ok());
    ASSERT_TRUE(AddTestPrinter(u"Fonts", u"C:\\drivers\\MODEL.PDD"));
  }

  // Every callback of one enumeration on a printer context.
  std::vector<SeenFace> Enumerate(const WCHAR* family = nullptr) {
    // The address of this vector travels through the LPARAM to the callback, which appends one
    // entry for each face. The enumeration ends before the vector is returned.
    std::vector<SeenFace> seen;
    HDC dc = CreateDCW(u"WINSPOOL", u"Fonts", nullptr, nullptr);
    EXPECT_NE(dc, nullptr);
    // The expected 1 holds for an empty result too, since the tests with no fonts also come
    // through here.
    EXPECT_EQ(EnumFontFamiliesW(dc, family, fonttest::CollectFace, reinterpret_cast<LPARAM>(&seen)),
              1);
    EXPECT_TRUE(DeleteDC(dc));
    return seen;
  }
  // Keeps the names in callback order, so comparing the result checks the order and repeats as
  // well as the names.
  static std::vector<std::u16string> Faces(const std::vector<SeenFace>& seen) {
    std::vector<std::u16string> out;
    for (const SeenFace& s : seen) out.push_back(s.face);
    return out;
  }

  TempSpoolerState state_;
  fonttest::FontFolder fonts_;
};

TEST_F(GdiFontsTest, DeviceContextsOfPrintersAndTheDisplay) {
  // Driver and device names are matched without regard to case. A printer driver needs a known
  // device, while DISPLAY needs none. `error` counts only in rows where no context is made.
  const struct {
    const WCHAR* driver;
    const WCHAR* device;
    bool made;
    DWORD error;
  } cases[] = {
      {u"WINSPOOL", u"Fonts", true, 0},
      {u"winspool", u"fonts", true, 0},
      {u"DISPLAY", nullptr, true, 0},
      {u"WINSPOOL", u"Nobody", false, ERROR_INVALID_PRINTER_NAME},
      {u"WINSPOOL", nullptr, false, ERROR_INVALID_PRINTER_NAME},
      {u"PRINTER", u"Fonts", false, ERROR_INVALID_PARAMETER},
      {nullptr, u"Fonts", false, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.driver ? "driver" : "no driver") << " made " << c.made);
    // Clears what an earlier row left, so a stale error cannot satisfy the check below.
    SetLastError(0);
    HDC dc = CreateDCW(c.driver, c.device, nullptr, nullptr);
    EXPECT_EQ(dc != nullptr, c.made);
    if (dc != nullptr) {
      EXPECT_TRUE(DeleteDC(dc));
      // The second delete must fail, which shows that the first one really retired the handle.
      EXPECT_FALSE(DeleteDC(dc));
      EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    } else {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
}

TEST_F(GdiFontsTest, FamiliesAreListedOnceEachUnderTheirWindowsNamesInOrder) {
  // Seven files make six families: the regular and bold files of Liberation Sans both count as
  // "Arial", which must be listed once.
  fonts_.Add("truetype/liberation/LiberationSans-Regular.ttf", TrueTypeFont(u"Liberation Sans"));
  fonts_.Add("truetype/liberation/LiberationSans-Bold.ttf",
             TrueTypeFont(u"Liberation Sans", u"Bold"));
  fonts_.Add("truetype/liberation/LiberationSerif-Italic.ttf",
             TrueTypeFont(u"Liberation Serif", u"Italic"));
  fonts_.Add("truetype/liberation/LiberationMono-Regular.ttf", TrueTypeFont(u"Liberation Mono"));
  fonts_.Add("truetype/liberation/LiberationSansNarrow-Regular.ttf",
             TrueTypeFont(u"Liberation Sans Narrow"));
  fonts_.Add("truetype/other/Zeta.TTF", TrueTypeFont(u"Zeta Grotesk"));
  fonts_.Add("truetype/other/beta.ttf", TrueTypeFont(u"beta serif"));

  const std::vector<SeenFace> seen = Enumerate();
  // The order ignores case. "beta serif" stands between "Arial Narrow" and "Courier New", while a
  // comparison by character code would put it after "Zeta Grotesk".
  EXPECT_EQ(Faces(seen), (std::vector<std::u16string>{u"Arial", u"Arial Narrow", u"beta serif",
                                                      u"Courier New", u"Times New Roman",
                                                      u"Zeta Grotesk"}));
  for (const SeenFace& s : seen) EXPECT_EQ(s.type, TRUETYPE_FONTTYPE);
  // The indexes follow the sorted list above: 0 is Arial, 3 Courier New, 4 Times New Roman and 5
  // Zeta Grotesk. A family without a known Windows counterpart gets the "don't care" values.
  EXPECT_EQ(seen[0].pitchAndFamily, VARIABLE_PITCH | FF_SWISS);
  EXPECT_EQ(seen[3].pitchAndFamily, FIXED_PITCH | FF_MODERN);
  EXPECT_EQ(seen[4].pitchAndFamily, VARIABLE_PITCH | FF_ROMAN);
  EXPECT_EQ(seen[5].pitchAndFamily, DEFAULT_PITCH | FF_DONTCARE);
}

TEST_F(GdiFontsTest, ANamedFamilyListsEachOfItsFaces) {
  fonts_.Add("LiberationSans-Regular.ttf", TrueTypeFont(u"Liberation Sans"));
  fonts_.Add("LiberationSans-Bold.ttf", TrueTypeFont(u"Liberation Sans", u"Bold"));
  fonts_.Add("LiberationMono-Regular.ttf", TrueTypeFont(u"Liberation Mono"));

  // Asked for in lower case, the family still matches and is reported as "Arial". With a family
  // name the callback gets its faces one by one, Bold before Regular although Regular was added
  // first.
  const std::vector<SeenFace> seen = Enumerate(u"arial");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].face, u"Arial");
  EXPECT_EQ(seen[0].style, u"Bold");
  EXPECT_EQ(seen[0].weight, FW_BOLD);
  EXPECT_EQ(seen[1].style, u"Regular");
  EXPECT_EQ(seen[1].weight, FW_NORMAL);
  EXPECT_TRUE(Enumerate(u"Helvetica").empty());
}

TEST_F(GdiFontsTest, FilesThatAreNoTrueTypeFontOrDoNotHoldTogether) {
  // The offsets below follow the layout of the test font: a 12-byte header, one directory entry of
  // 16 bytes, then the naming table at byte 28. Its count is in bytes 30 and 31, so 12 + 16 + 3 is
  // the low byte.
  std::vector<uint8_t> nameCountTooLarge = TrueTypeFont(u"Counted");
  nameCountTooLarge[12 + 16 + 3] = 0xFF;  // naming table count 0x00FF
  std::vector<uint8_t> namePastTheEnd = TrueTypeFont(u"Past");
  // The entry keeps its table offset in bytes 20 to 23, high byte first. Setting byte 22 turns the
  // offset 28 (0x1C) into 0x7F1C, or 32540.
  namePastTheEnd[12 + 8 + 2] = 0x7F;  // naming table offset far beyond the file
  std::vector<uint8_t> tablesPastTheEnd = TrueTypeFont(u"Tables");
  // Byte 5 is the low byte of the table count. A directory of 64 entries would need 12 + 64 * 16 =
  // 1036 bytes.
  tablesPastTheEnd[5] = 0x40;  // 64 tables in a directory of one
  std::vector<uint8_t> cut = TrueTypeFont(u"Cut");
  // Leaves the header, the directory entry and 10 bytes of the naming table: its 6-byte head and 4
  // bytes of the first 12-byte record.
  cut.resize(12 + 16 + 10);
  std::vector<uint8_t> collection;
  fonttest::PutU32(&collection, 0x74746366u);  // 'ttcf'
  fonttest::PutU32(&collection, 0x00010000u);
  fonttest::PutU32(&collection, 2);  // two members: one inside the file, one beyond it
  // The collection's own head is 12 bytes and two offsets of 4 bytes each, so the first member
  // starts at byte 20.
  fonttest::PutU32(&collection, 20);
  fonttest::PutU32(&collection, 0x7FFFFFF0u);
  const std::vector<uint8_t> member = TrueTypeFont(u"Member Sans");
  // The member's table offsets count from the file's start.
  std::vector<uint8_t> shifted = member;
  // The naming table moves from 28 to 48. Changing the low byte is enough because the sum stays
  // below 256.
  shifted[12 + 8 + 3] = static_cast<uint8_t>(shifted[12 + 8 + 3] + 20);
  collection.insert(collection.end(), shifted.begin(), shifted.end());

  // A TrueType file with damaged tables is still listed, under its file name up to the hyphen:
  // "Tables-Bold.ttf" gives "Tables". A wrong signature or too few bytes gives nothing. The last
  // two rows hold good TrueType bytes, so only their extension keeps them out.
  const struct {
    const char* file;
    std::vector<uint8_t> bytes;
    std::vector<std::u16string> faces;
  } cases[] = {
      {"Counted-Regular.ttf", nameCountTooLarge, {u"Counted"}},
      {"Past-Regular.ttf", namePastTheEnd, {u"Past"}},
      {"Tables-Bold.ttf", tablesPastTheEnd, {u"Tables"}},
      {"Cut.ttf", cut, {u"Cut"}},
      {"Members.ttc", collection, {u"Member Sans"}},
      {"PostScript.ttf", TrueTypeFont(u"PostScript Outlines", u"Regular", 0x4F54544Fu), {}},
      {"Readme.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '!', '!', '!'}, {}},
      {"Tiny.ttf", {0, 1, 0, 0}, {}},
      {"Sans.otf", TrueTypeFont(u"Other Extension"), {}},
      {"Sans.t1", TrueTypeFont(u"Type One"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A new folder for each row keeps the faces of earlier rows out of the list.
    fonttest::FontFolder folder;
    folder.Add(c.file, c.bytes);
    EXPECT_EQ(Faces(Enumerate()), c.faces);
  }
}

TEST_F(GdiFontsTest, TheCallbackStopsTheEnumerationAndItsAnswerIsReturned) {
  fonts_.Add("A.ttf", TrueTypeFont(u"Alpha"));
  fonts_.Add("B.ttf", TrueTypeFont(u"Beta"));
  HDC dc = CreateDCW(u"WINSPOOL", u"Fonts", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  int calls = 0;
  // A lambda without captures converts to the plain callback type, so the counter has to come in
  // through the LPARAM.
  auto stop = [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM value) {
    ++*reinterpret_cast<int*>(value);
    return 0;
  };
  EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, stop, reinterpret_cast<LPARAM>(&calls)), 0);
  // Two families are present, so a single call proves that the 0 ended the enumeration early.
  EXPECT_EQ(calls, 1);
  auto seven = [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM) { return 7; };
  // An answer other than 0 goes on, and the last one becomes the result.
  EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, seven, 0), 7);
  EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(DeleteDC(dc));
  // With the error cleared and a working callback, the deleted context is the only reason left for
  // the 0.
  SetLastError(0);
  EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, seven, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(GdiFontsTest, AnEmptyOrMissingFolderHasNoFamilies) {
  EXPECT_TRUE(Enumerate().empty());
  // Points the enumeration at a path that does not exist. Enumerate still expects 1 from the call,
  // so a missing folder counts as no fonts and not as a failure.
  WinPlatTestSetFontDirectory((fonts_.Path() / "missing").c_str());
  EXPECT_TRUE(Enumerate().empty());
}

}  // namespace
