// Poster tiles: the grid of tiles for an enlarged page, the scale that lets
// the page with its overlaps fill whole tiles, the tiles the mask selects,
// and each tile's band origin and placement.
#include "graphics/render/layout/poster_tiles.h"

#include <algorithm>
#include <limits>

#include "graphics/render/device/pdev.h"
#include "graphics/render/layout/layout_math.h"
#include "graphics/render/layout/page_placement.h"

namespace {

constexpr int64_t kFitUnit = 1000;
// Lowering the scale converges in a pass or two; this only bounds a loop
// whose inputs come from the settings.
constexpr int kMaxScalePasses = 16;

int64_t CeilDiv(int64_t a, int64_t b) {
  return b > 0 && a > 0 ? (a + b - 1) / b : 0;
}

// The page's length on the sheet at scale s: the fitted length `cell` back
// to page units at the placement's scale, then at s/u.
int64_t PageLength(int64_t cell, int64_t s, int64_t placementScale, int64_t u) {
  // A cell of 6000 at placement scale 500 is 12000 page units, and s 200 over u 100 doubles that
  // to 24000.
  return LayoutMulDiv(kFitUnit * cell, s, placementScale) / u;
}

// Lowers s so that the page with its overlaps fills the tiles it needs
// (at most kMaxPosterTilesAcross) rather than spilling into one more.
int64_t FitAxis(int64_t s, int64_t cell, int64_t placementScale, int64_t u, int64_t overlap) {
  const int64_t F = PageLength(cell, s, placementScale, u);
  int64_t m = std::max<int64_t>(CeilDiv(F, cell), 1);
  const bool tooMany = m > kMaxPosterTilesAcross;
  m = std::min(m, kMaxPosterTilesAcross);
  // Four cells of 6000 hold an F of 24000 exactly, but three overlaps of 200 make it 24600 and
  // would need a fifth. The page itself then gets 4 * 6000 - 3 * 200 = 23400, which brings s from
  // 200 down to 195 at placement scale 500 and u 100. The floor of 1 keeps s usable as a divisor
  // in Tile.
  if (tooMany || CeilDiv(F + overlap * (m - 1), cell) > m) {
    const int64_t fits = m * cell - overlap * (m - 1);
    s = std::max<int64_t>(LayoutMulDiv(fits, placementScale * u, kFitUnit * cell), 1);
  }
  return s;
}

struct AxisTiles {
  int64_t Count, Second, Step, Offset, Length;
};
// Offset and Length are sheet lengths, Second and Step page units. With cell 6000, placement scale
// 750, s 200, u 100 and overlap 200, F is 16000, or 16400 with two overlaps: three tiles and an
// Offset of (18000 - 16400) / 2 = 800. Step is 3000 - 100 = 2900. Second is 2600 - 100 = 2500,
// less than a Step because the first tile spends Offset on blank margin.
AxisTiles Tile(int64_t s, int64_t cell, int64_t placementScale, int64_t u, int64_t overlap) {
  AxisTiles a{};
  const int64_t F = PageLength(cell, s, placementScale, u);
  const int64_t m = std::clamp<int64_t>(CeilDiv(F, cell), 1, kMaxPosterTilesAcross);
  const int64_t withOverlaps = F + overlap * (m - 1);
  a.Count = std::clamp<int64_t>(CeilDiv(withOverlaps, cell), 1, kMaxPosterTilesAcross);
  const int64_t e = LayoutMulDiv(u, overlap, s);  // the overlap in page units
  a.Step = std::max<int64_t>(LayoutMulDiv(u, cell, s) - e, 1);
  a.Offset = std::max<int64_t>((a.Count * cell - withOverlaps) / 2, 0);
  a.Second = LayoutMulDiv(cell - a.Offset, u, s) - e;
  a.Length = F;
  return a;
}

// An overlap must leave each tile something of its own.
int64_t UsableOverlap(int64_t overlap, int64_t cell) {
  return overlap < 0 || overlap >= cell ? 0 : overlap;
}

}  // namespace

void RestartTiles(PosterTileRecord* tiles) {
  tiles->CursorColumn = 0;
  tiles->CursorRow = 1;
}

