// The graphics engine's drawing objects as a driver reads them: paths in
// 28.4 fixed point with their enumeration, clip regions (trivial, one
// rectangle, or complex with a path and a list of rectangles), brushes with
// the driver's realized block and the realize callback, line attributes with
// styles, and the path hand-backs, which the stand-in records so a caller can
// see what the driver gave back. Layouts and values are the 64-bit Windows
// ones. Transforms are the font services' (fontxform.h), translation objects
// the bitmap objects' (engine_objects.h).
#pragma once

#include <cstddef>

#include "winplat/engine.h"
#include "winplat/engine_objects.h"
#include "winplat/fontobj.h"
#include "winplat/fontxform.h"
#include "winplat/types.h"

#pragma pack(push, 8)

// ---- paths ----

#define PD_BEGINSUBPATH 0x00000001u
#define PD_ENDSUBPATH 0x00000002u
#define PD_RESETSTYLE 0x00000004u
#define PD_CLOSEFIGURE 0x00000008u
#define PD_BEZIERS 0x00000010u

#define PO_BEZIERS 0x00000001u
#define PO_ELLIPSE 0x00000002u

struct PATHOBJ {
  FLONG fl;
  ULONG cCurves;
};
static_assert(sizeof(PATHOBJ) == 8);

struct PATHDATA {
  FLONG flags;
  ULONG count;
  POINTFIX* pptfx;
};
static_assert(sizeof(PATHDATA) == 16);
static_assert(offsetof(PATHDATA, pptfx) == 8);

// ---- clip regions ----

#define DC_TRIVIAL 0u
#define DC_RECT 1u
#define DC_COMPLEX 3u

#define FC_RECT 1u
#define FC_RECT4 2u
#define FC_COMPLEX 3u

#define TC_RECTANGLES 0u
#define TC_PATHOBJ 2u

#define OC_BANK_CLIP 1u

#define CT_RECTANGLES 0u

#define CD_RIGHTDOWN 0u
#define CD_LEFTDOWN 1u
#define CD_RIGHTUP 2u
#define CD_LEFTUP 3u
#define CD_ANY 4u

struct CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
};
static_assert(sizeof(CLIPOBJ) == 24);
static_assert(offsetof(CLIPOBJ, rclBounds) == 4);
static_assert(offsetof(CLIPOBJ, iDComplexity) == 20);

struct ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
};

// ---- brushes ----

#define BR_DEVICE_ICM 0x01u
#define BR_HOST_ICM 0x02u
#define BR_CMYKCOLOR 0x04u

struct BRUSHOBJ {
  ULONG iSolidColor;  // 0xFFFFFFFF for a brush that must be realized
  PVOID pvRbrush;
  FLONG flColorType;
};
static_assert(sizeof(BRUSHOBJ) == 24);
static_assert(offsetof(BRUSHOBJ, pvRbrush) == 8);

// ---- line attributes ----

#define LA_GEOMETRIC 0x00000001u
#define LA_ALTERNATE 0x00000002u
#define LA_STARTGAP 0x00000004u
#define LA_STYLED 0x00000008u

#define JOIN_ROUND 0u
#define JOIN_BEVEL 1u
#define JOIN_MITER 2u

#define ENDCAP_ROUND 0u
#define ENDCAP_SQUARE 1u
#define ENDCAP_BUTT 2u

union FLOAT_LONG {
  FLOATL e;
  LONG l;
};
static_assert(sizeof(FLOAT_LONG) == 4);

struct LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;
  FLOATL eMiterLimit;
  ULONG cstyle;
  FLOAT_LONG* pstyle;
  FLOAT_LONG elStyleState;
};
static_assert(sizeof(LINEATTRS) == 40);
static_assert(offsetof(LINEATTRS, pstyle) == 24);
static_assert(offsetof(LINEATTRS, elStyleState) == 32);

#pragma pack(pop)

// Fill options of DrvFillPath.
#define FP_ALTERNATEMODE 1u
#define FP_WINDINGMODE 2u

// Mixes: the foreground ROP2 in bits 0-7, the background one in bits 8-15.
#define R2_BLACK 1u
#define R2_NOP 11u
#define R2_COPYPEN 13u
#define R2_WHITE 16u

// ---- path calls ----

// Starts the enumeration of the path's records from the first.
WINAPI_DECL void PATHOBJ_vEnumStart(PATHOBJ* path);
// The next record; TRUE while more records follow it. A path without
// records answers one empty record and FALSE.
WINAPI_DECL BOOL PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data);
// The bounds of every point of the path, in 28.4.
WINAPI_DECL void PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds);
// Frees a path the engine made for the driver (CLIPOBJ_ppoGetPath).
WINAPI_DECL void EngDeletePath(PATHOBJ* path);

