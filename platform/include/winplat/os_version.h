// The Windows version the stand-in reports (GetVersionExA), a setting of the
// stand-in as a whole: the modules see it through GetVersionExA only.
//
// Default: Windows XP (platform 2, 5.1). The environment variable
// WINPLAT_OS_VERSION chooses another when libwinplat loads: "M.m" (an NT
// version, platform 2) or "P:M.m" (platform id P: 1 for Windows 9x, 2 for
// NT), each number one to five decimal digits. A text of any other form is
// ignored and the default stays. Because the variable is read at load, a host
// that starts other programs over the stand-in passes its choice on in it.
#pragma once

#include "winplat/types.h"

// Chooses the version from now on, in the form WINPLAT_OS_VERSION takes; null
// goes back to Windows XP. FALSE with ERROR_INVALID_PARAMETER, and nothing
// changed, for a text of another form. What the test controls reset to.
WINAPI_DECL BOOL WinPlatSetOsVersion(const char* version);
