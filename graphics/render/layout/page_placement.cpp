// Page placement on the laid-out sheet. Lengths are device pixels of the
// sheet; every product of a length and a scale is taken in 64 bits (or
// wider where two of them meet) and stored back clamped to 32 bits.
#include "graphics/render/layout/page_placement.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "graphics/render/device/pdev.h"
#include "graphics/render/layout/layout_math.h"
#include "graphics/render/layout/nup_frames.h"
#include "graphics/render/layout/paper_geometry.h"
#include "graphics/render/layout/poster_tiles.h"
#include "library/compiled/description_queries.h"

namespace {

// Bit tested in the devmode's FeatureFlags by ScalesLengths. With it clear, the LayoutScale
// functions hand lengths back as they came, even while a layout is active.
constexpr DWORD kLayoutScaling = 0x8000;
constexpr DWORD kPosterMode = 0x40000;
constexpr DWORD kMirrorBackShift = 0x80000000;
constexpr BYTE kAutoRotate = 0x1;
constexpr WORD kBinderTurnsPages = 0x2;
// Fit scales are thousandths, so 1000 is full size. A zoom uses 100 as its unit instead, which is
// why a scale means nothing without the ScaleUnit stored beside it.
constexpr int kFitUnit = 1000;
// Thousandths of a cell left to the page when frames are drawn. ComputeNupFrames divides by the
// same number to recover the room taken away, so both uses must change together.
constexpr int kFrameFactor = 980;

// A row count of 0 marks a number of pages that has no grid (0, 7, 11, 13 and 14); GridForPages
// turns it into -1.
struct GridRow {
  int Rows, Columns, Unused;
};
// Grids for a portrait sheet, by pages per side.
constexpr GridRow kGrids[17] = {
    {0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {2, 2, 0}, {5, 1, 0},
    {3, 2, 0}, {0, 0, 0}, {4, 2, 0}, {3, 3, 0}, {5, 2, 0}, {0, 0, 0},
    {4, 3, 0}, {0, 0, 0}, {0, 0, 0}, {5, 3, 0}, {4, 4, 0},
};

// Converts 1/720 inch to pixels, rounding toward zero: 7200 at 600 dpi is 6000. A DEVMODE's print
// quality can be a negative quality code instead of a resolution; that gives 0 here, and
// ComputeCells then finds no room for a cell.
int64_t ToPixels(int64_t value720, int64_t dpi) {
  return dpi > 0 ? value720 * dpi / 720 : 0;
}

int Other(int orientation) {
  return orientation == kLandscape ? kPortrait : kLandscape;
}
// Swaps long-edge (2) and short-edge (3) binding and leaves one-sided or unknown values alone.
// Needed wherever a page lies a quarter turn away from its sheet, since the same physical edge
// then changes its name.
int OtherDuplex(int duplex) {
  return duplex == 2 ? 3 : (duplex == 3 ? 2 : duplex);
}
bool IsDuplex(int duplex) {
  return duplex == 2 || duplex == 3;
}

// A negative PagesPerSide means that no layout is in force. PlaceLayoutCells stores -1 before it
// starts and the real count once the cells are known, so a failed layout turns the functions that
// test this off.
bool LayoutActive(const PDEV* device) {
  return device != nullptr && device->Devmode != nullptr && device->Layout.PagesPerSide >= 0;
}
// The ScaleUnit test also keeps the scaling functions from dividing by zero.
bool ScalesLengths(const PDEV* device) {
  return LayoutActive(device) && (device->Devmode->FeatureFlags & kLayoutScaling) != 0 &&
         device->Layout.ScaleUnit > 0;
}

// The margins (left, top, right, bottom) and the shift pairs turned with
// the sheet: each quarter turn moves a margin to the next side clockwise.
void TurnSheetSettings(SheetSettings* sheet, int quarterTurns) {
  // The copy is needed because the loop overwrites the margins it reads. With one turn {10, 20,
  // 30, 40} becomes {40, 10, 20, 30}. The turn count must not be negative, or the index would be
  // too; the caller passes 0 to 3.
  LONG m[4];
  std::memcpy(m, sheet->Margins, sizeof m);
  for (int i = 0; i < 4; ++i) sheet->Margins[(i + quarterTurns) % 4] = m[i];
  const LayoutPoint front =
      RotatePointQuarter({sheet->FrontShift[0], sheet->FrontShift[1]}, quarterTurns);
  const LayoutPoint back =
      RotatePointQuarter({sheet->BackShift[0], sheet->BackShift[1]}, quarterTurns);
  sheet->FrontShift[0] = front.x;
  sheet->FrontShift[1] = front.y;
  sheet->BackShift[0] = back.x;
  sheet->BackShift[1] = back.y;
}

// The grid order flags turned with the pages, so the cells are filled in the
// reading order of the turned pages.
void TurnOrderFlags(SheetSettings* sheet, int quarterTurns) {
  // The two flags become unit vectors, one for the way columns advance and one for rows, so that
  // turning the page is just turning the vectors and reading their signs back.
  const LayoutPoint pageX =
      RotatePointQuarter({sheet->ColumnsLeftToRight ? 1 : -1, 0}, quarterTurns);
  const LayoutPoint pageY = RotatePointQuarter({0, sheet->RowsTopDown ? 1 : -1}, quarterTurns);
  // After a half turn the columns still run across the sheet, so the signs alone change.
  if (pageX.x != 0) {
    sheet->ColumnsLeftToRight = pageX.x > 0;
    sheet->RowsTopDown = pageY.y > 0;
  } else {
    // After an odd quarter turn the page's columns run along the sheet's rows. The flags trade
    // places, and filling by rows becomes filling by columns.
    sheet->RowsTopDown = pageX.y > 0;
    sheet->ColumnsLeftToRight = pageY.x > 0;
    sheet->FillByRows = sheet->FillByRows ? 0 : 1;
  }
}

// Orientations, rotations and the two cell tables of the sheet; 0 when the
// sheet leaves no room for a cell.
int ComputeCells(PDEV* device, PageSetupRecord* setup, SheetSettings* sheet, int pages, int rows,
                 int columns, int frameFactor) {
  LayoutState& layout = device->Layout;
  const DriverDevmode* s = device->Devmode;
  const int64_t W = ToPixels(layout.SheetPaper.PrintableWidth, s->Public.dmPrintQuality);
  const int64_t H = ToPixels(layout.SheetPaper.PrintableHeight, s->Public.dmYResolution);
  // Widened so that the shape test W / K > H / R can be made as W * R > H * K, with no division
  // and in 64 bits. An area of 4800 x 6400 in 2 rows and 1 column gives 9600 > 6400, a landscape
  // cell.
  const int64_t R = rows, K = columns;

  // The cell's own shape (W / K against H / R), unless the sheet was not
  // turned to the shape the cells asked for.
  setup->CellOrientation = W * R > H * K ? kLandscape : kPortrait;
  if (setup->CellOrientationByShape != setup->Orientation)
    setup->CellOrientation = Other(setup->CellOrientation);

  BYTE* block = reinterpret_cast<BYTE*>(&layout) + offsetof(LayoutState, FirstSheetBlock);
  // While no page of the document has gone out, the current setup is recorded as the first
  // sheet's, and later sheets are turned relative to it. The copy takes six consecutive LONGs from
  // CellOrientationByShape on, and the third and fourth are read back below as the requested and
  // cell orientations, so the order of those fields in PageSetupRecord must hold.
  if (device->DocumentPageCount == 0)
    std::memcpy(block, &setup->CellOrientationByShape, 6 * sizeof(LONG));
  LONG saved[6];
  std::memcpy(saved, block, sizeof saved);
  const int savedRequested = saved[2], savedCell = saved[3];

  // The turn from the first sheet's cells to this sheet's. If the first sheet had a portrait
  // request in landscape cells and this one has portrait cells, r0 is 90 and SheetRotation is 90 -
  // 90 = 0.
  const int r0 = RotationBetween(savedCell, setup->CellOrientation);
  layout.SheetRotation = r0 + RotationBetween(savedRequested, savedCell);
  int sheetO = setup->Orientation, requested = setup->RequestedOrientation,
      cell = setup->CellOrientation;
  // An odd quarter turn exchanges portrait and landscape, so the three orientations are restated
  // before they are compared. The copies are changed and the setup record keeps its own values.
  if (AngleToQuadrant(r0) % 2 == 1) {
    sheetO = Other(sheetO);
    requested = Other(requested);
    cell = Other(cell);
  }
  setup->PageRotation = r0 + RotationBetween(requested, cell);
  // The printer turns a page by a positive angle counterclockwise on the
  // sheet (its x axis up), while a quarter turn of RotatePointQuarter goes
  // clockwise in sheet pixels: the settings that follow the turned pages'
  // reading order turn the printer's way.
  if (layout.SheetRotation != 0)
    TurnSheetSettings(sheet, (4 - AngleToQuadrant(layout.SheetRotation)) % 4);
  if (setup->PageRotation != 0)
    TurnOrderFlags(sheet, (4 - AngleToQuadrant(setup->PageRotation)) % 4);
  // When sheet and cell differ in orientation the binding edge changes its name. This must come
  // before the cell table is built, because the back side's margins are chosen by Duplex.
  if (setup->DuplexAllowed != 0 && sheetO != cell) setup->Duplex = OtherDuplex(setup->Duplex);

  // Read after TurnSheetSettings, so these are the margins as turned for this sheet.
  const int64_t left = sheet->Margins[0], top = sheet->Margins[1], right = sheet->Margins[2],
                bottom = sheet->Margins[3], gap = sheet->CellGap;
  // K columns have K - 1 gaps between them. A width of 4800 with margins of 100 on both sides, 2
  // columns and a gap of 40 leaves 4560, or 2280 a cell; with frames the page gets 2234 of it and
  // an inset of 23 on either side.
  const int64_t usableW = W - left - right - (K - 1) * gap;
  const int64_t usableH = H - top - bottom - (R - 1) * gap;
  const int64_t cellW = usableW / K, cellH = usableH / R;
  const int64_t reducedW = cellW * frameFactor / 1000, reducedH = cellH * frameFactor / 1000;
  // Tested before the cell sizes are stored. The 0 makes PlaceLayoutCells return with PagesPerSide
  // still at -1, so the layout stays off.
  if (cellW <= 0 || cellH <= 0 || reducedW <= 0 || reducedH <= 0) return 0;
  layout.CellWidth = ClampLong(reducedW);
  layout.CellHeight = ClampLong(reducedH);
  layout.CellInsetX = ClampLong((cellW - reducedW) / 2);
  layout.CellInsetY = ClampLong((cellH - reducedH) / 2);

  // Table index order is side (0 front, 1 back), slot on that side, then x and y. Clearing it
  // first makes unused slots read as (0, 0).
  std::memset(setup->CellTable, 0, sizeof setup->CellTable);
  // Turns a slot number into a grid position. In 3 rows and 2 columns, slot 3 is row 1, column 1
  // when filling by rows, but row 0, column 1 when filling by columns.
  for (int k = 0; k < pages && k < 16; ++k) {
    int64_t col, row;
    if (sheet->FillByRows != 0) {
      row = k / K;
      col = k % K;
    } else {
      col = k / R;
      row = k % R;
    }
    // A reversed direction mirrors the index, so with 2 columns filled right to left the first
    // page lands in column 1.
    const int64_t c = sheet->ColumnsLeftToRight != 0 ? col : K - 1 - col;
    const int64_t r = sheet->RowsTopDown != 0 ? row : R - 1 - row;
    // Cells advance by the unreduced width plus the gap, and the inset is added once. With the
    // widths worked out above, column 1 starts at 2280 + 23 + 40 = 2343, before the left margin is
    // added.
    const int64_t x = cellW * c + layout.CellInsetX + c * gap;
    const int64_t y = layout.CellInsetY + r * (cellH + gap);
    setup->CellTable[0][k][0] = ClampLong(x + left);
    setup->CellTable[0][k][1] = ClampLong(y + top);
    // The back of the sheet keeps the margins where they fall once turned over.
    if (setup->Duplex == 3) {
      // Short-edge binding turns the sheet over top to bottom, so the bottom margin comes first on
      // the back. Otherwise the right margin does. One-sided jobs fill these entries too but don't
      // read them, as LayoutSlotOfPage keeps them on side 0.
      setup->CellTable[1][k][0] = ClampLong(x + left);
      setup->CellTable[1][k][1] = ClampLong(y + bottom);
    } else {
      setup->CellTable[1][k][0] = ClampLong(x + right);
      setup->CellTable[1][k][1] = ClampLong(y + top);
    }
  }
  return 1;
}

// The page's printable area and whole paper at scales (sx, sy), centred in
// the reduced cell.
struct PageSizes {
  // Pixel sizes before scaling, already exchanged if the page lies a quarter turn round. FitW and
  // FitH repeat either the printable or the paper size, whichever the fit is measured by.
  int64_t PrintW, PrintH, PaperW, PaperH, FitW, FitH;
};
// Sets the scale and position from scratch and resets ScaleUnit to thousandths. AlignPageInCell
// works out the available room from these values, so this has to run before it. A printable width
// of 4800 at 500 is 2400; in a 2600 wide cell at 100 it starts at 200. A page larger than the cell
// gets a negative offset and overhangs both sides equally.
void CentreInCell(LayoutState& layout, const PageSizes& p, int64_t sx, int64_t sy) {
  PagePlacement& pl = layout.Placement;
  const int64_t cw = layout.CellWidth, ch = layout.CellHeight;
  const int64_t pw = p.PrintW * sx / kFitUnit, ph = p.PrintH * sy / kFitUnit;
  const int64_t fw = p.PaperW * sx / kFitUnit, fh = p.PaperH * sy / kFitUnit;
  pl.ScaleX = ClampLong(sx);
  pl.ScaleY = ClampLong(sy);
  pl.PageWidth = ClampLong(pw);
  pl.PageHeight = ClampLong(ph);
  pl.PageX = ClampLong(layout.CellX + (cw - pw) / 2);
  pl.PageY = ClampLong(layout.CellY + (ch - ph) / 2);
  pl.FullWidth = ClampLong(fw);
  pl.FullHeight = ClampLong(fh);
  pl.FullX = ClampLong(layout.CellX + (cw - fw) / 2);
  pl.FullY = ClampLong(layout.CellY + (ch - fh) / 2);
  // Unlike PageX and FullX, the centre offsets are relative to the cell, not to the sheet.
  pl.CentreX = ClampLong((cw - p.FitW * sx / kFitUnit) / 2);
  pl.CentreY = ClampLong((ch - p.FitH * sy / kFitUnit) / 2);
  layout.ScaleUnit = kFitUnit;
}

// Moves one axis of the page by the side's shift; without a layout kind the
// part that would leave the printable area is trimmed off, and a part
// trimmed at the start moves the band origin at the page scale.
void ShiftAxis(LONG* position, LONG* size, int64_t shift, int64_t limit, int64_t scale,
               int64_t unit, bool trim, LONG* origin) {
  // Summed in 64 bits and clamped when stored, so a large shift can't wrap round.
  int64_t pos = int64_t{*position} + shift, len = *size;
  if (trim) {
    if (shift < 0 && pos < 0) {
      // The cut is capped at the length, so the size can't go below 0. Position 20 with shift -50
      // gives -30: 30 pixels are cut, the page starts at 0, and at scale 500 of 1000 the origin
      // moves by 60 page pixels.
      const int64_t cut = std::min(-pos, len);
      len -= cut;
      pos += cut;
      if (origin != nullptr && scale > 0)
        *origin = ClampLong(*origin + LayoutMulDiv(cut, unit, scale));
    } else if (shift > 0 && pos + len > limit) {
      // Capped by the shift as well, so an overhang that was there before the shift is not
      // trimmed. With limit 1050, length 200 and position 900, a shift of 20 leaves an overhang of
      // 70 but cuts 20.
      len -= std::min({pos + len - limit, shift, len});
    }
  }
  *position = ClampLong(pos);
  *size = ClampLong(len);
}

// Picks the corner beside the margin that is set alone, in positions numbered 1 to 9 by rows from
// the top left. A bottom margin with no top margin gives 2 * 3 + 0 + 1 = 7, the bottom left. If
// both or neither of a pair are set, the left or top wins. On the back the pair that changes
// places when the sheet is turned over is exchanged first.
int CornerFromMargins(const SheetSettings& sheet, int side, int duplex) {
  int64_t left = sheet.Margins[0], top = sheet.Margins[1], right = sheet.Margins[2],
          bottom = sheet.Margins[3];
  if (side == 1 && duplex == 2) std::swap(left, right);
  if (side == 1 && duplex == 3) std::swap(top, bottom);
  const int col = (right != 0 && left == 0) ? 2 : 0;
  const int row = (bottom != 0 && top == 0) ? 2 : 0;
  return row * 3 + col + 1;
}

// Shared by all devices, so replacing it affects each of them. It is never null, because
// SetNupFrameWriter puts the default in place of a null, and DrawNupFrames calls it without a
// check.
NupFrameWriter g_frameWriter = WriteNupFrames;

}  // namespace

// The table is for portrait, so other orientations exchange rows and columns: 2 pages are 2 rows
// on a portrait sheet and 2 columns on a landscape one. For an unsupported count the result is -1
// and the outputs are still written, as 0.
int GridForPages(PDEV* device, int pages, int orientation, int* rows, int* columns) {
  (void)device;
  const GridRow g = pages >= 0 && pages <= 16 ? kGrids[pages] : kGrids[0];
  int r = g.Rows, c = g.Columns;
  if (orientation != kPortrait) std::swap(r, c);
  if (rows != nullptr) *rows = r;
  if (columns != nullptr) *columns = c;
  return r == 0 ? -1 : pages;
}

// Opposite turns have opposite signs, so going there and back adds up to 0, which the sums in
// ComputeCells count on.
int RotationBetween(int from, int to) {
  if (from == to) return 0;
  return from == kPortrait ? -90 : 90;
}

// Decides whether the sheet should be turned so that its cells suit the pages. Without the shape
// test the count alone decides: grids of 2 and 6 turn the sheet and others don't. It returns -1 if
// the count has no grid, and the orientation it was given if the paper's geometry can't be found.
int ChooseSheetOrientation(PDEV* device, int pages, int shapeTest, int orientation, int paperIndex,
                           int paperKind) {
  (void)paperKind;  // the custom paper is found by its index
  int rows = 0, columns = 0;
  if (GridForPages(device, pages, orientation, &rows, &columns) < 0) return -1;
  if (shapeTest == 0)
    return (rows * columns == 2 || rows * columns == 6) ? Other(orientation) : orientation;
  PaperGeometry g{};
  if (ComputePaperGeometry(device->Devmode, &g, paperIndex, 0, orientation) == 0)
    return orientation;
  const bool paperWide = g.Width > g.Height;
  // Compares the shape of one cell by cross-multiplying. A portrait printable area of 4800 x 6400
  // with 2 rows and 1 column gives 9600 > 6400, a wide cell on tall paper, so the sheet turns.
  // With a 2 x 2 grid 9600 > 12800 fails and it stays.
  const bool cellWide = int64_t{g.PrintableWidth} * rows > int64_t{g.PrintableHeight} * columns;
  return paperWide != cellWide ? Other(orientation) : orientation;
}

// Lays out the sheet and then places the current page. The records are changed in place (margins,
// shifts, order flags, duplex), so a second call needs freshly filled ones or they would be turned
// twice. The closing PlaceLayoutPage reads device->Layout.Setup and Sheet, so setup and sheet
// should be those very records.
int PlaceLayoutCells(PDEV* device, PageSetupRecord* setup, SheetSettings* sheet, int pages,
                     int chooseOrientation) {
  if (device == nullptr || device->Devmode == nullptr) return 0;
  LayoutState& layout = device->Layout;
  DriverDevmode* s = device->Devmode;
  layout.PagesPerSide = -1;
  if (pages <= 0) return 0;
  if (chooseOrientation != 0) {
    const int base = setup->Orientation;
    // Two answers are kept: the orientation the cells' shape asks for and the one the LayoutOption
    // setting leads to. ComputeCells flips CellOrientation when they disagree.
    const int byShape =
        ChooseSheetOrientation(device, pages, 1, base, setup->PaperIndex, setup->PaperKind);
    const int sheetO = ChooseSheetOrientation(device, pages, sheet->LayoutOption, base,
                                              setup->PaperIndex, setup->PaperKind);
    if (byShape < 0 || sheetO < 0) return 0;
    setup->CellOrientationByShape = byShape;
    setup->Orientation = sheetO;
  }
  int rows = 0, columns = 0;
  if (GridForPages(device, pages, setup->Orientation, &rows, &columns) < 0) return 0;
  // Measured for the final orientation and stored in SheetPaper, which ComputeCells and
  // ApplySideShift read.
  if (ComputePaperGeometry(s, &layout.SheetPaper, setup->PaperIndex, 0, setup->Orientation) == 0)
    return 0;
  setup->PrintableLeft = ClampLong(ToPixels(layout.SheetPaper.Left, s->Public.dmPrintQuality));
  setup->PrintableTop = ClampLong(ToPixels(layout.SheetPaper.Top, s->Public.dmYResolution));
  const int factor = sheet->PageFrames != 0 ? kFrameFactor : 1000;
  if (ComputeCells(device, setup, sheet, pages, rows, columns, factor) == 0) return 0;
  // Must be set before PlaceLayoutPage, which returns at once while the count is negative.
  layout.PagesPerSide = pages;
  setup->PagesPerSide = pages;
  PlaceLayoutPage(device);
  return 1;
}

// Finds the page's place on its sheet, counting the front's slots and then the back's. With 4
// pages a side and duplex, count 13 gives 13 % 8 = 5, which is the second slot on the back. The
// count is taken as unsigned, so a very large one doesn't give a negative slot.
int LayoutSlotOfPage(PDEV* device, int pageCount, int pagesPerSide) {
  if (device == nullptr || device->Devmode == nullptr || pagesPerSide <= 0) return 0;
  const int duplex = device->Layout.PagesPerSide >= 0 ? device->Layout.Setup.Duplex
                                                      : device->Devmode->Public.dmDuplex;
  const int64_t span = int64_t{pagesPerSide} * (IsDuplex(duplex) ? 2 : 1);
  const int64_t count = static_cast<int64_t>(static_cast<DWORD>(pageCount));
  return static_cast<int>(count % span);
}

// Works out the current page's placement from the stored sheet and the page count. Since it starts
// afresh, it can be repeated for the same page, and it drops any shift ApplySideShift has added. A
// walk over poster tiles that is under way is left undisturbed by the first-tile step.
void PlaceLayoutPage(PDEV* device) {
  if (!LayoutActive(device)) return;
  LayoutState& layout = device->Layout;
  DriverDevmode* s = device->Devmode;
  const PageSetupRecord& setup = layout.Setup;
  const SheetSettings& sheet = layout.Sheet;
  PagePlacement& pl = layout.Placement;
  PosterTileRecord& tiles = layout.PosterTiles;
  const int pps = std::max(layout.PagesPerSide, 1);
  const bool poster = (s->FeatureFlags & kPosterMode) != 0;
  const bool walking = TilesBeingWalked(tiles);

  // 1. The cell of the page's slot.
  const int slot = LayoutSlotOfPage(device, static_cast<int>(device->LayoutPageCount), pps);
  const int side = std::min(slot / pps, 1);
  const int entry = std::min(slot % pps, 15);
  layout.CellX = setup.CellTable[side][entry][0];
  layout.CellY = setup.CellTable[side][entry][1];
  // Clears the mark left by DrawNupFrames so that this page's frames can be drawn.
  device->PageFlags &= static_cast<BYTE>(~kSheetFramesDrawn);

  // 2. The page's paper and its rotation into the cell.
  PaperGeometry page{};
  const bool havePaper =
      ComputePaperGeometry(s, &page, GetCurrentPaperIndex(s), 0, s->Public.dmOrientation) != 0;
  int64_t rotation = setup.PageRotation;
  if ((s->LayoutOptionBits & kAutoRotate) != 0)
    rotation += RotationBetween(s->Public.dmOrientation, setup.RequestedOrientation);
  const int kind = static_cast<int>(layout.FlagsWord & kLayoutKindMask);
  if ((kind == 9 || kind == 11) && (s->BinderOptionBits & kBinderTurnsPages) != 0) rotation += 180;
  // Cleared before the rotation is stored, since AlignPageInCell reads the rotation later on.
  pl = PagePlacement{};
  pl.Rotation = ClampLong(rotation);
  const int quarter = AngleToQuadrant(pl.Rotation);
  // From here on the page's sizes are in sheet axes, so a page lying on its side has width and
  // height exchanged before it is fitted.
  if (quarter % 2 == 1) {
    std::swap(page.Width, page.Height);
    std::swap(page.PrintableWidth, page.PrintableHeight);
    std::swap(page.Left, page.Top);
  }

  // 3. Fit to the reduced cell.
  const int64_t dpiX = s->Public.dmPrintQuality, dpiY = s->Public.dmYResolution;
  PageSizes p{};
  p.PrintW = ToPixels(page.PrintableWidth, dpiX);
  p.PrintH = ToPixels(page.PrintableHeight, dpiY);
  p.PaperW = ToPixels(page.Width, dpiX);
  p.PaperH = ToPixels(page.Height, dpiY);
  p.FitW = sheet.FitPrintable != 0 ? p.PrintW : p.PaperW;
  p.FitH = sheet.FitPrintable != 0 ? p.PrintH : p.PaperH;
  const int64_t cw = layout.CellWidth, ch = layout.CellHeight;
  int64_t iso = 0, fitX = 0, fitY = 0;
  if (havePaper && p.FitW > 0 && p.FitH > 0 && cw > 0 && ch > 0) {
    // The smaller of the two axis ratios, chosen by cross-multiplying. A 4800 x 7200 page in a
    // 2400 x 3200 cell is limited by its height: 3200 * 1000 / 7200 = 444, while the width alone
    // would allow 500.
    iso = cw * p.FitH >= ch * p.FitW ? ch * kFitUnit / p.FitH : cw * kFitUnit / p.FitW;
    fitX = cw * kFitUnit / p.FitW;
    fitY = ch * kFitUnit / p.FitH;
  }
  const bool zoomed = sheet.ZoomPercent > 0;
  // With a zoom both axes are fitted separately, which gives AlignPageInCell the full room of the
  // cell to place the zoomed page in. Otherwise one scale serves both and the page keeps its
  // shape.
  CentreInCell(layout, p, zoomed ? fitX : iso, zoomed ? fitY : iso);

  // 4. Zoom, or the fit scale.
  int64_t scale = 0, unit = kFitUnit;
  // Scale and unit go together: a zoom of 50 is 50 of 100, while a fit is in thousandths.
  // NoEnlarge caps the fit at full size.
  if (zoomed) {
    scale = sheet.ZoomPercent;
    unit = 100;
  } else {
    scale = sheet.NoEnlarge != 0 ? std::min<int64_t>(iso, kFitUnit) : iso;
  }
  if (iso <= 0) scale = 0;  // no page to scale: nothing is placed

  // 5. Alignment in the cell, or the poster's tiles.
  if (scale != 0) {
    // Setting209 is the alignment, and a nonzero Setting210 replaces it on the back. Unset or out
    // of range values become 1, the top left.
    int align = s->Setting209 != 0 ? s->Setting209 : 1;
    if (side == 1 && s->Setting210 != 0) align = s->Setting210;
    if (align < 1 || align > 9) align = 1;
    const int duplex = setup.Orientation == kLandscape ? OtherDuplex(setup.Duplex) : setup.Duplex;
    int64_t answer = scale;
    if (poster) {
      answer = ComputePosterTiles(device, &layout, &tiles, scale, unit);
    } else if (kind != 0) {
      // With a layout kind the page is centred, unless Setting209 is set and PlacementMode is off.
      const int at = (s->Setting209 == 0 || sheet.PlacementMode != 0) ? 5 : align;
      CentreInCell(layout, p, fitX, fitY);
      answer = AlignPageInCell(device, &pl, &tiles, scale, unit, at, 1);
      if (sheet.PlacementMode != 0) {
        // In this mode the page keeps its whole scaled size instead of the length AlignPageInCell
        // cut to the room available.
        tiles.PageWidth = ClampLong(LayoutMulDiv(p.PrintW, answer, unit));
        tiles.PageHeight = ClampLong(LayoutMulDiv(p.PrintH, answer, unit));
        pl.PageWidth = tiles.PageWidth;
        pl.PageHeight = tiles.PageHeight;
      }
    } else if (layout.PagesPerSide > 1) {
      // Undoes the separate axis fits a zoom may have left above, so the room handed on has the
      // page's own shape.
      CentreInCell(layout, p, iso, iso);
      answer = AlignPageInCell(device, &pl, &tiles, scale, unit, align, 1);
    } else if (s->Setting209 != 0 || s->Setting210 != 0) {
      answer = AlignPageInCell(device, &pl, &tiles, scale, unit, align, 1);
    } else {
      // The corner comes from the sheet's margins. It is turned here, against the page's rotation,
      // so the last argument is 0 to stop AlignPageInCell from turning it again.
      const int corner = RotateAlignment(CornerFromMargins(sheet, side, duplex), -pl.Rotation);
      answer = AlignPageInCell(device, &pl, &tiles, scale, unit, corner, 0);
    }
    // Stored after alignment, not before: AlignPageInCell still needs the fit's ScaleX, ScaleY and
    // ScaleUnit to recover the page's full length.
    layout.ScaleUnit = ClampLong(unit);
    pl.ScaleX = pl.ScaleY = ClampLong(answer);
  } else if (!walking) {
    tiles = PosterTileRecord{};
  }

  // 6. The page's quarter turns.
  layout.QuarterTurns = quarter;
  layout.RotationDegrees = quarter * 90;

  // 7. The first tile's placement; outside poster mode its origin becomes
  // the page's shift.
  layout.PageShiftX = layout.PageShiftY = 0;
  // Selects the first tile just long enough to read its origin, then puts the tiles to rest. The
  // origin is in unscaled page pixels, so it is turned and scaled before it is taken off the
  // page's shift.
  if (tiles.Columns > 0 && tiles.Rows > 0 && !walking) {
    RestartTiles(&tiles);
    NextSelectedTile(&layout, &tiles, poster ? 1 : 0);
    LONG ox = 0, oy = 0;
    if (TileBandOrigin(device, &ox, &oy) != 0 && !poster) {
      layout.TileOriginX = ox;
      layout.TileOriginY = oy;
      const LayoutPoint turned = RotatePointQuarter({ox, oy}, quarter);
      layout.PageShiftX = ClampLong(int64_t{layout.PageShiftX} - LayoutScaleX(device, turned.x));
      layout.PageShiftY = ClampLong(int64_t{layout.PageShiftY} - LayoutScaleY(device, turned.y));
    }
    RestTiles(&tiles);
  }
}

// Positions 1 to 9 become points around the centre, are turned, and go back through x - 3y + 5.
// Position 1 is (-1, 1), which gives -1 - 3 + 5 = 1 when not turned, and 5 is the origin, so it
// stays put. Values out of range come back unchanged.
int RotateAlignment(int position, int degrees) {
  if (position < 1 || position > 9) return position;
  const LayoutPoint p{(position - 1) % 3 - 1, 1 - (position - 1) / 3};
  const LayoutPoint r = RotatePointQuarter(p, AngleToQuadrant(degrees));
  return r.x - 3 * r.y + 5;
}

// Places the page at its final scale within the room the fit left. It expects CentreInCell to have
// run just before, since it reads the room from the centred position. A page smaller than the room
// moves; a larger one stays and has its start hidden through the tile origin. The scale is
// returned as given.
int64_t AlignPageInCell(PDEV* device, PagePlacement* placement, PosterTileRecord* tiles,
                        int64_t scale, int64_t unit, int position, int rotate) {
  LayoutState& layout = device->Layout;
  *tiles = PosterTileRecord{};
  // The page is treated as a single tile. PlaceLayoutPage looks for a first tile when both counts
  // are above 0.
  tiles->Columns = tiles->Rows = 1;
  if (position < 1 || position > 9) position = 5;
  const int at = rotate != 0 ? RotateAlignment(position, placement->Rotation) : position;
  const int column = (at - 1) % 3, row = (at - 1) / 3;
  // Kept at 1 or more because both are used as divisors below.
  const int64_t s = std::max<int64_t>(scale, 1), u = std::max<int64_t>(unit, 1);

  // One axis: the room A the fit left the page, the page's length L at s/u.
  auto axis = [&](LONG cellPos, LONG cellLen, LONG* pagePos, LONG* centre, LONG pageScale,
                  int keypad, LONG* origin, LONG* length) {
    // The page is centred, so the space before it is doubled and taken off the cell. A cell of
    // 2400 at 100 with the page at 300 leaves 2400 - 2 * 200 = 2000.
    const int64_t A = std::max<int64_t>(int64_t{cellLen} - 2 * (int64_t{*pagePos} - cellPos), 0);
    // Undoes the fit scale and applies the final one. For that room of 2000 at 500 of 1000 the
    // full page is 4000, and at 25 of 100 it becomes 1000.
    const int64_t L =
        pageScale > 0 ? LayoutMulDiv(s, LayoutMulDiv(A, layout.ScaleUnit, pageScale), u) : A;
    int64_t move = 0, o = 0;
    if (L < A) {
      // Slack goes before the page: half of it when centred, all of it when aligned to the far
      // side. Here 2000 - 1000 puts a centred page 500 further in.
      move = keypad == 1 ? (A - L) / 2 : (keypad == 2 ? A - L : 0);
    } else if (L > A) {
      // The hidden part is measured in page pixels, hence the division by the scale. At 100 of 100
      // the 4000 page is 2000 too long, so centring hides 1000 at the start and far alignment
      // hides 2000.
      o = keypad == 1 ? LayoutMulDiv(L - A, u, 2 * s)
                      : (keypad == 2 ? LayoutMulDiv(L - A, u, s) : 0);
    }
    *pagePos = ClampLong(int64_t{*pagePos} + move);
    *centre = ClampLong(int64_t{*centre} + move - LayoutMulDiv(s, o, u));
    *origin = ClampLong(o);
    *length = ClampLong(std::min(L, A));
  };
  axis(layout.CellX, layout.CellWidth, &placement->PageX, &placement->CentreX, placement->ScaleX,
       column, &tiles->FirstColumnX, &tiles->PageWidth);
  axis(layout.CellY, layout.CellHeight, &placement->PageY, &placement->CentreY, placement->ScaleY,
       row, &tiles->FirstRowY, &tiles->PageHeight);

  // Copied after both axes have been aligned, so the tile holds the moved positions.
  tiles->PageX = placement->PageX;
  tiles->FullX = placement->FullX;
  tiles->CellX = layout.CellX;
  tiles->PageY = placement->PageY;
  tiles->FullY = placement->FullY;
  tiles->CellY = layout.CellY;
  RestartTiles(tiles);
  NextSelectedTile(&layout, tiles, 0);
  LONG x = 0, y = 0;
  TileBandOrigin(device, &x, &y);
  RestTiles(tiles);
  return scale;
}

// Adds the shift of the page's side to the placement. It adds to what is there, so a second call
// without PlaceLayoutPage in between would shift the page twice. The origin pointers may be null.
void ApplySideShift(PDEV* device, LONG* originX, LONG* originY) {
  if (!LayoutActive(device)) return;
  LayoutState& layout = device->Layout;
  const DriverDevmode* s = device->Devmode;
  const SheetSettings& sheet = layout.Sheet;
  PagePlacement& pl = layout.Placement;
  const int pps = std::max(layout.PagesPerSide, 1);
  const int side =
      LayoutSlotOfPage(device, static_cast<int>(device->LayoutPageCount), pps) / pps == 0 ? 0 : 1;

  int64_t dx = 0, dy = 0;
  if (side == 0) {
    dx = int64_t{sheet.FrontShift[0]} + sheet.PaperOffsets[0];
    dy = int64_t{sheet.FrontShift[1]} + sheet.PaperOffsets[1];
  } else {
    int64_t bx = sheet.BackShift[0], by = sheet.BackShift[1];
    if ((s->FeatureFlags & kMirrorBackShift) != 0) {
      // The back takes the front's shift mirrored across the binding edge.
      bx = sheet.FrontShift[0];
      by = sheet.FrontShift[1];
      const bool portrait = layout.Setup.Orientation != kLandscape;
      const bool longEdge = layout.Setup.Duplex == 2;
      // True for portrait with long-edge binding and for landscape with short-edge binding, where
      // the horizontal shift changes sign. A front shift of {30, 10} becomes {-30, 10} there and
      // {30, -10} otherwise. The paper offsets are added afterwards and are not mirrored.
      if (portrait == longEdge)
        bx = -bx;
      else
        by = -by;
    }
    dx = bx + sheet.PaperOffsets[2];
    dy = by + sheet.PaperOffsets[3];
  }

  const bool kind = (layout.FlagsWord & kLayoutKindMask) != 0;
  const int64_t limitX = ToPixels(layout.SheetPaper.PrintableWidth, s->Public.dmPrintQuality);
  const int64_t limitY = ToPixels(layout.SheetPaper.PrintableHeight, s->Public.dmYResolution);
  // Trimming is for pages without a layout kind. With a kind the page moves whole and the shift is
  // also recorded in SideShift.
  ShiftAxis(&pl.PageX, &pl.PageWidth, dx, limitX, pl.ScaleX, layout.ScaleUnit, !kind, originX);
  ShiftAxis(&pl.PageY, &pl.PageHeight, dy, limitY, pl.ScaleY, layout.ScaleUnit, !kind, originY);
  if (kind) {
    layout.Setup.SideShift[0] = ClampLong(dx);
    layout.Setup.SideShift[1] = ClampLong(dy);
  }
  // The paper outline and the cell move by the full shift and are not trimmed with the page.
  pl.FullX = ClampLong(pl.FullX + dx);
  pl.FullY = ClampLong(pl.FullY + dy);
  layout.CellX = ClampLong(layout.CellX + dx);
  layout.CellY = ClampLong(layout.CellY + dy);
}

// Runs once for each page and, where a new sheet begins, lays it out again if the settings ask for
// a different one. The new records are built apart from the stored ones, so the old layout remains
// in use if filling fails or nothing relevant has changed.
void LayoutStartSheet(PDEV* device) {
  if (!LayoutActive(device)) return;
  LayoutState& layout = device->Layout;
  DriverDevmode* s = device->Devmode;
  // PageChecked stays set until EndLayoutPage, so repeated calls for one page neither count it
  // twice nor place it again.
  if (layout.PageChecked != 0 || TilesBeingWalked(layout.PosterTiles)) return;
  layout.PageChecked = 1;
  ++layout.LaidOutPages;

  const SheetSettings& current = layout.Sheet;
  const bool keep =
      current.ScalingOn != 0 && current.OrderFlags[0] != 0 && current.OrderFlags[1] != 0;
  const int pps = layout.PagesPerSide;
  // The document's first page uses the layout already made. After that a sheet begins at slot 0
  // or, when a cover is requested, on any page once the document count reaches CoverValues[0],
  // with a negative value taken as 0.
  const bool newSheet =
      device->DocumentPageCount != 0 &&
      (current.CoverRequested != 0
           ? device->DocumentPageCount >=
                 static_cast<DWORD>(std::max<LONG>(current.CoverValues[0], 0))
           : LayoutSlotOfPage(device, static_cast<int>(device->LayoutPageCount), pps) == 0);
  if (keep || !newSheet) {
    PlaceLayoutPage(device);
    return;
  }

  const LayoutRequest request = MakeLayoutRequest(s);
  PageSetupRecord next{};
  SheetSettings nextSheet{};
  FillSheetSettings(device, &nextSheet, request);
  if (FillPageSetupRecord(device, &next, request) == 0) {
    PlaceLayoutPage(device);
    return;
  }
  const int pages = DecidePagesPerSide(s, request);
  const PageSetupRecord& cur = layout.Setup;
  // Carries over all fields that come before PaperValueText, so moving a field across that point
  // in PageSetupRecord changes what is kept.
  if (current.ScalingOn != 0) std::memcpy(&next, &cur, offsetof(PageSetupRecord, PaperValueText));
  if (current.OrderFlags[0] != 0) {
    // Reverses the flip ComputeCells may have made, to get back the cell's natural shape. Both
    // orientations are then set to it, so ComputeCells will not flip it again.
    int o = cur.CellOrientation;
    if (cur.CellOrientationByShape != cur.Orientation) o = Other(o);
    next.CellOrientationByShape = next.Orientation = o;
  } else if (pages > 0) {
    const int base = next.Orientation;
    const int byShape =
        ChooseSheetOrientation(device, pages, 1, base, next.PaperIndex, next.PaperKind);
    const int sheetO = ChooseSheetOrientation(device, pages, nextSheet.LayoutOption, base,
                                              next.PaperIndex, next.PaperKind);
    // A count without a grid answers -1, which leaves the orientations as filled.
    if (byShape > 0) next.CellOrientationByShape = byShape;
    if (sheetO > 0) next.Orientation = sheetO;
  }
  if (current.OrderFlags[1] != 0) next.RequestedOrientation = cur.RequestedOrientation;

  bool differs = pages != pps || next.PaperId != cur.PaperId || next.PaperKind != cur.PaperKind;
  if (!differs) {
    // This paper kind is compared by its measurements and not by orientation.
    if (cur.PaperKind == 3)
      differs = next.PaperLength != cur.PaperLength || next.PaperWidth != cur.PaperWidth;
    else
      differs = next.Orientation != cur.Orientation ||
                next.CellOrientationByShape != cur.CellOrientationByShape;
  }
  if (!differs) {
    PlaceLayoutPage(device);
    return;
  }
  if (next.PaperLength == 0 || next.PaperWidth == 0) {
    // A missing size is taken from the sheet in force, provided it uses the same paper index.
    next.PaperLength = cur.PaperIndex == next.PaperIndex ? cur.PaperLength : next.PaperLength;
    next.PaperWidth = cur.PaperIndex == next.PaperIndex ? cur.PaperWidth : next.PaperWidth;
  }
  // The references cur and current point into these records, so comparisons with the old sheet
  // must be finished before this assignment.
  layout.Setup = next;
  layout.Sheet = nextSheet;
  if ((layout.FlagsWord & kLayoutKindMask) != 0) layout.Sheet.PageFrames = 0;
  // The orientations were settled above, so 0 tells it not to choose again. If it fails, the
  // layout is left inactive.
  PlaceLayoutCells(device, &layout.Setup, &layout.Sheet, pages, 0);
}

// Releases the mark set by LayoutStartSheet so that the next page is checked.
void EndLayoutPage(PDEV* device) {
  if (LayoutActive(device)) device->Layout.PageChecked = 0;
}

LONG LayoutScaleX(PDEV* device, LONG length) {
  if (!ScalesLengths(device)) return length;
  const LayoutState& l = device->Layout;
  return ClampLong(LayoutMulDiv(length, l.Placement.ScaleX, l.ScaleUnit));
}
LONG LayoutScaleY(PDEV* device, LONG length) {
  if (!ScalesLengths(device)) return length;
  const LayoutState& l = device->Layout;
  return ClampLong(LayoutMulDiv(length, l.Placement.ScaleY, l.ScaleUnit));
}
// Scales both ends and subtracts, instead of scaling the length. Spans 0 to 5 and 5 to 10 then
// share the same scaled edge at 5, and rounding leaves no gap or overlap between them.
LONG LayoutScaleSpanX(PDEV* device, LONG position, LONG length) {
  if (!ScalesLengths(device)) return length;
  const LayoutState& l = device->Layout;
  const int64_t end = int64_t{position} + length;
  return ClampLong(LayoutMulDiv(end, l.Placement.ScaleX, l.ScaleUnit) -
                   LayoutMulDiv(position, l.Placement.ScaleX, l.ScaleUnit));
}
LONG LayoutScaleSpanY(PDEV* device, LONG position, LONG length) {
  if (!ScalesLengths(device)) return length;
  const LayoutState& l = device->Layout;
  const int64_t end = int64_t{position} + length;
  return ClampLong(LayoutMulDiv(end, l.Placement.ScaleY, l.ScaleUnit) -
                   LayoutMulDiv(position, l.Placement.ScaleY, l.ScaleUnit));
}

// Finds where the page's own (0, 0) falls on the sheet, including the part hidden before the
// visible area.
LayoutPoint PageOriginOnSheet(const LayoutState& layout) {
  const PagePlacement& pl = layout.Placement;
  const int back = (4 - AngleToQuadrant(pl.Rotation)) % 4;
  int64_t x = pl.PageX, y = pl.PageY;
  // The tile origin is in page axes and page pixels, so it is turned to the sheet's axes before it
  // is scaled and subtracted.
  const LayoutPoint hidden = RotatePointQuarter({layout.TileOriginX, layout.TileOriginY}, back);
  if (layout.ScaleUnit > 0) {
    x -= LayoutMulDiv(hidden.x, pl.ScaleX, layout.ScaleUnit);
    y -= LayoutMulDiv(hidden.y, pl.ScaleY, layout.ScaleUnit);
  }
  if (back != 0) {
    // Turning the top left corner (-1, -1) shows which corner of the placed area the page starts
    // from, and (c + 1) / 2 makes that 0 or 1. For a half turn it is (1, 1), so the full width and
    // height are added.
    const LayoutPoint corner = RotatePointQuarter({-1, -1}, back);
    x += int64_t{pl.PageWidth} * ((corner.x + 1) / 2);
    y += int64_t{pl.PageHeight} * ((corner.y + 1) / 2);
  }
  return {ClampLong(x), ClampLong(y)};
}

// Rectangles that merely touch count as empty: 0 to 10 and 10 to 20 give left 10 and right 10. An
// empty result comes back as all zeros, whatever its position was.
RECTL IntersectRect(const RECTL& a, const RECTL& b) {
  const RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return RECTL{0, 0, 0, 0};
  return r;
}

// Gives the visible part of the page in the page's own unscaled pixels, narrowed to rect if there
// is one. When it returns 0, out has not been written.
int ClipToLayoutCell(PDEV* device, RECTL* out, const RECTL* rect) {
  if (!LayoutActive(device) || out == nullptr) return 0;
  const LayoutState& l = device->Layout;
  if (l.Sheet.PlacementMode != 0) return 0;
  if (l.Placement.ScaleX <= 0 || l.Placement.ScaleY <= 0 || l.ScaleUnit <= 0) return 0;
  // Undoes the placement scale: 1000 sheet pixels at 500 of 1000 are 2000 page pixels. The two
  // lengths are then exchanged for an odd quarter turn, because the placement is in sheet axes.
  int64_t w = LayoutMulDiv(l.Placement.PageWidth, l.ScaleUnit, l.Placement.ScaleX);
  int64_t h = LayoutMulDiv(l.Placement.PageHeight, l.ScaleUnit, l.Placement.ScaleY);
  if (l.QuarterTurns % 2 == 1) std::swap(w, h);
  RECTL cell{l.TileOriginX, l.TileOriginY, ClampLong(l.TileOriginX + w),
             ClampLong(l.TileOriginY + h)};
  *out = rect != nullptr ? IntersectRect(cell, *rect) : cell;
  return 1;
}

int ComputeNupFrames(PDEV* device, NupFrameShapes* shapes) {
  if (!LayoutActive(device) || shapes == nullptr) return 0;
  const PagePlacement& pl = device->Layout.Placement;
  // Drawn once the page's rotation and scale are undone, so in sheet units
  // from the page's own origin.
  const LayoutPoint origin = PageOriginOnSheet(device->Layout);
  const int64_t x = int64_t{pl.FullX} - origin.x, y = int64_t{pl.FullY} - origin.y;
  const int64_t w = pl.FullWidth, h = pl.FullHeight;
  if (w <= 0 || h <= 0) return 0;
  // Recovers the room the frame factor took from the cell and uses a quarter of it as the shadow's
  // width. For a width of 980 that is (1000 - 980) / 4 = 5.
  const int64_t t = (w * 1000 / kFrameFactor - w) / 4;
  const int64_t u = (h * 1000 / kFrameFactor - h) / 4;
  shapes->Frame = {ClampLong(x), ClampLong(y), ClampLong(x + w), ClampLong(y + h)};
  shapes->RightShadow = {ClampLong(x + w), ClampLong(y + u), ClampLong(x + w + t),
                         ClampLong(y + h + u)};
  shapes->BottomShadow = {ClampLong(x + t), ClampLong(y + h), ClampLong(x + w + t),
                          ClampLong(y + h + u)};
  // Negated in 64 bits, so the lowest 32-bit value can't overflow.
  shapes->UndoRotation = ClampLong(-int64_t{pl.Rotation});
  return 1;
}

// Returns the writer it replaces so that a caller can put it back. A null restores the default.
NupFrameWriter SetNupFrameWriter(NupFrameWriter writer) {
  const NupFrameWriter before = g_frameWriter;
  g_frameWriter = writer != nullptr ? writer : WriteNupFrames;
  return before;
}

int DrawNupFrames(PDEV* device) {
  if (!LayoutActive(device)) return 0;
  if (device->Layout.Sheet.PageFrames == 0 || (device->PageFlags & kFramePageStartPending) == 0 ||
      (device->PageFlags & kSheetFramesDrawn) != 0)
    return 0;
  // Marked before the shapes are computed, so a failed attempt is not repeated until
  // PlaceLayoutPage clears the mark.
  device->PageFlags |= kSheetFramesDrawn;
  NupFrameShapes shapes{};
  if (ComputeNupFrames(device, &shapes) == 0) return 0;
  return g_frameWriter(device, shapes);
}

// Gives the page scale as a factor, or its reciprocal to undo it: 500 of 1000 is 0.5, or 2 when
// inverse. When it returns 0, out has not been written.
int SetFrameScale(PDEV* device, int inverse, FrameScale* out) {
  if (!LayoutActive(device) || out == nullptr) return 0;
  const LayoutState& l = device->Layout;
  if (l.Placement.ScaleX <= 0 || l.Placement.ScaleY <= 0 || l.ScaleUnit <= 0) return 0;
  const float unit = static_cast<float>(l.ScaleUnit);
  if (inverse != 0) {
    out->X = unit / static_cast<float>(l.Placement.ScaleX);
    out->Y = unit / static_cast<float>(l.Placement.ScaleY);
  } else {
    out->X = static_cast<float>(l.Placement.ScaleX) / unit;
    out->Y = static_cast<float>(l.Placement.ScaleY) / unit;
  }
  out->ThenUnitScale = inverse != 0 ? 1 : 0;
  return 1;
}

LayoutOriginValues GetLayoutOriginValues(const LayoutState& layout, int dpiX) {
  const SheetSettings& sheet = layout.Sheet;
  LayoutOriginValues v{};
  v.ShiftStep = ClampLong(ToPixels(sheet.Setting206, dpiX));
  v.CentreOffset = sheet.Gutter;
  v.Creep = static_cast<DWORD>(sheet.Setting253);
  // Just the low 16 bits decide the switch, though Creep itself keeps the whole value.
  v.CreepSwitch = (v.Creep & 0xFFFF) != 0 ? 1 : 0;
  // OR-ing the four shifts tests them together: any nonzero one, negative included, turns the
  // switch on.
  v.StoredShiftSwitch =
      (sheet.FrontShift[0] | sheet.FrontShift[1] | sheet.BackShift[0] | sheet.BackShift[1]) != 0
          ? 1
          : 0;
  v.AlternateConditions[0] = sheet.CoverValues[1];
  v.AlternateConditions[1] = sheet.BinderCover;
  v.AlternateOffset[0] = sheet.PaperOffsets[0];
  v.AlternateOffset[1] = sheet.PaperOffsets[1];
  return v;
}

int CoverInsertSheets(int coverKind) {
  (void)coverKind;
  return 0;
}
