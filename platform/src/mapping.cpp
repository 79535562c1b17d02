// Read-only file mappings and their views. A mapping keeps its own
// descriptor, so it outlives the file handle it was made from, and a view
// outlives the mapping handle, as on Windows.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "internal/files.h"
#include "internal/kobject.h"
#include "winplat/kernel.h"

namespace {

constexpr uint64_t kGranularity = 65536;  // view offsets are multiples of this

struct Mapping : winplat::KernelObject {
  Mapping() : KernelObject(winplat::ObjectKind::Mapping) {}
  ~Mapping() override {
    // A descriptor of -1 means the duplication in CreateFileMappingW failed, so there is nothing
    // to close.
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  uint64_t size = 0;
};

std::mutex g_viewsLock;
std::map<uintptr_t, size_t>& Views() {  // view address -> mapped length
  // Allocated once and never destroyed, so a view can still be unmapped while static objects are
  // being torn down at exit.
  static auto* views = new std::map<uintptr_t, size_t>;
  return *views;
}

}  // namespace

WINAPI_DECL HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect,
                                      DWORD sizeHigh, DWORD sizeLow, LPCWSTR name) {
  if (protect != PAGE_READONLY || name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto f = winplat::LookupAs<winplat::File>(file, winplat::ObjectKind::File);
  if (f == nullptr) return nullptr;
  if (!f->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) {
    SetLastError(winplat::ErrorFromErrno(errno));
    return nullptr;
  }
  uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  // The two halves form one 64-bit size: high 1 and low 0 ask for 4294967296 bytes. Zero in both
  // means the whole file at its current size.
  uint64_t wanted = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  if (wanted == 0) {
    if (fileSize == 0) {  // an empty file cannot be mapped
      SetLastError(ERROR_FILE_INVALID);
      return nullptr;
    }
    wanted = fileSize;
  } else if (wanted > fileSize) {  // a read-only mapping cannot grow the file
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto m = std::make_shared<Mapping>();
  // Duplicating gives the mapping a descriptor it can close by itself, and the close-on-exec flag
  // keeps it out of programs started later.
  m->fd = ::fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
  if (m->fd < 0) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return nullptr;
  }
  m->size = wanted;
  HANDLE h = winplat::InsertObject(m);
  if (h == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return h;
}

WINAPI_DECL LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                                 SIZE_T bytes) {
  auto m = winplat::LookupAs<Mapping>(mapping, winplat::ObjectKind::Mapping);
  if (m == nullptr) return nullptr;
  if ((access & ~FILE_MAP_READ) != 0 || (access & FILE_MAP_READ) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
  if (offset % kGranularity != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  // The offset is tested first so that the subtraction cannot wrap below zero. With a size of
  // 100000 and an offset of 65536, 34464 bytes remain, so a request for 40000 fails and a request
  // for 0 maps all 34464.
  if (offset >= m->size || (bytes != 0 && bytes > m->size - offset)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  size_t length = bytes != 0 ? bytes : static_cast<size_t>(m->size - offset);
  void* view = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, m->fd, static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard guard(g_viewsLock);
  // munmap needs the length, but UnmapViewOfFile is given only the address, so the length is kept
  // here.
  Views()[reinterpret_cast<uintptr_t>(view)] = length;
  return view;
}

// Accepts only the exact address MapViewOfFile returned; an address inside a view, or a view
// already unmapped, is not found.
WINAPI_DECL BOOL UnmapViewOfFile(LPCVOID view) {
  size_t length = 0;
  {
    std::lock_guard guard(g_viewsLock);
    auto it = Views().find(reinterpret_cast<uintptr_t>(view));
    if (it == Views().end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    length = it->second;
    // The entry goes before the memory does. Once munmap has run, another thread's mmap may get
    // the same address, and a later erase would drop that new view's entry.
    Views().erase(it);
  }
  ::munmap(const_cast<void*>(view), length);
  return TRUE;
}
