// `drvhost printer load NAME`: loads a printer's compiled description the way
// an application's settings record gets it, through the printer interface
// module's OEMGetConfig, and tells where the description came from: built
// from the description file, read from printer data, or read from the cache
// file beside the description.
//
// The module keeps its own record of the source, out of the host's reach, so
// the host tells it from the persisted forms: what they were before the call
// (would the module find them current?) and whether the call rewrote them
// (a current-looking form that fails validation is rebuilt and overwritten).
#include <sys/stat.h>

#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/drvhost/drvhost.h"
#include "interface/driver_devmode.h"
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

struct PrinterHandle {
  HANDLE handle = nullptr;
  explicit PrinterHandle(const std::u16string& name) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(name.c_str(), &handle, &defaults)) handle = nullptr;
  }
  ~PrinterHandle() {
    if (handle != nullptr) ClosePrinter(handle);
  }
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;
};

struct ModuleHandle {
  HMODULE module = nullptr;
  explicit ModuleHandle(const std::u16string& path) : module(LoadLibraryW(path.c_str())) {}
  ~ModuleHandle() {
    if (module != nullptr) FreeLibrary(module);
  }
  ModuleHandle(const ModuleHandle&) = delete;
  ModuleHandle& operator=(const ModuleHandle&) = delete;
};

// A whole printer data value, or nothing when it is missing or unreadable.
std::optional<std::vector<uint8_t>> ReadValue(HANDLE printer, const char16_t* name) {
  DWORD type = 0, needed = 0;
  DWORD status = GetPrinterDataW(printer, name, &type, nullptr, 0, &needed);
  if (status == ERROR_SUCCESS) return std::vector<uint8_t>{};
  if (status != ERROR_MORE_DATA) return std::nullopt;
  std::vector<uint8_t> bytes(needed);
  status = GetPrinterDataW(printer, name, &type, bytes.data(), needed, &needed);
  if (status != ERROR_SUCCESS || needed > bytes.size()) return std::nullopt;
  bytes.resize(needed);
  return bytes;
}

std::optional<uint32_t> ReadDword(HANDLE printer, const char16_t* name) {
  auto bytes = ReadValue(printer, name);
  if (!bytes || bytes->size() != 4) return std::nullopt;
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | (*bytes)[static_cast<size_t>(i)];
  return value;
}

// What a file looked like: enough to see whether a call rewrote it.
struct FileStamp {
  bool exists = false;
  int64_t size = 0;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  std::string bytes;
  bool operator==(const FileStamp&) const = default;
};

FileStamp Stamp(const std::string& path, bool withBytes) {
  FileStamp stamp;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.exists = true;
  stamp.size = st.st_size;
  stamp.seconds = st.st_mtim.tv_sec;
  stamp.nanoseconds = st.st_mtim.tv_nsec;
  if (withBytes) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in != nullptr) {
      char buffer[65536];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) stamp.bytes.append(buffer, n);
      std::fclose(in);
    }
  }
  return stamp;
}

// The OS kinds that keep the compiled description in printer data; the
// others keep a cache file beside the description.
bool UsesPrinterData(int kind) {
  return kind == 7 || kind == 8 || kind == 10 || kind == 11 || kind == 12;
}

// The description path with its last three characters replaced by "bdd".
std::string CacheFileName(const std::string& description) {
  if (description.size() < 3) return {};
  return description.substr(0, description.size() - 3) + "bdd";
}

struct DriverFiles {
  std::u16string configFile;  // the printer interface module
  std::u16string dataFile;    // the description file
};

std::optional<DriverFiles> ReadDriverFiles(HANDLE printer) {
  DWORD needed = 0;
  if (GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(DRIVER_INFO_2W))
    return std::nullopt;
  std::vector<uint8_t> buffer(needed);
  if (!GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed)) return std::nullopt;
  DRIVER_INFO_2W info;
  std::memcpy(&info, buffer.data(), sizeof info);
  if (info.pConfigFile == nullptr || info.pDataFile == nullptr) return std::nullopt;
  return DriverFiles{info.pConfigFile, info.pDataFile};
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

