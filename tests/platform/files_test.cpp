/*
 * Checks the Win32-style file calls against a real POSIX file system, comparing both return values
 * and last-error codes. Each test works in its own ScratchDir, acts through the wide-character API
 * and then often confirms the outcome with std::filesystem, stat or a direct read. Many steps
 * build on the file state left by the step before, so their order matters. The last error is read
 * straight after the call under test, before another call can change it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/support/scratch_dir.h"
#include "winplat/kernel.h"

namespace {

// Fixes the share mode to reading and the attributes to normal, so tests vary just the access and
// the disposition. The caller closes the handle.
HANDLE Open(const std::u16string& name, DWORD access, DWORD disposition) {
  return CreateFileW(name.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(FilesTest, DispositionsAndTheirErrors) {
  ScratchDir dir;
  std::u16string f = dir.Wide("a.bin");
  // The rows run in order on one file, and exists is what the earlier rows must have left. The
  // file is absent until the first CREATE_NEW makes it, and present from then on. CREATE_ALWAYS
  // and OPEN_ALWAYS succeed on an existing file yet still report ERROR_ALREADY_EXISTS.
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;  // last error after the call
  } cases[] = {
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND},
      {CREATE_NEW, false, true, ERROR_SUCCESS},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(std::filesystem::exists(dir / "a.bin"), c.exists) << c.disposition;
    // This marker value shows that a successful open sets the last error to ERROR_SUCCESS instead
    // of leaving it alone.
    SetLastError(12345);
    HANDLE h = Open(f, GENERIC_READ | GENERIC_WRITE, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.disposition;
    EXPECT_EQ(GetLastError(), c.error) << c.disposition;
    // Closed after the error has been read, so that the next row meets no open handle.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // A missing folder gives the path error rather than the file error, even though CREATE_ALWAYS
  // may create the file itself.
  EXPECT_EQ(Open(dir.Wide("missing/x.bin"), GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Opening the folder itself as a file is refused as access denied.
  EXPECT_EQ(Open(dir.Wide(), GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(FilesTest, ReadWriteSeekTruncate) {
  ScratchDir dir;
  HANDLE h = Open(dir.Wide("data"), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(GetFileSize(h, nullptr), 11u);
  // Five back from the end of 11 bytes is position 6, where "world" begins.
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 5u);  // short read at the end is success
  EXPECT_EQ(std::string(buf, n), "world");
  // Reading at the very end also succeeds, with a count of 0; that is how a caller recognises the
  // end.
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
  // The file is cut at the current position, so the seek to 5 has to come first.
  EXPECT_TRUE(SetEndOfFile(h));
  // The preset 7 shows that the high half of the size is written even when it is zero.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 5u);
  EXPECT_EQ(high, 0u);
  // From position 5, going back 10 would land at -5, which is refused with its own error code.
  EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  EXPECT_EQ(dir.Read("data"), "hello");

  // Read-only handles refuse writes; closed handles fail.
  h = Open(dir.Wide("data"), GENERIC_READ, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(FilesTest, BackslashesAndLetterCaseFindExistingFiles) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "Drivers");
  dir.Write("Drivers/Model.PDD", "abc");
  // Separators and letter case both differ from the stored name Drivers/Model.PDD, so each part of
  // the path must be matched without regard to case.
  std::u16string path = W(dir.path()) + u"\\DRIVERS\\model.pdd";
  HANDLE h = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buf[4];
  DWORD n = 0;
  ReadFile(h, buf, 4, &n, nullptr);
  EXPECT_EQ(std::string(buf, n), "abc");
  CloseHandle(h);
  // A new file keeps its name as written, in the existing folder.
  h = Open(W(dir.path()) + u"/drivers/New.INI", GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // Had "drivers" not been matched to the existing folder, the file would not be found under
  // "Drivers".
  EXPECT_TRUE(std::filesystem::exists(dir / "Drivers/New.INI"));
}

TEST(FilesTest, FileTimeIsTicksSince1601) {
  ScratchDir dir;
  dir.Write("t", "x");
  struct stat st;
  ASSERT_EQ(::stat((dir / "t").c_str(), &st), 0);
  HANDLE h = Open(dir.Wide("t"), GENERIC_READ, OPEN_EXISTING);
  FILETIME write{};
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &write));
  CloseHandle(h);
  uint64_t ticks = (uint64_t{write.dwHighDateTime} << 32) | write.dwLowDateTime;
  // A tick is 100 nanoseconds, so dividing by 10,000,000 gives seconds; 11,644,473,600 is the
  // number of seconds from 1601 to 1970. Fractions are cut off on both sides.
  EXPECT_EQ(ticks / 10000000u - 11644473600u, static_cast<uint64_t>(st.st_mtim.tv_sec));
}

TEST(FilesTest, DeleteCopyMoveDirectoriesAttributes) {
  ScratchDir dir;
  dir.Write("src", "payload");
  // The final TRUE forbids overwriting, which makes the repeated copy below fail.
  EXPECT_TRUE(CopyFileW(dir.Wide("SRC").c_str(), dir.Wide("copy").c_str(), TRUE));
  EXPECT_EQ(dir.Read("copy"), "payload");
  EXPECT_FALSE(CopyFileW(dir.Wide("src").c_str(), dir.Wide("copy").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  // A move onto an existing name reports ERROR_ALREADY_EXISTS, where the copy reported
  // ERROR_FILE_EXISTS. The source is left in place, as the next move needs it.
  EXPECT_FALSE(MoveFileW(dir.Wide("src").c_str(), dir.Wide("copy").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileW(dir.Wide("src").c_str(), dir.Wide("moved").c_str()));
  EXPECT_EQ(dir.Read("moved"), "payload");

  EXPECT_TRUE(CreateDirectoryW(dir.Wide("sub").c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(dir.Wide("sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(dir.Wide("no/sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A folder must have the directory attribute and no other, while for the file just the absence
  // of that bit is checked.
  EXPECT_EQ(GetFileAttributesW(dir.Wide("SUB").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(dir.Wide("moved").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(GetFileAttributesW(dir.Wide("none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  EXPECT_TRUE(DeleteFileW(dir.Wide("MOVED").c_str()));
  EXPECT_FALSE(DeleteFileW(dir.Wide("moved").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The narrow-character call makes the same distinction: a missing folder is a path error, a
  // missing file a file error.
  EXPECT_FALSE(DeleteFileA((dir.path() + "/none/x").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FilesTest, DeleteOnCloseRemovesFile) {
  ScratchDir dir;
  // Calls CreateFileW directly because Open cannot pass the delete-on-close flag. The file is
  // visible while the handle is open and gone once it is closed.
  HANDLE h = CreateFileW(dir.Wide("tmp").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(std::filesystem::exists(dir / "tmp"));
  CloseHandle(h);
  EXPECT_FALSE(std::filesystem::exists(dir / "tmp"));
}

// A FIFO where a file is expected is refused at once, whatever the call
// asks for, instead of blocking the caller or feeding it without end.
TEST(FilesTest, AFifoIsNoFile) {
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  // While this process holds both ends, an open that does not refuse
  // returns instead of waiting for a writer.
  int both = ::open((dir / "pipe").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(both, 0);
  struct Case {
    DWORD access, disposition;
  };
  // The cases cover reading, writing and both, including dispositions that would otherwise create
  // or truncate a file.
  for (const Case& c : {Case{GENERIC_READ, OPEN_EXISTING}, Case{GENERIC_WRITE, OPEN_EXISTING},
                        Case{GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
                        Case{GENERIC_WRITE, CREATE_ALWAYS}}) {
    HANDLE h = Open(dir.Wide("pipe"), c.access, c.disposition);
    // An unexpected handle is closed before the assertion, which would leave the test without
    // closing it.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    ASSERT_EQ(h, INVALID_HANDLE_VALUE) << c.access << " " << c.disposition;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  // FALSE permits overwriting, so the refusal comes from the source being a FIFO. No empty target
  // may be left behind.
  EXPECT_FALSE(CopyFileW(dir.Wide("pipe").c_str(), dir.Wide("copy").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(std::filesystem::exists(dir / "copy"));
  ::close(both);

  // Nobody at either end: still refused, without waiting.
  HANDLE h = Open(dir.Wide("pipe"), GENERIC_READ, OPEN_EXISTING);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  h = Open(dir.Wide("pipe"), GENERIC_WRITE, OPEN_EXISTING);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
