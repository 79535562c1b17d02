// The user's profile: the "devices" entry of each installed printer, the
// list of them, and win.ini for every other section.
#include "winplat/profile.h"

#include <gtest/gtest.h>

#include <string>

#include "support/spooler_fixture.h"
#include "winplat/kernel.h"

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running against missing printers.
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    ASSERT_TRUE(AddTestPrinter(u"Office", u"MODEL.PDD", 3, u"USB001"));
    ASSERT_TRUE(AddTestPrinter(u"Annex", u"MODEL.PDD", 3, u"\\\\server\\queue"));
  }
  // Built anew for each test and before SetUp, so printers and win.ini entries do not carry over.
  TempSpoolerState state_;
};

TEST_F(ProfileTest, DevicesEntryOfEachPrinter) {
  // Room for 9 units holds the 8 characters of "winspool" and a terminator, and the call answers
  // 8. An unknown printer gives the default text.
  const struct {
    const WCHAR* key;
    DWORD size;
    std::u16string expected;
  } cases[] = {
      {u"Office", 64, u"winspool,USB001"},
      {u"office", 64, u"winspool,USB001"},
      {u"Annex", 64, u"winspool,\\\\server\\queue"},
      {u"Nobody", 64, u"none"},
      {u"Office", 9, u"winspool"},  // cut to the buffer and terminated
  };
  for (const auto& c : cases) {
    WCHAR buffer[64];
    const DWORD n = GetProfileStringW(u"devices", c.key, u"none", buffer, c.size);
    // On failure the message shows the first three characters of the key, narrowed to a plain
    // string.
    EXPECT_EQ(std::u16string(buffer), c.expected) << std::string(c.key, c.key + 3);
    EXPECT_EQ(n, c.expected.size());
  }
}

TEST_F(ProfileTest, DevicesWithoutAKeyListsThePrinters) {
  WCHAR buffer[64];
  const DWORD n = GetProfileStringW(u"DEVICES", nullptr, u"", buffer, 64);
  // The explicit 13 is needed because the literal contains terminators: 5 + 1 for Annex and 6 + 1
  // for Office. The count leaves out the final extra terminator, checked next.
  EXPECT_EQ(std::u16string(buffer, n), std::u16string(u"Annex\0Office\0", 13));
  EXPECT_EQ(buffer[n], 0);
  // Too small: cut, still ending in two terminators.
  WCHAR small[8];
  // The answer is the size less 2: "Annex" and its terminator fill 6 units, and two more zeros end
  // the list.
  EXPECT_EQ(GetProfileStringW(u"devices", nullptr, u"", small, 8), 6u);
  EXPECT_EQ(std::u16string(small, 8), std::u16string(u"Annex\0\0\0", 8));
}

TEST_F(ProfileTest, OtherSectionsAreWinIni) {
  // Written through the private-profile call and read back through GetProfileStringW, which shows
  // that both use the same win.ini.
  ASSERT_TRUE(
      WritePrivateProfileStringW(u"windows", u"device", u"Office,winspool,USB001", u"win.ini"));
  WCHAR buffer[64];
  EXPECT_EQ(GetProfileStringW(u"windows", u"device", u"", buffer, 64), 22u);
  EXPECT_EQ(std::u16string(buffer), u"Office,winspool,USB001");
  EXPECT_EQ(GetProfileStringW(u"windows", u"missing", u"dflt", buffer, 64), 4u);
  EXPECT_EQ(std::u16string(buffer), u"dflt");
  // With no buffer and no room the answer is 0, not the length that would be needed.
  EXPECT_EQ(GetProfileStringW(u"devices", u"Office", u"", nullptr, 0), 0u);
}

}  // namespace
