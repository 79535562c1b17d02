// The common property-sheet interface of the stand-in: the records a printer
// driver's sheet functions (DrvDocumentPropertySheets,
// DrvDevicePropertySheets) receive, the sheet callback they add pages
// through, and a headless sheet host that drives a sheet function from
// opening to closing and records every page it was given.
//
// The host plays the user: it opens the sheet (INIT, then GET_INFO_HEADER),
// shows every page (WM_INITDIALOG to its dialog procedure, lParam = the
// page; each page has a dialog window of its own, winplat/window.h, passed
// with every message until the sheet closes), and closes it as OK or Cancel would (WM_NOTIFY PSN_APPLY or
// PSN_RESET to each page, then SET_RESULT with CPSUI_OK or CPSUI_CANCEL,
// then DESTROY).
#pragma once

#include <cstddef>

#include "winplat/types.h"

// ---- the records (64-bit Windows layouts) ----

typedef LONG_PTR (*PFNCOMPROPSHEET)(HANDLE hComPropSheet, UINT function, LONG_PTR lParam1,
                                    LONG_PTR lParam2);

struct PROPSHEETUI_INFO {
  WORD cbSize;
  WORD Version;
  WORD Flags;
  WORD Reason;
  HANDLE hComPropSheet;
  PFNCOMPROPSHEET pfnComPropSheet;
  LONG_PTR lParamInit;
  ULONG_PTR UserData;
  ULONG_PTR Result;
};
static_assert(sizeof(PROPSHEETUI_INFO) == 48);
static_assert(offsetof(PROPSHEETUI_INFO, hComPropSheet) == 8);
static_assert(offsetof(PROPSHEETUI_INFO, lParamInit) == 24);
static_assert(offsetof(PROPSHEETUI_INFO, UserData) == 32);
static_assert(offsetof(PROPSHEETUI_INFO, Result) == 40);

// A sheet function: DrvDocumentPropertySheets or DrvDevicePropertySheets.
typedef LONG (*PFNPROPSHEETUI)(PROPSHEETUI_INFO* info, LONG_PTR lParam);

struct PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;
  LPWSTR pTitle;
  HWND hWndParent;
  HINSTANCE hInst;
  ULONG_PTR IconID;
};
static_assert(sizeof(PROPSHEETUI_INFO_HEADER) == 40);
static_assert(offsetof(PROPSHEETUI_INFO_HEADER, pTitle) == 8);
static_assert(offsetof(PROPSHEETUI_INFO_HEADER, hInst) == 24);

struct SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;
  LONG_PTR Result;
};
static_assert(sizeof(SETRESULT_INFO) == 24);
static_assert(offsetof(SETRESULT_INFO, Result) == 16);

struct DOCUMENTPROPERTYHEADER {
  WORD cbSize;
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  DEVMODEW* pdmIn;
  DEVMODEW* pdmOut;
  DWORD cbOut;
  DWORD fMode;
};
static_assert(sizeof(DOCUMENTPROPERTYHEADER) == 48);
static_assert(offsetof(DOCUMENTPROPERTYHEADER, hPrinter) == 8);
static_assert(offsetof(DOCUMENTPROPERTYHEADER, pdmOut) == 32);
static_assert(offsetof(DOCUMENTPROPERTYHEADER, cbOut) == 40);
static_assert(offsetof(DOCUMENTPROPERTYHEADER, fMode) == 44);

struct DEVICEPROPERTYHEADER {
  WORD cbSize;
  WORD Flags;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
};
static_assert(sizeof(DEVICEPROPERTYHEADER) == 24);

typedef LONG_PTR (*DLGPROC)(HWND window, UINT message, ULONG_PTR wParam, LONG_PTR lParam);

struct PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  LPCWSTR pszTemplate;
  HANDLE hIcon;
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LONG_PTR lParam;
  void* pfnCallback;
  UINT* pcRefParent;
  LPCWSTR pszHeaderTitle;
  LPCWSTR pszHeaderSubTitle;
};
static_assert(sizeof(PROPSHEETPAGEW) == 88);
static_assert(offsetof(PROPSHEETPAGEW, pszTitle) == 32);
static_assert(offsetof(PROPSHEETPAGEW, pfnDlgProc) == 40);
static_assert(offsetof(PROPSHEETPAGEW, lParam) == 48);

struct INSERTPSUIPAGE_INFO {
  WORD cbSize;
  BYTE Type;
  BYTE Mode;
  ULONG_PTR dwData1;
  ULONG_PTR dwData2;
  ULONG_PTR dwData3;
};
static_assert(sizeof(INSERTPSUIPAGE_INFO) == 32);
static_assert(offsetof(INSERTPSUIPAGE_INFO, dwData1) == 8);

struct NMHDR {
  HWND hwndFrom;
  ULONG_PTR idFrom;
  UINT code;
};
struct PSHNOTIFY {
  NMHDR hdr;
  LONG_PTR lParam;
};

// ---- codes ----

#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY 2
#define PROPSHEETUI_REASON_SET_RESULT 3

#define CPSFUNC_ADD_PROPSHEETPAGEW 1
#define CPSFUNC_SET_RESULT 9
#define CPSFUNC_INSERT_PSUIPAGEW 17

#define PSUIPAGEINSERT_PROPSHEETPAGE 3
#define INSPSUIPAGE_MODE_LAST_CHILD 3

#define CPSUI_CANCEL 0
#define CPSUI_OK 1

#define PSUIHDRF_PROPTITLE 0x0002
#define PSUIHDRF_NOAPPLYNOW 0x0004

// fMode of a document-property header.
#define DM_UPDATE 1u
#define DM_COPY 2u
#define DM_PROMPT 4u
#define DM_MODIFY 8u
#define DM_USER_DEFAULT 0x40u

#define WM_NOTIFY 0x004Eu
#define WM_INITDIALOG 0x0110u
#define PSN_APPLY (0u - 202u)
#define PSN_RESET (0u - 203u)

// ---- the headless host ----

// Opens a sheet: calls `sheet` with INIT (lParamInit as given) and then
// GET_INFO_HEADER, and shows the pages added. Answers the sheet, or null
// (the sheet function then destroyed) when INIT answered 0 or less or memory
// is short; *initAnswer (when given) receives INIT's answer either way.
WINAPI_DECL HANDLE WinPlatPropSheetOpen(PFNPROPSHEETUI sheet, LONG_PTR lParamInit,
                                        LONG* initAnswer);
// The pages recorded so far.
WINAPI_DECL DWORD WinPlatPropSheetPageCount(HANDLE sheetHost);
// Page `index` as it was handed over (its title copied: the text stays valid
// until the sheet closes) and the callback function it came through
// (CPSFUNC_ADD_PROPSHEETPAGEW or CPSFUNC_INSERT_PSUIPAGEW). FALSE for an
// index beyond the pages.
WINAPI_DECL BOOL WinPlatPropSheetGetPage(HANDLE sheetHost, DWORD index, PROPSHEETPAGEW* page,
                                         UINT* function);
// The title and flags GET_INFO_HEADER reported (the title copied; empty when
// none).
WINAPI_DECL LPCWSTR WinPlatPropSheetTitle(HANDLE sheetHost, WORD* flags);
// Closes the sheet as the OK (ok nonzero) or Cancel button would and frees
// it. Answers the result the sheet function last reported through
// CPSFUNC_SET_RESULT, else its info's Result after DESTROY.
WINAPI_DECL LONG_PTR WinPlatPropSheetClose(HANDLE sheetHost, BOOL ok);
