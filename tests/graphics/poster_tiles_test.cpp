// Poster tiles: the grid and scale for an enlarged page, overlaps, the tile
// mask, each band's origin and placement, banding to its end, the clamps.
#include "graphics/render/layout/poster_tiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "graphics/render/layout/page_placement.h"
#include "graphics/support/sample_device.h"

namespace {

using devtest::SampleDevice;
using devtest::SettingsBytes;

// A 1000 x 1000 cell at (100, 200) that the page fills at scale 1000 of
// 1000: a scale of n x 1000 asks for a page n cells wide.
struct PosterDevice {
  SettingsBytes settings;
  std::unique_ptr<PDEV> pdev = std::make_unique<PDEV>();
  explicit PosterDevice(LONG overlapX = 0, LONG overlapY = 0, LONG mask = 0) {
    settings.get()->FeatureFlags = 0x40000;
    pdev->Devmode = settings.get();
    InitLayout(&pdev->Layout, 1);
    LayoutState& l = pdev->Layout;
    l.Setup.Duplex = 1;
    l.CellX = 100;
    l.CellY = 200;
    l.CellWidth = l.CellHeight = 1000;
    l.Placement.PageX = 100;
    l.Placement.PageY = 200;
    l.Placement.ScaleX = l.Placement.ScaleY = 1000;
    l.Sheet.TileOverlap[0] = overlapX;
    l.Sheet.TileOverlap[1] = overlapY;
    l.Sheet.TileMask = mask;
  }
  int64_t Compute(int64_t scale, int64_t unit = 1000) {
    return ComputePosterTiles(pdev.get(), &pdev->Layout, &pdev->Layout.PosterTiles, scale, unit);
  }
  const PosterTileRecord& tiles() const { return pdev->Layout.PosterTiles; }
  // Every band's origin, and the placement's page position in each.
  std::vector<std::pair<LONG, LONG>> Bands(std::vector<std::pair<LONG, LONG>>* pages = nullptr) {
    std::vector<std::pair<LONG, LONG>> out;
    LONG x = 0, y = 0;
    for (int more = PosterStartBanding(pdev.get(), &x, &y); more != 0 && out.size() < 100;
         more = PosterNextBand(pdev.get(), &x, &y)) {
      out.emplace_back(x, y);
      if (pages != nullptr)
        pages->emplace_back(pdev->Layout.Placement.PageX, pdev->Layout.Placement.PageY);
    }
    return out;
  }
};

using Origins = std::vector<std::pair<LONG, LONG>>;

TEST(PosterTiles, PageThatFitsOneTileBandsOnce) {
  PosterDevice d;
  EXPECT_EQ(d.Compute(1000), 1000);
  EXPECT_EQ(d.tiles().Columns, 1);
  EXPECT_EQ(d.tiles().Rows, 1);
  EXPECT_EQ(d.tiles().CursorRow, 0);  // at rest after the first tile
  EXPECT_EQ(d.Bands(), (Origins{{0, 0}}));
  // Banding ended: the grid is gone.
  EXPECT_EQ(d.tiles().Columns, 0);
  EXPECT_EQ(d.tiles().Rows, 0);
}

TEST(PosterTiles, GridOriginsAndPlacementOfEachBand) {
  // Two and a half cells wide, two high: 3 x 2 tiles, the page centred
  // across the grid (250 sheet pixels of slack at each side).
  PosterDevice d;
  d.pdev->Layout.Placement.ScaleY = 1250;  // the page is 2000 high at 2500
  EXPECT_EQ(d.Compute(2500), 2500);
  const PosterTileRecord& t = d.tiles();
  EXPECT_EQ(t.Columns, 3);
  EXPECT_EQ(t.Rows, 2);
  EXPECT_EQ(t.CentreX, 250);
  EXPECT_EQ(t.CentreY, 0);
  EXPECT_EQ(t.SecondColumnX, 300);  // (1000 - 250) x 1000 / 2500
  EXPECT_EQ(t.StepX, 400);
  EXPECT_EQ(t.SecondRowY, 400);  // 1000 x 1000 / 2500
  EXPECT_EQ(t.PageWidth, 2500);
  EXPECT_EQ(t.PageHeight, 2000);
  // The first tile's placement: the page moved by the centring.
  EXPECT_EQ(d.pdev->Layout.Placement.PageX, 350);
  EXPECT_EQ(d.pdev->Layout.Placement.PageY, 200);
  Origins pages;
  EXPECT_EQ(d.Bands(&pages),
            (Origins{{0, 0}, {300, 0}, {700, 0}, {0, 400}, {300, 400}, {700, 400}}));
  // Only the first column carries the centring offset.
  EXPECT_EQ(pages,
            (Origins{{350, 200}, {100, 200}, {100, 200}, {350, 200}, {100, 200}, {100, 200}}));
}

TEST(PosterTiles, MaskSelectsTilesRowByRow) {
  PosterDevice d(0, 0, 0b101);
  d.Compute(2000);
  ASSERT_EQ(d.tiles().Columns, 2);
  ASSERT_EQ(d.tiles().Rows, 2);
  const LONG second = d.tiles().SecondRowY;
  EXPECT_EQ(second, 500);
  // Tiles 0 and 2: the first column.
  EXPECT_EQ(d.Bands(), (Origins{{0, 0}, {0, second}}));
}

TEST(PosterTiles, MaskBitsRepeatBeyondThirtyTwoTiles) {
  // A 6 x 6 grid; bit 1 selects tiles 1 and 33.
  PosterDevice d(0, 0, 0b10);
  d.Compute(6000);
  ASSERT_EQ(d.tiles().Columns, 6);
  ASSERT_EQ(d.tiles().Rows, 6);
  const PosterTileRecord t = d.tiles();
  EXPECT_EQ(d.Bands(), (Origins{{t.SecondColumnX, 0},
                                {t.SecondColumnX + 2 * t.StepX, t.SecondRowY + 4 * t.StepY}}));
}

TEST(PosterTiles, OverlapScalesDownRatherThanAddATile) {
  PosterDevice d(100, 0);
  // Twice the cell fits two tiles without overlap; with 100 pixels of
  // overlap the page is lowered to 1900 so it still fills two.
  EXPECT_EQ(d.Compute(2000), 1900);
  const PosterTileRecord& t = d.tiles();
  EXPECT_EQ(t.Columns, 2);
  EXPECT_EQ(t.Rows, 2);  // 1900 high: two rows
  EXPECT_EQ(t.CentreX, 0);
  // A tile is 1000 x 1000 / 1900 = 526 page units, the overlap 52.
  EXPECT_EQ(t.StepX, 526 - 52);
  EXPECT_EQ(t.SecondColumnX, 526 - 52);
  EXPECT_EQ(t.StepY, 526);
}

TEST(PosterTiles, OverlapOfATileOrMoreIsRefused) {
  for (LONG overlap : {1000, 5000, -10}) {
    PosterDevice d(overlap, overlap);
    EXPECT_EQ(d.Compute(2000), 2000) << overlap;
    EXPECT_EQ(d.tiles().Columns, 2) << overlap;
    EXPECT_EQ(d.tiles().StepX, 500) << overlap;
  }
}

TEST(PosterTiles, ZeroCellsAndHugeScalesStayBounded) {
  {
    PosterDevice d;
    d.pdev->Layout.CellWidth = 0;
    d.pdev->Layout.CellHeight = -50;
    const int64_t s = d.Compute(2000);
    EXPECT_GT(s, 0);
    EXPECT_GE(d.tiles().Columns, 1);
    EXPECT_LE(d.tiles().Columns, kMaxPosterTilesAcross);
    EXPECT_GE(d.tiles().StepX, 1);
  }
  {
    PosterDevice d;
    const int64_t s = d.Compute(0x7FFFFFFF, 1);
    EXPECT_LE(d.tiles().Columns, kMaxPosterTilesAcross);
    EXPECT_LE(d.tiles().Rows, kMaxPosterTilesAcross);
    EXPECT_GE(d.tiles().Columns, kMaxPosterTilesAcross - 1);
    EXPECT_GT(s, 0);
    EXPECT_LT(s, 0x7FFFFFFF);
  }
  {
    PosterDevice d;
    d.pdev->Layout.Placement.ScaleX = 0;  // no fit scale to divide by
    d.Compute(2000);
    EXPECT_GE(d.tiles().Columns, 1);
  }
}

TEST(PosterTiles, CursorWalksAndEnds) {
  PosterDevice d;
  d.Compute(2000);
  PosterTileRecord& t = d.pdev->Layout.PosterTiles;
  RestartTiles(&t);
  EXPECT_EQ(t.CursorColumn, 0);
  EXPECT_EQ(t.CursorRow, 1);
  EXPECT_TRUE(TilesBeingWalked(t));
  const std::pair<LONG, LONG> expected[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}};
  for (const auto& e : expected) {
    NextSelectedTile(&d.pdev->Layout, &t);
    EXPECT_EQ(t.CursorColumn, e.first);
    EXPECT_EQ(t.CursorRow, e.second);
  }
  LONG x = 0, y = 0;
  EXPECT_EQ(TileBandOrigin(d.pdev.get(), &x, &y), 0);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, -1);
  RestTiles(&t);
  EXPECT_FALSE(TilesBeingWalked(t));
}

