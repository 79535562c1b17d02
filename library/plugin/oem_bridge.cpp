// The plug-in bridge: plug-in records, binding, the module path rules, and
// the PDLDeviceWrite binding. The 34 exports are in oem_exports.cpp.
#include "library/plugin/oem_bridge.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "library/compiled/description_data.h"
#include "library/compiled/description_queries.h"
#include "library/system/memblock.h"
#include "library/system/sysutil.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace {

HMODULE g_libraryInstance = nullptr;

// The records this bridge made and has not freed. A pointer that arrives in
// a settings record (copied between processes and modules as bytes) is used
// only when it is one of these.
std::mutex g_recordsLock;
// A plain static: the module's unload destroys it (a heap copy would leak
// at every FreeLibrary of the module).
std::unordered_set<const OemPluginRecord*>& LiveRecords() {
  static std::unordered_set<const OemPluginRecord*> records;
  return records;
}

bool IsLive(const OemPluginRecord* record) {
  if (record == nullptr) return false;
  std::lock_guard guard(g_recordsLock);
  return LiveRecords().count(record) != 0;
}

// A copy of `text` in a locked block of its own.
WCHAR* DupWideString(const WCHAR* text) {
  const size_t length = static_cast<size_t>(lstrlenW(text));
  auto* copy = static_cast<WCHAR*>(AllocLockedBlock((length + 1) * sizeof(WCHAR)));
  if (copy != nullptr) std::memcpy(copy, text, length * sizeof(WCHAR));
  return copy;
}

void FreeRecordBlocks(OemPluginRecord* record) {
  if (record->Module != nullptr) FreeLibrary(record->Module);
  FreeLockedBlock(record->PrinterName);
  FreeLockedBlock(record);
}

// ---- paths ----

std::u16string Normalised(std::u16string path) {
  std::replace(path.begin(), path.end(), u'\\', u'/');
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

// The printer-driver directory (level 1), normalised; empty when the spooler
// can't answer.
std::u16string DriverDirectory() {
  DWORD needed = 0;
  GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed);
  if (needed < sizeof(WCHAR) || needed > 64 * 1024) return {};
  std::u16string text(needed / sizeof(WCHAR), u'\0');
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(text.data()),
                                  needed, &needed))
    return {};
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text.empty() ? text : Normalised(text);
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
  return lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

// A component that walks elsewhere ("." or "..") anywhere in the text.
bool HasDotComponent(const std::u16string& normalised) {
  size_t start = 0;
  while (start <= normalised.size()) {
    size_t end = normalised.find(u'/', start);
    if (end == std::u16string::npos) end = normalised.size();
    const std::u16string_view part(normalised.data() + start, end - start);
    if (part == u"." || part == u"..") return true;
    start = end + 1;
  }
  return false;
}

// ---- the PDLDeviceWrite module ----

struct PdlWriterModule {
  HMODULE module;
  PdlDeviceWriteFn write;
};
// Taken around every use of the process record, so one thread's unload can't
// pull the module from under another thread's write.
std::recursive_mutex g_pdlLock;
PdlWriterModule* g_pdlWriter = nullptr;

}  // namespace

// ---- module instance ----

void SetLibraryModuleInstance(HMODULE module) { g_libraryInstance = module; }
HMODULE LibraryModuleInstance() { return g_libraryInstance; }

// ---- names and paths ----

size_t GetSettingsPrinterName(const DriverDevmode* settings, WCHAR* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  buffer[0] = 0;
  if (settings == nullptr) return 0;
  const WCHAR* source = settings->LongPrinterName;
  size_t limit = capacity - 1;
  if (source == nullptr) {
    // The device name may fill its 32 characters without a terminator.
    source = settings->Public.dmDeviceName;
    limit = std::min(limit, static_cast<size_t>(CCHDEVICENAME));
  }
  size_t length = 0;
  while (length < limit && source[length] != 0) ++length;
  // A name cut to the room would name another printer: one that does not
  // fit is no name at all.
  const bool fullDeviceName =
      source == settings->Public.dmDeviceName && length == static_cast<size_t>(CCHDEVICENAME);
  if (!fullDeviceName && source[length] != 0) return 0;
  std::memcpy(buffer, source, length * sizeof(WCHAR));
  buffer[length] = 0;
  return length;
}

