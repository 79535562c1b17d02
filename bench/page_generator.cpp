/*
 * Builds a reproducible test page in memory: white paper, then text-like strokes, flat fills, two
 * gradients and a noisy photo. GeneratePage sizes the buffer, takes the rectangles from PageLayout
 * and paints them in that order, writing pixels through Painter, which converts to gray when the
 * page is 8-bit. One Random runs through the whole page, so adding, dropping or reordering a draw
 * in the text also changes the photo after it.
 */
#include "bench/page_generator.h"

#include <algorithm>

namespace bench {
namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In [low, high].
  uint32_t Between(uint32_t low, uint32_t high) {
    // The range is computed in 64 bits, so 0 to 0xFFFFFFFF does not wrap to a zero divisor.
    // Requires low <= high.
    return low + static_cast<uint32_t>(Next() % (uint64_t{high} - low + 1));
  }

 private:
  uint64_t state_;
};

struct Rgb {
  uint8_t R, G, B;
};

uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The luminance weights of an RGB to gray conversion, in 256ths.
uint8_t GrayOf(Rgb c) { return static_cast<uint8_t>((77 * c.R + 150 * c.G + 29 * c.B) >> 8); }

class Painter {
 public:
  explicit Painter(PageImage& page) : page_(page) {}

  // No bounds check: x and y must lie inside the page. Fill clips to its region only, so regions
  // must lie inside the page too.
  void Put(uint32_t x, uint32_t y, Rgb c) {
    uint8_t* p = page_.Row(y);
    if (page_.Depth == PageDepth::Gray8) {
      // The weights add up to 256, so white stays 255 and black stays 0.
      p[x] = GrayOf(c);
    } else {
      p += uint64_t{x} * 3;
      p[0] = c.R, p[1] = c.G, p[2] = c.B;
    }
  }

  // Clipped to the region.
  void Fill(const PageRegion& clip, uint32_t x, uint32_t y, uint32_t w, uint32_t h, Rgb c) {
    const uint32_t x1 = std::min(x + w, clip.X + clip.Width);
    const uint32_t y1 = std::min(y + h, clip.Y + clip.Height);
    for (uint32_t j = std::max(y, clip.Y); j < y1; ++j)
      for (uint32_t i = std::max(x, clip.X); i < x1; ++i) Put(i, j, c);
  }

 private:
  PageImage& page_;
};

// Lines of "words" made of glyph-like strokes: stems, bars, ascenders and
// descenders in a 12 point line pitch, with ragged line ends and the odd
// short paragraph line.
void PaintText(Painter& paint, const PageRegion& r, Random& random, uint32_t pageWidth) {
  // A 5100 pixel wide page gives pitch 100, x-height 35, ascent 50, descent 15 and stem 6. The
  // minimum of 12 keeps the x-height above zero, which the diagonal divides by, and the stem no
  // wider than the narrowest letter.
  const uint32_t pitch = std::max<uint32_t>(12, pageWidth / 51);
  const uint32_t xHeight = pitch * 35 / 100;
  const uint32_t ascent = pitch / 2;
  const uint32_t descent = pitch * 15 / 100;
  const uint32_t stem = std::max<uint32_t>(1, pitch / 16);
  for (uint32_t base = r.Y + ascent; base + descent < r.Y + r.Height; base += pitch) {
    const bool shortLine = random.Between(0, 7) == 0;
    const uint32_t end = r.X + (shortLine ? r.Width * random.Between(20, 70) / 100 : r.Width);
    // One line in ten is a coloured link; black otherwise.
    const Rgb ink = random.Between(0, 9) == 0 ? Rgb{10, 40, 190} : Rgb{0, 0, 0};
    uint32_t x = r.X;
    while (true) {
      const uint32_t letters = random.Between(2, 9);
      uint32_t wordEnd = x;
      // Reserves the widest possible letters before any is drawn: at pitch 100 each takes 60 + 8
      // pixels, so five need 340. The real letters are no wider, so a word that passes the test
      // stays within the line end.
      for (uint32_t n = 0; n < letters; ++n) wordEnd += pitch * 6 / 10 + pitch / 12;
      if (wordEnd > end) break;
      for (uint32_t n = 0; n < letters; ++n) {
        const uint32_t w = random.Between(pitch * 3 / 10, pitch * 6 / 10);
        // One draw decides the whole letter, a bit per optional stroke. The left stem is drawn
        // regardless, so no letter is blank.
        const uint32_t shape = static_cast<uint32_t>(random.Next());
        const uint32_t top = base - xHeight;
        const uint32_t stemTop = (shape & 1) != 0 ? base - ascent : top;
        const uint32_t stemBottom = (shape & 2) != 0 ? base + descent : base;
        paint.Fill(r, x, stemTop, stem, stemBottom - stemTop, ink);  // left stem
        if ((shape & 4) != 0) paint.Fill(r, x + w - stem, top, stem, xHeight, ink);
        if ((shape & 8) != 0) paint.Fill(r, x, top, w, stem, ink);
        if ((shape & 16) != 0) paint.Fill(r, x, base - stem, w, stem, ink);
        if ((shape & 32) != 0) paint.Fill(r, x, top + xHeight / 2, w, stem, ink);
        // With x-height 35, w 48 and stem 6, row 10 is shifted by 10 * 42 / 35 = 12 pixels.
        if ((shape & 64) != 0) {
          // A diagonal, stem-wide, from top left to bottom right.
          for (uint32_t k = 0; k < xHeight; ++k)
            paint.Fill(r, x + k * (w - stem) / xHeight, top + k, stem, 1, ink);
        }
        x += w + pitch / 12;
      }
      x += pitch / 3;
    }
  }
}

