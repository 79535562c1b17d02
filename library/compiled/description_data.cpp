// The process description block, its two mutexes, the reuse-or-reload rule
// and the lookups of arrays and elements under the data lock.
#include "library/compiled/description_data.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "library/compiled/bdd_arrays.h"
#include "library/system/memblock.h"
#include "library/plugin/oem_bridge.h"
#include "winplat/kernel.h"

namespace {

std::atomic<HANDLE> g_loadMutex{nullptr};
std::atomic<HANDLE> g_dataMutex{nullptr};
// Guards only the creation and closing of the two mutex handles.
std::mutex g_mutexSetup;

// Changed only while DescriptionDataMutex is held.
HGLOBAL g_block = nullptr;
// Changed only while DescriptionLoadMutex is held. Each is a locked block
// (FreeLockedBlock) or null; null means "nothing cached".
char* g_modelText = nullptr;
WCHAR* g_printerName = nullptr;

std::atomic<DescriptionCurrentFn> g_currentFn{nullptr};
std::atomic<DescriptionLoaderFn> g_loaderFn{nullptr};

// Holds this thread took through GetDescriptionArray and LockArrayElement,
// so that an unlock without a matching lock can't release someone else's
// hold of a recursive mutex.
thread_local int t_arrayHolds = 0;
// What this thread locked, so an unlock releases exactly that, whatever the
// settings record names by then.
thread_local std::vector<HGLOBAL> t_arrayBlocks;
struct ElementHold {
  HGLOBAL block;
  HGLOBAL array;
};
thread_local std::array<std::vector<ElementHold>, BddArrayCount> t_elementLocks;
// Set while this thread runs a load: a query that the plug-in makes from
// inside the load attaches to the block being loaded instead of starting
// another load (which would free the arrays under the first and recurse).
thread_local bool t_loading = false;
thread_local std::array<int, BddArrayCount> t_elementHolds{};

HANDLE MutexOf(std::atomic<HANDLE>& slot) {
  HANDLE h = slot.load(std::memory_order_acquire);
  if (h != nullptr) return h;
  std::lock_guard guard(g_mutexSetup);
  h = slot.load(std::memory_order_relaxed);
  if (h == nullptr) {
    h = CreateMutexW(nullptr, FALSE, nullptr);
    slot.store(h, std::memory_order_release);
  }
  return h;
}

int WaitMutex(HANDLE mutex) {
  if (mutex == nullptr) return 0;
  const DWORD status = WaitForSingleObject(mutex, INFINITE);
  return status == WAIT_OBJECT_0 || status == WAIT_ABANDONED;
}

int ReleaseMutexIfSet(HANDLE mutex) {
  if (mutex == nullptr) return 0;
  return ReleaseMutex(mutex) ? 1 : 0;
}

void CloseMutex(std::atomic<HANDLE>& slot) {
  std::lock_guard guard(g_mutexSetup);
  HANDLE h = slot.exchange(nullptr);
  if (h != nullptr) CloseHandle(h);
}

// Frees the arrays of the mapped record (mapped or not).
void FreeRecordArrays(BddHeader* record) {
  UnlockBddArrays(record->Arrays, BddArrayCount);
  FreeBddArrays(record->Arrays, BddArrayCount);
}

void DropCachedNamesLocked() {
  g_modelText = static_cast<char*>(FreeLockedBlock(g_modelText));
  g_printerName = static_cast<WCHAR*>(FreeLockedBlock(g_printerName));
}

// The settings record's ModelName as text: 64 bytes, not terminated when full.
std::string_view ModelNameOf(const DriverDevmode* settings) {
  return {settings->ModelName, strnlen(settings->ModelName, sizeof settings->ModelName)};
}

bool ModelMatches(const DriverDevmode* settings) {
  if (g_modelText == nullptr) return false;
  const std::string_view model = ModelNameOf(settings);
  if (model.empty()) return false;
  return g_modelText[0] == 0 || model == std::string_view(g_modelText);
}

bool PrinterMatches(const WCHAR* printerName) {
  if (g_printerName == nullptr || printerName == nullptr || printerName[0] == 0) return false;
  return g_printerName[0] == 0 || lstrcmpiW(g_printerName, printerName) == 0;
}

// A copy of the product text (array 13, element 0) in a new block; null when
// the description has none or memory is short.
char* CopyProductText(const BddHeader* record) {
  const BddArray& array = record->Arrays[BddArrayIndex::ProductName];
  HGLOBAL handle = array.Handle;
  const int32_t elementSize = array.ElementSize, count = array.Count, total = array.TotalBytes;
  if (handle == nullptr || count < 1 || elementSize <= 0 || total < elementSize ||
      GlobalSize(handle) < static_cast<SIZE_T>(elementSize))
    return nullptr;
  const auto* text = static_cast<const char*>(GlobalLock(handle));
  if (text == nullptr) return nullptr;
  const size_t length = strnlen(text, static_cast<size_t>(elementSize));
  char* copy = static_cast<char*>(AllocLockedBlock(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length);
  GlobalUnlock(handle);
  return copy;
}

WCHAR* CopyWide(const WCHAR* text) {
  const size_t length = static_cast<size_t>(lstrlenW(text));
  auto* copy = static_cast<WCHAR*>(AllocLockedBlock((length + 1) * sizeof(WCHAR)));
  if (copy != nullptr) std::memcpy(copy, text, length * sizeof(WCHAR));
  return copy;
}

int DefaultLoader(DriverDevmode* settings, LONG_PTR value) {
  return OEMGetConfig(settings, value);
}

}  // namespace

// ---- mutexes ----

int InitDescriptionData() {
  return MutexOf(g_loadMutex) != nullptr && MutexOf(g_dataMutex) != nullptr ? 1 : 0;
}

void ShutdownDescriptionData() {
  ReleaseDescriptionData(nullptr, 1);
  DropCachedDescriptionNames();
  CloseMutex(g_loadMutex);
  CloseMutex(g_dataMutex);
}

// How often this thread holds the data mutex: a thread that holds it must not
// wait for the load mutex (the lock order is load, then data) nor reload.
thread_local int t_dataHolds = 0;

int LockDescriptionMutex() {
  const int locked = WaitMutex(MutexOf(g_dataMutex));
  if (locked) ++t_dataHolds;
  return locked;
}
int UnlockDescriptionMutex() {
  const int released = ReleaseMutexIfSet(g_dataMutex.load());
  if (released && t_dataHolds > 0) --t_dataHolds;
  return released;
}
int LockDescriptionLoadMutex() { return WaitMutex(MutexOf(g_loadMutex)); }
int UnlockDescriptionLoadMutex() { return ReleaseMutexIfSet(g_loadMutex.load()); }

// ---- the block ----

HGLOBAL AllocDescriptionData() {
  LockDescriptionMutex();
  if (g_block == nullptr) g_block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, BddHeaderSize);
  HGLOBAL block = g_block;
  UnlockDescriptionMutex();
  return block;
}

