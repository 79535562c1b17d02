#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "library/system/memblock.h"
#include "library/system/sysutil.h"
#include "sysutil_test_support.h"

namespace {

TEST(SysutilIni, ModelIniNameFromTheDescriptionFile) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  const struct {
    const char16_t* printer;
    const char16_t* dataFile;
    const char16_t* expected;
  } cases[] = {
      {u"P1", u"/x/y/MODEL.PDD", u"MODEL.INI"},
      {u"P2", u"C:\\Drivers\\3\\Model.pdd", u"Model.INI"},
      {u"P3", u"MODEL.PDD", u"MODEL.INI"},
      {u"P4", u"/x/y/a.b.PDD", u"a.b.INI"},
      {u"P5", u"/x/y/MODEL", u"MODEL.INI"},    // no extension
      {u"P6", u"/x/y.d/MODEL", u"MODEL.INI"},  // a dot in a directory is no extension
      {u"P7", u"/x/y\\sub/MIXED.PDD", u"MIXED.INI"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(AddTestPrinter(c.printer, c.dataFile));
    LockedBlock name(GetPrinterIniPath(c.printer));
    ASSERT_TRUE(name) << std::string(c.printer, c.printer + 2);
    EXPECT_EQ(std::u16string(name.as<WCHAR>()), c.expected);
    // A block of 260 characters.
    EXPECT_GE(GlobalSize(GlobalHandle(name.get())), 260 * sizeof(WCHAR));
  }
}

TEST(SysutilIni, NoModelIniNameWithoutAPrinterOrDataFile) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  ASSERT_TRUE(AddTestPrinter(u"Dir Only", u"/x/y/"));
  EXPECT_EQ(GetPrinterIniPath(u"Nobody"), nullptr);
  EXPECT_EQ(GetPrinterIniPath(u""), nullptr);
  EXPECT_EQ(GetPrinterIniPath(nullptr), nullptr);
  EXPECT_EQ(GetPrinterIniPath(u"Dir Only"), nullptr);
  ASSERT_TRUE(AddTestPrinter(u"Lab", u"/x/y/MODEL.PDD"));
  WinPlatTestFailAllocationAfter(0);
  EXPECT_EQ(GetPrinterIniPath(u"Lab"), nullptr);
}

TEST(SysutilIni, DefaultTextWithoutAPrinterIsCopiedLikeTheProfileFunction) {
  const struct {
    const char16_t* printer;
    DWORD capacity;
    DWORD expectedLength;
    std::u16string expected;
  } cases[] = {
      {nullptr, 8, 7, u"Courier"}, {u"", 8, 7, u"Courier"}, {nullptr, 20, 7, u"Courier"},
      {nullptr, 5, 4, u"Cour"},    {nullptr, 1, 0, u""},
  };
  for (const auto& c : cases) {
    WCHAR buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(
        ReadPrinterIniString(c.printer, u"SubFonts", u"Font1", u"Courier", buffer, c.capacity),
        c.expectedLength);
    EXPECT_EQ(std::u16string(buffer), c.expected);
    EXPECT_EQ(buffer[c.capacity], u'#');
  }
  WCHAR untouched[4] = {u'a', u'b', u'c', 0};
  EXPECT_EQ(ReadPrinterIniString(nullptr, u"S", u"K", nullptr, untouched, 4), 0u);
  EXPECT_EQ(std::u16string(untouched), u"abc");
  EXPECT_EQ(ReadPrinterIniString(nullptr, u"S", u"K", u"Courier", untouched, 0), 0u);
  EXPECT_EQ(std::u16string(untouched), u"abc");
}

TEST(SysutilIni, ModelIniValuesRoundTripThroughTheSharedFile) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  ASSERT_TRUE(AddTestPrinter(u"First", u"/drivers/MODEL.PDD"));
  ASSERT_TRUE(AddTestPrinter(u"Second", u"/other/place/MODEL.PDD"));
  ASSERT_TRUE(WritePrinterIniString(u"First", u"SubFonts", u"Arial", u"Helvetica"));
  ASSERT_TRUE(WritePrinterIniInt(u"First", u"SubFontCount", u"Count", 42));

  // One file per description file, shared by every printer of the model.
  WCHAR buffer[32] = {};
  EXPECT_EQ(ReadPrinterIniString(u"Second", u"SubFonts", u"Arial", u"none", buffer, 32), 9u);
  EXPECT_EQ(std::u16string(buffer), u"Helvetica");
  EXPECT_EQ(ReadPrinterIniInt(u"Second", u"SubFontCount", u"Count", 7), 42u);
  EXPECT_EQ(ReadPrinterIniInt(u"Second", u"SubFontCount", u"Missing", 7), 7u);
  EXPECT_TRUE(std::filesystem::exists(state.Path() / "windows" / "MODEL.INI"));

  EXPECT_EQ(ReadPrinterIniInt(u"", u"SubFontCount", u"Count", 7), 7u);
  EXPECT_EQ(ReadPrinterIniInt(u"Nobody", u"SubFontCount", u"Count", 7), 7u);
  EXPECT_FALSE(WritePrinterIniString(u"", u"S", u"K", u"V"));
  EXPECT_FALSE(WritePrinterIniString(u"Nobody", u"S", u"K", u"V"));
  EXPECT_FALSE(WritePrinterIniInt(nullptr, u"S", u"K", 1));
}

TEST(SysutilIni, DebugFlagsComeFromTheDriverIniFile) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  EXPECT_EQ(GetDebugFlag(u"DebugFlags", u"JOBTIME", 0), 0u);
  std::filesystem::create_directories(state.Path() / "windows");
  std::ofstream(state.Path() / "windows" / "Lumatrix.INI") << "[DebugFlags]\r\nJOBTIME=3\r\n";
  EXPECT_EQ(GetDebugFlag(u"DebugFlags", u"JOBTIME", 0), 3u);
  EXPECT_EQ(GetDebugFlag(u"DebugFlags", u"KEEPSORT", 5), 5u);
}

}  // namespace
