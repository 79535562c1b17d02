// Global memory blocks: fixed blocks are their own handle; a movable block's
// handle is the address of a small cell that points to the block, so a block
// whose handle a module still keeps counts as reachable. Every block is a
// plain malloc, so a block nobody frees shows up in a leak check; the table
// therefore keeps its addresses disguised, not as pointers a leak checker
// would follow.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "internal/controls.h"
#include "winplat/kernel.h"

namespace {

constexpr uintptr_t kDisguise = 0xA5C3000000000000u;
constexpr unsigned kMaxLocks = GMEM_LOCKCOUNT;

uintptr_t Hide(const void* p) { return reinterpret_cast<uintptr_t>(p) ^ kDisguise; }
void* Reveal(uintptr_t v) { return reinterpret_cast<void*>(v ^ kDisguise); }

struct Block {
  uintptr_t data;  // disguised
  size_t size;
  bool movable;
  unsigned locks;
};

struct MemoryTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, Block> blocks;         // disguised handle -> block
  std::unordered_map<uintptr_t, uintptr_t> byAddress;  // disguised data -> disguised handle
};

// The cell behind a movable handle.
struct Cell {
  void* data;
};

MemoryTable& Table() {
  static MemoryTable* table = new MemoryTable;
  return *table;
}

void* RawAllocate(size_t bytes, bool zero) {
  if (winplat::TakeAllocationFailure()) return nullptr;
  size_t n = bytes == 0 ? 1 : bytes;
  return zero ? std::calloc(1, n) : std::malloc(n);
}

// The block of a handle, with the table locked by the caller.
Block* Find(MemoryTable& t, HGLOBAL mem) {
  auto it = t.blocks.find(Hide(mem));
  return it == t.blocks.end() ? nullptr : &it->second;
}

}  // namespace

WINAPI_DECL HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (bytes > (SIZE_T{1} << 40)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* data = RawAllocate(bytes, (flags & GMEM_ZEROINIT) != 0);
  if (data == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bool movable = (flags & GMEM_MOVEABLE) != 0;
  uintptr_t handle = reinterpret_cast<uintptr_t>(data);
  if (movable) {
    auto* cell = static_cast<Cell*>(std::malloc(sizeof(Cell)));
    if (cell == nullptr) {
      std::free(data);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    cell->data = data;
    handle = reinterpret_cast<uintptr_t>(cell);
  }
  MemoryTable& t = Table();
  std::lock_guard guard(t.lock);
  t.blocks[Hide(reinterpret_cast<void*>(handle))] = Block{Hide(data), bytes, movable, 0};
  t.byAddress[Hide(data)] = Hide(reinterpret_cast<void*>(handle));
  return reinterpret_cast<HGLOBAL>(handle);
}

WINAPI_DECL LPVOID GlobalLock(HGLOBAL mem) {
  MemoryTable& t = Table();
  std::lock_guard guard(t.lock);
  Block* b = Find(t, mem);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (b->movable && b->locks < kMaxLocks) ++b->locks;
  return Reveal(b->data);
}

WINAPI_DECL BOOL GlobalUnlock(HGLOBAL mem) {
  MemoryTable& t = Table();
  std::lock_guard guard(t.lock);
  Block* b = Find(t, mem);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!b->movable) return TRUE;  // a fixed block keeps no count
  if (b->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--b->locks > 0) return TRUE;
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

WINAPI_DECL HGLOBAL GlobalFree(HGLOBAL mem) {
  void* data = nullptr;
  bool movable = false;
  {
    MemoryTable& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(Hide(mem));
    if (it == t.blocks.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return mem;
    }
    data = Reveal(it->second.data);
    movable = it->second.movable;
    t.byAddress.erase(it->second.data);
    t.blocks.erase(it);
  }
  std::free(data);
  if (movable) std::free(mem);  // the cell
  return nullptr;
}

WINAPI_DECL SIZE_T GlobalSize(HGLOBAL mem) {
  MemoryTable& t = Table();
  std::lock_guard guard(t.lock);
  Block* b = Find(t, mem);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return b->size;
}

WINAPI_DECL HGLOBAL GlobalHandle(LPCVOID locked) {
  MemoryTable& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.byAddress.find(Hide(locked));
  if (it == t.byAddress.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<HGLOBAL>(Reveal(it->second));
}

WINAPI_DECL UINT GlobalFlags(HGLOBAL mem) {
  MemoryTable& t = Table();
  std::lock_guard guard(t.lock);
  Block* b = Find(t, mem);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0x8000u;  // GMEM_INVALID_HANDLE
  }
  return b->locks & GMEM_LOCKCOUNT;
}

// A movable block may move unless it is locked and the caller did not allow
// it; a fixed block moves only with GMEM_MOVEABLE, and then its handle
// changes with its address.
WINAPI_DECL HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  MemoryTable& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.blocks.find(Hide(mem));
  if (it == t.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Block& b = it->second;
  if (flags & GMEM_MODIFY) return mem;  // attribute change only
  if (bytes <= b.size) {                // shrinking stays in place
    b.size = bytes;
    return mem;
  }
  bool mayMove = b.movable ? (b.locks == 0 || (flags & GMEM_MOVEABLE)) : (flags & GMEM_MOVEABLE);
  void* fresh = (!mayMove || bytes > (SIZE_T{1} << 40)) ? nullptr : RawAllocate(bytes, false);
  if (fresh == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* old = Reveal(b.data);
  std::memcpy(fresh, old, b.size);
  if (flags & GMEM_ZEROINIT) std::memset(static_cast<char*>(fresh) + b.size, 0, bytes - b.size);
  std::free(old);
  Block moved{Hide(fresh), bytes, b.movable, b.locks};
  HGLOBAL result = b.movable ? mem : reinterpret_cast<HGLOBAL>(fresh);
  if (b.movable) static_cast<Cell*>(mem)->data = fresh;
  t.byAddress.erase(b.data);
  t.blocks.erase(it);
  t.blocks[Hide(result)] = moved;
  t.byAddress[Hide(fresh)] = Hide(result);
  return result;
}
