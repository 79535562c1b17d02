// GetFinalPathNameByHandleW of the stand-in and the handles that only name a
// file or folder: links resolved, real letter case, Windows' buffer rules,
// and no wait on a pipe.
#include "winplat/finalpath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/support/scratch_dir.h"
#include "winplat/kernel.h"

namespace {

namespace fs = std::filesystem;

// Desired access 0 asks for neither reading nor writing, and FILE_FLAG_BACKUP_SEMANTICS lets the
// same call open a folder. The caller owns the handle and must close it.
HANDLE OpenNamesOnly(const std::u16string& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The final path of `path`, or "(failed N)" with the last error.
std::u16string FinalPath(const std::u16string& path) {
  HANDLE file = OpenNamesOnly(path);
  // The last error is put into the text at once, so a failed open shows up in the comparison: a
  // missing file gives "(failed 2)".
  if (file == INVALID_HANDLE_VALUE) return u"(failed " + W(std::to_string(GetLastError())) + u")";
  WCHAR buffer[1024];
  const DWORD length = GetFinalPathNameByHandleW(file, buffer, 1024, 0);
  CloseHandle(file);
  // A result of 1024 or more is a needed size, not a length. The buffer was then not filled and
  // must not be turned into a string.
  return length == 0 || length >= 1024 ? u"(failed)" : std::u16string(buffer, length);
}

// The independent answer the tests compare with. It is empty when realpath cannot resolve the
// path.
std::string Real(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

TEST(FinalPathTest, LinksAreResolvedAndTheRealNameIsGiven) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  // The scratch folder may itself lie behind a link, so the expected paths are built on its
  // resolved form, not on dir.path().
  const std::string real = Real(dir.path());
  fs::create_directories(dir / "sub");
  dir.Write("sub/Target.DLL", "x");
  fs::create_symlink(dir / "sub/Target.DLL", dir / "link.DLL");
  fs::create_directory_symlink(dir / "sub", dir / "folder");
  // Each row opens `path` and expects `final`. The "SUB/target.dll" row differs from the disk only
  // in letter case, and must still be found and answered as "sub/Target.DLL".
  const struct {
    std::string path;
    std::string final;
  } cases[] = {
      {dir / "sub/Target.DLL", real + "/sub/Target.DLL"},
      {dir / "link.DLL", real + "/sub/Target.DLL"},
      {dir / "folder/Target.DLL", real + "/sub/Target.DLL"},
      {dir / "SUB/target.dll", real + "/sub/Target.DLL"},
      {dir / "folder", real + "/sub"},
      {dir.path(), real},
  };
  for (const auto& c : cases) EXPECT_EQ(FinalPath(W(c.path)), W(c.final)) << c.path;
  std::u16string backslashed = W(dir / "link.DLL");
  for (WCHAR& ch : backslashed)
    if (ch == u'/') ch = u'\\';
  EXPECT_EQ(FinalPath(backslashed), W(real + "/sub/Target.DLL"));
  EXPECT_EQ(FinalPath(W(dir / "missing.DLL")), u"(failed 2)");
}

TEST(FinalPathTest, BufferRulesAndRefusals) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.Write("f", "x");
  const std::u16string final = W(Real(dir / "f"));
  HANDLE file = OpenNamesOnly(W(dir / "f"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // One place more than the path has characters, for the terminator, and filled with '#' so that
  // any write shows. For a path of 10 characters, a size of 10 is refused with 11, and a size of
  // 11 answers 10.
  std::vector<WCHAR> buffer(final.size() + 1, u'#');
  const DWORD size = static_cast<DWORD>(final.size());
  EXPECT_EQ(GetFinalPathNameByHandleW(file, buffer.data(), size, 0), size + 1) << "one short";
  // A refused call must leave all of the buffer alone, not write a cut path.
  EXPECT_EQ(buffer, std::vector<WCHAR>(final.size() + 1, u'#'));
  EXPECT_EQ(GetFinalPathNameByHandleW(file, nullptr, 0, 0), size + 1);
  EXPECT_EQ(GetFinalPathNameByHandleW(file, buffer.data(), size + 1, 0), size);
  // Building the string without a length also checks the terminator, since it reads up to the
  // first zero.
  EXPECT_EQ(std::u16string(buffer.data()), final);
  // The buffer is large enough here, so the 0 can come only from the flags.
  EXPECT_EQ(GetFinalPathNameByHandleW(file, buffer.data(), size + 1, 0x8), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A handle that only names its file reads nothing.
  char byte;
  DWORD read = 0;
  EXPECT_FALSE(ReadFile(file, &byte, 1, &read, nullptr));
  CloseHandle(file);
  // Closing comes last because the earlier checks share the handle. Its old value must now be
  // refused, not answered from something remembered.
  EXPECT_EQ(GetFinalPathNameByHandleW(file, buffer.data(), size + 1, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(FinalPathTest, FoldersNeedTheFlagAndPipesAreNeverWaitedOn) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  // Without the backup flag a folder is refused even for access 0.
  EXPECT_EQ(CreateFileW(W(dir.path()).c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateFileW(W(dir.path()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr),
            INVALID_HANDLE_VALUE)
      << "a folder is never opened for reading";
  // The pipe has no writer, so an ordinary blocking open for reading would hang here. That the
  // test ends at all is part of the check.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(FinalPath(W(dir / "pipe")), W(Real(dir / "pipe")));
}

}  // namespace
