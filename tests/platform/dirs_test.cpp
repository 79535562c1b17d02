/*
 * Tests the directory, temporary file and drive queries of the winplat layer. The first test makes
 * a scratch folder the state directory and expects the Windows and temporary paths below it. The
 * others pass their folder or drive root in directly, and check both the text handed back and what
 * exists on the host.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/support/scratch_dir.h"
#include "winplat/kernel.h"

namespace {

TEST(DirsTest, WindowsAndTempDirectoriesWithSizeRule) {
  ScratchDir state;
  ASSERT_TRUE(state.UseAsState());
  std::u16string windows = W(WinPlatGetStateDirectory()) + u"/windows";
  WCHAR buf[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryW(buf, MAX_PATH), windows.size());
  EXPECT_EQ(std::u16string(buf), windows);
  // There is room for the characters but not for the terminator, so the return is the size needed
  // with the terminator, not the length.
  EXPECT_EQ(GetWindowsDirectoryW(buf, static_cast<UINT>(windows.size())), windows.size() + 1);
  char a[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryA(a, MAX_PATH), windows.size());

  std::u16string temp = W(WinPlatGetStateDirectory()) + u"/temp/";
  EXPECT_EQ(GetTempPathW(MAX_PATH, buf), temp.size());
  EXPECT_EQ(std::u16string(buf), temp);
  EXPECT_EQ(GetTempPathW(3, buf), temp.size() + 1);
}

TEST(DirsTest, TempFileNames) {
  ScratchDir dir;
  WCHAR name[MAX_PATH];
  // The prefix is cut to three letters and the number is written in hexadecimal: SORTED and 0x1A2B
  // give SOR1A2B.TMP.
  EXPECT_EQ(GetTempFileNameW(dir.Wide().c_str(), u"SORTED", 0x1A2B, name), 0x1A2Bu);
  EXPECT_EQ(std::u16string(name), dir.Wide() + u"/SOR1A2B.TMP");
  EXPECT_FALSE(std::filesystem::exists(dir / "SOR1A2B.TMP"));  // a given number creates nothing

  UINT n = GetTempFileNameW((dir.Wide() + u"\\").c_str(), u"px", 0, name);
  ASSERT_NE(n, 0u);
  std::u16string made(name);
  std::string host(made.begin(), made.end());
  const size_t separator = host.find('\\');
  ASSERT_NE(separator, std::string::npos);
  // The name keeps the caller's backslash, which a POSIX host would take as part of a file name.
  host[separator] = '/';
  EXPECT_TRUE(std::filesystem::exists(host));
  EXPECT_EQ(GetTempFileNameW(dir.Wide("none").c_str(), u"px", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  // 300 characters exceed MAX_PATH, so the call fails even with a given number.
  std::u16string deep(300, u'a');
  EXPECT_EQ(GetTempFileNameW(deep.c_str(), u"px", 1, name), 0u);
}

TEST(DirsTest, DriveTypeAndFreeSpace) {
  EXPECT_EQ(GetDriveTypeA("/tm"), DRIVE_FIXED);  // a POSIX root, cut to three characters
  EXPECT_EQ(GetDriveTypeA("Q:\\"), DRIVE_NO_ROOT_DIR);
  DWORD spc = 0, bps = 0, free = 0, total = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("/tm", &spc, &bps, &free, &total));
  EXPECT_EQ(bps, 512u);
  EXPECT_GE(spc, 1u);
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  EXPECT_FALSE(GetDiskFreeSpaceA("Q:\\", &spc, &bps, &free, &total));
}

}  // namespace
