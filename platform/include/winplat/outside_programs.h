// Whether this machine has the outside programs the modules may start (the
// glyph server), a setting of the stand-in as a whole, like the OS version.
//
// When they are unavailable, WinPlatStartDetachedProcessA starts nothing
// (ERROR_FILE_NOT_FOUND, as for a program that is not installed) and a local
// RPC client finds nobody listening at any endpoint, even a server that a
// former job left running. Default: available. drvhost's
// `print --no-glyph-server` makes them unavailable for its job.
#pragma once

#include "winplat/types.h"

WINAPI_DECL void WinPlatSetOutsideProgramsAvailable(BOOL available);
WINAPI_DECL BOOL WinPlatOutsideProgramsAvailable(void);
