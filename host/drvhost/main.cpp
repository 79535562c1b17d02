// drvhost: plays the print spooler for the driver modules. Global options,
// command dispatch and the small shared helpers.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "host/drvhost/drvhost.h"
#include "winplat/host.h"
#include "winplat/kernel.h"
#include "winplat/testing.h"

namespace drvhost {
namespace {

const char kMainHelp[] =
    "Usage: drvhost [--state DIR] [--os-version M.m] COMMAND ...\n"
    "\n"
    "Plays the print spooler for the driver modules, keeping printers, their\n"
    "printer data, stored settings and forms in a state directory.\n"
    "\n"
    "Options:\n"
    "  --state DIR        the spooler state directory (default: $DRVHOST_STATE,\n"
    "                     else $XDG_STATE_HOME/drvhost or ~/.local/state/drvhost)\n"
    "  --os-version M.m   the Windows version to report (platform NT); also\n"
    "                     exported as WINPLAT_OS_VERSION to child processes\n"
    "  --help             this text\n"
    "\n"
    "Commands:\n"
    "  printer add|list|remove|data|load\n"
    "                                 manage printers, load a description\n"
    "                                 (drvhost printer --help)\n"
    "  check FILE [--dump]            read and compile a description file, printing\n"
    "                                 its errors as FILE:LINE: MESSAGE; exit 1 also\n"
    "                                 when it compiles with errors (drvhost check --help)\n"
    "  device NAME [--set ID=VALUE ...]\n"
    "                                 enable a device on the printer's settings and\n"
    "                                 show it (drvhost device --help)\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 bad usage.\n";

// "M.m" with decimal numbers.
bool ParseVersion(const std::string& text, unsigned& major, unsigned& minor) {
  size_t dot = text.find('.');
  if (dot == 0 || dot == std::string::npos || dot + 1 == text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != dot && (text[i] < '0' || text[i] > '9')) return false;
  if (dot > 5 || text.size() - dot - 1 > 5) return false;
  major = static_cast<unsigned>(std::stoul(text.substr(0, dot)));
  minor = static_cast<unsigned>(std::stoul(text.substr(dot + 1)));
  return true;
}

}  // namespace

int Fail(int code, const std::string& message) {
  std::cerr << "drvhost: " << message << "\n";
  return code;
}

int UsageError(const std::string& message, std::string_view helpTopic) {
  std::cerr << "drvhost: " << message << "\n"
            << "Try 'drvhost " << helpTopic << (helpTopic.empty() ? "" : " ") << "--help'.\n";
  return kUsage;
}

// Host text is UTF-8; the platform converts, as for any other program.
std::u16string Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::u16string_view wide) {
  if (wide.empty()) return {};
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
  while (start < list.size() && list[start] != 0) {
    size_t end = list.find(u'\0', start);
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
  size_t i = 0;
  std::string state;
  std::string osVersion;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::cout << kMainHelp;
      return kDone;
    }
    if (a == "--state" || a == "--os-version") {
      if (i + 1 >= args.size()) return UsageError(a + " needs a value", "");
      (a == "--state" ? state : osVersion) = args[++i];
      continue;
    }
    if (!a.empty() && a[0] == '-') return UsageError("unknown option '" + a + "'", "");
    break;
  }
  if (i >= args.size()) return UsageError("no command given", "");

  if (!osVersion.empty()) {
    unsigned major = 0, minor = 0;
    if (!ParseVersion(osVersion, major, minor))
      return UsageError("--os-version takes M.m, for example 5.1, not '" + osVersion + "'", "");
    WinPlatTestSetOsVersion(2, major, minor);
    ::setenv("WINPLAT_OS_VERSION", osVersion.c_str(), 1);
  }
  if (!state.empty() && !WinPlatSetStateDirectory(state.c_str()))
    return Fail(kFailed, "cannot use the state directory '" + state + "'");

  const std::string& command = args[i];
  Args rest(args.begin() + static_cast<long>(i) + 1, args.end());
  if (command == "printer") return RunPrinterCommand(rest);
  if (command == "check") return RunCheckCommand(rest);
  if (command == "device") return RunDeviceCommand(rest);
  return UsageError("unknown command '" + command + "'", "");
}
