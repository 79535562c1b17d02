// The engine's text objects as a driver reads them in a text call: the
// glyphs of a string object (all at once or in batches), its code page, the
// glyph data of a font object (bitmap and advance) and its metrics. The
// engine's side makes these objects before it calls a driver: it attaches
// metrics and a glyph source to a font object and builds string objects
// over given glyphs, characters and positions.
#pragma once

#include "winplat/engine.h"
#include "winplat/fontobj.h"
#include "winplat/types.h"

// More string-object accelerator flags (flAccel); the first seven are in
// winplat/fontobj.h.
#define SO_DO_NOT_SUBSTITUTE_DEVICE_FONT 0x00000080u
#define SO_GLYPHINDEX_TEXTOUT 0x00000100u
#define SO_ESC_NOT_ORIENT 0x00000200u
#define SO_DXDY 0x00000400u
#define SO_CHARACTER_EXTRA 0x00000800u
#define SO_BREAK_EXTRA 0x00001000u

// FONTOBJ_cGetGlyphs modes.
#define FO_GLYPHBITS 1u
#define FO_PATHOBJ 2u

#ifndef DDI_ERROR
#define DDI_ERROR 0xFFFFFFFFu
#endif

// ---- what a driver calls ----

// Restarts the enumeration of the object's glyphs.
WINAPI_DECL void STROBJ_vEnumStart(STROBJ* str);
// The next batch of glyph positions: *count glyphs from *positions (valid
// until the next call or the object's deletion). TRUE while more batches
// follow, FALSE with the last one (and with 0 glyphs once past it);
// DDI_ERROR (ERROR_INVALID_PARAMETER) for an object the engine did not
// make or missing out arguments.
WINAPI_DECL BOOL STROBJ_bEnum(STROBJ* str, ULONG* count, GLYPHPOS** positions);
// The code page of the string's characters; 0 for an unknown object.
WINAPI_DECL DWORD STROBJ_dwGetCodePage(STROBJ* str);

// The glyph data of `count` (must be 1) glyphs `glyphs` of the font in
// mode FO_GLYPHBITS: *data points to a GLYPHDATA whose gdf.pgb is the
// glyph's bitmap and whose fxD / ptqD give its advance. The block is the
// engine's, valid until the next call for this font object or its
// deletion (the engine keeps answers it made and asks the source once a
// glyph). Answers 1, or 0 (ERROR_INVALID_PARAMETER) when the object has
// no glyph source, the mode is not FO_GLYPHBITS, or the source does not
// know the glyph or answers a bitmap that does not hold together.
WINAPI_DECL ULONG FONTOBJ_cGetGlyphs(FONTOBJ* font, ULONG mode, ULONG count, HGLYPH* glyphs,
                                     PVOID* data);
// The metrics the engine attached to the font object, or null.
WINAPI_DECL IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font);

// ---- the engine's side ----

// Attaches a copy of `size` bytes at `metrics` as the font object's
// IFIMETRICS block (its names follow the structure, reached through its
// offsets). FALSE (ERROR_INVALID_PARAMETER) when the block is shorter than
// the structure or than its cjThis, or an offset or name lies outside it;
// null metrics detach.
WINAPI_DECL BOOL WinPlatSetFontObjIfiMetrics(FONTOBJ* font, const IFIMETRICS* metrics, ULONG size);

// One glyph as a glyph source answers it.
struct WinPlatGlyphImage {
  // The bitmap's top-left pixel relative to the glyph origin, in device
  // pixels with y growing downwards (so a glyph above the baseline has a
  // negative y), and its size in pixels.
  POINTL origin;
  SIZEL size;
  // 1 bit a pixel, most significant bit leftmost, top row first, `stride`
  // bytes between rows (at least (width + 7) / 8). Read during the call
  // only; may be null for an empty bitmap or when bits were not asked.
  const BYTE* rows;
  LONG stride;
  // The advance: its length along the baseline and its vector, in 28.4
  // device units.
  FIX fxD;
  POINTFIX ptfxD;
};

// The engine's rasteriser behind a font object: a context and a callback
// that answers a glyph handle's bitmap (when wantBits) and advance.
struct WinPlatGlyphSource {
  void* context;
  // TRUE with *out filled, FALSE when the glyph is unknown.
  BOOL (*GetGlyph)(void* context, HGLYPH glyph, BOOL wantBits, WinPlatGlyphImage* out);
  // Called once when the source is detached or its font object deleted
  // (then while the engine holds its font lock: it must not call the font
  // object functions); may be null.
  void (*Release)(void* context);
};

// Attaches a copy of `source` to the font object (null detaches); an
// earlier source is released first. FALSE (ERROR_INVALID_PARAMETER) for an
// object the engine did not make or a source without GetGlyph.
WINAPI_DECL BOOL WinPlatSetFontObjGlyphSource(FONTOBJ* font, const WinPlatGlyphSource* source);

// What a string object is built over.
struct WinPlatStrObjDesc {
  ULONG cGlyphs;
  const HGLYPH* glyphs;     // cGlyphs handles
  const WCHAR* chars;       // cGlyphs characters, or null (pwszOrg null)
  const POINTL* positions;  // cGlyphs glyph origins in device pixels
  FLONG flAccel;            // SO_* flags
  ULONG ulCharInc;          // fixed increment, 0 when none
  RECTL rclBkGround;
  DWORD codePage;  // what STROBJ_dwGetCodePage answers
  // 0: the object's pgp holds every glyph position; n > 0: pgp is null and
  // STROBJ_bEnum hands the glyphs out n at a time.
  ULONG enumBatch;
};

// A string object over a copy of the description; null
// (ERROR_INVALID_PARAMETER) when glyphs or positions are missing for a
// nonzero count, ERROR_NOT_ENOUGH_MEMORY when memory runs out. Every
// GLYPHPOS has a null pgdf (the driver asks the font for glyph bits).
// Freed with WinPlatDeleteStrObj.
WINAPI_DECL STROBJ* WinPlatCreateStrObj(const WinPlatStrObjDesc* desc);
WINAPI_DECL void WinPlatDeleteStrObj(STROBJ* str);
