#include "graphics/text/softfont/truetype_file.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kTagTtcf = 0x74746366;  // "ttcf"
// The directory tags of the slots; "cvt " is matched on its first three
// characters, as fonts differ in the fourth.
constexpr char kTags[kTTTableCount][5] = {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea",
                                          "hmtx", "loca", "maxp", "name", "prep", "OS/2"};

bool TagMatches(const BYTE* tag, size_t slot) {
  const size_t n = slot == kTTCvt ? 3 : 4;
  return std::memcmp(tag, kTags[slot], n) == 0;
}

// The offsets of a collection's members, each checked to leave room for an
// offset table.
bool CollectionMembers(std::span<const BYTE> image, uint32_t* count) {
  if (!TTFits(image.size(), 0, 12) || TTU32(image.data()) != kTagTtcf) return false;
  *count = TTU32(image.data() + 8);
  return TTFits(image.size(), 12, uint64_t{*count} * 4);
}

char16_t FoldLetter(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
    return static_cast<char16_t>(c + 32);
  return c;
}

// The directory entries, name records and members a collection search
// reads at most.
constexpr uint64_t kCollectionSearchEntries = uint64_t{1} << 20;

// Composite glyph flags.
constexpr WORD kArgsAreWords = 0x0001;
constexpr WORD kHaveScale = 0x0008;
constexpr WORD kMoreComponents = 0x0020;
constexpr WORD kHaveXYScale = 0x0040;
constexpr WORD kHaveTwoByTwo = 0x0080;

// The records of the font's "name" table (0 without one).
uint64_t NameRecordCount(const TrueTypeFontInfo& info) {
  const std::span<const BYTE> name = info.table(kTTName);
  return name.size() < 6 ? 0 : TTU16(name.data() + 2);
}

