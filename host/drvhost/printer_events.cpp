// The printer events drvhost sends as the spooler does: the printer
// interface module is loaded and its DrvPrinterEvent called.
#include "host/drvhost/printer_events.h"

#include "host/drvhost/spooler_handles.h"

#include <vector>

#include "host/drvhost/drvhost.h"
#include "winplat/kernel.h"
#include "winplat/printer_events.h"
#include "winplat/spooler.h"

namespace drvhost {
namespace {

using DrvPrinterEventFn = BOOL (*)(const WCHAR* printerName, int event, DWORD flags,
                                   LONG_PTR parameter);

// The module loaded for one call, unloaded afterwards.
bool SendEvent(const std::u16string& name, const std::u16string& module, int event,
               std::string& error) {
  LoadedModule loaded(module);
  if (loaded.handle == nullptr) {
    error = "cannot load the printer interface module '" + Narrow(module) + "' (error " +
            std::to_string(GetLastError()) + ")";
    return false;
  }
  const auto fn = loaded.Get<DrvPrinterEventFn>("DrvPrinterEvent");
  if (!fn) {
    error = "the printer interface module '" + Narrow(module) + "' has no DrvPrinterEvent";
    return false;
  }
  if (!fn(name.c_str(), event, 0, 0)) {
    error = "the driver could not initialise printer '" + Narrow(name) +
            "' (no default settings: check its description and plug-in module)";
    return false;
  }
  return true;
}

// The printer's config file (its printer interface module), or empty.
std::u16string ConfigFileOf(const std::u16string& name) {
  OpenedPrinter printer(name, PRINTER_ACCESS_USE);
  if (printer.handle == nullptr) return {};
  const std::optional<DriverFiles> files = ReadDriverFiles(printer.handle);
  return files ? files->configFile : std::u16string();
}

}  // namespace

bool InitializePrinterDriver(const std::u16string& name, const std::string& configFile,
                             std::string& error) {
  return SendEvent(name, Wide(configFile), PRINTER_EVENT_INITIALIZE, error);
}

bool NotifyPrinterDeletion(const std::u16string& name, std::string& error) {
  if (OpenedPrinter(name, PRINTER_ACCESS_USE).handle == nullptr) return true;  // none to tell of
  const std::u16string config = ConfigFileOf(name);
  if (config.empty()) {
    error = "no printer interface module known for '" + Narrow(name) + "'";
    return false;
  }
  return SendEvent(name, config, PRINTER_EVENT_DELETE, error);
}

}  // namespace drvhost