HGLOBAL ResetDescriptionData() {
  LockDescriptionMutex();
  HGLOBAL block = AllocDescriptionData();
  if (BddHeader* record = block ? static_cast<BddHeader*>(GlobalLock(block)) : nullptr) {
    // Clearing the sections would forget the handles of arrays still here.
    FreeRecordArrays(record);
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    LayoutBddBlocks(*record);
    ClearBddSections(*record);
    GlobalUnlock(block);
  } else {
    block = nullptr;
  }
  UnlockDescriptionMutex();
  return block;
}

HGLOBAL ProcessDescriptionBlock() {
  LockDescriptionMutex();
  HGLOBAL block = g_block;
  UnlockDescriptionMutex();
  return block;
}

BddHeader* LockDescriptionData(HGLOBAL block) {
  if (!LockDescriptionMutex()) return nullptr;
  // A handle from a settings record may name any block; only one that can
  // hold a whole record is read as one.
  if (block != nullptr && GlobalSize(block) >= BddHeaderSize) {
    if (auto* record = static_cast<BddHeader*>(GlobalLock(block))) return record;
  }
  UnlockDescriptionMutex();
  return nullptr;
}

int UnlockDescriptionData(HGLOBAL block) {
  if (block != nullptr) GlobalUnlock(block);
  UnlockDescriptionMutex();
  return 1;
}

