// The page layout record: how the application's pages are placed on the
// printer's sheets (pages per side, layout kinds that reorder pages, the
// sheet's setup and settings). The record lives in the device state and
// travels with every device-state snapshot to the job processor, which reads
// it at fixed offsets, so every field below keeps its offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/render/layout/paper_geometry.h"
#include "interface/driver_devmode.h"

struct PDEV;

// The current page's place on the sheet.
struct PagePlacement {
  LONG ScaleX, ScaleY;                       // in units of ScaleUnit
  LONG PageX, PageY;                         // on the sheet
  LONG PageWidth, PageHeight;                // scaled
  LONG FullX, FullY, FullWidth, FullHeight;  // the page's whole paper, scaled
  LONG CentreX, CentreY;
  LONG Rotation;  // degrees
};
static_assert(sizeof(PagePlacement) == 52);

// The setup of one sheet: paper, duplex, source, destination, orientations
// and the cell table. Also written to the job processor's sort files.
struct PageSetupRecord {
  LONG SheetPaperBlock[5];  // copy of PaperId..PaperKind once the paper is chosen
  LONG PaperId;
  LONG PaperIndex;
  LONG PaperLength;         // 0.1 mm
  LONG PaperWidth;          // 0.1 mm
  LONG PaperKind;           // 3 custom size, else 0
  BYTE PaperValueText[44];  // the job processor's
  LONG DuplexAllowed;
  LONG Duplex;  // 1 simplex, 2 long edge, 3 short edge
  LONG Source;
  LONG SlotIndex;
  LONG Destination;
  LONG SecondSource;
  BYTE InsertionGroup[4];  // the job processor's
  LONG CellOrientationByShape;
  LONG Orientation;  // of the sheet, 1 or 2
  LONG RequestedOrientation;
  LONG CellOrientation;
  LONG PageRotation;  // degrees
  LONG Rotate180;
  LONG CellTable[2][16][2];  // cell origins on the printable area, then on the paper
  LONG SideShift[2];
  LONG PrintableLeft;  // device pixels
  LONG PrintableTop;
  LONG PagesPerSide;
};
static_assert(sizeof(PageSetupRecord) == 412);
static_assert(offsetof(PageSetupRecord, PaperId) == 20);
static_assert(offsetof(PageSetupRecord, PaperKind) == 36);
static_assert(offsetof(PageSetupRecord, DuplexAllowed) == 84);
static_assert(offsetof(PageSetupRecord, Source) == 92);
static_assert(offsetof(PageSetupRecord, SecondSource) == 104);
static_assert(offsetof(PageSetupRecord, CellOrientationByShape) == 112);
static_assert(offsetof(PageSetupRecord, Rotate180) == 132);
static_assert(offsetof(PageSetupRecord, CellTable) == 136);
static_assert(offsetof(PageSetupRecord, SideShift) == 392);
static_assert(offsetof(PageSetupRecord, PrintableLeft) == 400);
static_assert(offsetof(PageSetupRecord, PagesPerSide) == 408);

// The sheet's layout settings, lengths in device pixels.
struct SheetSettings {
  LONG FillByRows;
  LONG RowsTopDown;
  LONG ColumnsLeftToRight;
  LONG CoverRequested;
  LONG CoverValues[2];
  LONG ScalingOn;
  LONG OrderFlags[2];
  LONG PageFrames;
  LONG SecondFrame;  // stays 0
  LONG LayoutOption;
  LONG Margins[4];  // left, top, right, bottom
  LONG NoEnlarge;
  LONG ZoomPercent;  // 0 = fit
  LONG CellGap;
  LONG Setting206;
  LONG Gutter;
  LONG Setting253;
  LONG BinderCover;
  LONG Reserved92;
  LONG PlacementMode;
  LONG FitPrintable;
  LONG TileOverlap[2];
  LONG TileMask;
  LONG FeatureBit30;
  LONG BlankSidePass;
  LONG FrontShift[2];
  LONG BackShift[2];
  LONG PaperOffsets[4];
};
static_assert(sizeof(SheetSettings) == 156);
static_assert(offsetof(SheetSettings, Margins) == 48);
static_assert(offsetof(SheetSettings, NoEnlarge) == 64);
static_assert(offsetof(SheetSettings, Gutter) == 80);
static_assert(offsetof(SheetSettings, BinderCover) == 88);
static_assert(offsetof(SheetSettings, PlacementMode) == 96);
static_assert(offsetof(SheetSettings, TileOverlap) == 104);
static_assert(offsetof(SheetSettings, BlankSidePass) == 120);
static_assert(offsetof(SheetSettings, FrontShift) == 124);
static_assert(offsetof(SheetSettings, BackShift) == 132);
static_assert(offsetof(SheetSettings, PaperOffsets) == 140);

// The poster tile grid and its cursor; lengths in page units of the
// placement unless said otherwise. Outside poster mode it holds the single
// tile that aligns a page in its cell.
struct PosterTileRecord {
  LONG Columns, Rows;
  LONG FirstColumnX;   // 0 in poster mode; the aligned page's hidden overflow otherwise
  LONG SecondColumnX;  // origin of the second column
  LONG StepX;          // from each further column to the next
  LONG FirstRowY, SecondRowY, StepY;
  LONG CentreX, CentreY;  // centring of the page on the grid, sheet pixels
  LONG PageX, FullX, CellX;
  LONG PageY, FullY, CellY;
  LONG CursorColumn;  // 1-based; 0 with the row at rest
  LONG CursorRow;
  LONG PageWidth, PageHeight;  // scaled
};
static_assert(sizeof(PosterTileRecord) == 80);
static_assert(offsetof(PosterTileRecord, CentreX) == 32);
static_assert(offsetof(PosterTileRecord, PageX) == 40);
static_assert(offsetof(PosterTileRecord, PageY) == 52);
static_assert(offsetof(PosterTileRecord, CursorColumn) == 64);
static_assert(offsetof(PosterTileRecord, PageWidth) == 72);

