#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "library/system/sysutil.h"
#include "sysutil_test_support.h"

namespace {

struct OsCase {
  DWORD platform, major, minor;
  int kind;
};

TEST(SysutilOs, KindOfEachReportedVersion) {
  const OsCase cases[] = {
      {0, 3, 10, 1}, {0, 0, 0, 1},                                   // Win32s, any version
      {1, 4, 0, 4},  {1, 4, 10, 5},  {1, 4, 90, 9}, {1, 4, 3, 13},   // 9x family
      {1, 5, 0, 13}, {1, 3, 95, 13},                                 //
      {2, 3, 51, 6}, {2, 3, 50, 13}, {2, 4, 0, 7},  {2, 4, 10, 13},  // NT family
      {2, 5, 0, 8},  {2, 5, 1, 10},  {2, 5, 2, 11}, {2, 5, 3, 13},   //
      {2, 6, 0, 12}, {2, 6, 1, 13},  {2, 6, 2, 13}, {2, 10, 0, 13},  //
      {3, 5, 1, 13},                                                 // unknown platform
  };
  TempSpoolerState state;
  for (const OsCase& c : cases) {
    WinPlatTestSetOsVersion(c.platform, c.major, c.minor);
    EXPECT_EQ(GetOsKind(), c.kind) << c.platform << " " << c.major << "." << c.minor;
  }
}

TEST(SysutilOs, FailedVersionQueryGivesKind13) {
  TempSpoolerState state;
  WinPlatTestSetOsVersion(2, 5, 1);
  WinPlatTestFailVersionQuery(TRUE);
  EXPECT_EQ(GetOsKind(), 13);
  WinPlatTestFailVersionQuery(FALSE);
  EXPECT_EQ(GetOsKind(), 10);
}

std::string Narrow(const WCHAR* text, DWORD length) {
  std::string out;
  for (DWORD i = 0; i < length; ++i) out += static_cast<char>(text[i]);
  return out;
}

TEST(SysutilOs, TempDirectoryHasNoTrailingSeparator) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  WCHAR buffer[MAX_PATH] = {};
  const DWORD length = GetTempDirectory(MAX_PATH, buffer);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  EXPECT_EQ(buffer[length], 0);
  EXPECT_NE(buffer[length - 1], u'/');
  EXPECT_NE(buffer[length - 1], u'\\');
  EXPECT_EQ(Narrow(buffer, length), (state.Path() / "temp").string());
}

TEST(SysutilOs, TempDirectoryTooLongForTheBufferIsAnsweredUnchanged) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  WCHAR full[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, full);
  ASSERT_GT(length, 4u);
  WCHAR small[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_GT(GetTempDirectory(4, small), 4u);
  EXPECT_EQ(GetTempDirectory(0, small), 0u);
}

}  // namespace
