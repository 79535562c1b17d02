// Documents and pages: the device state, the layout and the per-document
// resources kept in step, and the job processor driven through its hooks
// and job records, so that it holds a current snapshot of the device and
// its settings whenever it frames a page.
//
// A write that failed anywhere in the document fails the document's end:
// the pages after it were dropped, and the document must not be reported
// as printed.
#include "graphics/render/device/document_flow.h"

#include <cstring>
#include <string_view>

#include "graphics/render/description/description_loader.h"
#include "graphics/render/device/device_modules.h"
#include "graphics/render/device/device_state.h"
#include "graphics/render/device/driver_functions.h"
#include "graphics/render/device/job_processor.h"
#include "graphics/render/device/output_channel.h"
#include "graphics/render/device/pdev.h"
#include "graphics/render/halftone/gray_tables.h"
#include "graphics/render/halftone/halftone_screens.h"
#include "graphics/render/layout/layout_state.h"
#include "graphics/render/layout/page_placement.h"
#include "graphics/render/layout/poster_tiles.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/pclxl/xl_protocol.h"
#include "graphics/render/raster/scanline_converters.h"
#include "graphics/text/store/soft_font_store.h"
#include "library/system/memblock.h"

namespace {

constexpr WORD kColourLanguage = 0x8000;
constexpr DWORD kDiscardFontsEveryPage = 0x8000000;
constexpr DWORD kPageStartValid = 0x10;

PDEV* DocumentDevice(SURFOBJ* surface) {
  PDEV* pdev = PdevOfSurface(surface);
  if (pdev == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
  return pdev;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool IsMono(const PDEV* pdev) {
  return (pdev->Devmode->LanguageWord & kColourLanguage) == 0;
}

// The device's job, asked of the job processor when it has none yet.
bool ObtainJob(PDEV* pdev) {
  if (pdev->SpoolJob != nullptr) return true;
  const DrvSplStartDocFn start = JobProcessor().DrvSplStartDoc;
  if (start == nullptr) return false;
  pdev->SpoolJob = start(pdev->PrinterHandle, 1);
  return pdev->SpoolJob != nullptr;
}

void Flush(PDEV* pdev) {
  SpoolWrite(pdev, nullptr, kSpoolFlush);
}

void SendStateAndSettings(PDEV* pdev) {
  SpoolWrite(pdev, nullptr, kSpoolDeviceState);
  SpoolWrite(pdev, nullptr, kSpoolSettings);
}

// Downloaded fonts leave the printer and are forgotten with their
// character-map index.
void DiscardDownloadedFonts(PDEV* pdev) {
  DiscardSoftFontStore(pdev);
  std::memset(pdev->CharMapIndex, 0, sizeof pdev->CharMapIndex);
  pdev->SoftFontsChanged = 0;
}

WCHAR* CopyName(const WCHAR* name) {
  const size_t length = std::u16string_view(name).size();
  auto* copy = static_cast<WCHAR*>(AllocLockedBlock((length + 1) * sizeof(WCHAR)));
  if (copy != nullptr) std::memcpy(copy, name, length * sizeof(WCHAR));
  return copy;
}

void FreeDocumentTables(PDEV* pdev) {
  FreeHalftoneSet(pdev->Halftones);
  pdev->Halftones = nullptr;
  FreeGrayTables(&pdev->GrayTables[0], &pdev->GrayTables[1], &pdev->GrayTables[2]);
  FreeConverterTable(pdev);
}

// The work of a new document on a device not made by a reset.
BOOL PrepareDocument(PDEV* pdev, const WCHAR* name) {
  // A document started again without its end still holds the old tables.
  FreeHalftoneSet(pdev->Halftones);
  pdev->Halftones = nullptr;
  if (SelectXLProtocolClass(pdev) == FALSE ||
      LoadPrinterDescription(pdev->Devmode, pdev->DescriptionPath) == 0)
    return Fail(ERROR_GEN_FAILURE);
  pdev->Halftones = CreateHalftoneSet(pdev->Devmode);
  if (pdev->Halftones == nullptr) return Fail(ERROR_GEN_FAILURE);
  // The image converters follow the document's rendering mode; without
  // them no picture of the document could be drawn.
  if (SelectConverterTable(pdev) == 0) return Fail(ERROR_GEN_FAILURE);
  pdev->DocumentPageCount = 0;
  pdev->LayoutPageCount = 0;
  if (pdev->SoftFontsChanged != 0) DiscardDownloadedFonts(pdev);
  InitLayout(&pdev->Layout, pdev->Devmode->NupSetting & 0x3F);
  if (LaysOutPages(pdev->Layout)) SetupLayout(pdev);
  pdev->DocumentName = static_cast<WCHAR*>(FreeLockedBlock(pdev->DocumentName));
  if (name != nullptr) {
    pdev->DocumentName = CopyName(name);
    if (pdev->DocumentName == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  return TRUE;
}

BOOL MakeGrayTables(PDEV* pdev) {
  BYTE** t = pdev->GrayTables;
  FreeGrayTables(&t[0], &t[1], &t[2]);
  if (AllocGrayTables(&t[0], &t[1], &t[2]) == 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  if (BuildGrayTables(pdev->Devmode, t[0], t[1], t[2]) == 0) {
    FreeGrayTables(&t[0], &t[1], &t[2]);
    return Fail(ERROR_GEN_FAILURE);
  }
  return TRUE;
}

// The page's end, shared by DrvSendPage and every band.
BOOL SendPage(PDEV* pdev) {
  if (LaysOutPages(pdev->Layout)) DrawNupFrames(pdev);
  Flush(pdev);
  ++pdev->DocumentPageCount;
  ++pdev->LayoutPageCount;
  bool fontsDiscarded = false;
  if ((pdev->Devmode->FeatureFlags & kDiscardFontsEveryPage) != 0) {
    DiscardDownloadedFonts(pdev);
    fontsDiscarded = true;
    Flush(pdev);
  }
  pdev->PageFlags &= static_cast<BYTE>(~kPageStarted);
  if (pdev->Layout.FlagsWord != 0) {
    if (!fontsDiscarded) DiscardDownloadedFonts(pdev);
    ResetPdevState(pdev, 0);
    Flush(pdev);
  }
  SendStateAndSettings(pdev);
  pdev->PageFlags &= static_cast<BYTE>(~kPageHasMarks);
  if (pdev->SpoolJob != nullptr && JobProcessor().DrvSplEndPage != nullptr)
    JobProcessor().DrvSplEndPage(pdev->SpoolJob);
  if (LaysOutPages(pdev->Layout)) EndLayoutPage(pdev);
  return TRUE;
}

bool HasPosterTiles(const PDEV* pdev) {
  const PosterTileRecord& t = pdev->Layout.PosterTiles;
  return LaysOutPages(pdev->Layout) && t.Columns > 0 && t.Rows > 0;
}

}  // namespace

BOOL DrvStartDoc(SURFOBJ* surface, LPWSTR documentName, DWORD) {
  PDEV* pdev = DocumentDevice(surface);
  if (pdev == nullptr) return FALSE;
  if (!ObtainJob(pdev)) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  pdev->StateFlags |= kDocOpen;
  if ((pdev->StateFlags & kMadeByReset) != 0) {
    Flush(pdev);
  } else if (PrepareDocument(pdev, documentName) == FALSE) {
    return FALSE;
  }
  if ((pdev->StateFlags & kPageOpen) != 0) pdev->PageFlags |= kDocumentHadPage;
  pdev->XLFill = 0;
  pdev->StateFlags |= kSendingSnapshot;
  SpoolWrite(pdev, nullptr, kSpoolDeviceState);
  pdev->StateFlags &= ~kSendingSnapshot;
  SpoolWrite(pdev, nullptr, kSpoolSettings);
  if (pdev->DocumentName != nullptr) SpoolWrite(pdev, nullptr, kSpoolDocumentName);
  if (IsMono(pdev) && MakeGrayTables(pdev) == FALSE) return FALSE;
  if (ModulesStartDoc(pdev) == 0) return Fail(ERROR_GEN_FAILURE);
  return TRUE;
}

BOOL DrvStartPage(SURFOBJ* surface) {
  PDEV* pdev = DocumentDevice(surface);
  if (pdev == nullptr) return FALSE;
  const DrvSplJobFn startPage = JobProcessor().DrvSplStartPage;
  if (!ObtainJob(pdev) || startPage == nullptr || startPage(pdev->SpoolJob) == FALSE ||
      (pdev->StateFlags & kOutputFailed) != 0)
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  pdev->StateFlags |= kPageOpen;
  pdev->PageFlags |= kDocumentHadPage | kPageStarted | kFramePageStartPending;
  pdev->StateValid = kPageStartValid;
  if (LaysOutPages(pdev->Layout)) {
    if (pdev->DocumentPageCount == 0) {
      SetupLayout(pdev);
      pdev->LayoutPageCount = 0;
    }
    // The setup may have turned the layout off.
    if (LaysOutPages(pdev->Layout)) LayoutStartSheet(pdev);
  }
  ResetPageGraphicsState(pdev);
  SendStateAndSettings(pdev);
  if (ModulesStartPage(pdev) == 0) return Fail(ERROR_GEN_FAILURE);
  return TRUE;
}

BOOL DrvSendPage(SURFOBJ* surface) {
  PDEV* pdev = DocumentDevice(surface);
  if (pdev == nullptr) return FALSE;
  return SendPage(pdev);
}

BOOL DrvEndDoc(SURFOBJ* surface, FLONG) {
  PDEV* pdev = DocumentDevice(surface);
  if (pdev == nullptr) return FALSE;
  if (pdev->Layout.FlagsWord == 0) {
    DiscardSoftFontStore(pdev);
    Flush(pdev);
  }
  pdev->StateFlags &= ~(kDocOpen | kPageOpen | kMadeByReset);
  pdev->StateValid = 0;
  pdev->BrushColorSet = -1;
  pdev->LastROP3 = 0xFF;
  pdev->SourceTransparencySent = 0xFF;
  pdev->PaintTransparencySent = 0xFF;
  pdev->Reserved675Byte = 0xFF;
  pdev->PageFlags &= static_cast<BYTE>(~(kPageStarted | kDocumentHadPage));
  FreeDocumentTables(pdev);
  // A job processor that could not hand the whole job to the printer says
  // so at its end; the document is then not reported as printed.
  bool jobCutShort = false;
  if (pdev->SpoolJob != nullptr) {
    const JobProcessorEntries& hooks = JobProcessor();
    if (hooks.DrvSplEndDoc != nullptr && hooks.DrvSplEndDoc(pdev->SpoolJob) == FALSE)
      jobCutShort = true;
    if (hooks.DrvSplClose != nullptr) hooks.DrvSplClose(pdev->SpoolJob);
    pdev->SpoolJob = nullptr;
  }
  if (ModulesEndDoc(pdev) == 0) return Fail(ERROR_GEN_FAILURE);
  if (jobCutShort || (pdev->StateFlags & kOutputFailed) != 0) return Fail(ERROR_WRITE_FAULT);
  return TRUE;
}

// A poster page is rendered one band a tile: the band's origin is the
// tile's origin in the page, and the tile's placement is the device's.
BOOL DrvStartBanding(SURFOBJ* surface, POINTL* origin) {
  if (origin != nullptr) *origin = POINTL{0, 0};
  PDEV* pdev = DocumentDevice(surface);
  if (pdev == nullptr) return FALSE;
  if (!HasPosterTiles(pdev)) return TRUE;
  LONG x = 0, y = 0;
  // A mask that selects none of the tiles leaves the grid empty: the page
  // is rendered once, whole, as one band from its origin.
  if (PosterStartBanding(pdev, &x, &y) != 0 && origin != nullptr) *origin = POINTL{x, y};
  return TRUE;
}

BOOL DrvNextBand(SURFOBJ* surface, POINTL* origin) {
  PDEV* pdev = DocumentDevice(surface);
  if (pdev == nullptr) return FALSE;
  if (origin != nullptr) *origin = POINTL{-1, -1};
  if (SendPage(pdev) == FALSE) return FALSE;
  // Only a walk that banding started moves on: a grid at rest has had its
  // first tile placed already, and starting over would print it twice.
  if (!HasPosterTiles(pdev) || !TilesBeingWalked(pdev->Layout.PosterTiles)) return TRUE;
  LONG x = 0, y = 0;
  // The next tile's placement is taken here, before its records: the
  // snapshot ahead of its "StartPage" tells the job processor where the
  // tile goes.
  if (PosterNextBand(pdev, &x, &y) == 0) return TRUE;
  SpoolWrite(pdev, "EndPage", kSpoolEndPageMarker);
  SendStateAndSettings(pdev);
  SpoolWrite(pdev, "StartPage", kSpoolStartPageMarker);
  ResetPageGraphicsState(pdev);
  if (origin != nullptr) *origin = POINTL{x, y};
  return TRUE;
}

void CloseDocumentJob(PDEV* pdev) {
  if (pdev == nullptr || pdev->SpoolJob == nullptr) return;
  if (JobProcessor().DrvSplClose != nullptr) JobProcessor().DrvSplClose(pdev->SpoolJob);
  pdev->SpoolJob = nullptr;
}
