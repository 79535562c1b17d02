// The engine's TrueType font objects over a folder holding this machine's
// Liberation Sans (shown as "Arial"): the metrics block against the file's
// own tables, the transform and file image a driver reads, glyph bitmaps and
// advances, text laid out along the baseline at 0 and 90 degrees, and the
// refusals (a family the folder lacks, a file that is no font, bad sizes).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include <algorithm>
#include <iterator>

#include "support/test_fonts.h"
#include "winplat/engine_freetype.h"
#include "winplat/engine_text.h"
#include "winplat/engine_ttfont.h"
#include "winplat/fontxform.h"
#include "winplat/kernel.h"
#include "winplat/testing.h"

namespace {

// The tests need this font installed at this path; SetUp stops with a message otherwise.
constexpr const char* kRegular = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";

// A file that cannot be opened gives an empty vector, which SetUp catches by its size.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A table's offset in a single-font file, or 0.
uint32_t TableAt(const std::vector<uint8_t>& f, const char* tag) {
  // Font files are big-endian. The table count sits at offset 4 and 16-byte records follow from
  // offset 12: tag first, table offset 8 bytes in. The third record thus starts at 12 + 2 * 16 =
  // 44 and its offset is read from 52.
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(f[at] << 8 | f[at + 1]); };
  const uint32_t count = u16(4);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = 12 + size_t{i} * 16;
    if (std::memcmp(&f[entry], tag, 4) == 0)
      return u16(entry + 8) << 16 | u16(entry + 10);
  }
  return 0;
}
// Reads an unsigned big-endian value; callers cast to a 16-bit signed type where the field can be
// negative.
int U16(const std::vector<uint8_t>& f, size_t at) { return f[at] << 8 | f[at + 1]; }
// The advance and left side bearing of a glyph from hhea and hmtx.
std::pair<int, int> HMetric(const std::vector<uint8_t>& f, uint32_t glyph) {
  // The 16-bit count at hhea + 34 says how many glyphs have a full 4-byte entry of advance and
  // bearing. Later glyphs share the last advance and have only a 2-byte bearing after those
  // entries. With 3 full entries, glyph 5 takes its advance from hmtx + 8 and its bearing from
  // hmtx + 12 + 4.
  const uint32_t hhea = TableAt(f, "hhea"), hmtx = TableAt(f, "hmtx");
  const uint32_t longs = static_cast<uint32_t>(U16(f, hhea + 34));
  const size_t at = hmtx + 4 * size_t{std::min(glyph, longs - 1)};
  const int lsb = glyph < longs ? static_cast<int16_t>(U16(f, at + 2))
                                : static_cast<int16_t>(U16(f, hmtx + 4 * longs + 2 * (glyph - longs)));
  return {U16(f, at), lsb};
}

// Name offsets in the metrics block count bytes from its start, not characters, hence the byte
// pointer. The text must be terminated.
std::u16string At(const IFIMETRICS* ifi, PTRDIFF offset) {
  return std::u16string(reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + offset));
}

// Gives each test a font folder with one real face and one broken one, and keeps the raw bytes of
// the real file so that expected values can be read from its tables. Objects made through Make()
// are deleted in TearDown, while the folder still exists.
class EngineFreeTypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fonts_.Ok());
    file_ = ReadAll(kRegular);
    ASSERT_GT(file_.size(), 1000u) << "fonts-liberation is not installed";
    fonts_.Add("liberation/LiberationSans-Regular.ttf", file_);
    // A naming table and nothing else: listed as a family, but no font.
    fonts_.Add("broken/Broken-Regular.ttf", fonttest::TrueTypeFont(u"Broken"));
  }
  void TearDown() override {
    for (FONTOBJ* f : made_) WinPlatDeleteTrueTypeFontObj(f);
  }
  // The em size is in pixels and the angle in tenths of a degree. A refused request returns null
  // and is not recorded, so the refusal tests can use this too.
  FONTOBJ* Make(const WCHAR* family, LONG em, BOOL bold = FALSE, BOOL italic = FALSE,
                LONG angle = 0) {
    FONTOBJ* f = WinPlatCreateTrueTypeFontObj(family, em, bold, italic, angle);
    if (f != nullptr) made_.push_back(f);
    return f;
  }

  fonttest::FontFolder fonts_;
  std::vector<uint8_t> file_;
  std::vector<FONTOBJ*> made_;
};

