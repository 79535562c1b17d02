// Glyph runs: the reused run block, resident-font advances against the
// fonts' own widths, printer codes of substituted text, glyph origins, the
// character attributes, and runs that cross bitmap soft-font pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/support/text_fixture.h"
#include "graphics/text/output/text_output.h"
#include "graphics/text/output/text_state.h"

namespace {

using texttest::EngineFont;
using texttest::EngineString;
using texttest::FontSpec;
using texttest::Str;

class GlyphRunTest : public texttest::TextDeviceTest {};

TEST_F(GlyphRunTest, TheRunBlockIsKeptAndGrowsWhenTooSmall) {
  std::vector<GLYPHPOS> pos(150);
  for (size_t i = 0; i < pos.size(); ++i) pos[i].hg = HGLYPH(0x10000 + 'a' + i);
  GlyphRunEntry* first = BuildGlyphRun(pdev(), 5, pos.data(), nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first[0].Capacity, 100u * sizeof(GlyphRunEntry));
  // Without characters the entries carry the handle's low word.
  EXPECT_EQ(first[4].Code, 'a' + 4);
  EXPECT_EQ(first[4].PrinterCode, 'a' + 4);
  EXPECT_EQ(first[4].Position, &pos[4]);
  EXPECT_EQ(BuildGlyphRun(pdev(), 100, pos.data(), nullptr), first);
  const WCHAR codes[] = {u'x', u'y'};
  GlyphRunEntry* same = BuildGlyphRun(pdev(), 2, pos.data(), codes);
  EXPECT_EQ(same[1].Code, u'y');
  EXPECT_EQ(same[0].Capacity, 100u * sizeof(GlyphRunEntry));
  GlyphRunEntry* grown = BuildGlyphRun(pdev(), 150, pos.data(), nullptr);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[0].Capacity, 150u * sizeof(GlyphRunEntry));
  EXPECT_EQ(grown[149].Position, &pos[149]);
  EXPECT_EQ(BuildGlyphRun(pdev(), 0, pos.data(), nullptr), nullptr);
}

TEST_F(GlyphRunTest, ResidentAdvancesMatchTheFontsWidths) {
  struct Case {
    ULONG font;
    HGLYPH code;
    DWORD height;   // 1/7200 inch
    double pixels;  // at 600 dpi
  } cases[] = {
      {1, 'a', 1200, 60},  // Courier: 0.6 em
      {1, 'W', 2400, 120},
      {36, 'a', 1200, 55.6},  // Arial: 0.556 em
      {36, ' ', 1200, 27.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.font << " " << char(c.code));
    FontSpec spec;
    spec.type = FO_TYPE_DEVICE;
    spec.iFace = c.font;
    EngineFont font(spec);
    const double got = DeviceGlyphAdvance(pdev(), font.get(), c.code, c.height);
    EXPECT_NEAR(got, c.pixels, 1.0);
  }
  FontSpec none;
  none.type = FO_TYPE_DEVICE;
  none.iFace = 99;
  EngineFont missing(none);
  EXPECT_EQ(DeviceGlyphAdvance(pdev(), missing.get(), 'a', 1200), 0u);
}

TEST_F(GlyphRunTest, SubstitutedTextMapsCodesToTheResidentPage) {
  FontSpec spec;
  EngineFont font(spec);
  EngineString text(Str(u"\u20AC\uF041\u4E00a"));
  std::vector<GLYPHPOS> pos(4);
  for (size_t i = 0; i < 4; ++i) pos[i].hg = HGLYPH(i + 1);
  const WCHAR* codes = text.get()->pwszOrg;
  GlyphRunEntry* e = BuildGlyphRun(pdev(), 4, pos.data(), codes);
  ASSERT_NE(e, nullptr);
  TextFontInfo info{};
  ASSERT_TRUE(FillGlyphRunCodes(pdev(), font.get(), text.get(), {true, false}, e, 4, info));
  EXPECT_EQ(e[0].PrinterCode, 0x80);    // the euro's code page 1252 byte
  EXPECT_EQ(e[1].PrinterCode, 0x41);    // a private-use symbol keeps its low byte
  EXPECT_EQ(e[2].PrinterCode, 0x4E00);  // no resident code: the code stays
  EXPECT_EQ(e[3].PrinterCode, 'a');
  EXPECT_EQ(e[3].Advance, 50);  // the engine's advance, whole pixels

  e = BuildGlyphRun(pdev(), 4, pos.data(), codes);
  ASSERT_TRUE(FillGlyphRunCodes(pdev(), font.get(), text.get(), {false, false}, e, 4, info));
  EXPECT_EQ(e[0].PrinterCode, 0x20AC);  // a soft font's codes come from its cache
}

