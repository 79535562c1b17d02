// Page placement: grids, sheet orientation, the cell tables row by row and
// column by column, rotations, fit and zoom scales, alignment in the cell,
// side shifts, frames, length scaling and clipping, and the clamps.
#include "graphics/render/layout/page_placement.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/render/layout/poster_tiles.h"
#include "graphics/support/sample_device.h"

namespace {

using devtest::SampleDevice;
using devtest::SettingsBytes;

// A device record of our own (no description behind it) for the arithmetic
// that needs none: a 1000 x 1000 cell at (100, 200), a page filling it.
struct BareDevice {
  SettingsBytes settings;
  std::unique_ptr<PDEV> pdev = std::make_unique<PDEV>();
  BareDevice() {
    pdev->Devmode = settings.get();
    InitLayout(&pdev->Layout, 1);
    LayoutState& l = pdev->Layout;
    l.Setup.Duplex = 1;
    l.CellX = 100;
    l.CellY = 200;
    l.CellWidth = l.CellHeight = 1000;
    l.Placement.PageX = 100;
    l.Placement.PageY = 200;
    l.Placement.PageWidth = l.Placement.PageHeight = 1000;
    l.Placement.ScaleX = l.Placement.ScaleY = 1000;
  }
  LayoutState& layout() { return pdev->Layout; }
};

TEST(PagePlacementGrid, TableAndLandscapeExchange) {
  struct Case {
    int pages, rows, columns;
  };
  const Case cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1},  {4, 2, 2},  {5, 5, 1},  {6, 3, 2},
                        {8, 4, 2}, {9, 3, 3}, {10, 5, 2}, {12, 4, 3}, {15, 5, 3}, {16, 4, 4}};
  for (const Case& c : cases) {
    int r = 0, k = 0;
    EXPECT_EQ(GridForPages(nullptr, c.pages, 1, &r, &k), c.pages);
    EXPECT_EQ(r, c.rows) << c.pages;
    EXPECT_EQ(k, c.columns) << c.pages;
    EXPECT_EQ(GridForPages(nullptr, c.pages, 2, &r, &k), c.pages);
    EXPECT_EQ(r, c.columns) << c.pages;
    EXPECT_EQ(k, c.rows) << c.pages;
  }
  for (int pages : {0, 7, 11, 13, 14, 17, -1, 1000}) {
    int r = 9, k = 9;
    EXPECT_EQ(GridForPages(nullptr, pages, 1, &r, &k), -1) << pages;
    EXPECT_EQ(r * k, 0) << pages;
  }
}

TEST(PagePlacementAlignment, RotationTableOfTheKeypad) {
  // Position, then its place after 0, 90, 180 and 270 degrees.
  const int table[9][5] = {
      {1, 1, 7, 9, 3}, {2, 2, 4, 8, 6}, {3, 3, 1, 7, 9}, {4, 4, 8, 6, 2}, {5, 5, 5, 5, 5},
      {6, 6, 2, 4, 8}, {7, 7, 9, 3, 1}, {8, 8, 6, 2, 4}, {9, 9, 3, 1, 7},
  };
  for (const auto& row : table) {
    for (int q = 0; q < 4; ++q) {
      EXPECT_EQ(RotateAlignment(row[0], q * 90), row[q + 1]) << row[0] << " at " << q * 90;
      EXPECT_EQ(RotateAlignment(row[0], q * 90 - 360), row[q + 1]) << row[0];
    }
    // A turn back undoes a turn.
    EXPECT_EQ(RotateAlignment(RotateAlignment(row[0], 90), -90), row[0]);
  }
  for (int outside : {0, 10, -3}) EXPECT_EQ(RotateAlignment(outside, 90), outside);
}

TEST(PagePlacementAlignment, PageSmallerThanTheCellMovesToItsPosition) {
  // Half-size page (scale 500 of 1000) in a 1000-pixel cell: 0, 250 or 500.
  const LONG moves[3] = {0, 250, 500};
  for (int p = 1; p <= 9; ++p) {
    BareDevice d;
    LayoutState& l = d.layout();
    EXPECT_EQ(AlignPageInCell(d.pdev.get(), &l.Placement, &l.PosterTiles, 500, 1000, p, 0), 500);
    EXPECT_EQ(l.Placement.PageX, 100 + moves[(p - 1) % 3]) << p;
    EXPECT_EQ(l.Placement.PageY, 200 + moves[(p - 1) / 3]) << p;
    EXPECT_EQ(l.Placement.PageWidth, 500) << p;
    EXPECT_EQ(l.Placement.PageHeight, 500) << p;
    EXPECT_EQ(l.Placement.CentreX, moves[(p - 1) % 3]) << p;
    EXPECT_EQ(l.PosterTiles.Columns, 1);
    EXPECT_EQ(l.PosterTiles.Rows, 1);
    EXPECT_EQ(l.PosterTiles.CursorRow, 0);  // at rest
  }
}

