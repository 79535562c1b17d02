// Private temporary files over open(2) with O_CREAT | O_EXCL | O_NOFOLLOW.
#include "winplat/privatefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "internal/disk_faults.h"
#include "internal/files.h"
#include "internal/kobject.h"
#include "internal/state.h"
#include "internal/text.h"
#include "winplat/kernel.h"

WINAPI_DECL HANDLE CreatePrivateFileW(LPCWSTR name) {
  if (name == nullptr || *name == 0) {
    SetLastError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = winplat::ToHostPath(std::u16string(winplat::WideView(name)));
  // O_EXCL alone already refuses a link at the name; O_NOFOLLOW keeps that
  // true whatever the file system does with dangling links.
  int fd = winplat::DiskOpen(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             S_IRUSR | S_IWUSR);
  if (fd < 0) {
    SetLastError(errno == EEXIST || errno == ELOOP ? ERROR_FILE_EXISTS
                                                   : winplat::PathError(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  // The creation mask could only take bits away; make sure none were added.
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  auto file = std::make_shared<winplat::File>();
  file->fd = fd;
  file->path = path;
  file->canRead = true;
  file->canWrite = true;
  HANDLE h = winplat::InsertObject(file);
  if (h == nullptr) {
    // The object's destructor closes the descriptor; the name goes too, since
    // nobody holds it.
    winplat::DiskUnlink(path.c_str());
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return h;
}