TEST_F(EngineFreeTypeTest, MetricsComeFromTheFaceUnderItsWindowsFamily) {
  // The lower case is deliberate input: the family must be found whatever its case, and the block
  // must still say Arial.
  FONTOBJ* font = Make(u"arial", 100);
  ASSERT_NE(font, nullptr);
  const IFIMETRICS* ifi = WinPlatTrueTypeFontMetrics(font);
  ASSERT_NE(ifi, nullptr);
  const uint32_t head = TableAt(file_, "head"), os2 = TableAt(file_, "OS/2"),
                 hhea = TableAt(file_, "hhea");
  ASSERT_NE(head * os2 * hhea, 0u);
  // Expected values come straight from the file: units per em at head + 18, average width and
  // weight at OS/2 + 2 and + 4, widest advance at hhea + 10, Windows ascent and descent at OS/2 +
  // 74 and + 76.
  EXPECT_EQ(ifi->fwdUnitsPerEm, U16(file_, head + 18));
  EXPECT_EQ(ifi->fwdAveCharWidth, static_cast<SHORT>(U16(file_, os2 + 2)));
  EXPECT_EQ(ifi->usWinWeight, U16(file_, os2 + 4));
  EXPECT_EQ(ifi->fwdMaxCharInc, U16(file_, hhea + 10));
  EXPECT_EQ(ifi->fwdWinAscender, U16(file_, os2 + 74));
  EXPECT_EQ(ifi->fwdWinDescender, U16(file_, os2 + 76));
  // The two descents have opposite signs: the Windows one is a distance below the baseline, the
  // Mac one a coordinate.
  EXPECT_GT(ifi->fwdWinDescender, 0);
  EXPECT_LT(ifi->fwdMacDescender, 0);
  EXPECT_LT(ifi->rclFontBox.bottom, 0);
  EXPECT_EQ(ifi->lItalicAngle, 0);
  EXPECT_EQ(ifi->jWinCharSet, ANSI_CHARSET);
  EXPECT_EQ(ifi->jWinPitchAndFamily, VARIABLE_PITCH | FF_SWISS);
  EXPECT_EQ(ifi->fsSelection & (FM_SEL_BOLD | FM_SEL_ITALIC), 0);
  // Arial and its terminator take 6 characters, or 12 bytes, so the empty name that ends the list
  // is read 12 bytes further on.
  EXPECT_EQ(At(ifi, ifi->dpwszFamilyName), u"Arial");
  // The family is a multi-string: its name, then an empty one.
  EXPECT_EQ(At(ifi, ifi->dpwszFamilyName + 12), u"");
  EXPECT_EQ(At(ifi, ifi->dpwszFaceName), u"Arial");
  EXPECT_EQ(At(ifi, ifi->dpwszStyleName), u"Regular");
  // The least room for the names, in characters: 7 for the family with its extra terminator, 8 for
  // Regular, 6 for the face name and 6 for one more name, at 2 bytes each.
  EXPECT_GE(ifi->cjThis, sizeof(IFIMETRICS) + 2 * (7 + 8 + 6 + 6));
  EXPECT_EQ(font->flFontType, FO_TYPE_TRUETYPE);
}

