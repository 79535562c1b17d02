// Print spooler services of the stand-in: printers, drivers, printer data,
// forms and the job output. The state lives in the spooler state directory
// (see winplat/host.h) and persists between processes.
#pragma once

#include "winplat/types.h"

#define PRINTER_ACCESS_ADMINISTER 0x00000004u
#define PRINTER_ACCESS_USE 0x00000008u
#define PRINTER_ALL_ACCESS 0x000F000Cu

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  DWORD DesiredAccess;
};

struct PRINTER_INFO_1W {
  DWORD Flags;
  LPWSTR pDescription;
  LPWSTR pName;
  LPWSTR pComment;
};
static_assert(sizeof(PRINTER_INFO_1W) == 32);

struct PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};
static_assert(sizeof(PRINTER_INFO_2W) == 136);
static_assert(offsetof(PRINTER_INFO_2W, pDevMode) == 56);
static_assert(offsetof(PRINTER_INFO_2W, Attributes) == 104);

struct PRINTER_INFO_5W {
  LPWSTR pPrinterName;
  LPWSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
};
static_assert(sizeof(PRINTER_INFO_5W) == 32);

struct DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
};
static_assert(sizeof(DRIVER_INFO_2W) == 48);
static_assert(offsetof(DRIVER_INFO_2W, pDataFile) == 32);

#define FORM_USER 0x0u
#define FORM_BUILTIN 0x1u
#define FORM_PRINTER 0x2u
struct FORM_INFO_1W {
  DWORD Flags;
  LPWSTR pName;
  SIZEL Size;           // 1/1000 mm
  RECTL ImageableArea;  // 1/1000 mm
};
static_assert(sizeof(FORM_INFO_1W) == 40);

struct DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
};

// ---- printers ----
WINAPI_DECL BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* defaults);
WINAPI_DECL BOOL ClosePrinter(HANDLE printer);
// Levels 2 and 5 are served; other levels fail with ERROR_INVALID_LEVEL.
// A short buffer fails with ERROR_INSUFFICIENT_BUFFER and *needed set.
WINAPI_DECL BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size,
                             LPDWORD needed);
// Level 2 stores pDevMode as the printer's default settings.
WINAPI_DECL BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command);

// ---- drivers ----
// Level 2 is served; environment null means the default one.
WINAPI_DECL BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR environment, DWORD level,
                                   LPBYTE buffer, DWORD size, LPDWORD needed);
// Level 1: the directory as UTF-16 text with its terminator.
WINAPI_DECL BOOL GetPrinterDriverDirectoryW(LPCWSTR server, LPCWSTR environment, DWORD level,
                                            LPBYTE buffer, DWORD size, LPDWORD needed);
WINAPI_DECL BOOL GetPrinterDriverDirectoryA(LPCSTR server, LPCSTR environment, DWORD level,
                                            LPBYTE buffer, DWORD size, LPDWORD needed);

// ---- printer data ----
// Answers ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing value, or
// ERROR_MORE_DATA with *needed for a short buffer.
WINAPI_DECL DWORD GetPrinterDataW(HANDLE printer, LPCWSTR name, LPDWORD type, LPBYTE data,
                                  DWORD size, LPDWORD needed);
WINAPI_DECL DWORD SetPrinterDataW(HANDLE printer, LPCWSTR name, DWORD type, const BYTE* data,
                                  DWORD size);
WINAPI_DECL DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR name);

// ---- forms ----
WINAPI_DECL BOOL EnumFormsW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size,
                            LPDWORD needed, LPDWORD returned);
// Fails with ERROR_FILE_EXISTS when a form of that name is already there.
WINAPI_DECL BOOL AddFormW(HANDLE printer, DWORD level, LPBYTE form);

// ---- job output ----
WINAPI_DECL DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo);
WINAPI_DECL BOOL EndDocPrinter(HANDLE printer);
WINAPI_DECL BOOL WritePrinter(HANDLE printer, LPVOID buffer, DWORD size, LPDWORD written);
