// The protocol class a device's documents declare, from its description.
#include "graphics/render/pclxl/xl_protocol.h"

#include <gtest/gtest.h>

#include "graphics/support/sample_device.h"
#include "library/compiled/bdd_format.h"

namespace {

// Holds one enabled device for each test. The settings are stored before Enable() runs, and the
// device is disabled before the base class tears down.
class XLProtocolTest : public devtest::SampleDevice {
 protected:
  void SetUp() override {
    SampleDevice::SetUp();
    devtest::SettingsBytes settings;
    Store(settings);
    pdev_ = Enable();
    ASSERT_NE(pdev_, nullptr);
  }
  void TearDown() override {
    if (pdev_ != nullptr) DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev_));
    SampleDevice::TearDown();
  }
  // Changes the loaded description in place.
  void SetDescription(int32_t language, int32_t colorMaps) {
    // The description is loaded first, so that DescriptionHandle names a block to lock; the edit
    // is made between lock and unlock.
    ASSERT_EQ(LoadPrinterDescription(pdev_->Devmode, pdev_->DescriptionPath), 1);
    auto block = static_cast<HGLOBAL>(pdev_->Devmode->DescriptionHandle);
    BddHeader* record = LockDescriptionData(block);
    ASSERT_NE(record, nullptr);
    record->LanguageWord = language;
    record->Arrays[BddArrayIndex::ColorMapValues].Count = colorMaps;
    UnlockDescriptionData(block);
  }
  PDEV* pdev_ = nullptr;
};

TEST_F(XLProtocolTest, ClassFollowsTheLanguageWordAndTheColourMaps) {
  struct ClassCase {
    int32_t language;
    int32_t colorMaps;
    DWORD expected;
  };
  // Bit 0x1000 decides first and gives 30 whatever else is set. Without it, bit 0x2000 or a
  // non-zero colour map count gives 21, and neither gives 20.
  const ClassCase cases[] = {
      {0x4, 0, 20},    {0x2004, 0, 21}, {0x4, 2, 21},
      {0x1004, 0, 30}, {0x3004, 0, 30}, {0x1004, 3, 30},
  };
  for (const ClassCase& c : cases) {
    SetDescription(c.language, c.colorMaps);
    // Cleared so that the class found for the previous case cannot satisfy this one.
    pdev_->ProtocolClass = 0;
    EXPECT_EQ(SelectXLProtocolClass(pdev_), TRUE);
    EXPECT_EQ(pdev_->ProtocolClass, c.expected) << std::hex << c.language << " " << c.colorMaps;
  }
  SetDescription(0x4, 0);
}

TEST_F(XLProtocolTest, ADeviceWithoutSettingsFails) {
  // A zeroed PDEV carries no settings pointer; the selection has to report FALSE for it, as for a
  // null device.
  PDEV bare{};
  EXPECT_EQ(SelectXLProtocolClass(&bare), FALSE);
  EXPECT_EQ(SelectXLProtocolClass(nullptr), FALSE);
}

}  // namespace
