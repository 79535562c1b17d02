// The graphics module TORVAqe.DLL finds the job processor beside itself:
// installed in one folder with the recording job processor as MELSKOqe.DLL,
// its DrvEnableDriver loads it and its DrvDisableDriver lets it go.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "e2e/support/sample_printer.h"
#include "winplat/engine.h"
#include "winplat/kernel.h"

namespace {

namespace fs = std::filesystem;

using EnableDriverFn = BOOL (*)(ULONG, ULONG, DRVENABLEDATA*);
using DisableDriverFn = void (*)();

std::u16string Wide(const std::string& text) {
  return {text.begin(), text.end()};
}

class TorvaJobProcessorTest : public e2e::DrvhostTest {
 protected:
  // Installs the graphics module as `graphicsName` and the recording job
  // processor as `jobName`, then loads the graphics module.
  HMODULE Install(const char* graphicsName, const char* jobName) {
    fs::copy_file(e2e::kBuildPath / "modules" / "TORVAqe.DLL", dir_ / graphicsName);
    fs::copy_file(e2e::kRecordingJobProcessor, dir_ / jobName);
    return LoadLibraryW(Wide((dir_ / graphicsName).string()).c_str());
  }
  // The recording job processor, when it is loaded.
  static bool RecordingLoaded() {
    HMODULE module = GetModuleHandleW(u"MELSKOqe.DLL");
    return module != nullptr && GetProcAddress(module, "RecordingEntryCount") != nullptr;
  }
  void EnableAndDisable(HMODULE graphics) {
    ASSERT_NE(graphics, nullptr);
    auto enable = reinterpret_cast<EnableDriverFn>(GetProcAddress(graphics, "DrvEnableDriver"));
    auto disable = reinterpret_cast<DisableDriverFn>(GetProcAddress(graphics, "DrvDisableDriver"));
    ASSERT_NE(enable, nullptr);
    ASSERT_NE(disable, nullptr);
    EXPECT_FALSE(RecordingLoaded());
    DRVENABLEDATA data{};
    ASSERT_TRUE(enable(DDI_DRIVER_VERSION_NT5, sizeof data, &data));
    EXPECT_TRUE(RecordingLoaded());
    disable();
    EXPECT_FALSE(RecordingLoaded());
    // The next enable loads it again.
    ASSERT_TRUE(enable(DDI_DRIVER_VERSION_NT5, sizeof data, &data));
    EXPECT_TRUE(RecordingLoaded());
    disable();
    FreeLibrary(graphics);
    EXPECT_FALSE(RecordingLoaded());
  }
};

TEST_F(TorvaJobProcessorTest, EnableLoadsTheJobProcessorBesideTheModule) {
  EnableAndDisable(Install("TORVAqe.DLL", "MELSKOqe.DLL"));
}

TEST_F(TorvaJobProcessorTest, AModuleNamedInLowerCaseKeepsItsTwoCharactersAndExtension) {
  EnableAndDisable(Install("torvaqe.dll", "MELSKOqe.dll"));
}

TEST_F(TorvaJobProcessorTest, DetachLetsTheJobProcessorGo) {
  HMODULE graphics = Install("TORVAqe.DLL", "MELSKOqe.DLL");
  ASSERT_NE(graphics, nullptr);
  auto enable = reinterpret_cast<EnableDriverFn>(GetProcAddress(graphics, "DrvEnableDriver"));
  ASSERT_NE(enable, nullptr);
  DRVENABLEDATA data{};
  ASSERT_TRUE(enable(DDI_DRIVER_VERSION_NT5, sizeof data, &data));
  EXPECT_TRUE(RecordingLoaded());
  FreeLibrary(graphics);
  EXPECT_FALSE(RecordingLoaded());
}

}  // namespace
