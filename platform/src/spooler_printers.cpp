// Printers of the spooler stand-in: their stored records, the handles that
// OpenPrinterW hands out, the printer and driver queries, the stored default
// settings and the host's administration of printers.
#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "internal/disk_faults.h"
#include "internal/fail.h"
#include "internal/state.h"
#include "internal/text.h"
#include "spooler_store.h"
#include "winplat/host.h"
#include "winplat/kernel.h"
#include "winplat/printer_names.h"
#include "winplat/spooler.h"

namespace winplat {
namespace {

// Each printer is a folder under the state directory that holds a "printer" record and, once
// settings are stored, a "devmode" file. Opening a printer puts only its name and access into the
// handle table; later calls find the handle there and read the record from disk again, so they see
// its present contents. Queries on a printer copy what they need under a shared StateLock and fill
// the caller's buffer after releasing it, while changes hold the lock exclusively. Adding and
// deleting each take effect through one rename of the whole folder.
constexpr std::string_view kPrinterTag = "PRN1";
constexpr std::u16string_view kEnvironment = u"Windows x64";
constexpr DWORD kAttributeLocal = 0x40;  // PRINTER_ATTRIBUTE_LOCAL
constexpr DWORD kEnumIcon8 = 0x00800000;  // PRINTER_ENUM_ICON8, as level 1 reports

// Guards g_handles only. It is held for the table access alone, not while a job is ended, so slow
// work on one handle does not hold up calls on others.
std::mutex g_handleMutex;
// The key is the address of the PrinterHandle that the entry itself owns, so two open handles
// cannot share a key. A caller's HANDLE is only compared with the keys, never dereferenced, so an
// unknown value is a failed lookup and not a bad read.
std::map<HANDLE, std::shared_ptr<PrinterHandle>> g_handles;

// Reads the fields in exactly the order in which EncodePrinterRecord writes them, since the format
// carries no field names.
std::optional<PrinterRecord> ParsePrinterRecord(std::span<const uint8_t> bytes) {
  RecordReader in(bytes, kPrinterTag);
  PrinterRecord r;
  auto name = in.Text(), port = in.Text(), driver = in.Text(), path = in.Text(),
       data = in.Text(), config = in.Text();
  auto version = in.Number();
  // AtEnd must be tested first: it is false once any read has failed, so only behind it are the
  // optionals known to hold values. It also refuses bytes left over after the last field. An empty
  // name is refused because LoadPrinter does not look one up.
  if (!in.AtEnd() || name->empty()) return std::nullopt;
  r.name = *name;
  r.port = *port;
  r.driverName = *driver;
  r.driverPath = *path;
  r.dataFile = *data;
  r.configFile = *config;
  r.driverVersion = *version;
  return r;
}

// The order of these calls is the stored format. A field added, dropped or moved here needs the
// same change in ParsePrinterRecord, and a record with a different number of fields then fails to
// parse.
Bytes EncodePrinterRecord(const PrinterRecord& r) {
  RecordWriter out(kPrinterTag);
  out.Text(r.name).Text(r.port).Text(r.driverName).Text(r.driverPath).Text(r.dataFile);
  out.Text(r.configFile).Number(r.driverVersion);
  return out.Data();
}

std::optional<PrinterRecord> LoadPrinterFolder(const std::string& folder) {
  auto bytes = ReadWholeFile(folder + "/printer");
  if (!bytes) return std::nullopt;
  return ParsePrinterRecord(*bytes);
}

// Renames a printer's folder away and removes it: a crash midway leaves no
// half-deleted printer, only a temporary the next change sweeps.
BOOL RemovePrinterFolder(const std::string& folder) {
  std::string doomed = UniqueSibling(folder, "del");
  if (DiskRename(folder.c_str(), doomed.c_str()) != 0)
    return winplat::FailWith(StoreErrorFromErrno(errno));
  // The printer is gone once the rename has succeeded, so the answer is TRUE however far this
  // removal gets. What remains has a name starting with a dot, which ListDirectory skips.
  RemoveTree(doomed);
  return TRUE;
}

// A null or empty environment stands for the one supported here; any other text must match it
// without regard to case.
bool IsOurEnvironment(LPCWSTR environment) {
  return environment == nullptr || environment[0] == 0 ||
         EqualNoCase(WideView(environment), kEnvironment);
}

// The handle and its printer's record (shared lock held by the caller), or
// FALSE with the last error set.
std::optional<PrinterRecord> PrinterOfHandle(const PrinterHandle& handle) {
  // The handle keeps a name, not a record, so a printer deleted and added again under the same
  // name is reached through the old handle.
  auto record = LoadPrinter(handle.name);
  if (!record) SetLastError(ERROR_INVALID_PRINTER_NAME);  // deleted since it was opened
  return record;
}

// Joins two little endian bytes, so the field may lie at any address: DC 00 gives 220.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::vector<PrinterRecord> AllPrinters() {
  std::vector<PrinterRecord> printers;
  for (const std::string& entry : ListDirectory(PrintersDirectory())) {
    // Entries without a usable record are left out silently, so one damaged printer does not spoil
    // the list.
    if (auto record = LoadPrinterEntry(entry)) printers.push_back(std::move(*record));
  }
  // The folder lists its entries in no fixed order. Sorting by folded name puts "alpha" before
  // "Zeta", which plain code units would reverse (Z is 0x5A, a is 0x61).
  std::sort(printers.begin(), printers.end(), [](const auto& a, const auto& b) {
    return FoldCase(a.name) < FoldCase(b.name);
  });
  return printers;
}

}  // namespace

