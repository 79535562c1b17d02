// drvhost's commands that answer through the printer interface module's
// exports, as an application or the spooler would ask: `settings`, `caps`
// and `properties`; and the binding they share.
#pragma once

#include <string>
#include <vector>

#include "host/drvhost/drvhost.h"
#include "winplat/types.h"

namespace drvhost {

int RunSettingsCommand(const Args& args);
extern const char kSettingsHelp[];
int RunCapsCommand(const Args& args);
extern const char kCapsHelp[];
int RunPropertiesCommand(const Args& args);
extern const char kPropertiesHelp[];

// A printer opened with its printer interface module loaded (the
// driver's configuration file, as installed), both released at the end.
class InterfaceModule {
 public:
  explicit InterfaceModule(const std::string& printerName);
  ~InterfaceModule();
  InterfaceModule(const InterfaceModule&) = delete;
  InterfaceModule& operator=(const InterfaceModule&) = delete;

  // Empty when the printer and its module are ready, else why not.
  const std::string& error() const { return error_; }
  HANDLE printer() const { return printer_; }
  const std::u16string& name() const { return name_; }
  // The export, or null with error() set.
  void* Export(const char* exportName);

 private:
  std::u16string name_;
  HANDLE printer_ = nullptr;
  HMODULE module_ = nullptr;
  std::string modulePath_;
  std::string error_;
};

// The printer's current settings record as an application gets it through
// the module's document properties without a user interface; empty with
// `error` set on failure (settings.cpp).
std::vector<BYTE> ReadCurrentSettings(InterfaceModule& module, std::string& error);

}  // namespace drvhost
