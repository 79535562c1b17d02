// The per-call description of an engine font that text output builds and
// the soft-font store keeps with each downloaded font, and the entries of a
// run of glyphs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winplat/fontobj.h"
#include "winplat/types.h"

struct GlyphGroupNode;

// Engine font types as text output keeps them.
inline constexpr WORD kTextFontRaster = 0x1;
inline constexpr WORD kTextFontDevice = 0x2;
inline constexpr WORD kTextFontTrueType = 0x4;

struct TextFontInfo {
  WORD FontType;          // engine type bits (raster, device, TrueType)
  WORD HeightPoints;      // exact height / 100
  BYTE ItalicAngle;       // low byte of lItalicAngle
  WORD Weight;            // usWinWeight
  BYTE CharSet;           // jWinCharSet
  WORD Reserved;          // 0
  WORD HeightPoints2;     // same as HeightPoints
  WORD AverageWidth;      // fwdAveCharWidth
  WORD MaxWidth;          // fwdMaxCharInc
  char Face[32];          // ANSI, terminated
  DWORD FontNumber;       // engine iFace, or the substituted resident font
  DWORD Simulations;      // FO_SIM_BOLD, FO_SIM_ITALIC
  DWORD EffectiveType;    // FontType, or device when a resident font replaces it
  DWORD TextFlags;        // the string's flAccel
  DWORD FontUniq;         // iUniq
  uint64_t TrueTypeUniq;  // iTTUniq
  DWORD ExactHeight;      // 1/7200 inch
  DWORD CharSizeHeight;   // 1/7200 inch
  BYTE DownloadMode;      // the settings record's at the call
  WORD FaceFlags;         // 0x10 vertical face
  WORD LayoutQuarterTurns;
  FONTOBJ* Font;
  IFIMETRICS* Ifi;
};

struct GlyphRunEntry {
  WCHAR Code;
  WORD Extra;  // 0
  WORD Advance;
  WORD PrinterCode;
  GlyphGroupNode* Group;  // the cache group holding the glyph, or none
  DWORD Capacity;         // bytes of the whole array, first entry only
  GLYPHPOS* Position;
};
