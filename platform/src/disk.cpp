// The calls that change the disk, as the stand-in's writers make them: each
// answers as a full or read-only disk would while the disk fault control
// asks for one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/disk_faults.h"
#include "winplat/kernel.h"

namespace winplat {
namespace {

// True when the call is to fail; errno is then set to the fault.
bool Refused(bool byFullDisk) {
  const int fault = DiskFault();
  if (fault == 0 || (fault == ENOSPC && !byFullDisk)) return false;
  errno = fault;
  return true;
}

}  // namespace

int DiskOpen(const char* path, int flags, mode_t mode) {
  const bool changes = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
  if (changes && Refused(false)) return -1;
  return ::open(path, flags, mode);
}

ssize_t DiskWrite(int fd, const void* data, size_t size) {
  if (size > 0 && Refused(true)) return -1;
  return ::write(fd, data, size);
}

int DiskRename(const char* from, const char* to) {
  if (Refused(false)) return -1;
  return ::rename(from, to);
}

int DiskUnlink(const char* path) {
  if (Refused(false)) return -1;
  return ::unlink(path);
}

int DiskMkdir(const char* path, mode_t mode) {
  if (Refused(true)) return -1;
  return ::mkdir(path, mode);
}

DWORD StoreErrorFromErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_WRITE_FAULT;
  }
}

}  // namespace winplat
