// The engine's TrueType fonts: font objects realised from the TrueType
// files of this machine, as the graphics engine realises an application's
// font before it calls a driver's text functions. A font object carries the
// face's metrics (IFIMETRICS), its transform from font units to device
// pixels, the file image (FONTOBJ_pvTrueTypeFontFile), and answers glyph
// bitmaps and advances; text is laid out into glyph indexes and device
// positions along the baseline. Drivers read only the engine objects and the
// file image; how the stand-in rasterises is its own business.
#pragma once

#include "winplat/engine.h"
#include "winplat/fontobj.h"
#include "winplat/fontxform.h"
#include "winplat/types.h"

#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13u
#endif

// The largest em height a font object is made at, in device pixels.
#define WINPLAT_MAX_EM_PIXELS 16384

// A TrueType font object of family `family` as EnumFontFamiliesW lists it
// ("Arial" for Liberation Sans, ...) at an em height of `emPixels` device
// pixels, turned `angle` tenths of a degree counter-clockwise on the page.
// The family's face nearest the wanted style is used; a bold or italic the
// face lacks is simulated (FO_SIM_BOLD, FO_SIM_ITALIC): the glyph bitmaps
// are slanted, and emboldened unless the reported Windows is NT 4.0 or
// Windows 2000, whose engines leave that to the driver. Null with
// ERROR_FILE_NOT_FOUND for a family this machine lacks, ERROR_INVALID_DATA
// for a file that is no usable TrueType font, ERROR_INVALID_PARAMETER for a
// height outside 1-WINPLAT_MAX_EM_PIXELS. Freed with
// WinPlatDeleteTrueTypeFontObj.
WINAPI_DECL FONTOBJ* WinPlatCreateTrueTypeFontObj(LPCWSTR family, LONG emPixels, BOOL bold,
                                                  BOOL italic, LONG angle);
// The same from a font file (`member` its face inside a collection); the
// face's own names are its family and face.
WINAPI_DECL FONTOBJ* WinPlatCreateTrueTypeFontObjFromFile(const char* path, ULONG member,
                                                          LONG emPixels, BOOL bold, BOOL italic,
                                                          LONG angle);
WINAPI_DECL void WinPlatDeleteTrueTypeFontObj(FONTOBJ* font);

// The font's metrics block (the strings follow it, cjThis bytes in all);
// null for an object that is not one of these fonts. Valid while the object
// lives.
WINAPI_DECL IFIMETRICS* WinPlatTrueTypeFontMetrics(FONTOBJ* font);

// One glyph (`glyph` a glyph index of the face), as a driver's
// DrvQueryFontData answers: QFD_GLYPHANDBITMAP fills `data` (when given)
// with the advance and ink box and, with `buffer`, the glyph's GLYPHBITS
// (rows of whole bytes, top row first, ptlOrigin the bitmap's top left from
// the glyph origin); QFD_GLYPHANDOUTLINE fills `data` alone. Answers the
// bytes the bitmap needs (0 for the outline mode), FD_ERROR for a bad
// object, glyph or mode, or a buffer below the size (ERROR_INSUFFICIENT_BUFFER).
WINAPI_DECL LONG WinPlatTrueTypeGlyph(FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data,
                                      PVOID buffer, ULONG size);

// Lays out `count` UTF-16 units of `text` from the baseline origin (x, y):
// each character's glyph index into `glyphs` and its origin in device pixels
// into `positions` (room for `count` each), the pen moving by each glyph's
// advance along the font's angle; the pen's end into *end when given.
// Each UTF-16 unit is one glyph, so glyph i stands for text[i]; a unit the
// face lacks (a surrogate among them) gets glyph 0. Answers the glyphs written, 0 for a bad object or missing buffers
// (ERROR_INVALID_PARAMETER).
WINAPI_DECL ULONG WinPlatLayoutTrueTypeText(FONTOBJ* font, LPCWSTR text, ULONG count, LONG x,
                                            LONG y, HGLYPH* glyphs, POINTL* positions,
                                            POINTL* end);

// A string object of `count` UTF-16 units of `text` laid out as
// WinPlatLayoutTrueTypeText does, with the characters, the code page of the
// font's character set (42 for a symbol font, else 1252) and, for an
// `enumBatch` above 0, its glyphs handed out that many at a time. Null
// (ERROR_INVALID_PARAMETER) for a bad object or empty text. Freed with
// WinPlatDeleteStrObj.
WINAPI_DECL STROBJ* WinPlatCreateTrueTypeStrObj(FONTOBJ* font, LPCWSTR text, ULONG count, LONG x,
                                                LONG y, ULONG enumBatch);