TEST_F(EngineFreeTypeTest, TheObjectCarriesItsFileAndItsTransform) {
  FONTOBJ* font = Make(u"Arial", 1024);
  ASSERT_NE(font, nullptr);
  ULONG size = 0;
  const void* image = FONTOBJ_pvTrueTypeFontFile(font, &size);
  // The sizes must match before the bytes are compared, or the comparison could run past the
  // shorter image.
  ASSERT_EQ(size, file_.size());
  EXPECT_EQ(std::memcmp(image, file_.data(), size), 0);
  XFORML m{};
  EXPECT_EQ(XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(font), &m), GX_SCALE);
  EXPECT_FLOAT_EQ(m.eM11, 0.5f);  // 2048 units per em at 1024 pixels
  EXPECT_FLOAT_EQ(m.eM22, 0.5f);
  EXPECT_EQ(m.eM12, 0.0f);

  // 900 tenths are a quarter turn. The 1000 units along the baseline become 500 pixels, and since
  // y grows down the page the result is (0, -500).
  FONTOBJ* turned = Make(u"Arial", 1024, FALSE, FALSE, 900);
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(XFORMOBJ_iGetXform(FONTOBJ_pxoGetXform(turned), &m), GX_GENERAL);
  POINTL p{1000, 0};
  ASSERT_TRUE(XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(turned), XF_LTOL, 1, &p, &p));
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, -500);  // up the page
  // Two sizes of one file are one TrueType font to a driver.
  EXPECT_EQ(turned->iTTUniq, font->iTTUniq);
  // iUniq still tells the two objects apart, though here they differ only in their angle.
  EXPECT_NE(turned->iUniq, font->iUniq);
}

TEST_F(EngineFreeTypeTest, StylesTheFaceLacksAreSimulated) {
  // The folder holds only the regular Arial, so both styles have to be simulated, and the flags
  // tell the driver so.
  FONTOBJ* font = Make(u"Arial", 50, TRUE, TRUE);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->flFontType, FO_TYPE_TRUETYPE | FO_SIM_BOLD | FO_SIM_ITALIC);
  const IFIMETRICS* ifi = WinPlatTrueTypeFontMetrics(font);
  EXPECT_EQ(ifi->usWinWeight, FW_BOLD);
  EXPECT_EQ(ifi->fsSelection & (FM_SEL_BOLD | FM_SEL_ITALIC), FM_SEL_BOLD | FM_SEL_ITALIC);
  // A lean to the right is a negative angle.
  EXPECT_LT(ifi->lItalicAngle, 0);
}

// The width of glyph 'I' of a font as the engine hands its bitmap.
LONG StemWidth(FONTOBJ* font) {
  HGLYPH glyph = 0;
  POINTL at{};
  // Laid out only to learn the glyph handle; the position is not used.
  WinPlatLayoutTrueTypeText(font, u"I", 1, 0, 0, &glyph, &at, nullptr);
  PVOID data = nullptr;
  // A failed request gives -1, which the callers' comparisons cannot mistake for a real width.
  if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, &data) != 1) return -1;
  return static_cast<const GLYPHDATA*>(data)->gdf.pgb->sizlBitmap.cx;
}

TEST_F(EngineFreeTypeTest, SimulatedBoldBitmapsComeFromTheEngineUnlessItLeavesThemToTheDriver) {
  const LONG regular = StemWidth(Make(u"Arial", 200));
  ASSERT_GT(regular, 0);
  // Windows XP's engine makes the bold bitmap itself.
  EXPECT_GT(StemWidth(Make(u"Arial", 200, TRUE)), regular);
  // NT 4.0 and Windows 2000 leave the emboldening to the driver.
  for (DWORD major : {4u, 5u}) {
    // Set before the font is made and its glyph fetched, so both steps run under the same version.
    WinPlatTestSetOsVersion(VER_PLATFORM_WIN32_NT, major, 0);
    FONTOBJ* bold = Make(u"Arial", 200, TRUE);
    // The flag has to stay set, since it is what tells a driver to embolden the plain bitmap.
    EXPECT_EQ(bold->flFontType & FO_SIM_BOLD, FO_SIM_BOLD);
    EXPECT_EQ(StemWidth(bold), regular) << major;
  }
  // The version is set outside the fixture, so it is put back here for the tests that follow.
  WinPlatTestResetOsVersion();
}

