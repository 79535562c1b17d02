// Enabling, completing, resetting and disabling a device.
#include "graphics/render/device/device_state.h"

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <limits>
#include <mutex>
#include <string_view>
#include <vector>

#include "graphics/render/description/description_loader.h"
#include "graphics/render/device/device_info.h"
#include "graphics/render/device/device_modules.h"
#include "graphics/render/device/document_flow.h"
#include "graphics/render/device/driver_functions.h"
#include "graphics/render/device/job_processor.h"
#include "graphics/render/halftone/gray_tables.h"
#include "graphics/render/halftone/halftone_screens.h"
#include "graphics/render/layout/owner_layout.h"
#include "graphics/render/raster/scanline_converters.h"
#include "graphics/text/output/text_output.h"
#include "graphics/text/resident/pdev_fonts.h"
#include "graphics/text/store/soft_font_store.h"
#include "interface/settings/devmode_merge.h"
#include "library/compiled/description_data.h"
#include "library/compiled/description_queries.h"
#include "library/plugin/oem_bridge.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "library/system/memblock.h"
#include "library/system/sysutil.h"

namespace {

constexpr int kMergeWithPrivate = 2;
constexpr BYTE kNoResidentFonts = 1;

// Gives null both for null text and when memory is short. The terminator isn't written here, so
// the copy counts on AllocLockedBlock handing out zeroed memory.
WCHAR* CopyText(const WCHAR* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::u16string_view(text).size();
  auto* copy = static_cast<WCHAR*>(AllocLockedBlock((length + 1) * sizeof(WCHAR)));
  if (copy != nullptr) std::memcpy(copy, text, length * sizeof(WCHAR));
  return copy;
}

// Whole-number division plus one below 720 dpi: 600 gives 720 / 600 + 1 = 2, 300 gives 3, and 720
// or more gives 1. The resolution must not be 0, so InitPdevSettings checks it first.
BYTE DotStep(LONG resolution) {
  return resolution >= 720 ? 1 : static_cast<BYTE>(720 / resolution + 1);
}

// A resolution the device can work in: the settings record comes from
// outside, and every pixel computation divides by or multiplies with it.
bool ResolutionUsable(LONG dpi) {
  return dpi > 0 && dpi <= 9600;
}

// The paper's lengths and their device pixels fit the engine's 32-bit
// fields; a paper that would wrap fails the device.
bool PaperFits(const PaperGeometry& p, LONG dpiX, LONG dpiY) {
  if (p.PrintableWidth <= 0 || p.PrintableHeight <= 0 || p.PixelWidth < 0 || p.PixelHeight < 0)
    return false;
  auto fits = [](LONG v, LONG dpi) {
    // The product is taken in 64 bits because it can pass 32 bits while the result still fits:
    // 5000000 * 600 is 3000000000, but divided by 720 it is 4166666.
    return v >= 0 && int64_t{v} * dpi / 720 <= std::numeric_limits<LONG>::max();
  };
  return fits(p.Width, dpiX) && fits(p.PrintableWidth, dpiX) && fits(p.Left, dpiX) &&
         fits(p.Height, dpiY) && fits(p.PrintableHeight, dpiY) && fits(p.Top, dpiY);
}

// Takes over the document of `from`: the page settings (when a laid-out
// page is open), counters, layout, font store and the document's tables.
void CarryPageSettings(PDEV* from, PDEV* to) {
  if (from->Layout.PagesPerSide < 0 || (from->StateFlags & kPageOpen) == 0) return;
  // The new device takes over the open document's record and the old device is left with the new
  // one. From here "held" is the document's record and "other" the one made for the reset, whose
  // orientation and paper are copied over.
  std::swap(from->Devmode, to->Devmode);
  DriverDevmode* held = to->Devmode;
  const DriverDevmode* other = from->Devmode;
  held->Public.dmOrientation = other->Public.dmOrientation;
  held->Public.dmPaperSize = other->Public.dmPaperSize;
  held->PaperIndex = other->PaperIndex;
  held->Public.dmPaperLength = other->Public.dmPaperLength;
  held->Public.dmPaperWidth = other->Public.dmPaperWidth;
  // The tray and the output bin follow the new settings only with one page per side; otherwise the
  // document's own choices stay.
  if (from->Layout.PagesPerSide == 1) {
    held->InputSlotIndex = other->InputSlotIndex;
    held->OutputBinIndex = other->OutputBinIndex;
  }
  // Each record belongs to the device that now holds it.
  to->Devmode->OwnerContext = to;
  // OwnerDescriptionPath follows this pointer, so after the swap a stale one would lead to the
  // other device, which may be freed first.
  from->Devmode->OwnerContext = from;
}

}  // namespace

