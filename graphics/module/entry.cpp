// The graphics module's entry point: at process attach it keeps the module
// instance, creates the description mutexes and makes this module's
// description queries load through its own loader and its settings merges
// start from the stored record alone, and lets the settings identifiers
// read its devices' layouts; at detach it releases the compiled
// description entirely and lets go of the job processor and the glyph set.
#include "graphics/render/description/description_loader.h"
#include "graphics/render/device/device_state.h"
#include "graphics/render/device/job_processor.h"
#include "graphics/text/output/download_adapter.h"
#include "graphics/text/queries/font_queries.h"
#include "interface/settings/stored_devmode.h"
#include "library/compiled/description_data.h"
#include "library/plugin/oem_bridge.h"
#include "winplat/module_entry.h"

extern "C" __attribute__((visibility("default"))) BOOL DllEntryPoint(HINSTANCE instance,
                                                                      DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      SetLibraryModuleInstance(static_cast<HMODULE>(instance));
      InitDescriptionData();
      SetDescriptionCurrentFn(MakeGraphicsDescriptionCurrent);
      SetCurrentSettingsFn(GetDefaultDevmodeForPdev);
      RegisterOwnerLayoutReader(ReadDeviceOwnerLayout);
      InstallSoftFontDownloadOps();
      break;
    case DLL_PROCESS_DETACH:
      UnregisterOwnerLayoutReader(ReadDeviceOwnerLayout);
      RemoveSoftFontDownloadOps();
      ReleaseJobProcessor();
      FreeDeviceGlyphSet();
      DropLoaderCache();
      ShutdownDescriptionData();
      SetDescriptionCurrentFn(nullptr);
      SetCurrentSettingsFn(nullptr);
      SetLibraryModuleInstance(nullptr);
      break;
    default:
      break;
  }
  return TRUE;
}

WINPLAT_DLL_ENTRY(DllEntryPoint)
