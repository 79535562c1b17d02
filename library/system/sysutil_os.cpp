// The OS kind and the temporary directory.
#include <cstring>

#include "library/system/sysutil.h"

int GetOsKind() {
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return 13;
  const DWORD major = info.dwMajorVersion;
  const DWORD minor = info.dwMinorVersion;
  switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
      return 1;
    case VER_PLATFORM_WIN32_WINDOWS:
      if (major != 4) return 13;
      if (minor == 0) return 4;
      if (minor == 10) return 5;
      if (minor == 90) return 9;
      return 13;
    case VER_PLATFORM_WIN32_NT:
      if (major == 3 && minor == 51) return 6;
      if (major == 4 && minor == 0) return 7;
      if (major == 5 && minor == 0) return 8;
      if (major == 5 && minor == 1) return 10;
      if (major == 5 && minor == 2) return 11;
      if (major == 6 && minor == 0) return 12;
      return 13;
    default:
      return 13;
  }
}

namespace {

// A drive the temporary files can go to: known, not a CD-ROM, and one whose
// free space can be read.
bool UsableDrive(const WCHAR* path) {
  int chars = 0;
  while (chars < 3 && path[chars] != 0) ++chars;
  char root[4] = {};
  if (chars > 0 && WideCharToMultiByte(CP_ACP, 0, path, chars, root, 3, nullptr, nullptr) == 0)
    return false;
  const UINT type = GetDriveTypeA(root);
  if (type < DRIVE_REMOVABLE || type == DRIVE_CDROM) return false;
  DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
  return GetDiskFreeSpaceA(root, &sectors, &bytes, &freeClusters, &clusters) != 0;
}

}  // namespace

DWORD GetTempDirectory(DWORD capacity, WCHAR* buffer) {
  if (buffer == nullptr || capacity == 0) return 0;
  DWORD length = GetTempPathW(capacity, buffer);
  // A length that fills the buffer leaves no room for the terminator, so it
  // is a failure just like one that is longer.
  if (length == 0 || length >= capacity) return length;
  if (!UsableDrive(buffer)) {
    length = GetWindowsDirectoryW(buffer, capacity);
    if (length == 0 || length >= capacity) return length;
  }
  if (buffer[length - 1] == u'\\' || buffer[length - 1] == u'/') buffer[--length] = 0;
  return length;
}