namespace {

// Guards the list of live devices. The mutex isn't recursive: code that already holds it must use
// IsLiveLocked, not IsLiveDevice.
std::mutex g_liveDeviceLock;
std::vector<const PDEV*>& LiveDevices() {
  static std::vector<const PDEV*> devices;
  return devices;
}

// Under g_liveDeviceLock.
bool IsLiveLocked(const void* owner) {
  const auto& devices = LiveDevices();
  return std::find(devices.begin(), devices.end(), static_cast<const PDEV*>(owner)) !=
         devices.end();
}

}  // namespace

void RegisterLiveDevice(PDEV* pdev) {
  if (pdev == nullptr) return;
  std::lock_guard guard(g_liveDeviceLock);
  if (!IsLiveLocked(pdev)) LiveDevices().push_back(pdev);
}

// A pointer that isn't in the list is fine: a device whose setup failed early is freed without
// ever having been registered.
void UnregisterLiveDevice(PDEV* pdev) {
  std::lock_guard guard(g_liveDeviceLock);
  auto& devices = LiveDevices();
  devices.erase(std::remove(devices.begin(), devices.end(), pdev), devices.end());
}

// Only the pointer's value is compared; the memory behind it isn't read. The answer may be out of
// date once the lock is released, which is why ReadDeviceOwnerLayout does its own test and reads
// under one lock.
bool IsLiveDevice(const void* owner) {
  if (owner == nullptr) return false;
  std::lock_guard guard(g_liveDeviceLock);
  return IsLiveLocked(owner);
}

bool ReadDeviceOwnerLayout(const void* owner, OwnerLayoutView* out) {
  if (owner == nullptr || out == nullptr) return false;
  // Held while reading, so the device cannot be freed under the read.
  std::lock_guard guard(g_liveDeviceLock);
  // This test must precede the signature check, which reads the memory that the caller's pointer
  // names.
  if (!IsLiveLocked(owner)) return false;
  const auto* pdev = static_cast<const PDEV*>(owner);
  if (!IsValidPDEV(pdev)) return false;
  FillOwnerLayoutView(pdev->Layout, pdev->DocumentPageCount, out);
  return true;
}

// The mark is checked in two fields. InitPdevSettings sets both and FreePDEV clears both, so a
// device that failed before they were set doesn't pass.
bool IsValidPDEV(const PDEV* pdev) {
  return pdev != nullptr && pdev->Signature == kPdevSignature &&
         pdev->SignatureEnd == kPdevSignature;
}

PDEV* PdevOfSurface(const SURFOBJ* surface) {
  if (surface == nullptr) return nullptr;
  auto* pdev = reinterpret_cast<PDEV*>(surface->dhpdev);
  return IsValidPDEV(pdev) ? pdev : nullptr;
}

