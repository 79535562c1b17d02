// What the graphics engine asks about the device's resident fonts: their
// IFIMETRICS, glyph data and extents, advance widths, glyph set and kerning
// pairs, and their extended text metrics. Glyph handles are the fonts' 8-bit
// codes; font numbers are 1-based into the device's resident font table.
#pragma once

#include "winplat/engine.h"
#include "winplat/fontobj.h"

struct PDEV;

// Size of the device metrics answered for QFD_MAXEXTENTS.
inline constexpr LONG kDeviceMetricsSize = 124;

// The IFIMETRICS of font `n` (the id is set to 0), or null with last error
// invalid parameter for a number outside the table.
IFIMETRICS* PDLQueryFont(PDEV* pdev, ULONG_PTR file, ULONG n, ULONG_PTR* id);

// QFD_GLYPHANDBITMAP: the glyph's advance and ink extents into `data` (0);
// QFD_MAXEXTENTS: the font's FD_DEVICEMETRICS into `output` (124, and 124
// alone without an output). FD_ERROR for an invalid font number (last error
// invalid parameter), a font without transform, an output below 124 bytes
// (insufficient buffer) or any other mode.
LONG PDLQueryFontData(PDEV* pdev, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data,
                      PVOID output, ULONG outputSize);

// Advances of `count` glyphs in 12.4 device units into `widths` (16-bit
// each); TRUE at once for a count of 0.
BOOL PDLQueryAdvanceWidths(PDEV* pdev, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, PVOID widths,
                           ULONG count);

// QFT_GLYPHSET: the process's glyph set; QFT_KERNPAIRS: none (no pairs are
// reported). The id is set to 0; other modes and bad numbers: none with last
// error invalid parameter.
PVOID PDLQueryFontTree(PDEV* pdev, ULONG_PTR file, ULONG n, ULONG mode, ULONG_PTR* id);

// QUERYESCSUPPORT (1 for the two escapes answered here) and
// GETEXTENDEDTEXTMETRICS (the font's 52-byte EXTTEXTMETRIC into `output`);
// 0 for anything else.
ULONG PDLFontManagement(SURFOBJ* surface, FONTOBJ* font, ULONG mode, ULONG inputSize, PVOID input,
                        ULONG outputSize, PVOID output, PDEV* pdev);

// The one glyph set every resident font reports (256 codes of the ANSI
// page), made when the driver is enabled and freed when it is disabled.
BOOL CreateDeviceGlyphSet();
void FreeDeviceGlyphSet();
const FD_GLYPHSET* DeviceGlyphSet();
