// The final path of an open file or folder: where its name really leads,
// every symbolic link on the way resolved. A caller that must keep to one
// folder compares final paths, since a link inside the folder can name a
// file anywhere.
#pragma once

#include "winplat/types.h"

// With access 0 (no read, no write) and OPEN_EXISTING, CreateFileW opens a
// handle that only names its file or folder, for queries such as
// GetFinalPathNameByHandleW: folders can be opened this way too, and
// nothing is read, so no file, device or pipe is ever waited on.
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_NAME_NORMALIZED 0x0u
#define VOLUME_NAME_DOS 0x0u

// The final path of the file or folder behind `file` (this machine's form:
// "/" separators from the root), into `buffer` of `size` characters: the
// characters written without the terminator; when the buffer is too short,
// the size it needs with the terminator, and nothing written; 0 on failure
// (ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER for flags other than the
// two above, or the reason the path can't be had).
WINAPI_DECL DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR buffer, DWORD size, DWORD flags);
