#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "winplat/kernel.h"
#include "winplat/testing.h"

namespace {

class VersionTest : public ::testing::Test {
 protected:
  void TearDown() override { WinPlatTestResetControls(); }
  static OSVERSIONINFOA Fresh() {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    return v;
  }
};

TEST_F(VersionTest, DefaultIsWindowsXp) {
  if (std::getenv("WINPLAT_OS_VERSION") != nullptr) GTEST_SKIP() << "default changed by environment";
  OSVERSIONINFOA v = Fresh();
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(v.dwMajorVersion, 5u);
  EXPECT_EQ(v.dwMinorVersion, 1u);
  EXPECT_EQ(v.dwBuildNumber, 2600u);
}

TEST_F(VersionTest, ControlSelectsVersionAndReset) {
  WinPlatTestSetOsVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 90);
  OSVERSIONINFOA v = Fresh();
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwPlatformId, 1u);
  EXPECT_EQ(v.dwMajorVersion, 4u);
  EXPECT_EQ(v.dwMinorVersion, 90u);
  WinPlatTestResetOsVersion();
  ASSERT_TRUE(GetVersionExA(&v));
  if (std::getenv("WINPLAT_OS_VERSION") == nullptr) {
    EXPECT_EQ(v.dwPlatformId, 2u);
    EXPECT_EQ(v.dwMinorVersion, 1u);
  }
}

// Run by EnvironmentVersionReachesChild in a child process.
TEST_F(VersionTest, ChildSeesEnvironmentVersion) {
  if (std::getenv("WINPLAT_OS_VERSION") == nullptr) GTEST_SKIP() << "only run as a child";
  OSVERSIONINFOA v = Fresh();
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwPlatformId, 1u);
  EXPECT_EQ(v.dwMajorVersion, 4u);
  EXPECT_EQ(v.dwMinorVersion, 10u);
}

TEST_F(VersionTest, EnvironmentVersionReachesChild) {
  if (std::getenv("WINPLAT_OS_VERSION") != nullptr) GTEST_SKIP();
  std::string command = "WINPLAT_OS_VERSION=1:4.10 /proc/" + std::to_string(::getpid()) +
                        "/exe --gtest_filter=VersionTest.ChildSeesEnvironmentVersion >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(VersionTest, QueryFailures) {
  OSVERSIONINFOA v = Fresh();
  v.dwOSVersionInfoSize = 156;  // the extended record is not served
  EXPECT_FALSE(GetVersionExA(&v));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  v = Fresh();
  WinPlatTestFailVersionQuery(TRUE);
  EXPECT_FALSE(GetVersionExA(&v));
  WinPlatTestFailVersionQuery(FALSE);
  EXPECT_TRUE(GetVersionExA(&v));
}

}  // namespace
