// Shared pieces of drvhost: exit codes, argument lists, messages and text
// conversions between the command line (UTF-8) and the spooler (UTF-16).
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drvhost {

enum Exit : int { kDone = 0, kFailed = 1, kUsage = 2 };

using Args = std::vector<std::string>;

// An option a command takes, with the number of values after it (0 for a
// switch).
struct OptionSpec {
  std::string_view name;
  int values;
};
struct ParsedArgs {
  std::map<std::string, std::vector<std::string>, std::less<>> values;  // the last one given
  // Every value of a one-value option, in the order given (--set A --set B).
  std::map<std::string, std::vector<std::string>, std::less<>> every;
  Args positional;
  bool help = false;
  size_t next = 0;  // with stopAtCommand: the first argument after the command
  bool Has(std::string_view name) const;
  const std::string& Value(std::string_view name, size_t index = 0) const;
};
// Options and positional arguments of `args` (options.cpp); false with
// `error` set for an unknown option or a missing value. With stopAtCommand
// the first positional argument ends the parse.
bool ParseOptions(const Args& args, std::span<const OptionSpec> specs, ParsedArgs& out,
                  std::string& error, bool stopAtCommand = false);

// The spooler state (state_dir.cpp). ChooseStateDirectory takes --state (or
// nothing) and checks the choice; UseStateDirectory hands it to the
// stand-in, creating it only when `create`.
bool ChooseStateDirectory(const std::string* option, std::string& error);
enum class StateUse { Ready, Missing, Failed };
StateUse UseStateDirectory(bool create);
// For a command on one printer: true when the state is ready; else false with
// `exit` set (without a state folder there is no printer, and none is made).
bool StateHasPrinters(int& exit, const std::string& name);

// "cannot open PATH: REASON" when `path` is no regular file this process can
// read, else an empty text; never blocks on a FIFO.
std::string CannotOpen(const std::string& path);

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
int RunPrinterLoad(const ParsedArgs& args);
extern const char kPrinterLoadHelp[];

// `device NAME [--set ID=VALUE ...]` (device.cpp).
int RunDeviceCommand(const Args& args);
extern const char kDeviceHelp[];

// `print NAME JOB -o OUT [--set ID=VALUE ...]` (print.cpp).
int RunPrintCommand(const Args& args);
extern const char kPrintHelp[];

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
// The model check of `printer add` (install.cpp): the description reads and
// compiles with its includes, its first errors shown as `check` shows them,
// and its plug-in module is there and loads.
bool CheckModel(const std::string& description, std::string& error);
bool InstallDriverFiles(const InstallRequest& request, InstallResult& result, std::string& error);
// The modules folder: --modules, else $DRVHOST_MODULES, else
// <directory of this executable>/../modules.
std::string DefaultModulesDir();

}  // namespace drvhost
