// Starting outside programs, mutexes shared between processes, and a
// waitable timer.
#pragma once

#include "winplat/types.h"

// Starts the program at the absolute path `path` (ANSI code page, "\" or
// "/" separators) as a detached process: no shell, its own path as the only
// argument, standard handles on /dev/null, no other handle of ours, in a
// session of its own, reaped by the system rather than left for us. Its
// environment is ours with DRVHOST_STATE set to our state directory, so it
// meets us in the same runtime folder, and with the folder this platform
// library was loaded from first in LD_LIBRARY_PATH, so a copy of a program
// (a driver install copies the glyph server) finds the same library.
// FALSE with ERROR_INVALID_PARAMETER for a relative path,
// ERROR_FILE_NOT_FOUND when it is no executable regular file, or the error
// of the start.
WINAPI_DECL BOOL WinPlatStartDetachedProcessA(LPCSTR path);

// A named mutex that every process of this user's state shares (a locked
// file in the runtime folder) as well as every thread of this process. It is
// recursive for its owning thread. A process that dies holding it lets it
// go; the next wait then answers WAIT_ABANDONED and owns it.
WINAPI_DECL HANDLE WinPlatCreateSharedMutex(LPCWSTR name);
// WAIT_OBJECT_0 or WAIT_ABANDONED when owned, WAIT_TIMEOUT when
// `milliseconds` passed (INFINITE waits without limit), WAIT_FAILED for a
// bad handle.
WINAPI_DECL DWORD WinPlatWaitSharedMutex(HANDLE mutex, DWORD milliseconds);
WINAPI_DECL BOOL WinPlatReleaseSharedMutex(HANDLE mutex);
WINAPI_DECL BOOL WinPlatCloseSharedMutex(HANDLE mutex);

// A waitable timer: created unset; WaitWinPlatTimer waits for its due time,
// or `milliseconds` when it is never set.
WINAPI_DECL HANDLE CreateWaitableTimerW(LPVOID attributes, BOOL manualReset, LPCWSTR name);
// `dueTime` in 100 ns units: negative is relative to now.
WINAPI_DECL BOOL SetWaitableTimer(HANDLE timer, const LONGLONG* dueTime, LONG period, LPVOID completion,
                                  LPVOID argument, BOOL resume);
WINAPI_DECL DWORD WinPlatWaitTimer(HANDLE timer, DWORD milliseconds);
WINAPI_DECL BOOL WinPlatCloseTimer(HANDLE timer);
