// `drvhost printer load NAME`: loads a printer's compiled description the way
// an application's settings record gets it, through the printer interface
// module's OEMGetConfig, and tells where the description came from: built
// from the description file, read from printer data, or read from the cache
// file beside the description.
//
// The module keeps its own record of the source, out of the host's reach.
// drvhost runs the library's own checks of the stored forms (linked into
// drvhost too) on the same inputs just before the module does: the module
// takes a stored form exactly when they accept it, and builds otherwise.
// They read no more than the library reads, a cache file within its cap.
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/drvhost/compile.h"
#include "host/drvhost/drvhost.h"
#include "host/drvhost/spooler_handles.h"
#include "interface/driver_devmode.h"
#include "library/compiled/bdd_cache.h"
#include "library/plugin/oem_bridge.h"
#include "library/system/sysutil.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace drvhost {

const char kPrinterLoadHelp[] =
    "  printer load NAME\n"
    "      Loads the printer's compiled description as a new settings record\n"
    "      does: loads its printer interface module and calls OEMGetConfig\n"
    "      with a record naming the printer (the record carries the cache-file\n"
    "      flag, as one that went through a load). Prints where the\n"
    "      description came from: built from the description file, printer\n"
    "      data (\"BDD_Data\"), or the cache file beside the description (by\n"
    "      the OS kind: Windows NT 4.0 to 6.0 keep printer data, others the\n"
    "      cache file). Exit 1 when no description was loaded, or when the\n"
    "      description was built but could not be stored (the reason is told).\n";

