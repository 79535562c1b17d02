// The page layout record: its initialisation and copy, the layout kinds and
// FlagsWord, and the setup of a sheet layout from the settings record. The
// placement of cells and pages on the sheet is done by the placement code;
// until it exists a laid-out sheet holds one page over the whole sheet.
#include "graphics/render/layout/layout_state.h"

#include <cstring>

#include "graphics/render/device/pdev.h"
#include "graphics/render/layout/page_placement.h"
#include "library/compiled/description_queries.h"

namespace {

// FeatureFlags bits the layout reads.
constexpr DWORD kFillByColumns = 0x8;
constexpr DWORD kColumnsRightToLeft = 0x10;
constexpr DWORD kRowsBottomUp = 0x20;
constexpr DWORD kScalingBits = 0xC0;
constexpr DWORD kSheetMarginKeepsFit = 0x2000;
constexpr DWORD kFitScaling = 0x20000;
constexpr DWORD kPosterTiles = 0x40000;
constexpr DWORD kFeatureBit30 = 0x40000000;
constexpr DWORD kMirrorBackShift = 0x80000000;

constexpr WORD kBlankSidePassAsked = 0x1000;
constexpr WORD kBlankSideKinds = 0x700;
constexpr WORD kCoverAtFirstPage = 0x1000;
constexpr DWORD kCoverInsertionBits = 0x7;
constexpr BYTE kPageFramesBit = 0x80;
constexpr WORD kSubpageBinding = 0x1;
constexpr WORD kNoEnlargeBit = 0x2;
constexpr BYTE kBestFitBit = 0x8;

// Kinds that place every page by itself; all others compose two pages a side.
bool PlacesPagesOneByOne(int kind) {
  return kind == 0 || kind == 7;
}
bool IsBooklet(int kind) {
  return kind == 1 || kind == 4;
}
bool IsBinderKind(int kind) {
  return kind == 9 || kind == 11;
}

bool AnySheetMargin(const DriverDevmode* s) {
  return s->Setting86 != 0 || s->Setting87 != 0 || s->Setting88 != 0 || s->Setting89 != 0;
}

LONG ToPixels(int64_t value720, int64_t dpi) {
  return static_cast<LONG>(value720 * dpi / 720);
}

LONG OrOne(int value) {
  return value == -1 ? 1 : value;
}

// Duplex forced by the paper's feed: short edge first turns on the short
// edge, anything else the long edge.
int DuplexByFeed(DriverDevmode* settings, int paper) {
  return GetPaperFeed(settings, paper) == 0 ? 3 : 2;
}

}  // namespace

LayoutKindRule LayoutKindOf(const DriverDevmode* settings) {
  const int kind = settings->LayoutKind & 0xFF;
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      return {kind, 0, 0};
    case 5:
      return {1, 1, 0};
    case 6:
      return {4, 1, 0};
    case 7:
      return {7, 0, 0};
    case 8:
      return {8, 0, 1};
    case 9:
      return {(settings->OptionBitsC & 0xE) != 0 ? 11 : 9, 0, 0};
    case 10:
      return {9, 1, 0};
    case 11:
      return {11, 0, 0};
    default:
      return {0, 0, 0};
  }
}

void InitLayout(LayoutState* layout, int pagesPerSide) {
  std::memset(static_cast<void*>(layout), 0, sizeof *layout);
  layout->PlacementRef = &layout->Placement;
  layout->ScaleUnit = 1000;
  layout->InitScale[0] = layout->InitScale[1] = 1000;
  layout->PagesPerSide = pagesPerSide == 0 ? 1 : (pagesPerSide < 0 ? -1 : pagesPerSide);
}

void CopyLayoutState(LayoutState* destination, const LayoutState* source) {
  std::memcpy(static_cast<void*>(destination), source, sizeof *destination);
  destination->PlacementRef = &destination->Placement;
}

LayoutRequest MakeLayoutRequest(const DriverDevmode* s) {
  LayoutRequest r{};
  r.PagesPerSide = s->NupSetting & 0x3F;
  r.Orientation = s->Public.dmOrientation;
  r.Rotate180 = s->OrientationBits & 0x1;
  r.ForcedOrientation = (s->LayoutOptionBits >> 6) & 0x3;
  if (r.ForcedOrientation == 3) r.ForcedOrientation = 0;
  r.Kind = LayoutKindOf(s);
  r.CoverFirst = (s->CoverWordA & kCoverAtFirstPage) != 0;
  r.CoverInsertion = (s->OptionWordB & kCoverInsertionBits) != 0;
  r.ForcesDuplex = IsBooklet(r.Kind.Kind) || IsBinderKind(r.Kind.Kind);
  // The zoom of the sheet: fit the cell unless a case below keeps the page's
  // own size or the setting stands.
  const DWORD f = s->FeatureFlags;
  r.Zoom = 0;
  // Margins that lay out a page by themselves keep its size; pages placed
  // several to a side are fitted to their cells between the margins, or a
  // page at its own size would show a corner of itself in each cell.
  const bool severalToASide = PlacesPagesOneByOne(r.Kind.Kind) && r.PagesPerSide >= 2;
  if (AnySheetMargin(s) && (f & kSheetMarginKeepsFit) == 0 && !severalToASide) r.Zoom = 100;
  if ((f & kFeatureBit30) != 0 || r.CoverInsertion) r.Zoom = 100;
  if ((f & (kPosterTiles | kFitScaling)) != 0) r.Zoom = -1;
  return r;
}

