// Detached processes, mutexes shared between the processes of the state's
// user (a locked file in the runtime folder), and waitable timers.
#include "winplat/process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "internal/state.h"
#include "internal/text.h"
#include "winplat/kernel.h"
#include "winplat/outside_programs.h"
#include "winplat/rpc.h"

// Starts programs that outlive their caller, and hands out two kinds of waitable handle: mutexes
// shared between processes and timers. A handle is the address of a heap object that is entered in
// one set under g_objectsLock when it is made; the later calls look it up there before they touch
// it. A mutex is taken in two steps, first a lock among this process's threads, then a flock on a
// file, and released in the reverse order. A timer has no thread or kernel object behind it:
// setting it stores a due time, and the wait sleeps toward that.
extern char** environ;

namespace {

// Monotonic, so a change of the wall clock cannot stretch or cut a deadline. 2 s and 5,000,000 ns
// give 2005.
uint64_t NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Runs between fork and exec. Where the single system call is missing or refused, the loop closes
// one by one; an unknown or very large limit is taken as 65536 to keep that loop short.
void CloseFrom(int first) {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, first, ~0u, 0) == 0) return;
#endif
  long last = ::sysconf(_SC_OPEN_MAX);
  if (last < 0 || last > 65536) last = 65536;
  for (int fd = first; fd < last; ++fd) ::close(fd);
}

// Objects behind the handles of this file, checked before each use.
std::mutex g_objectsLock;
// Callers hold g_objectsLock. The set is never deleted, so handles can still be looked up while
// static objects are being destroyed at exit.
std::set<void*>& Objects() {
  static auto* objects = new std::set<void*>;
  return *objects;
}
enum class Kind { SharedMutex, Timer };
// The common base lets a lookup read the kind before it knows which object it has, so a timer's
// handle is refused where a mutex is wanted.
struct Tagged {
  explicit Tagged(Kind k) : kind(k) {}
  const Kind kind;
};
// Membership is tested first, so an unknown pointer is compared but never dereferenced. The lock
// is gone on return: a handle must not be closed while another thread is still using it.
bool Known(void* object, Kind kind) {
  std::lock_guard guard(g_objectsLock);
  return Objects().count(object) != 0 && static_cast<Tagged*>(object)->kind == kind;
}

// The owning thread holds `local` once for each level of `depth`, while the file lock is taken
// only at the first level. `state` guards owner and depth, because a thread that does not hold
// `local` may read them too.
struct SharedMutex : Tagged {
  SharedMutex() : Tagged(Kind::SharedMutex) {}
  int fd = -1;
  std::recursive_timed_mutex local;  // the threads of this process
  std::mutex state;
  DWORD owner = 0;
  unsigned depth = 0;
};

// `lock` guards both fields below it. Until `set` is true the due time means nothing and a wait
// can only time out.
struct Timer : Tagged {
  Timer() : Tagged(Kind::Timer) {}
  std::mutex lock;
  bool set = false;
  std::chrono::steady_clock::time_point due;
};

// Each name gets a file name of its own: a character outside the kept set becomes '_' and four hex
// digits, and '_' itself is escaped too. "a b" gives "mutex-a_0020b"; a slash becomes "_002f", so
// a name cannot point outside the folder.
std::string MutexFileName(std::u16string_view name) {
  std::string out = "mutex-";
  static const char hex[] = "0123456789abcdef";
  for (char16_t c : name) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
        c == u'{' || c == u'}') {
      out += static_cast<char>(c);
    } else {
      out += '_';
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
    }
  }
  return out;
}

}  // namespace

