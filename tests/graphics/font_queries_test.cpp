// The font queries' answers over a device table of resident fonts (and of
// small fonts built here), with the font's transform made as the engine
// makes it: values worked out by hand at 12 points and 600 dpi for Courier
// and Arial, every mode of each query, and bad font numbers refused.
#include "graphics/text/queries/font_queries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "graphics/render/device/pdev.h"
#include "graphics/support/pfm_fixture.h"
#include "graphics/text/resident/pdev_fonts.h"
#include "interface/driver_devmode.h"
#include "winplat/fontxform.h"

namespace {

constexpr FLOATL kTwelvePoints = 100.0f / 2048;  // 100 pixels to the em at 600 dpi

// A device holding only what the queries read: its settings and its table.
class FontQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.assign(DriverDevmodeSize, 0);
    Devmode()->Public.dmPrintQuality = 600;
    Devmode()->Public.dmYResolution = 600;
    pdev_ = std::make_unique<PDEV>();
    pdev_->Devmode = Devmode();
    pdev_->ResidentFontCount = 45;
    ASSERT_EQ(LoadPdevDeviceFonts(pdev_.get()), 1);
  }
  void TearDown() override {
    WinPlatDeleteFontObj(font_);
    FreePdevDeviceFonts(pdev_.get());
  }
  DriverDevmode* Devmode() { return reinterpret_cast<DriverDevmode*>(settings_.data()); }

  // Font `face` at `scale` device pixels per font unit (font units run
  // down the page as device pixels do).
  FONTOBJ* Font(ULONG face, FLOATL scale = kTwelvePoints) {
    WinPlatDeleteFontObj(font_);
    const XFORML m{scale, 0, 0, scale, 0, 0};
    font_ = WinPlatCreateFontObj(face, FO_TYPE_DEVICE, &m);
    return font_;
  }

  std::vector<BYTE> settings_;
  std::unique_ptr<PDEV> pdev_;
  FONTOBJ* font_ = nullptr;
};

TEST_F(FontQueriesTest, QueryFontAnswersEachFontsMetrics) {
  ULONG_PTR id = 77;
  IFIMETRICS* courier = PDLQueryFont(pdev_.get(), 0, 1, &id);
  ASSERT_NE(courier, nullptr);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(courier, DeviceFont(PdevFontTable(*pdev_), 1)->Ifi);
  EXPECT_EQ(courier->jWinPitchAndFamily, 0x31);
  IFIMETRICS* arial = PDLQueryFont(pdev_.get(), 0, 36, &id);
  ASSERT_NE(arial, nullptr);
  EXPECT_EQ(arial->fwdWinAscender, 1921);
  for (ULONG bad : {0u, 46u, 0xFFFFFFFFu}) {
    SetLastError(0);
    id = 5;
    EXPECT_EQ(PDLQueryFont(pdev_.get(), 0, bad, &id), nullptr) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(id, 0u);
  }
}

