// Placement of the document's pages on the laid-out sheet: the grid of cells,
// the sheet's orientation, each page's cell, rotation, scale and alignment,
// the per-sheet re-evaluation, page frames, and the length scaling and cell
// clipping that drawing code asks for. Everything here answers values in the
// layout record; the stream writer turns them into operators.
#pragma once

#include <cstdint>

#include "graphics/render/layout/layout_state.h"
#include "winplat/types.h"

struct PDEV;

// Rows and columns of the grid for `pages` on a sheet of `orientation`
// (exchanged for anything but portrait); `pages`, or -1 without a grid.
int GridForPages(PDEV* device, int pages, int orientation, int* rows, int* columns);
// The sheet orientation for `pages` cells on the paper (below); -1 without
// a grid.
int ChooseSheetOrientation(PDEV* device, int pages, int shapeTest, int orientation, int paperIndex,
                           int paperKind);
// 0 when x equals y, -90 from portrait, else +90.
int RotationBetween(int from, int to);

// The grid and cells of the sheet for `pages`, then the current page. 0 when
// the layout was turned off (no grid, no paper, no room for a cell).
int PlaceLayoutCells(PDEV* device, PageSetupRecord* setup, SheetSettings* sheet, int pages,
                     int chooseOrientation);
// The current page's cell, rotation, scale and alignment.
void PlaceLayoutPage(PDEV* device);
// The page's slot on its sheet: both sides counted together in duplex.
int LayoutSlotOfPage(PDEV* device, int pageCount, int pagesPerSide);
// Once per page start with an active layout: re-evaluates the sheet.
void LayoutStartSheet(PDEV* device);
// At the end of every page with an active layout.
void EndLayoutPage(PDEV* device);

// A keypad position (1..9) turned with the page by `degrees`.
int RotateAlignment(int position, int degrees);
// Aligns the page at scale s (unit u) in its cell at keypad position p,
// using the tile record as one tile; answers s.
int64_t AlignPageInCell(PDEV* device, PagePlacement* placement, PosterTileRecord* tiles,
                        int64_t scale, int64_t unit, int position, int rotate);
// Moves the placement onto the current sheet side (shift and per-side
// paper offset); `originX`/`originY` move with any part of the page trimmed
// off the sheet.
void ApplySideShift(PDEV* device, LONG* originX, LONG* originY);

// Lengths and spans of page coordinates at the placement's scale; unchanged
// without an active layout or without layout scaling.
LONG LayoutScaleX(PDEV* device, LONG length);
LONG LayoutScaleY(PDEV* device, LONG length);
LONG LayoutScaleSpanX(PDEV* device, LONG position, LONG length);
LONG LayoutScaleSpanY(PDEV* device, LONG position, LONG length);

// Where the current page's own origin (the top left of its printable area)
// falls on the sheet, in device pixels from the corner of the sheet's
// printable area: the corner of the placed page that the page's top left
// turns to, less the part of the page that its alignment pushed out of
// view. The job processor puts the page's origin there, and the frames are
// drawn around the cell from there.
LayoutPoint PageOriginOnSheet(const LayoutState& layout);

// The overlap of two rectangles, or all zeros.
RECTL IntersectRect(const RECTL& a, const RECTL& b);
// 1 with the current cell in page coordinates (intersected with `rect` when
// given); 0 without an active layout, in placement mode, or at no scale.
int ClipToLayoutCell(PDEV* device, RECTL* out, const RECTL* rect);

// What the frame of one page is drawn as, in sheet units: the frame, and its
// shadow as a bar along the right edge and one along the bottom edge.
struct NupFrameShapes {
  RECTL Frame;
  RECTL RightShadow;
  RECTL BottomShadow;
  LONG UndoRotation;  // degrees to turn before drawing; the page's rotation after
};
// The frame and shadow of the current page.
int ComputeNupFrames(PDEV* device, NupFrameShapes* shapes);
// Draws the current page's frame when the sheet asks for frames and the page
// has none yet: the shapes go to the frame hook, which writes them as PCL XL
// unless another writer was set. Setting null puts the PCL XL writer back;
// the answer is the writer that was set before.
using NupFrameWriter = int (*)(PDEV* device, const NupFrameShapes& shapes);
NupFrameWriter SetNupFrameWriter(NupFrameWriter writer);
int DrawNupFrames(PDEV* device);

// The page scale that undoes (inverse) or applies the placement's scale.
struct FrameScale {
  float X, Y;
  int ThenUnitScale;  // the inverse form is followed by a scale of (1, 1)
};
int SetFrameScale(PDEV* device, int inverse, FrameScale* out);

// The layout values that place a logical page again in its new cell when a
// sorted job is played back. The layout record has no fields of its own for
// them; they are taken from the sheet settings that carry the settings:
// - ShiftStep: `Setting206` (signed, 1/720 inch) in device pixels, the
//   shift from one sheet of a bundle to the next;
// - CentreOffset: the gutter, half of which moves each page away from the
//   fold;
// - Creep: `Setting253` as packed (high 16 bits the unit per inch, low 16
//   bits a signed amount); CreepSwitch is 1 when its amount is not 0, and
//   then the creep takes the place of the half gutter on inner pages;
// - StoredShiftSwitch: 1 when the sheet asks for a front or back shift, so
//   the recorded shift of each page travels with it;
// - AlternateConditions: the cover values at offsets 20 and 88, which the
//   binder kinds' cover handling sets; AlternateOffset: the front paper
//   offset that goes with them.
struct LayoutOriginValues {
  LONG ShiftStep;
  LONG CentreOffset;
  DWORD Creep;
  LONG CreepSwitch;
  LONG StoredShiftSwitch;
  LONG AlternateConditions[2];
  LONG AlternateOffset[2];
};
LayoutOriginValues GetLayoutOriginValues(const LayoutState& layout, int dpiX);

// The number of sheets a cover of `kind` adds, from the insert tables; none
// while the job processor's tables are not linked in.
int CoverInsertSheets(int coverKind);