TEST_F(GlyphRunTest, RelativePositionsFollowTheLastOrigin) {
  GLYPHPOS a{}, b{};
  a.ptl = {100, 40};
  b.ptl = {130, 35};
  RelativeGlyphPosition(pdev(), a, false);
  const POINTL d = RelativeGlyphPosition(pdev(), b, false);
  EXPECT_EQ(d.x, 30);
  EXPECT_EQ(d.y, -5);
  const POINTL again = RelativeGlyphPosition(pdev(), b, false);
  EXPECT_EQ(again.x, 0);
  EXPECT_EQ(again.y, 0);
}

TEST_F(GlyphRunTest, CharacterAttributesAreSentOnlyWhenTheyChange) {
  TextOutputState* ts = DeviceTextState(pdev());
  ASSERT_NE(ts, nullptr);
  ts->CharAngle = 90;
  ts->Anisotropic = 1;
  ts->FontWidth = 600;
  // A page turned sideways by the layout: shear and scale turn with it.
  pdev()->Layout.PagesPerSide = 2;
  pdev()->Layout.Placement.Rotation = 270;
  SetCharAttributes(pdev(), FO_SIM_ITALIC, 1200);
  pxl::Job job = Take();
  EXPECT_EQ(Elements(job.operators(xl::SetCharAngle).at(0), xl::CharAngle),
            std::vector<double>{90});
  const auto shear = Elements(job.operators(xl::SetCharShear).at(0), xl::CharShear);
  ASSERT_EQ(shear.size(), 2u);
  EXPECT_FLOAT_EQ(float(shear[1]), -0.316f);
  const auto scale = Elements(job.operators(xl::SetCharScale).at(0), xl::CharScale);
  ASSERT_EQ(scale.size(), 2u);
  EXPECT_FLOAT_EQ(float(scale[0]), 1.0f);
  EXPECT_FLOAT_EQ(float(scale[1]), 0.5f);
  EXPECT_EQ(Count(job, xl::SetCharBoldValue), 0u);  // still 0 from the reset

  // The same again: nothing; a height of 0 sends no scale.
  SetCharAttributes(pdev(), FO_SIM_ITALIC, 1200);
  SetCharAttributes(pdev(), FO_SIM_ITALIC, 0);
  EXPECT_TRUE(Ops(Take()).empty());
  ResetCharAttributes(pdev());
  job = Take();
  EXPECT_EQ(Count(job, xl::SetCharAngle), 1u);
  EXPECT_EQ(Count(job, xl::SetCharScale), 1u);
  EXPECT_EQ(Count(job, xl::SetCharShear), 1u);
}

TEST_F(GlyphRunTest, BitmapTextAcrossTwoPagesGoesInAChunkPerPage) {
  Settings()->DownloadMode = 0;
  FontSpec spec;
  EngineFont font(spec);
  std::u16string many;
  for (int i = 0; i < 260; ++i) many.push_back(char16_t(0x3000 + i));
  EngineString text(Str(many, {0, 100}, {10, 0}));
  ASSERT_TRUE(Print(font, text));
  const pxl::Job job = Take();
  std::vector<std::string> fonts;
  for (const pxl::Item* f : job.operators(xl::SetFont)) fonts.push_back(Name(f));
  EXPECT_EQ(fonts, (std::vector<std::string>{"BTT1000000000000", "BTT1010000000000"}));
  auto texts = job.operators(xl::Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(Elements(texts[0], xl::TextData).size(), 256u);
  EXPECT_EQ(Elements(texts[1], xl::TextData).size(), 4u);
  // The second chunk starts where its first glyph is.
  auto cursors = job.operators(xl::SetCursor);
  ASSERT_EQ(cursors.size(), 2u);
  EXPECT_EQ(Elements(cursors[1], xl::Point), (std::vector<double>{2560, 100}));
  // Bitmap page headers: one each.
  EXPECT_EQ(Count(job, xl::BeginFontHeader), 2u);
}

}  // namespace