// A smooth field of random values on a coarse grid, blended between grid
// points, with per-pixel noise on top: how a photograph codes, nearly no
// two neighbours equal.
void PaintPhoto(PageImage& page, const PageRegion& r, Random& random) {
  const uint32_t cell = std::max<uint32_t>(8, page.Width / 80);
  // Two extra points because blending reads gx + 1 and gy + 1. For width 4800 and cell 63 the last
  // pixel is in cell 76 and reads column 77, the last of 78.
  const uint32_t cols = r.Width / cell + 2, rows = r.Height / cell + 2;
  std::vector<uint8_t> grid(uint64_t{cols} * rows * 3);
  for (uint8_t& g : grid) g = static_cast<uint8_t>(random.Next());
  auto at = [&](uint32_t gx, uint32_t gy, int c) {
    return int{grid[(uint64_t{gy} * cols + gx) * 3 + static_cast<unsigned>(c)]};
  };
  Painter paint(page);
  for (uint32_t y = 0; y < r.Height; ++y) {
    const uint32_t gy = y / cell;
    const int fy = static_cast<int>(y % cell);
    uint64_t noise = 0;
    for (uint32_t x = 0; x < r.Width; ++x) {
      const uint32_t gx = x / cell;
      const int fx = static_cast<int>(x % cell);
      const int n = static_cast<int>(cell);
      int v[3];
      for (int c = 0; c < 3; ++c) {
        const int top = at(gx, gy, c) * (n - fx) + at(gx + 1, gy, c) * fx;
        const int bottom = at(gx, gy + 1, c) * (n - fx) + at(gx + 1, gy + 1, c) * fx;
        // The weights add up to n in each direction, so dividing by n * n brings the blend back to
        // 0..255.
        v[c] = (top * (n - fy) + bottom * fy) / (n * n);
      }
      // One 64-bit draw serves eight pixels, a byte each; every row starts with a fresh one.
      if (x % 8 == 0) noise = random.Next();
      // Gives -12 to 12, added alike to all three channels. Near black or white the sum can leave
      // the byte range, hence the Clamp below.
      const int grain = static_cast<int>(noise & 0xFF) % 25 - 12;
      noise >>= 8;
      paint.Put(r.X + x, r.Y + y, {Clamp(v[0] + grain), Clamp(v[1] + grain), Clamp(v[2] + grain)});
    }
  }
}

