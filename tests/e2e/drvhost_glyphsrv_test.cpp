// The glyph server program goes into the driver directory with the modules
// when the build has it, and a printer installs without it too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/support/sample_printer.h"

namespace {

namespace fs = std::filesystem;

class DrvhostGlyphServerTest : public e2e::DrvhostTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrvhostTest::SetUp());
    // The modules go into a folder of the test's own, so that adding the server does not change
    // the build output.
    modules_ = (dir_ / "mods").string();
    ASSERT_TRUE(e2e::CopyDriverModules(modules_)) << "modules not built";
    const std::string desc = (dir_ / "desc").string();
    e2e::CopySampleFiles(desc, {"SO6000.PDD", "COMMON.PDD"});
    fs::copy_file(e2e::kBuiltSamples + "/SO6000.DLL", desc + "/so6000.dll");
  }
  std::string modules_;
};

TEST_P(DrvhostGlyphServerTest, AddInstallsTheGlyphServerWhenBuilt) {
  bool withServer = GetParam();
  // copy_file throws when the target exists, so the server must not already be among the modules
  // CopyDriverModules brings.
  if (withServer)
    fs::copy_file(e2e::kBuiltModules + "/KVWMRK__.DLL", modules_ + "/KVWMRK__.DLL");
  e2e::Result add = AddPrinter("Sample Office 6000", dir_ / "desc/SO6000.PDD", modules_);
  ASSERT_EQ(add.exit, 0) << add.err;
  std::string installed = state_ + "/drivers/x64/3/KVWMRK__.DLL";
  // Checked both ways: the server must be installed when it was there and must not appear when it
  // was not.
  EXPECT_EQ(fs::exists(installed), withServer);
  if (withServer) {
    EXPECT_EQ(e2e::Slurp(installed), e2e::Slurp(modules_ + "/KVWMRK__.DLL"));
    // The server is a program of its own, so a copy with the right bytes but no execute permission
    // could not be started.
    EXPECT_EQ(::access(installed.c_str(), X_OK), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, DrvhostGlyphServerTest, ::testing::Bool());

}  // namespace
