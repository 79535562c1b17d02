// `drvhost printer ...`: add (a driver install), list, remove, and the
// printer data of a printer (list, show one value as hex, set one value).
#include <cstdio>
#include <iostream>
#include <optional>
#include <span>

#include "host/drvhost/drvhost.h"
#include "host/drvhost/spooler_handles.h"
#include "host/drvhost/printer_events.h"
#include "winplat/host.h"
#include "winplat/kernel.h"
#include "winplat/printer_names.h"
#include "winplat/registry.h"
#include "winplat/spooler.h"
#include "winplat/spooler_state.h"

namespace drvhost {

// Runs the printer subcommands on the state directory: a first parse finds the subcommand, a table
// row gives its options and handler, and the handler's result is returned as the exit code. The
// handlers here check their arguments before they touch the state, then work through spooler calls
// on a printer handle. Adding depends most on order: name and sources, state, driver files,
// printer record, driver initialisation, with the record deleted again if that last step fails.
// Removing tells the driver while the printer still exists. Names are widened for the spooler and
// narrowed again for output.
const char kPrinterHelp[] =
    "Usage: drvhost [--state DIR] printer SUBCOMMAND ...\n"
    "\n"
    "  printer add NAME --description FILE [--port PORT] [--modules DIR]\n"
    "      Installs the driver files into <state>/drivers/x64/3: the modules\n"
    "      PRANDEqe.DLL, TORVAqe.DLL and MELSKOqe.DLL (from --modules DIR, else\n"
    "      $DRVHOST_MODULES, else <drvhost's directory>/../modules), the\n"
    "      description FILE and every file beside it with the same stem in any\n"
    "      letter case (its plug-in module and model INI; not a compiled cache\n"
    "      *.bdd), and the files it names in Include: lines (bare names beside\n"
    "      it). The model INI is also copied into the Windows directory when\n"
    "      not there yet. A new state also gets the spooler's built-in forms\n"
    "      (Letter, Legal, A4, A3, A5, B5 (JIS), Executive, Envelope #10,\n"
    "      Envelope DL). Then creates printer NAME: driver version 3, port\n"
    "      PORT (default LPT1:), driver name the description's Product text.\n"
    "      First checks the model: FILE must read and compile with its\n"
    "      includes without an error (the first ones are shown as check\n"
    "      shows them) and its plug-in module (FILE with its last three\n"
    "      characters DLL) must load. Only files that differ from the\n"
    "      installed ones are copied; a different file of the same name that\n"
    "      another printer uses is never replaced. NAME has 1 to 220\n"
    "      characters, not all blanks, without a backslash, comma or control\n"
    "      character. Fails, creating nothing, when the printer exists, a file\n"
    "      is missing or the model cannot work.\n"
    "  printer list\n"
    "      One line a printer: name, port, description file (tab-separated).\n"
    "      A printer whose stored record is damaged is listed last, named as\n"
    "      far as its folder tells, with \"(damaged)\" for port and file.\n"
    "  printer remove NAME\n"
    "      Tells the printer's driver (DrvPrinterEvent delete), then removes the\n"
    "      printer with its settings, printer data and jobs; a printer whose\n"
    "      stored record is damaged is removed too.\n"
    "  printer data NAME\n"
    "      One line a printer data value: name, type, size in bytes.\n"
    "  printer data NAME VALUE\n"
    "      Prints the value as hex, 16 bytes a line after the offset.\n"
    "  printer data NAME VALUE --set TYPE DATA\n"
    "      Writes the value as SetPrinterDataW does. TYPE is binary (DATA in\n"
    "      hex, blanks allowed), string (DATA is the text; stored with its\n"
    "      terminator) or dword (DATA decimal or 0x hex).\n";

namespace {

// A variable-size spooler answer: probe, then fetch.
template <typename Call>
std::vector<uint8_t> Fetch(Call call) {
  DWORD needed = 0;
  // The probe has to fail with ERROR_INSUFFICIENT_BUFFER and a nonzero size. Any other outcome,
  // even success without a buffer, gives an empty vector, which callers take as "no answer".
  if (call(nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
    return {};
  std::vector<uint8_t> buffer(needed);
  // An answer that grew between the two calls fails here and also comes back empty; there is no
  // second try.
  if (!call(buffer.data(), needed, &needed)) return {};
  // The spooler's structures point at strings inside this same buffer. Returning the vector hands
  // over its storage without moving the bytes, so those pointers hold for as long as the caller
  // keeps the vector.
  return buffer;
}

// What to do about a printer whose stored record is damaged.
std::string DamagedMessage(const std::string& name) {
  return "printer '" + name + "' exists but its stored record is damaged; remove it with "
         "'drvhost printer remove " + name + "' and add it again";
}

// A name as the messages show it: control characters as \xNN.
std::string Shown(const std::string& name) {
  std::string out;
  for (char c : name) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters. As it is, the bytes of a non-ASCII letter pass through unchanged.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "none";
    case REG_SZ: return "string";
    case REG_EXPAND_SZ: return "expand-string";
    case REG_BINARY: return "binary";
    case REG_DWORD: return "dword";
    case REG_MULTI_SZ: return "multi-string";
    // Types without a name here keep their number, so a REG_QWORD value (11) is listed as type-11.
    // SetValue accepts just three of these names: binary, string and dword.
    default: return "type-" + std::to_string(type);
  }
}

// Pairs up hex digits, high half first: "4a 0F" gives the bytes 0x4A and 0x0F. Empty or blank text
// is a valid value of no bytes, which is why the result is optional and not merely an empty
// vector.
std::optional<std::vector<uint8_t>> ParseHex(const std::string& text) {
  std::vector<uint8_t> bytes;
  // Holds the first digit of a pair, or -1 between pairs.
  int pending = -1;
  for (char c : text) {
    int v = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : -1;
    if (v < 0) {
      // Blanks are skipped without touching the pending digit, so they may even split a pair: "4
      // 1" is the single byte 0x41.
      if (c == ' ' || c == '\t' || c == '\n') continue;
      return std::nullopt;
    }
    if (pending < 0) {
      pending = v;
    } else {
      bytes.push_back(static_cast<uint8_t>(pending << 4 | v));
      pending = -1;
    }
  }
  // An odd number of digits is refused instead of being padded.
  if (pending >= 0) return std::nullopt;
  return bytes;
}

std::optional<uint32_t> ParseDword(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // Needs at least one character after the prefix. A bare "0x" is therefore read as decimal and
  // refused at the x, while "010" is decimal ten because a leading zero has no octal meaning.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  uint64_t value = 0;
  for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    char c = text[i];
    int v = c >= '0' && c <= '9' ? c - '0'
            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
            : -1;
    if (v < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(v);
    // Tested after each digit, so value is at most 0xFFFFFFFF before the next multiplication and
    // the 64-bit sum cannot wrap however long the text is. 4294967295 passes and 4294967296 is
    // refused.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The offset is in hex: 20 bytes print as a full line at 00000000 and a line of four bytes at
// 00000010. An empty value prints nothing.
void PrintHex(const std::vector<uint8_t>& bytes) {
  for (size_t line = 0; line < bytes.size(); line += 16) {
    std::printf("%08zx ", line);
    for (size_t i = line; i < bytes.size() && i < line + 16; ++i) std::printf(" %02x", bytes[i]);
    std::printf("\n");
  }
}

// Creates a printer in steps that each rely on the one before. A failure up to the record's
// creation leaves no new printer; a failed driver initialisation deletes the record again. Driver
// files already copied by then are not taken back here.
int Add(const ParsedArgs& args) {
  if (args.positional.size() != 1)
    return UsageError(args.positional.empty() ? "printer add needs a printer NAME"
                                              : "unexpected argument '" + args.positional[1] + "'",
                      "printer");
  const std::string& name = args.positional[0];
  if (!args.Has("--description")) return UsageError("printer add needs --description FILE", "printer");
  const std::string port = args.Has("--port") ? args.Value("--port") : "LPT1:";
  const std::string modules = args.Value("--modules");

  // Everything that can be checked is checked before anything is made.
  const std::u16string wideName = Wide(name);
  if (!WinPlatIsValidPrinterName(wideName.c_str())) {
    const std::string shown = Shown(name);
    return Fail(kFailed, "'" + shown +
                             "' is no printer name: a name has 1 to 220 characters, not all "
                             "blanks, and no backslash, comma or control character");
  }
  // A missing or empty --modules falls back to the default modules directory.
  InstallRequest request{args.Value("--description"), modules.empty() ? DefaultModulesDir() : modules};
  std::string error;
  // The short circuit keeps CheckModel from running on sources that failed the first check;
  // whichever fails has filled error.
  if (!CheckInstallSources(request, error) || !CheckModel(request.description, error))
    return Fail(kFailed, "cannot add printer '" + name + "': " + error);
  // Comes after the name and source checks, so a mistyped file name is reported before the state
  // directory is used at all. This handler passes true, where List passes false and accepts a
  // missing state.
  const StateUse state = UseStateDirectory(true);
  if (state != StateUse::Ready) return kFailed;
  {
    // The handle is wanted just for this test, so it is confined to the block and not kept open
    // during the install.
    OpenedPrinter existing(wideName, PRINTER_ACCESS_USE);
    if (existing.handle != nullptr) return Fail(kFailed, "printer '" + name + "' already exists");
  }
  // A printer that did not open may still have a damaged record under this name. It is caught
  // before any driver file is copied.
  if (WinPlatIsPrinterDamaged(wideName.c_str())) return Fail(kFailed, DamagedMessage(name));
  InstallResult installed;
  if (!InstallDriverFiles(request, installed, error)) return Fail(kFailed, error);

  std::u16string widePort = Wide(port), driverName = Wide(installed.driverName),
                 driverPath = Wide(installed.driverPath), dataFile = Wide(installed.dataFile),
                 configFile = Wide(installed.configFile);
  // The spec holds bare pointers into the strings above, so these must stay named locals until
  // WinPlatAddPrinter returns. The final 3 is the driver version the help text promises.
  WINPLAT_PRINTER_SPEC spec{wideName.c_str(),   widePort.c_str(), driverName.c_str(),
                            driverPath.c_str(), dataFile.c_str(), configFile.c_str(), 3};
  if (!WinPlatAddPrinter(&spec)) {
    // Read at once, before another call can replace it. The existing and damaged cases are tested
    // again because the earlier checks and this call are separate steps, and the state may change
    // between them.
    DWORD code = GetLastError();
    if (code == ERROR_PRINTER_ALREADY_EXISTS)
      return Fail(kFailed, "printer '" + name + "' already exists");
    if (code == ERROR_INVALID_PRINTER_NAME)
      return Fail(kFailed, "'" + Shown(name) + "' is no printer name the spooler takes");
    if (code == ERROR_FILE_CORRUPT) return Fail(kFailed, DamagedMessage(name));
    return Fail(kFailed, "cannot create printer '" + name + "': " + ErrorReason(code));
  }
  // As the spooler does, the driver initialises its new printer; a printer
  // it cannot initialise is not kept.
  if (!InitializePrinterDriver(wideName, installed.configFile, error)) {
    // error was filled by the initialisation, so the message still gives the driver's reason
    // whatever the deletion does.
    WinPlatDeletePrinter(wideName.c_str());
    return Fail(kFailed, error);
  }
  // An install registers the machine's TrueType fonts, where the job
  // processor finds the file of a watermark's face. The key is built again
  // when it is read and missing, so a failure here costs the printer nothing.
  if (!WinPlatRegisterMachineFonts())
    std::cerr << "drvhost: the machine's fonts could not be registered: "
              << ErrorReason(GetLastError()) << "\n";
  std::cout << "added printer '" << name << "' (" << installed.dataFile << ")\n";
  return kDone;
}

int List(const ParsedArgs& args) {
  if (!args.positional.empty()) return UsageError("printer list takes no arguments", "printer");
  switch (UseStateDirectory(false)) {
    case StateUse::Ready: break;
    case StateUse::Missing: return kDone;  // no state yet: no printers
    case StateUse::Failed: return kFailed;
  }
  // The first call returns the length in characters, the second fills a string of that length.
  // SplitList then cuts it into names.
  std::u16string list(WinPlatEnumPrinters(nullptr, 0), u'\0');
  WinPlatEnumPrinters(list.data(), static_cast<DWORD>(list.size()));
  for (const std::u16string& name : SplitList(list)) {
    OpenedPrinter printer(name, PRINTER_ACCESS_USE);
    if (printer.handle == nullptr) continue;  // removed meanwhile
    // Level 2 is asked for in both calls, and the casts below must match it: PRINTER_INFO_2W here,
    // DRIVER_INFO_2W for the driver.
    auto info = Fetch([&](LPBYTE b, DWORD s, LPDWORD n) {
      return GetPrinterW(printer.handle, 2, b, s, n);
    });
    auto driver = Fetch([&](LPBYTE b, DWORD s, LPDWORD n) {
      return GetPrinterDriverW(printer.handle, nullptr, 2, b, s, n);
    });
    std::string port, dataFile;
    // A failed fetch or a null pointer leaves its column empty. The printer is still listed, and
    // the line keeps its two tabs for programs that split on them.
    if (!info.empty()) {
      const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
      if (pi->pPortName != nullptr) port = Narrow(pi->pPortName);
    }
    if (!driver.empty()) {
      const auto* di = reinterpret_cast<const DRIVER_INFO_2W*>(driver.data());
      if (di->pDataFile != nullptr) dataFile = Narrow(di->pDataFile);
    }
    std::cout << Narrow(name) << "\t" << port << "\t" << dataFile << "\n";
  }
  // A printer whose record is damaged still holds its name: shown, so that
  // it can be removed.
  std::u16string damaged(WinPlatEnumDamagedPrinters(nullptr, 0), u'\0');
  WinPlatEnumDamagedPrinters(damaged.data(), static_cast<DWORD>(damaged.size()));
  for (const std::u16string& name : SplitList(damaged))
    std::cout << Narrow(name) << "\t(damaged)\t(damaged)\n";
  return kDone;
}

int Remove(const ParsedArgs& parsed) {
  const Args& args = parsed.positional;
  if (args.size() != 1) return UsageError("printer remove takes one printer NAME", "printer");
  // When StateHasPrinters returns false there is nothing to go on with, and the exit code it left
  // in exit is passed on.
  if (int exit = kDone; !StateHasPrinters(exit, args[0])) return exit;
  // The driver hears of the deletion first; a driver that cannot be reached
  // does not keep the printer.
  std::string notice;
  // Must run before the deletion, because it opens the printer to find the driver's module. For an
  // unknown name it returns true without a call, so no warning appears and the deletion below
  // reports the name.
  if (!NotifyPrinterDeletion(Wide(args[0]), notice))
    std::cerr << "drvhost: warning: " << notice << "\n";
  if (!WinPlatDeletePrinter(Wide(args[0]).c_str())) {
    if (GetLastError() == ERROR_INVALID_PRINTER_NAME)
      return Fail(kFailed, "no printer named '" + args[0] + "'");
    return Fail(kFailed, "cannot remove printer '" + args[0] + "': " + ErrorReason(GetLastError()));
  }
  return kDone;
}

int ListData(const std::string& name) {
  std::u16string wideName = Wide(name);
  OpenedPrinter printer(wideName, PRINTER_ACCESS_USE);
  if (printer.handle == nullptr) return Fail(kFailed, "no printer named '" + name + "'");
  DWORD chars = WinPlatEnumPrinterData(wideName.c_str(), nullptr, 0);
  // Zero characters is taken to mean that the printer is gone, not that it has no values.
  if (chars == 0) return Fail(kFailed, "no printer named '" + name + "'");
  std::u16string list(chars, u'\0');
  WinPlatEnumPrinterData(wideName.c_str(), list.data(), chars);
  for (const std::u16string& value : SplitList(list)) {
    DWORD type = 0, needed = 0;
    // Asks for type and size only. With no buffer, ERROR_MORE_DATA is the normal answer for a
    // value with content, and needed then holds its size in bytes.
    DWORD status = GetPrinterDataW(printer.handle, value.c_str(), &type, nullptr, 0, &needed);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) continue;  // deleted meanwhile
    std::cout << Narrow(value) << "\t" << TypeName(type) << "\t" << needed << "\n";
  }
  return kDone;
}

// Reads in two calls, size then content. A value of no bytes succeeds on the first call, skips the
// second and prints nothing.
int ShowValue(const std::string& name, const std::string& value) {
  OpenedPrinter printer(Wide(name), PRINTER_ACCESS_USE);
  if (printer.handle == nullptr) return Fail(kFailed, "no printer named '" + name + "'");
  std::u16string wideValue = Wide(value);
  DWORD type = 0, needed = 0;
  DWORD status = GetPrinterDataW(printer.handle, wideValue.c_str(), &type, nullptr, 0, &needed);
  std::vector<uint8_t> bytes;
  if (status == ERROR_MORE_DATA) {
    bytes.resize(needed);
    status = GetPrinterDataW(printer.handle, wideValue.c_str(), &type, bytes.data(), needed,
                             &needed);
    // Cuts the buffer to what the second call reports, in case the value shrank in between. If it
    // grew, status is ERROR_MORE_DATA again and the read is reported as failed.
    bytes.resize(needed);
  }
  if (status == ERROR_FILE_NOT_FOUND)
    return Fail(kFailed, "printer '" + name + "' has no value '" + value + "'");
  if (status != ERROR_SUCCESS)
    return Fail(kFailed, "cannot read '" + value + "': " + ErrorReason(status));
  PrintHex(bytes);
  return kDone;
}

// Turns the text into the bytes of the chosen type before opening the printer, so malformed data
// is a usage error and writes nothing.
int SetValue(const std::string& name, const std::string& value, const std::string& typeText,
             const std::string& dataText) {
  DWORD type = 0;
  std::vector<uint8_t> bytes;
  if (typeText == "binary") {
    auto parsed = ParseHex(dataText);
    if (!parsed) return UsageError("'" + dataText + "' is not hex bytes", "printer");
    type = REG_BINARY;
    bytes = std::move(*parsed);
  } else if (typeText == "string") {
    std::u16string text = Wide(dataText);
    type = REG_SZ;
    // Stores UTF-16 low byte first, followed by a two-byte terminator that counts towards the
    // size: "A4" becomes 41 00 34 00 00 00, six bytes.
    for (char16_t c : text) {
      bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
  } else if (typeText == "dword") {
    auto parsed = ParseDword(dataText);
    if (!parsed) return UsageError("'" + dataText + "' is not a 32-bit number", "printer");
    type = REG_DWORD;
    // Lowest byte first, whatever the host's own byte order: 0x1234 is stored as 34 12 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(*parsed >> (8 * i)));
  } else {
    return UsageError("TYPE must be binary, string or dword, not '" + typeText + "'", "printer");
  }
  // Writing asks for PRINTER_ALL_ACCESS, where the reading commands open with PRINTER_ACCESS_USE.
  OpenedPrinter printer(Wide(name), PRINTER_ALL_ACCESS);
  if (printer.handle == nullptr) return Fail(kFailed, "no printer named '" + name + "'");
  DWORD status = SetPrinterDataW(printer.handle, Wide(value).c_str(), type, bytes.data(),
                                 static_cast<DWORD>(bytes.size()));
  if (status != ERROR_SUCCESS)
    return Fail(kFailed, "cannot write '" + value + "': " + ErrorReason(status));
  return kDone;
}

int Data(const ParsedArgs& args) {
  const Args& positional = args.positional;
  std::optional<std::pair<std::string, std::string>> set;
  // Both parts of --set, TYPE and DATA, are taken together, so a filled set means a write was
  // asked for. It is tested before the plain two-name form, which would otherwise show the value.
  if (args.Has("--set")) set.emplace(args.Value("--set", 0), args.Value("--set", 1));
  if (positional.empty() || positional.size() > 2)
    return UsageError("printer data takes NAME and an optional VALUE", "printer");
  if (set && positional.size() != 2) return UsageError("--set needs a VALUE name", "printer");
  if (int exit = kDone; !StateHasPrinters(exit, positional[0])) return exit;
  if (set) return SetValue(positional[0], positional[1], set->first, set->second);
  if (positional.size() == 2) return ShowValue(positional[0], positional[1]);
  return ListData(positional[0]);
}

}  // namespace

// Parses in two stages, because the options allowed depend on the subcommand. The first stage
// accepts no options of its own apart from help.
int RunPrinterCommand(const Args& args) {
  struct Subcommand {
    const char* name;
    std::span<const OptionSpec> options;
    int (*run)(const ParsedArgs&);
  };
  // The number is how many values an option takes; --set takes two, read by Data as values 0 and
  // 1. The arrays are static because the table's spans refer to them without copying.
  static constexpr OptionSpec kAddOptions[] = {{"--description", 1}, {"--port", 1}, {"--modules", 1}};
  static constexpr OptionSpec kDataOptions[] = {{"--set", 2}};
  static constexpr Subcommand kSubcommands[] = {
      {"add", kAddOptions, Add},
      {"list", {}, List},
      {"remove", {}, Remove},
      {"data", kDataOptions, Data},
      {"load", {}, RunPrinterLoad},
  };
  const auto help = [] {
    std::cout << kPrinterHelp << kPrinterLoadHelp;
    return kDone;
  };
  ParsedArgs head;
  std::string error;
  if (!ParseOptions(args, {}, head, error, true)) return UsageError(error, "printer");
  if (head.help) return help();
  if (head.positional.empty()) return UsageError("printer needs a subcommand", "printer");
  const std::string& sub = head.positional[0];
  for (const Subcommand& s : kSubcommands) {
    if (sub != s.name) continue;
    ParsedArgs parsed;
    // The second parse starts at head.next, just past what the first one consumed, so the handler
    // sees its own arguments without the subcommand's name.
    if (!ParseOptions(Args(args.begin() + static_cast<long>(head.next), args.end()), s.options,
                      parsed, error))
      return UsageError(error + " for printer " + sub, "printer");
    if (parsed.help) return help();
    return s.run(parsed);
  }
  return UsageError("unknown printer subcommand '" + sub + "'", "printer");
}

}  // namespace drvhost
