// The engine's own drawing of bitmap transfers that a driver gives back to
// it (EngBitBlt, EngStretchBlt, EngStretchBltROP, EngCopyBits). The stand-in
// does not rasterise: it checks the call as the engine does and records it,
// so a caller can see what was handed back and with which operation.
#pragma once

#include "winplat/engine.h"

WINAPI_DECL BOOL EngBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                           XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourcePoint,
                           POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
WINAPI_DECL BOOL EngStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                               XLATEOBJ* xlate, COLORADJUSTMENT* adjust, POINTL* halftoneOrigin,
                               RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode);
WINAPI_DECL BOOL EngStretchBltROP(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                                  XLATEOBJ* xlate, COLORADJUSTMENT* adjust, POINTL* halftoneOrigin,
                                  RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint,
                                  ULONG mode, BRUSHOBJ* brush, DWORD rop4);
WINAPI_DECL BOOL EngCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                             RECTL* targetRect, POINTL* sourcePoint);

// Which hand-back a record is.
#define WINPLAT_HANDBACK_BITBLT 1u
#define WINPLAT_HANDBACK_STRETCHBLT 2u
#define WINPLAT_HANDBACK_STRETCHBLTROP 3u
#define WINPLAT_HANDBACK_COPYBITS 4u

// One handed-back call as the engine saw it.
struct WinPlatHandback {
  ULONG Kind;
  ULONG Rop4;  // 0xCCCC for the calls that carry none
  RECTL Target;
  SURFOBJ* Source;
  BOOL HadMask;
  BOOL Result;
};

// The number of hand-backs recorded since the last clear; copies record
// `index` into `out` (FALSE past the end).
WINAPI_DECL ULONG WinPlatHandbackCount(void);
WINAPI_DECL BOOL WinPlatHandbackAt(ULONG index, WinPlatHandback* out);
WINAPI_DECL void WinPlatClearHandbacks(void);
// Makes every following hand-back answer FALSE (ERROR_NOT_ENOUGH_MEMORY), as
// the engine does when it cannot draw, or answer normally again.
WINAPI_DECL void WinPlatFailHandbacks(BOOL fail);
