// The printer events drvhost sends as the spooler does: the printer
// interface module is loaded and its DrvPrinterEvent called.
#include "host/drvhost/printer_events.h"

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
class InterfaceModule {
 public:
  explicit InterfaceModule(const std::u16string& path) : module_(LoadLibraryW(path.c_str())) {}
  ~InterfaceModule() {
    if (module_) FreeLibrary(module_);
  }
  InterfaceModule(const InterfaceModule&) = delete;
  InterfaceModule& operator=(const InterfaceModule&) = delete;
  DrvPrinterEventFn Event() const {
    return module_ ? reinterpret_cast<DrvPrinterEventFn>(GetProcAddress(module_, "DrvPrinterEvent"))
                   : nullptr;
  }
  explicit operator bool() const { return module_ != nullptr; }

 private:
  HMODULE module_;
};

bool SendEvent(const std::u16string& name, const std::u16string& module, int event,
               std::string& error) {
  InterfaceModule loaded(module);
  if (!loaded) {
    error = "cannot load the printer interface module '" + Narrow(module) + "' (error " +
            std::to_string(GetLastError()) + ")";
    return false;
  }
  DrvPrinterEventFn fn = loaded.Event();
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
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterW(name.c_str(), &printer, &defaults)) return {};
  std::u16string config;
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (needed >= sizeof(DRIVER_INFO_2W) &&
      GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) {
    const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
    if (driver->pConfigFile) config = driver->pConfigFile;
  }
  ClosePrinter(printer);
  return config;
}

}  // namespace

bool InitializePrinterDriver(const std::u16string& name, const std::string& configFile,
                             std::string& error) {
  return SendEvent(name, Wide(configFile), PRINTER_EVENT_INITIALIZE, error);
}

bool NotifyPrinterDeletion(const std::u16string& name, std::string& error) {
  {
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(name.c_str(), &printer, &defaults)) return true;  // no printer to tell of
    ClosePrinter(printer);
  }
  const std::u16string config = ConfigFileOf(name);
  if (config.empty()) {
    error = "no printer interface module known for '" + Narrow(name) + "'";
    return false;
  }
  return SendEvent(name, config, PRINTER_EVENT_DELETE, error);
}

}  // namespace drvhost
