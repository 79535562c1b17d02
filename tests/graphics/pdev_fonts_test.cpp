// The resident font table a device builds when it is enabled on the sample
// model: every font of the model loaded from the module's resources, their
// names and metrics, what the engine is told, the font modes that load
// none, and nothing left when the device goes.
#include "graphics/text/resident/pdev_fonts.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/support/resident_fonts_expected.h"
#include "graphics/support/sample_device.h"
#include "graphics/text/resources/pfm_resources.h"

namespace {

using devtest::SampleDevice;
using devtest::SettingsBytes;

std::u16string WideAt(const IFIMETRICS* ifi, PTRDIFF offset) {
  return reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + offset);
}

std::u16string Wide(const char* text) {
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

class PdevFontsTest : public SampleDevice {
 protected:
  static void Disable(PDEV* pdev) { DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev)); }
};

TEST_F(PdevFontsTest, EnabledDeviceHoldsEveryFontOfTheModel) {
  SettingsBytes settings;
  Store(settings);
  DEVINFO info{};
  PDEV* pdev = Enable(nullptr, &info);
  ASSERT_NE(pdev, nullptr) << GetLastError();
  EXPECT_EQ(pdev->ResidentFontCount, 80u);
  EXPECT_EQ(pdev->ExtraFontCount, 0u);
  ASSERT_NE(pdev->DeviceFontTable, nullptr);
  EXPECT_EQ(GlobalSize(GlobalHandle(pdev->DeviceFontTable)), 80u * 8);
  const DeviceFontTable table = PdevFontTable(*pdev);
  for (DWORD n = 1; n <= 80; ++n) {
    SCOPED_TRACE(n);
    const DeviceFontRecord* record = DeviceFont(table, n);
    ASSERT_NE(record, nullptr);
    // The record reads the resource in place, where the module's resource
    // calls find it.
    HRSRC found = FindResourceW(PfmResourceModule(), MAKEINTRESOURCEW(n), MAKEINTRESOURCEW(258));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(record->Pfm, LockResource(LoadResource(PfmResourceModule(), found)));
    const auto& want = residentfonts::kExpectedFonts[n - 1];
    EXPECT_EQ(WideAt(record->Ifi, record->Ifi->dpwszFaceName), Wide(want.FullName));
    EXPECT_EQ(WideAt(record->Ifi, record->Ifi->dpwszStyleName), Wide(want.StyleName));
    EXPECT_EQ(record->Ifi->usWinWeight, want.Weight);
    EXPECT_EQ(record->Ifi->ptlAspect.x, 600);
  }
  const IFIMETRICS* courier = DeviceFont(table, 1)->Ifi;
  EXPECT_EQ(courier->flInfo, 0x8483832u);
  EXPECT_EQ(courier->jWinPitchAndFamily, 0x31);
  EXPECT_EQ(courier->fwdWinAscender, 1705);
  EXPECT_EQ(courier->rclFontBox.bottom, -386);
  const IFIMETRICS* coronet = DeviceFont(table, 23)->Ifi;
  EXPECT_EQ(coronet->fsSelection, 0x41);
  EXPECT_EQ(coronet->jWinPitchAndFamily, 0x42);
  EXPECT_EQ(WideAt(DeviceFont(table, 9)->Ifi, DeviceFont(table, 9)->Ifi->dpwszFamilyName),
            u"Univers");
  EXPECT_EQ(DeviceFont(table, 81), nullptr);

  // The engine is told of the Courier family alone, with the defaults.
  EXPECT_EQ(info.cFonts, 4u);
  EXPECT_EQ(std::u16string(info.lfDefaultFont.lfFaceName), u"Courier");
  EXPECT_EQ(info.lfDefaultFont.lfPitchAndFamily, 0x31);
  EXPECT_EQ(std::u16string(info.lfAnsiVarFont.lfFaceName), u"CG Times");
  EXPECT_EQ(info.lfAnsiVarFont.lfPitchAndFamily, 0x12);
  EXPECT_EQ(std::u16string(info.lfAnsiFixFont.lfFaceName), u"Courier");
  Disable(pdev);
}

TEST_F(PdevFontsTest, AspectComesFromTheDevicesResolution) {
  SettingsBytes settings;
  settings.get()->Public.dmPrintQuality = 1200;
  settings.get()->Public.dmYResolution = 600;
  settings.get()->ResolutionIndex = 2;
  Store(settings);
  PDEV* pdev = Enable();
  ASSERT_NE(pdev, nullptr) << GetLastError();
  const IFIMETRICS* arial = DeviceFont(PdevFontTable(*pdev), 36)->Ifi;
  EXPECT_EQ(arial->ptlAspect.x, 1200);
  EXPECT_EQ(arial->ptlAspect.y, 600);
  Disable(pdev);
}

TEST_F(PdevFontsTest, FontModesWithoutResidentFontsLoadNone) {
  for (BYTE mode : {BYTE{1}, BYTE{4}}) {
    SCOPED_TRACE(int{mode});
    SettingsBytes settings;
    settings.get()->FontMode = mode;
    Store(settings);
    DEVINFO info{};
    info.cFonts = 99;
    PDEV* pdev = Enable(nullptr, &info);
    ASSERT_NE(pdev, nullptr) << GetLastError();
    EXPECT_EQ(pdev->Devmode->FontMode, mode);
    EXPECT_EQ(pdev->ResidentFontCount, 0u);
    EXPECT_EQ(pdev->DeviceFontTable, nullptr);
    EXPECT_EQ(info.cFonts, 0u);
    SetLastError(0);
    EXPECT_EQ(DeviceFont(PdevFontTable(*pdev), 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    Disable(pdev);
  }
}

TEST_F(PdevFontsTest, FreeingLeavesAnEmptyTable) {
  SettingsBytes settings;
  Store(settings);
  PDEV* pdev = Enable();
  ASSERT_NE(pdev, nullptr);
  FreePdevDeviceFonts(pdev);
  EXPECT_EQ(pdev->DeviceFontTable, nullptr);
  EXPECT_EQ(pdev->ResidentFontCount, 0u);
  FreePdevDeviceFonts(pdev);  // twice is harmless
  // The device's own free finds nothing more to free.
  Disable(pdev);
}

}  // namespace
