// Paths and rectangles as PCL XL vector graphics: the engine's paths in
// whole device pixels (its 28.4 fixed point shifted right by 4), written as
// relative line and Bezier segments in the shortest mix of 8-bit and 16-bit
// point operators.
#pragma once

#include <cstddef>

#include "winplat/engine.h"
#include "winplat/engine_paths.h"

struct PDEV;

// Bytes of one path-segment operator besides its points.
inline constexpr int kPathOperatorOverhead = 11;

using SegmentWriter = void (*)(PDEV* pdev, WORD count, BYTE pointType);

BOOL HandleStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                      BRUSHOBJ* pen, POINTL* brushOrigin, LINEATTRS* line, MIX mix, PDEV* pdev);
BOOL HandleFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                    POINTL* brushOrigin, MIX mix, FLONG options, PDEV* pdev);
BOOL HandleStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                             BRUSHOBJ* pen, LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin,
                             MIX mix, FLONG options, PDEV* pdev);
BOOL FillRectWithBrush(PDEV* pdev, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL* brushOrigin,
                       ROP4 rop4);

int EmitPath(PDEV* pdev, PATHOBJ* path, bool stroke);
// Writes `count` points (whole segments of `perSegment` points) relative to
// *last, which moves to the last point written.
void WritePathPoints(PDEV* pdev, const POINTL* points, size_t count, POINTL* last,
                     SegmentWriter writer, int overhead, int perSegment);
