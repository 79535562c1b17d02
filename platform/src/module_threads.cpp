/*
 * Checks only that the module handle is non-null; no state changes.
 */
#include "winplat/module_threads.h"

#include "winplat/kernel.h"

WINAPI_DECL BOOL DisableThreadLibraryCalls(HMODULE module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