void RestTiles(PosterTileRecord* tiles) {
  tiles->CursorColumn = 0;
  tiles->CursorRow = 0;
}

bool TilesBeingWalked(const PosterTileRecord& tiles) {
  return tiles.Columns > 0 && tiles.Rows > 0 && tiles.CursorRow != 0;
}

void NextSelectedTile(const LayoutState* layout, PosterTileRecord* tiles, int useMask) {
  const int64_t columns = tiles->Columns, rows = tiles->Rows;
  if (columns <= 0 || rows <= 0) {
    tiles->CursorColumn = 1;
    tiles->CursorRow = ClampLong(int64_t{std::max<LONG>(rows, 0)} + 1);
    return;
  }
  const int64_t total = columns * rows;
  // The cursor's column counts from 1, so this sum is already the zero-based index of the tile
  // after it. In three columns, column 3 of row 1 gives 3, which becomes column 1 of row 2; the
  // restarted cursor at column 0 gives 0, the first tile.
  int64_t i = tiles->CursorRow >= 1 ? (int64_t{tiles->CursorRow} - 1) * columns +
                                          std::max<LONG>(tiles->CursorColumn, 0)
                                    : 0;
  const uint32_t mask = useMask != 0 ? static_cast<uint32_t>(layout->Sheet.TileMask) : 0;
  // Bit i selects tile i counted along the rows, and the 32 bits repeat over larger grids; a mask
  // of 0 selects every tile. A mask of 5 on a 2 by 2 grid picks indexes 0 and 2, then runs on to
  // 4, which is row 3 and past the end.
  if (mask != 0)
    while (i < total && ((mask >> (i % 32)) & 1u) == 0) ++i;
  i = std::min(i, total);
  tiles->CursorColumn = ClampLong(i % columns + 1);
  tiles->CursorRow = ClampLong(i / columns + 1);
}

int TileBandOrigin(PDEV* device, LONG* x, LONG* y) {
  LayoutState& layout = device->Layout;
  PosterTileRecord& t = layout.PosterTiles;
  if (t.Columns <= 0 || t.Rows <= 0 || t.CursorRow > t.Rows) {
    *x = *y = -1;
    return 0;
  }
  const int64_t column = std::max<LONG>(t.CursorColumn, 1), row = std::max<LONG>(t.CursorRow, 1);
  PagePlacement& pl = layout.Placement;
  // Each tile starts again from the recorded placement; adding to the previous tile's values would
  // pile up centring and side shift.
  pl.PageX = t.PageX;
  pl.FullX = t.FullX;
  layout.CellX = t.CellX;
  pl.PageY = t.PageY;
  pl.FullY = t.FullY;
  layout.CellY = t.CellY;
  pl.PageWidth = t.PageWidth;
  pl.PageHeight = t.PageHeight;
  if (row == 1) {
    pl.PageY = ClampLong(int64_t{pl.PageY} + t.CentreY);
    pl.FullY = ClampLong(int64_t{pl.FullY} + t.CentreY);
    layout.CellY = ClampLong(int64_t{layout.CellY} + t.CentreY);
  }
  if (column == 1) {
    pl.PageX = ClampLong(int64_t{pl.PageX} + t.CentreX);
    pl.FullX = ClampLong(int64_t{pl.FullX} + t.CentreX);
    layout.CellX = ClampLong(int64_t{layout.CellX} + t.CentreX);
  }
  LONG ox = ClampLong(column == 1 ? int64_t{t.FirstColumnX}
                                  : int64_t{t.SecondColumnX} + (column - 2) * int64_t{t.StepX});
  LONG oy = ClampLong(row == 1 ? int64_t{t.FirstRowY}
                               : int64_t{t.SecondRowY} + (row - 2) * int64_t{t.StepY});
  ApplySideShift(device, &ox, &oy);
  *x = ox;
  *y = oy;
  return 1;
}