struct LayoutState {
  PagePlacement Placement;
  BYTE Reserved52[4];
  PagePlacement* PlacementRef;  // this record's own Placement
  LONG LaidOutPages;
  LONG PageChecked;
  LONG VariantA;
  LONG VariantB;
  DWORD FlagsWord;
  PosterTileRecord PosterTiles;
  PageSetupRecord Setup;
  SheetSettings Sheet;
  // The setup's orientation block (its offsets 112 to 135) at the first page
  // of the document; the sheet rotation is its fifth word.
  LONG FirstSheetBlock[4];
  LONG SheetRotation;
  LONG FirstSheetBlockEnd;
  LONG InitScale[2];  // 1000 each after InitLayout
  PaperGeometry SheetPaper;
  LONG CellWidth, CellHeight;
  LONG CellX, CellY;
  LONG PagesPerSide;  // -1 = no layout
  LONG QuarterTurns;
  LONG RotationDegrees;
  LONG PageShiftX, PageShiftY;
  LONG ScaleUnit;
  LONG CellInsetX, CellInsetY;
  LONG TileOriginX, TileOriginY;
  BYTE Reserved860[4];
};

// Whether pages are laid out (several to a side, fitted, zoomed, as poster
// tiles or reordered): no layout is a negative pages-per-side.
inline bool LaysOutPages(const LayoutState& layout) {
  return layout.PagesPerSide >= 0;
}
static_assert(sizeof(LayoutState) == 864);
static_assert(offsetof(LayoutState, PlacementRef) == 56);
static_assert(offsetof(LayoutState, LaidOutPages) == 64);
static_assert(offsetof(LayoutState, PageChecked) == 68);
static_assert(offsetof(LayoutState, VariantA) == 72);
static_assert(offsetof(LayoutState, VariantB) == 76);
static_assert(offsetof(LayoutState, FlagsWord) == 80);
static_assert(offsetof(LayoutState, PosterTiles) == 84);
static_assert(offsetof(LayoutState, Setup) == 164);
static_assert(offsetof(LayoutState, Sheet) == 576);
static_assert(offsetof(LayoutState, FirstSheetBlock) == 732);
static_assert(offsetof(LayoutState, SheetRotation) == 748);
static_assert(offsetof(LayoutState, InitScale) == 756);
static_assert(offsetof(LayoutState, SheetPaper) == 764);
static_assert(offsetof(LayoutState, CellWidth) == 804);
static_assert(offsetof(LayoutState, CellX) == 812);
static_assert(offsetof(LayoutState, PagesPerSide) == 820);
static_assert(offsetof(LayoutState, QuarterTurns) == 824);
static_assert(offsetof(LayoutState, RotationDegrees) == 828);
static_assert(offsetof(LayoutState, PageShiftX) == 832);
static_assert(offsetof(LayoutState, ScaleUnit) == 840);
static_assert(offsetof(LayoutState, CellInsetX) == 844);
static_assert(offsetof(LayoutState, TileOriginX) == 852);

// FlagsWord bits.
inline constexpr DWORD kLayoutKindMask = 0xFF;
inline constexpr DWORD kLayoutReverseSides = 0x400;
inline constexpr DWORD kLayoutReverseSheets = 0x800;
inline constexpr DWORD kLayoutBlankSidePass = 0x8000;

// A layout kind and its variant flags, from the settings' LayoutKind.
struct LayoutKindRule {
  int Kind;
  int VariantA;
  int VariantB;
};
LayoutKindRule LayoutKindOf(const DriverDevmode* settings);

// Zeroes the record and sets its defaults; PagesPerSide = the value, 1 for
// 0 and -1 for a negative one.
void InitLayout(LayoutState* layout, int pagesPerSide);
// The whole record, with the destination's PlacementRef pointing at itself.
void CopyLayoutState(LayoutState* destination, const LayoutState* source);
// The sheet layout for the device's current settings; 0 when a paper the
// layout needs can't be had.
int SetupLayout(PDEV* device);

// What SetupLayout asks of the settings.
struct LayoutRequest {
  int PagesPerSide;
  int Orientation;
  int Rotate180;
  int ForcedOrientation;  // 0 none, 1 portrait, 2 landscape
  LayoutKindRule Kind;
  bool CoverFirst;      // a cover at the first page
  bool CoverInsertion;  // cover sheets inserted
  bool ForcesDuplex;
  int Zoom;  // -1 keeps the setting
};
LayoutRequest MakeLayoutRequest(const DriverDevmode* settings);
// The pages per side a request lays out, -1 for no layout.
int DecidePagesPerSide(const DriverDevmode* settings, const LayoutRequest& request);
int FillPageSetupRecord(PDEV* device, PageSetupRecord* record, const LayoutRequest& request);
void FillSheetSettings(PDEV* device, SheetSettings* sheet, const LayoutRequest& request);

struct LayoutPoint {
  LONG x, y;
};
LayoutPoint RotatePointQuarter(LayoutPoint point, int quarterTurns);
// Whole quarter turns in the angle (truncated toward zero), modulo 4 into 0..3.
int AngleToQuadrant(int degrees);
