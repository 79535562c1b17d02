// Reading downloaded fonts back from a stream and building a TrueType file
// of them. Every length is checked against the bytes there.
#include "e2e/support/sfnt_rebuild.h"

#include <algorithm>

#include "tools/pxldump/pxl_job.h"
#include "tools/pxldump/pxl_tables.h"

namespace e2e {
namespace {

// Gathers the font operators of a parsed stream into DownloadedFont entries keyed by font name,
// then lays one entry out as a TrueType file. CollectDownloadedFonts joins the header pieces and
// hands them to ReadHeader at the end operator, which splits them into tables, while the character
// operators fill the glyph map. RebuildTrueType depends on the head and maxp tables and the glyphs
// found that way, so collection comes first. The big-endian helpers check no bounds; their callers
// compare sizes beforehand.
constexpr uint8_t kBeginFontHeader = 0x4F, kReadFontHeader = 0x50, kBeginChar = 0x52,
                  kReadChar = 0x53;

uint16_t U16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{U16(b, at)} << 16 | U16(b, at + 2);
}
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}
void Set16(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  (*out)[at] = static_cast<uint8_t>(v >> 8);
  (*out)[at + 1] = static_cast<uint8_t>(v);
}

// The header's fixed part and its "GT" tables.
bool ReadHeader(DownloadedFont* font, std::string* error) {
  const std::span<const uint8_t> h = font->header;
  if (h.size() < 8) {
    *error = font->name + ": a header of " + std::to_string(h.size()) + " bytes";
    return false;
  }
  font->technology = h[4];
  font->glyphCount = U16(h, 6);
  size_t at = 8;
  // A segment opens with a 2-byte id and a 4-byte size, so six bytes must remain. Running out of
  // them without meeting 0xFFFF is an error.
  while (at + 6 <= h.size()) {
    const uint16_t id = U16(h, at);
    const uint64_t size = U32(h, at + 2);
    at += 6;
    // The terminator ends the walk before its own size is tested, and bytes after it are ignored.
    if (id == 0xFFFF) return true;
    // Comparing with what is left, not adding `size` to `at`, keeps a huge size from wrapping;
    // `at` is never past the end here.
    if (size > h.size() - at) {
      *error = font->name + ": a segment runs past the header";
      return false;
    }
    if (id == ('G' << 8 | 'T')) {
      const std::span<const uint8_t> gt = h.subspan(at, size);
      // The segment is laid out like an sfnt file: 12 bytes with the table count at 4, then 16
      // bytes a table. Three tables need at least 60 bytes. The first test keeps the subtraction
      // from wrapping.
      if (gt.size() < 12 || uint64_t{U16(gt, 4)} * 16 > gt.size() - 12) {
        *error = font->name + ": a GT segment without its directory";
        return false;
      }
      for (size_t i = 0; i < U16(gt, 4); ++i) {
        const size_t entry = 12 + i * 16;
        const std::string tag(gt.begin() + static_cast<long>(entry),
                              gt.begin() + static_cast<long>(entry + 4));
        // Offsets count from the start of the segment, not of the header; the entry's checksum at
        // +4 is not looked at.
        const uint64_t offset = U32(gt, entry + 8), length = U32(gt, entry + 12);
        if (offset > gt.size() || length > gt.size() - offset) {
          *error = font->name + ": table " + tag + " runs past its segment";
          return false;
        }
        font->tables[tag].assign(gt.begin() + static_cast<long>(offset),
                                 gt.begin() + static_cast<long>(offset + length));
      }
    }
    at += size;
  }
  *error = font->name + ": a header without its terminator";
  return false;
}

}  // namespace

