// Which program printed: the file name of the host process's main module and
// the version its version resource carries.
#pragma once

#include "winplat/types.h"

struct AppInfo {
  WCHAR* AppName;  // UTF-16, terminated; the module's file name without its folder
  WCHAR* AppPath;  // UTF-16, terminated; the module's full path
  BYTE VersionValid;
  WORD Major, Minor, Build, Revision;
};

// The identity of the host process's main module; null when a block can't be
// had, the module's path can't be had whole, or it has no readable version.
AppInfo* CreateAppInfo();
// The identity of the module at `path`, as CreateAppInfo does for the main
// module's path.
AppInfo* CreateAppInfoForPath(const WCHAR* path);
void FreeAppInfo(AppInfo* info);
// Copies the name when it is shorter than *size characters; *size becomes the
// name's length + 1 (0 without a name). 1 when copied.
int GetAppName(const AppInfo* info, WCHAR* buffer, DWORD* size);
// The version numbers asked for (each may be null); 1 when the version is
// known.
int GetAppVersion(const AppInfo* info, WORD* major, WORD* minor, WORD* build, WORD* revision);