namespace {

// The merge of a caller's record reads the model's lists (papers,
// resolutions, slots) through the description queries, so the printer's
// description is made current first, on the printer's own record.
int PrepareMergeDescription(PDEV* pdev, const WCHAR* deviceName) {
  DriverDevmode* stored =
      GetDefaultDevmodeForPdev(pdev->PrinterHandle, pdev->DescriptionPath, deviceName);
  if (stored == nullptr) return 0;
  stored->OwnerContext = pdev;
  const int loaded = LoadPrinterDescription(stored, pdev->DescriptionPath);
  // The record served only to load the description; the merge that follows reads the process
  // block, so the result is all that is kept.
  FreeDevmodeCopy(stored);
  return loaded;
}

}  // namespace

// A 0 can leave the device partly filled, with its record attached; DrvEnablePDEV then releases it
// through its failure path. With a caller's record the description is loaded before the merge, and
// without one the stored record is used directly.
int InitPdevSettings(PDEV* pdev, DEVMODEW* caller, const WCHAR* deviceName) {
  if (caller != nullptr && PrepareMergeDescription(pdev, deviceName) == 0) return 0;
  DriverDevmode* record =
      caller != nullptr
          ? MergeDevmode(caller, pdev->PrinterHandle, deviceName, kMergeWithPrivate,
                         pdev->DescriptionPath)
          : GetDefaultDevmodeForPdev(pdev->PrinterHandle, pdev->DescriptionPath, deviceName);
  if (record == nullptr) return 0;
  // The record is the device's from here on; it is freed with the device.
  pdev->Devmode = record;
  const size_t extent = DevmodeExtent(&record->Public);
  // The total extent must cover the whole fixed record before private fields are touched. The
  // record already belongs to the device here, so a refusal still gets it freed.
  if (record->Public.dmSize != DevmodePublicSize || extent < DriverDevmodeSize) return 0;
  // A handle carried in by the record is kept only when it names the current process block;
  // another value would point to a block this process doesn't hold.
  if (record->DescriptionHandle != ProcessDescriptionBlock()) record->DescriptionHandle = nullptr;
  // Plug-in data lies directly behind the fixed record, so its address is worked out afresh for
  // this block; it is null when the extent ends with the fixed part.
  record->PluginData =
      extent > DriverDevmodeSize ? reinterpret_cast<BYTE*>(record) + DriverDevmodeSize : nullptr;
  record->OwnerContext = pdev;
  if (LoadPrinterDescription(record, pdev->DescriptionPath) == 0) return 0;

  pdev->LayoutPageCount = 0;
  pdev->Signature = kPdevSignature;
  pdev->SignatureEnd = kPdevSignature;
  // Both marks are written before the device is listed, because a reader that finds it in the list
  // checks them next.
  RegisterLiveDevice(pdev);
  pdev->StateFlags = 0;
  pdev->DocumentPageCount = 0;
  pdev->FontNameBuffer[0] = 0;
  // The settings record has to be attached by now, as the layout is started from its NupSetting.
  ResetPdevState(pdev, 1);
  pdev->XLBuffer = static_cast<BYTE*>(AllocLockedBlock(kXLBufferSize));
  if (pdev->XLBuffer == nullptr) return 0;
  const LONG dpiX = record->Public.dmPrintQuality, dpiY = record->Public.dmYResolution;
  // Both resolutions are checked before DotStep divides by them and before the paper is converted
  // to pixels.
  if (!ResolutionUsable(dpiX) || !ResolutionUsable(dpiY)) return 0;
  pdev->DotStepX = DotStep(dpiX);
  pdev->DotStepY = DotStep(dpiY);
  if (ComputePaperGeometry(record, &pdev->Paper, GetCurrentPaperIndex(record), 0,
                           record->Public.dmOrientation) == 0 ||
      !PaperFits(pdev->Paper, dpiX, dpiY))
    return 0;
  FillCustomPaperSize(pdev);
  pdev->SoftFontsChanged = 0;
  std::memset(pdev->CharMapIndex, 0, sizeof pdev->CharMapIndex);
  return 1;
}

