// GetVersionExA: the version the test controls select (Windows XP unless
// told otherwise).
#include <cstring>

#include "internal/controls.h"
#include "winplat/kernel.h"

namespace {

// The release build of the NT versions a driver is likely to meet.
DWORD BuildNumber(const winplat::OsVersionSetting& v) {
  struct Known {
    DWORD major, minor, build;
  };
  static constexpr Known kKnown[] = {{3, 51, 1057}, {4, 0, 1381}, {5, 0, 2195}, {5, 1, 2600},
                                     {5, 2, 3790},  {6, 0, 6002}, {6, 1, 7601}};
  if (v.platform != VER_PLATFORM_WIN32_NT) return 0;
  for (const Known& k : kKnown)
    if (k.major == v.major && k.minor == v.minor) return k.build;
  return 0;
}

}  // namespace

WINAPI_DECL BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  winplat::OsVersionSetting v = winplat::CurrentOsVersion();
  if (v.failed) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwPlatformId = v.platform;
  info->dwBuildNumber = BuildNumber(v);
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  return TRUE;
}
