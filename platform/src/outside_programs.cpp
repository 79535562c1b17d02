// The machine-wide switch for outside programs; read by the process start
// and the local RPC client.
#include "winplat/outside_programs.h"

#include <atomic>

namespace {
std::atomic<bool> g_available{true};
}  // namespace

WINAPI_DECL void WinPlatSetOutsideProgramsAvailable(BOOL available) {
  g_available.store(available != FALSE);
}

WINAPI_DECL BOOL WinPlatOutsideProgramsAvailable(void) {
  return g_available.load() ? TRUE : FALSE;
}
