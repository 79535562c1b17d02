// Simulated bold for bitmap glyphs: the glyph is smeared right and down by
// a stroke that grows with the font's height at the job's resolution.
#pragma once

#include <cstdint>
#include <vector>

#include "winplat/fontobj.h"

// The smear in pixels for a font of exact height `height` (1/7200 inch) at
// `yResolution` dpi: 1 to 32.
LONG BoldSmearPixels(LONG height, LONG yResolution);
// ORs the 32-bit words of a row (most significant bit leftmost) with their
// copies shifted right by 1 to n bits, carrying the bits shifted out into
// the next word.
void SmearBitmapRow(const uint32_t* in, uint32_t* out, size_t words, LONG n);
// The emboldened glyph as a GLYPHBITS block in `out`: (w + n) rounded up to
// 32 pixels wide, h + n - 1 rows high, the origin kept. False for an empty
// or missing glyph or a resolution of 0.
bool EmboldenGlyphBitmap(const GLYPHBITS* bits, LONG height, LONG yResolution,
                         std::vector<BYTE>* out);