int RunPrinterLoad(const Args& args) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
    return UsageError("printer load takes one printer NAME", "printer");
  const std::string& name = args[0];
  std::u16string wideName = Wide(name);
  PrinterHandle printer(wideName);
  if (printer.handle == nullptr) return Fail(kFailed, "no printer named '" + name + "'");
  auto files = ReadDriverFiles(printer.handle);
  if (!files) return Fail(kFailed, "cannot read the driver of printer '" + name + "'");
  const std::string description = Narrow(files->dataFile);

  // The persisted forms as the module will find them.
  const int osKind = GetOsKind();
  const bool printerData = UsesPrinterData(osKind);
  const std::string cacheFile = CacheFileName(description);
  const FileStamp descriptionBefore = Stamp(description, false);
  std::optional<std::vector<uint8_t>> dataBefore;
  FileStamp cacheBefore;
  // Would a load find the persisted form current (its printer data values or
  // its cache file, as the OS kind chooses)?
  auto persistedIsCurrent = [&](const FileStamp& cache) {
    if (!descriptionBefore.exists) return false;
    if (printerData) {
      auto pddTime = ReadDword(printer.handle, u"PDD_Time");
      return ReadValue(printer.handle, u"BDD_Time") && pddTime &&
             *pddTime == static_cast<uint32_t>(descriptionBefore.seconds);
    }
    return cache.exists && cache.size > 0 &&
           (descriptionBefore.seconds < cache.seconds ||
            (descriptionBefore.seconds == cache.seconds &&
             descriptionBefore.nanoseconds < cache.nanoseconds));
  };
  if (printerData)
    dataBefore = ReadValue(printer.handle, u"BDD_Data");
  else
    cacheBefore = Stamp(cacheFile, true);
  const bool current = persistedIsCurrent(cacheBefore);

  ModuleHandle module(files->configFile);
  if (module.module == nullptr)
    return Fail(kFailed, "cannot load the printer interface module '" + Narrow(files->configFile) +
                             "' (error " + std::to_string(GetLastError()) + ")");
  auto getConfig = reinterpret_cast<GetConfigFn>(GetProcAddress(module.module, "OEMGetConfig"));
  if (getConfig == nullptr) {
    const std::string config = Narrow(files->configFile);
    return Fail(kFailed, "'" + config + "' has no OEMGetConfig");
  }

  std::u16string longName;
  DriverDevmode record;
  InitRecord(record, wideName, printer.handle, osKind, longName);
  SetLastError(ERROR_SUCCESS);
  const int loaded = getConfig(&record, 0);
  // A load that could not keep what it built says why in the last error.
  const DWORD storeError = GetLastError();
  if (loaded != 1) return Fail(kFailed, "no description loaded for printer '" + name + "'");

  // A current-looking form that the module rewrote failed its checks.
  bool rebuilt = !current;
  if (current && printerData) rebuilt = ReadValue(printer.handle, u"BDD_Data") != dataBefore;
  if (current && !printerData) rebuilt = !(Stamp(cacheFile, true) == cacheBefore);

  if (rebuilt) {
    std::cout << "description of '" << name << "': built from " << description << "\n";
    // The next load would build again: the store failed, and that is told.
    std::cout.flush();
    if (!persistedIsCurrent(Stamp(cacheFile, false)) ||
        (printerData && !ReadValue(printer.handle, u"BDD_Data")))
      return Fail(kFailed, "the description of '" + name + "' was not stored in " +
                               (printerData ? std::string("printer data (BDD_Data)")
                                            : "the cache file " + cacheFile) +
                               ": " +
                               (storeError != ERROR_SUCCESS ? ErrorReason(storeError)
                                                            : std::string("reason unknown")));
  } else if (printerData)
    std::cout << "description of '" << name << "': printer data (BDD_Data)\n";
  else
    std::cout << "description of '" << name << "': cache file " << cacheFile << "\n";
  return kDone;
}

}  // namespace drvhost