// Fills in the public size of a custom paper when either side is 0, and then replaces both. 1/720
// inch becomes tenths of a millimetre: 6120 * 254 / 720 = 2159, that is 215.9 mm.
void FillCustomPaperSize(PDEV* pdev) {
  DriverDevmode* s = pdev->Devmode;
  if (IsCustomPaper(s, GetCurrentPaperIndex(s), s->Public.dmPaperSize) == 0) return;
  if (s->Public.dmPaperLength != 0 && s->Public.dmPaperWidth != 0) return;
  s->Public.dmPaperWidth = static_cast<SHORT>(int64_t{s->CustomWidth} * 254 / 720);
  s->Public.dmPaperLength = static_cast<SHORT>(int64_t{s->CustomHeight} * 254 / 720);
}

void ResetDrawingState(PDEV* pdev, int withLayout) {
  pdev->StateValid = 0;
  pdev->Byte633 = 0;
  for (LONG& v : pdev->JobValues644) v = -1;
  pdev->BrushColorSet = -1;
  pdev->PenWidth = -1;
  pdev->DashMode = -1;
  pdev->JobValue664 = -1;
  pdev->LastROP3 = 0xFF;
  pdev->SourceTransparencySent = 0xFF;
  pdev->PaintTransparencySent = 0xFF;
  pdev->Reserved675Byte = 0xFF;
  pdev->LineCap = 1;
  pdev->LineJoin = 0;
  pdev->MiterLimit = 5;
  pdev->ObjectType = 0xFF;
  pdev->JobByte616 = 0;
  pdev->TextCache350 = -1;
  pdev->LastPatternId = 0;
  pdev->NextPatternId = 1000;
  pdev->CurrentSoftFont = -1;
  pdev->CurrentSoftFontPage = -1;
  pdev->TextState[0] = pdev->TextState[1] = 0;
  pdev->CharScale[0] = pdev->CharScale[1] = 1.0f;
  pdev->FillModeSent = 0xFF;
  pdev->ClipModeSent = 0xFF;
  pdev->ClipId = 0;
  pdev->BrushState = 0xFF;
  // The result replaces the pointer, so a later reset or FreePDEV doesn't free the same block
  // again.
  pdev->DashArray = FreeLockedBlock(pdev->DashArray);
  pdev->ImageBlocks[0] = pdev->ImageBlocks[1] = nullptr;
  pdev->ImageCounter416 = 0;
  pdev->ImageCounter428 = 0;
  pdev->ImageCounter432 = 0;
  pdev->ImageCounter434 = 0;
  std::memset(pdev->ImageState, 0, 4);
  pdev->CharAngleSent = 0;
  // Without this flag the page layout survives the reset. Only the low six bits of NupSetting are
  // used, and a device without settings starts with 0.
  if (withLayout != 0)
    InitLayout(&pdev->Layout, pdev->Devmode != nullptr ? pdev->Devmode->NupSetting & 0x3F : 0);
}

// The soft font store is forgotten here, not freed, so the device must not own one;
// InitPdevSettings calls this on a new device. A device that may own a store goes through
// DiscardSoftFontStore instead.
void ResetPdevState(PDEV* pdev, int withLayout) {
  ResetDrawingState(pdev, withLayout);
  std::memset(pdev->ConverterCache, 0, sizeof pdev->ConverterCache);
  FreeRasterState(pdev);
  std::memset(pdev->RasterRows, 0, sizeof pdev->RasterRows);
  pdev->BlitDescriptor = FreeLockedBlock(pdev->BlitDescriptor);
  pdev->SoftFontStore = nullptr;
  pdev->SoftFontList = nullptr;
}

