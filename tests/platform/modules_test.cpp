/*
 * Loads a fixture library through the Windows module calls and follows it from attach to detach.
 * The fixture's entry records its calls in an environment variable of this process, "A" for attach
 * and "D" for detach, which Events() reads back. Repeated loads answer the same handle and add a
 * reference, so the detach appears only after the last FreeLibrary. The remaining tests cover name
 * and path lookup, failed loads, and finding a module from an address.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/support/scratch_dir.h"
#include "winplat/kernel.h"
#include "winplat/module_entry.h"

namespace {

const std::string kFixture = std::string(DRV_BUILD_DIR) + "/tests/fixtures/FIXTUREqe.DLL";

// An unset variable reads as an empty string, meaning that the entry has not been called yet.
std::string Events() {
  const char* e = std::getenv("WINPLAT_FIXTURE_EVENTS");
  return e != nullptr ? e : "";
}

class ModulesTest : public ::testing::Test {
 protected:
  // The environment outlives a test, so old events or a leftover refusal would change what the
  // next load reports.
  void SetUp() override {
    unsetenv("WINPLAT_FIXTURE_EVENTS");
    unsetenv("WINPLAT_FIXTURE_REFUSE");
  }
};

TEST_F(ModulesTest, LoadByPathCallsEntryAndCountsReferences) {
  HMODULE m = LoadLibraryW(W(kFixture).c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Events(), "A");
  auto attachModule = reinterpret_cast<HMODULE (*)()>(GetProcAddress(m, "FixtureAttachModule"));
  ASSERT_NE(attachModule, nullptr);
  EXPECT_EQ(attachModule(), m);  // the entry saw the handle LoadLibrary answers
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(m, "FixtureAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(m, "Missing"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(m, "GlobalAlloc"), nullptr);  // a dependency's export is not its own

  // A bare name answers the loaded module, whatever its letter case.
  HMODULE again = LoadLibraryExW(u"fixtureQE.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  // The second load adds a reference instead of a new module, so two FreeLibrary calls are needed
  // below.
  EXPECT_EQ(again, m);
  EXPECT_EQ(GetModuleHandleW(u"FIXTUREQE"), m);  // ".DLL" is implied
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(m, path, MAX_PATH);
  std::u16string canonical = W(std::filesystem::canonical(kFixture).string());
  EXPECT_EQ(std::u16string(path, n), canonical);
  // Room for 5 units holds 4 characters and the terminator; the answer is then the buffer size,
  // not the number of characters copied.
  EXPECT_EQ(GetModuleFileNameW(m, path, 5), 5u);  // cut, terminated, with the size
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(path), canonical.substr(0, 4));

  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(Events(), "A");  // still loaded once
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(Events(), "AD");
  EXPECT_EQ(GetModuleHandleW(u"FIXTUREqe.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(ModulesTest, PathIsResolvedWithoutRegardToCase) {
  std::string dir = std::filesystem::path(kFixture).parent_path().string();
  // The file on disk is named FIXTUREqe.DLL, so this load needs both the backslash taken as a
  // separator and the last part matched without regard to case.
  HMODULE m = LoadLibraryExW((W(dir) + u"\\fixtureqe.dll").c_str(), nullptr, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(ModulesTest, BareNameFromCurrentDirectory) {
  std::string dir = std::filesystem::path(kFixture).parent_path().string();
  std::string old = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  HMODULE m = LoadLibraryExA("FIXTUREqe.DLL", nullptr, 0);
  // The old directory is restored before the handle is checked, so a failed load cannot leave
  // later tests running elsewhere.
  ASSERT_EQ(::chdir(old.c_str()), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(ModulesTest, MissingModulesAndRefusedAttach) {
  ScratchDir dir;
  dir.Write("notelf.DLL", "plain text");
  // A missing file, a missing folder, an unknown bare name and an existing file that is no library
  // all have to give the same error.
  for (std::u16string name : {W(dir / "none.DLL"), W(dir / "nodir/x.DLL"), std::u16string(u"NoSuchModule.DLL"),
                              W(dir / "notelf.DLL")}) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
  // The fixture's entry now refuses to attach, which must be told apart from a module that was not
  // found. The variable stays set until the next SetUp clears it.
  setenv("WINPLAT_FIXTURE_REFUSE", "1", 1);
  EXPECT_EQ(LoadLibraryW(W(kFixture).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  EXPECT_EQ(Events(), "AD");  // refused, then unloaded again
  EXPECT_EQ(GetModuleHandleW(u"FIXTUREqe.DLL"), nullptr);
}

TEST_F(ModulesTest, MainProgramAndAddressLookup) {
  HMODULE main = GetModuleHandleW(nullptr);
  ASSERT_NE(main, nullptr);
  // Events is compiled into the test program, so its address must lead to the main module, while
  // GlobalAlloc below belongs to the library.
  EXPECT_EQ(WinPlatModuleFromAddress(reinterpret_cast<const void*>(&Events)), main);
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  EXPECT_EQ(std::u16string(path, n), W(std::filesystem::canonical("/proc/self/exe").string()));
  HMODULE lib = WinPlatModuleFromAddress(reinterpret_cast<const void*>(&GlobalAlloc));
  ASSERT_NE(lib, nullptr);
  EXPECT_NE(lib, main);
  EXPECT_EQ(GetModuleHandleW(u"libwinplat.so"), lib);
  EXPECT_EQ(GetProcAddress(lib, "GlobalAlloc"), reinterpret_cast<void*>(&GlobalAlloc));
}

}  // namespace