TEST(PagePlacementAlignment, PageLargerThanTheCellHidesItsOverflow) {
  // Double-size page: the overflow of 1000 sheet pixels is 500 page units.
  const LONG origins[3] = {0, 250, 500};
  for (int p = 1; p <= 9; ++p) {
    BareDevice d;
    LayoutState& l = d.layout();
    AlignPageInCell(d.pdev.get(), &l.Placement, &l.PosterTiles, 2000, 1000, p, 0);
    EXPECT_EQ(l.PosterTiles.FirstColumnX, origins[(p - 1) % 3]) << p;
    EXPECT_EQ(l.PosterTiles.FirstRowY, origins[(p - 1) / 3]) << p;
    EXPECT_EQ(l.Placement.PageX, 100) << p;
    EXPECT_EQ(l.Placement.CentreX, -2 * origins[(p - 1) % 3]) << p;
    EXPECT_EQ(l.Placement.PageWidth, 1000) << p;  // the cell shows what fits
  }
}

TEST(PagePlacementAlignment, RotatedPageAlignsInItsOwnReadingOrder) {
  BareDevice d;
  LayoutState& l = d.layout();
  l.Placement.Rotation = 90;
  // The page's top-left is the keypad's 7 once turned: left column, bottom row.
  AlignPageInCell(d.pdev.get(), &l.Placement, &l.PosterTiles, 500, 1000, 1, 1);
  EXPECT_EQ(l.Placement.PageX, 100);
  EXPECT_EQ(l.Placement.PageY, 700);
}

TEST(PagePlacementScaling, SpansTileWithoutGaps) {
  BareDevice d;
  d.settings.get()->FeatureFlags = 0x8000;
  LayoutState& l = d.layout();
  l.Placement.ScaleX = 333;
  l.Placement.ScaleY = 667;
  PDEV* p = d.pdev.get();
  for (LONG a : {0, 1, 7, 10, 999}) {
    for (LONG n : {1, 3, 10, 4567}) {
      EXPECT_EQ(LayoutScaleSpanX(p, 0, a) + LayoutScaleSpanX(p, a, n),
                LayoutScaleSpanX(p, 0, a + n));
      EXPECT_EQ(LayoutScaleSpanY(p, 0, a) + LayoutScaleSpanY(p, a, n),
                LayoutScaleSpanY(p, 0, a + n));
    }
  }
  EXPECT_EQ(LayoutScaleX(p, 3000), 999);
  EXPECT_EQ(LayoutScaleY(p, 3000), 2001);
  // Without layout scaling, or without a layout, lengths stay.
  d.settings.get()->FeatureFlags = 0;
  EXPECT_EQ(LayoutScaleX(p, 3000), 3000);
  d.settings.get()->FeatureFlags = 0x8000;
  l.PagesPerSide = -1;
  EXPECT_EQ(LayoutScaleSpanX(p, 10, 3000), 3000);
  // Large lengths at large scales neither overflow nor wrap.
  l.PagesPerSide = 1;
  l.Placement.ScaleX = 0x7FFFFFFF;
  l.ScaleUnit = 1;
  EXPECT_EQ(LayoutScaleX(p, 0x7FFFFFFF), 0x7FFFFFFF);
  EXPECT_EQ(LayoutScaleX(p, -0x7FFFFFFF), -0x7FFFFFFF - 1);
}

TEST(PagePlacementClip, CellInPageCoordinates) {
  BareDevice d;
  LayoutState& l = d.layout();
  l.Placement.PageWidth = 500;
  l.Placement.PageHeight = 250;
  l.Placement.ScaleX = l.Placement.ScaleY = 500;
  l.TileOriginX = 40;
  l.TileOriginY = 60;
  RECTL out{};
  ASSERT_EQ(ClipToLayoutCell(d.pdev.get(), &out, nullptr), 1);
  EXPECT_EQ(out.left, 40);
  EXPECT_EQ(out.top, 60);
  EXPECT_EQ(out.right, 1040);
  EXPECT_EQ(out.bottom, 560);
  const RECTL within{0, 100, 500, 5000};
  ASSERT_EQ(ClipToLayoutCell(d.pdev.get(), &out, &within), 1);
  EXPECT_EQ(out.left, 40);
  EXPECT_EQ(out.top, 100);
  EXPECT_EQ(out.right, 500);
  EXPECT_EQ(out.bottom, 560);
  const RECTL apart{2000, 2000, 3000, 3000};
  ASSERT_EQ(ClipToLayoutCell(d.pdev.get(), &out, &apart), 1);
  EXPECT_EQ(out.left | out.top | out.right | out.bottom, 0);
  // A quarter turn exchanges the sides.
  l.QuarterTurns = 1;
  ASSERT_EQ(ClipToLayoutCell(d.pdev.get(), &out, nullptr), 1);
  EXPECT_EQ(out.right - out.left, 500);
  EXPECT_EQ(out.bottom - out.top, 1000);
  // No clip in placement mode, without a layout, or at no scale.
  l.Placement.ScaleX = 0;
  EXPECT_EQ(ClipToLayoutCell(d.pdev.get(), &out, nullptr), 0);
  l.Placement.ScaleX = 500;
  l.Sheet.PlacementMode = 1;
  EXPECT_EQ(ClipToLayoutCell(d.pdev.get(), &out, nullptr), 0);
  l.Sheet.PlacementMode = 0;
  l.PagesPerSide = -1;
  EXPECT_EQ(ClipToLayoutCell(d.pdev.get(), &out, nullptr), 0);
}

