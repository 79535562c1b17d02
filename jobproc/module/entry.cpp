// The entry point of MELSKOqe.DLL.
#include "jobproc/inserts/insert_pages.h"
#include "library/settings/ddi_exports.h"
#include "library/settings/font_subst.h"
#include "library/settings/font_subst_exports.h"
#include "library/compiled/description_data.h"
#include "library/plugin/oem_bridge.h"
#include "winplat/module_entry.h"

namespace {

// Process attach keeps the module instance for the plug-in and creates the
// description mutexes; detach frees the process description. Always 1.
BOOL JobProcessorEntry(HMODULE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    SetLibraryModuleInstance(module);
    InitDescriptionData();
  } else if (reason == DLL_PROCESS_DETACH) {
    ReleaseFontSubstTable(nullptr);
    ShutdownDescriptionData();
    SetLibraryModuleInstance(nullptr);
  }
  return TRUE;
}

}  // namespace

WINPLAT_DLL_ENTRY(JobProcessorEntry)

OEM_BRIDGE_EXPORT_TABLE
DDI_EXPORT_TABLE
FONT_SUBST_EXPORT_TABLE
INSERT_PAGES_EXPORT_TABLE