int64_t ComputePosterTiles(PDEV* device, LayoutState* layout, PosterTileRecord* tiles,
                           int64_t scale, int64_t unit) {
  PagePlacement& pl = layout->Placement;
  // During banding the grid must stay as it was cut, so the centring is applied again and the
  // scale passes through unchanged.
  if (TilesBeingWalked(*tiles)) {
    pl.PageX = ClampLong(int64_t{pl.PageX} + tiles->CentreX);
    pl.PageY = ClampLong(int64_t{pl.PageY} + tiles->CentreY);
    return scale;
  }
  *tiles = PosterTileRecord{};
  // The room the fit gave the page; a cell without room counts as one pixel.
  const int64_t c =
      std::max<int64_t>(int64_t{layout->CellWidth} - 2 * (int64_t{pl.PageX} - layout->CellX), 1);
  const int64_t d =
      std::max<int64_t>(int64_t{layout->CellHeight} - 2 * (int64_t{pl.PageY} - layout->CellY), 1);
  const int64_t sx = std::max<LONG>(pl.ScaleX, 1), sy = std::max<LONG>(pl.ScaleY, 1);
  const int64_t u = std::max<int64_t>(unit, 1);
  const int64_t ox = UsableOverlap(layout->Sheet.TileOverlap[0], c);
  const int64_t oy = UsableOverlap(layout->Sheet.TileOverlap[1], d);
  int64_t s = std::clamp<int64_t>(scale, 1, std::numeric_limits<LONG>::max());

  // Both axes share one scale, so lowering it for the height can change what the width needs; the
  // passes repeat until neither axis moves it.
  for (int pass = 0; pass < kMaxScalePasses; ++pass) {
    const int64_t before = s;
    s = FitAxis(s, c, sx, u, ox);
    s = FitAxis(s, d, sy, u, oy);
    if (s == before) break;
  }

  const AxisTiles across = Tile(s, c, sx, u, ox);
  const AxisTiles down = Tile(s, d, sy, u, oy);
  tiles->Columns = ClampLong(across.Count);
  tiles->Rows = ClampLong(down.Count);
  tiles->SecondColumnX = ClampLong(across.Second);
  tiles->StepX = ClampLong(across.Step);
  tiles->SecondRowY = ClampLong(down.Second);
  tiles->StepY = ClampLong(down.Step);
  tiles->CentreX = ClampLong(across.Offset);
  tiles->CentreY = ClampLong(down.Offset);
  // Recorded before the centring is added below, since TileBandOrigin adds it itself for the first
  // row and column.
  tiles->PageX = pl.PageX;
  tiles->FullX = pl.FullX;
  tiles->CellX = layout->CellX;
  tiles->PageY = pl.PageY;
  tiles->FullY = pl.FullY;
  tiles->CellY = layout->CellY;
  tiles->PageWidth = ClampLong(across.Length);
  tiles->PageHeight = ClampLong(down.Length);

  pl.PageX = ClampLong(int64_t{pl.PageX} + across.Offset);
  pl.PageY = ClampLong(int64_t{pl.PageY} + down.Offset);
  pl.CentreX = ClampLong(int64_t{pl.CentreX} + across.Offset);
  pl.CentreY = ClampLong(int64_t{pl.CentreY} + down.Offset);
  // Puts the placement of the first selected tile into effect, then rests the cursor so that a
  // later call outside banding cuts a new grid. When the mask selects no tile, the centred
  // placement above stands. TileBandOrigin works on device->Layout, whatever `layout` and `tiles`
  // point to.
  RestartTiles(tiles);
  NextSelectedTile(layout, tiles, 1);
  LONG x = 0, y = 0;
  TileBandOrigin(device, &x, &y);
  RestTiles(tiles);
  return s;
}

int PosterStartBanding(PDEV* device, LONG* x, LONG* y) {
  PosterTileRecord& t = device->Layout.PosterTiles;
  RestartTiles(&t);
  return PosterNextBand(device, x, y);
}

int PosterNextBand(PDEV* device, LONG* x, LONG* y) {
  PosterTileRecord& t = device->Layout.PosterTiles;
  NextSelectedTile(&device->Layout, &t, 1);
  if (TileBandOrigin(device, x, y) != 0) return 1;
  // An empty grid makes TilesBeingWalked answer false, so ComputePosterTiles sees the walk as
  // over.
  t.Columns = t.Rows = 0;
  return 0;
}
