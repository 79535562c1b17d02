// The calling application's identity: its module's file name and the version
// its version resource carries.
#include "jobproc/timing/app_identity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "jobproc/framing/job_header.h"
#include "support/spooler_fixture.h"
#include "winplat/module_entry.h"

// The test program is the host process here: its own version resource is the
// application's version that the job header names.
WINPLAT_MODULE_VERSION(3, 14, 15, 9)

namespace {

namespace fs = std::filesystem;

// A small module with product version 2.5.7.9.
fs::path VersionedModule() {
  return fs::path(DRV_BUILD_DIR) / "tests" / "fixtures" / "library" / "v3" / "FIXMOD.DLL";
}

// Widens byte by byte, which is right only for ASCII text such as the names and paths used here.
std::u16string Wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// The tests vary the file name while the version stays that of the fixture module, so each copy
// answers 2.5 whatever it is called.
class AppIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    ASSERT_TRUE(fs::exists(VersionedModule()));
  }
  // A copy of the versioned module under `name` in the state folder.
  std::u16string CopyAs(const std::string& name) {
    const fs::path to = state_.Path() / name;
    // Without an error code argument a failed copy throws, so the test fails here and not later on
    // a null identity.
    fs::copy_file(VersionedModule(), to, fs::copy_options::overwrite_existing);
    return Wide(to.string());
  }
  TempSpoolerState state_;
};

TEST_F(AppIdentityTest, TheHostProgramIsNamedWithItsVersion) {
  AppInfo* info = CreateAppInfo();
  ASSERT_NE(info, nullptr);
  WCHAR name[64];
  // Goes in as the buffer's room in characters and comes back as the length with terminator: 13
  // characters give 14.
  DWORD size = 64;
  ASSERT_EQ(GetAppName(info, name, &size), 1);
  EXPECT_EQ(std::u16string(name), u"jobproc_tests");
  EXPECT_EQ(size, 14u);
  WORD v[4] = {};
  ASSERT_EQ(GetAppVersion(info, &v[0], &v[1], &v[2], &v[3]), 1);
  EXPECT_EQ(std::vector<WORD>(v, v + 4), (std::vector<WORD>{3, 14, 15, 9}));
  // The line carries only the first two of the four version parts.
  EXPECT_EQ(ApplicationLine(info), "@PJL COMMENT App Vers: jobproc_tests 3.14 \n");
}

TEST_F(AppIdentityTest, NameIsThePartAfterTheLastSeparator) {
  // The name is 12 characters long, so cutting 12 off the path below leaves the folder with its
  // separator. The second case then ends in a backslash separator, which must count as well as the
  // slash.
  const std::u16string path = CopyAs("Word Pad.EXE");
  const struct {
    std::u16string path;
    const char16_t* name;
  } cases[] = {
      {path, u"Word Pad.EXE"},
      {path.substr(0, path.size() - 12) + u".\\Word Pad.EXE", u"Word Pad.EXE"},
  };
  for (const auto& c : cases) {
    AppInfo* info = CreateAppInfoForPath(c.path.c_str());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::u16string(info->AppName), c.name);
    EXPECT_EQ(std::u16string(info->AppPath), c.path);
    WORD major = 0, minor = 0;
    // Parts the caller does not want may be passed as null.
    EXPECT_EQ(GetAppVersion(info, &major, &minor, nullptr, nullptr), 1);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 5);
    FreeAppInfo(info);
  }
}

TEST_F(AppIdentityTest, NoIdentityWithoutAReadableVersion) {
  const fs::path plain = state_.Path() / "PLAIN.EXE";
  {
    // The file exists but holds just two bytes, so it has no version resource to read. The other
    // paths cover a missing file and an empty name.
    std::FILE* f = std::fopen(plain.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("MZ", f);
    std::fclose(f);
  }
  for (const std::u16string& path :
       {Wide(plain.string()), std::u16string(u"/no/such/APP.EXE"), std::u16string()})
    EXPECT_EQ(CreateAppInfoForPath(path.c_str()), nullptr);
  EXPECT_EQ(CreateAppInfoForPath(nullptr), nullptr);
  // No identity gives no line at all, unlike a name that is too long, which still gets a line.
  EXPECT_EQ(ApplicationLine(nullptr), "");
  EXPECT_EQ(GetAppVersion(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(AppIdentityTest, NameCopiedOnlyWhenShorterThanTheBuffer) {
  const std::string forty(36, 'a');  // with ".EXE": 40 characters
  AppInfo* info = CreateAppInfoForPath(CopyAs(forty + ".EXE").c_str());
  ASSERT_NE(info, nullptr);
  // Zeroed so that the refused call can be seen to leave the buffer untouched.
  WCHAR name[41] = {};
  DWORD size = 40;
  // Forty characters need 41 with the terminator, so room for 40 is refused and the needed size is
  // reported; the retry with 41 succeeds.
  EXPECT_EQ(GetAppName(info, name, &size), 0);
  EXPECT_EQ(size, 41u);
  EXPECT_EQ(name[0], 0);
  size = 41;
  EXPECT_EQ(GetAppName(info, name, &size), 1);
  EXPECT_EQ(size, 41u);
  EXPECT_EQ(std::u16string(name), Wide(forty + ".EXE"));
  // A non-zero start shows that a null identity resets the size to 0.
  size = 7;
  EXPECT_EQ(GetAppName(nullptr, name, &size), 0);
  EXPECT_EQ(size, 0u);
  // Too long for the application line: named unknown there.
  EXPECT_EQ(ApplicationLine(info), "@PJL COMMENT App Vers: <Unknown App> 2.5 \n");
}

TEST_F(AppIdentityTest, HostileNamesCannotAddPjlCommands) {
  // Control characters, DEL and double quotes are dropped and the rest stays. Without its line
  // break the "@PJL SET" text remains inside the comment line, and without the escape byte
  // "%-12345X" is plain text. The DEL name is split in two literals because a following "b" would
  // be read as part of the hex escape.
  const struct {
    std::string file;
    const char* line;
  } cases[] = {
      {"ok\r\n@PJL SET X=1.EXE", "@PJL COMMENT App Vers: ok@PJL SET X=1.EXE 2.5 \n"},
      {"\x1B%-12345X.EXE", "@PJL COMMENT App Vers: %-12345X.EXE 2.5 \n"},
      {"say \"hi\"\t.EXE", "@PJL COMMENT App Vers: say hi.EXE 2.5 \n"},
      {"a\x7F"
       "b.EXE",
       "@PJL COMMENT App Vers: ab.EXE 2.5 \n"},
  };
  for (const auto& c : cases) {
    // The copy really carries the odd name on disk, so the name takes the same path as a real
    // program's.
    AppInfo* info = CreateAppInfoForPath(CopyAs(c.file).c_str());
    ASSERT_NE(info, nullptr) << c.file;
    EXPECT_EQ(ApplicationLine(info), c.line);
  }
}

}  // namespace
