// GDIINFO and DEVINFO of a device enabled on the sample model, against
// values worked out by hand from the description's paper lines at 600 dpi:
// a length of n/720 inch is n * 600 / 720 pixels and (n * 2540 / 720 + 50)
// / 100 millimetres, both truncated.
#include "graphics/render/device/device_info.h"

#include <gtest/gtest.h>

#include "graphics/render/device/device_state.h"
#include "graphics/render/device/driver_functions.h"
#include "graphics/support/sample_device.h"

namespace {

using devtest::SampleDevice;
using devtest::SettingsBytes;

struct GdiCase {
  const char* name;
  int paperIndex;  // -1: the custom size 6120 x 8640
  int orientation;
  ULONG horzSize, vertSize, horzRes, vertRes;
  LONG offsetX, offsetY, physX, physY;
};

// Letter: 612 x 792 pt, printable 12 12 600 780 (portrait) and, turned,
// 14.4 12 597.6 780 (landscape). A4: 595.3 x 841.9 pt, printable 12 12
// 583.3 829.9 and, turned, 12 18 577 830. Custom: 6120 x 8640 with
// margins of 120 all round.
const GdiCase kGdiCases[] = {
    {"LetterPortrait", devtest::kLetter, 1, 207, 271, 4900, 6400, 100, 100, 5100, 6600},
    {"LetterLandscape", devtest::kLetter, 2, 271, 206, 6400, 4860, 100, 120, 6600, 5100},
    {"A4Portrait", devtest::kA4, 1, 202, 289, 4760, 6815, 100, 100, 4960, 7015},
    {"A4Landscape", devtest::kA4, 2, 286, 199, 6766, 4708, 150, 100, 7015, 4960},
    {"CustomPortrait", -1, 1, 207, 296, 4900, 7000, 100, 100, 5100, 7200},
    {"CustomLandscape", -1, 2, 296, 207, 7000, 4900, 100, 100, 7200, 5100},
};

class DeviceInfoTest : public SampleDevice, public ::testing::WithParamInterface<GdiCase> {};

TEST_P(DeviceInfoTest, GdiInfoFollowsThePaperAndResolution) {
  const GdiCase& c = GetParam();
  SettingsBytes settings;
  settings.get()->Public.dmOrientation = static_cast<SHORT>(c.orientation);
  if (c.paperIndex < 0) {
    settings.get()->PaperIndex = devtest::kUserDefined;
    settings.get()->CustomWidth = 6120;
    settings.get()->CustomHeight = 8640;
  } else {
    settings.get()->PaperIndex = static_cast<WORD>(c.paperIndex);
  }
  Store(settings);

  GDIINFO gdi{};
  DEVINFO dev{};
  PDEV* pdev = Enable(&gdi, &dev);
  ASSERT_NE(pdev, nullptr) << GetLastError();
  EXPECT_EQ(gdi.ulVersion, 0x51Fu);
  EXPECT_EQ(gdi.ulTechnology, DT_RASPRINTER);
  EXPECT_EQ(gdi.ulHorzSize, c.horzSize);
  EXPECT_EQ(gdi.ulVertSize, c.vertSize);
  EXPECT_EQ(gdi.ulHorzRes, c.horzRes);
  EXPECT_EQ(gdi.ulVertRes, c.vertRes);
  EXPECT_EQ(gdi.ptlPhysOffset.x, c.offsetX);
  EXPECT_EQ(gdi.ptlPhysOffset.y, c.offsetY);
  EXPECT_EQ(gdi.szlPhysSize.cx, c.physX);
  EXPECT_EQ(gdi.szlPhysSize.cy, c.physY);
  EXPECT_EQ(gdi.ulPanningHorzRes, c.horzRes);
  EXPECT_EQ(gdi.ulPanningVertRes, c.vertRes);
  // The same for every paper at 600 dpi, mono, text hooked.
  EXPECT_EQ(gdi.cBitsPixel, 8u);
  EXPECT_EQ(gdi.cPlanes, 1u);
  EXPECT_EQ(gdi.ulNumColors, 8u);
  EXPECT_EQ(gdi.ulLogPixelsX, 600u);
  EXPECT_EQ(gdi.ulLogPixelsY, 600u);
  EXPECT_EQ(gdi.flTextCaps, 0x19F7u);
  EXPECT_EQ(gdi.ulAspectX, 600u);
  EXPECT_EQ(gdi.ulAspectY, 600u);
  EXPECT_EQ(gdi.ulAspectXY, 848u);
  EXPECT_EQ(gdi.xStyleStep, 1);
  EXPECT_EQ(gdi.yStyleStep, 1);
  EXPECT_EQ(gdi.denStyleStep, 24);
  EXPECT_EQ(gdi.ulHTPatternSize, 8u);
  EXPECT_EQ(gdi.ulHTOutputFormat, HT_FORMAT_24BPP);
  EXPECT_EQ(gdi.ciDevice.Red.x, 6380);
  EXPECT_EQ(gdi.ciDevice.AlignmentWhite.y, 3290);
  EXPECT_EQ(gdi.ciDevice.BlueGamma, 12500);
  EXPECT_EQ(gdi.ciDevice.MagentaInCyanDye, 585);
  EXPECT_EQ(gdi.ciDevice.MagentaInYellowDye, 10000);

  // DEVINFO: 600 dpi x pitch 10 / 72 for the fonts' height; the sample has
  // 80 resident fonts, of which the engine sees the first four.
  EXPECT_EQ(dev.flGraphicsCaps, 0xA51Fu);
  EXPECT_EQ(dev.lfDefaultFont.lfHeight, -83);
  EXPECT_EQ(dev.lfDefaultFont.lfWeight, 400);
  EXPECT_EQ(dev.lfDefaultFont.lfPitchAndFamily, 0x31);
  EXPECT_EQ(std::u16string(dev.lfDefaultFont.lfFaceName), u"Courier");
  EXPECT_EQ(std::u16string(dev.lfAnsiVarFont.lfFaceName), u"CG Times");
  EXPECT_EQ(dev.lfAnsiVarFont.lfPitchAndFamily, 0x12);
  EXPECT_EQ(std::memcmp(&dev.lfAnsiFixFont, &dev.lfDefaultFont, sizeof(LOGFONTW)), 0);
  EXPECT_EQ(dev.cFonts, 4u);
  EXPECT_EQ(dev.iDitherFormat, BMF_24BPP);
  EXPECT_EQ(dev.cxDither, 0);
  EXPECT_EQ(dev.hpalDefault, pdev->Palette);
  EXPECT_EQ(WinPlatEngPaletteMode(dev.hpalDefault), PAL_RGB);
  EXPECT_EQ(dev.flGraphicsCaps2, 0u);
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
}

INSTANTIATE_TEST_SUITE_P(SampleModel, DeviceInfoTest, ::testing::ValuesIn(kGdiCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DeviceInfoCopies : public SampleDevice {};

// The engine's sizes bound what is written: a short GDIINFO takes its first
// bytes, a long one only the 320 the record has.
TEST_F(DeviceInfoCopies, GdiInfoCopiesOnlyTheGivenSize) {
  SettingsBytes settings;
  Store(settings);
  PDEV* pdev = Enable();
  ASSERT_NE(pdev, nullptr);
  std::vector<BYTE> full(400, 0xEE);
  FillGdiInfo(pdev, 400, full.data());
  for (size_t i = 320; i < full.size(); ++i) ASSERT_EQ(full[i], 0xEE) << i;
  std::vector<BYTE> shortCopy(400, 0xEE);
  FillGdiInfo(pdev, 12, shortCopy.data());
  EXPECT_EQ(std::memcmp(shortCopy.data(), full.data(), 12), 0);
  for (size_t i = 12; i < shortCopy.size(); ++i) ASSERT_EQ(shortCopy[i], 0xEE) << i;

  std::vector<BYTE> dev(sizeof(DEVINFO) + 16, 0xEE);
  ASSERT_EQ(FillDevInfo(pdev, sizeof(DEVINFO) + 16, reinterpret_cast<DEVINFO*>(dev.data())), 1);
  for (size_t i = sizeof(DEVINFO); i < dev.size(); ++i) ASSERT_EQ(dev[i], 0xEE) << i;
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
}

TEST(DeviceInfoArithmetic, SinglePrecisionTruncates) {
  EXPECT_EQ(MulDivFloat(5713, 600, 720), 4760);
  EXPECT_EQ(MulDivFloat(120, 600, 720), 100);
  EXPECT_EQ(DotsToMillimeters(5880, 720), 207);
  EXPECT_EQ(DotsToMillimeters(720, 720), 25);  // 25.4 + 0.5 truncated
}

// Colour, the no-text-hooks bit and a colour halftone size.
TEST_F(DeviceInfoCopies, ColourAndHookBitsChangeTheirFields) {
  SettingsBytes settings;
  settings.get()->LanguageWord = 0x8004;
  settings.get()->HookFlags = 0x02;
  Store(settings);
  GDIINFO gdi{};
  PDEV* pdev = Enable(&gdi);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(gdi.cBitsPixel, 24u);
  EXPECT_EQ(gdi.flTextCaps, 0u);
  EXPECT_EQ(gdi.ulHTPatternSize, static_cast<ULONG>(HalftonePatternSize(600, 600, 0)));
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
}

}  // namespace
