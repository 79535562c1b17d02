// Mutexes (recursive, owned by a thread, optionally named within the
// process), critical sections inside their 40-byte record, sleeping, tick
// counts and thread/process ids.
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "internal/kobject.h"
#include "internal/text.h"
#include "winplat/kernel.h"

namespace {

DWORD ThreadId() {
  // The system call runs once per thread; later calls read the cached id. The critical sections
  // and the named and unnamed mutexes all compare this value.
  thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

// `lock` guards `owner` and `count` only while they are looked at or changed, so a thread that
// owns the mutex does not hold `lock` meanwhile. `released` is signalled when `owner` drops to 0.
struct Mutex : winplat::KernelObject {
  Mutex() : KernelObject(winplat::ObjectKind::Mutex) {}
  std::mutex lock;
  std::condition_variable released;
  DWORD owner = 0;  // thread id; 0 when free
  unsigned count = 0;
};

// Named mutexes live as long as some handle refers to them.
std::mutex g_namesLock;
// Callers hold g_namesLock. The map is allocated once and never destroyed, so it still works in
// code that runs while statics are torn down.
std::map<std::u16string, std::weak_ptr<Mutex>>& Names() {
  static auto* names = new std::map<std::u16string, std::weak_ptr<Mutex>>;
  return *names;
}

DWORD WaitMutex(Mutex& m, DWORD milliseconds) {
  DWORD self = ThreadId();
  std::unique_lock guard(m.lock);
  // Only the owner can find its own id here, so a nested wait just deepens `count` and returns
  // even with a timeout of 0. Three waits need three releases.
  if (m.owner == self) {
    ++m.count;
    return WAIT_OBJECT_0;
  }
  auto free = [&] { return m.owner == 0; };
  // INFINITE needs its own branch, since as a number it would be a finite timeout of about 49.7
  // days. Both waits recheck `free`, so a spurious wakeup cannot hand over an owned mutex; a
  // timeout of 0 tests once and returns.
  if (milliseconds == INFINITE) {
    m.released.wait(guard, free);
  } else if (!m.released.wait_for(guard, std::chrono::milliseconds(milliseconds), free)) {
    return WAIT_TIMEOUT;
  }
  m.owner = self;
  m.count = 1;
  return WAIT_OBJECT_0;
}

std::atomic_ref<LONG> Word(LPCRITICAL_SECTION cs) { return std::atomic_ref<LONG>(cs->LockCount); }
std::atomic_ref<HANDLE> Owner(LPCRITICAL_SECTION cs) {
  return std::atomic_ref<HANDLE>(cs->OwningThread);
}
// The thread id is stored as a pointer-sized value and never dereferenced. It is not 0, so it
// cannot match the null owner of a free section.
HANDLE SelfToken() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(ThreadId())); }

// The kernel sleeps only if the word still holds `value`, which closes the gap between the
// caller's test and the sleep. It can also return early on a signal, so callers must test the word
// again.
void FutexWait(LONG* word, LONG value) {
  ::syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}
void FutexWake(LONG* word) { ::syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

}  // namespace