void PaintGradient(Painter& paint, const PageRegion& r, bool across) {
  // One less than the size, so the last pixel reaches t = 255. Taking at least 2 first keeps the
  // divisor nonzero for a one-pixel region.
  const uint32_t span = std::max<uint32_t>(2, across ? r.Width : r.Height) - 1;
  for (uint32_t y = 0; y < r.Height; ++y) {
    for (uint32_t x = 0; x < r.Width; ++x) {
      const int t = static_cast<int>((across ? x : y) * 255 / span);
      // Across runs from (0, 0, 255) to (255, 255, 128), down from (255, 255, 0) to (0, 0, 63).
      const Rgb c = across ? Rgb{Clamp(t), Clamp(t), Clamp(255 - t / 2)}
                           : Rgb{Clamp(255 - t), Clamp(255 - t), Clamp(t / 4)};
      paint.Put(r.X + x, r.Y + y, c);
    }
  }
}

constexpr Rgb kFlatColours[] = {{230, 230, 230}, {255, 200, 0}, {0, 90, 170}, {40, 40, 40}};

}  // namespace

std::vector<PageRegion> PageLayout(uint32_t width, uint32_t height) {
  // For 5100 x 6600: margin 150, gap 75, content 4800 x 6300. Text starts at y 150, the flat fills
  // at 2250, the gradients at 3300 and the photo at 4350.
  const uint32_t margin = std::max<uint32_t>(8, width / 34);
  const uint32_t gap = margin / 2;
  const uint32_t x0 = margin, cw = width - 2 * margin;
  const uint32_t ch = height - 2 * margin;
  std::vector<PageRegion> regions;
  uint32_t y = margin;
  const uint32_t textHeight = ch / 3, bandHeight = ch / 6;
  regions.push_back({RegionKind::Text, x0, y, cw, textHeight - gap});
  y += textHeight;
  const uint32_t flatWidth = (cw - 3 * gap) / 4;
  for (uint32_t i = 0; i < 4; ++i)
    regions.push_back({RegionKind::Flat, x0 + i * (flatWidth + gap), y, flatWidth, bandHeight - gap});
  y += bandHeight;
  const uint32_t halfWidth = (cw - gap) / 2;
  regions.push_back({RegionKind::Gradient, x0, y, halfWidth, bandHeight - gap});
  regions.push_back({RegionKind::Gradient, x0 + halfWidth + gap, y, halfWidth, bandHeight - gap});
  y += bandHeight;
  // Takes whatever height remains, including what the divisions by 3 and 6 rounded off, so it ends
  // exactly at the bottom margin.
  regions.push_back({RegionKind::Photo, x0, y, cw, margin + ch - y});
  return regions;
}

PageImage GeneratePage(PageDepth depth, uint64_t seed, uint32_t width, uint32_t height) {
  PageImage page;
  // Smaller sizes are raised to the minimum PageLayout needs, so the result can be larger than
  // asked for; read the size from the returned page.
  width = std::max<uint32_t>(width, 400);
  height = std::max<uint32_t>(height, 400);
  page.Width = width;
  page.Height = height;
  page.Depth = depth;
  // Depth must be set by now, as BytesPerPixel reads it. A 401 pixel colour row is 1203 bytes,
  // rounded up to 1204.
  page.Stride = (uint64_t{width} * page.BytesPerPixel() + 3) / 4 * 4;
  page.Pixels.assign(page.Stride * height, 0xFF);
  page.Regions = PageLayout(width, height);
  Random random(seed);
  Painter paint(page);
  uint32_t flat = 0, gradient = 0;
  for (const PageRegion& r : page.Regions) {
    switch (r.Kind) {
      case RegionKind::Text:
        PaintText(paint, r, random, width);
        break;
      case RegionKind::Flat:
        paint.Fill(r, r.X, r.Y, r.Width, r.Height, kFlatColours[flat++ % 4]);
        break;
      case RegionKind::Gradient:
        // The first gradient runs across, the later one down.
        PaintGradient(paint, r, gradient++ == 0);
        break;
      case RegionKind::Photo:
        PaintPhoto(page, r, random);
        break;
    }
  }
  return page;
}

}  // namespace bench
