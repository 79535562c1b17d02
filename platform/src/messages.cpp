// The thread message queue: the host has no windows, so it stays empty.
#include "winplat/kernel.h"

WINAPI_DECL BOOL PeekMessageA(MSG*, HWND, UINT, UINT, UINT) { return FALSE; }
WINAPI_DECL LONG_PTR DispatchMessageA(const MSG*) { return 0; }