TEST_F(FontQueriesTest, GlyphDataOfCourierAndArial) {
  struct Case {
    ULONG face;
    HGLYPH glyph;
    FIX fxD;
    FIX top;
    FIX bottom;
  };
  // d = |(4096, 0)| in 28.4 = 3200. Courier: 1229 x 3200 / 4096 = 960.2;
  // ascender 1705 -> 1332.0 -> 1328, descender 386 -> 301.6 -> 302,
  // negated -> -304. Arial: 'A' 1366 -> 1067.2 -> 1072, space 569 -> 444.5
  // -> 448; ascender 1921 -> 1500.8 -> 1501 -> 1504, descender 431 ->
  // 336.7 -> 337, negated -> -336.
  const Case cases[] = {
      {1, 'A', 960, 1328, -304},  {1, 0xFF, 960, 1328, -304}, {36, 'A', 1072, 1504, -336},
      {36, ' ', 448, 1504, -336}, {36, 0x1FF, 0, 1504, -336},  // no such code: no advance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.face << " glyph " << c.glyph);
    GLYPHDATA data;
    std::memset(&data, 0xA5, sizeof data);
    EXPECT_EQ(
        PDLQueryFontData(pdev_.get(), Font(c.face), QFD_GLYPHANDBITMAP, c.glyph, &data, nullptr, 0),
        0);
    EXPECT_EQ(data.hg, c.glyph);
    EXPECT_EQ(data.fxD, c.fxD);
    EXPECT_EQ(data.fxA, 0);
    EXPECT_EQ(data.fxAB, c.fxD);
    EXPECT_EQ(data.fxInkTop, c.top);
    EXPECT_EQ(data.fxInkBottom, c.bottom);
    EXPECT_EQ(data.ptqD.x, LONGLONG{c.fxD} << 32);
    EXPECT_EQ(data.ptqD.y, 0);
  }
  // Without a GLYPHDATA there is nothing to fill.
  EXPECT_EQ(PDLQueryFontData(pdev_.get(), Font(1), QFD_GLYPHANDBITMAP, 'A', nullptr, nullptr, 0),
            0);
}

TEST_F(FontQueriesTest, RotatedAdvanceGoesAlongTheBaseline) {
  // Courier turned 90 degrees: the advance runs up the page.
  const XFORML m{0, -kTwelvePoints, kTwelvePoints, 0, 0, 0};
  FONTOBJ* font = WinPlatCreateFontObj(1, FO_TYPE_DEVICE, &m);
  GLYPHDATA data{};
  EXPECT_EQ(PDLQueryFontData(pdev_.get(), font, QFD_GLYPHANDBITMAP, 'A', &data, nullptr, 0), 0);
  EXPECT_EQ(data.fxD, 960);
  EXPECT_EQ(data.ptqD.x, 0);
  EXPECT_EQ(data.ptqD.y, LONGLONG{-960} << 32);
  WinPlatDeleteFontObj(font);
}