TEST_F(EngineFreeTypeTest, GlyphBitmapsAndAdvances) {
  // The face has 2048 units per em, so at 2048 pixels one unit is one pixel and table values
  // compare directly with the results.
  FONTOBJ* font = Make(u"Arial", 2048);
  ASSERT_NE(font, nullptr);
  HGLYPH glyph = 0;
  POINTL at{};
  ASSERT_EQ(WinPlatLayoutTrueTypeText(font, u"H", 1, 0, 0, &glyph, &at, nullptr), 1u);
  ASSERT_NE(glyph, 0u);
  GLYPHDATA data{};
  // Without a buffer the call returns the bytes needed and still fills in the metrics.
  const LONG needed = WinPlatTrueTypeGlyph(font, QFD_GLYPHANDBITMAP, glyph, &data, nullptr, 0);
  ASSERT_GT(needed, 0);
  // At one pixel a unit the advance is the hmtx width.
  const auto [advance, lsb] = HMetric(file_, glyph);
  // Widths are in 28.4 fixed point, so an advance of 1000 would read 16000. The high 32 bits of
  // ptqD.x hold the same value.
  EXPECT_EQ(data.fxD, advance * 16);
  EXPECT_EQ(data.ptqD.x >> 32, advance * 16);
  EXPECT_EQ(data.fxA, lsb * 16);
  std::vector<BYTE> buffer(static_cast<size_t>(needed));
  // One byte too few must be refused as a whole, which shows that the size reported above is
  // exact.
  EXPECT_EQ(WinPlatTrueTypeGlyph(font, QFD_GLYPHANDBITMAP, glyph, &data, buffer.data(),
                                 static_cast<ULONG>(needed - 1)),
            static_cast<LONG>(FD_ERROR));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_EQ(WinPlatTrueTypeGlyph(font, QFD_GLYPHANDBITMAP, glyph, &data, buffer.data(),
                                 static_cast<ULONG>(needed)),
            needed);
  const auto* bits = reinterpret_cast<const GLYPHBITS*>(buffer.data());
  // The H stands on the baseline: its bitmap ends there and starts a cap
  // height above it.
  EXPECT_NEAR(bits->ptlOrigin.y + bits->sizlBitmap.cy, 0, 1);
  const uint32_t os2 = TableAt(file_, "OS/2");
  // Rows above the baseline have negative y, so the sign is turned before comparing with the cap
  // height.
  EXPECT_NEAR(-bits->ptlOrigin.y, U16(file_, os2 + 88), 1);  // sCapHeight
  EXPECT_NEAR(bits->ptlOrigin.x, lsb, 1);
  // The H is symmetric in its advance.
  EXPECT_NEAR(bits->sizlBitmap.cx, advance - 2 * lsb, 2);
  // The crossbar's row is black through the middle.
  const LONG row = bits->sizlBitmap.cy / 2;
  // Rows hold one bit a pixel and are padded to whole bytes: 17 pixels take (17 + 7) / 8 = 3
  // bytes.
  const size_t rowBytes = (static_cast<size_t>(bits->sizlBitmap.cx) + 7) / 8;
  const BYTE* middle = bits->aj + row * rowBytes;
  // The middle byte lies between the two stems, so only the crossbar can fill it.
  EXPECT_EQ(middle[rowBytes / 2], 0xFF);
  // An outline request is answered with a size of 0, which differs from the error given for a
  // glyph number out of range or another query mode.
  EXPECT_EQ(WinPlatTrueTypeGlyph(font, QFD_GLYPHANDOUTLINE, glyph, &data, nullptr, 0), 0);
  EXPECT_EQ(WinPlatTrueTypeGlyph(font, QFD_GLYPHANDBITMAP, 100000, &data, nullptr, 0),
            static_cast<LONG>(FD_ERROR));
  EXPECT_EQ(WinPlatTrueTypeGlyph(font, QFD_MAXEXTENTS, glyph, &data, nullptr, 0),
            static_cast<LONG>(FD_ERROR));
}

