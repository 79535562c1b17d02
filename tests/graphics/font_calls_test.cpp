// The font functions of the driver table on an enabled device: they answer
// from its fonts, refuse what is not a device, and answer nothing after a
// failed output or when the settings' language word turns device fonts off
// (the advance widths excepted).
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/support/sample_device.h"
#include "graphics/text/queries/font_queries.h"
#include "winplat/fontxform.h"

namespace {

using devtest::SampleDevice;
using devtest::SettingsBytes;

// Each test chooses the language word and enables its own device, while the driver and the font
// object are set up for all of them. The font is face 1, Courier, at 100 pixels to its 2048-unit
// em.
class FontCallsTest : public SampleDevice {
 protected:
  void SetUp() override {
    SampleDevice::SetUp();
    DRVENABLEDATA data{};
    // Enabling the driver makes the glyph set that the font tree query hands out, so it has to
    // come before any query.
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof data, &data));
    const XFORML m{100.0f / 2048, 0, 0, 100.0f / 2048, 0, 0};
    font_ = WinPlatCreateFontObj(1, FO_TYPE_DEVICE, &m);
  }
  void TearDown() override {
    WinPlatDeleteFontObj(font_);
    // One test enables no device, so there may be none to disable.
    if (pdev_ != nullptr) DrvDisablePDEV(handle());
    SampleDevice::TearDown();
  }
  void EnableWithLanguage(WORD language) {
    SettingsBytes settings;
    // The word must be in the stored settings before Enable, since the device takes its settings
    // from there.
    settings.get()->LanguageWord = language;
    Store(settings);
    pdev_ = Enable();
    ASSERT_NE(pdev_, nullptr) << GetLastError();
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
  }
  DHPDEV handle() const { return reinterpret_cast<DHPDEV>(pdev_); }

  // Every font answer the device gives, as a count of answered calls.
  int Answers() {
    // Four calls are counted, each adding 1 when it is answered: 4 means that all of them work and
    // 0 that all are turned off. Advance widths are left out because they follow another rule and
    // have AnswersWidths of their own.
    int answered = 0;
    ULONG_PTR id = 0;
    answered += DrvQueryFont(handle(), 0, 1, &id) != nullptr;
    answered += DrvQueryFontTree(handle(), 0, 1, QFT_GLYPHSET, &id) != nullptr;
    GLYPHDATA data{};
    // This query reports success as 0 and failure as -1, unlike the pointer answers above.
    answered += DrvQueryFontData(handle(), font_, QFD_GLYPHANDBITMAP, 'A', &data, nullptr, 0) == 0;
    ULONG escape = 256;
    answered += DrvFontManagement(&surface_, font_, QUERYESCSUPPORT, sizeof escape, &escape, 0,
                                  nullptr) == 1;
    return answered;
  }
  bool AnswersWidths() {
    HGLYPH glyph = 'A';
    USHORT width = 0;
    // Courier's 1229 units x 100 / 2048 are 60 pixels, or 960 in sixteenths of a pixel.
    return DrvQueryAdvanceWidths(handle(), font_, QAW_GETWIDTHS, &glyph, &width, 1) && width == 960;
  }

  PDEV* pdev_ = nullptr;
  SURFOBJ surface_{};
  FONTOBJ* font_ = nullptr;
};

