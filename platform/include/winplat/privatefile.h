// Private temporary files: a file made for this process alone, which nobody
// else may have prepared at its name beforehand.
#pragma once

#include "winplat/types.h"

// Creates `name` as a new regular file with read and write access for its
// owner only and opens it for reading and writing. Fails with
// ERROR_FILE_EXISTS when anything (a file, a link, a folder) already has the
// name; a symbolic link at the name is never followed.
WINAPI_DECL HANDLE CreatePrivateFileW(LPCWSTR name);
