// The compiled description cache: where a load takes the description from,
// when each persisted form is current, and when it is written again.
#include "library/compiled/bdd_cache.h"

#include <atomic>
#include <cstring>
#include <ctime>

#include "library/compiled/bdd_arrays.h"
#include "library/description/bdd_compile.h"
#include "library/compiled/bdd_fixup.h"
#include "library/compiled/bdd_image.h"
#include "library/compiled/description_data.h"
#include "library/system/memblock.h"
#include "library/description/pdd_state.h"
#include "library/system/sysutil.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace {

// ---- limits ----

// Path buffers: UTF-16 characters and ANSI bytes, terminator included.
constexpr size_t kPathChars = MAX_PATH;
// A cache file above this is damaged; it is not read but rebuilt.
constexpr uint64_t kMaxCacheFileBytes = uint64_t{256} << 20;

constexpr WCHAR kBddDataName[] = u"BDD_Data";
constexpr WCHAR kBddTimeName[] = u"BDD_Time";
constexpr WCHAR kPddTimeName[] = u"PDD_Time";

std::atomic<DescriptionSource> lastSource{DescriptionSource::None};
thread_local DWORD lastStoreError = ERROR_SUCCESS;  // the load runs on its caller's thread

// Notes why the persisted form was not written (the thread's last error, or
// a write fault when the call left none).
void NoteStoreFailure(DWORD error) {
  lastStoreError = error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
}

