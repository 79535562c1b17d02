// The device's module records: the drawing module in the first slot, the
// walks over the records and their stop at the first failing hook.
#include "graphics/render/device/device_modules.h"

#include <gtest/gtest.h>

#include <cstring>

#include "graphics/render/device/drawing_table.h"
#include "graphics/render/device/pdev.h"
#include "library/system/memblock.h"

namespace {

// Drives the module walks on a PDEV put together by hand instead of by a full enable, so the
// effect of each step on the list can be read directly. EnableModules makes the list and, through
// its first record, the drawing table; the event walks then go over ModuleList for ModuleCount
// records; DisableModules frees both and clears the fields. A device therefore needs its settings
// record in place before the enable, and a disable even after an enable that failed.
TEST(DeviceModules, ListHoldsTheDrawingModuleAndFourEmptySlots) {
  PdevModuleRecord* list = nullptr;
  DWORD count = 0;
  ASSERT_EQ(CreateModuleList(&list, &count), 1);
  ASSERT_EQ(count, 5u);
  EXPECT_EQ(list[0].Enable, &CreateDrawingTable);
  EXPECT_EQ(list[0].Disable, &DestroyDrawingTable);
  EXPECT_EQ(list[0].Reset, nullptr);
  EXPECT_EQ(list[0].StartDoc, nullptr);
  for (DWORD i = 1; i < count; ++i) {
    EXPECT_EQ(list[i].Init, nullptr);
    EXPECT_EQ(list[i].Enable, nullptr);
  }
  // This list belongs to no device, so DisableModules cannot free it.
  FreeLockedBlock(list);
  EXPECT_EQ(InitDrawingModule(nullptr), 0);
}

class DeviceModulesOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings record has no initialiser of its own; it must be cleared before a test sets the
    // language word.
    std::memset(static_cast<void*>(&settings_), 0, sizeof settings_);
    pdev_.Devmode = &settings_;
  }
  DriverDevmode settings_;
  PDEV pdev_{};
};

TEST_F(DeviceModulesOnDevice, EnableMakesTheDrawingTableAndDisableFreesIt) {
  settings_.LanguageWord = 4;
  ASSERT_EQ(EnableModules(&pdev_), 1);
  ASSERT_NE(pdev_.Drawing, nullptr);
  EXPECT_EQ(pdev_.ModuleList[0].PrivateData, pdev_.Drawing);
  EXPECT_EQ(pdev_.ExtraModuleList, nullptr);
  EXPECT_EQ(pdev_.ExtraModuleCount, 0u);
  // The document and reset steps have no hooks and always succeed.
  EXPECT_EQ(ModulesStartDoc(&pdev_), 1);
  EXPECT_EQ(ModulesStartPage(&pdev_), 1);
  EXPECT_EQ(ModulesEndDoc(&pdev_), 1);
  PDEV other{};
  EXPECT_EQ(ResetModules(&other, &pdev_), 1);
  DisableModules(&pdev_);
  EXPECT_EQ(pdev_.Drawing, nullptr);
  EXPECT_EQ(pdev_.ModuleList, nullptr);
  EXPECT_EQ(pdev_.ModuleCount, 0u);
}

TEST_F(DeviceModulesOnDevice, RefusedLanguageFailsTheEnable) {
  settings_.LanguageWord = 0x10;
  EXPECT_EQ(EnableModules(&pdev_), 0);
  // What was made is still released with the list.
  EXPECT_NE(pdev_.Drawing, nullptr);
  DisableModules(&pdev_);
  EXPECT_EQ(pdev_.Drawing, nullptr);
}

int g_calls = 0;
int Fails(PDEV*, PdevModuleRecord*) {
  ++g_calls;
  return 0;
}
int Succeeds(PDEV*, PdevModuleRecord*) {
  ++g_calls;
  return 1;
}

TEST_F(DeviceModulesOnDevice, WalksStopAtTheFirstFailingHook) {
  PdevModuleRecord records[3] = {};
  records[0].StartPage = Succeeds;
  records[1].StartPage = Fails;
  records[2].StartPage = Succeeds;
  pdev_.ModuleList = records;
  pdev_.ModuleCount = 3;
  g_calls = 0;
  EXPECT_EQ(ModulesStartPage(&pdev_), 0);
  // The first record succeeds and the second answers 0, which ends the walk before the third.
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(ModulesStartDoc(&pdev_), 1);  // no record has the hook
  // The records are a local array, so they are detached here and not given to DisableModules,
  // which would free them.
  pdev_.ModuleList = nullptr;
  pdev_.ModuleCount = 0;
}

TEST_F(DeviceModulesOnDevice, DestroyWithoutTableAnswersZero) {
  PdevModuleRecord record{};
  EXPECT_EQ(DestroyDrawingTable(&pdev_, &record), 0);
  EXPECT_EQ(DestroyDrawingTable(nullptr, &record), 0);
}

}  // namespace
