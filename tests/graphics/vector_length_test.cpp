// Vector lengths rounded up to whole units.
#include "graphics/text/output/vector_length.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(VectorLength, SmallestWholeLengthAtLeastTheTrueOne) {
  struct Case {
    LONG x, y, length;
  };
  const Case cases[] = {
      {0, 0, 0},
      {0, -7, 7},
      {-9, 0, 9},
      {3, 4, 5},
      {3, -5, 6},  // sqrt(34) = 5.83
      {1, 1, 2},
      {-1000, 1, 1001},    // 1000.0005
      {2896, 2896, 4096},  // 4095.6
      {4096, 4096, 5793},  // 5792.6
      {INT_MAX, 0, INT_MAX},
      {INT_MIN + 1, 0, INT_MAX},
      {INT_MAX, INT_MAX, INT_MAX},  // beyond 32 bits: held at the largest
      {46341, 46341, 65537},        // squares past 32 bits: 65536.07
  };
  for (const Case& c : cases) EXPECT_EQ(VectorLength(c.x, c.y), c.length) << c.x << "," << c.y;
}

TEST(VectorLength, AgreesWithStepping) {
  // The definition by steps, for a range of small vectors.
  for (LONG x = -40; x <= 40; x += 3)
    for (LONG y = -40; y <= 40; y += 7) {
      LONG ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
      LONG r = ax > ay ? ax : ay, m = ax > ay ? ay : ax;
      for (LONG sum = 0; sum < m * m; ++r) sum += 2 * r + 1;
      EXPECT_EQ(VectorLength(x, y), r) << x << "," << y;
    }
}

}  // namespace
