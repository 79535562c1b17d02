// Thread notifications of a loaded module, and the access right a module
// asks for when it opens a named mutex that another module created.
#pragma once

#include "winplat/types.h"

#define MUTEX_MODIFY_STATE 0x0001u

// The loader here calls a module's entry only at process attach and detach,
// so there are no thread notifications to turn off; answers TRUE for a
// module handle and FALSE (ERROR_INVALID_HANDLE) for none.
WINAPI_DECL BOOL DisableThreadLibraryCalls(HMODULE module);
