// The user's profile (win.ini). Its "devices" section is the spooler's: one
// entry per installed printer, "winspool,PORT", so that a device context can
// be made for a printer from its name alone. Other sections are those of
// win.ini in the Windows directory.
#pragma once

#include "winplat/types.h"

// As GetPrivateProfileStringW on win.ini; for section "devices" (any letter
// case) the entry of printer `key` (any letter case) is "winspool,PORT",
// a missing printer gives `defaultText`, and a null key lists the printer
// names (each terminated, then one more terminator).
WINAPI_DECL DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText,
                                    LPWSTR buffer, DWORD size);