// Seconds since 1 January 1970 (UTC) of a file time.
int64_t UnixSeconds(const FILETIME& time) {
  constexpr int64_t kTicksPerSecond = 10000000;
  constexpr int64_t kEpochDifference = 11644473600;  // 1601 -> 1970
  const uint64_t ticks = (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochDifference;
}

struct FileStatus {
  int64_t modified = 0;  // seconds since 1970
  uint64_t size = 0;
};

// The modification time and size of a file, or false when it can't be read.
bool ReadFileStatus(const char* path, FileStatus* status) {
  if (path == nullptr || path[0] == 0) return false;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return false;
  FILETIME written{};
  DWORD high = 0;
  const BOOL timed = GetFileTime(file, nullptr, nullptr, &written);
  // A size of 0xFFFFFFFF is only a failure when the last error says so.
  SetLastError(ERROR_SUCCESS);
  const DWORD low = GetFileSize(file, &high);
  const bool sized = low != INVALID_FILE_SIZE || GetLastError() == ERROR_SUCCESS;
  CloseHandle(file);
  if (!timed || !sized) return false;
  status->modified = UnixSeconds(written);
  status->size = (uint64_t{high} << 32) | low;
  return true;
}

// A printer-data value that must be a DWORD; false when missing or of
// another shape.
bool ReadDwordValue(HANDLE printer, const WCHAR* name, DWORD* value) {
  DWORD type = 0, size = 0;
  LockedBlock block(ReadPrinterDataValue(printer, name, &type, &size));
  if (!block || type != REG_DWORD || size != sizeof(DWORD)) return false;
  std::memcpy(value, block.get(), sizeof(DWORD));
  return true;
}

void ToAnsiPath(char (&out)[kPathChars], const WCHAR* path) {
  out[0] = 0;
  WideToAnsiBounded(out, path, static_cast<int>(kPathChars), static_cast<int>(kPathChars));
  out[kPathChars - 1] = 0;
}

// The record as the block setup leaves it, for a build after a failed read.
void ResetForBuild(BddHeader* record) {
  FreeBddArrays(record->Arrays, BddArrayCount);
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  LayoutBddBlocks(*record);
  ClearBddSections(*record);
}

// Holds the description load mutex for one load.
class LoadMutexGuard {
 public:
  LoadMutexGuard() : held_(LockDescriptionLoadMutex() != 0) {}
  ~LoadMutexGuard() {
    if (held_) UnlockDescriptionLoadMutex();
  }
  LoadMutexGuard(const LoadMutexGuard&) = delete;
  LoadMutexGuard& operator=(const LoadMutexGuard&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

// The block's record, locked for the guard's lifetime.
class LockedRecord {
 public:
  explicit LockedRecord(HGLOBAL block) : block_(block), record_(LockDescriptionData(block)) {}
  ~LockedRecord() {
    if (record_ != nullptr) UnlockDescriptionData(block_);
  }
  LockedRecord(const LockedRecord&) = delete;
  LockedRecord& operator=(const LockedRecord&) = delete;
  BddHeader* get() const { return record_; }

 private:
  HGLOBAL block_;
  BddHeader* record_;
};

}  // namespace

DescriptionSource LastDescriptionSource() {
  return lastSource.load();
}

DWORD LastDescriptionStoreError() {
  return lastStoreError;
}

namespace {

// The load under its mutex, with the record locked while it is fixed up.
int LoadDescriptionLocked(HGLOBAL block, HANDLE printer, const WCHAR* printerName,
                          BYTE* cacheFlags) {
  LoadMutexGuard loadMutex;
  lastSource = DescriptionSource::None;
  lastStoreError = ERROR_SUCCESS;
  // Two loads at once would share the record and the cache files.
  if (!loadMutex.held()) return 0;
  const int kind = GetOsKind();
  const bool viaPrinterData = kind == 7 || kind == 8 || kind == 10 || kind == 11 || kind == 12;
  const int loaded = viaPrinterData
                         ? LoadDescriptionViaPrinterData(block, printer, printerName, cacheFlags)
                         : LoadDescriptionViaFile(block, printer, printerName, cacheFlags);
  if (!loaded) {
    lastSource = DescriptionSource::None;
    return 0;
  }
  // The fix-ups clear each mark as they run: after a load from the cache
  // file they change nothing.
  LockedRecord record(block);
  if (record.get() != nullptr) RunBddFixups(record.get(), printer);
  return loaded;
}

}  // namespace

int LoadDescription(HGLOBAL block, HANDLE printer, const WCHAR* printerName, BYTE* cacheFlags) {
  const int loaded = LoadDescriptionLocked(block, printer, printerName, cacheFlags);
  // The load stands; the caller learns from the last error why the built
  // description could not be kept for the next one (set here, after the
  // guards' unlocks, which reset the last error).
  if (const DWORD storeError = lastStoreError; loaded && storeError != ERROR_SUCCESS)
    SetLastError(storeError);
  return loaded;
}

int LoadDescriptionViaPrinterData(HGLOBAL block, HANDLE printer, const WCHAR* printerName,
                                  BYTE* cacheFlags) {
  (void)cacheFlags;
  if (block == nullptr) return 0;
  WCHAR path[kPathChars];
  if (!GetDescriptionFilePath(printer, printerName, path, kPathChars)) return 0;
  char ansiPath[kPathChars];
  ToAnsiPath(ansiPath, path);

  LockedRecord record(block);
  if (record.get() == nullptr) return 0;
  if (IsBddPrinterDataCurrent(printer, ansiPath) && ReadBddPrinterData(printer, record.get())) {
    lastSource = DescriptionSource::PrinterData;
    return 1;
  }
  // Missing, stale or damaged: built again, and the stored values replaced.
  ResetForBuild(record.get());
  if (!BuildCompiledDescription(printer, record.get(), path)) return 0;
  SetLastError(ERROR_SUCCESS);
  if (!WriteBddPrinterData(printer, record.get(), ansiPath)) NoteStoreFailure(GetLastError());
  lastSource = DescriptionSource::Built;
  return 1;
}

int LoadDescriptionViaFile(HGLOBAL block, HANDLE printer, const WCHAR* printerName,
                           BYTE* cacheFlags) {
  if (block == nullptr) return 0;
  WCHAR path[kPathChars];
  if (!GetDescriptionFilePath(printer, printerName, path, kPathChars)) return 0;
  WCHAR cacheName[kPathChars];
  if (!MakeBddFileName(path, cacheName, kPathChars)) return 0;

  LockedRecord record(block);
  if (record.get() == nullptr) return 0;
  char ansiPath[kPathChars];
  char ansiCacheName[kPathChars];
  ToAnsiPath(ansiPath, path);
  ToAnsiPath(ansiCacheName, cacheName);

  const bool cacheAllowed = cacheFlags != nullptr && (*cacheFlags & BddCacheFileFlag) != 0;
  if (cacheAllowed && IsFileNewer(ansiPath, ansiCacheName) &&
      LoadBddFromFile(record.get(), cacheName)) {
    lastSource = DescriptionSource::CacheFile;
    return 1;
  }
  ResetForBuild(record.get());
  if (!BuildCompiledDescription(printer, record.get(), path)) return 0;
  // The cache file holds the fixed-up form.
  RunBddFixups(record.get(), printer);
  SetLastError(ERROR_SUCCESS);
  if (!WriteBddFile(record.get(), ansiCacheName)) NoteStoreFailure(GetLastError());
  if (cacheFlags != nullptr) *cacheFlags |= BddCacheFileFlag;
  lastSource = DescriptionSource::Built;
  return 1;
}

int GetDescriptionFilePath(HANDLE printer, const WCHAR* printerName, WCHAR* dest, size_t capacity) {
  (void)printerName;
  if (printer == nullptr || dest == nullptr || capacity == 0) return 0;
  return GetDriverDataFile(printer, dest, capacity) ? 1 : 0;
}

int BuildCompiledDescription(HANDLE printer, BddHeader* record, const WCHAR* path) {
  if (record == nullptr || path == nullptr) return 0;
  HGLOBAL state = NewParseState(printer);
  if (state == nullptr) return 0;
  // The compiler finds the parse state through the record.
  record->ParseState = state;
  int built = 0;
  if (ParseDescriptionFile(state, path) == kPddOk) built = CompileDescription(record);
  DeleteParseState(state);
  record->ParseState = nullptr;
  return built == 1 ? 1 : 0;
}

int IsBddPrinterDataCurrent(HANDLE printer, const char* path) {
  DWORD written = 0, stored = 0;
  // Only the presence of "BDD_Time" is tested.
  if (!ReadDwordValue(printer, kBddTimeName, &written)) return 0;
  if (!ReadDwordValue(printer, kPddTimeName, &stored)) return 0;
  FileStatus status;
  if (!ReadFileStatus(path, &status)) return 0;
  return static_cast<int64_t>(stored) == status.modified ? 1 : 0;
}

int ReadBddPrinterData(HANDLE printer, BddHeader* record) {
  if (record == nullptr) return 0;
  DWORD type = 0, size = 0;
  LockedBlock value(ReadPrinterDataValue(printer, kBddDataName, &type, &size));
  if (!value || type != REG_BINARY) return 0;
  return LoadBddPrinterDataImage(record, value.as<uint8_t>(), size);
}

namespace {

// Writes the three values; ERROR_SUCCESS, or the status of the value that
// was refused (ERROR_WRITE_FAULT when the record gives no image).
DWORD StoreBddPrinterData(HANDLE printer, BddHeader* record, const char* path) {
  size_t length = 0;
  LockedBlock image(BuildBddPrinterDataImage(record, &length));
  if (!image) return ERROR_WRITE_FAULT;
  if (DWORD e = WritePrinterDataIfChanged(printer, kBddDataName, REG_BINARY, image.get(),
                                          static_cast<DWORD>(length));
      e != ERROR_SUCCESS)
    return e;
  const DWORD now = static_cast<DWORD>(static_cast<uint64_t>(std::time(nullptr)));
  if (DWORD e = WritePrinterDataIfChanged(printer, kBddTimeName, REG_DWORD, &now, sizeof now);
      e != ERROR_SUCCESS)
    return e;
  FileStatus status;
  if (!ReadFileStatus(path, &status)) return ERROR_FILE_NOT_FOUND;
  const DWORD modified = static_cast<DWORD>(static_cast<uint64_t>(status.modified));
  return WritePrinterDataIfChanged(printer, kPddTimeName, REG_DWORD, &modified, sizeof modified);
}

}  // namespace

int WriteBddPrinterData(HANDLE printer, BddHeader* record, const char* path) {
  if (record == nullptr) return 0;
  const DWORD error = StoreBddPrinterData(printer, record, path);
  if (error != ERROR_SUCCESS) SetLastError(error);
  return error == ERROR_SUCCESS ? 1 : 0;
}

int LoadBddFromFile(BddHeader* record, const WCHAR* name) {
  if (record == nullptr || name == nullptr || name[0] == 0) return 0;
  char ansiName[kPathChars];
  ToAnsiPath(ansiName, name);
  HANDLE file = CreateFileA(ansiName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return 0;
  int loaded = 0;
  DWORD high = 0;
  SetLastError(ERROR_SUCCESS);
  const DWORD low = GetFileSize(file, &high);
  const uint64_t size = (uint64_t{high} << 32) | low;
  const bool sized = !(low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS);
  if (sized && size >= BddHeaderSize && size <= kMaxCacheFileBytes) {
    LockedBlock bytes(static_cast<size_t>(size));
    DWORD read = 0;
    if (bytes && ReadFile(file, bytes.get(), static_cast<DWORD>(size), &read, nullptr) &&
        read == size)
      loaded = LoadBddFileImage(record, bytes.as<uint8_t>(), read);
  }
  CloseHandle(file);
  return loaded;
}

namespace {

// Writes the cache file; ERROR_SUCCESS, or why it could not be written.
DWORD StoreBddFile(BddHeader* record, const char* name) {
  // Built before the file is opened, so a record that can't be stored
  // leaves an existing file as it was.
  size_t length = 0;
  LockedBlock image(BuildBddFileImage(record, &length));
  if (!image) return ERROR_WRITE_FAULT;
  HANDLE file =
      CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return GetLastError();
  DWORD written = 0;
  const BOOL ok = WriteFile(file, image.get(), static_cast<DWORD>(length), &written, nullptr);
  const DWORD error = ok ? ERROR_WRITE_FAULT : GetLastError();
  CloseHandle(file);
  if (ok && written == length) return ERROR_SUCCESS;
  // No empty or cut file is left for the next load to find and refuse.
  DeleteFileA(name);
  return error;
}

}  // namespace

int WriteBddFile(BddHeader* record, const char* name) {
  if (record == nullptr || name == nullptr || name[0] == 0) return 0;
  const DWORD error = StoreBddFile(record, name);
  if (error != ERROR_SUCCESS) SetLastError(error);
  return error == ERROR_SUCCESS ? 1 : 0;
}

int MakeBddFileName(const WCHAR* source, WCHAR* dest, size_t capacity) {
  if (source == nullptr || dest == nullptr || capacity == 0) return 0;
  size_t copied = 0;
  while (copied + 1 < capacity && source[copied] != 0) {
    dest[copied] = source[copied];
    ++copied;
  }
  dest[copied] = 0;
  // A name cut by the capacity would name another file.
  if (copied < 3 || source[copied] != 0) return 0;
  dest[copied - 3] = u'b';
  dest[copied - 2] = u'd';
  dest[copied - 1] = u'd';
  return 1;
}

int IsFileNewer(const char* olderPath, const char* newerPath) {
  FileStatus older, newer;
  if (!ReadFileStatus(olderPath, &older) || !ReadFileStatus(newerPath, &newer)) return 0;
  return newer.size != 0 && older.modified < newer.modified ? 1 : 0;
}
