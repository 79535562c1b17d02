/*
 * Finds the glyph for a character through a font's format-4 cmap subtable. Indexing checks the
 * subtable's bounds once and stores pointers to its segments and glyph array in the device state;
 * lookups then take a copy of that index and read the font image through it. The image therefore
 * has to stay mapped while the index is in use. A cleared index is a valid state in which every
 * lookup answers glyph 0.
 */
#include "graphics/text/softfont/cmap_index.h"

#include <algorithm>
#include <cstring>

#include "winplat/kernel.h"

// The device keeps the index as raw storage, so it is copied out bytewise instead of being read
// through a cast pointer.
CmapIndex GetCmapIndex(const PDEV* pdev) {
  CmapIndex index;
  std::memcpy(&index, pdev->CharMapIndex, sizeof index);
  return index;
}

namespace {

void StoreCmapIndex(PDEV* pdev, const CmapIndex& index) {
  std::memset(pdev->CharMapIndex, 0, sizeof pdev->CharMapIndex);
  std::memcpy(pdev->CharMapIndex, &index, sizeof index);
}

}  // namespace

bool IndexCmapFormat4(const TrueTypeFontInfo& info, WORD maxEncoding, CmapIndex* out) {
  *out = CmapIndex{};
  if (!info.has(kTTCmap)) return false;
  const std::span<const BYTE> cmap = info.table(kTTCmap);
  if (cmap.size() < 4) return false;
  const uint64_t records = TTU16(cmap.data() + 2);
  if (!TTFits(cmap.size(), 4, records * 8)) return false;
  for (uint64_t i = 0; i < records; ++i) {
    const BYTE* r = cmap.data() + 4 + i * 8;
    const WORD platform = TTU16(r), encoding = TTU16(r + 2);
    // Subtables of other platforms or of a higher encoding are passed over; the first match
    // decides the result, even when it proves unusable.
    if (platform != 3 || encoding > maxEncoding) continue;
    // Only the first such subtable is considered.
    const uint64_t at = TTU32(r + 4);
    if (!TTFits(cmap.size(), at, 14) || TTU16(cmap.data() + at) != 4) return false;
    // The declared length bounds the subtable, and the table bounds both.
    const uint64_t length = TTU16(cmap.data() + at + 2);
    const uint64_t end = std::min<uint64_t>(cmap.size(), at + length);
    // The field holds twice the segment count.
    const uint64_t segCount = TTU16(cmap.data() + at + 6) / 2;
    const uint64_t segments = at + 14;
    // Four 2-byte arrays take 8 bytes a segment, and the pad word adds 2. With the subtable at 12
    // and 3 segments, the segments start at 26 and the glyph array at 26 + 24 + 2 = 52.
    const uint64_t glyphIds = segments + segCount * 8 + 2;
    if (segCount == 0 || glyphIds > end) return false;
    CmapIndex index{};
    index.PlatformId = platform;
    index.EncodingId = encoding;
    index.Format = 4;
    index.SegmentCount = static_cast<WORD>(segCount);
    index.GlyphIdCount = static_cast<DWORD>((end - glyphIds) / 2);
    index.Segments = cmap.data() + segments;
    index.GlyphIds = cmap.data() + glyphIds;
    *out = index;
    return true;
  }
  return false;
}

bool BuildCmapIndex(PDEV* pdev, const TrueTypeFontInfo* info) {
  // Cleared first, so a failure leaves no pointers into the previous font's image.
  StoreCmapIndex(pdev, CmapIndex{});
  CmapIndex index;
  if (info == nullptr || !IndexCmapFormat4(*info, 2, &index)) return false;
  StoreCmapIndex(pdev, index);
  return true;
}

WORD CmapCharToGlyph(const CmapIndex& index, WORD code) {
  if (index.Segments == nullptr || index.SegmentCount == 0) return 0;
  const BYTE* startCodes = index.Segments + size_t{index.SegmentCount} * 2 + 2;
  WORD value;
  if (index.EncodingId == 0) {
    // Symbol fonts may keep their codes in the 0xF000 range, which the first start code reveals:
    // 0x41 is then looked up as 0xF041. Otherwise the low byte is used as it is.
    const bool symbolFont = TTU16(startCodes) >= 0xF000;
    value = symbolFont ? static_cast<WORD>(code | 0xF000) : static_cast<WORD>(code & 0xFF);
  } else {
    const char ansi = static_cast<char>(code & 0xFF);
    // For the other encodings the low byte is taken as a character of the system ANSI code page
    // and turned into Unicode; if that fails, the byte itself is looked up.
    WCHAR wide = 0;
    value = MultiByteToWideChar(0, 0, &ansi, 1, &wide, 1) == 1 ? static_cast<WORD>(wide)
                                                               : static_cast<WORD>(code & 0xFF);
  }
  return CmapLookup(index, value);
}

WORD CmapLookup(const CmapIndex& index, WORD value) {
  if (index.Segments == nullptr || index.SegmentCount == 0) return 0;
  const size_t n = index.SegmentCount;
  const BYTE* endCodes = index.Segments;
  const BYTE* startCodes = index.Segments + n * 2 + 2;
  const BYTE* deltas = startCodes + n * 2;
  const BYTE* rangeOffsets = deltas + n * 2;
  for (size_t s = 0; s < n; ++s) {
    const WORD start = TTU16(startCodes + s * 2), end = TTU16(endCodes + s * 2);
    if (value < start || value > end) continue;
    const WORD delta = TTU16(deltas + s * 2), rangeOffset = TTU16(rangeOffsets + s * 2);
    // The sum is meant to wrap at 16 bits: value 0x41 with delta 0xFFC3 gives glyph 4.
    if (rangeOffset == 0) return static_cast<WORD>(value + delta);
    // The entry is addressed from the idRangeOffset word itself; it must
    // fall inside the glyphIdArray of this subtable.
    const int64_t entry = int64_t{value} - start + rangeOffset / 2 + int64_t(s) - int64_t(n);
    // With 3 segments, segment 1, range offset 4 and a value 2 past the start, the entry is 2 + 2
    // + 1 - 3 = 2. A negative entry would point back into the range offsets.
    if (entry < 0 || entry >= int64_t{index.GlyphIdCount}) return 0;
    const WORD glyph = TTU16(index.GlyphIds + entry * 2);
    // Glyph 0 means missing and must stay 0, so the delta is not added to it.
    return glyph == 0 ? 0 : static_cast<WORD>(glyph + delta);
  }
  return 0;
}
