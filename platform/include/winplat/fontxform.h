// The engine's transform object and the font services a driver calls with
// it: the transform of a font object from font units to device space, the
// application of a transform to points, its kind, and the engine-made glyph
// set of an 8-bit code page. The engine side (making font objects with a
// transform) stands in for what the graphics engine does before it calls a
// driver's font functions.
#pragma once

#include "winplat/engine.h"
#include "winplat/fontobj.h"

// A 2x2 matrix with a translation; a point (x, y) becomes
// (x eM11 + y eM21 + eDx, x eM12 + y eM22 + eDy).
struct XFORML {
  FLOATL eM11;
  FLOATL eM12;
  FLOATL eM21;
  FLOATL eM22;
  FLOATL eDx;
  FLOATL eDy;
};
static_assert(sizeof(XFORML) == 24);

#ifndef ERROR_ARITHMETIC_OVERFLOW
#define ERROR_ARITHMETIC_OVERFLOW 534u
#endif

struct XFORMOBJ {
  ULONG ulReserved;
};

// XFORMOBJ_bApplyXform modes.
#define XF_LTOL 0u       // POINTL to POINTL
#define XF_INV_LTOL 1u   // POINTL to POINTL through the inverse
#define XF_LTOFX 2u      // POINTL to POINTFIX (28.4)
#define XF_INV_FXTOL 3u  // POINTFIX to POINTL through the inverse

// XFORMOBJ_iGetXform kinds.
#define GX_IDENTITY 0u
#define GX_OFFSET 1u
#define GX_SCALE 2u
#define GX_GENERAL 3u

// The transform from the font's notional units to device space, or null
// when the font object has none.
WINAPI_DECL XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font);
// Transforms `count` points from `in` to `out` (which may be the same);
// FALSE (ERROR_INVALID_PARAMETER) for a missing object, points or mode, an
// inverse of a singular matrix, or a result outside 32 bits.
WINAPI_DECL BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, PVOID in,
                                      PVOID out);
// The kind of the transform (GX_*), with its matrix copied to `matrix` when
// given; 0xFFFFFFFF for a missing object.
WINAPI_DECL ULONG XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORML* matrix);

// The glyph set of `count` codes from `firstCode` of an 8-bit code page (0
// is the ANSI page): each code's UTF-16 character maps to the code as its
// glyph handle, in runs of consecutive characters. One fixed global block
// (free it with GlobalFree); null when it cannot be made.
WINAPI_DECL FD_GLYPHSET* EngComputeGlyphSet(INT codePage, INT firstCode, INT count);

// ---- the engine's side ----
// A font object of device font `face` whose transform is `matrix` (none
// when null); null when memory runs out. Freed with WinPlatDeleteFontObj.
WINAPI_DECL FONTOBJ* WinPlatCreateFontObj(ULONG face, FLONG fontType, const XFORML* matrix);
WINAPI_DECL void WinPlatDeleteFontObj(FONTOBJ* font);
