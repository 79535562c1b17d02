// Simulated bold of bitmap glyphs: the smear width, the row smear across
// words, and the grown bitmap.
#include "graphics/text/softfont/embolden.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The values agree with height times dpi over 240000, rounded up and held between 1 and 32: 1200 x
// 600 gives exactly 3, 1201 x 600 just passes it and gives 4, and 1200 x 300 is 1.5 and gives 2. A
// resolution of 0 is the exception and gives 0.
TEST(Embolden, SmearGrowsWithHeightAndResolution) {
  const struct {
    LONG height, dpi, n;
  } cases[] = {{1200, 600, 3}, {1201, 600, 4},    {400, 600, 1},     {0, 600, 1},
               {1200, 300, 2}, {100000, 600, 32}, {1200, 70000, 32}, {1200, 0, 0}};
  for (auto c : cases) EXPECT_EQ(BoldSmearPixels(c.height, c.dpi), c.n) << c.height << " " << c.dpi;
}

TEST(Embolden, RowSmearCarriesIntoTheNextWord) {
  const uint32_t in[2] = {0x00000003u, 0x80000000u};
  uint32_t out[2] = {in[0], in[1]};
  // The high bit is the leftmost pixel. Pixels 30 and 31 spread three to the right as far as 34,
  // and pixel 32 as far as 35, so the top four bits of the second word are set.
  SmearBitmapRow(in, out, 2, 3);
  EXPECT_EQ(out[0], 0x00000003u);
  EXPECT_EQ(out[1], 0xF0000000u);
}

TEST(Embolden, TwentyByThirtyBecomesThirtyTwoSquare) {
  struct {
    GLYPHBITS bits;
    // Twenty pixels take 3 bytes a row, so 30 rows need 90 bytes, far more than the array inside
    // GLYPHBITS holds.
    BYTE more[120];
  } glyph{};
  glyph.bits.ptlOrigin = {1, -20};
  glyph.bits.sizlBitmap = {20, 30};
  BYTE* rows = glyph.bits.aj;  // the rows run on past the declared 4 bytes
  rows[0] = 0x80;              // pixel (0, 0)
  // 19 is 2 x 8 + 3, hence byte 2 of the row and 0x80 >> 3 = 0x10.
  rows[29 * 3 + 2] = 0x10;     // pixel (19, 29), the last
  std::vector<BYTE> out;
  ASSERT_TRUE(EmboldenGlyphBitmap(&glyph.bits, 1200, 600, &out));
  const auto* bold = reinterpret_cast<const GLYPHBITS*>(out.data());
  // The smear is 3 pixels, so 20 + 3 = 23 columns are needed, and the width is rounded up to a
  // whole 32-bit word.
  EXPECT_EQ(bold->sizlBitmap.cx, 32);
  EXPECT_EQ(bold->sizlBitmap.cy, 32);
  // The origin stays put because the glyph grows only to the right and downwards.
  EXPECT_EQ(bold->ptlOrigin.x, 1);
  EXPECT_EQ(bold->ptlOrigin.y, -20);
  ASSERT_EQ(out.size(), offsetof(GLYPHBITS, aj) + 32u * 4);
  const BYTE* boldRows = bold->aj;
  auto pixel = [&](int x, int y) { return (boldRows[y * 4 + x / 8] >> (7 - x % 8)) & 1; };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Each source pixel becomes a block 4 wide and 3 high: the original plus 3 columns and 2
      // rows. The lower block ends in row 31, the last of the 32.
      const bool first = x <= 3 && y <= 2;
      const bool last = x >= 19 && x <= 22 && y >= 29 && y <= 31;
      EXPECT_EQ(pixel(x, y), first || last ? 1 : 0) << x << "," << y;
    }
}

TEST(Embolden, EmptyGlyphsAreRefused) {
  GLYPHBITS bits{};
  std::vector<BYTE> out;
  EXPECT_FALSE(EmboldenGlyphBitmap(nullptr, 1200, 600, &out));
  EXPECT_FALSE(EmboldenGlyphBitmap(&bits, 1200, 600, &out));
  bits.sizlBitmap = {4, 4};
  // The bitmap now has a size, so it is the resolution of 0, and with it a smear of 0, that causes
  // the refusal.
  EXPECT_FALSE(EmboldenGlyphBitmap(&bits, 1200, 0, &out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
