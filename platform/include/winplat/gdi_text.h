// Fonts on a device context: the logical font an application makes
// (CreateFontIndirectW), selected into a device context, realised from this
// machine's TrueType faces and asked for its glyphs as bitmaps and metrics
// (GetGlyphOutlineW), its glyph indexes and its text metrics.
//
// A logical font's height is in device pixels of the context it is selected
// into: a negative height is the em height, a positive one the cell height
// (ascent and descent of the face). Its escapement (tenths of a degree,
// counter-clockwise) turns the glyphs and their increments. The face name is
// a family as EnumFontFamiliesW lists it ("Arial" for Liberation Sans).
#pragma once

#include "winplat/font_types.h"
#include "winplat/gdi.h"
#include "winplat/types.h"

typedef HANDLE HGDIOBJ;
typedef HANDLE HFONT;

#define GDI_ERROR 0xFFFFFFFFu

// GetGlyphOutlineW formats.
#define GGO_METRICS 0u
#define GGO_BITMAP 1u
// GetGlyphIndicesW: a character the face lacks gets 0xFFFF instead of 0.
#define GGI_MARK_NONEXISTING_GLYPHS 0x0001u

// GetDeviceCaps indexes.
#define LOGPIXELSX 88
#define LOGPIXELSY 90

#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0

struct POINT {
  LONG x;
  LONG y;
};

// 16.16 fixed point: the fraction and the signed whole part.
struct FIXED {
  WORD fract;
  SHORT value;
};
static_assert(sizeof(FIXED) == 4);

struct MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
};
static_assert(sizeof(MAT2) == 16);

// A glyph's ink box, the box's top left from the glyph origin (y up) and
// the pen's move to the next glyph (y up).
struct GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;
  SHORT gmCellIncX;
  SHORT gmCellIncY;
};
static_assert(sizeof(GLYPHMETRICS) == 20);

// A device context's pixels per inch (LOGPIXELSX, LOGPIXELSY): a printer's
// from the settings CreateDCW was given, else from its stored defaults (0
// when neither says); 96 for the display. 0 for other indexes and for a
// context that is not one.
WINAPI_DECL int GetDeviceCaps(HDC dc, int index);

// A logical font; null (ERROR_INVALID_PARAMETER) without a description.
WINAPI_DECL HFONT CreateFontIndirectW(const LOGFONTW* font);
WINAPI_DECL HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                              DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                              DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                              DWORD pitchAndFamily, LPCWSTR face);
// Selects a font into a device context and answers the font selected before
// (null when none was); null (ERROR_INVALID_HANDLE) for a context or an
// object that is not one.
WINAPI_DECL HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Frees a font; FALSE (ERROR_INVALID_HANDLE) for an object that is not one,
// and FALSE while it is selected into a device context.
WINAPI_DECL BOOL DeleteObject(HGDIOBJ object);

// The glyph of `ch` in the context's font. GGO_METRICS fills `metrics`
// alone and answers 0 (nonzero success). GGO_BITMAP answers the bytes of the
// glyph's 1-bit bitmap (top row first, each row padded to a multiple of four
// bytes, gmBlackBoxY rows of gmBlackBoxX pixels) and, with `buffer`, writes
// it there; a glyph without ink (a space) needs 0 bytes and has a 1 by 1
// black box. `matrix` must be the identity (the font's escapement turns the
// glyphs). GDI_ERROR for a context without a font of this machine, a bad
// format or matrix (ERROR_INVALID_PARAMETER), an invalid context
// (ERROR_INVALID_HANDLE), or a buffer below the size
// (ERROR_INSUFFICIENT_BUFFER).
WINAPI_DECL DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, GLYPHMETRICS* metrics,
                                   DWORD bufferSize, LPVOID buffer, const MAT2* matrix);
// The glyph indexes of `count` characters in the context's font; answers
// `count`, or GDI_ERROR.
WINAPI_DECL DWORD GetGlyphIndicesW(HDC dc, LPCWSTR text, int count, WORD* indexes, DWORD flags);
// The context's font's metrics; FALSE as GetGlyphOutlineW fails.
WINAPI_DECL BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
