/*
 * Checks a call that creates a new file only its owner can read or write and answers an open
 * handle. Creation has to be exclusive: a name already taken by a file, folder or link is refused,
 * and whatever it names stays as it was.
 */
#include "winplat/privatefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/support/scratch_dir.h"
#include "winplat/kernel.h"

namespace {

TEST(PrivateFileTest, CreatesANewOwnerOnlyFileOpenForReadAndWrite) {
  ScratchDir dir;
  // With a mask of 0 the mode bits come from the call alone. The mask belongs to the whole
  // process, so it is restored right after the call.
  const mode_t oldMask = ::umask(0);  // a permissive mask must not widen the mode
  HANDLE file = CreatePrivateFileW(dir.Wide("a.srt").c_str());
  ::umask(oldMask);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  struct stat st;
  // lstat does not follow links, so a link to a regular file would not pass as one.
  ASSERT_EQ(::lstat((dir / "a.srt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(S_IRUSR | S_IWUSR));

  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "abc", 3, &done, nullptr));
  // Writing left the file position at 3; without going back the read would find no data.
  ASSERT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
  char back[4] = {};
  ASSERT_TRUE(ReadFile(file, back, 3, &done, nullptr));
  EXPECT_EQ(done, 3u);
  EXPECT_STREQ(back, "abc");
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(dir.Read("a.srt"), "abc");  // closing keeps the file
}

TEST(PrivateFileTest, RefusesEveryNameThatIsAlreadyTaken) {
  ScratchDir dir;
  dir.Write("target", "keep");
  dir.Write("file", "old");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  // Following this link would create "nowhere", which is why its absence is checked at the end.
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  std::filesystem::create_directory(dir / "folder");
  for (const char* name : {"file", "link", "dangling", "folder"}) {
    SCOPED_TRACE(name);
    SetLastError(0);
    EXPECT_EQ(CreatePrivateFileW(dir.Wide(name).c_str()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  }
  EXPECT_EQ(dir.Read("target"), "keep");
  EXPECT_EQ(dir.Read("file"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

TEST(PrivateFileTest, MissingFolderAndNoNameFail) {
  ScratchDir dir;
  SetLastError(0);
  EXPECT_EQ(CreatePrivateFileW(dir.Wide("none/a").c_str()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(CreatePrivateFileW(nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CreatePrivateFileW(u""), INVALID_HANDLE_VALUE);
}

}  // namespace