void FillSheetSettings(PDEV* device, SheetSettings* sheet, const LayoutRequest& request) {
  const DriverDevmode* s = device->Devmode;
  const int64_t dpiX = s->Public.dmPrintQuality, dpiY = s->Public.dmYResolution;
  const DWORD f = s->FeatureFlags;
  SheetSettings t{};
  t.FillByRows = (f & kFillByColumns) == 0;
  t.RowsTopDown = (f & kRowsBottomUp) == 0;
  t.ColumnsLeftToRight = (f & kColumnsRightToLeft) == 0;
  t.CoverRequested = request.CoverFirst || request.CoverInsertion;
  t.ScalingOn = (f & (kScalingBits | kFitScaling)) != 0;
  t.PageFrames = (s->NupSetting & kPageFramesBit) != 0 && PlacesPagesOneByOne(request.Kind.Kind);
  t.LayoutOption = (s->LayoutOptionBits & kBestFitBit) != 0;
  t.Margins[0] = ToPixels(s->Setting86, dpiX);
  t.Margins[1] = ToPixels(s->Setting88, dpiY);
  t.Margins[2] = ToPixels(s->Setting87, dpiX);
  t.Margins[3] = ToPixels(s->Setting89, dpiY);
  t.NoEnlarge = (s->LayoutOptionBits2 & kNoEnlargeBit) != 0;
  t.ZoomPercent = request.Zoom != -1 ? request.Zoom : s->Setting96;
  t.CellGap = ToPixels(s->Setting90, dpiX);
  t.Setting206 = s->Setting206;
  t.Gutter = ToPixels(s->Setting212, dpiX);
  t.Setting253 = static_cast<LONG>(s->Setting253);
  t.PlacementMode = s->Setting207 == 1;
  t.FitPrintable = (f & kFitScaling) != 0;
  t.TileOverlap[0] = ToPixels(s->Setting203, dpiX);
  t.TileOverlap[1] = ToPixels(s->Setting204, dpiY);
  t.TileMask = static_cast<LONG>(s->Setting205);
  t.FeatureBit30 = (f & kFeatureBit30) != 0;
  t.BlankSidePass = (s->CoverWordB & kBlankSidePassAsked) != 0;
  t.FrontShift[0] = ToPixels(s->SheetMargins[0], dpiX);
  t.FrontShift[1] = ToPixels(s->SheetMargins[1], dpiY);
  if ((f & kMirrorBackShift) != 0) {
    t.BackShift[0] = -t.FrontShift[0];
    t.BackShift[1] = t.FrontShift[1];
  } else {
    t.BackShift[0] = ToPixels(s->SheetMargins[2], dpiX);
    t.BackShift[1] = ToPixels(s->SheetMargins[3], dpiY);
  }
  std::memcpy(sheet, &t, sizeof t);
}

int FillPageSetupRecord(PDEV* device, PageSetupRecord* record, const LayoutRequest& request) {
  DriverDevmode* s = device->Devmode;
  PageSetupRecord r{};
  int paper = GetCurrentPaperIndex(s);
  switch ((s->FeatureFlags & kScalingBits) >> 6) {
    case 1:
      paper = s->Setting94;
      break;
    case 2: {
      // The sheet that holds two pages side by side.
      const int found = FindPaperBySize(s, 2 * s->Public.dmPaperWidth, s->Public.dmPaperLength, 10);
      if (found < 0) return 0;
      paper = found;
      break;
    }
    default:
      break;
  }
  r.PaperIndex = paper;
  r.PaperId = GetPaperId(s, paper);
  const bool custom = IsCustomPaperIndex(s, paper) != 0;
  r.PaperKind = custom ? 3 : 0;
  if (paper == GetCurrentPaperIndex(s)) {
    r.PaperLength = s->Public.dmPaperLength;
    r.PaperWidth = s->Public.dmPaperWidth;
  }
  std::memcpy(r.SheetPaperBlock, &r.PaperId, sizeof r.SheetPaperBlock);

  int duplex = s->Public.dmDuplex >= 1 && s->Public.dmDuplex <= 3 ? s->Public.dmDuplex : 1;
  if (IsBooklet(request.Kind.Kind)) duplex = 2;
  if (IsBinderKind(request.Kind.Kind)) duplex = DuplexByFeed(s, paper);
  r.Duplex = duplex;
  r.DuplexAllowed = (request.ForcesDuplex || (s->LayoutOptionBits2 & kSubpageBinding) != 0) ? 1 : 0;
  r.Source = OrOne(GetInputSlotValue(s, s->InputSlotIndex));
  r.SlotIndex = s->InputSlotIndex;
  r.Destination = OrOne(GetOutputBinValue(s, s->OutputBinIndex));
  r.SecondSource = OrOne(GetInputSlotValue(s, s->BlankSheetSlot));
  const int orientation = request.ForcedOrientation != 0 ? request.ForcedOrientation
                                                         : (request.Orientation == 2 ? 2 : 1);
  r.CellOrientationByShape = orientation;
  r.Orientation = orientation;
  r.RequestedOrientation = request.Orientation;
  r.CellOrientation = orientation;
  r.Rotate180 = request.Rotate180;
  r.PagesPerSide = device->Layout.PagesPerSide;
  std::memcpy(record, &r, sizeof r);
  return 1;
}

