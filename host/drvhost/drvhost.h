// Shared pieces of drvhost: exit codes, argument lists, messages and text
// conversions between the command line (UTF-8) and the spooler (UTF-16).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/drvhost/locations.h"

namespace drvhost {

enum Exit : int { kDone = 0, kFailed = 1, kUsage = 2 };

using Args = std::vector<std::string>;

// "drvhost: <message>" on stderr; answers the code given.
int Fail(int code, const std::string& message);
// A usage error: the message and a hint to --help; answers kUsage.
int UsageError(const std::string& message, std::string_view helpTopic);

// What a Windows error code means, for a message: "no space left on
// device (error 112)" (reasons.cpp).
std::string ErrorReason(unsigned long code);

std::u16string Wide(std::string_view utf8);
std::string Narrow(std::u16string_view wide);

// Splits a REG_MULTI_SZ-shaped list (as the host enumerations answer).
std::vector<std::u16string> SplitList(const std::u16string& list);

// `printer ...` (printer_commands.cpp).
int RunPrinterCommand(const Args& args);
extern const char kPrinterHelp[];
// `printer load NAME` (load.cpp).
int RunPrinterLoad(const Args& args);
extern const char kPrinterLoadHelp[];

// `check FILE [--dump]` (check.cpp).
int RunCheckCommand(const Args& args);
extern const char kCheckHelp[];

// Copies the driver files for `printer add` (install.cpp). Answers the
// installed description path, or an empty text with `error` set.
struct InstallRequest {
  std::string description;  // host path of the description file
  std::string modulesDir;   // where the three modules are
};
struct InstallResult {
  std::string dataFile;    // installed description
  std::string driverPath;  // installed graphics module
  std::string configFile;  // installed printer interface module
  std::string driverName;  // the description's product text, else its stem
};
bool CheckInstallSources(const InstallRequest& request, std::string& error);
bool InstallDriverFiles(const InstallRequest& request, InstallResult& result, std::string& error);
// The modules folder without --modules: DefaultModulesDir (locations.h).

}  // namespace drvhost
