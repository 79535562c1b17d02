// The last-error code, one per thread as on Windows.
#include "winplat/kernel.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

WINAPI_DECL DWORD GetLastError(void) { return t_lastError; }
WINAPI_DECL void SetLastError(DWORD code) { t_lastError = code; }
