// What the store asks of the soft-font download code: removing a font from
// the printer, blank characters for glyphs leaving the cache, selecting the
// font (or bitmap page) a glyph goes to, character blocks and the glyph
// bytes. The download code installs its functions here; until it does, no
// glyph can be sent and text that needs one fails instead of printing codes
// the printer does not hold.
#pragma once

#include "graphics/text/store/soft_font_store.h"

struct SoftFontDownloadOps {
  // Removes the record's font (and bitmap pages) from the printer.
  void (*RemoveSoftFont)(PDEV* pdev, SoftFontRecord* record, SoftFontGlyphState* state);
  // Replaces the group's downloaded characters with blank ones. The blanks
  // go to the font of the group's own codes (for a bitmap font, the page
  // index / 16), whatever font is current.
  void (*DownloadPlaceholderChars)(PDEV* pdev, SoftFontRecord* record, GlyphGroupNode* group);
  // The id of the font that holds the entry's glyph; headers may be sent
  // unless `peek`.
  LONG (*SelectSoftFontForGlyph)
  (PDEV* pdev, SoftFontStore* store, SoftFontRecord* record, const TextFontInfo* info,
   GlyphRunEntry* entry, BOOL peek);
  // BeginChar for the record's current name, or EndChar without a group.
  void (*BeginOrEndChar)(PDEV* pdev, SoftFontRecord* record, const TextFontInfo* info,
                         GlyphGroupNode* group);
  // Sends the entry's glyph (or a blank in its place); the bytes sent, or -1
  // when nothing could be sent.
  LONG (*DownloadGlyph)
  (PDEV* pdev, const TextFontInfo* info, GlyphRunEntry* entry, SoftFontRecord* record);
  // Writes the record's name into the device's font-name buffer.
  void (*FormatSoftFontName)(PDEV* pdev, SoftFontRecord* record, int id);
};

// The functions in use; never null, each member may be.
const SoftFontDownloadOps& CurrentSoftFontDownloadOps();
// Installs `ops` (null restores none) and answers the ones before.
const SoftFontDownloadOps* SetSoftFontDownloadOps(const SoftFontDownloadOps* ops);
