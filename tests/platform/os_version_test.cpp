/*
 * Checks how a version text becomes the version that GetVersionExA reports. Two layers are
 * involved: the setting made from text, and a test override that hides it until it is reset.
 * Without either, the built-in version 5.1 build 2600 is reported.
 */
#include <gtest/gtest.h>

#include "winplat/kernel.h"
#include "winplat/os_version.h"
#include "winplat/testing.h"

namespace {

class OsVersionTest : public ::testing::Test {
 protected:
  // Both layers are cleared, since resetting the test controls alone leaves the setting in place.
  void TearDown() override {
    WinPlatSetOsVersion(nullptr);
    WinPlatTestResetControls();
  }
  static OSVERSIONINFOA Reported() {
    // The size field must be filled in before the call, as GetVersionExA uses it to recognize the
    // structure.
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    EXPECT_TRUE(GetVersionExA(&v));
    return v;
  }
};

TEST_F(OsVersionTest, SettingTakesTheFormsOfTheVariable) {
  struct Case {
    const char* text;
    DWORD platform, major, minor;
  };
  // Without a prefix the platform is 2; "1:4.10" gives platform 1, major 4, minor 10.
  const Case cases[] = {
      {"6.1", 2, 6, 1}, {"1:4.10", 1, 4, 10}, {"2:10.0", 2, 10, 0}, {"99999.99999", 2, 99999, 99999},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WinPlatSetOsVersion(c.text)) << c.text;
    const OSVERSIONINFOA v = Reported();
    EXPECT_EQ(v.dwPlatformId, c.platform) << c.text;
    EXPECT_EQ(v.dwMajorVersion, c.major) << c.text;
    EXPECT_EQ(v.dwMinorVersion, c.minor) << c.text;
  }
}

TEST_F(OsVersionTest, OtherTextsChangeNothing) {
  ASSERT_TRUE(WinPlatSetOsVersion("6.0"));
  // Five digits are the limit per number. 4294967297 would wrap to 1 in 32 bits, so it must be
  // refused and not cut.
  for (const char* text : {"", "6", "6.", ".1", "six", "6.1 ", " 6.1", "+6.1", "-1.0", "6.1.2",
                           "2:6", ":6.1", "2:", "123456.1", "6.123456", "4294967297.0"}) {
    SetLastError(0);
    EXPECT_FALSE(WinPlatSetOsVersion(text)) << "'" << text << "'";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << text;
    EXPECT_EQ(Reported().dwMajorVersion, 6u) << text;
    EXPECT_EQ(Reported().dwMinorVersion, 0u) << text;
  }
}

TEST_F(OsVersionTest, TestControlsResetToTheSetting) {
  ASSERT_TRUE(WinPlatSetOsVersion("6.0"));
  WinPlatTestSetOsVersion(1, 4, 90);
  EXPECT_EQ(Reported().dwMinorVersion, 90u);
  WinPlatTestResetOsVersion();
  EXPECT_EQ(Reported().dwMajorVersion, 6u);
  EXPECT_EQ(Reported().dwMinorVersion, 0u);
  ASSERT_TRUE(WinPlatSetOsVersion(nullptr));
  EXPECT_EQ(Reported().dwMajorVersion, 5u);
  EXPECT_EQ(Reported().dwMinorVersion, 1u);
  EXPECT_EQ(Reported().dwBuildNumber, 2600u);
}

}  // namespace