// The order of the checks decides the error. With 100 bytes required, a null buffer of size 0 is a
// size query and gets ERROR_INSUFFICIENT_BUFFER, while a null buffer of size 200 passes the size
// check and gets ERROR_INVALID_PARAMETER.
bool CheckBuffer(size_t required, const void* buffer, DWORD size, LPDWORD needed) {
  if (required > 0xFFFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // Set before the size check, as a caller that fails there needs the number to allocate; it is
  // set on success too.
  if (needed != nullptr) *needed = static_cast<DWORD>(required);
  if (size < required) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  if (buffer == nullptr && required > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Creates the folder on the way, so a fresh state directory needs no separate setup step.
std::string PrintersDirectory() {
  std::string dir = StateDirectory() + "/printers";
  MakeDirectories(dir);
  return dir;
}

std::string PrinterFolder(std::u16string_view name) {
  return PrintersDirectory() + "/" + EscapeName(name);
}

std::optional<PrinterRecord> LoadPrinterEntry(const std::string& entry) {
  auto record = LoadPrinterFolder(PrintersDirectory() + "/" + entry);
  // The folder name must be the one this record's name would produce. A folder copied or renamed
  // by hand would otherwise list a printer that LoadPrinter, which goes from name to folder, could
  // not find there.
  if (!record || EscapeName(record->name) != entry) return std::nullopt;
  return record;
}

std::optional<PrinterRecord> LoadPrinter(std::u16string_view name) {
  if (name.empty()) return std::nullopt;
  auto record = LoadPrinterFolder(PrinterFolder(name));
  // Long names are shortened with a hash in EscapeName, so two could in principle meet in one
  // folder; the stored name decides whose it is.
  if (!record || !EqualNoCase(record->name, name)) return std::nullopt;
  return record;
}

size_t ClaimedDevmodeSize(std::span<const uint8_t> bytes) {
  if (bytes.size() < kMinDevmodeSize) return 0;
  size_t dmSize = Le16(bytes.data() + offsetof(DEVMODEW, dmSize));
  size_t extra = Le16(bytes.data() + offsetof(DEVMODEW, dmDriverExtra));
  // Both fields are 16 bits wide, so the sum is at most 131070 and cannot overflow. A dmSize of
  // 220 with 36 extra bytes claims 256; a dmSize of 71 is refused as too short to contain both
  // fields.
  if (dmSize < kMinDevmodeSize || dmSize + extra > kMaxDevmodeTotal) return 0;
  return dmSize + extra;
}

std::optional<Bytes> LoadPrinterDevmode(std::u16string_view name) {
  auto bytes = ReadWholeFile(PrinterFolder(name) + "/devmode");
  // The claim must equal the file's length exactly. As 0 means implausible, an empty file would
  // pass this comparison and come back as an empty record.
  if (!bytes || ClaimedDevmodeSize(*bytes) != bytes->size()) return std::nullopt;
  return bytes;
}

// The returned shared_ptr keeps the PrinterHandle alive for the caller even if another thread
// closes the handle in the meantime.
std::shared_ptr<PrinterHandle> FindHandle(HANDLE handle) {
  std::lock_guard<std::mutex> guard(g_handleMutex);
  auto it = g_handles.find(handle);
  if (it == g_handles.end()) return nullptr;
  return it->second;
}

}  // namespace winplat

using namespace winplat;

// ---- printers ----

WINAPI_DECL BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* defaults) {
  if (printer == nullptr) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  *printer = nullptr;
  std::optional<PrinterRecord> record;
  {
    // The lock covers only the read. The record is a copy, so nothing below depends on the state
    // staying unchanged.
    StateLock lock(StateLock::Mode::Shared);
    record = LoadPrinter(WideView(name));
  }
  if (!record) return winplat::FailWith(ERROR_INVALID_PRINTER_NAME);
  auto handle = std::make_shared<PrinterHandle>();
  // Takes the stored spelling: opening "LASER" when the record says "Laser" keeps "Laser".
  handle->name = record->name;
  DWORD access = defaults == nullptr ? 0 : defaults->DesiredAccess;
  // No defaults, or a request of 0, means plain use. Other bits are kept as asked, and
  // HasAdminAccess later reads them from here.
  handle->access = access == 0 ? PRINTER_ACCESS_USE : access;
  std::lock_guard<std::mutex> guard(g_handleMutex);
  g_handles.emplace(handle.get(), handle);
  *printer = handle.get();
  return TRUE;
}

WINAPI_DECL BOOL ClosePrinter(HANDLE printer) {
  std::shared_ptr<PrinterHandle> handle;
  {
    std::lock_guard<std::mutex> guard(g_handleMutex);
    auto it = g_handles.find(printer);
    if (it == g_handles.end()) return winplat::FailWith(ERROR_INVALID_HANDLE);
    // Taking the entry out under the mutex makes one caller the closer: a second ClosePrinter on
    // the same value finds nothing and gets ERROR_INVALID_HANDLE.
    handle = std::move(it->second);
    g_handles.erase(it);
  }
  // Runs after the mutex is released; the local shared_ptr keeps the object alive although the
  // table no longer does.
  EndJobOfHandle(*handle);
  return TRUE;
}

WINAPI_DECL BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size,
                             LPDWORD needed) {
  auto handle = FindHandle(printer);
  if (handle == nullptr) return winplat::FailWith(ERROR_INVALID_HANDLE);
  if (level != 1 && level != 2 && level != 5) return winplat::FailWith(ERROR_INVALID_LEVEL);
  std::optional<PrinterRecord> record;
  std::optional<Bytes> devmode;
  {
    StateLock lock(StateLock::Mode::Shared);
    record = PrinterOfHandle(*handle);
    // Settings are read under the same lock as the record, so both belong to the same state.
    // Without a usable file, pDevMode stays null and the call still succeeds.
    if (record && level == 2) devmode = LoadPrinterDevmode(record->name);
  }
  if (!record) return FALSE;
  const PrinterRecord& r = *record;

  // Both passes run the same code: first to measure, then to fill.
  auto pack = [&](uint8_t* base) -> size_t {
    if (level == 1) {
      // Packing starts behind the fixed structure, whose bytes are reserved here and filled at the
      // end.
      Packer p(base, sizeof(PRINTER_INFO_1W));
      PRINTER_INFO_1W info{};
      info.Flags = kEnumIcon8;
      // For a printer "A" with driver "B" this gives "A,B,"; the last part stays empty, like the
      // comment.
      info.pDescription = p.Put(r.name + u"," + r.driverName + u",");
      info.pName = p.Put(r.name);
      info.pComment = p.Put(u"");
      // Copied last, when every Put has answered its address. The strings' pointers lead into the
      // caller's own buffer, so they are valid only while it is.
      if (base != nullptr) std::memcpy(base, &info, sizeof info);
      return p.Size();
    }
    if (level == 5) {
      Packer p(base, sizeof(PRINTER_INFO_5W));
      PRINTER_INFO_5W info{};
      info.pPrinterName = p.Put(r.name);
      info.pPortName = p.Put(r.port);
      info.Attributes = kAttributeLocal;
      info.DeviceNotSelectedTimeout = 15000;
      info.TransmissionRetryTimeout = 45000;
      if (base != nullptr) std::memcpy(base, &info, sizeof info);
      return p.Size();
    }
    Packer p(base, sizeof(PRINTER_INFO_2W));
    PRINTER_INFO_2W info{};
    if (devmode) info.pDevMode = reinterpret_cast<LPDEVMODEW>(p.PutBytes(*devmode));
    info.pPrinterName = p.Put(r.name);
    info.pShareName = p.Put(u"");
    info.pPortName = p.Put(r.port);
    info.pDriverName = p.Put(r.driverName);
    info.pComment = p.Put(u"");
    info.pLocation = p.Put(u"");
    info.pSepFile = p.Put(u"");
    info.pPrintProcessor = p.Put(u"winprint");
    info.pDatatype = p.Put(u"RAW");
    info.pParameters = p.Put(u"");
    info.Attributes = kAttributeLocal;
    info.Priority = 1;
    if (base != nullptr) std::memcpy(base, &info, sizeof info);
    return p.Size();
  };
  // The measuring pass and the filling pass use the same local copies, so the size checked here is
  // the size written below.
  if (!CheckBuffer(pack(nullptr), buffer, size, needed)) return FALSE;
  pack(buffer);
  return TRUE;
}

