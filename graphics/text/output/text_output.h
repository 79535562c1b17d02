// Text output: one engine text call turned into PCL XL. The engine font is
// measured, printed in a resident font (its own when it is a device font,
// or one font matching substitutes) or in a downloaded soft font, selected
// with SetFont and the character attributes, and its glyphs written as Text
// operators with explicit spacing.
#pragma once

#include <cstddef>

#include "graphics/text/store/soft_font_store.h"
#include "graphics/text/store/text_font_info.h"
#include "winplat/engine.h"
#include "winplat/engine_paths.h"
#include "winplat/fontobj.h"

struct PDEV;

// The two facts of a call that every glyph run needs.
struct TextCallFlags {
  bool Substituted;  // a resident font prints an engine font
  bool BitmapText;   // the glyphs go as bitmaps
};

// The PCL XL TextOut entry of the drawing table. The extra rectangles, the
// brush origin and the mix are not used.
BOOL XLTextOut(SURFOBJ* surface, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
               RECTL* opaque, BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, MIX mix,
               PDEV* pdev);

// The nearest quarter point of a height in 1/7200 inch.
LONG RoundToQuarter(LONG value);
// The character-size height of the font in 1/7200 inch (rounded to a
// quarter point, scaled with the layout), its exact height to *exact; -1
// without a transform, metrics or resolution.
LONG GetFontHeight(PDEV* pdev, FONTOBJ* font, DWORD* exact);
// Degrees 0-359 of the font's baseline.
LONG FontAngle(FONTOBJ* font);
// Everything of `info` that the engine font and the string give; the face,
// heights and face flags are the caller's.
void FillTextFontInfo(PDEV* pdev, const IFIMETRICS* ifi, FONTOBJ* font, const STROBJ* text,
                      TextFontInfo* info);
// The face name of the metrics in the ANSI code page, at most 31
// characters and terminated; empty when the name is not inside the block.
void FaceNameOf(const IFIMETRICS* ifi, char (&face)[32]);
SoftFontRecord* FindSoftFontForText(PDEV* pdev, FONTOBJ* font, const TextFontInfo& info);
SoftFontRecord* SelectTextFont(PDEV* pdev, FONTOBJ* font, const TextFontInfo& info,
                               SoftFontRecord* record, bool* device);

// Resident fonts.
WORD DeviceFontSymbolSet(DWORD n);
int SelectDeviceFont(PDEV* pdev, DWORD exactHeight, DWORD n, SoftFontRecord* record);
DWORD DeviceGlyphAdvance(PDEV* pdev, FONTOBJ* font, HGLYPH code, DWORD height);
DWORD EngineGlyphAdvance(FONTOBJ* font, GLYPHPOS* position);

// Glyph runs.
BOOL OutputGlyphRun(PDEV* pdev, LONG count, GLYPHPOS* positions, FONTOBJ* font, STROBJ* text,
                    TextCallFlags flags, const WCHAR* codes, SoftFontRecord* record,
                    TextFontInfo* info);
// The device's reused run block with `count` entries made from the glyphs
// and codes (the glyph handle's low word when there are none); null when
// no block can be had.
GlyphRunEntry* BuildGlyphRun(PDEV* pdev, size_t count, GLYPHPOS* positions, const WCHAR* codes);
BOOL FillGlyphRunCodes(PDEV* pdev, FONTOBJ* font, STROBJ* text, TextCallFlags flags,
                       GlyphRunEntry* entries, size_t count, const TextFontInfo& info);
BOOL WriteTextRun(PDEV* pdev, SoftFontRecord* record, TextFontInfo* info, GlyphRunEntry* entries,
                  size_t count, TextCallFlags flags, FONTOBJ* font, STROBJ* text);
// The glyph origin (scaled with the layout when `scale`) minus the last
// one; the origin becomes the last one.
POINTL RelativeGlyphPosition(PDEV* pdev, const GLYPHPOS& position, bool scale);
void SetCharAttributes(PDEV* pdev, DWORD simulations, DWORD height);
void ResetCharAttributes(PDEV* pdev);
// Frees the device's run block.
void FreeGlyphRunBlock(PDEV* pdev);
