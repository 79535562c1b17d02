// The disk fault control: a full or read-only disk for the stand-in's writers.
#include <atomic>
#include <cerrno>

#include "internal/disk_faults.h"
#include "winplat/testing.h"

namespace winplat {
namespace {

std::atomic<int> g_diskFault{0};

}  // namespace

int DiskFault() {
  return g_diskFault.load();
}

}  // namespace winplat

WINAPI_DECL void WinPlatTestSetDiskFault(DWORD fault) {
  const int error = fault == WINPLAT_DISK_FULL        ? ENOSPC
                    : fault == WINPLAT_DISK_READ_ONLY ? EROFS
                                                      : 0;
  winplat::g_diskFault.store(error);
}
