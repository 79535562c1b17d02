// The test controls of the stand-in and the accessors the rest of it reads.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "internal/controls.h"
#include "internal/os_version.h"
#include "internal/text.h"
#include "winplat/outside_programs.h"
#include "winplat/testing.h"

namespace winplat {
namespace {

// For this counter and the write budget, -1 means off, 0 means fail now and a positive value is
// what may still succeed.
std::atomic<int64_t> g_allocationsLeft{-1};
std::atomic<uint32_t> g_printerDataRefusal{0};
std::atomic<int64_t> g_writePrinterBudget{-1};

std::mutex g_networkLock;
std::map<std::u16string, std::u16string> g_networkDevices;  // by folded name

// The name as the mappings are keyed: folded, without one trailing colon.
std::u16string DeviceKey(std::u16string_view name) {
  // "LPT1:" and "LPT1" give the same key. The empty test must come first, as back() needs a
  // character.
  if (!name.empty() && name.back() == u':') name.remove_suffix(1);
  std::u16string key;
  for (char16_t c : name) key += FoldCase(c);
  return key;
}

}  // namespace

bool TakeAllocationFailure() {
  int64_t left = g_allocationsLeft.load();
  // A failed exchange reloads `left`, so concurrent callers each use up a separate allocation.
  // `left` keeps the value before the decrement: with a count of 2 the calls see 2, 1 and then 0,
  // and only the third and later ones report a failure.
  while (left > 0 && !g_allocationsLeft.compare_exchange_weak(left, left - 1)) {
  }
  return left == 0;
}

uint32_t PrinterDataRefusal() { return g_printerDataRefusal.load(); }
int64_t WritePrinterBudget() { return g_writePrinterBudget.load(); }
void ConsumeWritePrinterBudget(int64_t bytes) {
  int64_t left = g_writePrinterBudget.load();
  // A budget that is off is negative and skips the loop. Otherwise it stops at 0 and cannot slip
  // into "off": 100 less 30 leaves 70, and 80 more leaves 0.
  while (left >= 0) {
    int64_t next = bytes >= left ? 0 : left - bytes;
    if (g_writePrinterBudget.compare_exchange_weak(left, next)) break;
  }
}

bool MappedNetworkDevice(std::u16string_view localName, std::u16string* remote) {
  std::lock_guard guard(g_networkLock);
  auto it = g_networkDevices.find(DeviceKey(localName));
  if (it == g_networkDevices.end()) return false;
  // `remote` may be null when only the existence of a mapping matters; it is left unchanged when
  // there is none. The copy is made under the lock.
  if (remote != nullptr) *remote = it->second;
  return true;
}

}  // namespace winplat

WINAPI_DECL void WinPlatTestSetOsVersion(DWORD platform, DWORD major, DWORD minor) {
  winplat::OverrideOsVersion(platform, major, minor);
}
WINAPI_DECL void WinPlatTestFailVersionQuery(BOOL fail) { winplat::FailOsVersionQuery(fail != FALSE); }
WINAPI_DECL void WinPlatTestResetOsVersion(void) { winplat::ClearOsVersionOverride(); }
WINAPI_DECL void WinPlatTestFailAllocationAfter(LONG count) {
  // Any negative count is stored as -1, the single value for "off".
  winplat::g_allocationsLeft.store(count < 0 ? -1 : count);
}
WINAPI_DECL void WinPlatTestRefusePrinterData(DWORD status) {
  winplat::g_printerDataRefusal.store(status);
}
WINAPI_DECL void WinPlatTestFailWritePrinterAfter(LONGLONG bytes) {
  winplat::g_writePrinterBudget.store(bytes < 0 ? -1 : bytes);
}
WINAPI_DECL void WinPlatTestMapNetworkDevice(LPCWSTR local, LPCWSTR remote) {
  const std::u16string key = winplat::DeviceKey(winplat::WideView(local));
  std::lock_guard guard(winplat::g_networkLock);
  if (remote == nullptr || remote[0] == 0)
    winplat::g_networkDevices.erase(key);
  else
    winplat::g_networkDevices[key] = std::u16string(winplat::WideView(remote));
}
WINAPI_DECL void WinPlatTestResetControls(void) {
  {
    std::lock_guard guard(winplat::g_networkLock);
    winplat::g_networkDevices.clear();
  }
  // Off is -1 here, since 0 would make the next allocation fail. The controls are reset one after
  // another, so a thread running meanwhile can see a mixture.
  WinPlatTestFailAllocationAfter(-1);
  WinPlatTestRefusePrinterData(0);
  WinPlatTestFailWritePrinterAfter(-1);
  WinPlatTestResetOsVersion();
  WinPlatTestSetDiskFault(WINPLAT_DISK_OK);
  WinPlatSetOutsideProgramsAvailable(TRUE);
}
