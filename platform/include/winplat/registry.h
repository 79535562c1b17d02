// The registry as far as the modules read it: the local machine's fonts key,
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion\Fonts", which names the
// TrueType file of each installed face ("Arial Bold (TrueType)" -> file).
//
// The key is answered from a small file in the spooler state
// (<state>/registry/fonts), filled with the TrueType files this machine has
// (those the font-family enumeration lists, winplat/gdi.h) when the state
// first needs it and again by WinPlatRegisterMachineFonts (a printer
// install). Each value is REG_SZ and holds the file's full host path. Every
// other key is absent (ERROR_FILE_NOT_FOUND); nothing can be written.
#pragma once

#include "winplat/types.h"

typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)

#define KEY_QUERY_VALUE 0x0001u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_READ 0x20019u

// The key under HKEY_LOCAL_MACHINE (either separator, any letter case) into
// *result. ERROR_FILE_NOT_FOUND for any other key, ERROR_INVALID_HANDLE for
// another root, ERROR_ACCESS_DENIED when more than reading is asked for,
// ERROR_INVALID_PARAMETER without `result`.
WINAPI_DECL LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access,
                               HKEY* result);
// The value `name` (any letter case): its type and data. With `data` null or
// *dataBytes too small for it, *dataBytes becomes the bytes needed, and the
// answer is ERROR_MORE_DATA when data was given, else ERROR_SUCCESS.
// ERROR_FILE_NOT_FOUND for a missing value.
WINAPI_DECL LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type,
                                  LPBYTE data, LPDWORD dataBytes);
// Value `index` (from 0, in a fixed order) as of when the key was opened:
// its name into `name` (*nameChars: capacity with the terminator on entry,
// the length without it on return), type and data as RegQueryValueExW.
// ERROR_MORE_DATA when the name or the data does not fit, ERROR_NO_MORE_ITEMS
// past the last value.
WINAPI_DECL LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars,
                               LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes);
WINAPI_DECL LONG RegCloseKey(HKEY key);

// Host side (drvhost and tests only): writes the fonts key afresh from the
// TrueType files the machine has now. FALSE with the last error when the
// state cannot be written.
WINAPI_DECL BOOL WinPlatRegisterMachineFonts(void);