TEST_F(FontCallsTest, DeviceAnswersFromItsFonts) {
  EnableWithLanguage(4);
  // The starting 7 shows that the query itself sets the id to 0.
  ULONG_PTR id = 7;
  IFIMETRICS* courier = DrvQueryFont(handle(), 0, 1, &id);
  ASSERT_NE(courier, nullptr);
  EXPECT_EQ(id, 0u);
  // The name is found by a byte offset from the start of the metrics block, hence the BYTE pointer
  // before the addition.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(
                reinterpret_cast<const BYTE*>(courier) + courier->dpwszFaceName)),
            u"Courier");
  IFIMETRICS* symbol = DrvQueryFont(handle(), 0, 40, &id);
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(symbol->jWinCharSet, 2);
  // Face 4 gets the same glyph set that the driver holds for all its fonts.
  EXPECT_EQ(DrvQueryFontTree(handle(), 0, 4, QFT_GLYPHSET, &id), DeviceGlyphSet());
  EXPECT_EQ(Answers(), 4);
  EXPECT_TRUE(AnswersWidths());
  EXTTEXTMETRIC etm{};
  EXPECT_EQ(
      DrvFontManagement(&surface_, font_, GETEXTENDEDTEXTMETRICS, 0, nullptr, sizeof etm, &etm),
      1u);
  EXPECT_EQ(etm.etmMasterUnits, 2048);
  // Without a surface the escape question is still answered.
  ULONG escape = 8;
  EXPECT_EQ(
      DrvFontManagement(nullptr, nullptr, QUERYESCSUPPORT, sizeof escape, &escape, 0, nullptr), 1u);
  EXPECT_EQ(DrvGetGlyphMode(handle(), font_), 1u);
}

TEST_F(FontCallsTest, BadFontNumbersAreRefused) {
  EnableWithLanguage(4);
  ULONG_PTR id = 0;
  // Faces are numbered from 1, so 0 names no font; 81 lies past the end of the device's fonts.
  for (ULONG face : {0u, 81u}) {
    SetLastError(0);
    EXPECT_EQ(DrvQueryFont(handle(), 0, face, &id), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(DrvQueryFontTree(handle(), 0, face, QFT_GLYPHSET, &id), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST_F(FontCallsTest, LanguageBitTurnsTheQueriesOff) {
  // 0x4004 is the 4 of the other tests with bit 0x4000 added, so that bit alone makes the
  // difference.
  EnableWithLanguage(0x4004);
  EXPECT_EQ(Answers(), 0);
  EXPECT_TRUE(AnswersWidths()) << "advance widths are still answered";
  GLYPHDATA data{};
  EXPECT_EQ(DrvQueryFontData(handle(), font_, QFD_GLYPHANDBITMAP, 'A', &data, nullptr, 0), -1);
}

TEST_F(FontCallsTest, FailedOutputTurnsEveryQueryOff) {
  EnableWithLanguage(4);
  // The flag is set by hand, which spares the test a real failed write. Unlike the language bit,
  // it stops the advance widths too.
  pdev_->StateFlags |= kOutputFailed;
  EXPECT_EQ(Answers(), 0);
  EXPECT_FALSE(AnswersWidths());
  pdev_->StateFlags &= ~kOutputFailed;
  // With the flag cleared everything is answered again, so the flag is looked at on each call and
  // the fonts stay loaded.
  EXPECT_EQ(Answers(), 4);
}

TEST_F(FontCallsTest, WhatIsNotADeviceIsRefused) {
  // No device is enabled in this test; the zeroed PDEV is readable but is not one the driver made.
  PDEV foreign{};
  const auto bad = reinterpret_cast<DHPDEV>(&foreign);
  ULONG_PTR id = 0;
  HGLYPH glyph = 'A';
  USHORT width = 0;
  GLYPHDATA data{};
  // The last error is cleared before each call so that an earlier refusal cannot pass for this
  // one.
  SetLastError(0);
  EXPECT_EQ(DrvQueryFont(bad, 0, 1, &id), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_EQ(DrvQueryFontTree(nullptr, 0, 1, QFT_GLYPHSET, &id), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_EQ(DrvQueryFontData(bad, font_, QFD_GLYPHANDBITMAP, 'A', &data, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_FALSE(DrvQueryAdvanceWidths(bad, font_, QAW_GETWIDTHS, &glyph, &width, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SURFOBJ surface{};
  surface.dhpdev = bad;
  ULONG escape = 256;
  SetLastError(0);
  // A surface with a wrong device is refused even for the escape question, though no surface at
  // all is accepted.
  EXPECT_EQ(
      DrvFontManagement(&surface, nullptr, QUERYESCSUPPORT, sizeof escape, &escape, 0, nullptr),
      0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
