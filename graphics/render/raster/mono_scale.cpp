// Glyph bitmaps scaled by nearest pixel.
#include "graphics/render/raster/mono_scale.h"

#include <algorithm>

#include "library/system/memblock.h"

namespace {

// Larger glyph images are refused rather than allocated.
constexpr uint64_t kMaxScaledBytes = 64u << 20;

}  // namespace

// Both axes step in thousandths of a source pixel, and rows and columns are picked by truncation,
// without blending.
BYTE* ScaleMonoBits(std::span<const BYTE> bits, uint32_t width, uint32_t height, uint32_t newWidth,
                    uint32_t newHeight) {
  if (width == 0 || height == 0) return nullptr;
  newWidth = std::max<uint32_t>(newWidth, 1);
  newHeight = std::max<uint32_t>(newHeight, 1);
  const uint64_t inRow = (uint64_t{width} + 7) / 8;
  const uint64_t outRow = (uint64_t{newWidth} + 7) / 8;
  // The 64-bit products can't wrap for 32-bit sizes, so short input and oversized output are both
  // refused before anything is allocated.
  if (bits.size() < inRow * height || outRow * newHeight > kMaxScaledBytes) return nullptr;
  auto* out = static_cast<BYTE*>(AllocLockedBlock(outRow * newHeight));
  if (out == nullptr) return nullptr;
  // Width 10 to 3 gives a step of 3333, so columns 0, 3 and 6 are taken.
  const uint64_t xStep = uint64_t{width} * 1000 / newWidth;
  const uint64_t yStep = uint64_t{height} * 1000 / newHeight;
  for (uint64_t i = 0; i < newHeight; ++i) {
    const uint64_t sy = std::min<uint64_t>(yStep * i / 1000, height - 1);
    const BYTE* from = bits.data() + sy * inRow;
    BYTE* to = out + i * outRow;
    for (uint64_t j = 0; j < newWidth; ++j) {
      const uint64_t sx = std::min<uint64_t>(xStep * j / 1000, width - 1);
      // Only 1 bits are written, most significant first; 0 pixels and row padding keep what the
      // block held, so it must start zeroed.
      if ((from[sx >> 3] & (0x80 >> (sx & 7))) != 0)
        to[j >> 3] = static_cast<BYTE>(to[j >> 3] | (0x80 >> (j & 7)));
    }
  }
  return out;
}

BYTE* ScaleMonoBitmap(PDEV* pdev, std::span<const BYTE> bits, uint32_t* width, uint32_t* height,
                      LayoutExtentFn scale) {
  if (width == nullptr || height == nullptr) return nullptr;
  uint32_t w = *width, h = *height;
  if (scale != nullptr) {
    // Clamped while still signed: a negative extent cast first would become a huge width.
    w = static_cast<uint32_t>(std::max<LONG>(scale(pdev, static_cast<LONG>(*width), false), 1));
    h = static_cast<uint32_t>(std::max<LONG>(scale(pdev, static_cast<LONG>(*height), true), 1));
  }
  BYTE* out = ScaleMonoBits(bits, *width, *height, w, h);
  // On failure the caller's width and height stay unchanged.
  if (out == nullptr) return nullptr;
  *width = std::max<uint32_t>(w, 1);
  *height = std::max<uint32_t>(h, 1);
  return out;
}