// Also takes devices whose setup stopped halfway. The palette, the surface and the modules aren't
// handled here: callers release them first, while the device still exists.
void FreePDEV(PDEV* pdev) {
  if (pdev == nullptr) return;
  // No reader reaches the device from here on.
  UnregisterLiveDevice(pdev);
  DiscardSoftFontStore(pdev);  // while its settings are still there
  FreeDevmodeCopy(pdev->Devmode);
  FreeLockedBlock(pdev->DocumentName);
  FreeLockedBlock(pdev->DescriptionPath);
  FreePdevDeviceFonts(pdev);
  FreeLockedBlock(pdev->BlitDescriptor);
  FreeRasterState(pdev);
  FreeLockedBlock(pdev->DashArray);
  FreeLockedBlock(pdev->LineStyleCopy.Styles);
  FreeLockedBlock(pdev->XLBuffer);
  FreeLockedBlock(pdev->TextBlock);
  FreeGlyphRunBlock(pdev);
  // A document that was never ended still holds its tables here.
  FreeHalftoneSet(pdev->Halftones);
  FreeGrayTables(&pdev->GrayTables[0], &pdev->GrayTables[1], &pdev->GrayTables[2]);
  FreeConverterTable(pdev);
  // The marks are cleared before the block is released, so its contents no longer pass
  // IsValidPDEV.
  pdev->Signature = pdev->SignatureEnd = 0;
  FreeLockedBlock(pdev);
}

