/*
 * Serializes soft-font headers and character heads into byte buffers; nothing here talks to the
 * device. The header builders append to a growing vector through the big-endian Put helpers, while
 * the character heads have a fixed size and are filled in place. The outline header is the
 * involved one: it chooses the tables first, because the segment size and every directory offset
 * must be known before the first table byte is written.
 */
#include "graphics/text/softfont/softfont_format.h"

#include <algorithm>
#include <cstring>

namespace {

void PutU16(std::vector<BYTE>& out, uint32_t v) {
  out.push_back(static_cast<BYTE>(v >> 8));
  out.push_back(static_cast<BYTE>(v));
}
// Only the low 32 bits are written, so a caller with a larger value must reject it first, as the
// outline header does for its segment size.
void PutU32(std::vector<BYTE>& out, uint64_t v) {
  PutU16(out, static_cast<uint32_t>(v >> 16) & 0xFFFF);
  PutU16(out, static_cast<uint32_t>(v) & 0xFFFF);
}
void PutBytes(std::vector<BYTE>& out, const BYTE* p, size_t n) {
  out.insert(out.end(), p, p + n);
}
void PutFixedPart(std::vector<BYTE>& out, BYTE orientation, BYTE technology, WORD characters) {
  out.push_back(0);  // format
  out.push_back(orientation);
  PutU16(out, kSoftFontSymbolSet);
  out.push_back(technology);
  out.push_back(0);  // variety
  PutU16(out, characters);
}
void PutTerminator(std::vector<BYTE>& out) {
  PutU16(out, 0xFFFF);
  PutU32(out, 0);
}

}  // namespace

// A length of 5 gives 8, and 8 stays 8. The sum is done in 64 bits so that a table length close to
// 4 GB cannot wrap to a small number.
uint64_t PaddedTableLength(uint64_t length) {
  return (length + 3) & ~uint64_t{3};
}

void ZeroFillRange(BYTE* buffer, size_t from, size_t to) {
  while (from < to) {
    const size_t piece = std::min<size_t>(to - from, 0xFFFF);
    std::memset(buffer + from, 0, piece);
    from += piece;
  }
}

std::array<BYTE, kBitmapFontHeaderSize> BuildBitmapFontHeader(BYTE orientation, WORD xResolution,
                                                              WORD yResolution) {
  std::vector<BYTE> out;
  // The character count is the bytes 0x10 0x00 for every bitmap page.
  PutFixedPart(out, orientation, kFontTechBitmap, 0x1000);
  PutU16(out, 'B' << 8 | 'R');
  PutU32(out, 4);
  PutU16(out, xResolution);
  PutU16(out, yResolution);
  PutTerminator(out);
  // The parts add up to exactly the array: 8 fixed bytes, a 6-byte segment head, two 2-byte
  // resolutions and the 6-byte terminator make 24. The copy has no bound of its own, so adding a
  // field means raising kBitmapFontHeaderSize as well.
  std::array<BYTE, kBitmapFontHeaderSize> header{};
  std::copy(out.begin(), out.end(), header.begin());
  return header;
}