int DecidePagesPerSide(const DriverDevmode* s, const LayoutRequest& request) {
  const DWORD f = s->FeatureFlags;
  const int kind = request.Kind.Kind;
  int pages = request.PagesPerSide;
  if ((f & kFitScaling) != 0 && s->Setting209 == 0 && s->Setting210 == 0) pages = 0;
  if (!PlacesPagesOneByOne(kind))
    return IsBinderKind(kind) ? ((kind == 9 && request.CoverFirst) ? 2 : 1) : 2;
  if ((f & kPosterTiles) != 0) return 1;
  if (pages >= 2) return pages;
  if ((f & (kFitScaling | kScalingBits | kFeatureBit30)) != 0 || AnySheetMargin(s)) return 1;
  // A front cover of a document placed page by page is a sheet of its own,
  // which sheet assembly inserts: it leaves the document's pages one to a
  // side at their own size. (Two pages a side with a cover belong to the
  // binder kind, above.)
  if (request.CoverInsertion) return pages;
  return -1;
}

int SetupLayout(PDEV* device) {
  if (device == nullptr || device->Devmode == nullptr) return 0;
  DriverDevmode* s = device->Devmode;
  LayoutState& layout = device->Layout;
  const LayoutRequest request = MakeLayoutRequest(s);
  FillSheetSettings(device, &layout.Sheet, request);

  const int kind = request.Kind.Kind;
  const int pages = DecidePagesPerSide(s, request);
  if (pages < 0) {
    layout.PagesPerSide = -1;
    return 1;
  }
  layout.PagesPerSide = pages;
  if (!PlacesPagesOneByOne(kind)) layout.Sheet.PageFrames = 0;

  if (FillPageSetupRecord(device, &layout.Setup, request) == 0) return 0;

  DWORD flags = static_cast<DWORD>(kind) & kLayoutKindMask;
  if (kind == 1) {
    const int bin = s->OutputBinIndex;
    const int fromBottom = IsBinStapleFromBottom(s, bin);
    if (fromBottom == 0) flags |= kLayoutReverseSheets;
    if (fromBottom == IsBinReverseOrder(s, bin)) flags |= kLayoutReverseSides;
  } else if (IsBinReverseOrder(s, s->OutputBinIndex) != 0) {
    flags |= kLayoutReverseSheets;
  }
  if ((s->CoverWordB & kBlankSidePassAsked) != 0 && (s->CoverWordB & kBlankSideKinds) != 0)
    flags |= kLayoutBlankSidePass;
  layout.FlagsWord = flags;
  layout.VariantA = request.Kind.VariantA;
  layout.VariantB = request.Kind.VariantB;

  if (ComputePaperGeometry(s, &layout.SheetPaper, layout.Setup.PaperIndex, 0,
                           layout.Setup.Orientation) == 0)
    return 0;
  // A sheet paper other than the page's has its size from its geometry
  // (portrait, tenths of a millimetre).
  PageSetupRecord& setup = layout.Setup;
  if (setup.PaperWidth == 0 || setup.PaperLength == 0) {
    const bool turned = setup.Orientation == kLandscape;
    const PaperGeometry& g = layout.SheetPaper;
    setup.PaperWidth = static_cast<LONG>(int64_t{turned ? g.Height : g.Width} * 254 / 720);
    setup.PaperLength = static_cast<LONG>(int64_t{turned ? g.Width : g.Height} * 254 / 720);
    std::memcpy(setup.SheetPaperBlock, &setup.PaperId, sizeof setup.SheetPaperBlock);
  }
  layout.Setup.PrintableLeft = ToPixels(layout.SheetPaper.Left, s->Public.dmPrintQuality);
  layout.Setup.PrintableTop = ToPixels(layout.SheetPaper.Top, s->Public.dmYResolution);
  // A pages-per-side value without a grid, or a sheet without room for its
  // cells, leaves the document unlaid-out; that is not a failure.
  PlaceLayoutCells(device, &layout.Setup, &layout.Sheet, pages, 1);
  return 1;
}

LayoutPoint RotatePointQuarter(LayoutPoint point, int quarterTurns) {
  static constexpr int kCos[4] = {1, 0, -1, 0};
  static constexpr int kSin[4] = {0, 1, 0, -1};
  const int q = ((quarterTurns % 4) + 4) % 4;
  return {kCos[q] * point.x - kSin[q] * point.y, kSin[q] * point.x + kCos[q] * point.y};
}

int AngleToQuadrant(int degrees) {
  const int turns = degrees / 90;  // truncates toward zero
  return ((turns % 4) + 4) % 4;
}
