// The raster entries of the drawing table: each bitmap transfer is drawn by
// the module as an image or a rectangle fill, or given back to the engine,
// by the class of its ROP4.
#pragma once

#include "winplat/engine.h"

struct PDEV;

enum class Rop4Class : int {
  RopError = 0,
  RopSrcCopy = 1,
  RopRectFill = 2,
  RopPatCopy = 3,
  RopNoOp = 4,
  RopSrcCopyNoMask = 5,
  RopPunt = 6,
};

// The class of `*rop4` for these surfaces; rewrites 0xAAA0 to 0xA0A0 and
// 0xAAF0 to 0xF0F0. RopError (last error ERROR_INVALID_PARAMETER) when the
// class needs both surfaces and one is missing.
Rop4Class ClassifyROP4(SURFOBJ* source, SURFOBJ* target, ROP4* rop4);

BOOL HandleBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                  RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
                  POINTL* brushOrigin, ROP4 rop4, PDEV* pdev);
int BitBltToImage(PDEV* pdev, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                  BRUSHOBJ* brush, ROP4 rop4, POINTL* sourcePoint);
BOOL HandleCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                    RECTL* targetRect, POINTL* sourcePoint, PDEV* pdev);
BOOL HandleStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                      XLATEOBJ* xlate, COLORADJUSTMENT* adjust, POINTL* halftoneOrigin,
                      RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode,
                      PDEV* pdev);
BOOL HandleStretchBltROP(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                         XLATEOBJ* xlate, COLORADJUSTMENT* adjust, POINTL* halftoneOrigin,
                         RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode,
                         BRUSHOBJ* brush, DWORD rop4, PDEV* pdev);
