// The module's exports: enabling and disabling the driver, the driver's
// information query, and the table of driver functions the engine calls.
#include <cstring>

#include "graphics/render/description/description_loader.h"
#include "graphics/render/device/driver_functions.h"
#include "graphics/render/device/job_processor.h"
#include "graphics/text/queries/font_queries.h"
#include "library/compiled/description_data.h"
#include "library/plugin/oem_bridge.h"

namespace {

constexpr ULONG kMinEnableDataSize = 16;

template <typename F>
PFN Fn(F function) {
  // Through void(*)(), the one function type every other converts to.
  return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(function));
}

// Releases the compiled description entirely: its arrays, its block and
// the names the reuse test compares.
void ReleaseCompiledDescription() {
  ReleaseDescriptionData(nullptr, 1);
  DropLoaderCache();
}

}  // namespace

const DRVFN kDriverFunctions[kDriverFunctionCount] = {
    {INDEX_DrvEnablePDEV, Fn(DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Fn(DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Fn(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Fn(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Fn(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Fn(DrvDisableSurface)},
    {INDEX_DrvDisableDriver, Fn(DrvDisableDriver)},
    {INDEX_DrvStartDoc, Fn(DrvStartDoc)},
    {INDEX_DrvEndDoc, Fn(DrvEndDoc)},
    {INDEX_DrvStartPage, Fn(DrvStartPage)},
    {INDEX_DrvSendPage, Fn(DrvSendPage)},
    {INDEX_DrvStartBanding, Fn(DrvStartBanding)},
    {INDEX_DrvNextBand, Fn(DrvNextBand)},
    {INDEX_DrvBitBlt, Fn(DrvBitBlt)},
    {INDEX_DrvStretchBltROP, Fn(DrvStretchBltROP)},
    {INDEX_DrvStretchBlt, Fn(DrvStretchBlt)},
    {INDEX_DrvCopyBits, Fn(DrvCopyBits)},
    {INDEX_DrvTextOut, Fn(DrvTextOut)},
    {INDEX_DrvGetGlyphMode, Fn(DrvGetGlyphMode)},
    {INDEX_DrvQueryFont, Fn(DrvQueryFont)},
    {INDEX_DrvQueryFontTree, Fn(DrvQueryFontTree)},
    {INDEX_DrvQueryFontData, Fn(DrvQueryFontData)},
    {INDEX_DrvFontManagement, Fn(DrvFontManagement)},
    {INDEX_DrvQueryAdvanceWidths, Fn(DrvQueryAdvanceWidths)},
    {INDEX_DrvStrokePath, Fn(DrvStrokePath)},
    {INDEX_DrvFillPath, Fn(DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Fn(DrvStrokeAndFillPath)},
    {INDEX_DrvRealizeBrush, Fn(DrvRealizeBrush)},
    {INDEX_DrvEscape, Fn(DrvEscape)},
};

DRV_EXPORT BOOL DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data) {
  if (engineVersion < DDI_DRIVER_VERSION_NT5 || size < kMinEnableDataSize || data == nullptr) {
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
    return FALSE;
  }
  data->iDriverVersion = DDI_DRIVER_VERSION_NT5;
  data->c = kDriverFunctionCount;
  data->pdrvfn = const_cast<DRVFN*>(kDriverFunctions);
  // Without a job processor no document starts; a later enable tries again.
  EnsureJobProcessor(LibraryModuleInstance());
  return CreateDeviceGlyphSet();
}

DRV_EXPORT BOOL DrvQueryDriverInfo(DWORD mode, PVOID buffer, DWORD size, DWORD* needed) {
  if (mode != DRVQUERY_USERMODE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD userMode = 1;
  if (needed != nullptr) *needed = sizeof userMode;
  if (buffer == nullptr || size < sizeof userMode) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, &userMode, sizeof userMode);
  return TRUE;
}

DRV_EXPORT void DrvDisableDriver() {
  FreeDeviceGlyphSet();
  ReleaseJobProcessor();
  ReleaseCompiledDescription();
}
