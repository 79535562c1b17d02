// The printer's current settings: its stored record, checked and copied.
#include "interface/settings/stored_devmode.h"

#include <cstdint>
#include <cstring>

#include "library/settings/devmode_core.h"
#include "library/system/memblock.h"
#include "library/system/sysutil.h"

namespace {

// Clears what only means something in the process that set it.
void ClearRuntimeFields(DriverDevmode* record) {
  std::memset(&record->Reserved620, 0,
              offsetof(DriverDevmode, EndHeader) - offsetof(DriverDevmode, Reserved620));
  record->FontSubstReady = 0;
  record->SubstPrinterFontCount = 0;
  record->SubstTrueTypeCount = 0;
  record->MonoOverride = 0;
  record->PluginSession = 0;
  record->SavedPluginSession = 0;
}

}  // namespace

DriverDevmode* GetPrinterDevmode(HANDLE printer, const WCHAR* descriptionPath,
                                 const WCHAR* printerName) {
  (void)descriptionPath;
  (void)printerName;
  LockedBlock info(GetPrinterInfo(printer, 2));
  const auto* printerInfo = info.as<PRINTER_INFO_2W>();
  if (!printerInfo || !printerInfo->pDevMode) return nullptr;

  // The stored record must lie inside the info block it came in.
  const auto base = reinterpret_cast<uintptr_t>(info.get());
  const uintptr_t end = base + GlobalSize(GlobalHandle(info.get()));
  const auto at = reinterpret_cast<uintptr_t>(printerInfo->pDevMode);
  if (at < base || at > end || end - at < DriverDevmodeSize) return nullptr;
  const auto* stored = reinterpret_cast<const DriverDevmode*>(printerInfo->pDevMode);
  const size_t extent = DevmodeExtent(&stored->Public);
  if (stored->Public.dmSize != DevmodePublicSize || extent < DriverDevmodeSize ||
      extent > end - at || stored->PrivateSize != GetDriverDevmodeSize())
    return nullptr;

  auto* copy = static_cast<DriverDevmode*>(AllocLockedBlock(extent));
  if (!copy) return nullptr;
  std::memcpy(copy, stored, extent);
  ClearRuntimeFields(copy);
  copy->PrinterHandle = printer;
  if (extent > DriverDevmodeSize) copy->PluginData = reinterpret_cast<BYTE*>(copy) + DriverDevmodeSize;
  return copy;
}
