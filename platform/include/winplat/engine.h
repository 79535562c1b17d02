// The graphics engine's side of a printer graphics driver: the records the
// engine and the driver exchange when a driver and a device are enabled
// (DRVENABLEDATA, GDIINFO, DEVINFO), surfaces and their hooks, palettes,
// erasing, and the module-resource calls. Names, values and layouts are the
// 64-bit Windows ones, because the driver hands these records across as
// bytes.
#pragma once

#include <cstddef>

#include "winplat/font_types.h"
#include "winplat/kernel.h"
#include "winplat/module_entry.h"
#include "winplat/types.h"

typedef ULONG FLONG;
typedef void* PVOID;
typedef PVOID (*PFN)();
typedef struct DriverHpdev_* DHPDEV;
typedef struct DriverHsurf_* DHSURF;
typedef struct EngineHsurf_* HSURF;
typedef struct EngineHdev_* HDEV;
typedef struct EnginePalette_* HPALETTE;
typedef HSURF HBITMAP;
typedef void* HRSRC;

// The engine's drawing and font objects; their contents belong to the drawing
// and text services.
struct CLIPOBJ;
struct XLATEOBJ;
struct BRUSHOBJ;
struct PATHOBJ;
struct XFORMOBJ;
struct LINEATTRS;
struct FONTOBJ;
struct STROBJ;
struct COLORADJUSTMENT;
struct GLYPHDATA;
struct IFIMETRICS;
typedef ULONG ROP4;
typedef ULONG MIX;
typedef ULONG HGLYPH;

#define DDI_DRIVER_VERSION_NT5 0x00020000u

// Driver function indices (DRVFN.iFunc).
#define INDEX_DrvEnablePDEV 0u
#define INDEX_DrvCompletePDEV 1u
#define INDEX_DrvDisablePDEV 2u
#define INDEX_DrvEnableSurface 3u
#define INDEX_DrvDisableSurface 4u
#define INDEX_DrvResetPDEV 7u
#define INDEX_DrvDisableDriver 8u
#define INDEX_DrvRealizeBrush 12u
#define INDEX_DrvStrokePath 14u
#define INDEX_DrvFillPath 15u
#define INDEX_DrvStrokeAndFillPath 16u
#define INDEX_DrvBitBlt 18u
#define INDEX_DrvCopyBits 19u
#define INDEX_DrvStretchBlt 20u
#define INDEX_DrvTextOut 23u
#define INDEX_DrvEscape 24u
#define INDEX_DrvQueryFont 26u
#define INDEX_DrvQueryFontTree 27u
#define INDEX_DrvQueryFontData 28u
#define INDEX_DrvSendPage 32u
#define INDEX_DrvStartPage 33u
#define INDEX_DrvEndDoc 34u
#define INDEX_DrvStartDoc 35u
#define INDEX_DrvGetGlyphMode 37u
#define INDEX_DrvFontManagement 47u
#define INDEX_DrvQueryAdvanceWidths 53u
#define INDEX_DrvStartBanding 57u
#define INDEX_DrvNextBand 58u
#define INDEX_DrvStretchBltROP 69u

#define DRVQUERY_USERMODE 1u

#pragma pack(push, 8)

struct DRVFN {
  ULONG iFunc;
  PFN pfn;
};
static_assert(sizeof(DRVFN) == 16);

struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN* pdrvfn;
};
static_assert(sizeof(DRVENABLEDATA) == 16);

struct CIECHROMA {
  LONG x;
  LONG y;
  LONG Y;
};

struct COLORINFO {
  CIECHROMA Red;
  CIECHROMA Green;
  CIECHROMA Blue;
  CIECHROMA Cyan;
  CIECHROMA Magenta;
  CIECHROMA Yellow;
  CIECHROMA AlignmentWhite;
  LONG RedGamma;
  LONG GreenGamma;
  LONG BlueGamma;
  LONG MagentaInCyanDye;
  LONG YellowInCyanDye;
  LONG CyanInMagentaDye;
  LONG YellowInMagentaDye;
  LONG CyanInYellowDye;
  LONG MagentaInYellowDye;
};
static_assert(sizeof(COLORINFO) == 120);

#define DT_RASPRINTER 2u
#define HT_FORMAT_24BPP 6u

