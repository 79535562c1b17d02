#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/system/sysutil.h"
#include "sysutil_test_support.h"

namespace {

namespace fs = std::filesystem;

fs::path FixtureCopy(const char* copy) {
  return fs::path(DRV_BUILD_DIR) / "tests" / "fixtures" / "library" / copy / "FIXMOD.DLL";
}

std::u16string Wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// Which copy a loaded fixture module is; "none" without a module.
std::string CopyOf(HMODULE module) {
  if (module == nullptr) return "none";
  auto which = reinterpret_cast<const char* (*)()>(GetProcAddress(module, "FixtureModuleCopy"));
  return which == nullptr ? "no export" : which();
}

// Installs fixture copies into the driver directory: "3" -> "\3\", "2" -> "\2\",
// "" -> the directory itself.
void Install(const TempSpoolerState& state, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    const fs::path dir =
        folder.empty() ? state.DriverDirectory() : state.DriverDirectory() / folder;
    fs::create_directories(dir);
    const char* copy = folder == "3" ? "v3" : folder == "2" ? "v2" : "root";
    fs::copy_file(FixtureCopy(copy), dir / "FIXMOD.DLL", fs::copy_options::overwrite_existing);
  }
}

struct LoadCase {
  const char* what;
  DWORD platform, major, minor;
  std::vector<std::string> installed;
  const char* expected;
};

TEST(SysutilModules, FallbackOrderThroughTheDriverDirectory) {
  ASSERT_TRUE(fs::exists(FixtureCopy("v3")));
  const LoadCase cases[] = {
      {"XP tries \\3\\ first", 2, 5, 1, {"3", "2", ""}, "v3"},
      {"5.2 tries \\3\\ first", 2, 5, 2, {"3", "2", ""}, "v3"},
      {"2000 tries \\3\\ first", 2, 5, 0, {"3", "2", ""}, "v3"},
      {"NT 4.0 skips \\3\\", 2, 4, 0, {"3", "2", ""}, "v2"},
      {"6.1 skips \\3\\", 2, 6, 1, {"3", "2", ""}, "v2"},
      {"Windows 95, 8-bit calls", 1, 4, 0, {"3", "2", ""}, "v2"},
      {"XP without \\3\\", 2, 5, 1, {"2", ""}, "v2"},
      {"XP, directory only", 2, 5, 1, {""}, "root"},
      {"Windows 98, directory only", 1, 4, 10, {""}, "root"},
      {"nothing installed", 2, 5, 1, {}, "none"},
  };
  for (const LoadCase& c : cases) {
    TempSpoolerState state;
    ASSERT_TRUE(state.Ok());
    Install(state, c.installed);
    WinPlatTestSetOsVersion(c.platform, c.major, c.minor);
    HMODULE module = LoadDriverModule(u"/no/such/folder/FIXMOD.DLL");
    EXPECT_EQ(CopyOf(module), c.expected) << c.what;
    if (module != nullptr) FreeLibrary(module);
  }
}

TEST(SysutilModules, NameAsGivenComesFirst) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  Install(state, {"3", "2"});
  for (DWORD platform : {2u, 1u}) {
    WinPlatTestSetOsVersion(platform, platform == 2 ? 5 : 4, platform == 2 ? 1 : 0);
    HMODULE module = LoadDriverModule(Wide(FixtureCopy("root").string()).c_str());
    EXPECT_EQ(CopyOf(module), "root") << platform;
    if (module != nullptr) FreeLibrary(module);
  }
  EXPECT_EQ(LoadDriverModule(u""), nullptr);
  EXPECT_EQ(LoadDriverModule(nullptr), nullptr);
}

