// A printer of a fresh spooler state whose model has the scriptable test
// plug-in (tests/fixtures/plugin) beside its description file, and settings
// records that name it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "interface/driver_devmode.h"
#include "library/compiled/bdd_cache.h"
#include "library/compiled/description_data.h"
#include "library/plugin/oem_bridge.h"
#include "support/spooler_fixture.h"
#include "winplat/kernel.h"

inline std::u16string WideText(const std::string& text) {
  return {text.begin(), text.end()};
}

// The control exports of the loaded test plug-in.
struct TestPlugin {
  HMODULE module = nullptr;
  void (*reset)() = nullptr;
  void (*answers)(const char*, const char*) = nullptr;
  const char* (*log)() = nullptr;

  std::string Log() const { return log(); }
  void Answers(const char* entry, const char* values) const { answers(entry, values); }
};

// A description that compiles: one resolution, one paper (A4), one tray,
// and a custom paper size; a test appends what it needs.
inline const std::string kSmallModelDescription =
    "*PDD-KVN: 1.0\n"
    "*Product: \"Small Model\"\n"
    "*DefaultResolution: 600dpi\n"
    "*Resolution 600dpi/600 dpi: \"600\"\n"
    "*DefaultPageSize: A4\n"
    "*PageSize A4/A4: \"A4\"\n"
    "*PaperDimension A4: \"595.3 841.9\"\n"
    "*ImageableArea A4: \"12 12 583.3 829.9\"\n"
    "*CustomPageSize Custom/Custom Paper Size: \"216 360 842 1224\"\n"
    "*DefaultCustomPageSize: 612 792\n"
    "*CustomPageMargins: 12 12 12 12 0 0 0 0\n"
    "*DefaultInputSlot: Auto\n"
    "*InputSlot Auto/Automatically Select: 1\n";

class PluginPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    driverDir_ = state_.DriverDirectory() / "3";
    std::filesystem::create_directories(driverDir_);
    SetLibraryModuleInstance(GetModuleHandleW(nullptr));
  }

  void TearDown() override {
    ReleaseDescriptionData(nullptr, 1);
    DropCachedDescriptionNames();
    if (plugin_.module != nullptr) FreeLibrary(plugin_.module);
    SetLibraryModuleInstance(nullptr);
  }

  // Printer `printer` of model <driver>/3/<model>.PDD, with the test
  // plug-in build `variant` ("FULL", "OLD") beside it unless `withPlugin` is
  // false.
  void Install(const char* printer, const std::string& model = "MODEL", bool withPlugin = true,
               const std::string& variant = "FULL") {
    const std::filesystem::path pdd = driverDir_ / (model + ".PDD");
    std::ofstream(pdd, std::ios::trunc) << descriptionText_;
    ASSERT_TRUE(AddTestPrinter(WideText(printer).c_str(), WideText(pdd.string()).c_str()));
    if (!withPlugin) return;
    const std::filesystem::path dll = driverDir_ / (model + ".DLL");
    std::filesystem::copy_file(
        std::string(DRV_BUILD_DIR) + "/tests/fixtures/plugin/" + variant + "PLUG.DLL", dll,
        std::filesystem::copy_options::overwrite_existing);
    plugin_.module = LoadLibraryW(WideText(dll.string()).c_str());
    ASSERT_NE(plugin_.module, nullptr);
    plugin_.reset = reinterpret_cast<void (*)()>(GetProcAddress(plugin_.module, "TestPluginReset"));
    plugin_.answers = reinterpret_cast<void (*)(const char*, const char*)>(
        GetProcAddress(plugin_.module, "TestPluginAnswers"));
    plugin_.log =
        reinterpret_cast<const char* (*)()>(GetProcAddress(plugin_.module, "TestPluginLog"));
    ASSERT_TRUE(plugin_.reset && plugin_.answers && plugin_.log);
    plugin_.reset();
  }

  // A settings record of this driver naming `printer`.
  static std::unique_ptr<DriverDevmode> Record(const char* printer) {
    auto record = std::make_unique<DriverDevmode>();
    std::memset(record.get(), 0, sizeof(DriverDevmode));
    record->PrivateSize = DriverDevmodeSize;
    record->Public.dmSize = 220;
    record->Public.dmDriverExtra = DriverDevmodeSize - 220;
    const std::u16string name = WideText(printer);
    std::memcpy(record->Public.dmDeviceName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    return record;
  }

  TempSpoolerState state_;
  // The description file Install writes; a test sets it before SetUp.
  std::string descriptionText_ = "*PDD-KVN: 1.0\n";
  std::filesystem::path driverDir_;
  TestPlugin plugin_;
};