WINAPI_DECL BOOL WinPlatStartDetachedProcessA(LPCSTR path) {
  if (path == nullptr || *path == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!WinPlatOutsideProgramsAvailable()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // With a length of -1 the count includes the terminator, which the resize below takes off again.
  int chars = MultiByteToWideChar(0 /* CP_ACP */, 0, path, -1, nullptr, 0);
  if (chars <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string wide(static_cast<size_t>(chars), u'\0');
  MultiByteToWideChar(0, 0, path, -1, wide.data(), chars);
  wide.resize(static_cast<size_t>(chars - 1));
  std::string host = winplat::ToHostPath(wide);
  if (host.empty() || host[0] != '/') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st{};
  // Checked before any fork so the common failures get a plain answer. A folder can also pass
  // X_OK, hence the test for a regular file.
  if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(host.c_str(), X_OK) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // Everything the child needs is made before fork: after it only
  // async-signal-safe calls run.
  std::string stateEntry = "DRVHOST_STATE=" + winplat::StateDirectory();
  // The program may be a copy far from where it was built or installed (a
  // driver install copies it into the state): it meets this very platform
  // library, from the folder it was loaded from, ahead of its own run path.
  std::string libraryEntry;
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&WinPlatStartDetachedProcessA), &self) != 0 &&
      self.dli_fname != nullptr) {
    std::string folder = self.dli_fname;
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    if (!folder.empty() && folder[0] == '/') {
      libraryEntry = "LD_LIBRARY_PATH=" + folder;
      if (const char* inherited = ::getenv("LD_LIBRARY_PATH"); inherited != nullptr && *inherited != 0)
        libraryEntry += std::string(":") + inherited;
    }
  }
  std::vector<char*> env;
  // Inherited entries for the two variables are left out, so the program finds just one value for
  // each. The lengths 14 and 16 take in the '=', so a longer variable name does not match.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, "DRVHOST_STATE=", 14) == 0) continue;
    if (!libraryEntry.empty() && std::strncmp(*e, "LD_LIBRARY_PATH=", 16) == 0) continue;
    env.push_back(*e);
  }
  // The vector holds pointers into these strings, so neither string may change or go away before
  // exec.
  env.push_back(stateEntry.data());
  if (!libraryEntry.empty()) env.push_back(libraryEntry.data());
  env.push_back(nullptr);
  char* argv[] = {host.data(), nullptr};
  int pipeFds[2];
  // Close-on-exec makes the pipe tell the outcome: a successful exec closes the last write end,
  // and the parent reads end of file.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (child == 0) {
    // The middle process leaves at once, so the program is adopted by the
    // system and nobody here has to wait for it.
    ::setsid();
    // The grandchild is not the session leader, so it cannot gain a controlling terminal by
    // opening one.
    pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    int report = pipeFds[1];
    // Moved to 3 so that everything from 4 up can be closed. dup2 clears close-on-exec on the
    // copy, which is why the flag is set again below; without it the parent's read would last as
    // long as the program runs.
    if (report != 3) {
      ::dup2(report, 3);
      report = 3;
    }
    ::fcntl(report, F_SETFD, FD_CLOEXEC);
    CloseFrom(4);
    // Dispositions we ignore (a broken pipe) would stay ignored across exec.
    ::signal(SIGPIPE, SIG_DFL);
    // The signal mask survives exec as well, so the program would start with whatever the calling
    // thread had blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv, env.data());
    int error = errno;
    ssize_t ignored = ::write(report, &error, sizeof(error));
    (void)ignored;
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  int status = 0;
  // This reaps the middle process only, which exits right after its own fork, so the wait is
  // short.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes on a successful exec; a failed one writes its errno.
  int error = 0;
  ssize_t got;
  do {
    got = ::read(pipeFds[0], &error, sizeof(error));
  } while (got < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  // Tested before the pipe's answer: when the second fork failed nothing was written, and an empty
  // pipe alone would look like a successful exec.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (got == static_cast<ssize_t>(sizeof(error))) {
    SetLastError(error == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

WINAPI_DECL HANDLE WinPlatCreateSharedMutex(LPCWSTR name) {
  std::u16string_view view = winplat::WideView(name);
  char dir[4096];
  if (view.empty() || view.size() > 128) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!WinPlatRuntimeDirectory(dir, sizeof(dir))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  std::string path = std::string(dir) + "/" + MutexFileName(view);
  // The file is left in place when the mutex is closed, so all processes that use the name lock
  // the same file. Mode 0600 keeps other users out, and a link at the name is refused.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto* m = new (std::nothrow) SharedMutex;
  if (m == nullptr) {
    ::close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  m->fd = fd;
  std::lock_guard guard(g_objectsLock);
  Objects().insert(static_cast<Tagged*>(m));
  return m;
}

// One deadline covers both steps. With 0 milliseconds each lock is still tried once before the
// call times out.
WINAPI_DECL DWORD WinPlatWaitSharedMutex(HANDLE mutex, DWORD milliseconds) {
  if (mutex == nullptr || !Known(mutex, Kind::SharedMutex)) return WAIT_FAILED;
  auto* m = static_cast<SharedMutex*>(mutex);
  uint64_t deadline = milliseconds == INFINITE ? UINT64_MAX : NowMs() + milliseconds;
  if (milliseconds == INFINITE) {
    m->local.lock();
  } else if (!m->local.try_lock_for(std::chrono::milliseconds(milliseconds))) {
    return WAIT_TIMEOUT;
  }
  {
    std::lock_guard guard(m->state);
    // The thread already owns the mutex: `local` has just gone one level deeper and stays so, and
    // the file lock is held already.
    if (m->depth > 0 && m->owner == GetCurrentThreadId()) {
      ++m->depth;
      return WAIT_OBJECT_0;
    }
  }
  // Another process may hold the file lock: try it at short intervals until
  // the bound.
  for (;;) {
    if (::flock(m->fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      m->local.unlock();
      return WAIT_FAILED;
    }
    if (NowMs() >= deadline) {
      m->local.unlock();
      return WAIT_TIMEOUT;
    }
    // flock has no timed form, hence the 5 ms pause between tries; a wait may overrun its bound by
    // about that much.
    timespec pause{0, 5 * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
  // The file holds the owner's process id while it is owned: one found
  // there now was left by a process that died owning it.
  pid_t previous = 0;
  bool abandoned = ::pread(m->fd, &previous, sizeof(previous), 0) == static_cast<ssize_t>(sizeof(previous)) &&
                   previous != 0;
  pid_t self = ::getpid();
  ssize_t ignored = ::pwrite(m->fd, &self, sizeof(self), 0);
  (void)ignored;
  std::lock_guard guard(m->state);
  m->owner = GetCurrentThreadId();
  m->depth = 1;
  return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

// Needs one call for each successful wait. Ownership is checked first because unlocking `local`
// from a thread that does not hold it is undefined.
WINAPI_DECL BOOL WinPlatReleaseSharedMutex(HANDLE mutex) {
  if (mutex == nullptr || !Known(mutex, Kind::SharedMutex)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* m = static_cast<SharedMutex*>(mutex);
  {
    std::lock_guard guard(m->state);
    if (m->depth == 0 || m->owner != GetCurrentThreadId()) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    if (--m->depth == 0) {
      m->owner = 0;
      // The process id is cleared while the file is still locked; otherwise the next owner would
      // find it and report WAIT_ABANDONED.
      pid_t none = 0;
      ssize_t ignored = ::pwrite(m->fd, &none, sizeof(none), 0);
      (void)ignored;
      ::flock(m->fd, LOCK_UN);
    }
  }
  m->local.unlock();
  return TRUE;
}

// Lookup and erase happen under one guard, so of two threads closing the same handle only one gets
// to delete the object.
WINAPI_DECL BOOL WinPlatCloseSharedMutex(HANDLE mutex) {
  {
    std::lock_guard guard(g_objectsLock);
    if (mutex == nullptr || Objects().count(mutex) == 0 ||
        static_cast<Tagged*>(mutex)->kind != Kind::SharedMutex || Objects().erase(mutex) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  auto* m = static_cast<SharedMutex*>(mutex);
  ::close(m->fd);
  delete m;
  return TRUE;
}

WINAPI_DECL HANDLE CreateWaitableTimerW(LPVOID, BOOL, LPCWSTR) {
  auto* t = new (std::nothrow) Timer;
  if (t == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard guard(g_objectsLock);
  Objects().insert(static_cast<Tagged*>(t));
  return t;
}

WINAPI_DECL BOOL SetWaitableTimer(HANDLE timer, const LONGLONG* dueTime, LONG, LPVOID, LPVOID, BOOL) {
  if (timer == nullptr || dueTime == nullptr || !Known(timer, Kind::Timer)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* t = static_cast<Timer*>(timer);
  std::lock_guard guard(t->lock);
  // Due times count in units of 100 ns and are negative when relative: -10,000,000 becomes
  // 1,000,000 microseconds, one second from now.
  LONGLONG relative = *dueTime < 0 ? -*dueTime : 0;  // absolute times are taken as due now
  t->set = true;
  t->due = std::chrono::steady_clock::now() + std::chrono::microseconds(relative / 10);
  return TRUE;
}

// The outcome is settled at the start from a copy of the timer, so setting it again does not
// affect a wait already running. Due in 30 ms with a bound of 100, it sleeps 30 ms and is
// signalled; with a bound of 10, it sleeps 10 ms and times out. The timer stays set, so later
// waits on a passed due time return at once.
WINAPI_DECL DWORD WinPlatWaitTimer(HANDLE timer, DWORD milliseconds) {
  if (timer == nullptr || !Known(timer, Kind::Timer)) return WAIT_FAILED;
  auto* t = static_cast<Timer*>(timer);
  auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  bool set;
  std::chrono::steady_clock::time_point due;
  {
    std::lock_guard guard(t->lock);
    set = t->set;
    due = t->due;
  }
  bool signalled = set && due <= limit;
  auto until = signalled ? due : limit;
  // A signal can end nanosleep early, so the time left is worked out again on each round.
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
    timespec pause{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    ::nanosleep(&pause, nullptr);
  }
  return signalled ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

WINAPI_DECL BOOL WinPlatCloseTimer(HANDLE timer) {
  std::lock_guard guard(g_objectsLock);
  if (timer == nullptr || Objects().count(timer) == 0 || static_cast<Tagged*>(timer)->kind != Kind::Timer ||
      Objects().erase(timer) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete static_cast<Timer*>(timer);
  return TRUE;
}