int g_framesWritten = 0;
NupFrameShapes g_lastFrames{};
int RecordFrames(PDEV*, const NupFrameShapes& shapes) {
  ++g_framesWritten;
  g_lastFrames = shapes;
  return 1;
}

TEST(PagePlacementFrames, FrameAndShadowOncePerPage) {
  BareDevice d;
  LayoutState& l = d.layout();
  l.Sheet.PageFrames = 1;
  l.Placement.FullX = 110;
  l.Placement.FullY = 210;
  l.Placement.FullWidth = 980;
  l.Placement.FullHeight = 490;
  l.Placement.Rotation = 90;
  d.pdev->PageFlags = kFramePageStartPending;
  g_framesWritten = 0;
  SetNupFrameWriter(RecordFrames);
  EXPECT_EQ(DrawNupFrames(d.pdev.get()), 1);
  EXPECT_EQ(DrawNupFrames(d.pdev.get()), 0);  // drawn already
  SetNupFrameWriter(nullptr);
  EXPECT_EQ(g_framesWritten, 1);
  EXPECT_NE(d.pdev->PageFlags & kSheetFramesDrawn, 0);
  // t = (980 x 1000 / 980 - 980) / 4 = 5; u = (500 - 490) / 4 = 2. The
  // frame is drawn from the page's origin, which a quarter turn puts at the
  // bottom left of the 1000-pixel page at (100, 200): (100, 1200).
  const NupFrameShapes& f = g_lastFrames;
  EXPECT_EQ(f.Frame.left, 10);
  EXPECT_EQ(f.Frame.top, -990);
  EXPECT_EQ(f.Frame.right, 990);
  EXPECT_EQ(f.Frame.bottom, -500);
  EXPECT_EQ(f.RightShadow.left, 990);
  EXPECT_EQ(f.RightShadow.right, 995);
  EXPECT_EQ(f.RightShadow.top, -988);
  EXPECT_EQ(f.RightShadow.bottom, -498);
  EXPECT_EQ(f.BottomShadow.left, 15);
  EXPECT_EQ(f.BottomShadow.right, 995);
  EXPECT_EQ(f.BottomShadow.top, -500);
  EXPECT_EQ(f.BottomShadow.bottom, -498);
  EXPECT_EQ(f.UndoRotation, -90);
  // Not asked for: no frame.
  BareDevice plain;
  plain.pdev->PageFlags = kFramePageStartPending;
  EXPECT_EQ(DrawNupFrames(plain.pdev.get()), 0);
}

// The printer turns a page about its origin counterclockwise for a positive
// angle, so the origin goes to the corner of the placed page that the
// page's top left turns to; a hidden overflow moves it out of view.
TEST(PagePlacementOrigins, PageOriginFollowsTheTurnAndTheHiddenPart) {
  struct Case {
    LONG rotation, tileX, tileY, x, y;
  };
  // A 600 x 400 page placed at (100, 200) at half size.
  const Case cases[] = {
      {0, 0, 0, 100, 200},   {90, 0, 0, 100, 600}, {-90, 0, 0, 700, 200}, {270, 0, 0, 700, 200},
      {180, 0, 0, 700, 600}, {0, 40, 60, 80, 170}, {90, 40, 60, 70, 620}, {-270, 0, 0, 100, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rotation << " " << c.tileX << "," << c.tileY);
    LayoutState l{};
    l.ScaleUnit = 1000;
    l.Placement.ScaleX = l.Placement.ScaleY = 500;
    l.Placement.PageX = 100;
    l.Placement.PageY = 200;
    l.Placement.PageWidth = 600;
    l.Placement.PageHeight = 400;
    l.Placement.Rotation = c.rotation;
    l.TileOriginX = c.tileX;
    l.TileOriginY = c.tileY;
    const LayoutPoint o = PageOriginOnSheet(l);
    EXPECT_EQ(o.x, c.x);
    EXPECT_EQ(o.y, c.y);
  }
}

TEST(PagePlacementFrames, FrameScaleAndItsInverse) {
  BareDevice d;
  LayoutState& l = d.layout();
  l.Placement.ScaleX = 500;
  l.Placement.ScaleY = 250;
  FrameScale f{};
  ASSERT_EQ(SetFrameScale(d.pdev.get(), 0, &f), 1);
  EXPECT_FLOAT_EQ(f.X, 0.5f);
  EXPECT_FLOAT_EQ(f.Y, 0.25f);
  EXPECT_EQ(f.ThenUnitScale, 0);
  ASSERT_EQ(SetFrameScale(d.pdev.get(), 1, &f), 1);
  EXPECT_FLOAT_EQ(f.X, 2.0f);
  EXPECT_FLOAT_EQ(f.Y, 4.0f);
  EXPECT_EQ(f.ThenUnitScale, 1);
  l.Placement.ScaleY = 0;  // refused rather than divided by
  EXPECT_EQ(SetFrameScale(d.pdev.get(), 1, &f), 0);
}