struct GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;
  ULONG ulVertSize;
  ULONG ulHorzRes;
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
  ULONG xPanningAlignment;
  ULONG yPanningAlignment;
  ULONG cxHTPat;
  ULONG cyHTPat;
  LPBYTE pHTPatA;
  LPBYTE pHTPatB;
  LPBYTE pHTPatC;
  ULONG flShadeBlend;
  ULONG ulPhysicalPixelCharacteristics;
  ULONG ulPhysicalPixelGamma;
};
static_assert(sizeof(GDIINFO) == 320);
static_assert(offsetof(GDIINFO, xStyleStep) == 76);
static_assert(offsetof(GDIINFO, ptlPhysOffset) == 88);
static_assert(offsetof(GDIINFO, szlPhysSize) == 96);
static_assert(offsetof(GDIINFO, ulNumPalReg) == 104);
static_assert(offsetof(GDIINFO, ciDevice) == 108);
static_assert(offsetof(GDIINFO, ulDevicePelsDPI) == 228);
static_assert(offsetof(GDIINFO, ulHTPatternSize) == 236);
static_assert(offsetof(GDIINFO, ulPanningHorzRes) == 256);
static_assert(offsetof(GDIINFO, pHTPatA) == 280);
static_assert(offsetof(GDIINFO, ulPhysicalPixelGamma) == 312);


#define GCAPS_BEZIERS 0x00000001u
#define GCAPS_GEOMETRICWIDE 0x00000002u
#define GCAPS_ALTERNATEFILL 0x00000004u
#define GCAPS_WINDINGFILL 0x00000008u
#define GCAPS_HALFTONE 0x00000010u
#define GCAPS_OPAQUERECT 0x00000100u
#define GCAPS_MONO_DITHER 0x00000400u
#define GCAPS_DONTJOURNAL 0x00002000u
#define GCAPS_ARBRUSHOPAQUE 0x00008000u

struct DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;
  FLONG flGraphicsCaps2;
};
static_assert(sizeof(DEVINFO) == 312);
static_assert(offsetof(DEVINFO, lfDefaultFont) == 4);
static_assert(offsetof(DEVINFO, lfAnsiVarFont) == 96);
static_assert(offsetof(DEVINFO, lfAnsiFixFont) == 188);
static_assert(offsetof(DEVINFO, cFonts) == 280);
static_assert(offsetof(DEVINFO, iDitherFormat) == 284);
static_assert(offsetof(DEVINFO, cxDither) == 288);
static_assert(offsetof(DEVINFO, hpalDefault) == 296);
static_assert(offsetof(DEVINFO, flGraphicsCaps2) == 304);

// Bitmap formats.
#define BMF_1BPP 1u
#define BMF_4BPP 2u
#define BMF_8BPP 3u
#define BMF_16BPP 4u
#define BMF_24BPP 5u
#define BMF_32BPP 6u

// Surface types.
#define STYPE_BITMAP 0u
#define STYPE_DEVICE 1u
#define STYPE_DEVBITMAP 3u

#define BMF_TOPDOWN 0x0001u

struct SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  PVOID pvScan0;
  LONG lDelta;
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
};
static_assert(sizeof(SURFOBJ) == 80);
static_assert(offsetof(SURFOBJ, sizlBitmap) == 32);
static_assert(offsetof(SURFOBJ, pvBits) == 48);
static_assert(offsetof(SURFOBJ, lDelta) == 64);
static_assert(offsetof(SURFOBJ, iType) == 76);

#pragma pack(pop)

// Hook flags of EngAssociateSurface.
#define HOOK_BITBLT 0x00000001u
#define HOOK_STRETCHBLT 0x00000002u
#define HOOK_PLGBLT 0x00000004u
#define HOOK_TEXTOUT 0x00000008u
#define HOOK_PAINT 0x00000010u
#define HOOK_STROKEPATH 0x00000020u
#define HOOK_FILLPATH 0x00000040u
#define HOOK_STROKEANDFILLPATH 0x00000080u
#define HOOK_LINETO 0x00000100u
#define HOOK_COPYBITS 0x00000400u
#define HOOK_MOVEPANNING 0x00000800u
#define HOOK_SYNCHRONIZE 0x00001000u
#define HOOK_STRETCHBLTROP 0x00002000u

// Palette modes.
#define PAL_INDEXED 0x00000001u
#define PAL_BITFIELDS 0x00000002u
#define PAL_RGB 0x00000004u
#define PAL_BGR 0x00000008u

#define FO_HGLYPHS 1u

// Escapes a printer driver answers.
#define QUERYESCSUPPORT 8u
#define SETCOPYCOUNT 17u
#define PASSTHROUGH 19u

// ---- surfaces ----

