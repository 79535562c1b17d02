// Reading the TrueType file image the engine hands over: the collection
// header, the table directory of one font, and the tables the soft-font
// download copies. The image comes from outside the driver, so every
// offset and length is checked against the image's size (in 64 bits)
// before it is followed; a font that does not hold together is not indexed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "winplat/types.h"

enum TrueTypeTableSlot : size_t {
  kTTCmap,
  kTTCvt,
  kTTFpgm,
  kTTGlyf,
  kTTHead,
  kTTHhea,
  kTTHmtx,
  kTTLoca,
  kTTMaxp,
  kTTName,
  kTTPrep,
  kTTOS2,
  kTTTableCount
};

inline constexpr size_t kHeadCopySize = 54;
inline constexpr size_t kHheaCopySize = 36;
inline constexpr size_t kMaxpCopySize = 32;

struct TrueTypeFontInfo {
  std::span<const BYTE> image;
  uint64_t fontOffset = 0;  // of the font's offset table in the image
  // The directory entry of each table (16 bytes in the image), null when
  // the font has none; offset and length are the entry's, checked to lie
  // inside the image.
  const BYTE* entries[kTTTableCount] = {};
  uint32_t offsets[kTTTableCount] = {};
  uint32_t lengths[kTTTableCount] = {};
  BYTE head[kHeadCopySize] = {};
  BYTE hhea[kHheaCopySize] = {};
  BYTE maxp[kMaxpCopySize] = {};

  bool has(TrueTypeTableSlot t) const { return entries[t] != nullptr; }
  std::span<const BYTE> table(TrueTypeTableSlot t) const {
    return has(t) ? image.subspan(offsets[t], lengths[t]) : std::span<const BYTE>{};
  }
};

// Big-endian reads of a checked span.
inline uint16_t TTU16(const BYTE* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t TTU32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Whether [at, at + n) lies inside a buffer of `size` bytes.
inline bool TTFits(uint64_t size, uint64_t at, uint64_t n) {
  return at <= size && n <= size - at;
}

// The offset of the font to download: 0 for a single font; for a
// collection ("ttcf") the member whose full name is `face`. False for a
// collection without such a member or a malformed collection header.
bool CheckTrueTypeCollection(std::span<const BYTE> image, std::u16string_view face,
                             uint64_t* fontOffset);
// The first member of a collection with a "name" record (platform 3, name
// id 4) equal to `face`, case-sensitively unless `ignoreCase`. False for a
// collection of no members or a malformed header.
bool FindCollectionMemberByName(std::span<const BYTE> image, std::u16string_view face,
                                uint64_t* fontOffset, bool ignoreCase = false);
// Whether the font at `fontOffset` has a "name" record (platform 3, name id
// 4) equal to `face`, case-sensitively or ignoring case.
bool TrueTypeFontHasFullName(std::span<const BYTE> image, uint64_t fontOffset,
                             std::u16string_view face, bool ignoreCase);
// Indexes the font's tables at `fontOffset`. False when the offset table or
// any directory entry does not fit the image.
bool IndexTrueTypeTables(std::span<const BYTE> image, uint64_t fontOffset, TrueTypeFontInfo* info);

// The bytes of glyph `glyph` in glyf, from loca; false when the index is
// not below maxp's count or the range does not fit loca or glyf (an end
// before its start included).
bool TrueTypeGlyphData(const TrueTypeFontInfo& info, WORD glyph, std::span<const BYTE>* data);
// The glyph's left side bearing and advance width from hmtx (a glyph past
// the long metrics takes the last advance); false when hmtx lacks them.
bool TrueTypeGlyphMetrics(const TrueTypeFontInfo& info, WORD glyph, SHORT* leftSideBearing,
                          WORD* advanceWidth);
// The glyph indexes of a composite glyph's components in order; false for a
// glyph that is not composite or whose component records run past its data.
bool TrueTypeComponents(std::span<const BYTE> glyph, std::vector<WORD>* components);