void ReleaseDescriptionData(DriverDevmode* settings, int freeBlock) {
  LockDescriptionMutex();
  if (g_block != nullptr) {
    if (auto* record = static_cast<BddHeader*>(GlobalLock(g_block))) {
      FreeRecordArrays(record);
      GlobalUnlock(g_block);
    }
    if (freeBlock) {
      GlobalFree(g_block);
      g_block = nullptr;
      if (settings != nullptr) settings->DescriptionHandle = nullptr;
    }
  }
  UnlockDescriptionMutex();
}

// ---- attachment ----

int EnsureDescriptionData(DriverDevmode* settings, const WCHAR* printerName) {
  if (settings == nullptr) return 0;
  if (t_dataHolds > 0 && !t_loading) {
    // The caller reads the description it holds; a reload would free it under
    // the caller and take the locks out of order. Only the block it already
    // has counts as current.
    LockDescriptionMutex();
    const bool attached = g_block != nullptr && settings->DescriptionHandle == g_block;
    UnlockDescriptionMutex();
    return attached ? 1 : 0;
  }
  LockDescriptionLoadMutex();
  HGLOBAL block = ProcessDescriptionBlock();
  if (t_loading) {
    settings->DescriptionHandle = block;
    UnlockDescriptionLoadMutex();
    return block != nullptr ? 1 : 0;
  }
  if (block != nullptr && (ModelMatches(settings) || PrinterMatches(printerName))) {
    settings->DescriptionHandle = block;
    UnlockDescriptionLoadMutex();
    return 1;
  }
  if (block != nullptr) ReleaseDescriptionData(settings, 0);

  DescriptionLoaderFn loader = g_loaderFn.load();
  t_loading = true;
  int answer = (loader != nullptr ? loader : DefaultLoader)(settings, 0);
  t_loading = false;
  HGLOBAL loaded = static_cast<HGLOBAL>(settings->DescriptionHandle);
  if (BddHeader* record = LockDescriptionData(loaded)) {
    if (answer != 0) {
      const bool named = printerName != nullptr && printerName[0] != 0;
      char* model = CopyProductText(record);
      // The cached printer name always belongs to the loaded description: a
      // load that names no printer must not leave another printer's name
      // behind to match later.
      WCHAR* printer = model != nullptr && named ? CopyWide(printerName) : nullptr;
      DropCachedNamesLocked();
      if (model == nullptr || (named && printer == nullptr)) {
        FreeLockedBlock(model);
        answer = 0;
      } else {
        g_modelText = model;
        g_printerName = printer;
      }
    }
    UnlockDescriptionData(loaded);
    NullHook(settings);
  } else {
    answer = 0;
  }
  if (answer == 0) {
    ReleaseDescriptionData(nullptr, 0);
    DropCachedNamesLocked();
  }
  UnlockDescriptionLoadMutex();
  return answer;
}

void SetDescriptionCurrentFn(DescriptionCurrentFn fn) { g_currentFn.store(fn); }

void SetDescriptionLoaderFn(DescriptionLoaderFn fn) { g_loaderFn.store(fn); }

int MakeDescriptionCurrent(DriverDevmode* settings) {
  DescriptionCurrentFn fn = g_currentFn.load();
  return fn != nullptr ? fn(settings) : EnsureDescriptionData(settings, nullptr);
}