// ---- clip calls ----

// The region's outline as a path the caller deletes with EngDeletePath;
// null for a region that is not complex or without memory.
WINAPI_DECL PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* clip);
// Starts the rectangle enumeration; answers the count (0xFFFFFFFF when the
// engine would not count them).
WINAPI_DECL ULONG CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL all, ULONG type, ULONG direction,
                                     ULONG limit);
// Up to as many rectangles as fit in `bytes` of `rects`; TRUE while more
// follow.
WINAPI_DECL BOOL CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG bytes, ULONG* rects);

// ---- brush calls ----

// A zero-filled block of `bytes` kept with the brush as its realized form
// (freed with the brush); null without memory.
WINAPI_DECL PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG bytes);
// The brush's realized block, realizing it first through the callback the
// brush was made with; null when the callback fails or there is none.
WINAPI_DECL PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush);
WINAPI_DECL ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* brush);

// ---- hand-backs ----

WINAPI_DECL BOOL EngStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                               BRUSHOBJ* brush, POINTL* brushOrigin, LINEATTRS* line, MIX mix);
WINAPI_DECL BOOL EngFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                             POINTL* brushOrigin, MIX mix, FLONG options);
WINAPI_DECL BOOL EngStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip,
                                      XFORMOBJ* xform, BRUSHOBJ* stroke, LINEATTRS* line,
                                      BRUSHOBJ* fill, POINTL* brushOrigin, MIX mix, FLONG options);

// ---- the colour translation object ----

// A colour through the object: the table's entry for an index inside it,
// else the colour itself.
WINAPI_DECL ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG color);

// ---- the stand-in's own: making the objects a driver is handed ----

// A path from its records; each record's points are copied. Null for a
// record with points but no array.
WINAPI_DECL PATHOBJ* WinPlatCreatePath(const PATHDATA* records, ULONG count);
// The same as EngDeletePath, for a path the caller made.
WINAPI_DECL void WinPlatDeletePath(PATHOBJ* path);

// A clip region: DC_TRIVIAL, DC_RECT with `bounds`, or DC_COMPLEX with its
// rectangles (bounds = their union) and, when given, its outline path
// (copied). Null for another complexity or an empty complex region.
WINAPI_DECL CLIPOBJ* WinPlatCreateClip(ULONG complexity, const RECTL* bounds, const RECTL* rects,
                                       ULONG rectCount, const PATHDATA* outline,
                                       ULONG outlineCount);
WINAPI_DECL void WinPlatDeleteClip(CLIPOBJ* clip);
// The number of outline paths handed out by CLIPOBJ_ppoGetPath and not yet
// deleted.
WINAPI_DECL ULONG WinPlatLiveClipPaths(void);

using WinPlatRealizeFn = BOOL (*)(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                                  XLATEOBJ* xlate, ULONG hatch);
// A solid brush of `color`.
WINAPI_DECL BRUSHOBJ* WinPlatCreateSolidBrush(ULONG color);
// A brush the driver realizes on first use: BRUSHOBJ_pvGetRbrush calls
// `realize` with these objects (which the caller keeps alive).
WINAPI_DECL BRUSHOBJ* WinPlatCreatePatternBrush(WinPlatRealizeFn realize, SURFOBJ* target,
                                                SURFOBJ* pattern, XLATEOBJ* xlate, ULONG hatch);
// How many times the brush was realized through its callback.
WINAPI_DECL ULONG WinPlatBrushRealizeCount(BRUSHOBJ* brush);
// Frees the brush and its realized block.
WINAPI_DECL void WinPlatDeleteBrush(BRUSHOBJ* brush);
// Refuses (1) or allows (0) the next realized-brush allocations.
WINAPI_DECL void WinPlatFailBrushAllocations(BOOL fail);

// What a hand-back received: the call (1 stroke, 2 fill, 3 stroke and
// fill), the path's point count, the mix and the fill options.
struct WinPlatPathHandBack {
  ULONG call;
  ULONG points;
  MIX mix;
  FLONG options;
};
// The hand-backs recorded so far, oldest first, up to `capacity`; answers
// how many there are.
WINAPI_DECL ULONG WinPlatPathHandBacks(WinPlatPathHandBack* out, ULONG capacity);
WINAPI_DECL void WinPlatClearPathHandBacks(void);
