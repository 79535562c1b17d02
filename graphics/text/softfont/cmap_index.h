// The character-to-glyph index of the last outline font sent or selected:
// the font's platform-3 format-4 cmap subtable, kept in the device state.
// The segment arrays are read in place from the engine's file image (which
// outlives the font's use), so the index owns no memory the device state
// would have to free.
#pragma once

#include <cstdint>

#include "graphics/render/device/pdev.h"
#include "graphics/text/softfont/truetype_file.h"

struct CmapIndex {
  WORD PlatformId;
  WORD EncodingId;
  WORD Format;
  WORD SegmentCount;
  DWORD GlyphIdCount;  // entries of the glyphIdArray inside the subtable
  DWORD Reserved;
  const BYTE* Segments;  // endCode[n], pad, startCode[n], idDelta[n], idRangeOffset[n]
  const BYTE* GlyphIds;
};
static_assert(sizeof(CmapIndex) <= sizeof(PDEV::CharMapIndex));

CmapIndex GetCmapIndex(const PDEV* pdev);
// Indexes the first platform-3 subtable of encoding 0, 1 or 2 when it is of
// format 4 and fits the image; clears the index and answers false
// otherwise (or when `info` is null).
bool BuildCmapIndex(PDEV* pdev, const TrueTypeFontInfo* info);
// The glyph of a character code (0 when none).
WORD CmapCharToGlyph(const CmapIndex& index, WORD code);

// The same index without a device state: the first platform-3 subtable
// whose encoding is at most `maxEncoding`, when it is of format 4 and fits
// the image; false (and *index cleared) otherwise.
bool IndexCmapFormat4(const TrueTypeFontInfo& info, WORD maxEncoding, CmapIndex* index);
// The glyph of the subtable's value `value` (already in the subtable's
// encoding): the segment that holds it and its glyphIdArray entry, 0 when
// none or the entry lies outside the subtable.
WORD CmapLookup(const CmapIndex& index, WORD value);