namespace {

// The settings record's size: the public part and the private part, no
// plug-in data (the load reads none).
constexpr WORD kPrivateHeaderEnd = 300;
constexpr WORD kSpecVersion = 0x401;
constexpr BYTE kCacheFileFlag = 0x2;

// OEMGetConfig(record, value): 1 when a description was loaded.
using GetConfigFn = decltype(&OEMGetConfig);

// The OS kinds that keep the compiled description in printer data; the
// others keep a cache file beside the description.
bool UsesPrinterData(int kind) {
  return kind == 7 || kind == 8 || kind == 10 || kind == 11 || kind == 12;
}

// The path as the library's file calls take it (the ANSI page).
std::string Ansi(const std::u16string& wide) {
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// Whether the load will take the stored form: the library's tests of
// currency and its reader's checks of the stored bytes.
bool StoredFormAccepted(HANDLE printer, bool printerData, const std::u16string& description,
                        const std::u16string& cacheFile) {
  CompiledRecord scratch;
  const std::string path = Ansi(description);
  if (printerData)
    return IsBddPrinterDataCurrent(printer, path.c_str()) &&
           ReadBddPrinterData(printer, &scratch.get());
  return !cacheFile.empty() && IsFileNewer(path.c_str(), Ansi(cacheFile).c_str()) &&
         LoadBddFromFile(&scratch.get(), cacheFile.c_str());
}

// Whether the load left a whole persisted form for the next one: printer
// data the reader takes, or a cache file the reader takes that is not older
// than the description (the two may share a second, so to the nanosecond).
bool StoredFormKept(HANDLE printer, bool printerData, const std::u16string& description,
                    const std::u16string& cacheFile) {
  CompiledRecord scratch;
  if (printerData)
    return IsBddPrinterDataCurrent(printer, Ansi(description).c_str()) &&
           ReadBddPrinterData(printer, &scratch.get());
  if (cacheFile.empty() || !LoadBddFromFile(&scratch.get(), cacheFile.c_str())) return false;
  std::error_code a, b;
  const auto descriptionTime = std::filesystem::last_write_time(Narrow(description), a);
  const auto cacheTime = std::filesystem::last_write_time(Narrow(cacheFile), b);
  return !a && !b && cacheTime >= descriptionTime;
}

// A new record for the printer, as an application's first settings record:
// public part, private header, the printer's handle and the OS kind.
void InitRecord(DriverDevmode& record, const std::u16string& name, HANDLE printer, int osKind,
                std::u16string& longName) {
  std::memset(&record, 0, sizeof record);
  size_t chars = name.size() < CCHDEVICENAME - 1 ? name.size() : CCHDEVICENAME - 1;
  std::memcpy(record.Public.dmDeviceName, name.data(), chars * sizeof(WCHAR));
  record.Public.dmSpecVersion = kSpecVersion;
  record.Public.dmSize = DevmodePublicSize;
  record.Public.dmDriverExtra = DriverDevmodeSize - DevmodePublicSize;
  record.PrivateSize = DriverDevmodeSize;
  record.PrivateHeaderEnd = kPrivateHeaderEnd;
  record.PrinterHandle = printer;
  record.OsKind = static_cast<WORD>(osKind);
  record.CacheFlags = kCacheFileFlag;
  // A name that does not fit the public field travels beside it.
  if (name.size() >= CCHDEVICENAME) {
    longName = name;
    record.LongPrinterName = longName.data();
  }
}

}  // namespace

int RunPrinterLoad(const ParsedArgs& parsed) {
  const Args& args = parsed.positional;
  if (args.size() != 1) return UsageError("printer load takes one printer NAME", "printer");
  const std::string& name = args[0];
  if (int exit = kDone; !StateHasPrinters(exit, name)) return exit;
  std::u16string wideName = Wide(name);
  OpenedPrinter printer(wideName);
  if (printer.handle == nullptr) return Fail(kFailed, "no printer named '" + name + "'");
  auto files = ReadDriverFiles(printer.handle);
  if (!files) return Fail(kFailed, "cannot read the driver of printer '" + name + "'");
  const std::string description = Narrow(files->dataFile);

  const int osKind = GetOsKind();
  const bool printerData = UsesPrinterData(osKind);
  WCHAR cacheName[MAX_PATH];
  const std::u16string cacheFile =
      MakeBddFileName(files->dataFile.c_str(), cacheName, MAX_PATH) ? cacheName : u"";

  LoadedModule module(files->configFile);
  if (module.handle == nullptr)
    return Fail(kFailed, "cannot load the printer interface module '" + Narrow(files->configFile) +
                             "' (error " + std::to_string(GetLastError()) + ")");
  auto getConfig = reinterpret_cast<GetConfigFn>(GetProcAddress(module.handle, "OEMGetConfig"));
  if (getConfig == nullptr) {
    const std::string config = Narrow(files->configFile);
    return Fail(kFailed, "'" + config + "' has no OEMGetConfig");
  }

  std::u16string longName;
  DriverDevmode record;
  InitRecord(record, wideName, printer.handle, osKind, longName);
  const bool stored = StoredFormAccepted(printer.handle, printerData, files->dataFile, cacheFile);
  const bool rebuilt = !stored;
  SetLastError(ERROR_SUCCESS);
  const int loaded = getConfig(&record, 0);
  // A load that could not keep what it built says why in the last error.
  const DWORD storeError = GetLastError();
  if (loaded != 1) return Fail(kFailed, "no description loaded for printer '" + name + "'");

  if (rebuilt) {
    std::cout << "description of '" << name << "': built from " << description << "\n";
    // The next load would build again: the store failed, and that is told.
    std::cout.flush();
    if (!StoredFormKept(printer.handle, printerData, files->dataFile, cacheFile))
      return Fail(kFailed, "the description of '" + name + "' was not stored in " +
                               (printerData ? std::string("printer data (BDD_Data)")
                                            : "the cache file " + Narrow(cacheFile)) +
                               ": " +
                               (storeError != ERROR_SUCCESS ? ErrorReason(storeError)
                                                            : std::string("reason unknown")));
  } else if (printerData)
    std::cout << "description of '" << name << "': printer data (BDD_Data)\n";
  else
    std::cout << "description of '" << name << "': cache file " << Narrow(cacheFile) << "\n";
  return kDone;
}

}  // namespace drvhost
