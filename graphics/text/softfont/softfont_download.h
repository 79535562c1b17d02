// Downloading soft fonts: the outline font header and glyphs from the
// engine's TrueType file, the bitmap page headers and glyph bitmaps, the
// blank characters that stand in for glyphs the printer must not keep,
// and the removal of a font. Which glyphs go when, and the ids, are the
// font store's; these functions write the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "graphics/render/device/pdev.h"
#include "graphics/text/softfont/softfont_format.h"
#include "graphics/text/softfont/truetype_file.h"
#include "graphics/text/store/soft_font_store.h"  // the two kinds of soft font
#include "winplat/fontobj.h"

// "BTT<n>" (kind 0) or "OTT<n>" (any other kind) into the font-name
// buffer; answers the name's length (the name starts at its second byte).
size_t FormatSoftFontName(PDEV* pdev, BYTE kind, DWORD n);

// What an outline header download leaves for the glyphs that follow.
struct TrueTypeDownload {
  uint64_t FontOffset = 0;  // of the font inside a collection
  WORD NumGlyphs = 0;
};

// Sends the header of outline font "OTT<id>" from the TrueType file of the
// engine font `font` whose face is the one `metrics` names. 1 on success
// (and *download filled); 0 with nothing sent when the font has no file,
// the file is not a usable TrueType font (the caller falls back to
// bitmaps), or the header does not fit what the format can carry.
int DownloadTrueTypeFontHeader(PDEV* pdev, FONTOBJ* font, const IFIMETRICS* metrics, DWORD id,
                               TrueTypeDownload* download);
// The same from a file image and a face name.
int WriteTrueTypeFontHeader(PDEV* pdev, std::span<const BYTE> image, std::u16string_view face,
                            DWORD id, TrueTypeDownload* download);

// Sends glyph `glyph` under `code` into the open character download
// (BeginChar done), then, for a composite, each distinct component under code
// 0xFFFF. Answers the bytes the printer keeps for them (glyph data + 8
// each); 0 with nothing sent when the font has no loca or glyf. A glyph the
// file does not hold together for (out of range, outside the file, too
// long for the format) goes as a blank character (8).
// The TrueType glyph index of a glyph of a run: the engine's handle, but
// for a symbol-encoded font (as the last indexed cmap says) and text not
// given as glyph indexes, the glyph of the character code, or of the
// handle on OS kind 7, whose engine hands character codes as handles.
WORD ResolveTrueTypeGlyphIndex(PDEV* pdev, HGLYPH handle, WCHAR character, bool glyphIndexText);

DWORD DownloadTrueTypeGlyph(PDEV* pdev, std::span<const BYTE> image, uint64_t fontOffset,
                            WORD glyph, WORD code);
DWORD DownloadTrueTypeGlyphData(PDEV* pdev, const TrueTypeFontInfo& info, WORD glyph, WORD code);

// Sends the header of bitmap page font "BTT<fontId>" (fontId = the
// record's id + page). The resolutions are the job's; 0 without settings.
int DownloadBitmapFontHeader(PDEV* pdev, DWORD fontId, BYTE orientation);
// Sends a glyph bitmap under `code` into the open character download;
// answers the row bytes sent, 0 (nothing sent) for no bits, an empty
// bitmap or one too large for the format.
DWORD DownloadBitmapGlyph(PDEV* pdev, const GLYPHBITS* bits, WORD code);
// The same for a font the engine asks to embolden: on the systems whose
// engine leaves that to the driver (OS kinds 7 and 8) the bitmap is
// emboldened first for the font's exact height (1/7200 inch).
DWORD DownloadBitmapGlyph(PDEV* pdev, const GLYPHBITS* bits, WORD code, bool simulatedBold,
                          LONG exactHeight);

void WriteBlankTrueTypeChar(PDEV* pdev, WORD code);
void WriteBlankBitmapChar(PDEV* pdev, WORD code);
// BeginChar of font `name` (the record's current name), or EndChar when
// name is null.
void BeginOrEndChar(PDEV* pdev, const BYTE* name, size_t length);
// Blanks under group * 16 + slot for each slot set in `slots` (bit s),
// inside one BeginChar/EndChar of font `name`; nothing when no slot is set.
void DownloadPlaceholderChars(PDEV* pdev, BYTE kind, const BYTE* name, size_t length, DWORD group,
                              WORD slots);
// RemoveFont of "OTT<id>" when `outlineSent`, and of "BTT<id + p>" for each
// page p whose bit is set in `pagesSent`; the flags are cleared.
void RemoveSoftFont(PDEV* pdev, DWORD id, bool* outlineSent, BYTE* pagesSent);
