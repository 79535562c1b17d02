// GetFinalPathNameByHandleW: the path the kernel holds for the open
// descriptor, so the answer is the file the handle really opened, whatever
// links its name went through and whatever was renamed since.
#include "winplat/finalpath.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "internal/files.h"
#include "internal/kobject.h"
#include "internal/text.h"
#include "winplat/kernel.h"

namespace {

// Limits
// A final path longer than this is refused as unreadable.
constexpr size_t kMaxFinalPathBytes = 32 * 1024;

bool DescriptorPath(int fd, std::string* path) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string buffer(kMaxFinalPathBytes + 1, '\0');
  const ssize_t got = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (got < 0) {
    SetLastError(winplat::ErrorFromErrno(errno));
    return false;
  }
  if (static_cast<size_t>(got) > kMaxFinalPathBytes || got == 0 || buffer[0] != '/') {
    SetLastError(ERROR_PATH_NOT_FOUND);  // too long, or no longer in the tree
    return false;
  }
  buffer.resize(static_cast<size_t>(got));
  // A file that was deleted keeps a handle with a marked name.
  if (buffer.size() >= 10 && buffer.compare(buffer.size() - 10, 10, " (deleted)") == 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  *path = buffer;
  return true;
}

}  // namespace

WINAPI_DECL DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR buffer, DWORD size, DWORD flags) {
  if (flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto object = winplat::LookupAs<winplat::File>(file, winplat::ObjectKind::File);
  if (object == nullptr) return 0;  // ERROR_INVALID_HANDLE set
  std::string host;
  if (!DescriptorPath(object->fd, &host)) return 0;
  const std::u16string wide = winplat::FromUtf8(host);
  const uint64_t needed = static_cast<uint64_t>(wide.size()) + 1;
  if (buffer == nullptr || size < needed) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return static_cast<DWORD>(needed);
  }
  std::memcpy(buffer, wide.c_str(), needed * sizeof(WCHAR));
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(wide.size());
}
