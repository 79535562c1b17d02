// The benchmark's synthetic page: its size, that one seed always gives the
// same bytes, and that each region holds the content it is meant to hold.
#include "bench/page_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using bench::GeneratePage;
using bench::PageDepth;
using bench::PageImage;
using bench::PageRegion;
using bench::RegionKind;

// The gray of a pixel (the first channel of a colour one is enough for the
// checks that use it) and the whole pixel as one number.
unsigned ValueAt(const PageImage& page, uint32_t x, uint32_t y) {
  const uint8_t* p = page.Row(y) + uint64_t{x} * page.BytesPerPixel();
  return page.Depth == PageDepth::Gray8 ? p[0] : unsigned{p[0]} << 16 | p[1] << 8 | p[2];
}

unsigned Channel(const PageImage& page, uint32_t x, uint32_t y, int c) {
  return page.Row(y)[uint64_t{x} * page.BytesPerPixel() + static_cast<unsigned>(c)];
}

TEST(PageGenerator, SameSeedSameBytesOtherSeedOtherBytes) {
  for (PageDepth depth : {PageDepth::Gray8, PageDepth::Rgb24}) {
    const PageImage a = GeneratePage(depth, 7, 1275, 1650);
    const PageImage b = GeneratePage(depth, 7, 1275, 1650);
    const PageImage c = GeneratePage(depth, 8, 1275, 1650);
    EXPECT_EQ(a.Pixels, b.Pixels);
    EXPECT_NE(a.Pixels, c.Pixels);
    // The layout belongs to the size, not to the seed.
    ASSERT_EQ(a.Regions.size(), c.Regions.size());
    for (size_t i = 0; i < a.Regions.size(); ++i) {
      EXPECT_EQ(a.Regions[i].X, c.Regions[i].X);
      EXPECT_EQ(a.Regions[i].Height, c.Regions[i].Height);
    }
  }
}

TEST(PageGenerator, LetterAt600DpiHasTheContentMix) {
  struct Case {
    PageDepth Depth;
    uint64_t Stride;
  };
  for (const Case& k : {Case{PageDepth::Gray8, 5100}, Case{PageDepth::Rgb24, 15300}}) {
    SCOPED_TRACE(static_cast<int>(k.Depth));
    const PageImage page = GeneratePage(k.Depth, 1);
    ASSERT_EQ(page.Width, 5100u);
    ASSERT_EQ(page.Height, 6600u);
    ASSERT_EQ(page.Stride, k.Stride);
    ASSERT_EQ(page.Pixels.size(), k.Stride * 6600);

    uint64_t area[4] = {};
    for (const PageRegion& r : page.Regions) {
      ASSERT_LE(r.X + r.Width, page.Width);
      ASSERT_LE(r.Y + r.Height, page.Height);
      area[static_cast<int>(r.Kind)] += uint64_t{r.Width} * r.Height;
    }
    const uint64_t total = uint64_t{page.Width} * page.Height;
    // Text and photo a third of the sheet or a little less each; flat fills
    // and gradients a sixth or a little less.
    EXPECT_GT(area[int(RegionKind::Text)] * 100 / total, 25u);
    EXPECT_GT(area[int(RegionKind::Photo)] * 100 / total, 25u);
    EXPECT_GT(area[int(RegionKind::Flat)] * 100 / total, 10u);
    EXPECT_GT(area[int(RegionKind::Gradient)] * 100 / total, 10u);

    // The margins are white.
    for (uint32_t x = 0; x < page.Width; x += 7) {
      EXPECT_EQ(Channel(page, x, 0, 0), 255u);
      EXPECT_EQ(Channel(page, x, page.Height - 1, 0), 255u);
    }

    std::set<unsigned> flatValues;
    for (const PageRegion& r : page.Regions) {
      switch (r.Kind) {
        case RegionKind::Flat: {
          const unsigned v = ValueAt(page, r.X, r.Y);
          for (uint32_t y = r.Y; y < r.Y + r.Height; y += 13)
            for (uint32_t x = r.X; x < r.X + r.Width; x += 11) ASSERT_EQ(ValueAt(page, x, y), v);
          flatValues.insert(v);
          break;
        }
        case RegionKind::Text: {
          // Paper and ink only; a fair share of ink, in strokes.
          uint64_t ink = 0, pixels = 0;
          std::set<unsigned> values;
          for (uint32_t y = r.Y; y < r.Y + r.Height; ++y)
            for (uint32_t x = r.X; x < r.X + r.Width; x += 3) {
              const unsigned v = ValueAt(page, x, y);
              values.insert(v);
              ++pixels;
              if (Channel(page, x, y, 0) < 128) ++ink;
            }
          EXPECT_LE(values.size(), 3u);
          EXPECT_GT(ink * 100 / pixels, 5u);
          EXPECT_LT(ink * 100 / pixels, 40u);
          break;
        }
        case RegionKind::Gradient: {
          // Smooth steps that cover nearly the whole range, along a row for
          // the first ramp and down a column for the second.
          const bool across = r.Width > 0 && ValueAt(page, r.X, r.Y) != ValueAt(page, r.X + r.Width - 1, r.Y);
          const uint32_t steps = across ? r.Width : r.Height;
          unsigned low = 255, high = 0;
          for (uint32_t i = 0; i < steps; ++i) {
            const uint32_t x = across ? r.X + i : r.X + r.Width / 2;
            const uint32_t y = across ? r.Y + r.Height / 2 : r.Y + i;
            const unsigned v = Channel(page, x, y, 0);
            low = std::min(low, v), high = std::max(high, v);
            if (i > 0) {
              const unsigned before = Channel(page, across ? x - 1 : x, across ? y : y - 1, 0);
              EXPECT_LE(v > before ? v - before : before - v, 2u);
            }
          }
          EXPECT_GT(high - low, 200u);
          break;
        }
        case RegionKind::Photo: {
          // Many levels, and neighbours rarely equal.
          std::set<unsigned> levels;
          uint64_t equal = 0, pairs = 0;
          for (uint32_t y = r.Y; y < r.Y + r.Height; y += 17)
            for (uint32_t x = r.X + 1; x < r.X + r.Width; ++x) {
              levels.insert(Channel(page, x, y, 0));
              ++pairs;
              if (ValueAt(page, x, y) == ValueAt(page, x - 1, y)) ++equal;
            }
          EXPECT_GT(levels.size(), 150u);
          EXPECT_LT(equal * 100 / pairs, 20u);
          break;
        }
      }
    }
    EXPECT_EQ(flatValues.size(), 4u);
  }
}

}  // namespace