bool BuildTrueTypeFontHeader(const TrueTypeFontInfo& info, std::vector<BYTE>* header) {
  header->clear();
  // Both tables are written from the fixed-size copies in info, so a shorter table would go out
  // padded with zeros that the font never had.
  if (!info.has(kTTHead) || !info.has(kTTMaxp) || info.lengths[kTTHead] < kHeadCopySize ||
      info.lengths[kTTMaxp] < kMaxpCopySize)
    return false;
  struct Entry {
    const BYTE* source;  // directory entry, null for gdir
    const BYTE* data;
    uint64_t length;  // bytes copied
  };
  std::vector<Entry> entries;
  auto whole = [&](TrueTypeTableSlot t) {
    if (info.has(t)) entries.push_back({info.entries[t], info.table(t).data(), info.lengths[t]});
  };
  whole(kTTCvt);
  whole(kTTFpgm);
  // This entry, with no source and no data, stands for gdir. Its place between fpgm and head keeps
  // the directory in ascending tag order, as TrueType directories are sorted.
  entries.push_back({nullptr, nullptr, 0});
  entries.push_back({info.entries[kTTHead], info.head, kHeadCopySize});
  entries.push_back({info.entries[kTTMaxp], info.maxp, kMaxpCopySize});
  whole(kTTPrep);

  // The size covers the 12-byte offset table, 16 bytes per directory entry and the padded tables.
  // With all six entries the data starts at 12 + 96 = 108; if cvt comes first with 5 bytes, the
  // next table starts at 116.
  uint64_t gtSize = 12 + 16 * uint64_t{entries.size()};
  for (const Entry& e : entries) gtSize += PaddedTableLength(e.length);
  // The segment's size field is 32 bits; a font this large is not sent.
  if (gtSize > 0xFFFFFFFFu) return false;
  const WORD numGlyphs = TTU16(info.maxp + 4);

  std::vector<BYTE>& out = *header;
  out.reserve(kFontHeaderFixedSize + 2 * kFontSegmentHeadSize + gtSize);
  PutFixedPart(out, 0, kFontTechTrueType, numGlyphs);
  PutU16(out, 'G' << 8 | 'T');
  PutU32(out, gtSize);
  const BYTE* offsetTable = info.image.data() + info.fontOffset;
  PutBytes(out, offsetTable, 4);
  PutU16(out, static_cast<uint32_t>(entries.size()));
  PutBytes(out, offsetTable + 6, 6);
  // This offset counts from the start of the segment data, and must advance by the same padded
  // lengths, in the same order, as the copy loop below.
  uint64_t at = 12 + 16 * uint64_t{entries.size()};
  for (const Entry& e : entries) {
    if (e.source == nullptr) {
      const BYTE gdir[16] = {'g', 'd', 'i', 'r'};
      PutBytes(out, gdir, sizeof gdir);
      continue;
    }
    PutBytes(out, e.source, 8);  // tag, checksum
    PutU32(out, at);
    PutBytes(out, e.source + 12, 4);  // the font's own length
    at += PaddedTableLength(e.length);
  }
  for (const Entry& e : entries) {
    if (e.source == nullptr) continue;
    const size_t from = out.size();
    out.resize(from + PaddedTableLength(e.length));
    if (e.length != 0) std::memcpy(out.data() + from, e.data, e.length);
    ZeroFillRange(out.data(), from + e.length, out.size());
  }
  PutTerminator(out);
  return true;
}

bool BuildTrueTypeCharHead(uint64_t dataLength, SHORT leftSideBearing, WORD advanceWidth,
                           WORD glyphIndex, std::array<BYTE, kCharHeadSize>* head) {
  // The 16-bit limit includes the 8 bytes before the outline, so the longest glyph that fits has
  // 65527 bytes of data.
  const uint64_t size = dataLength + kTrueTypeCharSizeBase;
  if (size > 0xFFFF) return false;
  const WORD lsb = static_cast<WORD>(leftSideBearing);
  *head = {1,
           1,
           static_cast<BYTE>(size >> 8),
           static_cast<BYTE>(size),
           static_cast<BYTE>(lsb >> 8),
           static_cast<BYTE>(lsb),
           static_cast<BYTE>(advanceWidth >> 8),
           static_cast<BYTE>(advanceWidth),
           static_cast<BYTE>(glyphIndex >> 8),
           static_cast<BYTE>(glyphIndex)};
  return true;
}

std::array<BYTE, kCharHeadSize> BlankTrueTypeChar() {
  // The size field is 8, which is the counted head bytes with no outline after them.
  return {1, 1, 0, 8, 0, 0, 0, 0, 0, 0};
}

std::array<BYTE, kCharHeadSize> BlankBitmapChar() {
  return {};
}