// Adds to what `fonts` already holds, so characters and headers of one name may come from several
// calls. After false, the entries read before the fault remain.
bool CollectDownloadedFonts(std::span<const uint8_t> stream,
                            std::map<std::string, DownloadedFont>* fonts, std::string* error) {
  const pxl::Job job = pxl::ParseJob(stream);
  if (!job.ok) {
    *error = pxl::FormatFault(job.fault);
    return false;
  }
  // Both point into the map, whose elements stay put when others are inserted. They are separate
  // because a header and a character are opened and closed by different operators.
  DownloadedFont* header = nullptr;
  DownloadedFont* chars = nullptr;
  for (const pxl::Item& item : job.items) {
    if (item.kind != pxl::ItemKind::Operator) continue;
    const pxl::Attribute* name = item.find(pxl::kFontName);
    if (item.op == kBeginFontHeader && name != nullptr) {
      header = &(*fonts)[name->value.text()];
      header->name = name->value.text();
      // A header sent again under the same name replaces the bytes and tables but leaves the
      // glyphs collected so far.
      header->header.clear();
      header->tables.clear();
      ++header->headers;
    } else if (item.op == kReadFontHeader && header != nullptr) {
      // A header may be split over several of these operators, so it is parsed only once complete.
      header->header.insert(header->header.end(), item.data.begin(), item.data.end());
    } else if (item.op == 0x51 && header != nullptr) {  // EndFontHeader
      if (!ReadHeader(header, error)) return false;
      header = nullptr;
    } else if (item.op == kBeginChar && name != nullptr) {
      chars = &(*fonts)[name->value.text()];
      chars->name = name->value.text();
    } else if (item.op == kReadChar && chars != nullptr) {
      const pxl::Attribute* code = item.find(pxl::kCharCode);
      if (code == nullptr || item.data.size() != item.dataLength) {
        *error = chars->name + ": a character without its code or whole data";
        return false;
      }
      const std::span<const uint8_t> d = item.data;
      const auto c = static_cast<uint32_t>(code->value[0]);
      // Must run before the store below, after which every code would look resent. Code 0xFFFF is
      // left out of this count.
      if (c != 0xFFFF && chars->characters.count(c) != 0) ++chars->codesResent;
      chars->characters[c] = item.data;
      ++chars->charactersSent;
      // Only characters with these two leading bytes yield a glyph; others stay in `characters`
      // alone.
      if (d.size() >= 10 && d[0] == 1 && d[1] == 1) {
        const uint16_t size = U16(d, 2);
        // The size counts from its own field: 8 bytes of size, bearing, advance and index, then
        // the outline. A size of 20 means 12 outline bytes and needs 22 bytes of data.
        if (size < 8 || size - 8u > d.size() - 10) {
          *error = chars->name + ": a class 1 character whose size is not its data";
          return false;
        }
        DownloadedGlyph g;
        g.lsb = static_cast<int16_t>(U16(d, 4));
        g.advance = U16(d, 6);
        g.index = U16(d, 8);
        g.data.assign(d.begin() + 10, d.begin() + 10 + (size - 8));
        // An empty outline never displaces a glyph already stored, but a later non-empty one does.
        if (!g.data.empty() || chars->glyphs.count(g.index) == 0) chars->glyphs[g.index] = g;
      } else if (d.size() == 8 && d[0] == 1 && d[1] == 1) {
        // A blank outline character (no glyph index of its own worth keeping).
      }
    } else if (item.op == 0x54) {  // EndChar
      chars = nullptr;
    }
  }
  return true;
}