WINAPI_DECL BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command) {
  auto handle = FindHandle(printer);
  if (handle == nullptr) return winplat::FailWith(ERROR_INVALID_HANDLE);
  if (level != 2) return winplat::FailWith(ERROR_INVALID_LEVEL);
  if (command != 0) return winplat::FailWith(ERROR_INVALID_PRINTER_COMMAND);
  if (info == nullptr) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  if (!HasAdminAccess(*handle)) return winplat::FailWith(ERROR_ACCESS_DENIED);
  PRINTER_INFO_2W pi{};
  // Copied out, as a byte pointer promises no alignment. Of the whole structure only pDevMode is
  // used; changes to other fields are ignored.
  std::memcpy(&pi, info, sizeof pi);
  if (pi.pDevMode == nullptr) return TRUE;  // nothing of ours to change
  // Only the two size fields are trusted before the record's extent is known.
  const uint8_t* dm = reinterpret_cast<const uint8_t*>(pi.pDevMode);
  size_t dmSize = Le16(dm + offsetof(DEVMODEW, dmSize));
  // This is the number of bytes read from the caller's memory and stored, so the settings must
  // really be that long: dmSize 220 with 100 extra bytes stores 320. The limits match
  // ClaimedDevmodeSize, which has to accept the file when it is read back.
  size_t total = dmSize + Le16(dm + offsetof(DEVMODEW, dmDriverExtra));
  if (dmSize < kMinDevmodeSize || total > kMaxDevmodeTotal)
    return winplat::FailWith(ERROR_INVALID_PARAMETER);
  StateLock lock(StateLock::Mode::Exclusive);
  if (!lock.Held()) return winplat::FailWith(lock.Error());
  // Checked again under the lock, since the printer may have been deleted after the handle was
  // opened.
  auto record = PrinterOfHandle(*handle);
  if (!record) return FALSE;
  if (!WriteFileAtomic(PrinterFolder(record->name) + "/devmode", {dm, total}))
    return winplat::FailWith(StoreError());
  return TRUE;
}

