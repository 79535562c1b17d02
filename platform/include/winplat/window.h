// Dialog windows of the stand-in: no screen, only the per-window values a
// dialog procedure keeps between messages (its user value, as a property
// page keeps the record it edits). The headless sheet host gives each page
// one such window for the life of the sheet.
#pragma once

#include "winplat/types.h"

// Value slots of a dialog window (64-bit layout).
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16

#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_INVALID_INDEX 1413u

// Sets slot `index` of `window`; answers the slot's previous value. 0 with
// the thread's last error ERROR_INVALID_WINDOW_HANDLE for a window that does
// not exist (any more), ERROR_INVALID_INDEX for another slot.
WINAPI_DECL LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
// Slot `index` of `window`; 0 with the last error as above.
WINAPI_DECL LONG_PTR GetWindowLongPtrW(HWND window, int index);

// A new dialog window with every slot 0 (null when memory is short), and its
// end. Used by the sheet host.
WINAPI_DECL HWND WinPlatCreateDialogWindow(void);
WINAPI_DECL void WinPlatDestroyDialogWindow(HWND window);
