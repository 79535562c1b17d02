// The entry point of PRANDEqe.DLL.
#include "interface/module/entry.h"

#include "library/settings/ddi_exports.h"
#include "library/settings/font_subst.h"
#include "library/settings/font_subst_exports.h"
#include "library/compiled/description_data.h"
#include "library/plugin/oem_bridge.h"
#include "winplat/kernel.h"
#include "winplat/module_entry.h"

namespace {
CRITICAL_SECTION g_settingsLock;
}  // namespace

CRITICAL_SECTION* SettingsLock() { return &g_settingsLock; }

BOOL DllInitialize(HMODULE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&g_settingsLock);
    SetLibraryModuleInstance(module);
    InitDescriptionData();
  } else if (reason == DLL_PROCESS_DETACH) {
    ReleaseFontSubstTable(nullptr);
    ShutdownDescriptionData();
    DeleteCriticalSection(&g_settingsLock);
    SetLibraryModuleInstance(nullptr);
  }
  return TRUE;
}

WINPLAT_DLL_ENTRY(DllInitialize)

OEM_BRIDGE_EXPORT_TABLE
DDI_EXPORT_TABLE
FONT_SUBST_EXPORT_TABLE
