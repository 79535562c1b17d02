// drvhost: plays the print spooler for the driver modules. Global options,
// command dispatch and the small shared helpers.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "host/drvhost/drvhost.h"
#include "host/drvhost/interface_commands.h"
#include "winplat/host.h"
#include "winplat/kernel.h"
#include "winplat/os_version.h"

namespace drvhost {
namespace {

// Nothing ties this text to the code: a new global option also needs an entry in kMainOptions, a
// new command a line in main's dispatch.
const char kMainHelp[] =
    "Usage: drvhost [--state DIR] [--os-version M.m] COMMAND ...\n"
    "\n"
    "Plays the print spooler for the driver modules, keeping printers, their\n"
    "printer data, stored settings and forms in a state directory.\n"
    "\n"
    "Options (also as --option=VALUE; -- ends the options):\n"
    "  --state DIR        the spooler state directory, one for each user: DIR,\n"
    "                     else $DRVHOST_STATE, else $XDG_STATE_HOME/drvhost, else\n"
    "                     ~/.local/state/drvhost (the home folder of the user's\n"
    "                     account); made by the first command that writes. A DIR\n"
    "                     or DRVHOST_STATE that is empty, not a directory or not\n"
    "                     writable is an error.\n"
    "  --os-version M.m   the Windows version the platform reports (NT; default\n"
    "                     $WINPLAT_OS_VERSION, else 5.1); passed on to child\n"
    "                     processes as WINPLAT_OS_VERSION\n"
    "  --version          drvhost's version\n"
    "  --help             this text\n"
    "\n"
    "Commands:\n"
    "  printer add|list|remove|data|load\n"
    "                                 manage printers, load a description\n"
    "                                 (drvhost printer --help)\n"
    "  check FILE [--dump]            read and compile a description file, printing\n"
    "                                 its errors as FILE:LINE: MESSAGE; exit 1 also\n"
    "                                 when it compiles with errors (drvhost check --help)\n"
    "  settings NAME [ID ...]         the printer's current settings by identifier\n"
    "                                 (drvhost settings --help)\n"
    "  caps NAME CAPABILITY           one device capability (drvhost caps --help)\n"
    "  properties NAME [--device] [--ok|--cancel]\n"
    "                                 open and close the property sheets\n"
    "  device NAME [--set ID=VALUE ...]\n"
    "                                 enable a device on the printer's settings and\n"
    "                                 show it (drvhost device --help)\n"
    "  print NAME JOB -o OUT [--set ID=VALUE ...] [--no-glyph-server]\n"
    "                                 print a job script on the printer into OUT\n"
    "                                 (drvhost print --help)\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 bad usage.\n";

#ifndef DRVHOST_VERSION
#define DRVHOST_VERSION "0"
#endif

// "M.m" with decimal numbers.
bool IsVersionText(const std::string& text) {
  size_t dot = text.find('.');
  // Rejects ".1", "5" and "5.", so both sides of the dot hold at least one character.
  if (dot == 0 || dot == std::string::npos || dot + 1 == text.size()) return false;
  // Only the first dot is exempt from the digit test, so "5.1.2" fails at its second one.
  for (size_t i = 0; i < text.size(); ++i)
    if (i != dot && (text[i] < '0' || text[i] > '9')) return false;
  // At most five digits on either side: "5.1" has dot 1 and a minor part of 3 - 1 - 1 = 1.
  return dot <= 5 && text.size() - dot - 1 <= 5;
}

// The number is how many values an option takes. --help is absent because ParseOptions recognises
// it before it searches this table.
constexpr OptionSpec kMainOptions[] = {
    {"--state", 1}, {"--os-version", 1}, {"--version", 0}};

}  // namespace

// Hands the code back so that a caller can report and leave in one return statement; the message
// goes to standard error, apart from a command's output.
int Fail(int code, const std::string& message) {
  std::cerr << "drvhost: " << message << "\n";
  return code;
}

// An empty topic points to 'drvhost --help', "print" to 'drvhost print --help'.
int UsageError(const std::string& message, std::string_view helpTopic) {
  std::cerr << "drvhost: " << message << "\n"
            << "Try 'drvhost " << helpTopic << (helpTopic.empty() ? "" : " ") << "--help'.\n";
  return kUsage;
}

// Host text is UTF-8; the platform converts, as for any other program.
std::u16string Wide(std::string_view utf8) {
  // The conversion call treats a zero length as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  // The first call, without a buffer, only measures. The explicit length means no terminator is
  // needed or counted, which a string_view could not promise.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // A failed measurement gives an empty string, which callers can't tell from empty input.
  std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::u16string_view wide) {
  if (wide.empty()) return {};
  // Measures, then converts, as Wide does; the last two arguments must be null for UTF-8.
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::vector<std::u16string> SplitList(const std::u16string& list) {
  std::vector<std::u16string> names;
  size_t start = 0;
  // An empty name ends the list, as in a double-null-terminated block: "ab\0c\0\0" gives "ab"
  // (start 0, end 2), then "c" (start 3, end 4), and stops at the null at 5.
  while (start < list.size() && list[start] != 0) {
    size_t end = list.find(u'\0', start);
    // A last name without its terminator runs to the end of the string; start then lands past the
    // end and the loop stops.
    if (end == std::u16string::npos) end = list.size();
    names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace drvhost

using namespace drvhost;

int main(int argc, char** argv) {
  Args args(argv + 1, argv + argc);
  ParsedArgs global;
  std::string error;
  // The final true stops parsing at the first positional argument, so options after the command
  // are left for the command: 'drvhost print --help' shows the help of print.
  if (!ParseOptions(args, kMainOptions, global, error, true)) return UsageError(error, "");
  if (global.help) {
    std::cout << kMainHelp;
    return kDone;
  }
  if (global.Has("--version")) {
    std::cout << "drvhost " << DRVHOST_VERSION << "\n";
    return kDone;
  }
  // Checked after --help and --version, which need no command.
  if (global.positional.empty()) return UsageError("no command given", "");

  if (global.Has("--os-version")) {
    const std::string& version = global.Value("--os-version");
    // The text must have the right form and the platform must accept it before the environment is
    // changed for child processes, replacing any value already there.
    if (!IsVersionText(version) || !WinPlatSetOsVersion(version.c_str()))
      return UsageError("--os-version takes M.m, for example 5.1, not '" + version + "'", "");
    ::setenv("WINPLAT_OS_VERSION", version.c_str(), 1);
  }
  // Null means --state was not given, which differs from an empty DIR. The pointer refers into
  // global, which lives until main returns. This runs before dispatch, so a bad directory stops
  // every command, even one that is unknown.
  if (!ChooseStateDirectory(global.Has("--state") ? &global.Value("--state") : nullptr, error))
    return Fail(kFailed, error);

  const std::string& command = global.positional[0];
  // next is the index just past the command: in "--state d print P J" the command is at 2, next is
  // 3 and rest holds P and J.
  Args rest(args.begin() + static_cast<long>(global.next), args.end());
  // Names match exactly, without abbreviations, and the command's result becomes the exit status.
  if (command == "printer") return RunPrinterCommand(rest);
  if (command == "check") return RunCheckCommand(rest);
  if (command == "settings") return RunSettingsCommand(rest);
  if (command == "caps") return RunCapsCommand(rest);
  if (command == "properties") return RunPropertiesCommand(rest);
  if (command == "device") return RunDeviceCommand(rest);
  if (command == "print") return RunPrintCommand(rest);
  return UsageError("unknown command '" + command + "'", "");
}
