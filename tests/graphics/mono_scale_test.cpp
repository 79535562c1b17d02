/*
 * Checks the scaling of one-bit bitmaps: nearest-pixel sampling to a given size, a target size
 * supplied by a callback, and the refusal of input too short or without width.
 */
#include "graphics/render/raster/mono_scale.h"

#include <gtest/gtest.h>

#include <vector>

#include "library/system/memblock.h"

namespace {

using Bytes = std::vector<BYTE>;

// Despite its name it halves only the height and doubles the width, so swapped axes would show: 9
// x 9 becomes 18 x 4, the odd half dropped.
LONG Halve(const PDEV*, LONG extent, bool vertical) {
  return vertical ? extent / 2 : extent * 2;
}

TEST(MonoScale, NearestPixelBothWays) {
  // 3 x 2: row 0 = 1 0 1, row 1 = 0 1 0.
  const Bytes bits = {0xA0, 0x40};
  LockedBlock wide(ScaleMonoBits(bits, 3, 2, 6, 4));
  ASSERT_TRUE(wide);
  const BYTE* w = wide.as<BYTE>();
  // x step 500, y step 500: columns 0 0 1 1 2 2, rows 0 0 1 1.
  EXPECT_EQ(Bytes(w, w + 4), (Bytes{0xCC, 0xCC, 0x30, 0x30}));
  LockedBlock narrow(ScaleMonoBits(bits, 3, 2, 2, 1));
  ASSERT_TRUE(narrow);
  // x step 1500: columns 0 and 1; row 0.
  EXPECT_EQ(narrow.as<BYTE>()[0], 0x80);
}

TEST(MonoScale, LayoutSizeReplacesTheExtent) {
  const Bytes bits(2 * 9, 0xFF);
  uint32_t width = 9, height = 9;
  LockedBlock out(ScaleMonoBitmap(nullptr, bits, &width, &height, Halve));
  ASSERT_TRUE(out);
  EXPECT_EQ(width, 18u);
  EXPECT_EQ(height, 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out.as<BYTE>()[i * 3], 0xFF);
    // Eighteen pixels take two full bytes and two bits of a third; the padding bits stay zero.
    EXPECT_EQ(out.as<BYTE>()[i * 3 + 2], 0xC0);
  }
}

TEST(MonoScale, RefusesBitsShorterThanTheirRows) {
  const Bytes bits(5, 0xFF);
  EXPECT_EQ(ScaleMonoBits(bits, 9, 3, 4, 4), nullptr);  // 3 rows of 2 bytes need 6
  EXPECT_EQ(ScaleMonoBits(bits, 0, 3, 4, 4), nullptr);
}

}  // namespace
