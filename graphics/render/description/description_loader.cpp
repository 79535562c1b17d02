// The graphics module's loader of the compiled description: the reuse rule
// for the process block, the two persisted forms it reads (printer data and
// the cache file) and this module's paper-id fix-up. Every image goes through
// the library's validated loaders, so this module accepts exactly what the
// library accepts.
#include "graphics/render/description/description_loader.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "graphics/render/device/pdev.h"
#include "interface/settings/stored_devmode.h"
#include "library/compiled/bdd_arrays.h"
#include "library/compiled/bdd_cache.h"
#include "library/compiled/bdd_fixup.h"
#include "library/compiled/bdd_image.h"
#include "library/compiled/description_data.h"
#include "library/compiled/description_queries.h"
#include "library/system/memblock.h"
#include "library/system/sysutil.h"
#include "winplat/kernel.h"

namespace {

// Room for a description path and the cache file name made from it.
constexpr size_t kPathCapacity = MAX_PATH;

// The description the process block holds, as the reuse test compares it.
// Both are locked blocks, or null when nothing counts as loaded; touched only
// under DescriptionLoadMutex.
char* g_cachedModel = nullptr;
WCHAR* g_cachedPath = nullptr;

void DropCachedNames() {
  g_cachedModel = static_cast<char*>(FreeLockedBlock(g_cachedModel));
  g_cachedPath = static_cast<WCHAR*>(FreeLockedBlock(g_cachedPath));
}

std::string_view ModelNameOf(const DriverDevmode* settings) {
  const char* name = settings->ModelName;
  return {name, strnlen(name, sizeof settings->ModelName)};
}

bool ModelMatches(const DriverDevmode* settings) {
  if (g_cachedModel == nullptr) return false;
  const std::string_view model = ModelNameOf(settings);
  return !model.empty() && (g_cachedModel[0] == '\0' || model == g_cachedModel);
}

bool PathMatches(const WCHAR* path) {
  if (g_cachedPath == nullptr || path == nullptr || path[0] == u'\0') return false;
  return g_cachedPath[0] == u'\0' || lstrcmpiW(g_cachedPath, path) == 0;
}

// A copy of the record's product text (array 13, narrow) in a new block;
// null when the description has none or memory is short.
char* CopyProductText(BddHeader* record) {
  BddArray* product = &record->Arrays[BddArrayIndex::ProductName];
  if (product->Handle == nullptr || LockBddArrays(product, 1) == 0) {
    UnlockBddArrays(product, 1);
    return nullptr;
  }
  char* copy = nullptr;
  const std::span<uint8_t> element = BddElement(*product, 0);
  if (!element.empty()) {
    const char* text = reinterpret_cast<const char*>(element.data());
    const size_t length = strnlen(text, element.size());
    copy = static_cast<char*>(AllocLockedBlock(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length);
  }
  UnlockBddArrays(product, 1);
  return copy;
}

WCHAR* CopyWide(const WCHAR* text) {
  const size_t length = std::u16string_view(text).size();
  auto* copy = static_cast<WCHAR*>(AllocLockedBlock((length + 1) * sizeof(WCHAR)));
  if (copy != nullptr) std::memcpy(copy, text, length * sizeof(WCHAR));
  return copy;
}

// Replaces both cached names by those of the loaded record; false (caches
// untouched) when the record has no product text or memory is short.
bool CacheLoadedNames(BddHeader* record, const WCHAR* path) {
  char* model = CopyProductText(record);
  if (model == nullptr) return false;
  WCHAR* copy = CopyWide(path);
  if (copy == nullptr) {
    FreeLockedBlock(model);
    return false;
  }
  DropCachedNames();
  g_cachedModel = model;
  g_cachedPath = copy;
  return true;
}

bool UsesPrinterData(int osKind) {
  switch (osKind) {
    case 7: case 8: case 10: case 11: case 12: return true;
    default: return false;
  }
}

// This module's fix-ups: paper ids without adding forms, the library's
// widening.
constexpr BddFixupTable kGraphicsFixups = {MatchPaperForms, WidenArrayStringsFixup};

// The process block prepared for a load (allocated when the process has
// none) and attached to the settings record; null when none can be had.
HGLOBAL AttachFreshBlock(DriverDevmode* settings) {
  HGLOBAL block = ResetDescriptionData();
  settings->DescriptionHandle = block;
  return block;
}

// No cache file of a 53-array description comes near this; a larger file is
// not read.
constexpr uint64_t kMaxCacheFileBytes = 64u << 20;

// The whole file in a new locked block, its length in *size; null when the
// file is missing, empty, too large or can't be read. A copy, not a view:
// here a writer that truncates the file while it is mapped would fault the
// reader, where a short copy only fails the image's checks.
void* ReadWholeFile(const WCHAR* name, size_t* size) {
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return nullptr;
  DWORD high = 0;
  SetLastError(ERROR_SUCCESS);
  const DWORD low = GetFileSize(file, &high);
  const uint64_t length = (static_cast<uint64_t>(high) << 32) | low;
  LockedBlock bytes;
  DWORD read = 0;
  if ((low != INVALID_FILE_SIZE || GetLastError() == ERROR_SUCCESS) && length != 0 &&
      length <= kMaxCacheFileBytes) {
    bytes.reset(AllocLockedBlock(static_cast<size_t>(length)));
    if (bytes && (!ReadFile(file, bytes.get(), static_cast<DWORD>(length), &read, nullptr) ||
                  read == 0))
      bytes.reset();
  }
  CloseHandle(file);
  *size = read;
  return bytes.release();
}

}  // namespace

const WCHAR* OwnerDescriptionPath(const DriverDevmode* settings) {
  if (settings == nullptr || settings->OwnerContext == nullptr) return nullptr;
  return static_cast<const PDEV*>(settings->OwnerContext)->DescriptionPath;
}

int LoadPrinterDescription(DriverDevmode* settings, const WCHAR* path) {
  if (settings == nullptr || LockDescriptionLoadMutex() == 0) return 0;

  if (HGLOBAL block = ProcessDescriptionBlock(); block != nullptr) {
    if (ModelMatches(settings) || PathMatches(path)) {
      settings->DescriptionHandle = block;
      UnlockDescriptionLoadMutex();
      return 1;
    }
    ReleaseDescriptionData(settings, 0);
  }
  // The record is attached to nothing but the process block from here on: a
  // handle it kept from a block since freed is never locked.
  settings->DescriptionHandle = ProcessDescriptionBlock();

  if (path == nullptr || path[0] == u'\0') path = OwnerDescriptionPath(settings);
  int result = (path != nullptr && path[0] != u'\0') ? LoadBdd(settings, path) : 0;

  if (BddHeader* record = LockDescriptionData(static_cast<HGLOBAL>(settings->DescriptionHandle));
      record != nullptr) {
    if (result != 0 && !CacheLoadedNames(record, path)) result = 0;
    UnlockDescriptionData(static_cast<HGLOBAL>(settings->DescriptionHandle));
    NullHook(settings);
  } else {
    result = 0;
  }

  if (result == 0) {
    ReleaseDescriptionData(settings, 0);
    DropCachedNames();
  }
  UnlockDescriptionLoadMutex();
  return result;
}

int MakeGraphicsDescriptionCurrent(DriverDevmode* settings) {
  // The owner's path goes in as the given one, so that a record without a
  // model name is still reused through the path test.
  return LoadPrinterDescription(settings, OwnerDescriptionPath(settings));
}

void DropLoaderCache() {
  if (LockDescriptionLoadMutex() == 0) {
    DropCachedNames();
    return;
  }
  DropCachedNames();
  UnlockDescriptionLoadMutex();
}

int LoadBdd(DriverDevmode* settings, const WCHAR* path) {
  if (settings == nullptr) return 0;
  return UsesPrinterData(settings->OsKind) ? LoadBddFromPrinterData(settings, path)
                                           : MapBddFile(settings, path);
}

int LoadBddFromPrinterData(DriverDevmode* settings, const WCHAR*) {
  if (settings == nullptr) return 0;
  DWORD type = 0, size = 0;
  LockedBlock value(ReadPrinterDataValue(settings->PrinterHandle, u"BDD_Data", &type, &size));
  if (!value) return 0;

  HGLOBAL block = AttachFreshBlock(settings);
  BddHeader* record = LockDescriptionData(block);
  if (record == nullptr) return 0;

  // The validated loader unpacks the header and descriptors, clears the
  // run-time section and fills the arrays; it keeps nothing when the value
  // does not check out.
  int result = type == REG_BINARY
                   ? LoadBddPrinterDataImage(record, value.as<uint8_t>(), size)
                   : 0;
  if (result != 0 && RunBddFixupsWith(record, settings->PrinterHandle, &kGraphicsFixups) == 0) {
    UnlockBddArrays(record->Arrays, BddArrayCount);
    FreeBddArrays(record->Arrays, BddArrayCount);
    result = 0;
  }
  UnlockDescriptionData(block);
  return result;
}

int MapBddFile(DriverDevmode* settings, const WCHAR* path) {
  if (settings == nullptr || path == nullptr) return 0;
  WCHAR name[kPathCapacity] = {};
  if (MakeBddFileName(path, name, kPathCapacity) == 0) return 0;

  HGLOBAL block = AttachFreshBlock(settings);
  if (LockDescriptionData(block) == nullptr) return 0;
  if (ReadBddFile(block, name) != 0) {
    UnlockDescriptionData(block);
    return 1;
  }
  UnlockDescriptionData(block);
  // A failed file load leaves the process without a block.
  ReleaseDescriptionData(settings, 1);
  settings->DescriptionHandle = nullptr;
  return 0;
}

int ReadBddFile(HGLOBAL block, const WCHAR* name) {
  if (block == nullptr || name == nullptr || name[0] == u'\0') return 0;
  size_t size = 0;
  LockedBlock bytes(ReadWholeFile(name, &size));
  if (!bytes) return 0;
  BddHeader* record = LockDescriptionData(block);
  if (record == nullptr) return 0;
  // The file holds the fixed-up record: nothing is run on it.
  const int result = LoadBddFileImage(record, bytes.as<uint8_t>(), size);
  UnlockDescriptionData(block);
  return result;
}

int MapFileReadOnly(const WCHAR* name, const void** view, size_t* size) {
  if (name == nullptr || view == nullptr) return 0;
  *view = nullptr;
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return 0;
  if (size != nullptr) {
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
      CloseHandle(file);
      return 0;
    }
    *size = static_cast<size_t>((static_cast<uint64_t>(high) << 32) | low);
  }
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  const void* mapped =
      mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
  if (mapping != nullptr) CloseHandle(mapping);
  CloseHandle(file);
  if (mapped == nullptr) return 0;
  *view = mapped;
  return 1;
}

void MatchPaperForms(BddArray* array, BddHeader* record, HANDLE printer) {
  AssignPaperIds(array, record, printer, false);
}

int GetPrinterMemory(DriverDevmode* settings) {
  char* value = GetEnvironmentValue(settings, "PrinterMemory");
  if (value == nullptr) return -1;
  // A leading decimal number; digits beyond what an int holds stop the read.
  int64_t number = 0;
  for (const char* c = value; *c >= '0' && *c <= '9' && number <= INT32_MAX; ++c)
    number = number * 10 + (*c - '0');
  FreeEnvironmentValue(value);
  if (number > INT32_MAX) number = INT32_MAX;
  return number == 0 ? -1 : static_cast<int>(number);
}

DriverDevmode* GetDefaultDevmodeForPdev(HANDLE printer, const WCHAR* descriptionPath,
                                        const WCHAR*) {
  // The stored record alone: this module never builds or stores defaults,
  // makes the description current with its own loader and leaves the
  // plug-in's data as it was stored.
  static constexpr StoredDevmodeAttach kGraphicsAttach{LoadPrinterDescription, false};
  return ReadStoredDevmode(printer, descriptionPath, kGraphicsAttach);
}