// ---- drivers ----

WINAPI_DECL BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR environment, DWORD level,
                                   LPBYTE buffer, DWORD size, LPDWORD needed) {
  auto handle = FindHandle(printer);
  if (handle == nullptr) return winplat::FailWith(ERROR_INVALID_HANDLE);
  if (level != 2) return winplat::FailWith(ERROR_INVALID_LEVEL);
  if (!IsOurEnvironment(environment)) return winplat::FailWith(ERROR_UNKNOWN_PRINTER_DRIVER);
  std::optional<PrinterRecord> record;
  {
    StateLock lock(StateLock::Mode::Shared);
    record = PrinterOfHandle(*handle);
  }
  if (!record) return FALSE;
  auto pack = [&](uint8_t* base) -> size_t {
    Packer p(base, sizeof(DRIVER_INFO_2W));
    DRIVER_INFO_2W info{};
    info.cVersion = record->driverVersion;
    info.pName = p.Put(record->driverName);
    info.pEnvironment = p.Put(kEnvironment);
    info.pDriverPath = p.Put(record->driverPath);
    info.pDataFile = p.Put(record->dataFile);
    info.pConfigFile = p.Put(record->configFile);
    if (base != nullptr) std::memcpy(base, &info, sizeof info);
    return p.Size();
  };
  if (!CheckBuffer(pack(nullptr), buffer, size, needed)) return FALSE;
  pack(buffer);
  return TRUE;
}

WINAPI_DECL BOOL GetPrinterDriverDirectoryW(LPCWSTR /*server*/, LPCWSTR environment, DWORD level,
                                            LPBYTE buffer, DWORD size, LPDWORD needed) {
  if (level != 1) return winplat::FailWith(ERROR_INVALID_LEVEL);
  if (!IsOurEnvironment(environment)) return winplat::FailWith(ERROR_INVALID_ENVIRONMENT);
  std::u16string dir = FromUtf8(DriverDirectory());
  // Sizes are in bytes, terminator included: a path of 10 characters needs 22 here and 11 in the A
  // form when it is plain ASCII.
  size_t bytes = (dir.size() + 1) * sizeof(WCHAR);
  if (!CheckBuffer(bytes, buffer, size, needed)) return FALSE;
  std::memcpy(buffer, dir.c_str(), bytes);
  return TRUE;
}

