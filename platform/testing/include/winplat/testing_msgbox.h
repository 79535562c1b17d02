// What the message boxes showed, for tests.
#pragma once

#include "winplat/types.h"

// The number of boxes shown since the last reset.
WINAPI_DECL DWORD WinPlatTestMessageBoxCount(void);
// The text and caption of the last box, terminated, cut to the buffers
// (capacity in characters); empty when none was shown.
WINAPI_DECL void WinPlatTestLastMessageBox(WCHAR* text, DWORD textCapacity, WCHAR* caption,
                                           DWORD captionCapacity);
WINAPI_DECL void WinPlatTestResetMessageBoxes(void);