struct MirrorCase {
  int orientation, duplex;
  LONG x, y;
};

TEST(PagePlacementSideShift, BackSideMirrorsTheFrontShift) {
  // Front shift (30, 40); the back mirrors it across the binding edge.
  const MirrorCase cases[] = {
      {1, 2, -30, 40},  // portrait, long edge: left and right exchange
      {1, 3, 30, -40},  // portrait, short edge: top and bottom exchange
      {2, 3, -30, 40},  // landscape, short edge
      {2, 2, 30, -40},  // landscape, long edge
  };
  for (const MirrorCase& c : cases) {
    BareDevice d;
    d.settings.get()->FeatureFlags = 0x80000000;
    LayoutState& l = d.layout();
    l.FlagsWord = 2;  // a layout kind: the shift moves the page whole
    l.Setup.Orientation = c.orientation;
    l.Setup.Duplex = c.duplex;
    l.Sheet.FrontShift[0] = 30;
    l.Sheet.FrontShift[1] = 40;
    d.pdev->LayoutPageCount = 1;  // one page a side: page 1 is the back
    LONG ox = 0, oy = 0;
    ApplySideShift(d.pdev.get(), &ox, &oy);
    EXPECT_EQ(l.Setup.SideShift[0], c.x) << c.orientation << "/" << c.duplex;
    EXPECT_EQ(l.Setup.SideShift[1], c.y) << c.orientation << "/" << c.duplex;
    EXPECT_EQ(l.Placement.PageX, 100 + c.x);
    EXPECT_EQ(l.CellY, 200 + c.y);
  }
}

TEST(PagePlacementSideShift, WithoutAKindThePageIsTrimmedToTheSheet) {
  BareDevice d;
  LayoutState& l = d.layout();
  l.SheetPaper.PrintableWidth = 720;  // 600 pixels at 600 dpi
  l.SheetPaper.PrintableHeight = 1440;
  l.Placement.PageX = 0;
  l.Placement.PageWidth = 500;
  l.Placement.ScaleX = 500;  // page units are twice sheet pixels
  l.Sheet.FrontShift[0] = -100;
  l.Sheet.FrontShift[1] = 0;
  LONG ox = 0, oy = 0;
  ApplySideShift(d.pdev.get(), &ox, &oy);
  EXPECT_EQ(l.Placement.PageX, 0);
  EXPECT_EQ(l.Placement.PageWidth, 400);
  EXPECT_EQ(ox, 200);  // the 100 pixels cut off are 200 page units
  // Pushed past the right edge: only the width shrinks.
  l.Placement.PageX = 0;
  l.Placement.PageWidth = 500;
  l.Sheet.FrontShift[0] = 300;
  ox = 0;
  ApplySideShift(d.pdev.get(), &ox, &oy);
  EXPECT_EQ(l.Placement.PageX, 300);
  EXPECT_EQ(l.Placement.PageWidth, 300);
  EXPECT_EQ(ox, 0);
}

TEST(PagePlacementOrigins, PlaybackValuesFromTheSheetSettings) {
  BareDevice d;
  SheetSettings& sheet = d.layout().Sheet;
  sheet.Setting206 = -36;  // a twentieth of an inch toward the fold
  sheet.Gutter = 120;
  sheet.Setting253 = static_cast<LONG>((72u << 16) | 0xFFFEu);  // -2 points a sheet
  LayoutOriginValues v = GetLayoutOriginValues(d.layout(), 600);
  EXPECT_EQ(v.ShiftStep, -30);
  EXPECT_EQ(v.CentreOffset, 120);
  EXPECT_EQ(v.Creep, (72u << 16) | 0xFFFEu);
  EXPECT_EQ(v.CreepSwitch, 1);
  EXPECT_EQ(v.StoredShiftSwitch, 0);
  EXPECT_EQ(v.AlternateConditions[0] | v.AlternateConditions[1], 0);
  sheet.Setting253 = 72 << 16;  // a unit but no amount: no creep
  sheet.BackShift[1] = 5;
  sheet.CoverValues[1] = 1;
  sheet.BinderCover = 1;
  sheet.PaperOffsets[0] = 7;
  sheet.PaperOffsets[1] = -9;
  v = GetLayoutOriginValues(d.layout(), 600);
  EXPECT_EQ(v.CreepSwitch, 0);
  EXPECT_EQ(v.StoredShiftSwitch, 1);
  EXPECT_EQ(v.AlternateConditions[0], 1);
  EXPECT_EQ(v.AlternateConditions[1], 1);
  EXPECT_EQ(v.AlternateOffset[0], 7);
  EXPECT_EQ(v.AlternateOffset[1], -9);
}

