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

bool MemberHasFullName(std::span<const BYTE> image, uint64_t offset, std::u16string_view face) {
  TrueTypeFontInfo info;
  if (!IndexTrueTypeTables(image, offset, &info) || !info.has(kTTName)) return false;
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
    for (size_t c = 0; c < face.size() && same; ++c)
      same = TTU16(name.data() + at + c * 2) == static_cast<uint16_t>(face[c]);
    if (same) return true;
  }
  return false;
}

}  // namespace

bool FindCollectionMemberByName(std::span<const BYTE> image, std::u16string_view face,
                                uint64_t* fontOffset) {
  uint32_t count = 0;
  if (!CollectionMembers(image, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = TTU32(image.data() + 12 + uint64_t{i} * 4);
    if (MemberHasFullName(image, offset, face)) {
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
