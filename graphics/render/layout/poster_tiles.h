// Poster tiles: one page enlarged over several sheets, one tile a sheet,
// with an overlap between neighbours. The graphics engine renders the page
// in bands, one band a tile, at the origins answered here.
#pragma once

#include <cstdint>

#include "graphics/render/layout/layout_state.h"

struct PDEV;

// The most columns and rows a poster is cut into; a larger page is scaled
// down to fit them.
inline constexpr int64_t kMaxPosterTilesAcross = 256;

// The tile grid and the final scale for the page at scale s (unit u).
int64_t ComputePosterTiles(PDEV* device, LayoutState* layout, PosterTileRecord* tiles,
                           int64_t scale, int64_t unit);
// Cursor before the first tile.
void RestartTiles(PosterTileRecord* tiles);
// Moves the cursor to the next tile the mask selects (past the last row
// when none is left).
void NextSelectedTile(const LayoutState* layout, PosterTileRecord* tiles, int useMask = 1);
// The band origin of the tile under the cursor, with its placement applied;
// (-1, -1) and 0 when the cursor is past the last row.
int TileBandOrigin(PDEV* device, LONG* x, LONG* y);
// Cursor at rest: no tile is being walked.
void RestTiles(PosterTileRecord* tiles);
// True while the poster's tiles are being walked band by band.
bool TilesBeingWalked(const PosterTileRecord& tiles);

// Banding of a poster page: the first band's origin, then each next one;
// 0 (and the grid emptied) when no tile is left.
int PosterStartBanding(PDEV* device, LONG* x, LONG* y);
int PosterNextBand(PDEV* device, LONG* x, LONG* y);
