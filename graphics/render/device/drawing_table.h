// The device's table of drawing entries: every drawing call of the engine
// reaches the renderer through it, so a language the renderer does not draw
// leaves it empty and those calls fail without drawing.
#pragma once

#include "winplat/engine.h"

struct PDEV;

struct DrawingTable {
  BOOL (*CopyBits)
  (SURFOBJ* destination, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destinationRect,
   POINTL* sourcePoint, PDEV* pdev);
  BOOL (*BitBlt)
  (SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
   RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin,
   ROP4 rop4, PDEV* pdev);
  BOOL (*StretchBlt)
  (SURFOBJ* destination, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
   COLORADJUSTMENT* adjust, POINTL* halftoneOrigin, RECTL* destinationRect, RECTL* sourceRect,
   POINTL* maskPoint, ULONG mode, PDEV* pdev);
  BOOL (*StrokePath)
  (SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
   POINTL* brushOrigin, LINEATTRS* line, MIX mix, PDEV* pdev);
  BOOL (*FillPath)
  (SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix,
   FLONG options, PDEV* pdev);
  BOOL (*StrokeAndFillPath)
  (SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* stroke,
   LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin, MIX mix, FLONG options, PDEV* pdev);
  BOOL (*RealizeBrush)
  (BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate, ULONG hatch,
   PDEV* pdev);
  BOOL (*TextOut)
  (SURFOBJ* surface, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
   BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, MIX mix, PDEV* pdev);
  BOOL (*FillRect)
  (PDEV* pdev, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
  BOOL (*StretchBltROP)
  (SURFOBJ* destination, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
   COLORADJUSTMENT* adjust, POINTL* halftoneOrigin, RECTL* destinationRect, RECTL* sourceRect,
   POINTL* maskPoint, ULONG mode, BRUSHOBJ* brush, DWORD rop4, PDEV* pdev);
};
static_assert(sizeof(DrawingTable) == 80);

// Fills the table for the settings record's language word (bit 0x4000
// ignored): the PCL XL entries for 4 and 0x8004, nothing for 1, 2, 8 and
// their colour forms; 0 for any other word.
int FillDrawingTable(PDEV* pdev, DrawingTable* table);
