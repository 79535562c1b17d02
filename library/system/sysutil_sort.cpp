// In-place quicksort over fixed-size elements.
#include <cstdint>
#include <utility>

#include "library/system/sysutil.h"

void SwapBytes(void* a, void* b, size_t length) {
  auto* x = static_cast<uint8_t*>(a);
  auto* y = static_cast<uint8_t*>(b);
  for (size_t i = 0; i < length; ++i) std::swap(x[i], y[i]);
}

int CompareNoCase(const void* a, const void* b) {
  return lstrcmpiW(static_cast<const WCHAR*>(a), static_cast<const WCHAR*>(b));
}

void SortArray(void* base, size_t count, size_t elementSize, SortCompare compare) {
  if (base == nullptr || compare == nullptr || elementSize == 0) return;
  auto* bytes = static_cast<uint8_t*>(base);
  auto at = [&](ptrdiff_t i) { return bytes + static_cast<size_t>(i) * elementSize; };
  ptrdiff_t first = 0;
  ptrdiff_t last = static_cast<ptrdiff_t>(count) - 1;
  // Each round partitions [first, last], sorts the smaller part by recursion
  // and keeps the larger one for the next round, so the depth stays
  // logarithmic.
  while (first < last) {
    ptrdiff_t low = first;
    ptrdiff_t high = last;
    ptrdiff_t pivot = first + (last - first + 1) / 2;
    do {
      // The bounds only matter for a compare that is not consistent.
      while (low < last && compare(at(low), at(pivot)) < 0) ++low;
      while (high > first && compare(at(pivot), at(high)) < 0) --high;
      if (high >= low) {
        if (low != high) {
          SwapBytes(at(low), at(high), elementSize);
          if (pivot == low)
            pivot = high;
          else if (pivot == high)
            pivot = low;
        }
        ++low;
        --high;
      }
    } while (high >= low);
    if (high - first < last - low) {
      if (first < high)
        SortArray(at(first), static_cast<size_t>(high - first + 1), elementSize, compare);
      first = low;
    } else {
      if (low < last) SortArray(at(low), static_cast<size_t>(last - low + 1), elementSize, compare);
      last = high;
    }
  }
}