// A device-managed surface of `size` in the format `format` whose driver
// handle is `dhsurf`; null (ERROR_INVALID_PARAMETER) for an empty size or an
// unknown format.
WINAPI_DECL HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format);
// An engine-managed bitmap with its own zero-filled bits (pvBits null) or
// the caller's bits; `width` is the scanline stride in bytes (0: the engine
// computes it, rows padded to 4 bytes). Null when the size or the format is
// not valid or the bits would overflow.
WINAPI_DECL HBITMAP EngCreateBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, PVOID bits);
// Deletes a surface of either kind; FALSE for a handle that is no surface.
WINAPI_DECL BOOL EngDeleteSurface(HSURF surface);
// Binds a surface to the engine's device with the drawing calls the driver
// hooks; FALSE for a handle that is no surface or a missing device.
WINAPI_DECL BOOL EngAssociateSurface(HSURF surface, HDEV device, FLONG hooks);
// Marks a device surface as drawn band by band.
WINAPI_DECL BOOL EngMarkBandingSurface(HSURF surface);
// The surface's object, kept until EngUnlockSurface; null for a handle that
// is no surface.
WINAPI_DECL SURFOBJ* EngLockSurface(HSURF surface);
WINAPI_DECL void EngUnlockSurface(SURFOBJ* surface);
// Fills the rectangle (clipped to the bitmap) with the colour's low bytes in
// the bitmap's format; a device surface has no bits and answers TRUE.
WINAPI_DECL BOOL EngEraseSurface(SURFOBJ* surface, RECTL* rect, ULONG color);

// What the engine keeps of a surface: its device, hooks and banding mark.
// FALSE for a handle that is no surface.
WINAPI_DECL BOOL WinPlatEngSurfaceInfo(HSURF surface, HDEV* device, FLONG* hooks, BOOL* banding);
// The number of surfaces and palettes alive in the process, so a caller can
// see that everything it made was deleted.
WINAPI_DECL ULONG WinPlatEngLiveObjects(void);

// ---- palettes ----

// A palette of mode PAL_INDEXED (`count` colours, copied), PAL_BITFIELDS
// (the three masks) or PAL_RGB / PAL_BGR (no colours); null for another
// mode or an indexed palette without colours.
WINAPI_DECL HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG red,
                                      FLONG green, FLONG blue);
WINAPI_DECL BOOL EngDeletePalette(HPALETTE palette);
// The mode of a palette; 0 for a handle that is no palette.
WINAPI_DECL ULONG WinPlatEngPaletteMode(HPALETTE palette);

// ---- module resources ----

#define MAKEINTRESOURCEW(i) \
  (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

// Resources are numbered (type, id) blocks that a module registers from its
// constructor (WINPLAT_MODULE_RESOURCE) and that live as long as it is loaded.
WINAPI_DECL BOOL WinPlatRegisterResource(HMODULE module, WORD type, WORD id, const void* data,
                                         DWORD size);
WINAPI_DECL void WinPlatUnregisterResources(HMODULE module);

// The resource `name` of type `type` (both numbers, MAKEINTRESOURCEW) of the
// module; null with ERROR_RESOURCE_TYPE_NOT_FOUND or
// ERROR_RESOURCE_NAME_NOT_FOUND.
WINAPI_DECL HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
WINAPI_DECL HGLOBAL LoadResource(HMODULE module, HRSRC resource);
WINAPI_DECL LPVOID LockResource(HGLOBAL resource);
WINAPI_DECL DWORD SizeofResource(HMODULE module, HRSRC resource);
// Resources stay with their module; freeing one changes nothing.
WINAPI_DECL BOOL FreeResource(HGLOBAL resource);
// The engine's form of the same lookup: the data and its size, or null.
WINAPI_DECL PVOID EngFindResource(HANDLE module, int name, int type, ULONG* size);

// Registers `data` (an object with static storage) as resource (type, id) of
// the module that contains it, for as long as the module is loaded.
#define WINPLAT_MODULE_RESOURCE(tag, type, id, data)                                  \
  static void WinPlatResourceAttach_##tag() __attribute__((constructor));             \
  static void WinPlatResourceAttach_##tag() {                                         \
    WinPlatRegisterResource(WinPlatModuleFromAddress(&(data)), (type), (id), &(data), \
                            static_cast<DWORD>(sizeof(data)));                        \
  }                                                                                   \
  static void WinPlatResourceDetach_##tag() __attribute__((destructor));              \
  static void WinPlatResourceDetach_##tag() {                                         \
    WinPlatUnregisterResources(WinPlatModuleFromAddress(&(data)));                    \
  }
