// A synthetic full page of raster, the kind of image an application hands the
// driver when it prints a scanned or composed page: text-like strokes, flat
// fills, gradients and photo-like noise on a white sheet. The same seed gives
// the same bytes on every machine (no library random engines or floating
// point), so figures from different runs describe the same input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// US Letter at 600 dpi.
inline constexpr uint32_t kPageWidth = 5100;
inline constexpr uint32_t kPageHeight = 6600;

enum class PageDepth : uint8_t { Gray8 = 8, Rgb24 = 24 };

enum class RegionKind : uint8_t { Text, Flat, Gradient, Photo };

// A rectangle of one kind of content; pixels outside every region are white.
struct PageRegion {
  RegionKind Kind;
  uint32_t X, Y, Width, Height;
};

struct PageImage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  PageDepth Depth = PageDepth::Gray8;
  uint64_t Stride = 0;  // bytes per row, a multiple of 4
  std::vector<uint8_t> Pixels;  // rows top to bottom; RGB order for colour
  std::vector<PageRegion> Regions;

  uint32_t BytesPerPixel() const { return Depth == PageDepth::Gray8 ? 1u : 3u; }
  const uint8_t* Row(uint32_t y) const { return Pixels.data() + uint64_t{y} * Stride; }
  uint8_t* Row(uint32_t y) { return Pixels.data() + uint64_t{y} * Stride; }
};

// The layout of a width x height page: margins, then bands of text, flat
// fills, gradients and a photo, from top to bottom. Needs at least 400 x 400.
std::vector<PageRegion> PageLayout(uint32_t width, uint32_t height);

// The page image for `seed`; the layout does not depend on the seed, the
// strokes and noise do.
PageImage GeneratePage(PageDepth depth, uint64_t seed, uint32_t width = kPageWidth,
                       uint32_t height = kPageHeight);

}  // namespace bench
