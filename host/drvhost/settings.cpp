// `drvhost settings NAME [ID ...]`: the printer's current settings record as
// an application gets it (the document properties without a user
// interface: the size, then the record into an output buffer), shown by
// setting identifier or by its public fields.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "host/drvhost/interface_commands.h"
#include "interface/driver_devmode.h"
#include "winplat/propsheet.h"

namespace drvhost {

// Parses the command line first, so usage errors are reported before any printer state is opened.
// RunSettingsCommand then loads the printer's interface module and lets ReadCurrentSettings fetch
// the record as plain bytes, which it views as a DriverDevmode. With --fields only the public part
// is printed; otherwise the same record goes to the module's DDIGetDWord once for each identifier.
// The byte vector must outlive the record pointer, because that pointer refers into it.
const char kSettingsHelp[] =
    "Usage: drvhost [--state DIR] settings NAME [ID ...] [--fields]\n"
    "\n"
    "Gets printer NAME's current settings record through the printer\n"
    "interface module's DrvDocumentPropertySheets without a user interface\n"
    "(the record's size, then the record into a buffer of that size) and\n"
    "prints, for every setting identifier 9-258 that DDIGetDWord answers (or\n"
    "each ID given), one line 'ID: VALUE' with the value as a signed number.\n"
    "With --fields it prints the public device-mode fields instead, one\n"
    "'dmName: value' a line (dmDeviceName and dmFormName as text).\n";

namespace {

// The bounds apply only to the scan made when no ID is given. An explicit ID such as 300 is passed
// to the module as it is.
constexpr DWORD kFirstId = 9;
constexpr DWORD kLastId = 258;
// Marks an identifier as unanswered during the full scan. For an ID the user named, the same value
// is printed as -1.
constexpr DWORD kNoAnswer = 0xFFFFFFFFu;

using SheetFn = LONG (*)(PROPSHEETUI_INFO*, LONG_PTR);
using GetDWordFn = DWORD (*)(DriverDevmode*, DWORD);

// Accepts decimal digits only and leaves `id` alone on failure. The limit of nine characters keeps
// the largest value at 999999999, which fits a DWORD, so std::stoul cannot throw for range.
// Leading zeros count as characters: "0012" gives 12.
bool ParseId(const std::string& text, DWORD& id) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  id = static_cast<DWORD>(std::stoul(text));
  return true;
}

// The field may fill its array without a terminator, so the whole array is copied and then cut at
// the first NUL. With no NUL, find returns npos and substr keeps all of the characters.
std::string Text(const WCHAR* field, size_t chars) {
  std::u16string text(chars, u'\0');
  std::memcpy(text.data(), field, chars * sizeof(WCHAR));
  return Narrow(text.substr(0, text.find(u'\0')));
}

// Prints the fields whether or not dmFields marks them as set; dmFields is printed too, so the
// reader can tell.
void PrintFields(const DEVMODEW& dm) {
  // The wide signed parameter takes both signed and unsigned members without changing their value,
  // so a dmFields with its top bit set does not turn negative.
  auto line = [](const char* name, long long value) { std::cout << name << ": " << value << "\n"; };
  std::cout << "dmDeviceName: " << Text(dm.dmDeviceName, CCHDEVICENAME) << "\n";
  line("dmSpecVersion", dm.dmSpecVersion);
  line("dmDriverVersion", dm.dmDriverVersion);
  line("dmSize", dm.dmSize);
  line("dmDriverExtra", dm.dmDriverExtra);
  line("dmFields", dm.dmFields);
  line("dmOrientation", dm.dmOrientation);
  line("dmPaperSize", dm.dmPaperSize);
  line("dmPaperLength", dm.dmPaperLength);
  line("dmPaperWidth", dm.dmPaperWidth);
  line("dmScale", dm.dmScale);
  line("dmCopies", dm.dmCopies);
  line("dmDefaultSource", dm.dmDefaultSource);
  line("dmPrintQuality", dm.dmPrintQuality);
  line("dmColor", dm.dmColor);
  line("dmDuplex", dm.dmDuplex);
  line("dmYResolution", dm.dmYResolution);
  line("dmTTOption", dm.dmTTOption);
  line("dmCollate", dm.dmCollate);
  std::cout << "dmFormName: " << Text(dm.dmFormName, CCHFORMNAME) << "\n";
  line("dmLogPixels", dm.dmLogPixels);
  line("dmBitsPerPel", dm.dmBitsPerPel);
  line("dmPelsWidth", dm.dmPelsWidth);
  line("dmPelsHeight", dm.dmPelsHeight);
  line("dmNup", dm.dmNup);
  line("dmDisplayFrequency", dm.dmDisplayFrequency);
  line("dmICMMethod", dm.dmICMMethod);
  line("dmICMIntent", dm.dmICMIntent);
  line("dmMediaType", dm.dmMediaType);
  line("dmDitherType", dm.dmDitherType);
}

}  // namespace