class PlacementOnDevice : public SampleDevice {
 protected:
  PDEV* Lay(SettingsBytes& settings) {
    Store(settings);
    PDEV* pdev = Enable();
    if (pdev == nullptr) return nullptr;
    InitLayout(&pdev->Layout, pdev->Devmode->NupSetting & 0x3F);
    if (SetupLayout(pdev) != 1) {
      Release(pdev);
      return nullptr;
    }
    return pdev;
  }
  void Release(PDEV* pdev) { DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev)); }
  static int64_t Px(LONG v720) { return int64_t{v720} * 600 / 720; }
};

struct NupCase {
  int pages;
  bool byColumns;
  bool frames;
  int sheetOrientation;
};

TEST_F(PlacementOnDevice, NupCellsOriginsAndScales) {
  const NupCase cases[] = {
      {2, false, false, 2},  {2, true, true, 2},  {4, false, true, 1}, {4, true, false, 1},
      {6, false, false, 2},  {6, true, true, 2},  {9, false, true, 1}, {9, true, false, 1},
      {16, false, false, 1}, {16, true, true, 1},
  };
  for (const NupCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pages << (c.byColumns ? " by columns" : " by rows")
                                      << (c.frames ? " framed" : ""));
    SettingsBytes settings;
    settings.get()->NupSetting = static_cast<BYTE>(c.pages | (c.frames ? 0x80 : 0));
    if (c.byColumns) settings.get()->FeatureFlags = 0x8;
    PDEV* pdev = Lay(settings);
    ASSERT_NE(pdev, nullptr);
    LayoutState& l = pdev->Layout;
    ASSERT_EQ(l.PagesPerSide, c.pages);
    EXPECT_EQ(l.Setup.Orientation, c.sheetOrientation);
    EXPECT_EQ(l.Setup.CellOrientation, 1);  // portrait pages in portrait cells
    EXPECT_EQ(l.Setup.PageRotation, 0);
    EXPECT_EQ(l.Sheet.PageFrames, c.frames ? 1 : 0);
    int rows = 0, columns = 0;
    GridForPages(pdev, c.pages, c.sheetOrientation, &rows, &columns);
    const int64_t W = Px(l.SheetPaper.PrintableWidth), H = Px(l.SheetPaper.PrintableHeight);
    const int64_t cellW = W / columns, cellH = H / rows;
    const int64_t factor = c.frames ? 980 : 1000;
    EXPECT_EQ(l.CellWidth, cellW * factor / 1000);
    EXPECT_EQ(l.CellHeight, cellH * factor / 1000);
    EXPECT_EQ(l.CellInsetX, (cellW - l.CellWidth) / 2);
    EXPECT_EQ(l.CellInsetY, (cellH - l.CellHeight) / 2);

    // The whole A4 paper, portrait, fitted into the reduced cell.
    PaperGeometry page{};
    ASSERT_EQ(ComputePaperGeometry(pdev->Devmode, &page, devtest::kA4, 0, 1), 1);
    const int64_t pw = Px(page.Width), ph = Px(page.Height);
    const int64_t cw = l.CellWidth, ch = l.CellHeight;
    const int64_t fit = cw * ph >= ch * pw ? ch * 1000 / ph : cw * 1000 / pw;

    for (int k = 0; k < c.pages; ++k) {
      const int col = c.byColumns ? k / rows : k % columns;
      const int row = c.byColumns ? k % rows : k / columns;
      const int64_t x = cellW * col + l.CellInsetX;
      const int64_t y = l.CellInsetY + row * cellH;
      EXPECT_EQ(l.Setup.CellTable[0][k][0], x) << k;
      EXPECT_EQ(l.Setup.CellTable[0][k][1], y) << k;
      pdev->LayoutPageCount = static_cast<DWORD>(k);
      PlaceLayoutPage(pdev);
      EXPECT_EQ(l.CellX, x) << k;
      EXPECT_EQ(l.CellY, y) << k;
      EXPECT_EQ(l.Placement.ScaleX, fit) << k;
      EXPECT_EQ(l.Placement.ScaleY, fit) << k;
      EXPECT_EQ(l.ScaleUnit, 1000);
      EXPECT_EQ(l.Placement.Rotation, 0);
      EXPECT_EQ(l.QuarterTurns, 0);
      // The scaled paper (the frame) sits centred in the cell, the printable
      // area inside it at top-left alignment.
      EXPECT_EQ(l.Placement.FullWidth, pw * fit / 1000) << k;
      EXPECT_EQ(l.Placement.FullX, x + (cw - l.Placement.FullWidth) / 2) << k;
      EXPECT_EQ(l.Placement.FullY, y + (ch - l.Placement.FullHeight) / 2) << k;
      EXPECT_LE(l.Placement.PageWidth, cw);
      EXPECT_GE(l.Placement.PageX, x);
      EXPECT_LE(l.Placement.PageX + l.Placement.PageWidth, x + cw);
    }
    Release(pdev);
  }
}