TEST(SysutilModules, DirectoryOnlyLoadTakesTheSameStepsAndNeverTheNameAsGiven) {
  const LoadCase cases[] = {
      {"XP tries \\3\\ first", 2, 5, 1, {"3", "2", ""}, "v3"},
      {"NT 4.0 skips \\3\\", 2, 4, 0, {"3", "2", ""}, "v2"},
      {"Windows 98, directory only", 1, 4, 10, {"3", ""}, "root"},
      {"nothing installed", 2, 5, 1, {}, "none"},
  };
  for (const LoadCase& c : cases) {
    TempSpoolerState state;
    ASSERT_TRUE(state.Ok());
    Install(state, c.installed);
    WinPlatTestSetOsVersion(c.platform, c.major, c.minor);
    HMODULE module = LoadDriverDirectoryModule(u"FIXMOD.DLL");
    EXPECT_EQ(CopyOf(module), c.expected) << c.what;
    if (module != nullptr) FreeLibrary(module);
  }
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  WinPlatTestSetOsVersion(2, 5, 1);
  for (const std::u16string& name :
       {Wide(FixtureCopy("root").string()), std::u16string(u"3\\FIXMOD.DLL"), std::u16string(u"..\\FIXMOD.DLL"),
        std::u16string(u"C:FIXMOD.DLL"), std::u16string(u".."), std::u16string(u"")})
    EXPECT_EQ(LoadDriverDirectoryModule(name.c_str()), nullptr) << std::string(name.begin(), name.end());
  EXPECT_EQ(LoadDriverDirectoryModule(nullptr), nullptr);
}

TEST(SysutilModules, DriverDirectoryStepsLoadOnlyWhatReallyLiesThere) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  WinPlatTestSetOsVersion(2, 5, 1);
  const fs::path root = state.DriverDirectory();
  fs::create_directories(root / "3");
  const fs::path outside = root.parent_path() / "outside";
  fs::create_directories(outside);
  fs::copy_file(FixtureCopy("v2"), outside / "FIXMOD.DLL");
  fs::copy_file(FixtureCopy("root"), root / "FIXMOD.DLL");
  fs::create_symlink(outside / "FIXMOD.DLL", root / "3" / "FIXMOD.DLL");
  fs::create_directory_symlink(outside, root / "2");
  const struct {
    fs::path path;
    int inside;
  } cases[] = {
      {root / "FIXMOD.DLL", 1},        {root / "3" / "FIXMOD.DLL", 0}, {root / "2" / "FIXMOD.DLL", 0},
      {outside / "FIXMOD.DLL", 0},     {root / "3", 0},                {root / "MISSING.DLL", 0},
      {root / "3" / ".." / "FIXMOD.DLL", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolvesInsideDriverDirectory(Wide(c.path.string()).c_str()), c.inside) << c.path;
  EXPECT_EQ(ResolvesInsideDriverDirectory(nullptr), 0);
  // Both links are passed over: the directory's own copy serves.
  for (HMODULE module : {LoadDriverModule(u"/no/such/folder/FIXMOD.DLL"),
                         LoadDriverDirectoryModule(u"FIXMOD.DLL")}) {
    EXPECT_EQ(CopyOf(module), "root");
    if (module != nullptr) FreeLibrary(module);
  }
}

TEST(SysutilModules, VersionFromProductElseFileVersion) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  const std::u16string product = Wide(FixtureCopy("v3").string());
  const std::u16string fileOnly = Wide(FixtureCopy("root").string());
  const struct {
    const char* what;
    DWORD platform, major, minor;
    const std::u16string* file;
    int result;
    std::vector<WORD> version;
  } cases[] = {
      {"XP, product version", 2, 5, 1, &product, 1, {2, 5, 7, 9}},
      {"XP, file version only", 2, 5, 1, &fileOnly, 1, {4, 3, 2, 1}},
      {"NT 4.0", 2, 4, 0, &product, 1, {2, 5, 7, 9}},
      {"Windows 98, 8-bit calls", 1, 4, 10, &product, 1, {2, 5, 7, 9}},
      {"NT 3.51 answers nothing", 2, 3, 51, &product, 0, {0, 0, 0, 0}},
      {"6.1 answers nothing", 2, 6, 1, &product, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    WinPlatTestSetOsVersion(c.platform, c.major, c.minor);
    WORD v[4] = {99, 99, 99, 99};
    EXPECT_EQ(GetModuleVersion(c.file->c_str(), &v[0], &v[1], &v[2], &v[3]), c.result) << c.what;
    EXPECT_EQ(std::vector<WORD>(v, v + 4), c.version) << c.what;
  }
  WinPlatTestSetOsVersion(2, 5, 1);
  WORD major = 99;
  EXPECT_EQ(GetModuleVersion(u"/no/such/file.DLL", &major, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(major, 0);
}

}  // namespace
