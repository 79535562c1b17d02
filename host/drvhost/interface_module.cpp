// The printer interface module of an installed printer, loaded for the
// commands that ask through its exports.
#include <cstring>
#include <vector>

#include "host/drvhost/interface_commands.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace drvhost {

// Opens a printer, asks the spooler for its driver record and loads the configuration file named
// there, stopping at the first step that fails with the reason in error_. What was gained before a
// failure stays in its member for the destructor to release, and Export gives null unless the
// module was loaded.
InterfaceModule::InterfaceModule(const std::string& printerName) : name_(Wide(printerName)) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(name_.c_str(), &printer_, &defaults)) {
    printer_ = nullptr;
    error_ = "no printer named '" + printerName + "'";
    return;
  }
  DWORD needed = 0;
  // This call passes no buffer and only learns the size. The record's strings lie in the same
  // buffer as the record, so buffer must outlive the use of info.
  GetPrinterDriverW(printer_, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  DRIVER_INFO_2W info{};
  if (needed < sizeof info || !GetPrinterDriverW(printer_, nullptr, 2, buffer.data(), needed, &needed)) {
    error_ = "cannot read the driver of printer '" + printerName + "'";
    return;
  }
  std::memcpy(&info, buffer.data(), sizeof info);
  if (info.pConfigFile == nullptr) {
    error_ = "printer '" + printerName + "' has no printer interface module";
    return;
  }
  modulePath_ = Narrow(info.pConfigFile);
  module_ = LoadLibraryW(info.pConfigFile);
  if (module_ == nullptr)
    error_ = "cannot load the printer interface module '" + modulePath_ + "' (error " +
             std::to_string(GetLastError()) + ")";
}

InterfaceModule::~InterfaceModule() {
  // Either handle is null when the constructor stopped early.
  if (module_ != nullptr) FreeLibrary(module_);
  if (printer_ != nullptr) ClosePrinter(printer_);
}

void* InterfaceModule::Export(const char* exportName) {
  if (module_ == nullptr) return nullptr;
  void* entry = reinterpret_cast<void*>(GetProcAddress(module_, exportName));
  if (entry == nullptr) error_ = "'" + modulePath_ + "' has no " + exportName;
  return entry;
}

}  // namespace drvhost
