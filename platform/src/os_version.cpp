// The OS version setting: Windows XP, else WINPLAT_OS_VERSION as read when
// the library loads, else what the host chose; the test controls override it
// for a while and reset to it.
#include <cstdlib>
#include <mutex>

#include "internal/controls.h"
#include "internal/os_version.h"
#include "winplat/kernel.h"
#include "winplat/os_version.h"

namespace winplat {
namespace {

constexpr OsVersionSetting kWindowsXp{VER_PLATFORM_WIN32_NT, 5, 1, false};

std::mutex g_versionLock;
OsVersionSetting g_setting = kWindowsXp;  // the stand-in's setting
OsVersionSetting g_version = kWindowsXp;  // what GetVersionExA answers

// 1-5 decimal digits at `text`; the position after them, or null.
const char* ParseNumber(const char* text, uint32_t* value) {
  uint32_t v = 0;
  int digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (++digits > 5) return nullptr;
    v = v * 10 + static_cast<uint32_t>(*text - '0');
  }
  if (digits == 0) return nullptr;
  *value = v;
  return text;
}

__attribute__((constructor)) void ReadEnvironmentVersion() {
  const char* text = std::getenv("WINPLAT_OS_VERSION");
  OsVersionSetting v{};
  if (text == nullptr || !ParseOsVersion(text, &v.platform, &v.major, &v.minor)) return;
  g_setting = v;
  g_version = v;
}

}  // namespace

bool ParseOsVersion(const char* text, uint32_t* platform, uint32_t* major, uint32_t* minor) {
  if (text == nullptr) return false;
  uint32_t p = VER_PLATFORM_WIN32_NT, first = 0, ma = 0, mi = 0;
  const char* at = ParseNumber(text, &first);
  if (at == nullptr) return false;
  if (*at == ':') {
    p = first;
    at = ParseNumber(at + 1, &ma);
    if (at == nullptr) return false;
  } else {
    ma = first;
  }
  if (*at != '.') return false;
  at = ParseNumber(at + 1, &mi);
  if (at == nullptr || *at != 0) return false;
  *platform = p;
  *major = ma;
  *minor = mi;
  return true;
}

OsVersionSetting CurrentOsVersion() {
  std::lock_guard guard(g_versionLock);
  return g_version;
}

void OverrideOsVersion(uint32_t platform, uint32_t major, uint32_t minor) {
  std::lock_guard guard(g_versionLock);
  g_version = OsVersionSetting{platform, major, minor, g_version.failed};
}

void ClearOsVersionOverride() {
  std::lock_guard guard(g_versionLock);
  g_version = g_setting;
}

void FailOsVersionQuery(bool fail) {
  std::lock_guard guard(g_versionLock);
  g_version.failed = fail;
}

}  // namespace winplat

WINAPI_DECL BOOL WinPlatSetOsVersion(const char* version) {
  winplat::OsVersionSetting v = winplat::kWindowsXp;
  if (version != nullptr &&
      !winplat::ParseOsVersion(version, &v.platform, &v.major, &v.minor)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard guard(winplat::g_versionLock);
  winplat::g_setting = v;
  winplat::g_version = v;
  return TRUE;
}