// The printer's current settings record through the module's document
// properties without a user interface; empty with `error` set on failure.
std::vector<BYTE> ReadCurrentSettings(InterfaceModule& module, std::string& error) {
  auto sheets = reinterpret_cast<SheetFn>(module.Export("DrvDocumentPropertySheets"));
  if (sheets == nullptr) {
    error = module.error();
    return {};
  }
  // This first call leaves the output pointer, its size and the mode at zero, which asks for the
  // size of the record alone.
  DOCUMENTPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.hPrinter = module.printer();
  const LONG size = sheets(nullptr, reinterpret_cast<LONG_PTR>(&header));
  // The comparison is signed, so zero and negative results are refused here as well, before the
  // size is converted to size_t for the allocation.
  if (size < static_cast<LONG>(DriverDevmodeSize)) {
    error = "the printer interface module gives no settings record size";
    return {};
  }
  std::vector<BYTE> record(static_cast<size_t>(size), 0);
  // The same header serves the second call, now with the buffer, its capacity and DM_COPY. The
  // printer handle and cbSize stay from the first call.
  header.pdmOut = reinterpret_cast<DEVMODEW*>(record.data());
  header.cbOut = static_cast<DWORD>(record.size());
  header.fMode = DM_COPY;
  // Only a result of exactly 1 counts as success. The partly filled buffer is dropped otherwise,
  // because an empty vector is how the caller recognises failure.
  if (sheets(nullptr, reinterpret_cast<LONG_PTR>(&header)) != 1) {
    error = "no settings for printer '" + Narrow(module.name()) + "'";
    return {};
  }
  return record;
}

int RunSettingsCommand(const Args& args) {
  bool fields = false;
  std::vector<std::string> positional;
  for (const std::string& a : args) {
    // Help takes effect as soon as the loop reaches it, but an unknown option earlier on the line
    // is reported first.
    if (a == "--help" || a == "-h") {
      std::cout << kSettingsHelp;
      return kDone;
    }
    if (a == "--fields") {
      fields = true;
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("unknown option '" + a + "'", "settings");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty()) return UsageError("settings takes a printer name", "settings");
  std::vector<DWORD> ids;
  // The first positional argument is the printer name, so identifiers start at index 1.
  for (size_t i = 1; i < positional.size(); ++i) {
    DWORD id = 0;
    if (!ParseId(positional[i], id)) return UsageError("not a setting identifier: '" + positional[i] + "'", "settings");
    ids.push_back(id);
  }
  if (fields && !ids.empty()) return UsageError("--fields takes no identifiers", "settings");

  // StateHasPrinters writes `exit` only when it returns false, and has printed its message by
  // then.
  if (int exit = kDone; !StateHasPrinters(exit, positional[0])) return exit;
  InterfaceModule module(positional[0]);
  if (!module.error().empty()) return Fail(kFailed, module.error());
  std::string error;
  std::vector<BYTE> bytes = ReadCurrentSettings(module, error);
  if (bytes.empty()) return Fail(kFailed, error);
  auto* record = reinterpret_cast<DriverDevmode*>(bytes.data());
  if (fields) {
    PrintFields(record->Public);
    return kDone;
  }
  // Looked up after the --fields branch, so that output does not depend on the module exporting
  // DDIGetDWord.
  auto get = reinterpret_cast<GetDWordFn>(module.Export("DDIGetDWord"));
  if (get == nullptr) return Fail(kFailed, module.error());
  // The record came out of the module without handles; the identifiers that
  // read the description find it through the printer.
  record->PrinterHandle = module.printer();
  // Must be taken before the list is filled: afterwards `ids` is never empty, and the scan could
  // no longer be told from IDs given by the user.
  const bool all = ids.empty();
  if (all)
    for (DWORD id = kFirstId; id <= kLastId; ++id) ids.push_back(id);
  for (DWORD id : ids) {
    const DWORD value = get(record, id);
    if (all && value == kNoAnswer) continue;
    // The cast gives the signed reading the help text promises: 0xFFFFFFFE prints as -2.
    std::cout << id << ": " << static_cast<LONG>(value) << "\n";
  }
  return kDone;
}

}  // namespace drvhost
