// System and spooler utilities shared by the library and the three modules:
// the OS kind, spooler queries by level, printer data read and
// write-if-changed, module loading with the printer-driver directory
// fallbacks, module versions, the temporary directory, the driver and model
// INI files, 8-bit conversions and an in-place quicksort.
//
// Every block answered here is a locked global block; free it with
// FreeLockedBlock (library/system/memblock.h).
#pragma once

#include <cstddef>

#include "winplat/kernel.h"
#include "winplat/spooler.h"

// The classification of the running Windows version: 1 Win32s, 4 Windows 95,
// 5 Windows 98, 9 Windows Me, 6 NT 3.51, 7 NT 4.0, 8 Windows 2000, 10 XP,
// 11 version 5.2, 12 version 6.0, 13 anything else or a failed query.
// Computed anew on each call.
int GetOsKind();

// Whether an OS kind may ask GetPrinterW / GetPrinterDriverW for a level.
bool PrinterInfoLevelAllowed(int kind, DWORD level);
bool DriverInfoLevelAllowed(int kind, DWORD level);

// PRINTER_INFO_<level> / DRIVER_INFO_<level> (default environment) in a new
// block, or null. GetPrinterInfo takes the OS kind of its first call for the
// rest of the process; GetPrinterDriverInfo asks for the kind every time.
void* GetPrinterInfo(HANDLE printer, DWORD level);
void* GetPrinterDriverInfo(HANDLE printer, DWORD level);

// 1 and the printer name in `buffer` (level 2, else level 5); 0 when neither
// level can be had. `capacity` is the buffer's size in characters.
int GetPrinterNameFromHandle(HANDLE printer, WCHAR* buffer, size_t capacity);

// GetPrinterDriverW level 2's result; on success the data file path copied
// into `buffer` (capacity in characters, always terminated).
BOOL GetDriverDataFile(HANDLE printer, WCHAR* buffer, size_t capacity);

// The value in a new block (type and size reported), or null with both 0.
void* ReadPrinterDataValue(HANDLE printer, const WCHAR* name, DWORD* type, DWORD* size);

// 0 when the stored value already equals (type, size, bytes) or the write
// succeeded, else SetPrinterDataW's status.
DWORD WritePrinterDataIfChanged(HANDLE printer, const WCHAR* name, DWORD type, const void* data,
                                DWORD length);

// The module, trying the name as given and then the printer-driver
// directory's "\3\", "\2\" and "\" folders by OS kind (each only when it
// resolves inside the directory); null when none loads.
HMODULE LoadDriverModule(const WCHAR* name);
// 1 when `path` names a file whose final path (every link resolved) lies in
// the printer-driver directory itself or its "3" or "2" folder, the
// directory resolved likewise. The printer-driver directory steps load only
// such files.
int ResolvesInsideDriverDirectory(const WCHAR* path);
// The same printer-driver directory steps for a bare file name alone (no
// directory part, drive or "..": null), never the name as given.
HMODULE LoadDriverDirectoryModule(const WCHAR* fileName);

// 1 when a version was found in the module file's version resource.
int GetModuleVersion(const WCHAR* file, WORD* major, WORD* minor, WORD* build, WORD* revision);

// Length of the temporary directory without its trailing separator; 0 or a
// number above `capacity` as the system reports them.
DWORD GetTempDirectory(DWORD capacity, WCHAR* buffer);

// An integer of the driver INI file "Lumatrix.INI".
UINT GetDebugFlag(const WCHAR* section, const WCHAR* key, INT defaultValue);

// The model INI file name of a printer (description file name with ".INI")
// in a new block of 260 characters, or null.
WCHAR* GetPrinterIniPath(const WCHAR* printerName);
DWORD ReadPrinterIniString(const WCHAR* printerName, const WCHAR* section, const WCHAR* key,
                           const WCHAR* defaultText, WCHAR* buffer, DWORD capacity);
UINT ReadPrinterIniInt(const WCHAR* printerName, const WCHAR* section, const WCHAR* key,
                       INT defaultValue);
BOOL WritePrinterIniString(const WCHAR* printerName, const WCHAR* section, const WCHAR* key,
                           const WCHAR* text);
BOOL WritePrinterIniInt(const WCHAR* printerName, const WCHAR* section, const WCHAR* key,
                        int value);

// Wide text to ANSI (Windows-1252).
void WideToAnsi(char* out, const WCHAR* text, int charLimit);
void WideToAnsiBounded(char* out, const WCHAR* text, int charLimit, int byteLimit);

// In-place quicksort.
typedef int (*SortCompare)(const void* a, const void* b);
void SwapBytes(void* a, void* b, size_t length);
void SortArray(void* base, size_t count, size_t elementSize, SortCompare compare);
int CompareNoCase(const void* a, const void* b);  // lstrcmpiW of the wide texts at a and b
