// Integer arithmetic of the layout: products of lengths and scales are taken
// wide enough not to overflow and stored back clamped to 32 bits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "interface/driver_devmode.h"

inline LONG ClampLong(int64_t v) {
  return static_cast<LONG>(
      std::clamp<int64_t>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// a x b / c, truncated toward zero, without overflow in between; 0 for a
// divisor that is not positive.
inline int64_t LayoutMulDiv(int64_t a, int64_t b, int64_t c) {
  if (c <= 0) return 0;
  const __int128 q = static_cast<__int128>(a) * b / c;
  if (q > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (q < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(q);
}
