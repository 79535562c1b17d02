// drvhost: plays the print spooler for the driver modules. Global options,
// command dispatch and the small shared helpers.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "host/drvhost/drvhost.h"
#include "winplat/host.h"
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
    "  printer add|list|remove|data   manage printers (drvhost printer --help)\n"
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

std::u16string Wide(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t c = 0xFFFD;
    if (len == 1) {
      c = b;
    } else if (len > 1 && i + len <= utf8.size()) {
      c = b & (0x7F >> len);
      for (size_t k = 1; k < len; ++k) {
        unsigned char cb = static_cast<unsigned char>(utf8[i + k]);
        if ((cb & 0xC0) != 0x80) {
          c = 0xFFFD;
          len = k;
          break;
        }
        c = (c << 6) | (cb & 0x3F);
      }
    } else {
      len = 1;
    }
    if (c >= 0x10000 && c <= 0x10FFFF) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c);
    }
    i += len;
  }
  return out;
}

std::string Narrow(std::u16string_view wide) {
  std::string out;
  for (size_t i = 0; i < wide.size(); ++i) {
    uint32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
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
  return UsageError("unknown command '" + command + "'", "");
}
