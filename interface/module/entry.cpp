// The entry point of PRANDEqe.DLL.
#include "interface/module/entry.h"

#include "interface/events/printer_events.h"
#include "interface/settings/devmode_convert.h"
#include "interface/settings/settings_lock.h"
#include "library/settings/ddi_exports.h"
#include "library/settings/font_subst.h"
#include "library/settings/font_subst_exports.h"
#include "library/compiled/description_data.h"
#include "library/plugin/oem_bridge.h"
#include "winplat/kernel.h"
#include "winplat/module_entry.h"

BOOL DllInitialize(HMODULE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    CreateSettingsLock();
    SetLibraryModuleInstance(module);
    InitDescriptionData();
  } else if (reason == DLL_PROCESS_DETACH) {
    ReleaseFontSubstTable(nullptr);
    ShutdownDescriptionData();
    DeleteSettingsLock();
    SetLibraryModuleInstance(nullptr);
  }
  return TRUE;
}

WINPLAT_DLL_ENTRY(DllInitialize)

OEM_BRIDGE_EXPORT_TABLE
DDI_EXPORT_TABLE
FONT_SUBST_EXPORT_TABLE

// The store's and the events' exports live in the interface library; name
// them once so the linker takes them into the module.
[[gnu::used]] static const void* const kInterfaceExports[] = {
    reinterpret_cast<const void*>(&DrvConvertDevMode),
    reinterpret_cast<const void*>(&DrvPrinterEvent),
    reinterpret_cast<const void*>(&DrvUpgradePrinter),
    reinterpret_cast<const void*>(&DevQueryPrintEx),
    reinterpret_cast<const void*>(&DrvDocumentEvent),
};
