// Print spooler services of the stand-in: printers, drivers, printer data,
// forms and the job output. The state lives in the spooler state directory
// (see winplat/host.h) and persists between processes.
#pragma once

#include "winplat/types.h"

// Spooler error codes beyond the common ones of winplat/types.h.
#define ERROR_INVALID_ENVIRONMENT 1805u
#define ERROR_INVALID_FORM_NAME 1902u
#define ERROR_INVALID_FORM_SIZE 1903u
#define ERROR_INVALID_PRINTER_STATE 1906u
#define ERROR_SPL_NO_STARTDOC 3003u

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

// Calls that take a printer handle fail with ERROR_INVALID_HANDLE for one
// that OpenPrinterW did not hand out (or that was closed), and with
// ERROR_INVALID_PRINTER_NAME once the printer has been deleted. Variable-size
// answers (GetPrinterW, GetPrinterDriverW, EnumFormsW, the driver directory)
// fail with ERROR_INSUFFICIENT_BUFFER and *needed when `size` is too small, and
// never touch the buffer then, so a probe may pass any pointer with size 0.

// ---- printers ----
// Printer names compare without regard to case. An unknown name fails with
// ERROR_INVALID_PRINTER_NAME. The handle keeps defaults->DesiredAccess
// (PRINTER_ACCESS_USE when there are no defaults or it is 0).
WINAPI_DECL BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* defaults);
// Also ends a job still open on the handle.
WINAPI_DECL BOOL ClosePrinter(HANDLE printer);
// Levels 1, 2 and 5; other levels fail with ERROR_INVALID_LEVEL. The record
// is followed in the buffer by its strings and, for level 2, by a copy of the
// stored default settings (pDevMode null when none are stored).
WINAPI_DECL BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size,
                             LPDWORD needed);
// Level 2, command 0: stores pDevMode (dmSize + dmDriverExtra bytes) as the
// printer's default settings; a null pDevMode changes nothing, and the other
// fields of the record are not used. Needs PRINTER_ACCESS_ADMINISTER
// (ERROR_ACCESS_DENIED); a record with dmSize below 72 or more than 64 KiB in
// all fails with ERROR_INVALID_PARAMETER.
WINAPI_DECL BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command);

// ---- drivers ----
// Level 2 is served (others: ERROR_INVALID_LEVEL); environment null means
// the default one, "Windows x64"; another fails with
// ERROR_UNKNOWN_PRINTER_DRIVER.
WINAPI_DECL BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR environment, DWORD level,
                                   LPBYTE buffer, DWORD size, LPDWORD needed);
// Level 1: the driver directory (<state>/drivers/x64) as UTF-16 text with its
// terminator (the A form: UTF-8 bytes with a zero byte).
WINAPI_DECL BOOL GetPrinterDriverDirectoryW(LPCWSTR server, LPCWSTR environment, DWORD level,
                                            LPBYTE buffer, DWORD size, LPDWORD needed);
WINAPI_DECL BOOL GetPrinterDriverDirectoryA(LPCSTR server, LPCSTR environment, DWORD level,
                                            LPBYTE buffer, DWORD size, LPDWORD needed);

// ---- printer data ----
// Value names compare without regard to case; each value keeps its type.
// Answers ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing value, or
// ERROR_MORE_DATA with *needed (and *type) for a short buffer.
WINAPI_DECL DWORD GetPrinterDataW(HANDLE printer, LPCWSTR name, LPDWORD type, LPBYTE data,
                                  DWORD size, LPDWORD needed);
// Needs PRINTER_ACCESS_ADMINISTER (else ERROR_ACCESS_DENIED). While the test
// control WinPlatTestRefusePrinterData is set, answers its status without
// writing. Values above 16 MiB fail with ERROR_INVALID_PARAMETER.
WINAPI_DECL DWORD SetPrinterDataW(HANDLE printer, LPCWSTR name, DWORD type, const BYTE* data,
                                  DWORD size);
// Needs PRINTER_ACCESS_ADMINISTER; a missing value is ERROR_FILE_NOT_FOUND.
WINAPI_DECL DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR name);

// ---- forms (one list for the whole spooler, in the order added) ----
// Level 1: the FORM_INFO_1W array, then the names. No forms: TRUE, *needed
// and *returned 0.
WINAPI_DECL BOOL EnumFormsW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size,
                            LPDWORD needed, LPDWORD returned);
// Level 1, FORM_USER or FORM_PRINTER, PRINTER_ACCESS_ADMINISTER needed. Fails
// with ERROR_FILE_EXISTS when a form of that name (any letter case) is
// already there, ERROR_INVALID_FORM_NAME for an empty name or one above 255
// characters, ERROR_INVALID_FORM_SIZE for a size that is not positive or an
// imageable area whose edges are reversed.
WINAPI_DECL BOOL AddFormW(HANDLE printer, DWORD level, LPBYTE form);

// ---- job output ----
// Level 1. The job's bytes go to pOutputFile when it is given (created or
// truncated), else to <state>/printers/<printer>/jobs/<job>.prn. Answers the
// job number (1, 2, ... per printer), 0 on failure; a handle with a job open
// fails with ERROR_INVALID_PRINTER_STATE.
WINAPI_DECL DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo);
// Closes the job's file; without a job ERROR_SPL_NO_STARTDOC.
WINAPI_DECL BOOL EndDocPrinter(HANDLE printer);
// Appends to the job's file. While the test control
// WinPlatTestFailWritePrinterAfter is set, only the bytes within its budget
// are written (*written says how many) and a call that reaches past the
// budget fails with ERROR_WRITE_FAULT. Without a job ERROR_SPL_NO_STARTDOC.
WINAPI_DECL BOOL WritePrinter(HANDLE printer, LPVOID buffer, DWORD size, LPDWORD written);