class PosterOnDevice : public SampleDevice {};

TEST_F(PosterOnDevice, TwoByTwoPosterFromTheSettings) {
  // An A4 page at 190 percent on A4 sheets (its printable area twice over
  // less the sheets' own margins), with a small overlap.
  SettingsBytes settings;
  settings.get()->FeatureFlags = 0x40000;
  settings.get()->Setting96 = 190;
  settings.get()->Setting203 = 72;  // a tenth of an inch: 60 pixels
  Store(settings);
  PDEV* pdev = Enable();
  ASSERT_NE(pdev, nullptr);
  InitLayout(&pdev->Layout, 0);
  ASSERT_EQ(SetupLayout(pdev), 1);
  const LayoutState& l = pdev->Layout;
  ASSERT_EQ(l.PagesPerSide, 1);
  EXPECT_EQ(l.Sheet.TileOverlap[0], 60);
  EXPECT_EQ(l.ScaleUnit, 100);
  EXPECT_LE(l.Placement.ScaleX, 190);
  EXPECT_EQ(l.Placement.ScaleX, l.Placement.ScaleY);
  EXPECT_EQ(l.PosterTiles.Columns, 2);
  EXPECT_EQ(l.PosterTiles.Rows, 2);
  EXPECT_EQ(l.PosterTiles.CursorRow, 0);
  // Each band starts one tile less the overlap further into the page.
  LONG x = 0, y = 0;
  ASSERT_EQ(PosterStartBanding(pdev, &x, &y), 1);
  EXPECT_EQ(x, 0);
  // While the tiles are walked the sheet is not evaluated again.
  const LONG laidOut = l.LaidOutPages;
  pdev->DocumentPageCount = 1;
  LayoutStartSheet(pdev);
  EXPECT_EQ(l.LaidOutPages, laidOut);
  ASSERT_EQ(PosterNextBand(pdev, &x, &y), 1);
  EXPECT_EQ(x, l.PosterTiles.SecondColumnX);
  EXPECT_GT(x, 0);
  int bands = 2;
  while (PosterNextBand(pdev, &x, &y) != 0) ++bands;
  EXPECT_EQ(bands, 4);
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
}

}  // namespace
