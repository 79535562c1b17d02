/*
 * Checks what GetVersionExA reports by default, after a test control has chosen another version,
 * and when the query fails. The controls are process-wide state, so the fixture resets them after
 * each test. One test starts this same program again with a version in its environment and judges
 * it by its exit status.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "winplat/kernel.h"
#include "winplat/testing.h"

namespace {

class VersionTest : public ::testing::Test {
 protected:
  // Runs even when a failed ASSERT leaves a test early and skips the test's own reset calls.
  void TearDown() override { WinPlatTestResetControls(); }
  static OSVERSIONINFOA Fresh() {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    return v;
  }
};

TEST_F(VersionTest, DefaultIsWindowsXp) {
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
  EXPECT_EQ(v.dwPlatformId, 2u);
  EXPECT_EQ(v.dwMajorVersion, 5u);
  EXPECT_EQ(v.dwMinorVersion, 1u);
}

// A version inherited from the shell changes no result: this program run
// again with one in its environment passes the tests above.
TEST_F(VersionTest, InheritedVersionChangesNoResult) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The filter leaves this test out, or each child would fork another. If execl fails, the child
  // ends with 127 and the parent's check for 0 fails.
  if (child == 0) {
    ::setenv("WINPLAT_OS_VERSION", "1:4.10", 1);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::execl("/proc/self/exe", "version_test",
            "--gtest_filter=VersionTest.DefaultIsWindowsXp:VersionTest.ControlSelectsVersionAndReset",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(VersionTest, QueryFailures) {
  OSVERSIONINFOA v = Fresh();
  v.dwOSVersionInfoSize = 156;  // the extended record is not served
  EXPECT_FALSE(GetVersionExA(&v));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The size is made valid again so that the next failure can come only from the control.
  v = Fresh();
  WinPlatTestFailVersionQuery(TRUE);
  EXPECT_FALSE(GetVersionExA(&v));
  WinPlatTestFailVersionQuery(FALSE);
  EXPECT_TRUE(GetVersionExA(&v));
}

}  // namespace
