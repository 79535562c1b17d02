// The Windows and temporary directories, temporary file names, drive types
// and free space.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal/files.h"
#include "internal/state.h"
#include "internal/text.h"
#include "winplat/kernel.h"

namespace {

// Windows' rule for a directory into a caller's buffer: the length without
// the terminator when it fits, else the size needed with the terminator.
template <typename Unit>
UINT DeliverPath(const std::basic_string<Unit>& text, Unit* buffer, size_t size) {
  if (buffer == nullptr || text.size() + 1 > size) return static_cast<UINT>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Unit));
  return static_cast<UINT>(text.size());
}

// The host path of a drive root as the driver passes it (the first
// characters of a path): any root beginning with a separator is the file
// system root.
std::string RootPath(LPCSTR root) {
  if (root == nullptr || *root == 0) return ".";
  if (root[0] == '/' || root[0] == '\\') return "/";
  return winplat::ToHostPath(winplat::AnsiToWide(root));
}

}  // namespace

WINAPI_DECL UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
  return DeliverPath(winplat::FromUtf8(winplat::WindowsDirectory()), buffer, size);
}

WINAPI_DECL UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  return DeliverPath(winplat::WideToAnsi(winplat::FromUtf8(winplat::WindowsDirectory())), buffer,
                     size);
}

WINAPI_DECL DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  return DeliverPath(winplat::FromUtf8(winplat::TempDirectory() + "/"), buffer, size);
}

// <path>\<up to 3 prefix characters><hex number>.TMP; with `unique` 0 a free
// number is chosen and the file is created empty.
WINAPI_DECL UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR name) {
  if (path == nullptr || name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string dir(winplat::WideView(path));
  if (dir.size() > MAX_PATH - 14) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  if (!dir.empty() && dir.back() != u'\\' && dir.back() != u'/')
    dir += dir.find(u'\\') != std::u16string::npos ? u'\\' : u'/';
  std::u16string head = dir + std::u16string(winplat::WideView(prefix).substr(0, 3));
  auto compose = [&](UINT number) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X.TMP", number & 0xFFFFu);
    return head + winplat::FromUtf8(hex);
  };
  if (unique != 0) {
    std::u16string full = compose(unique);
    std::memcpy(name, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
    return unique & 0xFFFFu;
  }
  std::string hostDir = winplat::ToHostPath(dir.empty() ? u"." : dir);
  if (!winplat::IsDirectoryPath(hostDir)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  UINT start = (GetTickCount() ^ static_cast<UINT>(::getpid())) & 0xFFFFu;
  for (UINT i = 0; i < 0x10000u; ++i) {
    UINT number = ((start + i) & 0xFFFFu);
    if (number == 0) continue;
    std::u16string full = compose(number);
    std::string host = winplat::ToHostPath(full);
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      std::memcpy(name, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
      return number;
    }
    if (errno != EEXIST) {
      SetLastError(winplat::PathError(errno, host));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

WINAPI_DECL UINT GetDriveTypeA(LPCSTR root) {
  return winplat::IsDirectoryPath(RootPath(root)) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

WINAPI_DECL BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                   LPDWORD freeClusters, LPDWORD totalClusters) {
  struct statvfs vfs;
  std::string path = RootPath(root);
  if (::statvfs(path.c_str(), &vfs) != 0) {
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : winplat::ErrorFromErrno(errno));
    return FALSE;
  }
  constexpr uint64_t kSector = 512;
  uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  uint64_t cluster = unit < kSector ? kSector : unit;
  auto clamp = [](uint64_t v) { return static_cast<DWORD>(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v); };
  if (sectorsPerCluster != nullptr) *sectorsPerCluster = static_cast<DWORD>(cluster / kSector);
  if (bytesPerSector != nullptr) *bytesPerSector = static_cast<DWORD>(kSector);
  if (freeClusters != nullptr) *freeClusters = clamp(vfs.f_bavail * unit / cluster);
  if (totalClusters != nullptr) *totalClusters = clamp(vfs.f_blocks * unit / cluster);
  return TRUE;
}