int GetPluginModulePath(const WCHAR* printerName, WCHAR* buffer) {
  if (printerName == nullptr || printerName[0] == 0 || buffer == nullptr) return 0;
  buffer[0] = 0;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) return 0;
  const BOOL ok = GetDriverDataFile(printer, buffer, kPluginPathCapacity);
  ClosePrinter(printer);
  const size_t length = ok ? static_cast<size_t>(lstrlenW(buffer)) : 0;
  if (length < 3) {
    buffer[0] = 0;
    return 0;
  }
  std::memcpy(buffer + length - 3, kPluginModuleSuffix, 3 * sizeof(WCHAR));
  return 1;
}

int IsDriverDirectoryModulePath(const WCHAR* path) {
  if (path == nullptr || path[0] == 0) return 0;
  const std::u16string given(path);
  if (given.back() == u'/' || given.back() == u'\\') return 0;  // a folder, not a file
  const std::u16string full = Normalised(given);
  if (HasDotComponent(full)) return 0;
  const size_t slash = full.find_last_of(u'/');
  if (slash == std::u16string::npos || slash + 1 >= full.size()) return 0;
  const std::u16string folder = full.substr(0, slash);
  const std::u16string root = DriverDirectory();
  if (root.empty()) return 0;
  for (const std::u16string& allowed : {root, root + u"/3", root + u"/2"})
    if (EqualNoCase(folder, allowed)) return 1;
  return 0;
}

// ---- records ----

int IsPluginRecord(const OemPluginRecord* record) {
  return IsLive(record) && record->Size == OemPluginRecordSize &&
                 record->Version == OemPluginRecordVersion && record->Module != nullptr
             ? 1
             : 0;
}

int IsSamePrinterName(const OemPluginRecord* record, const WCHAR* name) {
  if (record == nullptr || record->PrinterName == nullptr || name == nullptr) return 0;
  return lstrcmpW(record->PrinterName, name) == 0 ? 1 : 0;
}

void BindPluginEntries(OemPluginRecord* record) {
  if (record == nullptr || record->Module == nullptr) return;
  const int kind = GetOsKind();
  const bool skipQzv = kind == 7 || kind == 8 || kind == 10 || kind == 11 || kind == 12;
  for (int slot = 0; slot < kPluginSlotCount; ++slot) {
    record->Entries[slot] = nullptr;
    if (slot == kSlotSetQZVList && skipQzv) continue;
    const PluginEntryName& names = kPluginEntryNames[slot];
    record->Entries[slot] = GetProcAddress(record->Module, names.name);
  }
  for (int slot = 0; slot < kPluginSlotCount; ++slot) {
    const PluginEntryName& names = kPluginEntryNames[slot];
    if (record->Entries[slot] != nullptr || names.oldName == nullptr) continue;
    // The older OEMInitCustData stands in only for a module with neither
    // initialiser.
    if (slot == kSlotInitCustData && record->Entries[kSlotInitCustDataEx] != nullptr) continue;
    record->Entries[slot] = GetProcAddress(record->Module, names.oldName);
  }
}

OemPluginRecord* AcquirePluginRecord(DriverDevmode* settings, const WCHAR* printerName,
                                     OemPluginRecord* cached) {
  WCHAR settingsName[MAX_PATH + 1];
  const WCHAR* name = printerName;
  if (name == nullptr || name[0] == 0) {
    GetSettingsPrinterName(settings, settingsName, MAX_PATH + 1);
    name = settingsName;
  }
  if (name[0] == 0) return nullptr;

  if (cached != nullptr) {
    // Checked, compared and referenced under one hold of the lock, so another
    // thread cannot free the record in between.
    bool other = false;
    {
      std::lock_guard guard(g_recordsLock);
      const bool valid = LiveRecords().count(cached) != 0 &&
                         cached->Size == OemPluginRecordSize &&
                         cached->Version == OemPluginRecordVersion && cached->Module != nullptr;
      if (valid && IsSamePrinterName(cached, name)) {
        ++cached->RefCount;
        return cached;
      }
      other = valid;
    }
    if (other) ReleasePluginRecord(cached, 1);
  }

  WCHAR path[kPluginPathCapacity];
  // The path must name the driver directory and lead there too: a link in
  // the directory could name a module anywhere.
  if (!GetPluginModulePath(name, path) || !IsDriverDirectoryModulePath(path) ||
      !ResolvesInsideDriverDirectory(path))
    return nullptr;
  auto* record = static_cast<OemPluginRecord*>(AllocLockedBlock(sizeof(OemPluginRecord)));
  if (record == nullptr) return nullptr;
  record->Size = OemPluginRecordSize;
  record->Version = OemPluginRecordVersion;
  record->PrinterName = DupWideString(name);
  record->PrinterNameHandle = record->PrinterName != nullptr ? GlobalHandle(record->PrinterName) : nullptr;
  if (record->PrinterName != nullptr) record->Module = LoadDriverModule(path);
  if (record->Module == nullptr) {
    FreeRecordBlocks(record);
    return nullptr;
  }
  BindPluginEntries(record);
  record->RefCount = 1;
  std::lock_guard guard(g_recordsLock);
  LiveRecords().insert(record);
  return record;
}

