// The host's side of the stand-in: where the spooler keeps its state, and the
// administration a driver install does (printers, drivers, forms). Only the
// host (drvhost) and tests call these; the driver modules never do.
//
// State directory layout:
//   <state>/windows/               the Windows directory (INI files)
//   <state>/temp/                  the temporary directory
//   <state>/drivers/x64/           the printer-driver directory (level 1)
//   <state>/drivers/x64/3/         installed driver files (version 3)
//   <state>/printers/<name>/       one folder per printer (info, settings, data)
//   <state>/forms                  the spooler's forms
//   <state>/lock                   taken by every process that writes state
#pragma once

#include "winplat/types.h"

// Selects the state directory (created when missing). Until a directory is
// set, the stand-in uses $DRVHOST_STATE, else ~/.local/state/drvhost.
WINAPI_DECL BOOL WinPlatSetStateDirectory(const char* path);
// The state directory in use (UTF-8, no trailing separator).
WINAPI_DECL const char* WinPlatGetStateDirectory(void);

struct WINPLAT_PRINTER_SPEC {
  LPCWSTR pPrinterName;
  LPCWSTR pPortName;
  LPCWSTR pDriverName;
  LPCWSTR pDriverPath;  // the graphics module
  LPCWSTR pDataFile;    // the description file
  LPCWSTR pConfigFile;  // the printer interface module
  DWORD cVersion;       // driver version, 3 for a current driver
};

// Creates a printer; fails with ERROR_PRINTER_ALREADY_EXISTS or
// ERROR_INVALID_PRINTER_NAME.
WINAPI_DECL BOOL WinPlatAddPrinter(const WINPLAT_PRINTER_SPEC* spec);
// Removes a printer with its settings and printer data.
WINAPI_DECL BOOL WinPlatDeletePrinter(LPCWSTR name);
// The printer names, each terminated, then one more terminator (REG_MULTI_SZ
// shape). Answers the characters needed; fills `buffer` when it is large enough.
WINAPI_DECL DWORD WinPlatEnumPrinters(LPWSTR buffer, DWORD capacity);
// The names of a printer's data values in the same shape.
WINAPI_DECL DWORD WinPlatEnumPrinterData(LPCWSTR printer, LPWSTR buffer, DWORD capacity);
