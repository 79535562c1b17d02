// The settings lock of the printer interface module: one process-wide
// critical section around building and storing a printer's default
// settings. It is only ever tried, never waited for: a thread that finds it
// held works with fresh defaults instead.
#pragma once

#include "winplat/kernel.h"

// The lock; created on first use, so code linked without the module's entry
// point (tests) still has one.
CRITICAL_SECTION* SettingsLock();

// Module attach and detach. A use after the delete creates it again.
void CreateSettingsLock();
void DeleteSettingsLock();

// One try of the lock for a scope: held() tells whether it was entered, and
// only then is it left at the end.
class SettingsLockTry {
 public:
  SettingsLockTry() : held_(TryEnterCriticalSection(SettingsLock()) != FALSE) {}
  ~SettingsLockTry() { Leave(); }
  SettingsLockTry(const SettingsLockTry&) = delete;
  SettingsLockTry& operator=(const SettingsLockTry&) = delete;
  bool held() const { return held_; }
  void Leave() {
    if (held_) LeaveCriticalSection(SettingsLock());
    held_ = false;
  }

 private:
  bool held_;
};
