// Message boxes. The host has no screen and nobody to answer, so a box never
// waits: its caption and text go to the log (standard error) and it answers
// as if the user had dismissed it with its default button.
#pragma once

#include "winplat/types.h"

#define MB_OK 0x0u
#define MB_OKCANCEL 0x1u
#define MB_YESNO 0x4u
#define IDOK 1
#define IDCANCEL 2
#define IDNO 7

WINAPI_DECL int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