WINAPI_DECL HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  std::shared_ptr<Mutex> m;
  bool existed = false;
  if (name != nullptr && *name != 0) {
    std::lock_guard guard(g_namesLock);
    std::erase_if(Names(), [](const auto& entry) { return entry.second.expired(); });
    auto& slot = Names()[std::u16string(winplat::WideView(name))];
    // lock() yields either a strong reference or null in one step, so a mutex whose last handle
    // closes at this moment is replaced, not revived.
    m = slot.lock();
    existed = m != nullptr;
    if (!existed) {
      m = std::make_shared<Mutex>();
      slot = m;
    }
  } else {
    m = std::make_shared<Mutex>();
  }
  // When the name already existed, the request for initial ownership is ignored and the caller has
  // to wait for the mutex like others.
  if (initialOwner && !existed) {
    m->owner = ThreadId();
    m->count = 1;
  }
  HANDLE h = winplat::InsertObject(m);
  if (h == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The last error is set on success too: it is the only sign that the handle refers to an
  // existing mutex.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

WINAPI_DECL HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  if (name == nullptr || *name == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<Mutex> m;
  {
    std::lock_guard guard(g_namesLock);
    auto it = Names().find(std::u16string(winplat::WideView(name)));
    if (it != Names().end()) m = it->second.lock();
  }
  if (m == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return winplat::InsertObject(m);
}

WINAPI_DECL BOOL ReleaseMutex(HANDLE mutex) {
  auto m = winplat::LookupAs<Mutex>(mutex, winplat::ObjectKind::Mutex);
  if (m == nullptr) return FALSE;
  std::unique_lock guard(m->lock);
  if (m->owner != ThreadId()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--m->count == 0) {
    m->owner = 0;
    // Unlocking first spares the woken thread from blocking at once on `lock`. The shared pointer
    // `m` keeps the object alive through the notify.
    guard.unlock();
    m->released.notify_one();
  }
  return TRUE;
}

WINAPI_DECL DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  auto m = winplat::LookupAs<Mutex>(object, winplat::ObjectKind::Mutex);
  if (m == nullptr) return WAIT_FAILED;
  return WaitMutex(*m, milliseconds);
}

// The record holds the lock itself: LockCount is a futex word (0 free,
// 1 taken, 2 taken with waiters), OwningThread the owner's id and
// RecursionCount its depth, so no memory is allocated for a section.
WINAPI_DECL void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  cs->Impl = nullptr;
  cs->LockCount = 0;
  cs->RecursionCount = 0;
  cs->OwningThread = nullptr;
  cs->LockSemaphore = nullptr;
  cs->SpinCount = 0;
}

WINAPI_DECL BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  // A relaxed load is enough: a thread's token is stored only by that thread, so equality proves
  // it is the owner. RecursionCount is touched only by the owner and needs no atomic access.
  if (Owner(cs).load(std::memory_order_relaxed) == SelfToken()) {
    ++cs->RecursionCount;
    return TRUE;
  }
  LONG expected = 0;
  if (!Word(cs).compare_exchange_strong(expected, 1, std::memory_order_acquire)) return FALSE;
  Owner(cs).store(SelfToken(), std::memory_order_relaxed);
  cs->RecursionCount = 1;
  return TRUE;
}

WINAPI_DECL void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (TryEnterCriticalSection(cs)) return;
  // Taken by another thread: mark it contended and sleep until released.
  while (Word(cs).exchange(2, std::memory_order_acquire) != 0) FutexWait(&cs->LockCount, 2);
  // The word stays 2 even if nobody else waits, since this thread cannot know. That costs at most
  // one needless wake: A holds with 1, B sets 2 and sleeps, A leaves and wakes B, B swaps 2 in,
  // gets 0 and owns the section.
  Owner(cs).store(SelfToken(), std::memory_order_relaxed);
  cs->RecursionCount = 1;
}

WINAPI_DECL void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (Owner(cs).load(std::memory_order_relaxed) != SelfToken() || cs->RecursionCount <= 0) return;
  if (--cs->RecursionCount > 0) return;
  // The owner is cleared before the word is freed. In the other order, the next thread could enter
  // and have its token wiped.
  Owner(cs).store(nullptr, std::memory_order_relaxed);
  if (Word(cs).exchange(0, std::memory_order_release) == 2) FutexWake(&cs->LockCount);
}

WINAPI_DECL void DeleteCriticalSection(LPCRITICAL_SECTION cs) { InitializeCriticalSection(cs); }

WINAPI_DECL void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    ::sched_yield();
    return;
  }
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep writes the remaining time back into `ts`, so the loop sleeps only for
  // the rest.
  while (::nanosleep(&ts, &ts) != 0) {
  }
}

WINAPI_DECL DWORD GetTickCount(void) {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // The count wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction of two readings
  // still gives the right interval across one wrap.
  return static_cast<DWORD>(ms);
}

WINAPI_DECL DWORD GetCurrentThreadId(void) { return ThreadId(); }
WINAPI_DECL DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(::getpid()); }