std::vector<uint8_t> RebuildTrueType(const DownloadedFont& font, std::string* error) {
  auto head = font.tables.find("head");
  auto maxp = font.tables.find("maxp");
  if (head == font.tables.end() || head->second.size() < 54 || maxp == font.tables.end() ||
      maxp->second.size() < 32) {
    *error = font.name + ": no head or maxp in the header";
    return {};
  }
  const uint16_t count = U16(maxp->second, 4);
  std::map<std::string, std::vector<uint8_t>> tables;
  for (const char* kept : {"cvt ", "fpgm", "prep"})
    if (auto t = font.tables.find(kept); t != font.tables.end()) tables[kept] = t->second;
  tables["head"] = head->second;
  Set16(&tables["head"], 50, 1);  // long loca offsets
  tables["maxp"] = maxp->second;
  std::vector<uint8_t> glyf, loca, hmtx;
  uint16_t maxAdvance = 0;
  // Each glyph's length is the gap to the next offset. If glyph 0 has 10 bytes, it is padded to
  // 12; a missing glyph 1 then starts and ends at 12, an empty outline with zero metrics.
  for (uint32_t g = 0; g < count; ++g) {
    Put32(&loca, static_cast<uint32_t>(glyf.size()));
    auto it = font.glyphs.find(static_cast<uint16_t>(g));
    uint16_t advance = 0;
    int16_t lsb = 0;
    if (it != font.glyphs.end()) {
      glyf.insert(glyf.end(), it->second.data.begin(), it->second.data.end());
      while (glyf.size() % 4 != 0) glyf.push_back(0);
      advance = it->second.advance;
      lsb = it->second.lsb;
    }
    maxAdvance = std::max(maxAdvance, advance);
    Put16(&hmtx, advance);
    Put16(&hmtx, static_cast<uint16_t>(lsb));
  }
  // One offset more than there are glyphs, to close the last one.
  Put32(&loca, static_cast<uint32_t>(glyf.size()));
  tables["glyf"] = glyf;
  tables["loca"] = loca;
  tables["hmtx"] = hmtx;
  std::vector<uint8_t> hhea;
  Put32(&hhea, 0x00010000u);
  const int16_t yMax = static_cast<int16_t>(U16(head->second, 42));
  const int16_t yMin = static_cast<int16_t>(U16(head->second, 38));
  Put16(&hhea, static_cast<uint16_t>(yMax));  // ascender
  Put16(&hhea, static_cast<uint16_t>(yMin));  // descender
  Put16(&hhea, 0);                            // line gap
  Put16(&hhea, maxAdvance);
  for (int i = 0; i < 11; ++i) Put16(&hhea, 0);  // extents, caret, reserved, metric format
  // Equals the glyph count because hmtx holds a full advance and bearing pair for every glyph.
  Put16(&hhea, count);                           // numberOfHMetrics
  tables["hhea"] = hhea;
  // A cmap of one Unicode subtable that maps nothing: the glyphs are read
  // by index.
  std::vector<uint8_t> cmap;
  Put16(&cmap, 0);
  Put16(&cmap, 1);
  Put16(&cmap, 3);
  Put16(&cmap, 1);
  Put32(&cmap, 12);
  // Format 4, 24 bytes, with the single closing segment 0xFFFF; its delta of 1 wraps that code to
  // glyph 0.
  const uint16_t subtable[] = {4, 24, 0, 2, 2, 0, 0, 0xFFFF, 0, 0xFFFF, 1, 0};
  for (uint16_t v : subtable) Put16(&cmap, v);
  tables["cmap"] = cmap;

  std::vector<uint8_t> out;
  const auto n = static_cast<uint16_t>(tables.size());
  // The directory's binary search fields: 10 tables give power 8 and log2 3, hence 128, 3 and 32.
  uint16_t power = 1, log2 = 0;
  while (power * 2 <= n) power = static_cast<uint16_t>(power * 2), ++log2;
  Put32(&out, 0x00010000u);
  Put16(&out, n);
  Put16(&out, static_cast<uint16_t>(power * 16));
  Put16(&out, log2);
  Put16(&out, static_cast<uint16_t>(n * 16 - power * 16));
  uint32_t offset = 12 + 16u * n;
  for (const auto& [tag, data] : tables) {  // tags in ascending order
    out.insert(out.end(), tag.begin(), tag.end());
    Put32(&out, 0);
    Put32(&out, offset);
    Put32(&out, static_cast<uint32_t>(data.size()));
    // Advances by the padded size, while the entry keeps the true one. This must match the padding
    // written below, which aligns the same way since the directory ends on a multiple of 4.
    offset += static_cast<uint32_t>((data.size() + 3) / 4 * 4);
  }
  for (const auto& [tag, data] : tables) {
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  return out;
}

}  // namespace e2e
