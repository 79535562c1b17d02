// Which downloaded font holds a glyph: the outline font "OTT<id>" for all
// its codes, or bitmap page "BTT<id + code / 256>"; the headers each needs
// are sent the first time, and an outline font whose header cannot be
// made from its file turns into a bitmap font for good. The font store
// keeps one SoftFontDownloadState in each of its records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/render/device/pdev.h"
#include "winplat/fontobj.h"

inline constexpr size_t kSoftFontNameCapacity = 24;

struct SoftFontDownloadState {
  BYTE Kind = 0;  // kSoftFontBitmap or kSoftFontOutline
  DWORD Id = 0;   // bitmap ids step by 8, one per page
  bool OutlineHeaderSent = false;
  BYTE PagesSent = 0;     // bit p: the header of bitmap page p was sent
  bool FellBack = false;  // an outline font now printed from bitmaps
  uint64_t FontOffset = 0;
  WORD NumGlyphs = 0;
  BYTE CurrentName[kSoftFontNameCapacity] = {};
  size_t CurrentNameLength = 0;
};

// The bitmap page of a printer code; codes run 0 to 2047, so a code
// beyond them cannot name a ninth page.
inline DWORD SoftFontPage(WORD code) {
  return (code & 0x7FFu) / 256u;
}

// Before a glyph group's characters (and with `peek` before each glyph,
// which only holds back bitmap page headers): the font id that holds
// `code`, its name made the state's current name. `orientation` is the
// text's quarter turns for a bitmap page header.
LONG SelectSoftFontForGlyph(PDEV* pdev, SoftFontDownloadState* state, FONTOBJ* font,
                            const IFIMETRICS* metrics, WORD code, BYTE orientation, bool peek);
// At the start of a text chunk whose first glyph is `code`.
void SelectGlyphSoftFontName(PDEV* pdev, SoftFontDownloadState* state, WORD code, BYTE orientation);
// Whether a glyph of `code` stays in the chunk that began with `chunkCode`.
bool SameSoftFontPage(const SoftFontDownloadState& state, WORD chunkCode, WORD code);
void SetCurrentSoftFontId(PDEV* pdev, const SoftFontDownloadState& state, WORD chunkCode);
