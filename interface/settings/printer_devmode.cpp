// The printer interface module's current settings of a printer: the stored
// record, or defaults rebuilt and stored under the settings lock.
#include <atomic>
#include <cstring>

#include "interface/settings/default_devmode.h"
#include "interface/settings/settings_lock.h"
#include "interface/settings/stored_devmode.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"

namespace {
std::atomic<CurrentSettingsFn> g_currentSettings{nullptr};
}  // namespace

void SetCurrentSettingsFn(CurrentSettingsFn fn) { g_currentSettings.store(fn); }

DriverDevmode* GetPrinterDevmode(HANDLE printer, const WCHAR* descriptionPath,
                                 const WCHAR* printerName) {
  if (const CurrentSettingsFn source = g_currentSettings.load(); source != nullptr)
    return source(printer, descriptionPath, printerName);
  (void)printerName;  // the attach takes the spooler's own name of the printer
  SettingsLockTry lock;
  if (!lock.held()) return CreateDefaultDevmode(printer);

  DriverDevmode* stored = ReadStoredDevmode(printer, descriptionPath);
  if (stored && stored->Public.dmDriverVersion == GetDevmodeDriverVersion()) return stored;
  FreeDevmodeCopy(stored);

  DriverDevmode* defaults = CreateDefaultDevmode(printer);
  if (defaults) SavePrinterDefaultDevmode(printer, defaults);
  return defaults;
}