WINAPI_DECL BOOL GetPrinterDriverDirectoryA(LPCSTR /*server*/, LPCSTR environment, DWORD level,
                                            LPBYTE buffer, DWORD size, LPDWORD needed) {
  if (level != 1) return winplat::FailWith(ERROR_INVALID_LEVEL);
  if (environment != nullptr && environment[0] != 0 &&
      !EqualNoCase(FromUtf8(environment), kEnvironment))
    return winplat::FailWith(ERROR_INVALID_ENVIRONMENT);
  std::string dir = DriverDirectory();
  if (!CheckBuffer(dir.size() + 1, buffer, size, needed)) return FALSE;
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return TRUE;
}

// ---- administration by the host ----

WINAPI_DECL BOOL WinPlatAddPrinter(const WINPLAT_PRINTER_SPEC* spec) {
  if (spec == nullptr) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  PrinterRecord r;
  if (!WinPlatIsValidPrinterName(spec->pPrinterName)) return FALSE;
  r.name = WideView(spec->pPrinterName);
  r.port = WideView(spec->pPortName);
  r.driverName = WideView(spec->pDriverName);
  r.driverPath = WideView(spec->pDriverPath);
  r.dataFile = WideView(spec->pDataFile);
  r.configFile = WideView(spec->pConfigFile);
  r.driverVersion = spec->cVersion;

  StateLock lock(StateLock::Mode::Exclusive);
  if (!lock.Held()) return winplat::FailWith(lock.Error());
  // The folder comes from the folded name, so "HP" and "hp" lead to the same one and cannot both
  // be added.
  std::string folder = PrinterFolder(r.name);
  if (PathExists(folder)) {
    // A damaged record still holds the name: it is refused as such, so the
    // caller can tell that the printer is to be removed first.
    return winplat::FailWith(LoadPrinter(r.name) ? ERROR_PRINTER_ALREADY_EXISTS
                                                 : ERROR_FILE_CORRUPT);
  }
  // Built beside its place and renamed in, so the printer appears whole.
  std::string staging = UniqueSibling(folder, "add");
  Bytes encoded = EncodePrinterRecord(r);
  bool ok = MakeDirectories(staging) && WriteFileAtomic(staging + "/printer", encoded);
  // Read at once, because the reason is kept per thread and a later store call can replace it. The
  // rename below does not set it, hence the separate use of errno.
  DWORD error = ok ? ERROR_SUCCESS : StoreError();
  if (ok && DiskRename(staging.c_str(), folder.c_str()) != 0) {
    ok = false;
    error = StoreErrorFromErrno(errno);
  }
  if (!ok) {
    // Runs after the error has been saved, as the cleanup may change errno.
    RemoveTree(staging);
    return winplat::FailWith(error);
  }
  return TRUE;
}

WINAPI_DECL BOOL WinPlatDeletePrinter(LPCWSTR name) {
  StateLock lock(StateLock::Mode::Exclusive);
  if (!lock.Held()) return winplat::FailWith(lock.Error());
  if (WideView(name).empty()) return winplat::FailWith(ERROR_INVALID_PRINTER_NAME);
  // A damaged record goes the same way: its folder is all there is of it.
  std::string folder = PrinterFolder(WideView(name));
  // Either a whole record or a damaged one may be deleted; a name with neither is reported as
  // unknown. Open handles are left in the table and fail at their next read of the record.
  if (!LoadPrinter(WideView(name)) && !IsDamagedPrinter(WideView(name)))
    return winplat::FailWith(ERROR_INVALID_PRINTER_NAME);
  return RemovePrinterFolder(folder);
}

WINAPI_DECL DWORD WinPlatEnumPrinters(LPWSTR buffer, DWORD capacity) {
  std::vector<PrinterRecord> printers;
  {
    StateLock lock(StateLock::Mode::Shared);
    printers = AllPrinters();
  }
  std::u16string list;
  for (const auto& p : printers) {
    list += p.name;
    list += u'\0';
  }
  // Closes the list with one more terminator: "A" and "BC" take 2 + 3 + 1 = 6 characters, and no
  // printers at all take 1.
  list += u'\0';
  // A short buffer is left untouched, and the returned count tells the caller how many characters
  // to allocate.
  if (buffer != nullptr && capacity >= list.size())
    std::memcpy(buffer, list.data(), list.size() * sizeof(WCHAR));
  return static_cast<DWORD>(list.size());
}