void DropCachedDescriptionNames() {
  LockDescriptionLoadMutex();
  DropCachedNamesLocked();
  UnlockDescriptionLoadMutex();
}

// ---- arrays and elements ----

BddArray* GetDescriptionArray(DriverDevmode* settings, int k) {
  if (settings == nullptr || k < 0 || k >= BddArrayCount) return nullptr;
  HGLOBAL block = static_cast<HGLOBAL>(settings->DescriptionHandle);
  BddHeader* record = LockDescriptionData(block);
  if (record == nullptr) return nullptr;
  ++t_arrayHolds;
  t_arrayBlocks.push_back(block);
  return &record->Arrays[k];
}

void ReleaseDescriptionArray(DriverDevmode* settings) {
  if (settings == nullptr || t_arrayHolds == 0 || t_arrayBlocks.empty()) return;
  --t_arrayHolds;
  HGLOBAL block = t_arrayBlocks.back();
  t_arrayBlocks.pop_back();
  UnlockDescriptionData(block);
}

void* LockArrayElement(DriverDevmode* settings, int n, int k) {
  if (settings == nullptr || k < 0 || k >= BddArrayCount || n < 0) return nullptr;
  HGLOBAL block = static_cast<HGLOBAL>(settings->DescriptionHandle);
  BddHeader* record = LockDescriptionData(block);
  if (record == nullptr) return nullptr;
  const BddArray& array = record->Arrays[k];
  HGLOBAL handle = array.Handle;
  const int64_t size = array.ElementSize, count = array.Count, total = array.TotalBytes;
  // The element must lie inside both the descriptor's total and the block.
  const bool inside = handle != nullptr && size > 0 && n < count && (n + 1) * size <= total &&
                      static_cast<uint64_t>((n + 1) * size) <= GlobalSize(handle);
  auto* data = inside ? static_cast<uint8_t*>(GlobalLock(handle)) : nullptr;
  if (data == nullptr) {
    UnlockDescriptionData(block);
    return nullptr;
  }
  ++t_elementHolds[static_cast<size_t>(k)];
  t_elementLocks[static_cast<size_t>(k)].push_back({block, handle});
  return data + n * size;
}

void UnlockArrayElement(DriverDevmode* settings, int k) {
  if (settings == nullptr || k < 0 || k >= BddArrayCount) return;
  int& holds = t_elementHolds[static_cast<size_t>(k)];
  std::vector<ElementHold>& locks = t_elementLocks[static_cast<size_t>(k)];
  if (holds == 0 || locks.empty()) return;
  --holds;
  const ElementHold hold = locks.back();
  locks.pop_back();
  // The data lock taken by LockArrayElement is still held, so the array
  // cannot have been freed: unmap exactly the block that was mapped.
  GlobalUnlock(hold.array);
  UnlockDescriptionData(hold.block);
}

// ---- bit fields ----

uint32_t LowestSetBit(uint32_t mask) {
  static constexpr uint8_t kLowBit[16] = {4, 0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0};
  uint32_t position = 0;
  while (mask != 0 && kLowBit[mask & 0xF] == 4) {
    position += 4;
    mask >>= 4;
  }
  return position + kLowBit[mask & 0xF];
}

// LowestSetBit answers at most 31 for a nonzero mask and 4 for a zero one,
// so both shifts stay inside the word.
uint32_t GetBitField(uint32_t word, uint32_t mask) { return (word & mask) >> LowestSetBit(mask); }

uint32_t SetBitField(uint32_t word, uint32_t value, uint32_t mask) {
  return (word & ~mask) | ((value << LowestSetBit(mask)) & mask);
}

bool IsSpecialPaperIndex(const BddHeader* record, int n) {
  if (record == nullptr) return false;
  const int32_t own = record->CustomPage.PaperIndex, alias = record->CustomPage.AliasIndex;
  return n == own || (n == alias && n != -1);
}

int NullHook(void* context) {
  (void)context;
  return 1;
}
