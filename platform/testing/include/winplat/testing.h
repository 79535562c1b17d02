// Controls of the stand-in for tests and drvhost's test options. The driver
// modules never include this header.
#pragma once

#include "winplat/types.h"

// The version GetVersionExA reports for now, over the stand-in's setting
// (winplat/os_version.h: Windows XP unless WINPLAT_OS_VERSION or the host
// chose another).
WINAPI_DECL void WinPlatTestSetOsVersion(DWORD platform, DWORD major, DWORD minor);
// Makes GetVersionExA fail (TRUE) or work again (FALSE).
WINAPI_DECL void WinPlatTestFailVersionQuery(BOOL fail);
// Back to the stand-in's setting.
WINAPI_DECL void WinPlatTestResetOsVersion(void);

// GlobalAlloc and GlobalReAlloc fail once `count` more allocations have
// succeeded (0: the next one fails), and go on failing until the control is
// switched off with -1.
WINAPI_DECL void WinPlatTestFailAllocationAfter(LONG count);

// SetPrinterDataW answers `status` (for example ERROR_ACCESS_DENIED) without
// writing; 0 switches the control off.
WINAPI_DECL void WinPlatTestRefusePrinterData(DWORD status);

// WritePrinter fails once `bytes` more bytes have been written; -1 switches
// the control off.
WINAPI_DECL void WinPlatTestFailWritePrinterAfter(LONGLONG bytes);

// Gives a local device ("LPT1:", "Z:") a network connection to `remote`
// for WNetGetConnectionW; a null or empty `remote` removes it.
WINAPI_DECL void WinPlatTestMapNetworkDevice(LPCWSTR local, LPCWSTR remote);

// Makes the disk behave as a full one (WINPLAT_DISK_FULL: files can be
// created but no byte written, no folder made) or a read-only one
// (WINPLAT_DISK_READ_ONLY: nothing created, written, renamed or removed) for
// every write of the stand-in: state files, CreateFile and WriteFile, folders.
// WINPLAT_DISK_OK switches the control off.
#define WINPLAT_DISK_OK 0u
#define WINPLAT_DISK_FULL 1u
#define WINPLAT_DISK_READ_ONLY 2u
WINAPI_DECL void WinPlatTestSetDiskFault(DWORD fault);

// Puts every control back to its default.
WINAPI_DECL void WinPlatTestResetControls(void);
