// Text output through the drawing entry: resident fonts chosen by each font
// mode under the code page 1252 guard, their SetFont and symbol sets, soft
// fonts downloaded as outlines or bitmaps, the fallback of an outline font
// that cannot be sent, the character attributes of rotated and simulated
// text, and the font's measurements.
#include "graphics/text/output/text_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "graphics/render/device/drawing_table.h"
#include "graphics/support/text_fixture.h"
#include "graphics/support/truetype_builder.h"
#include "graphics/text/matching/font_matching.h"
#include "graphics/text/output/text_state.h"
#include "graphics/text/resident/resident_names.h"
#include "winplat/kernel.h"

namespace {

using texttest::EngineFont;
using texttest::EngineString;
using texttest::FontSpec;
using texttest::Str;
using texttest::StringSpec;

// Each test draws through Print and reads the result with Take, which hands back only what was
// written since the last Take. That is why a second Print can show which operators the driver left
// out as already known to the printer.
class TextOutputTest : public texttest::TextDeviceTest {
 protected:
  // A TrueType engine font that font matching takes for resident font n.
  FontSpec LikeResident(DWORD n, std::u16string family) {
    // The spec copies a resident font's likeness and also carries its name as both face and
    // family, so matching has what it needs to pick that font.
    FontSpec spec;
    spec.like = Resident(n);
    spec.face = family;
    spec.family = family;
    return spec;
  }
  // Specs hold a pointer to these bytes, so they live in the fixture and outlast the fonts made in
  // the test bodies.
  tttest::Bytes tiny_ = tttest::BuildFont(tttest::TinyFont());
};

// A matched font is only selected by name: no header and no characters are downloaded, and the
// codes sent are the plain character codes.
TEST_F(TextOutputTest, ArialInCodePage1252PrintsInTheResidentArialOnce) {
  EngineFont arial(LikeResident(36, u"Arial"));
  EngineString hello(Str(u"Hello"));
  ASSERT_TRUE(Print(arial, hello));
  pxl::Job job = Take();
  auto setFonts = job.operators(xl::SetFont);
  ASSERT_EQ(setFonts.size(), 1u);
  // Resident fonts are numbered from 1 and the name table from 0, so font 36 is entry 35. Names
  // are padded with spaces to 16 characters.
  EXPECT_EQ(Name(setFonts[0]), std::string(ResidentFontXLNames[35]));
  EXPECT_EQ(Name(setFonts[0]), "Arial           ");
  EXPECT_EQ(Elements(setFonts[0], xl::SymbolSet), std::vector<double>{629});
  EXPECT_EQ(Elements(setFonts[0], xl::CharSize), std::vector<double>{100});
  EXPECT_EQ(Count(job, xl::BeginFontHeader), 0u);
  EXPECT_EQ(Count(job, xl::BeginChar), 0u);
  EXPECT_EQ(TextCodes(job), (std::vector<double>{'H', 'e', 'l', 'l', 'o'}));
  auto text = job.operators(xl::Text);
  ASSERT_EQ(text.size(), 1u);
  // Each entry is the step from one glyph to the next, so five glyphs give four steps of 50 and a
  // closing 0. With no vertical movement the Y array is left out altogether.
  EXPECT_EQ(Elements(text[0], xl::XSpacingData), (std::vector<double>{50, 50, 50, 50, 0}));
  EXPECT_EQ(Attr(text[0], xl::YSpacingData), nullptr);
  EXPECT_EQ(GetResidentSelection(pdev()).Selected, 1);

  // The same font at the same height: the printer has it.
  EngineString again(Str(u"Hi"));
  // The drawing state remembers the selected font, so an unchanged font and height send no second
  // SetFont.
  ASSERT_TRUE(Print(arial, again));
  job = Take();
  EXPECT_EQ(Count(job, xl::SetFont), 0u);
  EXPECT_EQ(TextCodes(job), (std::vector<double>{'H', 'i'}));
}

// U+0100 has no place in code page 1252, so one such character moves the whole string, A and B
// included, to a downloaded font although the face matches a resident one.
TEST_F(TextOutputTest, ACharacterOutsideCodePage1252DownloadsTheFont) {
  FontSpec spec = LikeResident(36, u"Arial");
  spec.trueType = &tiny_;
  EngineFont arial(spec);
  // The last two characters share glyph handle 2, yet three characters are downloaded below: the
  // handle alone does not identify a cached glyph.
  EngineString text(Str(u"A\u0100B", {100, 200}, {50, 0}, 1252, {1, 2, 2}));
  ASSERT_TRUE(Print(arial, text));
  const pxl::Job job = Take();
  ASSERT_EQ(Count(job, xl::BeginFontHeader), 1u);
  EXPECT_EQ(Name(job.operators(xl::BeginFontHeader)[0]), "OTT1000000000000");
  auto setFonts = job.operators(xl::SetFont);
  ASSERT_EQ(setFonts.size(), 1u);
  EXPECT_EQ(Name(setFonts[0]), "OTT1000000000000");
  EXPECT_EQ(Elements(setFonts[0], xl::SymbolSet), std::vector<double>{629});
  EXPECT_EQ(Count(job, xl::ReadChar), 3u);
  // Printer codes are the cache's: one group, slots in order of first use.
  EXPECT_EQ(TextCodes(job), (std::vector<double>{0, 1, 2}));
  // An outline font that was sent without trouble does not mark the soft fonts as changed; compare
  // the fallback test further down.
  EXPECT_EQ(pdev()->SoftFontsChanged, 0u);
}

// These characters lie in the private use area, outside code page 1252, but under symbol code page
// 42 they do not force a download. The low byte is what prints: U+F041 becomes 0x41.
TEST_F(TextOutputTest, SymbolTextPrintsInTheResidentSymbolFont) {
  EngineFont symbol(LikeResident(40, u"Symbol"));
  EngineString text(Str(u"\uF041\uF062", {100, 200}, {50, 0}, 42));
  ASSERT_TRUE(Print(symbol, text));
  const pxl::Job job = Take();
  auto setFonts = job.operators(xl::SetFont);
  ASSERT_EQ(setFonts.size(), 1u);
  EXPECT_EQ(Name(setFonts[0]), std::string(ResidentFontXLNames[39]));
  EXPECT_EQ(Elements(setFonts[0], xl::SymbolSet), std::vector<double>{621});
  EXPECT_EQ(TextCodes(job), (std::vector<double>{0x41, 0x62}));
}

// Three modes may use the resident font, and even the one that forces it gives way when the text
// holds U+0100. The other three download the font although the text would fit.
TEST_F(TextOutputTest, EachFontModeAndTheCodePageGuard) {
  struct Case {
    BYTE mode;
    const char16_t* text;
    bool resident;
  } cases[] = {
      {kFontModeAutoMatchROM, u"Abc", true},   {kFontModeAutoMatchROM, u"A\u0100", false},
      {kFontModeForceHost, u"Abc", false},     {kFontModeForceROM, u"Abc", true},
      {kFontModeForceROM, u"A\u0100", false},  {kFontModeUserSub, u"Abc", false},
      {kFontModeSuppress, u"Abc", true},       {kFontModeSuppress, u"A\u0100", false},
      {kFontModeAutoMatchHost, u"Abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " resident " << c.resident);
    // Each row starts with an empty store and a forgotten page state. Otherwise a font sent or
    // selected by the row before would suppress the header or the SetFont that this row counts.
    DestroySoftFontStore(pdev());
    ASSERT_EQ(CreateSoftFontStoreWithBudget(pdev(), budget_), 1);
    ResetPageGraphicsState(pdev());
    Settings()->FontMode = c.mode;
    FontSpec spec = LikeResident(36, u"Arial");
    spec.trueType = &tiny_;
    EngineFont arial(spec);
    StringSpec s = Str(c.text);
    // Handle 1 is given to every character whatever the length of the text, so rows that download
    // draw on a glyph of the tiny font.
    s.handles.assign(s.text.size(), 1);
    EngineString text(s);
    ASSERT_TRUE(Print(arial, text));
    const pxl::Job job = Take();
    auto setFonts = job.operators(xl::SetFont);
    ASSERT_EQ(setFonts.size(), 1u);
    // Name and header count must agree: a resident row names Arial and downloads nothing, any
    // other row does the opposite.
    EXPECT_EQ(Name(setFonts[0]) == "Arial           ", c.resident) << Name(setFonts[0]);
    EXPECT_EQ(Count(job, xl::BeginFontHeader) == 0, c.resident);
  }
}

// An array is sent only for an axis along which the text moves. Device y grows downwards, so text
// at 90 degrees steps by -50 in y; at 30 degrees a step of 50 becomes about 43 across and -25
// down, and both arrays are needed.
TEST_F(TextOutputTest, SpacingArraysFollowTheAngle) {
  struct Case {
    double angle;
    POINTL step;
    bool x, y;
    // The angle expected in the first SetCharAngle. A 0 here skips that check, since the printer
    // is already at 0.
    long charAngle;
  } cases[] = {
      {0, {50, 0}, true, false, 0},      {90, {0, -50}, false, true, 90},
      {180, {-50, 0}, true, false, 180}, {270, {0, 50}, false, true, 270},
      {30, {43, -25}, true, true, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    FontSpec spec = LikeResident(36, u"Arial");
    spec.angle = c.angle;
    EngineFont arial(spec);
    EngineString text(Str(u"abc", {1000, 1000}, c.step));
    ASSERT_TRUE(Print(arial, text));
    const pxl::Job job = Take();
    auto texts = job.operators(xl::Text);
    ASSERT_EQ(texts.size(), 1u);
    const std::vector<double> xs = Elements(texts[0], xl::XSpacingData);
    const std::vector<double> ys = Elements(texts[0], xl::YSpacingData);
    if (c.x)
      EXPECT_EQ(xs, (std::vector<double>{double(c.step.x), double(c.step.x), 0}));
    else
      EXPECT_TRUE(xs.empty());
    if (c.y)
      EXPECT_EQ(ys, (std::vector<double>{double(c.step.y), double(c.step.y), 0}));
    else
      EXPECT_TRUE(ys.empty());
    auto angles = job.operators(xl::SetCharAngle);
    if (c.charAngle != 0) {
      ASSERT_EQ(angles.size(), 2u);  // the text's, then back to 0
      EXPECT_EQ(Elements(angles[0], xl::CharAngle), std::vector<double>{double(c.charAngle)});
    }
    // The pen is placed once, at the first glyph; the spacing arrays carry it from there.
    auto cursor = job.operators(xl::SetCursor);
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_EQ(Elements(cursor[0], xl::Point), (std::vector<double>{1000, 1000}));
  }
}

// Bold and italic of an outline font are left to the printer as a bold value and a shear. The
// shear follows only the rotation of the page placement: at 90 or 270 it moves to the second
// component with its sign turned, while the font's own angle has no effect on it.
TEST_F(TextOutputTest, BoldAndItalicOfOutlineTextForEachRotation) {
  struct Case {
    const char* what;
    LONG placementRotation;  // -1: no N-up
    double fontAngle;
    std::vector<double> shear;
  } cases[] = {
      {"unrotated", -1, 0, {0.316, 0}},     {"N-up at 0", 0, 0, {0.316, 0}},
      {"N-up at 90", 90, 0, {0, -0.316}},   {"N-up at 180", 180, 0, {0.316, 0}},
      {"N-up at 270", 270, 0, {0, -0.316}}, {"text at 90", -1, 90, {0.316, 0}},
      {"text at 180", -1, 180, {0.316, 0}}, {"text at 270", -1, 270, {0.316, 0}},
      {"text at 30", -1, 30, {0.316, 0}},   {"text at 30, N-up at 90", 90, 30, {0, -0.316}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A PagesPerSide of -1 means no N-up, so the placement's rotation matters only in rows that
    // set 2 pages.
    pdev()->Layout.PagesPerSide = c.placementRotation < 0 ? -1 : 2;
    pdev()->Layout.Placement.Rotation = c.placementRotation < 0 ? 0 : c.placementRotation;
    FontSpec spec;
    spec.type = FO_TYPE_TRUETYPE | FO_SIM_BOLD | FO_SIM_ITALIC;
    spec.trueType = &tiny_;
    spec.angle = c.fontAngle;
    EngineFont font(spec);
    EngineString text(Str(u"AB", {100, 200}, {50, 0}, 1252, {1, 2}));
    ASSERT_TRUE(Print(font, text));
    const pxl::Job job = Take();
    // An angle of 0 is what the printer already has after the last text.
    auto angles = job.operators(xl::SetCharAngle);
    // No SetCharAngle is acceptable only for unrotated text; in all other rows the first one must
    // carry the font's angle.
    if (angles.empty()) {
      EXPECT_EQ(c.fontAngle, 0);
    } else {
      EXPECT_EQ(Elements(angles[0], xl::CharAngle), std::vector<double>{c.fontAngle});
    }
    auto bold = job.operators(xl::SetCharBoldValue);
    auto shear = job.operators(xl::SetCharShear);
    // Two of each: one before the text sets the value and one after it takes the value back, so
    // later text does not inherit the simulation.
    ASSERT_EQ(bold.size(), 2u);
    ASSERT_EQ(shear.size(), 2u);
    ASSERT_EQ(Elements(bold[0], xl::CharBoldValue).size(), 1u);
    // Reals in PCL XL have 32 bits, and 0.015 and 0.316 have no exact binary form, so the
    // comparison is made in float.
    EXPECT_FLOAT_EQ(float(Elements(bold[0], xl::CharBoldValue)[0]), 0.015f);
    const auto sh = Elements(shear[0], xl::CharShear);
    ASSERT_EQ(sh.size(), 2u);
    EXPECT_FLOAT_EQ(float(sh[0]), float(c.shear[0]));
    EXPECT_FLOAT_EQ(float(sh[1]), float(c.shear[1]));
    // Reset after the text.
    EXPECT_EQ(Elements(bold[1], xl::CharBoldValue), std::vector<double>{0});
    EXPECT_EQ(Elements(shear[1], xl::CharShear), (std::vector<double>{0, 0}));
  }
}

// The horizontal scale is the width over the height: 150 against a character size of 100 gives
// 1.5, while the vertical scale stays 1. Like bold and shear, it is set back to 1 by 1 after the
// text.
TEST_F(TextOutputTest, AWideFontIsScaledAndAnOddAngleSentAsItIs) {
  FontSpec spec = LikeResident(36, u"Arial");
  spec.widthPerEm = 150;  // 1.5 times as wide as high
  EngineFont wide(spec);
  EngineString text(Str(u"ab"));
  ASSERT_TRUE(Print(wide, text));
  pxl::Job job = Take();
  auto scales = job.operators(xl::SetCharScale);
  ASSERT_EQ(scales.size(), 2u);
  const auto s = Elements(scales[0], xl::CharScale);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_FLOAT_EQ(float(s[0]), 1.5f);
  EXPECT_FLOAT_EQ(float(s[1]), 1.0f);
  EXPECT_EQ(Elements(scales[1], xl::CharScale), (std::vector<double>{1, 1}));

  // An angle off the quarter turns is neither rounded nor dropped: 30 goes out as 30 and is then
  // set back to 0.
  FontSpec turned = LikeResident(36, u"Arial");
  turned.angle = 30;
  EngineFont odd(turned);
  EngineString slanted(Str(u"ab", {500, 500}, {43, -25}));
  ASSERT_TRUE(Print(odd, slanted));
  job = Take();
  auto angles = job.operators(xl::SetCharAngle);
  ASSERT_EQ(angles.size(), 2u);
  EXPECT_EQ(Elements(angles[0], xl::CharAngle), std::vector<double>{30});
  EXPECT_EQ(Elements(angles[1], xl::CharAngle), std::vector<double>{0});
}

// A DownloadMode of 0 turns soft fonts into bitmaps, named with BTT where outlines have OTT. The
// engine draws bold and italic into the bitmaps, so sending the attributes as well would apply
// them twice.
TEST_F(TextOutputTest, BitmapTextGetsNoCharacterAttributes) {
  Settings()->DownloadMode = 0;
  FontSpec spec;
  spec.type = FO_TYPE_TRUETYPE | FO_SIM_BOLD | FO_SIM_ITALIC;
  EngineFont font(spec);
  EngineString text(Str(u"xy"));
  ASSERT_TRUE(Print(font, text));
  const pxl::Job job = Take();
  auto headers = job.operators(xl::BeginFontHeader);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(Name(headers[0]), "BTT1000000000000");
  EXPECT_EQ(Count(job, xl::ReadChar), 2u);
  EXPECT_EQ(Count(job, xl::SetCharBoldValue), 0u);
  EXPECT_EQ(Count(job, xl::SetCharShear), 0u);
  auto setFonts = job.operators(xl::SetFont);
  ASSERT_EQ(setFonts.size(), 1u);
  EXPECT_EQ(Name(setFonts[0]), "BTT1000000000000");
}

// Bitmaps are made at device resolution and must not shrink with the page. A placement of 500 in
// units of 1000 scales by 0.5, so the text is preceded by its inverse, 1000 / 500 = 2, and 0.5 is
// put back at the end.
TEST_F(TextOutputTest, BitmapTextUnderAScaledLayoutUndoesThePageScale) {
  Settings()->DownloadMode = 0;
  pdev()->Layout.PagesPerSide = 2;
  pdev()->Layout.ScaleUnit = 1000;
  pdev()->Layout.Placement.ScaleX = pdev()->Layout.Placement.ScaleY = 500;
  EngineFont font(FontSpec{});
  EngineString text(Str(u"ab"));
  ASSERT_TRUE(Print(font, text));
  const pxl::Job job = Take();
  auto scales = job.operators(xl::SetPageScale);
  ASSERT_EQ(scales.size(), 3u);
  EXPECT_EQ(Elements(scales[0], xl::PageScale), (std::vector<double>{2, 2}));
  EXPECT_EQ(Elements(scales[1], xl::PageScale), (std::vector<double>{1, 1}));
  EXPECT_EQ(Elements(scales[2], xl::PageScale), (std::vector<double>{0.5, 0.5}));
  // The text comes between the undo and the restore.
  const auto ops = Ops(job);
  const auto textAt = std::find(ops.begin(), ops.end(), xl::Text) - ops.begin();
  // The base of a reverse iterator points one past the element it found, hence the step back to
  // get the index of the last SetPageScale.
  const auto lastScale =
      std::find(ops.rbegin(), ops.rend(), xl::SetPageScale).base() - 1 - ops.begin();
  EXPECT_LT(textAt, lastScale);
}

// The leading @ marks a vertical face. It goes out as bitmaps although the spec supplies a usable
// outline file.
TEST_F(TextOutputTest, AVerticalFaceIsBitmapTextEvenWithOutlineDownloads) {
  FontSpec spec;
  spec.face = u"@Tiny Sans";
  spec.trueType = &tiny_;
  EngineFont font(spec);
  EngineString text(Str(u"A"));
  ASSERT_TRUE(Print(font, text));
  const pxl::Job job = Take();
  auto headers = job.operators(xl::BeginFontHeader);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(Name(headers[0]), "BTT1000000000000");
  EXPECT_EQ(Count(job, xl::SetCharShear), 0u);
  // One glyph in all: the single-character Text.
  auto texts = job.operators(xl::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(Attr(texts[0], xl::XSpacingData), nullptr);
}

// The failure must be remembered: the first call falls back to bitmaps and sends one header and
// two characters, and the second finds them in the store and sends nothing but the text.
TEST_F(TextOutputTest, AnOutlineFontThatCannotBeSentIsBitmapTextFromThenOn) {
  tttest::FontRecipe broken = tttest::TinyFont();
  broken.withHmtx = false;  // not a font the printer can take as outlines
  const tttest::Bytes file = tttest::BuildFont(broken);
  FontSpec spec;
  spec.type = FO_TYPE_TRUETYPE | FO_SIM_BOLD | FO_SIM_ITALIC;
  spec.trueType = &file;
  EngineFont font(spec);
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    EngineString text(Str(u"AB", {100, 200}, {50, 0}, 1252, {1, 2}));
    ASSERT_TRUE(Print(font, text));
    const pxl::Job job = Take();
    // Going through all headers also shows that no outline header slipped into the job before the
    // fallback.
    for (const pxl::Item* h : job.operators(xl::BeginFontHeader))
      EXPECT_EQ(Name(h).substr(0, 3), "BTT");
    EXPECT_EQ(Count(job, xl::BeginFontHeader), call == 0 ? 1u : 0u);
    EXPECT_EQ(Count(job, xl::ReadChar), call == 0 ? 2u : 0u);
    // The engine's bitmaps carry the simulations already.
    EXPECT_EQ(Count(job, xl::SetCharBoldValue), 0u);
    EXPECT_EQ(Count(job, xl::SetCharShear), 0u);
    EXPECT_EQ(TextCodes(job), (std::vector<double>{0, 1}));
  }
  // The failed outline attempt leaves no entry of its own beside the bitmap font.
  EXPECT_EQ(DeviceSoftFontStore(pdev())->Count, 1);
  // The next document starts its fonts afresh.
  EXPECT_NE(pdev()->SoftFontsChanged, 0u);
}

// 300 glyphs are more than one byte can count and more than the writer's 255-byte operator buffer
// can hold, yet the run must not be split.
TEST_F(TextOutputTest, ThreeHundredGlyphsGoInOneTextWithBothArraysInOneBlock) {
  EngineFont arial(LikeResident(36, u"Arial"));
  std::u16string many(300, u'a');
  EngineString text(Str(many, {0, 100}, {20, 0}));
  ASSERT_TRUE(Print(arial, text));
  const pxl::Job job = Take();
  auto texts = job.operators(xl::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(Elements(texts[0], xl::TextData).size(), 300u);
  const auto xs = Elements(texts[0], xl::XSpacingData);
  ASSERT_EQ(xs.size(), 300u);
  EXPECT_EQ(xs[0], 20);
  // Entry 298 is the step onto the last glyph, and entry 299 is the closing 0.
  EXPECT_EQ(xs[298], 20);
  EXPECT_EQ(xs[299], 0);
}

TEST_F(TextOutputTest, ThreeHundredSoftFontGlyphsInASmallPrinterGoInChunksNotCut) {
  // Room for a few dozen small outline glyphs: the run is sent and printed
  // piece by piece, older groups making room for newer ones.
  DestroySoftFontStore(pdev());
  // The budget is in bytes and far too small for 300 glyphs at once.
  ASSERT_EQ(CreateSoftFontStoreWithBudget(pdev(), 2048), 1);
  FontSpec spec;
  spec.trueType = &tiny_;
  EngineFont font(spec);
  std::u16string many;
  std::vector<HGLYPH> handles;
  // Every character is different, so no glyph can be reused within the run and the store has to
  // keep making room.
  for (int i = 0; i < 300; ++i) {
    many.push_back(char16_t(0x100 + i));
    handles.push_back(1 + i % 2);
  }
  StringSpec s = Str(many, {0, 100}, {20, 0});
  s.handles = handles;
  EngineString text(s);
  ASSERT_TRUE(Print(font, text));
  const pxl::Job job = Take();
  // The codes of all pieces together must make up the whole run, and more than one Text shows that
  // it really was divided.
  EXPECT_EQ(TextCodes(job).size(), 300u);
  EXPECT_GT(Count(job, xl::Text), 1u);
  EXPECT_LE(DeviceSoftFontStore(pdev())->BytesHeld, 2048u);
  // Each piece starts where its first glyph is.
  auto cursors = job.operators(xl::SetCursor);
  ASSERT_EQ(cursors.size(), Count(job, xl::Text));
  double expectedX = 0;
  size_t glyph = 0;
  // A piece starts at 20 units for each glyph printed before it: if the first held 30, the second
  // cursor would be at 600. This catches a piece that loses or repeats glyphs or starts from the
  // wrong place.
  for (size_t t = 0; t < cursors.size(); ++t) {
    EXPECT_EQ(Elements(cursors[t], xl::Point)[0], expectedX);
    glyph += Elements(job.operators(xl::Text)[t], xl::TextData).size();
    expectedX = 20.0 * double(glyph);
  }
}

// A glyph the engine refuses is sent as ten zero bytes and takes a slot like any other. The codes
// of its neighbours therefore stay right, and later text finds the blank in the store and does not
// ask for it again.
TEST_F(TextOutputTest, AGlyphTheEngineCannotRenderGoesAsABlankAndCounts) {
  Settings()->DownloadMode = 0;
  FontSpec spec;
  EngineFont font(spec);
  font.glyphs().unknown = {u'y'};
  EngineString text(Str(u"xy"));
  ASSERT_TRUE(Print(font, text));
  pxl::Job job = Take();
  auto chars = job.operators(xl::ReadChar);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(Elements(chars[1], xl::CharDataSize), std::vector<double>{10});
  EXPECT_EQ(chars[1]->data, std::vector<uint8_t>(10, 0));
  EXPECT_EQ(DeviceSoftFontStore(pdev())->GlyphsHeld, 2u);
  // Neither is sent again.
  EngineString again(Str(u"yx"));
  ASSERT_TRUE(Print(font, again));
  job = Take();
  EXPECT_EQ(Count(job, xl::ReadChar), 0u);
  // Slots were given in order of first use, x then y, so the reversed text prints 1, 0.
  EXPECT_EQ(TextCodes(job), (std::vector<double>{1, 0}));
}

// A device font needs no matching: iFace is the resident font's number itself, counted from 1. The
// euro sign prints as 0x80, its place in code page 1252.
TEST_F(TextOutputTest, ADeviceFontPrintsItsCodesAndABadNumberFails) {
  FontSpec spec;
  spec.type = FO_TYPE_DEVICE;
  spec.iFace = 36;
  EngineFont arial(spec);
  EngineString text(Str(u"\u20ACa", {100, 200}, {50, 0}, 1252, {0x80, 'a'}));
  ASSERT_TRUE(Print(arial, text));
  const pxl::Job job = Take();
  auto setFonts = job.operators(xl::SetFont);
  ASSERT_EQ(setFonts.size(), 1u);
  EXPECT_EQ(Name(setFonts[0]), "Arial           ");
  EXPECT_EQ(TextCodes(job), (std::vector<double>{0x80, 'a'}));

  // Without metrics from the engine the font's own serve.
  ASSERT_TRUE(WinPlatSetFontObjIfiMetrics(arial.get(), nullptr, 0));
  ASSERT_TRUE(Print(arial, text));
  EXPECT_EQ(TextCodes(Take()), (std::vector<double>{0x80, 'a'}));

  // Numbers 0 and 46 name no font a device font may use, and the call must fail with an error code
  // before printing.
  for (ULONG bad : {0u, 46u}) {
    FontSpec b = spec;
    b.iFace = bad;
    EngineFont font(b);
    SetLastError(0);
    EXPECT_FALSE(Print(font, text));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

// Text without glyphs is a success that writes no operator at all, not even a SetFont.
TEST_F(TextOutputTest, EmptyTextSucceedsAndAnOpaqueBoxComesFirst) {
  EngineFont arial(LikeResident(36, u"Arial"));
  EngineString none(Str(u""));
  ASSERT_TRUE(Print(arial, none));
  EXPECT_TRUE(Ops(Take()).empty());

  EngineString text(Str(u"ab"));
  RECTL box{10, 20, 300, 400};
  ASSERT_TRUE(Print(arial, text, &box));
  const pxl::Job job = Take();
  const auto ops = Ops(job);
  const auto rect = std::find(ops.begin(), ops.end(), xl::Rectangle);
  const auto textOp = std::find(ops.begin(), ops.end(), xl::Text);
  ASSERT_NE(rect, ops.end());
  ASSERT_NE(textOp, ops.end());
  // The box is opaque, so drawn after the text it would cover it.
  EXPECT_LT(rect, textOp);
  EXPECT_EQ(Elements(job.operators(xl::Rectangle)[0], xl::BoundingBox),
            (std::vector<double>{10, 20, 300, 400}));
}

// With a batch of 2 the engine hands over five glyphs as 2, 2 and 1. Each batch becomes its own
// Text, three in all, while the codes joined together match those of the whole array.
TEST_F(TextOutputTest, EnumeratedGlyphsPrintLikeTheWholeArray) {
  EngineFont arial(LikeResident(36, u"Arial"));
  StringSpec s = Str(u"abcde");
  EngineString whole(s);
  ASSERT_TRUE(Print(arial, whole));
  const auto expected = TextCodes(Take());
  s.batch = 2;
  EngineString batched(s);
  ASSERT_TRUE(Print(arial, batched));
  const pxl::Job job = Take();
  EXPECT_EQ(TextCodes(job), expected);
  EXPECT_EQ(Count(job, xl::Text), 3u);
}

// Matched text needs both the resolution and the engine's metrics. Unlike a device font, it has
// nothing to fall back on when the metrics are missing.
TEST_F(TextOutputTest, NoResolutionOrNoMetricsFailsTheCall) {
  EngineFont arial(LikeResident(36, u"Arial"));
  EngineString text(Str(u"ab"));
  Settings()->Public.dmYResolution = 0;
  EXPECT_FALSE(Print(arial, text));
  // The resolution is put back so that the next failure can come only from the missing metrics.
  Settings()->Public.dmYResolution = 600;
  ASSERT_TRUE(WinPlatSetFontObjIfiMetrics(arial.get(), nullptr, 0));
  EXPECT_FALSE(Print(arial, text));
}

// Three lines of 300 glyphs are printed for each kind of font and the finished page goes through
// the stream checker, which finds operators out of order or in the wrong state that counting alone
// would miss.
TEST_F(TextOutputTest, PagesOfTextInEveryKindOfFontPassTheStructureCheck) {
  struct Case {
    const char* what;
    BYTE downloadMode;
    bool resident;
    // Bytes the soft font store may hold; the largest DWORD stands for a printer that never runs
    // short.
    DWORD budget;
  } cases[] = {
      {"resident", 1, true, 0xFFFFFFFFu},
      {"outlines", 1, false, 0xFFFFFFFFu},
      {"bitmaps", 0, false, 0xFFFFFFFFu},
      {"outlines in a small printer", 1, false, 2048},
      {"bitmaps in a small printer", 0, false, 4092 + 500},
      {"bitmaps in a printer that holds one", 0, false, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Store, drawing state, layout and page state all start afresh, because rows with different
    // budgets and modes share one device.
    DestroySoftFontStore(pdev());
    ASSERT_EQ(CreateSoftFontStoreWithBudget(pdev(), c.budget), 1);
    ResetDrawingState(pdev(), 0);
    pdev()->Layout.PagesPerSide = -1;
    ResetPageGraphicsState(pdev());
    Settings()->DownloadMode = c.downloadMode;
    FontSpec spec = c.resident ? LikeResident(36, u"Arial") : FontSpec{};
    spec.trueType = &tiny_;
    EngineFont font(spec);
    std::u16string many;
    std::vector<HGLYPH> handles;
    for (int i = 0; i < 300; ++i) {
      // Resident rows cycle through a to z to stay within code page 1252. The others start at
      // U+0100, which rules out the resident font and makes all 300 characters different.
      many.push_back(c.resident ? char16_t('a' + i % 26) : char16_t(0x100 + i));
      handles.push_back(1 + i % 2);
    }
    OpenPage();
    for (int line = 0; line < 3; ++line) {
      EngineString text(Str(many, {0, 100 + 100 * line}, {15, 0}, 1252, handles));
      ASSERT_TRUE(Print(font, text));
    }
    const pxl::CheckResult r = ClosePage();
    ASSERT_TRUE(r.ok) << r.fault.offset << ": " << r.fault.message;
    EXPECT_EQ(TextCodes(job_).size(), 900u);
    EXPECT_EQ(Count(job_, xl::BeginFontHeader) == 0, c.resident);
    // A small printer takes glyphs again (and blanks) on every line.
    if (c.budget != 0xFFFFFFFFu) {
      // With enough room each of the 300 characters would be sent once for all three lines. More
      // than 600 means that glyphs were dropped and sent again on later lines.
      EXPECT_GT(Count(job_, xl::ReadChar), 600u);
    }
  }
}

// A font selection lasts for one page but a downloaded font outlives it: two pages need two
// SetFonts, and the soft font still sends a single header.
TEST_F(TextOutputTest, TheNextPageSelectsItsFontAgain) {
  for (bool resident : {true, false}) {
    SCOPED_TRACE(resident);
    FontSpec spec = resident ? LikeResident(36, u"Arial") : FontSpec{};
    spec.trueType = &tiny_;
    EngineFont font(spec);
    OpenPage();
    EngineString first(Str(u"AB", {100, 200}, {50, 0}, 1252, {1, 2}));
    ASSERT_TRUE(Print(font, first));
    XLOperator(pdev(), xl::EndPage);
    // In PCL XL attributes come before the operator they belong to, so these two go with the
    // BeginPage below.
    XLAttrUByte(pdev(), 1, 40);
    XLAttrUByte(pdev(), 2, 37);
    XLOperator(pdev(), xl::BeginPage);
    // Without this the driver would take the font as still selected and leave out the SetFont that
    // the new page needs.
    ResetPageGraphicsState(pdev());  // the printer forgets the page's state
    EngineString second(Str(u"BA", {100, 200}, {50, 0}, 1252, {2, 1}));
    ASSERT_TRUE(Print(font, second));
    const pxl::CheckResult r = ClosePage();
    ASSERT_TRUE(r.ok) << r.fault.offset << ": " << r.fault.message;
    EXPECT_EQ(Count(job_, xl::SetFont), 2u);
    EXPECT_EQ(Count(job_, xl::BeginFontHeader), resident ? 0u : 1u);
    // The next round gets an empty store, so its header count does not depend on this one.
    DestroySoftFontStore(pdev());
    ASSERT_EQ(CreateSoftFontStoreWithBudget(pdev(), budget_), 1);
  }
}

// Comparing addresses ties the tests above to the drawing table: they exercise the function that
// the table really calls.
TEST_F(TextOutputTest, ThePclXlDrawingTableTextEntryIsThisOne) {
  DrawingTable table{};
  ASSERT_EQ(FillDrawingTable(pdev(), &table), 1);
  EXPECT_EQ(table.TextOut, &XLTextOut);
}

// Heights are in hundredths of a point, so a quarter point is 25 and the result is the nearest
// multiple of it: 1212 / 25 is 48.48 and goes down to 1200, 1213 / 25 is 48.52 and goes up to
// 1225. A negative value comes back unchanged.
TEST(TextOutput, RoundToQuarterPoints) {
  const std::pair<LONG, LONG> cases[] = {{1212, 1200}, {1213, 1225}, {1240, 1250},
                                         {1262, 1250}, {1263, 1275}, {1287, 1275},
                                         {1288, 1300}, {0, 0},       {-1212, -1212}};
  for (auto [in, out] : cases) EXPECT_EQ(RoundToQuarter(in), out) << in;
}

// The angle is recovered from the font's transform in whole degrees. The cases reach all four
// quadrants, and 300 must come back as 300 and not as -60.
TEST(TextOutput, FontAngleOfTransforms) {
  const std::pair<double, LONG> cases[] = {{0, 0},   {90, 90},   {180, 180}, {270, 270},
                                           {30, 30}, {135, 135}, {300, 300}};
  for (auto [deg, expected] : cases) {
    FontSpec spec;
    spec.angle = deg;
    EngineFont font(spec);
    EXPECT_EQ(FontAngle(font.get()), expected) << deg;
  }
}

// Fonts 40 and 75 share one symbol set and fonts 45 and 76 each have their own; 36 and 1 stand for
// ordinary text fonts, which use 629.
TEST(TextOutput, SymbolSetsOfResidentFonts) {
  const std::pair<DWORD, WORD> cases[] = {{40, 621}, {75, 621}, {45, 18540},
                                          {76, 460}, {36, 629}, {1, 629}};
  for (auto [n, set] : cases) EXPECT_EQ(DeviceFontSymbolSet(n), set) << n;
}

// A bitmap font uses a run of ids, one for each page, so the step between store ids must be wide
// enough that the last page of one font stays clear of the next font's first.
TEST(TextOutput, SoftFontNamesNeverCollide) {
  // Every id the store hands out, with each bitmap page of it.
  auto pdev = std::make_unique<PDEV>();
  std::set<std::string> names;
  size_t made = 0;
  for (DWORD index = 0; index < SoftFontTableLimit; ++index) {
    const DWORD id = kFirstSoftFontId + kSoftFontIdStep * index;
    for (const char* prefix : {"OTT", "BTT"}) {
      // An outline font has one name, a bitmap font up to eight.
      for (DWORD page = 0; page < (prefix[0] == 'B' ? 8u : 1u); ++page) {
        const size_t n = FormatXLFontName(pdev.get(), prefix, id + page);
        // The name starts one byte into the buffer, and the returned length marks its end.
        names.insert(std::string(reinterpret_cast<char*>(pdev->FontNameBuffer + 1), n));
        ++made;
      }
    }
  }
  // A set drops duplicates, so any two equal names would leave it smaller than the number made.
  EXPECT_EQ(names.size(), made);
}

}  // namespace
