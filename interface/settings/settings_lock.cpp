// The settings lock of the printer interface module.
#include "interface/settings/settings_lock.h"

#include <mutex>

namespace {
std::mutex g_guard;  // guards creation and deletion only
CRITICAL_SECTION g_lock;
bool g_created = false;
}  // namespace

CRITICAL_SECTION* SettingsLock() {
  CreateSettingsLock();
  return &g_lock;
}

void CreateSettingsLock() {
  std::lock_guard guard(g_guard);
  if (g_created) return;
  InitializeCriticalSection(&g_lock);
  g_created = true;
}

void DeleteSettingsLock() {
  std::lock_guard guard(g_guard);
  if (!g_created) return;
  DeleteCriticalSection(&g_lock);
  g_created = false;
}
