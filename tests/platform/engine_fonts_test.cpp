// The engine's font objects and transforms as a driver sees them: points
// through each application mode, the kind of each matrix, objects the
// engine did not make, and the glyph set of the ANSI page.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "winplat/fontxform.h"

namespace {

struct Font {
  FONTOBJ* f;
  explicit Font(const XFORML* m, ULONG face = 1)
      : f(WinPlatCreateFontObj(face, FO_TYPE_DEVICE, m)) {}
  ~Font() { WinPlatDeleteFontObj(f); }
  XFORMOBJ* xo() const { return FONTOBJ_pxoGetXform(f); }
};

TEST(EngineFonts, PointsGoThroughTheMatrixInEachMode) {
  const XFORML m{0.5f, 0.25f, -0.125f, -2.0f, 3.0f, -4.0f};
  Font font(&m);
  ASSERT_NE(font.xo(), nullptr);
  struct Case {
    ULONG mode;
    POINTL in;
    POINTL out;
  };
  const Case cases[] = {
      // (x/2 - y/8 + 3, x/4 - 2y - 4)
      {XF_LTOL, {100, 40}, {48, -59}},
      {XF_LTOL, {3, 0}, {5, -3}},  // 4.5 and -3.25 round to the nearest
      {XF_LTOFX, {100, 40}, {48 * 16, -59 * 16}},
      {XF_LTOFX, {1, 1}, {54, -92}},  // 3.375 and -5.75 in 28.4
      {XF_INV_LTOL, {48, -59}, {100, 40}},
      {XF_INV_FXTOL, {48 * 16, -59 * 16}, {100, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " (" << c.in.x << "," << c.in.y << ")");
    POINTL in = c.in, out{-1, -1};
    ASSERT_TRUE(XFORMOBJ_bApplyXform(font.xo(), c.mode, 1, &in, &out));
    EXPECT_EQ(out.x, c.out.x);
    EXPECT_EQ(out.y, c.out.y);
  }
  // In place, several at once.
  POINTL points[2] = {{100, 40}, {3, 0}};
  ASSERT_TRUE(XFORMOBJ_bApplyXform(font.xo(), XF_LTOL, 2, points, points));
  EXPECT_EQ(points[0].x, 48);
  EXPECT_EQ(points[1].y, -3);
}

TEST(EngineFonts, KindOfEachMatrix) {
  const std::pair<XFORML, ULONG> cases[] = {
      {{1, 0, 0, 1, 0, 0}, GX_IDENTITY},
      {{1, 0, 0, 1, 5, 0}, GX_OFFSET},
      {{2, 0, 0, -2, 0, 0}, GX_SCALE},
      {{0, 1, -1, 0, 0, 0}, GX_GENERAL},
  };
  for (const auto& [m, kind] : cases) {
    Font font(&m);
    XFORML copy{};
    EXPECT_EQ(XFORMOBJ_iGetXform(font.xo(), &copy), kind);
    EXPECT_EQ(std::memcmp(&copy, &m, sizeof m), 0);
  }
}

TEST(EngineFonts, RefusesWhatItCannotAnswer) {
  Font none(nullptr);
  EXPECT_EQ(none.xo(), nullptr);
  FONTOBJ foreign{};
  EXPECT_EQ(FONTOBJ_pxoGetXform(&foreign), nullptr);
  EXPECT_EQ(FONTOBJ_pxoGetXform(nullptr), nullptr);

  const XFORML singular{1, 2, 2, 4, 0, 0};
  Font flat(&singular);
  POINTL p{1, 1}, out{7, 7};
  SetLastError(0);
  EXPECT_FALSE(XFORMOBJ_bApplyXform(flat.xo(), XF_INV_LTOL, 1, &p, &out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(XFORMOBJ_bApplyXform(flat.xo(), 4, 1, &p, &out));
  EXPECT_FALSE(XFORMOBJ_bApplyXform(flat.xo(), XF_LTOL, 1, nullptr, &out));
  EXPECT_FALSE(XFORMOBJ_bApplyXform(reinterpret_cast<XFORMOBJ*>(&foreign), XF_LTOL, 1, &p, &out));
  EXPECT_EQ(XFORMOBJ_iGetXform(nullptr, nullptr), 0xFFFFFFFFu);

  // A result beyond 32 bits fails and writes nothing.
  const XFORML huge{1e6f, 0, 0, 1e6f, 0, 0};
  Font big(&huge);
  POINTL far[2] = {{1, 1}, {100000, 1}};
  SetLastError(0);
  EXPECT_FALSE(XFORMOBJ_bApplyXform(big.xo(), XF_LTOFX, 2, far, far));
  EXPECT_EQ(GetLastError(), ERROR_ARITHMETIC_OVERFLOW);
  EXPECT_EQ(far[0].x, 1);

  // A deleted object is no longer the engine's.
  FONTOBJ* gone = WinPlatCreateFontObj(1, FO_TYPE_DEVICE, &huge);
  WinPlatDeleteFontObj(gone);
  Font other(nullptr);
  EXPECT_EQ(FONTOBJ_pxoGetXform(gone), nullptr);  // (a new object there has no transform)
}

TEST(EngineFonts, GlyphSetOfTheAnsiPage) {
  FD_GLYPHSET* set = EngComputeGlyphSet(0, 0, 256);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->flAccel, GS_8BIT_HANDLES);
  EXPECT_EQ(set->cGlyphsSupported, 256u);
  // Every byte of the page is its own character; the characters and their
  // handles read back from the runs.
  std::map<char16_t, HGLYPH> found;
  ULONG glyphs = 0;
  for (ULONG r = 0; r < set->cRuns; ++r) {
    const WCRUN& run = set->awcrun[r];
    if (r > 0) {
      const WCRUN& previous = set->awcrun[r - 1];
      EXPECT_GT(run.wcLow, previous.wcLow + previous.cGlyphs) << "runs are apart and in order";
    }
    for (USHORT g = 0; g < run.cGlyphs; ++g)
      found[static_cast<char16_t>(run.wcLow + g)] = run.phg[g];
    glyphs += run.cGlyphs;
    // The handles lie inside the block.
    EXPECT_GE(reinterpret_cast<const BYTE*>(run.phg),
              reinterpret_cast<const BYTE*>(set->awcrun + set->cRuns));
    EXPECT_LE(reinterpret_cast<const BYTE*>(run.phg + run.cGlyphs),
              reinterpret_cast<const BYTE*>(set) + set->cjThis);
  }
  EXPECT_EQ(glyphs, 256u);
  EXPECT_EQ(found.size(), 256u);
  EXPECT_EQ(found[u'A'], 0x41u);
  EXPECT_EQ(found[u'\0'], 0u);
  EXPECT_EQ(found[u'\u20AC'], 0x80u);  // euro sign
  EXPECT_EQ(found[u'\u2122'], 0x99u);  // trade mark sign
  EXPECT_EQ(found[u'\u00FF'], 0xFFu);
  EXPECT_EQ(set->awcrun[0].wcLow, 0);
  EXPECT_EQ(GlobalFree(set), nullptr);

  FD_GLYPHSET* part = EngComputeGlyphSet(0, 0x20, 0x5F);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->cRuns, 1u);
  EXPECT_EQ(part->awcrun[0].wcLow, 0x20);
  EXPECT_EQ(part->awcrun[0].cGlyphs, 0x5F);
  EXPECT_EQ(part->awcrun[0].phg[1], 0x21u);
  GlobalFree(part);

  EXPECT_EQ(EngComputeGlyphSet(0, 200, 57), nullptr);
  EXPECT_EQ(EngComputeGlyphSet(0, -1, 10), nullptr);
  EXPECT_EQ(EngComputeGlyphSet(0, 0, 0), nullptr);
}

}  // namespace
