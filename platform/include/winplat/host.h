// The host's side of the stand-in: where the spooler keeps its state, and the
// administration a driver install does (printers, drivers, forms). Only the
// host (drvhost) and tests call these; the driver modules never do.
//
// State directory layout:
//   <state>/windows/               the Windows directory (INI files)
//   <state>/temp/                  the temporary directory
//   <state>/drivers/x64/           the printer-driver directory (level 1)
//   <state>/drivers/x64/3/         installed driver files (version 3)
//   <state>/printers/<name>/       one folder per printer:
//       printer                    its record (real name, port, driver files)
//       devmode                    its stored default settings
//       data/<value>               one printer data value (real name, type, bytes)
//       nextjob, jobs/<n>.prn      job numbering and job output
//   <state>/forms                  the spooler's forms
//   <state>/lock                   flock: exclusive for every change, shared
//                                  for reads, so processes never interleave
//
// <name> and <value> are the hex of the UTF-8 of the name in lower case (a
// long one shortened with a hash); the real name is kept inside. Every file
// is replaced atomically (written beside, flushed, renamed), so a crash
// leaves the old value or the new one. Names starting with "." are writers'
// temporaries and are never read.
#pragma once

#include "winplat/spooler.h"
#include "winplat/types.h"

// Selects the state directory (created when missing; a relative path is
// taken from the current directory). Until a directory is set, or after
// null is passed, the stand-in uses $DRVHOST_STATE, else
// $XDG_STATE_HOME/drvhost, else ~/.local/state/drvhost ($HOME, else the home
// folder the password database gives the user; never a shared folder).
WINAPI_DECL BOOL WinPlatSetStateDirectory(const char* path);
// The state directory in use (UTF-8, absolute, no trailing separator),
// created on first use. The text stays valid until the directory changes.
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

// Creates a printer (whole or not at all); fails with
// ERROR_PRINTER_ALREADY_EXISTS (any letter case) or ERROR_INVALID_PRINTER_NAME
// for a name the spooler does not take (winplat/printer_names.h).
WINAPI_DECL BOOL WinPlatAddPrinter(const WINPLAT_PRINTER_SPEC* spec);
// Removes a printer with its settings, printer data and jobs; an unknown
// name fails with ERROR_INVALID_PRINTER_NAME. Open handles stay valid but
// fail with ERROR_INVALID_PRINTER_NAME.
WINAPI_DECL BOOL WinPlatDeletePrinter(LPCWSTR name);
// The printer names, each terminated, then one more terminator (REG_MULTI_SZ
// shape), sorted without regard to case. Answers the characters needed (1 when
// there are no printers); fills `buffer` when `capacity` is large enough.
WINAPI_DECL DWORD WinPlatEnumPrinters(LPWSTR buffer, DWORD capacity);
// The names of a printer's data values in the same shape and order; 0 with
// ERROR_INVALID_PRINTER_NAME for an unknown printer.
WINAPI_DECL DWORD WinPlatEnumPrinterData(LPCWSTR printer, LPWSTR buffer, DWORD capacity);

// Adds a form as AddFormW does, without a printer handle, and also accepts
// FORM_BUILTIN (the spooler's own forms).
WINAPI_DECL BOOL WinPlatAddForm(const FORM_INFO_1W* form);
