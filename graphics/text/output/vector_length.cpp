// Vector lengths rounded up to whole units.
#include "graphics/text/output/vector_length.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

LONG VectorLength(LONG x, LONG y) {
  const uint64_t ax = static_cast<uint64_t>(std::llabs(int64_t{x}));
  const uint64_t ay = static_cast<uint64_t>(std::llabs(int64_t{y}));
  uint64_t r = 0;
  if (ax == 0 || ay == 0) {
    r = std::max(ax, ay);
  } else {
    // The square root is found directly rather than by stepping up from the
    // longer side, which for long vectors takes as many steps as the
    // difference; both squares fit 63 bits.
    const uint64_t sum = ax * ax + ay * ay;
    r = static_cast<uint64_t>(std::sqrt(static_cast<long double>(sum)));
    while (r * r < sum) ++r;
    while (r > 0 && (r - 1) * (r - 1) >= sum) --r;
  }
  return static_cast<LONG>(std::min<uint64_t>(r, std::numeric_limits<LONG>::max()));
}
