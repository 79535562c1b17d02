/*
 * Builds a record of a module's path, file name and version in separately allocated blocks, and
 * reads it back through getters that tolerate a null record. CreateAppInfo fetches the main
 * module's path and hands it to CreateAppInfoForPath, which returns either a complete record or
 * null. The caller releases the record with FreeAppInfo.
 */
#include "jobproc/timing/app_identity.h"

#include <cstring>

#include "library/system/memblock.h"
#include "library/system/sysutil.h"
#include "winplat/kernel.h"

namespace {

constexpr DWORD kPathChars = 512;

size_t Length(const WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Only `length` characters are copied, so the terminator relies on the extra slot arriving zeroed
// from the allocator.
WCHAR* CopyText(const WCHAR* text, size_t length) {
  auto* copy = static_cast<WCHAR*>(AllocLockedBlock((length + 1) * sizeof(WCHAR)));
  if (copy != nullptr) std::memcpy(copy, text, length * sizeof(WCHAR));
  return copy;
}

}  // namespace

AppInfo* CreateAppInfoForPath(const WCHAR* path) {
  if (path == nullptr) return nullptr;
  const size_t pathLength = Length(path);
  if (pathLength == 0) return nullptr;
  // Ends one past the last separator: in "C:\bin\a.exe" that is 7, leaving "a.exe". Without a
  // separator the whole path is the name.
  size_t nameStart = 0;
  for (size_t i = 0; i < pathLength; ++i)
    if (path[i] == u'/' || path[i] == u'\\') nameStart = i + 1;
  auto* info = static_cast<AppInfo*>(AllocLockedBlock(sizeof(AppInfo)));
  if (info == nullptr) return nullptr;
  info->AppPath = CopyText(path, pathLength);
  info->AppName = CopyText(path + nameStart, pathLength - nameStart);
  if (info->AppPath != nullptr && info->AppName != nullptr &&
      GetModuleVersion(info->AppPath, &info->Major, &info->Minor, &info->Build, &info->Revision) !=
          0) {
    info->VersionValid = 1;
    return info;
  }
  FreeAppInfo(info);
  return nullptr;
}

AppInfo* CreateAppInfo() {
  auto* path = static_cast<WCHAR*>(AllocLockedBlock(kPathChars * sizeof(WCHAR)));
  if (path == nullptr) return nullptr;
  // A path cut to the buffer names another file: no identity then.
  const DWORD length = GetModuleFileNameW(nullptr, path, kPathChars);
  // A length equal to kPathChars signals truncation.
  AppInfo* info = length > 0 && length < kPathChars ? CreateAppInfoForPath(path) : nullptr;
  FreeLockedBlock(path);
  return info;
}

void FreeAppInfo(AppInfo* info) {
  if (info == nullptr) return;
  FreeLockedBlock(info->AppName);
  FreeLockedBlock(info->AppPath);
  // The struct goes last because both string pointers are read from it.
  FreeLockedBlock(info);
}

int GetAppName(const AppInfo* info, WCHAR* buffer, DWORD* size) {
  if (size == nullptr) return 0;
  if (info == nullptr || info->AppName == nullptr || info->AppName[0] == 0) {
    *size = 0;
    return 0;
  }
  const size_t length = Length(info->AppName);
  // "a.exe" has length 5 and needs *size of at least 6 for the terminator; with 5 nothing is
  // copied and *size becomes 6.
  const bool fits = buffer != nullptr && length < *size;
  if (fits) std::memcpy(buffer, info->AppName, (length + 1) * sizeof(WCHAR));
  *size = static_cast<DWORD>(length + 1);
  return fits ? 1 : 0;
}

int GetAppVersion(const AppInfo* info, WORD* major, WORD* minor, WORD* build, WORD* revision) {
  if (info == nullptr || info->VersionValid == 0) return 0;
  if (major != nullptr) *major = info->Major;
  if (minor != nullptr) *minor = info->Minor;
  if (build != nullptr) *build = info->Build;
  if (revision != nullptr) *revision = info->Revision;
  return 1;
}