TEST_F(EngineFreeTypeTest, TextRunsAlongTheBaselineAtItsAngle) {
  HGLYPH h = 0;
  POINTL ignored{};
  // Needed only for the glyph handle, which does not depend on the size; the advance then comes
  // from the file in font units.
  ASSERT_EQ(WinPlatLayoutTrueTypeText(Make(u"Arial", 10), u"H", 1, 0, 0, &h, &ignored, nullptr), 1u);
  const LONG w = HMetric(file_, h).first;
  const struct {
    LONG angle;
    // Because y grows downward, 90 degrees moves the pen by -w in y and 270 degrees by +w.
    LONG dx, dy;  // of the pen per 'H' at one pixel a unit
  } cases[] = {{0, w, 0}, {900, 0, -w}, {1800, -w, 0}, {2700, 0, w}};
  for (const auto& c : cases) {
    FONTOBJ* font = Make(u"Arial", 2048, FALSE, FALSE, c.angle);
    ASSERT_NE(font, nullptr);
    HGLYPH glyphs[3];
    POINTL at[3], end{};
    // The start point is not zero, so an origin that was dropped or turned with the text would
    // show.
    ASSERT_EQ(WinPlatLayoutTrueTypeText(font, u"HH\U00000100", 3, 100, 5000, glyphs, at, &end),
              3u);
    EXPECT_EQ(at[0].x, 100) << c.angle;
    EXPECT_EQ(at[0].y, 5000) << c.angle;
    EXPECT_EQ(at[1].x - at[0].x, c.dx) << c.angle;
    EXPECT_EQ(at[1].y - at[0].y, c.dy) << c.angle;
    EXPECT_EQ(glyphs[0], glyphs[1]);
  }
  FONTOBJ* font = Make(u"Arial", 100);
  HGLYPH glyphs[2];
  POINTL at[2];
  // A lone surrogate has no glyph of its own.
  ASSERT_EQ(WinPlatLayoutTrueTypeText(font, u"\xD800" "A", 2, 0, 0, glyphs, at, nullptr), 2u);
  // Glyph 0 stands for a missing character; the A after the surrogate must still get its own
  // glyph.
  EXPECT_EQ(glyphs[0], 0u);
  EXPECT_NE(glyphs[1], 0u);
  EXPECT_EQ(WinPlatLayoutTrueTypeText(font, u"A", 1, 0, 0, nullptr, at, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(EngineFreeTypeTest, DriversReadTheEngineObjects) {
  FONTOBJ* font = Make(u"Arial", 120, FALSE, FALSE, 900);
  ASSERT_NE(font, nullptr);
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  ASSERT_NE(ifi, nullptr);
  // Compared by size and name and not by address, so the driver's view may be another block.
  EXPECT_EQ(ifi->cjThis, WinPlatTrueTypeFontMetrics(font)->cjThis);
  EXPECT_EQ(At(ifi, ifi->dpwszFamilyName), u"Arial");

  const std::u16string text = u"Hi";
  STROBJ* str = WinPlatCreateTrueTypeStrObj(font, text.data(), 2, 500, 900, 0);
  ASSERT_NE(str, nullptr);
  EXPECT_EQ(str->cGlyphs, 2u);
  EXPECT_EQ(STROBJ_dwGetCodePage(str), 1252u);
  ASSERT_NE(str->pgp, nullptr);
  HGLYPH glyphs[2];
  POINTL at[2];
  // Laid out with the same text and start point as the string object, to give the positions its
  // glyphs must have.
  ASSERT_EQ(WinPlatLayoutTrueTypeText(font, text.data(), 2, 500, 900, glyphs, at, nullptr), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(str->pgp[i].hg, glyphs[i]);
    EXPECT_EQ(str->pgp[i].ptl.x, at[i].x);
    EXPECT_EQ(str->pgp[i].ptl.y, at[i].y);
  }
  EXPECT_EQ(at[1].x, 500);  // a quarter turn runs up the page
  EXPECT_LT(at[1].y, 900);
  // Read by length, so the text need not be terminated.
  EXPECT_EQ(std::u16string(str->pwszOrg, 2), text);

  // The glyph a driver asks for is the one the font answers.
  GLYPHDATA direct{};
  // Asks for the size first and then fetches into a buffer of that size, to compare with what the
  // engine hands a driver.
  const LONG size = WinPlatTrueTypeGlyph(font, QFD_GLYPHANDBITMAP, glyphs[0], &direct, nullptr, 0);
  std::vector<BYTE> own(static_cast<size_t>(size));
  ASSERT_EQ(WinPlatTrueTypeGlyph(font, QFD_GLYPHANDBITMAP, glyphs[0], &direct, own.data(),
                                 static_cast<ULONG>(size)),
            size);
  PVOID data = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyphs[0], &data), 1u);
  const auto* engine = static_cast<const GLYPHDATA*>(data);
  EXPECT_EQ(engine->fxD, direct.fxD);
  const GLYPHBITS* a = engine->gdf.pgb;
  const auto* b = reinterpret_cast<const GLYPHBITS*>(own.data());
  // Both sizes must agree before the rows are compared, since the byte count is worked out from
  // one bitmap only.
  ASSERT_EQ(a->sizlBitmap.cx, b->sizlBitmap.cx);
  ASSERT_EQ(a->sizlBitmap.cy, b->sizlBitmap.cy);
  EXPECT_EQ(a->ptlOrigin.x, b->ptlOrigin.x);
  EXPECT_EQ(a->ptlOrigin.y, b->ptlOrigin.y);
  // Turned a quarter, the H is wider than high.
  EXPECT_GT(a->sizlBitmap.cx, a->sizlBitmap.cy);
  const size_t bytes = (static_cast<size_t>(a->sizlBitmap.cx) + 7) / 8 * a->sizlBitmap.cy;
  EXPECT_EQ(std::memcmp(a->aj, b->aj, bytes), 0);
  WinPlatDeleteStrObj(str);
  // Text of length 0 gives no string object.
  EXPECT_EQ(WinPlatCreateTrueTypeStrObj(font, text.data(), 0, 0, 0, 0), nullptr);
}

TEST_F(EngineFreeTypeTest, Refusals) {
  // The broken family is listed by its name table, so it is found and then fails as bad data,
  // unlike a family the folder lacks. The sizes test just outside both ends of the range, 0 and
  // one above the maximum.
  const struct {
    const WCHAR* family;
    LONG em;
    DWORD error;
  } cases[] = {
      {u"Nobody", 100, ERROR_FILE_NOT_FOUND},
      {u"", 100, ERROR_FILE_NOT_FOUND},
      {u"Broken", 100, ERROR_INVALID_DATA},
      {u"Arial", 0, ERROR_INVALID_PARAMETER},
      {u"Arial", WINPLAT_MAX_EM_PIXELS + 1, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // Cleared for each row, since neighbouring rows expect the same error and an old one could
    // pass.
    SetLastError(0);
    EXPECT_EQ(Make(c.family, c.em), nullptr) << c.em;
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(WinPlatCreateTrueTypeFontObjFromFile("/nonexistent/font.ttf", 0, 10, 0, 0, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // An engine object of the device kind has no TrueType metrics, so the query returns null.
  FONTOBJ* plain = WinPlatCreateFontObj(1, FO_TYPE_DEVICE, nullptr);
  EXPECT_EQ(WinPlatTrueTypeFontMetrics(plain), nullptr);
  WinPlatDeleteFontObj(plain);
}

TEST_F(EngineFreeTypeTest, AFileOpensUnderItsOwnNames) {
  // Opened by path and not by family, so the block gives the name in the file, not Arial. It does
  // not go through Make(), so the test deletes it itself.
  FONTOBJ* font = WinPlatCreateTrueTypeFontObjFromFile(kRegular, 0, 40, FALSE, FALSE, 0);
  ASSERT_NE(font, nullptr);
  const IFIMETRICS* ifi = WinPlatTrueTypeFontMetrics(font);
  EXPECT_EQ(At(ifi, ifi->dpwszFamilyName), u"Liberation Sans");
  WinPlatDeleteTrueTypeFontObj(font);
}

}  // namespace