bool HasFullName(const TrueTypeFontInfo& info, std::u16string_view face, bool ignoreCase) {
  if (!info.has(kTTName)) return false;
  const std::span<const BYTE> name = info.table(kTTName);
  if (name.size() < 6) return false;
  const uint64_t count = TTU16(name.data() + 2);
  const uint64_t strings = TTU16(name.data() + 4);
  if (!TTFits(name.size(), 6, count * 12)) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const BYTE* r = name.data() + 6 + i * 12;
    if (TTU16(r) != 3 || TTU16(r + 6) != 4) continue;
    const uint64_t length = TTU16(r + 8);
    const uint64_t at = strings + TTU16(r + 10);
    if (length % 2 != 0 || length / 2 != face.size() || !TTFits(name.size(), at, length)) continue;
    bool same = true;
    for (size_t c = 0; c < face.size() && same; ++c) {
      const char16_t stored = static_cast<char16_t>(TTU16(name.data() + at + c * 2));
      same = ignoreCase ? FoldLetter(stored) == FoldLetter(face[c]) : stored == face[c];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

bool FindCollectionMemberByName(std::span<const BYTE> image, std::u16string_view face,
                                uint64_t* fontOffset, bool ignoreCase) {
  uint32_t count = 0;
  if (!CollectionMembers(image, &count)) return false;
  // Every member may point at one directory of 65535 entries, or one name
  // table of 65535 records: the work of the search is bounded in entries
  // and records read, far above what real collections hold, so that such a
  // file ends the search instead of stalling the job.
  uint64_t budget = kCollectionSearchEntries;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = TTU32(image.data() + 12 + uint64_t{i} * 4);
    const uint64_t entries =
        1 + (TTFits(image.size(), offset, 12) ? TTU16(image.data() + offset + 4) : 0);
    if (entries > budget) return false;
    budget -= entries;
    TrueTypeFontInfo info;
    if (!IndexTrueTypeTables(image, offset, &info)) continue;
    const uint64_t names = NameRecordCount(info);
    if (names > budget) return false;
    budget -= names;
    if (HasFullName(info, face, ignoreCase)) {
      *fontOffset = offset;
      return true;
    }
  }
  return false;
}

bool CheckTrueTypeCollection(std::span<const BYTE> image, std::u16string_view face,
                             uint64_t* fontOffset) {
  *fontOffset = 0;
  if (TTFits(image.size(), 0, 4) && TTU32(image.data()) == kTagTtcf)
    // Offset 0 of a collection is its own header, not a font: without the
    // wanted member there is nothing to send as outlines.
    return FindCollectionMemberByName(image, face, fontOffset);
  return true;
}

bool IndexTrueTypeTables(std::span<const BYTE> image, uint64_t fontOffset, TrueTypeFontInfo* info) {
  *info = TrueTypeFontInfo{};
  info->image = image;
  info->fontOffset = fontOffset;
  if (!TTFits(image.size(), fontOffset, 12)) return false;
  const uint64_t numTables = TTU16(image.data() + fontOffset + 4);
  if (!TTFits(image.size(), fontOffset + 12, numTables * 16)) return false;
  for (uint64_t i = 0; i < numTables; ++i) {
    const BYTE* entry = image.data() + fontOffset + 12 + i * 16;
    const uint32_t offset = TTU32(entry + 8), length = TTU32(entry + 12);
    for (size_t slot = 0; slot < kTTTableCount; ++slot) {
      if (info->entries[slot] != nullptr || !TagMatches(entry, slot)) continue;
      // A table outside the image makes the whole font unusable: half a
      // font would send the printer bytes that are not the font's.
      if (!TTFits(image.size(), offset, length)) {
        *info = TrueTypeFontInfo{};
        return false;
      }
      info->entries[slot] = entry;
      info->offsets[slot] = offset;
      info->lengths[slot] = length;
    }
  }
  auto copy = [&](TrueTypeTableSlot slot, BYTE* to, size_t n) {
    const std::span<const BYTE> t = info->table(slot);
    if (!t.empty()) std::memcpy(to, t.data(), std::min(n, t.size()));
  };
  if (info->has(kTTHead)) copy(kTTHead, info->head, kHeadCopySize);
  if (info->has(kTTHhea)) copy(kTTHhea, info->hhea, kHheaCopySize);
  if (info->has(kTTMaxp)) copy(kTTMaxp, info->maxp, kMaxpCopySize);
  return true;
}

bool TrueTypeFontHasFullName(std::span<const BYTE> image, uint64_t fontOffset,
                             std::u16string_view face, bool ignoreCase) {
  TrueTypeFontInfo info;
  return IndexTrueTypeTables(image, fontOffset, &info) && HasFullName(info, face, ignoreCase);
}

bool TrueTypeGlyphData(const TrueTypeFontInfo& info, WORD glyph, std::span<const BYTE>* data) {
  const WORD numGlyphs = TTU16(info.maxp + 4);
  if (glyph >= numGlyphs) return false;
  const std::span<const BYTE> loca = info.table(kTTLoca);
  const bool longOffsets = TTU16(info.head + 50) != 0;
  const uint64_t entry = longOffsets ? 4 : 2;
  if (!TTFits(loca.size(), uint64_t{glyph} * entry, 2 * entry)) return false;
  const BYTE* p = loca.data() + uint64_t{glyph} * entry;
  const uint64_t start = longOffsets ? TTU32(p) : uint64_t{TTU16(p)} * 2;
  const uint64_t end = longOffsets ? TTU32(p + 4) : uint64_t{TTU16(p + 2)} * 2;
  const std::span<const BYTE> glyf = info.table(kTTGlyf);
  if (end < start || !TTFits(glyf.size(), start, end - start)) return false;
  *data = glyf.subspan(start, end - start);
  return true;
}

bool TrueTypeGlyphMetrics(const TrueTypeFontInfo& info, WORD glyph, SHORT* leftSideBearing,
                          WORD* advanceWidth) {
  const uint64_t metrics = TTU16(info.hhea + 34);
  const std::span<const BYTE> hmtx = info.table(kTTHmtx);
  if (metrics == 0 || !TTFits(hmtx.size(), 0, metrics * 4)) return false;
  if (glyph < metrics) {
    *advanceWidth = TTU16(hmtx.data() + uint64_t{glyph} * 4);
    *leftSideBearing = static_cast<SHORT>(TTU16(hmtx.data() + uint64_t{glyph} * 4 + 2));
    return true;
  }
  const uint64_t at = metrics * 4 + (glyph - metrics) * 2;
  if (!TTFits(hmtx.size(), at, 2)) return false;
  *advanceWidth = TTU16(hmtx.data() + (metrics - 1) * 4);
  *leftSideBearing = static_cast<SHORT>(TTU16(hmtx.data() + at));
  return true;
}

bool TrueTypeComponents(std::span<const BYTE> glyph, std::vector<WORD>* components) {
  components->clear();
  if (glyph.size() < 10 || static_cast<SHORT>(TTU16(glyph.data())) >= 0) return false;
  uint64_t at = 10;
  for (;;) {
    if (!TTFits(glyph.size(), at, 4)) return false;
    const WORD flags = TTU16(glyph.data() + at);
    components->push_back(TTU16(glyph.data() + at + 2));
    uint64_t record = 4 + ((flags & kArgsAreWords) != 0 ? 4 : 2);
    if ((flags & kHaveScale) != 0)
      record += 2;
    else if ((flags & kHaveXYScale) != 0)
      record += 4;
    else if ((flags & kHaveTwoByTwo) != 0)
      record += 8;
    if (!TTFits(glyph.size(), at, record)) return false;
    at += record;
    if ((flags & kMoreComponents) == 0) return true;
  }
}