TEST_F(FontQueriesTest, MaxExtentsOfCourierAndArial) {
  EXPECT_EQ(PDLQueryFontData(pdev_.get(), Font(1), QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 124);
  GLYPHDATA data{};
  EXPECT_EQ(PDLQueryFontData(pdev_.get(), Font(1), QFD_MAXEXTENTS, 0, &data, nullptr, 0), 124);

  FD_DEVICEMETRICS m;
  std::memset(&m, 0x5A, sizeof m);
  ASSERT_EQ(PDLQueryFontData(pdev_.get(), Font(1), QFD_MAXEXTENTS, 0, &data, &m, sizeof m), 124);
  EXPECT_EQ(m.flRealizedType, 0u);
  EXPECT_EQ(m.pteBase.x, 1.0f);
  EXPECT_EQ(m.pteBase.y, 0.0f);
  EXPECT_EQ(m.pteSide.x, 0.0f);
  EXPECT_EQ(m.pteSide.y, -1.0f);  // (0, -2048): towards the ascender, up the page
  EXPECT_EQ(m.cxMax, 60u);        // 1229 units = 60.0 pixels
  EXPECT_EQ(m.lD, 60);            // fixed pitch
  EXPECT_EQ(m.fxMaxAscender, 1328);
  EXPECT_EQ(m.fxMaxDescender, 304);
  EXPECT_EQ(m.ptlUnderline1.x, 0);
  EXPECT_EQ(m.ptlUnderline1.y, 21);  // position -435 units: below the baseline
  EXPECT_EQ(m.ptlStrikeOut.y, -26);  // position 530 units, 25.9 pixels above it
  EXPECT_EQ(m.ptlULThickness.y, 4);  // 84 units
  EXPECT_EQ(m.ptlSOThickness.y, 4);
  EXPECT_EQ(m.lNonLinearExtLeading, 0);
  EXPECT_EQ(m.lNonLinearIntLeading, 0);
  EXPECT_EQ(m.cyMax, 0x5A5A5A5Au) << "fields it does not answer are the caller's";
  EXPECT_EQ(m.lMinD, 0x5A5A5A5A);

  std::memset(&m, 0x5A, sizeof m);
  ASSERT_EQ(PDLQueryFontData(pdev_.get(), Font(36), QFD_MAXEXTENTS, 0, &data, &m, sizeof m), 124);
  EXPECT_EQ(m.cxMax, 102u);  // 2079 units = 101.5 pixels
  EXPECT_EQ(m.lD, 0);        // variable pitch
  EXPECT_EQ(m.fxMaxAscender, 1504);
  EXPECT_EQ(m.fxMaxDescender, 336);
  EXPECT_EQ(m.lNonLinearExtLeading, 0);  // 2 points is less than the font's extent
  EXPECT_EQ(m.lNonLinearIntLeading, 0x5A5A5A5A);

  // Without a GLYPHDATA the leadings are not worked out.
  std::memset(&m, 0x5A, sizeof m);
  ASSERT_EQ(PDLQueryFontData(pdev_.get(), Font(1), QFD_MAXEXTENTS, 0, nullptr, &m, sizeof m), 124);
  EXPECT_EQ(m.lNonLinearExtLeading, 0x5A5A5A5A);
  EXPECT_EQ(m.cxMax, 60u);

  // An output too small for the metrics gets nothing.
  std::memset(&m, 0x5A, sizeof m);
  SetLastError(0);
  EXPECT_EQ(PDLQueryFontData(pdev_.get(), Font(1), QFD_MAXEXTENTS, 0, &data, &m, 123),
            static_cast<LONG>(FD_ERROR));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(m.flRealizedType, 0x5A5A5A5Au);
}

TEST_F(FontQueriesTest, ExternalLeadingOfAShortFontByFamily) {
  // A font whose box (110 units) is 21 pixels at 48 points (400 pixels to
  // the em) leaves room for the leading its family asks for.
  struct Case {
    BYTE pitchAndFamily;
    LONG leading;
  };
  const Case cases[] = {
      {0x11, 0},               // roman: 2 points = 16 pixels, less than 21
      {0x21, (33 - 21) * 16},  // swiss at 48 points: 4 points = 33 pixels
      {0x41, (75 - 21) * 16},  // script: 48 x 0.196 = 9 points = 75 pixels
      {0x30, 0},               // fixed pitch: none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.pitchAndFamily});
    pfmfixture::PfmFixture f = pfmfixture::MakePfm();
    f.Put16(74, 100);  // ascent
    f.Put16(78, 0);
    f.PutEtm(10, 10);  // descent
    f.bytes[90] = c.pitchAndFamily;
    DEVMODEW dm{};
    dm.dmPrintQuality = 600;
    dm.dmYResolution = 600;
    DeviceFontRecord* record = CreateDeviceFontRecord(dm, f.bytes, 9);
    ASSERT_NE(record, nullptr);
    DeviceFontRecord* records[1] = {record};
    auto device = std::make_unique<PDEV>();
    device->Devmode = Devmode();
    device->DeviceFontTable = records;
    device->ResidentFontCount = 1;
    FD_DEVICEMETRICS m{};
    GLYPHDATA data{};
    EXPECT_EQ(PDLQueryFontData(device.get(), Font(1, 400.0f / 2048), QFD_MAXEXTENTS, 0, &data, &m,
                               sizeof m),
              124);
    EXPECT_EQ(m.lNonLinearExtLeading, c.leading);
    FreeDeviceFontRecord(record);
  }
}

TEST_F(FontQueriesTest, GlyphDataRefusals) {
  GLYPHDATA data{};
  FD_DEVICEMETRICS m{};
  struct Case {
    const char* what;
    FONTOBJ* font;
    ULONG mode;
    DWORD error;
  };
  FONTOBJ bare{};  // no transform: not the engine's
  bare.iFace = 1;
  const XFORML unit{1, 0, 0, 1, 0, 0};
  FONTOBJ* zero = WinPlatCreateFontObj(0, FO_TYPE_DEVICE, &unit);
  FONTOBJ* beyond = WinPlatCreateFontObj(46, FO_TYPE_DEVICE, &unit);
  FONTOBJ* courier = WinPlatCreateFontObj(1, FO_TYPE_DEVICE, &unit);
  const Case cases[] = {
      {"font 0", zero, QFD_GLYPHANDBITMAP, ERROR_INVALID_PARAMETER},
      {"font 46", beyond, QFD_MAXEXTENTS, ERROR_INVALID_PARAMETER},
      {"no font object", nullptr, QFD_GLYPHANDBITMAP, ERROR_INVALID_PARAMETER},
      {"outline mode", courier, QFD_GLYPHANDOUTLINE, ERROR_INVALID_PARAMETER},
      {"TrueType mode", courier, QFD_TT_GLYPHANDBITMAP, ERROR_INVALID_PARAMETER},
      {"no transform", &bare, QFD_GLYPHANDBITMAP, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(PDLQueryFontData(pdev_.get(), c.font, c.mode, 'A', &data, &m, sizeof m),
              static_cast<LONG>(FD_ERROR));
    EXPECT_EQ(GetLastError(), c.error);
  }
  for (FONTOBJ* font : {zero, beyond, courier}) WinPlatDeleteFontObj(font);
}

TEST_F(FontQueriesTest, AdvanceWidthsInTwelveFour) {
  HGLYPH glyphs[4] = {'A', ' ', 'i', 300};
  USHORT widths[4] = {1, 1, 1, 1};
  // Courier at 12 points: every code 1229 units = 960 (60 pixels).
  ASSERT_TRUE(PDLQueryAdvanceWidths(pdev_.get(), Font(1), QAW_GETWIDTHS, glyphs, widths, 3));
  EXPECT_EQ(widths[0], 960);
  EXPECT_EQ(widths[2], 960);
  EXPECT_EQ(widths[3], 1) << "only `count` widths are written";
  // Arial: 'A' 1366 -> 1072, space 569 -> 448, no code 300 -> 0.
  ASSERT_TRUE(PDLQueryAdvanceWidths(pdev_.get(), Font(36), QAW_GETEASYWIDTHS, glyphs, widths, 4));
  EXPECT_EQ(widths[0], 1072);
  EXPECT_EQ(widths[1], 448);
  EXPECT_EQ(widths[3], 0);
  // Courier at 10 points at 300 dpi: 1229 x 41.67 / 2048 = 25.0 pixels.
  ASSERT_TRUE(PDLQueryAdvanceWidths(pdev_.get(), Font(1, 41.666f / 2048), QAW_GETWIDTHS, glyphs,
                                    widths, 1));
  EXPECT_EQ(widths[0], 400);

  EXPECT_TRUE(PDLQueryAdvanceWidths(pdev_.get(), Font(0), 7, nullptr, nullptr, 0))
      << "a count of 0 succeeds at once";
  SetLastError(0);
  EXPECT_FALSE(PDLQueryAdvanceWidths(pdev_.get(), Font(46), QAW_GETWIDTHS, glyphs, widths, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_FALSE(PDLQueryAdvanceWidths(pdev_.get(), Font(1), 2, glyphs, widths, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(PDLQueryAdvanceWidths(pdev_.get(), Font(1), QAW_GETWIDTHS, nullptr, widths, 1));
  FONTOBJ bare{};
  bare.iFace = 1;
  EXPECT_FALSE(PDLQueryAdvanceWidths(pdev_.get(), &bare, QAW_GETWIDTHS, glyphs, widths, 1));
}

TEST_F(FontQueriesTest, FontTreeGivesTheGlyphSetAndNoPairs) {
  ASSERT_TRUE(CreateDeviceGlyphSet());
  ASSERT_NE(DeviceGlyphSet(), nullptr);
  EXPECT_EQ(DeviceGlyphSet()->cGlyphsSupported, 256u);
  ULONG_PTR id = 9;
  EXPECT_EQ(PDLQueryFontTree(pdev_.get(), 0, 36, QFT_GLYPHSET, &id), DeviceGlyphSet());
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(PDLQueryFontTree(pdev_.get(), 0, 1, QFT_GLYPHSET, &id), DeviceGlyphSet())
      << "every font reports the one set";
  SetLastError(0);
  EXPECT_EQ(PDLQueryFontTree(pdev_.get(), 0, 41, QFT_KERNPAIRS, &id), nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  // A font whose metrics count 481 pairs reports none either.
  pfmfixture::PfmFixture f = pfmfixture::MakePfm();
  f.PutEtm(24, 481);  // kerning pairs
  DEVMODEW dm{};
  DeviceFontRecord* record = CreateDeviceFontRecord(dm, f.bytes, 9);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Ifi->cKerningPairs, 481u);
  DeviceFontRecord* records[1] = {record};
  auto device = std::make_unique<PDEV>();
  device->Devmode = Devmode();
  device->DeviceFontTable = records;
  device->ResidentFontCount = 1;
  SetLastError(0);
  EXPECT_EQ(PDLQueryFontTree(device.get(), 0, 1, QFT_KERNPAIRS, &id), nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(PDLQueryFontTree(device.get(), 0, 1, QFT_GLYPHSET, &id), DeviceGlyphSet());
  FreeDeviceFontRecord(record);
  for (auto [face, mode] :
       {std::pair{1u, QFT_LIGATURES}, {0u, QFT_GLYPHSET}, {46u, QFT_GLYPHSET}}) {
    SetLastError(0);
    EXPECT_EQ(PDLQueryFontTree(pdev_.get(), 0, face, mode, &id), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  FreeDeviceGlyphSet();
  EXPECT_EQ(DeviceGlyphSet(), nullptr);
}

TEST_F(FontQueriesTest, FontManagementEscapes) {
  struct Case {
    ULONG escape;
    ULONG answer;
  };
  for (const Case& c : {Case{8, 1}, Case{256, 1}, Case{257, 0}, Case{0, 0}}) {
    ULONG in = c.escape;
    EXPECT_EQ(
        PDLFontManagement(nullptr, nullptr, QUERYESCSUPPORT, sizeof in, &in, 0, nullptr, nullptr),
        c.answer)
        << c.escape;
  }
  ULONG in = 256;
  EXPECT_EQ(PDLFontManagement(nullptr, nullptr, QUERYESCSUPPORT, 3, &in, 0, nullptr, nullptr), 0u);

  // The font's own 52 bytes of extended metrics.
  BYTE out[60];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(PDLFontManagement(nullptr, Font(36), GETEXTENDEDTEXTMETRICS, 0, nullptr, sizeof out,
                              out, pdev_.get()),
            1u);
  EXPECT_EQ(std::memcmp(out, DeviceFont(PdevFontTable(*pdev_), 36)->ExtMetrics, 52), 0);
  EXTTEXTMETRIC etm;
  std::memcpy(&etm, out, sizeof etm);
  EXPECT_EQ(etm.etmMasterUnits, 2048);
  EXPECT_EQ(out[52], 0xEE);

  std::memset(out, 0xEE, sizeof out);
  SetLastError(0);
  EXPECT_EQ(
      PDLFontManagement(nullptr, Font(1), GETEXTENDEDTEXTMETRICS, 0, nullptr, 51, out, pdev_.get()),
      0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(out[0], 0xEE);
  SetLastError(0);
  EXPECT_EQ(PDLFontManagement(nullptr, Font(46), GETEXTENDEDTEXTMETRICS, 0, nullptr, sizeof out,
                              out, pdev_.get()),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(PDLFontManagement(nullptr, Font(1), 257, 0, nullptr, sizeof out, out, pdev_.get()), 0u);
}

}  // namespace
