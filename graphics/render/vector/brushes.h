// Brushes: a solid colour, or a pattern the module keeps realized with the
// engine's brush and downloads as the printer's temporary raster pattern
// once per page for each brush, again whenever another pattern was sent in
// between.
#pragma once

#include <cstddef>

#include "winplat/engine.h"
#include "winplat/engine_paths.h"

struct PDEV;

// The block the engine keeps with a realized brush: this header, the bits
// (Stride x Height bytes, at least 4) and the palette (PaletteCount
// entries at PaletteOffset).
struct RealizedBrush {
  DWORD Width;
  DWORD Height;
  DWORD Stride;  // row bits rounded up to 32
  DWORD Format;  // BMF_1BPP, BMF_4BPP, BMF_8BPP or BMF_24BPP
  WORD PatternId;
  WORD Reserved18;
  DWORD BitmapFlags;  // BMF_TOPDOWN
  DWORD PaletteCount;
  DWORD PaletteOffset;
  DWORD Kind;  // hatch index + 7
};
static_assert(sizeof(RealizedBrush) == 36);

// Brush kinds: 6 solid, 7 to 12 the standard hatches, above that patterns.
inline constexpr DWORD kBrushSolid = 6, kBrushFirstHatch = 7, kBrushLastHatch = 12;
// The one pattern id every download is defined under.
inline constexpr SHORT kTemporaryPattern = 2;

BOOL RealizeBrushPattern(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                         XLATEOBJ* xlate, ULONG hatch, PDEV* pdev);
int SelectBrush(PDEV* pdev, BRUSHOBJ* brush);
// 1 when the pattern is the brush source afterwards, 0 when it can't be
// sent (nothing is then written). The two colours of a 1-bit pattern are
// handed back.
int DownloadBrushPattern(PDEV* pdev, RealizedBrush* brush, ULONG* color0, ULONG* color1);
// The palette entries of a realized brush, inside its block.
const ULONG* BrushPalette(const RealizedBrush* brush);
