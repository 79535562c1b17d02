// The names the spooler takes for a printer, as Windows takes them: not empty
// or blank, at most 220 UTF-16 units, and without a backslash (it separates
// server and printer), a comma (it separates the fields of a device string)
// or a control character. WinPlatAddPrinter refuses any other name.
#pragma once

#include "winplat/types.h"

inline constexpr DWORD WinPlatMaxPrinterNameChars = 220;

// TRUE for a name a printer may have; FALSE with ERROR_INVALID_PRINTER_NAME
// otherwise (null included).
WINAPI_DECL BOOL WinPlatIsValidPrinterName(LPCWSTR name);