TEST_F(PlacementOnDevice, FramedCellOfAThousandPixelsHoldsNineEighty) {
  // 16 pages, frames, and a gap that leaves exactly 1000-pixel columns.
  SettingsBytes settings;
  settings.get()->NupSetting = 16 | 0x80;
  PDEV* pdev = Lay(settings);
  ASSERT_NE(pdev, nullptr);
  const int64_t W = Px(pdev->Layout.SheetPaper.PrintableWidth);
  Release(pdev);
  // W - 3 gaps = 4000 to 4002: four columns of 1000 pixels. The gap is
  // given in 1/720 inch, rounded up so it converts back to the same pixels.
  const int64_t gapPx = (W - 4000) / 3;
  ASSERT_GT(gapPx, 0);
  settings.get()->Setting90 = static_cast<WORD>((gapPx * 720 + 599) / 600);
  pdev = Lay(settings);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->Layout.Sheet.CellGap, gapPx);
  EXPECT_EQ(pdev->Layout.CellWidth, 980);
  EXPECT_EQ(pdev->Layout.CellInsetX, 10);
  EXPECT_EQ(pdev->Layout.Setup.CellTable[0][1][0], 1000 + gapPx + 10);
  Release(pdev);
}

TEST_F(PlacementOnDevice, RightToLeftAndBottomUp) {
  SettingsBytes settings;
  settings.get()->NupSetting = 4;
  settings.get()->FeatureFlags = 0x10 | 0x20;
  PDEV* pdev = Lay(settings);
  ASSERT_NE(pdev, nullptr);
  const PageSetupRecord& s = pdev->Layout.Setup;
  // First cell bottom right, then bottom left, top right, top left.
  EXPECT_GT(s.CellTable[0][0][0], s.CellTable[0][1][0]);
  EXPECT_EQ(s.CellTable[0][0][1], s.CellTable[0][1][1]);
  EXPECT_GT(s.CellTable[0][0][1], s.CellTable[0][2][1]);
  EXPECT_EQ(s.CellTable[0][3][0], s.CellTable[0][1][0]);
  EXPECT_EQ(s.CellTable[0][3][1], s.CellTable[0][2][1]);
  Release(pdev);
}

TEST_F(PlacementOnDevice, LandscapePagesOnAPortraitSheetTurnAQuarter) {
  SettingsBytes settings;
  settings.get()->NupSetting = 4;
  settings.get()->Public.dmOrientation = 2;
  settings.get()->LayoutOptionBits = 0x40;  // the sheet is portrait
  PDEV* pdev = Lay(settings);
  ASSERT_NE(pdev, nullptr);
  const LayoutState& l = pdev->Layout;
  EXPECT_EQ(l.Setup.Orientation, 1);
  EXPECT_EQ(l.Setup.RequestedOrientation, 2);
  EXPECT_EQ(l.Setup.CellOrientation, 1);
  EXPECT_EQ(l.Setup.PageRotation, 90);
  EXPECT_EQ(l.SheetRotation, 90);
  EXPECT_EQ(l.Placement.Rotation, 90);
  EXPECT_EQ(l.QuarterTurns, 1);
  EXPECT_EQ(l.RotationDegrees, 90);
  // The printer turns the pages counterclockwise (their tops to the left
  // edge), so they are read with the sheet turned clockwise: bottom to top,
  // left column first.
  EXPECT_EQ(l.Sheet.FillByRows, 0);
  EXPECT_EQ(l.Sheet.ColumnsLeftToRight, 1);
  EXPECT_EQ(l.Sheet.RowsTopDown, 0);
  EXPECT_LT(l.Setup.CellTable[0][0][0], l.Setup.CellTable[0][2][0]);
  EXPECT_GT(l.Setup.CellTable[0][0][1], l.Setup.CellTable[0][1][1]);
  // The turned page (its paper's sides exchanged) fits the portrait cell.
  EXPECT_LE(l.Placement.FullWidth, l.CellWidth);
  EXPECT_LE(l.Placement.FullHeight, l.CellHeight);
  EXPECT_LT(l.Placement.FullWidth, l.Placement.FullHeight);
  Release(pdev);
}

