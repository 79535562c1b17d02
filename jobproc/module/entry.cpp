// The entry point of MELSKOqe.DLL.
#include "jobproc/inserts/insert_pages.h"
#include "jobproc/job/job_context.h"
#include "jobproc/job/job_records.h"
#include "jobproc/job/spooler_hooks.h"
#include "library/compiled/description_data.h"
#include "library/plugin/oem_bridge.h"
#include "library/settings/ddi_exports.h"
#include "library/settings/font_subst.h"
#include "library/settings/font_subst_exports.h"
#include "winplat/kernel.h"
#include "winplat/module_entry.h"
#include "winplat/module_threads.h"

namespace {

// The mutex the job processors of every process share around the glyph
// server.
constexpr WCHAR kGlyphServerMutexName[] = u"{2BAA42C9-7715-4aa3-A613-7CC1EDE4D8CE}";
HANDLE g_glyphServerMutex = nullptr;

// Process attach keeps the module instance for the plug-in, opens (or
// creates) the glyph-server mutex, creates the description mutexes and lets
// the settings identifiers read its jobs' layouts;
// detach frees the font substitution table and the process description and
// closes the mutexes. Always 1.
BOOL JobProcessorEntry(HMODULE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
    SetLibraryModuleInstance(module);
    g_glyphServerMutex = OpenMutexW(MUTEX_MODIFY_STATE, FALSE, kGlyphServerMutexName);
    if (g_glyphServerMutex == nullptr)
      g_glyphServerMutex = CreateMutexW(nullptr, FALSE, kGlyphServerMutexName);
    InitDescriptionData();
    RegisterOwnerLayoutReader(ReadJobOwnerLayout);
  } else if (reason == DLL_PROCESS_DETACH) {
    UnregisterOwnerLayoutReader(ReadJobOwnerLayout);
    ReleaseFontSubstTable(nullptr);
    ShutdownDescriptionData();
    if (g_glyphServerMutex != nullptr) CloseHandle(g_glyphServerMutex);
    g_glyphServerMutex = nullptr;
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
JOB_HOOKS_EXPORT_TABLE
