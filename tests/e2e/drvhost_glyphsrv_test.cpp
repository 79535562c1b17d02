// The glyph server program goes into the driver directory with the modules
// when the build has it, and a printer installs without it too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/support/run_drvhost.h"

namespace {

namespace fs = std::filesystem;

const std::string kBuiltModules = DRV_BUILD_DIR "/modules";
const std::string kSamples = DRV_BUILD_DIR "/samples";
const char* const kModuleNames[] = {"PRANDEqe.DLL", "TORVAqe.DLL", "MELSKOqe.DLL"};

class DrvhostGlyphServerTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "drvhost_glyphsrv_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    modules_ = dir_ + "/mods";
    fs::create_directories(modules_);
    for (const char* m : kModuleNames) fs::copy_file(kBuiltModules + "/" + m, modules_ + "/" + m);
    fs::create_directories(dir_ + "/desc");
    fs::copy_file(kSamples + "/SO6000.PDD", dir_ + "/desc/SO6000.PDD");
    fs::copy_file(kSamples + "/COMMON.PDD", dir_ + "/desc/COMMON.PDD");
    fs::copy_file(kSamples + "/SO6000.DLL", dir_ + "/desc/so6000.dll");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string dir_, modules_;
};

TEST_P(DrvhostGlyphServerTest, AddInstallsTheGlyphServerWhenBuilt) {
  bool withServer = GetParam();
  if (withServer) fs::copy_file(kBuiltModules + "/KVWMRK__.DLL", modules_ + "/KVWMRK__.DLL");
  e2e::Result add = e2e::RunDrvhost({"--state", dir_ + "/state", "printer", "add", "Sample Office 6000",
                                     "--description", dir_ + "/desc/SO6000.PDD", "--modules", modules_},
                                    dir_, {});
  ASSERT_EQ(add.exit, 0) << add.err;
  std::string installed = dir_ + "/state/drivers/x64/3/KVWMRK__.DLL";
  EXPECT_EQ(fs::exists(installed), withServer);
  if (withServer) {
    EXPECT_EQ(e2e::Slurp(installed), e2e::Slurp(modules_ + "/KVWMRK__.DLL"));
    EXPECT_EQ(::access(installed.c_str(), X_OK), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, DrvhostGlyphServerTest, ::testing::Bool());

}  // namespace