// A margin of the reading view is turned with the pages: the left margin of
// landscape pages on a portrait sheet (turned counterclockwise) is the
// sheet's bottom one, and a shift to the right goes up the sheet. Several
// pages a side are still fitted to their cells between the margins.
TEST_F(PlacementOnDevice, MarginsAndShiftsTurnWithThePages) {
  SettingsBytes settings;
  settings.get()->NupSetting = 4;
  settings.get()->Public.dmOrientation = 2;
  settings.get()->LayoutOptionBits = 0x40;
  settings.get()->Setting86 = 1440;       // two inches left
  settings.get()->SheetMargins[0] = 720;  // an inch to the right on fronts
  PDEV* pdev = Lay(settings);
  ASSERT_NE(pdev, nullptr);
  const LayoutState& l = pdev->Layout;
  ASSERT_EQ(l.SheetRotation, 90);
  EXPECT_EQ(l.Sheet.Margins[0], 0);
  EXPECT_EQ(l.Sheet.Margins[1], 0);
  EXPECT_EQ(l.Sheet.Margins[2], 0);
  EXPECT_EQ(l.Sheet.Margins[3], 1200);
  EXPECT_EQ(l.Sheet.FrontShift[0], 0);
  EXPECT_EQ(l.Sheet.FrontShift[1], -600);
  EXPECT_EQ(l.Sheet.ZoomPercent, 0);
  EXPECT_EQ(l.ScaleUnit, 1000);
  EXPECT_LT(l.Placement.ScaleX, 1000);
  EXPECT_LE(l.Placement.FullWidth, l.CellWidth);
  EXPECT_LE(l.Placement.FullHeight, l.CellHeight);
  Release(pdev);
}

TEST_F(PlacementOnDevice, BookletCellOrderOverBothSides) {
  SettingsBytes settings;
  settings.get()->LayoutKind = 1;
  settings.get()->Setting89 = 360;  // half an inch at the bottom
  PDEV* pdev = Lay(settings);
  ASSERT_NE(pdev, nullptr);
  LayoutState& l = pdev->Layout;
  ASSERT_EQ(l.PagesPerSide, 2);
  ASSERT_EQ(l.Setup.Duplex, 3);  // the landscape sheet turns over its short edge
  // Front cells, then the back cells (their y from the bottom margin).
  const LONG(&front)[16][2] = l.Setup.CellTable[0];
  const LONG(&back)[16][2] = l.Setup.CellTable[1];
  EXPECT_EQ(front[0][1], l.CellInsetY);
  EXPECT_EQ(back[0][1], l.CellInsetY + 300);
  EXPECT_EQ(back[0][0], front[0][0]);
  const struct {
    int page, side, cell;
  } order[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {3, 1, 1}, {4, 0, 0}, {7, 1, 1}};
  for (const auto& o : order) {
    pdev->LayoutPageCount = static_cast<DWORD>(o.page);
    EXPECT_EQ(LayoutSlotOfPage(pdev, o.page, 2), o.side * 2 + o.cell) << o.page;
    PlaceLayoutPage(pdev);
    EXPECT_EQ(l.CellX, l.Setup.CellTable[o.side][o.cell][0]) << o.page;
    EXPECT_EQ(l.CellY, l.Setup.CellTable[o.side][o.cell][1]) << o.page;
    // A layout kind centres the page and keeps its own size (the margin's
    // zoom of 100).
    EXPECT_EQ(l.ScaleUnit, 100);
    EXPECT_EQ(l.Placement.ScaleX, 100);
    EXPECT_EQ(l.Setup.SideShift[0], 0);
  }
  Release(pdev);
}

TEST_F(PlacementOnDevice, ZoomHalvesThePageWhateverTheCell) {
  for (WORD margin : {0, 1440}) {
    SettingsBytes settings;
    settings.get()->FeatureFlags = 0x20000;  // fit scaling keeps the zoom setting
    settings.get()->Setting96 = 50;
    settings.get()->Setting86 = margin;
    PDEV* pdev = Lay(settings);
    ASSERT_NE(pdev, nullptr);
    const LayoutState& l = pdev->Layout;
    ASSERT_EQ(l.PagesPerSide, 1);
    EXPECT_EQ(l.Sheet.ZoomPercent, 50);
    EXPECT_EQ(l.ScaleUnit, 100);
    EXPECT_EQ(l.Placement.ScaleX, 50);
    EXPECT_EQ(l.Placement.ScaleY, 50);
    PaperGeometry page{};
    ASSERT_EQ(ComputePaperGeometry(pdev->Devmode, &page, devtest::kA4, 0, 1), 1);
    // Fit scaling fits the printable area: half of it, to a pixel.
    EXPECT_NEAR(l.Placement.PageWidth, Px(page.PrintableWidth) / 2, 2) << margin;
    EXPECT_NEAR(l.Placement.PageHeight, Px(page.PrintableHeight) / 2, 2) << margin;
    Release(pdev);
  }
}

TEST_F(PlacementOnDevice, FitScaleAndNoEnlarging) {
  // A page fitted into one cell of four: the isotropic fit of its paper.
  SettingsBytes settings;
  settings.get()->NupSetting = 4;
  PDEV* pdev = Lay(settings);
  ASSERT_NE(pdev, nullptr);
  const LayoutState& l = pdev->Layout;
  EXPECT_LT(l.Placement.ScaleX, 500);
  EXPECT_GT(l.Placement.ScaleX, 400);
  EXPECT_EQ(l.Placement.ScaleX, l.Placement.ScaleY);
  Release(pdev);
  // One page on a sheet with room to spare: a fit above 1000 is held at
  // 1000 when the sheet says no enlarging.
  for (WORD noEnlarge : {0, 2}) {
    SettingsBytes one;
    one.get()->FeatureFlags = 0x20000;
    one.get()->Setting209 = 5;  // centred, so the layout stays at one page
    one.get()->LayoutOptionBits2 = noEnlarge;
    pdev = Lay(one);
    ASSERT_NE(pdev, nullptr);
    // Shrink the cell's page by hand: half the paper, so the fit is 2000.
    pdev->Layout.CellWidth *= 2;
    pdev->Layout.CellHeight *= 2;
    PlaceLayoutPage(pdev);
    if (noEnlarge != 0)
      EXPECT_EQ(pdev->Layout.Placement.ScaleX, 1000);
    else
      EXPECT_GT(pdev->Layout.Placement.ScaleX, 1900);
    Release(pdev);
  }
}

