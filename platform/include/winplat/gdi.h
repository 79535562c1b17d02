// Device contexts and font-family enumeration: the part of GDI the modules
// use to learn which TrueType families a printer can print with.
//
// The families are those of the TrueType font files this machine has (by
// default under /usr/share/fonts; the environment variable WINPLAT_FONT_DIR
// or WinPlatTestSetFontDirectory names another folder). The free faces
// that are metric-compatible with the usual Windows fonts are presented under
// the Windows names (Liberation Sans as "Arial", Liberation Serif as "Times
// New Roman", Liberation Mono as "Courier New", ...), as a Windows machine
// would list them.
#pragma once

#include "winplat/font_types.h"
#include "winplat/types.h"

typedef LONG_PTR LPARAM;


// Font types passed to an enumeration callback.
#define RASTER_FONTTYPE 0x0001u
#define DEVICE_FONTTYPE 0x0002u
#define TRUETYPE_FONTTYPE 0x0004u


// tmPitchAndFamily bits.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08


struct ENUMLOGFONTW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
};
static_assert(sizeof(ENUMLOGFONTW) == 284);

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
static_assert(sizeof(TEXTMETRICW) == 60);
static_assert(offsetof(TEXTMETRICW, tmPitchAndFamily) == 55);

struct NEWTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
};
static_assert(sizeof(NEWTEXTMETRICW) == 76);
static_assert(offsetof(NEWTEXTMETRICW, ntmFlags) == 60);

// The callback of EnumFontFamiliesW: the family's ENUMLOGFONTW (as its
// LOGFONTW) and NEWTEXTMETRICW (as its TEXTMETRICW), the font type bits and
// the caller's value. Answering 0 stops the enumeration.
typedef int (*FONTENUMPROCW)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType,
                             LPARAM value);

// A device context. "WINSPOOL" with the name of an installed printer is the
// printer's information context; "DISPLAY" (device and port unused) the
// screen's. Null with ERROR_INVALID_PRINTER_NAME for a printer that is not
// installed, ERROR_INVALID_PARAMETER for another driver name.
WINAPI_DECL HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* init);
// Frees a device context; FALSE (ERROR_INVALID_HANDLE) for one that is not.
WINAPI_DECL BOOL DeleteDC(HDC dc);

// Calls `proc` once per font family (family null or empty: every family, in
// order of name without regard to case) or once per face of the named family
// (its styles, each file once). Answers the last value `proc` answered, 1
// when it was never called, and 0 (ERROR_INVALID_HANDLE) for a device context
// that is not one or a missing callback.
WINAPI_DECL int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM value);