// Builds the device step by step: settings, GDIINFO, font counts, DEVINFO, device fonts and last
// the modules. Once the block exists, each checked failure leaves through the lambda below, which
// undoes whatever was reached and returns null.
DHPDEV DrvEnablePDEV(DEVMODEW* devmode, LPWSTR, ULONG patternCount, HSURF* patterns,
                     ULONG gdiInfoSize, ULONG* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo, HDEV,
                     LPWSTR deviceName, HANDLE printer) {
  auto* pdev = static_cast<PDEV*>(AllocLockedBlock(sizeof(PDEV)));
  if (pdev == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  pdev->PrinterHandle = printer;
  pdev->ModuleHandle = LibraryModuleInstance();
  EnsureJobProcessor(pdev->ModuleHandle);

  auto fail = [pdev](DWORD error) -> DHPDEV {
    // Modules go first because their hooks use the device. The error is set last, since the
    // cleanup calls may change it.
    DisableModules(pdev);
    if (pdev->Palette != nullptr) EngDeletePalette(pdev->Palette);
    FreePDEV(pdev);
    SetLastError(error);
    return nullptr;
  };

  void* info = GetPrinterDriverInfo(printer, 2);
  const auto* driver = static_cast<const DRIVER_INFO_2W*>(info);
  if (driver == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const WCHAR* name = deviceName;
  // The driver's own name is preferred when it has one; the engine's device name serves only when
  // that is missing or empty. The chosen name may point into the info block, so that block is
  // freed only after InitPdevSettings.
  if (driver->pName != nullptr && driver->pName[0] != u'\0' &&
      (name == nullptr || std::u16string_view(driver->pName) != std::u16string_view(name)))
    name = driver->pName;
  pdev->DescriptionPath = CopyText(driver->pDataFile);
  const bool settingsMade =
      pdev->DescriptionPath != nullptr && InitPdevSettings(pdev, devmode, name) != 0;
  FreeLockedBlock(info);
  if (!settingsMade) return fail(ERROR_GEN_FAILURE);

  if (gdiInfo != nullptr) FillGdiInfo(pdev, gdiInfoSize, gdiInfo);

  DriverDevmode* s = pdev->Devmode;
  // Mode 1 turns the resident fonts off, and a negative count from the query is stored as 0 rather
  // than wrapping to a huge DWORD.
  const int fonts = s->FontMode == kNoResidentFonts ? 0 : GetPrinterFontCount(s);
  pdev->ResidentFontCount = fonts > 0 ? static_cast<DWORD>(fonts) : 0;
  pdev->ExtraFontCount = 0;
  if (FillDevInfo(pdev, devInfoSize, devInfo) == 0) return fail(ERROR_GEN_FAILURE);
  // GetLastError is evaluated before the lambda runs, so the loader's error survives the cleanup.
  if (LoadPdevDeviceFonts(pdev) == 0) return fail(GetLastError());

  for (ULONG i = 0; patterns != nullptr && i < patternCount; ++i) patterns[i] = nullptr;
  pdev->PatternCount = patternCount;

  if (EnableModules(pdev) == 0) return fail(ERROR_GEN_FAILURE);
  return reinterpret_cast<DHPDEV>(pdev);
}

void DrvCompletePDEV(DHPDEV handle, HDEV engineDevice) {
  auto* pdev = reinterpret_cast<PDEV*>(handle);
  if (!IsValidPDEV(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  pdev->EngineDevice = engineDevice;
}

BOOL DrvResetPDEV(DHPDEV oldHandle, DHPDEV newHandle) {
  auto* from = reinterpret_cast<PDEV*>(oldHandle);
  auto* to = reinterpret_cast<PDEV*>(newHandle);
  // The same device on both sides is refused: the move below would clear the very pointers it had
  // just set.
  if (!IsValidPDEV(from) || !IsValidPDEV(to) || from == to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only an open document has anything to move; otherwise just the modules' reset hooks run.
  if ((from->StateFlags & kDocOpen) != 0) {
    CarryPageSettings(from, to);
    to->DocumentPageCount = from->DocumentPageCount;
    to->LayoutPageCount = from->LayoutPageCount;
    to->FontNameBuffer[0] = from->FontNameBuffer[0];
    to->PageFlags = from->PageFlags;
    to->SpoolJob = from->SpoolJob;
    to->ProtocolClass = from->ProtocolClass;
    CopyLayoutState(&to->Layout, &from->Layout);
    // The store is moved, not shared: each device discards its own store in FreePDEV, so two
    // holders would release it twice.
    to->SoftFontStore = from->SoftFontStore;
    to->SoftFontList = from->SoftFontList;
    from->SoftFontStore = nullptr;
    from->SoftFontList = nullptr;
    std::memcpy(to->FontNameBuffer + 1, from->FontNameBuffer + 1, 74);
    // The document's tables move with the document: the old device keeps no
    // pointer to them, so neither its disable nor a later call reaches them.
    to->ConverterTable = from->ConverterTable;
    to->Halftones = from->Halftones;
    for (int i = 0; i < 3; ++i) to->GrayTables[i] = from->GrayTables[i];
    from->ConverterTable = nullptr;
    from->Halftones = nullptr;
    for (BYTE*& table : from->GrayTables) table = nullptr;
    from->SpoolJob = nullptr;

    // The new device keeps its own flags and gains the reset mark; the document and page bits are
    // added only as the old device had them.
    to->StateFlags |= kMadeByReset | (from->StateFlags & (kDocOpen | kPageOpen));
    if (from->DocumentName != nullptr) {
      FreeLockedBlock(to->DocumentName);
      // The name is copied because each device frees its own. If that fails the call answers
      // FALSE, but the tables and the store have already moved and stay with the new device.
      to->DocumentName = CopyText(from->DocumentName);
      if (to->DocumentName == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
      }
    }
    // Paper and tray fields may have been changed in this record above, so its checksums are made
    // anew.
    UpdateDevmodeChecksums(to->Devmode);
  }
  return ResetModules(to, from) != 0 ? TRUE : FALSE;
}

void DrvDisablePDEV(DHPDEV handle) {
  auto* pdev = reinterpret_cast<PDEV*>(handle);
  if (!IsValidPDEV(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  if (pdev->Palette != nullptr) EngDeletePalette(pdev->Palette);
  pdev->Palette = nullptr;
  // The job is closed while the settings, the modules and the tables are still in place; FreePDEV
  // comes last because the steps before it need the device.
  CloseDocumentJob(pdev);
  // A surface the engine did not disable goes with its device.
  if (pdev->Surface != nullptr) EngDeleteSurface(pdev->Surface);
  pdev->Surface = nullptr;
  DisableModules(pdev);
  FreePDEV(pdev);
}