TEST_F(PlacementOnDevice, ClampsTurnTheLayoutOffInsteadOfDividingByZero) {
  // Margins wider than the sheet, and a gap wider than the sheet.
  for (int which = 0; which < 2; ++which) {
    SettingsBytes settings;
    settings.get()->NupSetting = 4;
    if (which == 0) {
      settings.get()->Setting86 = 30000;
      settings.get()->Setting87 = 30000;
    } else {
      settings.get()->Setting90 = 65535;
    }
    PDEV* pdev = Lay(settings);
    ASSERT_NE(pdev, nullptr) << which;
    EXPECT_EQ(pdev->Layout.PagesPerSide, -1) << which;
    Release(pdev);
  }
  // Seven pages a side have no grid.
  SettingsBytes seven;
  seven.get()->NupSetting = 7;
  PDEV* pdev = Lay(seven);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->Layout.PagesPerSide, -1);
  Release(pdev);
  // The largest zoom neither overflows nor wraps.
  SettingsBytes big;
  big.get()->FeatureFlags = 0x20000;
  big.get()->Setting96 = 65535;
  pdev = Lay(big);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->Layout.Placement.ScaleX, 65535);
  EXPECT_NEAR(pdev->Layout.Placement.PageWidth, pdev->Layout.CellWidth, 2);
  Release(pdev);
}

TEST_F(PlacementOnDevice, StartSheetChecksEachPageOnce) {
  SettingsBytes settings;
  settings.get()->NupSetting = 2;
  PDEV* pdev = Lay(settings);
  ASSERT_NE(pdev, nullptr);
  LayoutState& l = pdev->Layout;
  const PageSetupRecord before = l.Setup;
  for (DWORD page = 0; page < 4; ++page) {
    pdev->DocumentPageCount = page;
    pdev->LayoutPageCount = page;
    LayoutStartSheet(pdev);
    LayoutStartSheet(pdev);  // the same page again: nothing
    EXPECT_EQ(l.LaidOutPages, static_cast<LONG>(page + 1));
    EXPECT_EQ(l.PageChecked, 1);
    EXPECT_EQ(l.CellX, before.CellTable[0][page % 2][0]);
    EndLayoutPage(pdev);
    EXPECT_EQ(l.PageChecked, 0);
  }
  // Same settings: the sheet was kept.
  EXPECT_EQ(std::memcmp(&l.Setup, &before, sizeof before), 0);
  // A new sheet with other pages per side is set up anew.
  pdev->Devmode->NupSetting = 4;
  pdev->DocumentPageCount = 4;
  pdev->LayoutPageCount = 4;
  LayoutStartSheet(pdev);
  EXPECT_EQ(l.PagesPerSide, 4);
  EXPECT_EQ(l.Setup.Orientation, 1);
  Release(pdev);
}

TEST_F(PlacementOnDevice, AlignmentSettingPlacesTheSinglePage) {
  // One page, fit scaling, aligned bottom right by the setting; the back
  // side takes its own setting.
  SettingsBytes settings;
  settings.get()->FeatureFlags = 0x20000;
  settings.get()->Setting96 = 50;
  settings.get()->Setting209 = 9;
  settings.get()->Setting210 = 1;
  settings.get()->Public.dmDuplex = 2;
  PDEV* pdev = Lay(settings);
  ASSERT_NE(pdev, nullptr);
  LayoutState& l = pdev->Layout;
  ASSERT_EQ(l.PagesPerSide, 1);
  const LONG frontX = l.Placement.PageX, frontY = l.Placement.PageY;
  EXPECT_NEAR(frontX + l.Placement.PageWidth, l.CellX + l.CellWidth, 2);
  EXPECT_NEAR(frontY + l.Placement.PageHeight, l.CellY + l.CellHeight, 2);
  pdev->LayoutPageCount = 1;
  PlaceLayoutPage(pdev);
  EXPECT_NEAR(l.Placement.PageX, l.CellX, 1);
  EXPECT_NEAR(l.Placement.PageY, l.CellY, 1);
  EXPECT_LT(l.Placement.PageX, frontX);
  // An alignment outside the keypad counts as its default, top left.
  pdev->Devmode->Setting210 = 42;
  PlaceLayoutPage(pdev);
  EXPECT_NEAR(l.Placement.PageX, l.CellX, 1);
  Release(pdev);
}

}  // namespace
