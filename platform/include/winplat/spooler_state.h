// The host's care of the spooler state beyond single printers: printers
// whose stored record is damaged, and the spooler's built-in forms. Only the
// host (drvhost) and tests call these; the driver modules never do.
#pragma once

#include "winplat/spooler.h"
#include "winplat/types.h"

// The printers whose folder is there but whose record is missing, damaged or
// not theirs, in the shape of WinPlatEnumPrinters. Each is named as far as
// its folder tells: the name in lower case, or for a long name its first
// part followed by "...". Such a printer takes no handle; WinPlatDeletePrinter
// removes it, and WinPlatAddPrinter of its name fails with ERROR_FILE_CORRUPT.
WINAPI_DECL DWORD WinPlatEnumDamagedPrinters(LPWSTR buffer, DWORD capacity);
// TRUE when printer `name` (any letter case) is such a damaged printer.
WINAPI_DECL BOOL WinPlatIsPrinterDamaged(LPCWSTR name);

// Adds, in one atomic write under the state lock, each of the `count` forms
// whose name (any letter case) the spooler's list does not hold yet; forms
// already there are kept as they are and are no error. The forms are the
// spooler's own (FORM_BUILTIN) and checked as WinPlatAddForm checks them.
// Fails with ERROR_FILE_CORRUPT when the stored list is damaged.
WINAPI_DECL BOOL WinPlatAddBuiltInForms(const FORM_INFO_1W* forms, DWORD count);