OemPluginRecord* GetPluginRecord(DriverDevmode* settings, const WCHAR* printerName) {
  return AcquirePluginRecord(settings, printerName, nullptr);
}

void ReleasePluginRecord(OemPluginRecord* record, int force) {
  if (record == nullptr) return;
  {
    std::lock_guard guard(g_recordsLock);
    auto it = LiveRecords().find(record);
    if (it == LiveRecords().end()) return;
    --record->RefCount;
    if (!force && record->RefCount > 0) return;
    LiveRecords().erase(it);
  }
  FreeRecordBlocks(record);
}

void AttachDescriptionData(DriverDevmode* settings) {
  if (settings == nullptr) return;
  LockDescriptionMutex();
  settings->DescriptionHandle = ProcessDescriptionBlock();
  UnlockDescriptionMutex();
}

// ---- PDLDeviceWrite ----

PdlDeviceWriteFn BindPdlWriterModule(const WCHAR* moduleName) {
  std::lock_guard guard(g_pdlLock);
  if (g_pdlWriter != nullptr) {
    if (g_pdlWriter->write != nullptr) return g_pdlWriter->write;
    UnloadPdlWriter();
    return nullptr;
  }
  if (moduleName == nullptr || moduleName[0] == 0) return nullptr;
  auto* writer = static_cast<PdlWriterModule*>(AllocLockedBlock(sizeof(PdlWriterModule)));
  if (writer == nullptr) return nullptr;
  // The driver directory's folders in the order and by the rule of module
  // loading; a bare name only, never searched for elsewhere.
  writer->module = LoadDriverDirectoryModule(moduleName);
  if (writer->module != nullptr)
    writer->write =
        reinterpret_cast<PdlDeviceWriteFn>(GetProcAddress(writer->module, kPdlDeviceWriteName));
  if (writer->write == nullptr) {
    if (writer->module != nullptr) FreeLibrary(writer->module);
    FreeLockedBlock(writer);
    return nullptr;
  }
  g_pdlWriter = writer;
  return writer->write;
}

PdlDeviceWriteFn BindPdlWriter(DriverDevmode* settings) {
  std::lock_guard guard(g_pdlLock);
  if (g_pdlWriter != nullptr) return BindPdlWriterModule(nullptr);
  WCHAR name[65] = {};
  if (GetJobProcessorModuleName(settings, name) <= 0) return nullptr;
  name[64] = 0;
  return BindPdlWriterModule(name);
}

int WriteThroughPdlWriter(DriverDevmode* record, const BYTE* bytes, int count) {
  std::lock_guard guard(g_pdlLock);
  if (g_pdlWriter == nullptr || g_pdlWriter->write == nullptr || record == nullptr ||
      bytes == nullptr || count <= 0)
    return 0;
  return g_pdlWriter->write(record, bytes, static_cast<DWORD>(count));
}

void UnloadPdlWriter() {
  std::lock_guard guard(g_pdlLock);
  if (g_pdlWriter == nullptr) return;
  if (g_pdlWriter->module != nullptr) FreeLibrary(g_pdlWriter->module);
  FreeLockedBlock(g_pdlWriter);
  g_pdlWriter = nullptr;
}

int StreamLegacyHeader(DriverDevmode* record, OemLegacyHeaderFn entry) {
  if (record == nullptr || entry == nullptr) return 0;
  std::lock_guard guard(g_pdlLock);
  BindPdlWriter(record);
  BYTE buffer[kLegacyHeaderBufferSize];
  int total = 0;
  int refusals = 0;
  for (int call = 0; call < kLegacyHeaderMaxCalls; ++call) {
    std::memset(buffer, 0, sizeof buffer);
    const int answer = entry(record, buffer, kLegacyHeaderBufferSize, record->HeaderHookValue,
                             record->PluginData);
    if (answer == 0) break;
    // The answer counts in 16 bits; never more than the buffer holds.
    const int count = answer < 0 ? 0 : std::min(answer & 0xFFFF, kLegacyHeaderBufferSize);
    if (count == 0) {
      if (++refusals >= kLegacyHeaderMaxRefusals) break;
      continue;
    }
    WriteThroughPdlWriter(record, buffer, count);
    if (total > INT32_MAX - count) break;
    total += count;
  }
  UnloadPdlWriter();
  return total;
}
