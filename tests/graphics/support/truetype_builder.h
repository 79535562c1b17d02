// Small TrueType fonts made in the test: a table directory, head, hhea,
// maxp, hmtx, loca, glyf, a format-4 cmap, a name table with the full
// name, optional cvt/fpgm/prep, and collections of such fonts. Each part
// can be left out or spoiled to make the malformed cases.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tttest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}
inline void Set16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
inline void Set32(Bytes& b, size_t at, uint32_t v) {
  Set16(b, at, v >> 16);
  Set16(b, at + 2, v & 0xFFFF);
}
inline uint32_t Get16(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b.at(at) << 8 | b.at(at + 1));
}
inline uint32_t Get32(const Bytes& b, size_t at) {
  return Get16(b, at) << 16 | Get16(b, at + 2);
}

// A simple glyph of `n` bytes: one contour, a recognisable fill.
inline Bytes SimpleGlyph(size_t n, uint8_t fill) {
  Bytes g(n, fill);
  if (n >= 2) Set16(g, 0, 1);
  return g;
}

// A composite glyph of the given component glyphs (byte arguments, no
// scale), MORE_COMPONENTS set on all but the last.
inline Bytes CompositeGlyph(const std::vector<uint16_t>& components) {
  Bytes g;
  Put16(g, 0xFFFF);  // numberOfContours -1
  for (int i = 0; i < 4; ++i) Put16(g, 0);
  for (size_t i = 0; i < components.size(); ++i) {
    Put16(g, i + 1 < components.size() ? 0x0020 : 0);
    Put16(g, components[i]);
    g.push_back(1);
    g.push_back(2);
  }
  return g;
}

struct FontRecipe {
  std::vector<Bytes> glyphs;
  // (advance, lsb) for the first entries; the rest get lsb only.
  std::vector<std::pair<uint16_t, int16_t>> hMetrics;
  std::vector<int16_t> extraLsb;
  bool longLoca = false;
  // Single-code segments code -> glyph through idDelta.
  std::map<uint16_t, uint16_t> codes;
  // One segment read through the glyphIdArray: its first code and glyphs.
  uint16_t arrayStart = 0;
  std::vector<uint16_t> arrayGlyphs;
  uint16_t cmapEncoding = 1;
  uint16_t cmapFormat = 4;
  std::u16string fullName;
  Bytes cvt, fpgm, prep;
  size_t headLength = 54;
  size_t maxpLength = 32;
  bool withCmap = true, withHhea = true, withHmtx = true, withLoca = true, withGlyf = true;
};

inline Bytes HeadTable(const FontRecipe& s) {
  Bytes t(std::max<size_t>(s.headLength, 54), 0);
  Set32(t, 0, 0x00010000);
  Set32(t, 12, 0x5F0F3CF5);  // magic
  Set16(t, 18, 2048);        // unitsPerEm
  Set16(t, 50, s.longLoca ? 1 : 0);
  for (size_t i = 0; i < 54; ++i) t[i] = static_cast<uint8_t>(t[i] | (i >= 20 && i < 36 ? i : 0));
  t.resize(s.headLength);
  return t;
}

inline Bytes CmapTable(const FontRecipe& s) {
  struct Seg {
    uint16_t start, end, delta, rangeOffset;
  };
  std::vector<Seg> segs;
  for (auto [code, glyph] : s.codes)
    segs.push_back({code, code, static_cast<uint16_t>(glyph - code), 0});
  const bool array = !s.arrayGlyphs.empty();
  if (array)
    segs.push_back(
        {s.arrayStart, static_cast<uint16_t>(s.arrayStart + s.arrayGlyphs.size() - 1), 0, 1});
  std::sort(segs.begin(), segs.end(), [](const Seg& a, const Seg& b) { return a.start < b.start; });
  segs.push_back({0xFFFF, 0xFFFF, 1, 0});
  const size_t n = segs.size();
  // The array segment's idRangeOffset points from its own word to the
  // glyphIdArray's start.
  for (size_t i = 0; i < n; ++i)
    if (segs[i].rangeOffset == 1) segs[i].rangeOffset = static_cast<uint16_t>((n - i) * 2);
  Bytes sub;
  Put16(sub, s.cmapFormat);
  Put16(sub, 0);  // length, set below
  Put16(sub, 0);
  Put16(sub, n * 2);
  Put16(sub, 0);
  Put16(sub, 0);
  Put16(sub, 0);
  for (const Seg& g : segs) Put16(sub, g.end);
  Put16(sub, 0);
  for (const Seg& g : segs) Put16(sub, g.start);
  for (const Seg& g : segs) Put16(sub, g.delta);
  for (const Seg& g : segs) Put16(sub, g.rangeOffset);
  for (uint16_t g : s.arrayGlyphs) Put16(sub, g);
  Set16(sub, 2, sub.size());
  Bytes t;
  Put16(t, 0);
  Put16(t, 1);
  Put16(t, 3);
  Put16(t, s.cmapEncoding);
  Put32(t, 12);
  t.insert(t.end(), sub.begin(), sub.end());
  return t;
}

inline Bytes NameTable(const std::u16string& fullName) {
  Bytes t;
  Put16(t, 0);
  Put16(t, 1);
  Put16(t, 18);
  Put16(t, 3);
  Put16(t, 1);
  Put16(t, 0x409);
  Put16(t, 4);
  Put16(t, fullName.size() * 2);
  Put16(t, 0);
  for (char16_t c : fullName) Put16(t, c);
  return t;
}

// The font's tables by tag.
inline std::map<std::string, Bytes> FontTables(const FontRecipe& s) {
  std::map<std::string, Bytes> tables;
  tables["head"] = HeadTable(s);
  Bytes maxp(std::max<size_t>(s.maxpLength, 32), 0);
  Set32(maxp, 0, 0x00010000);
  Set16(maxp, 4, s.glyphs.size());
  maxp.resize(s.maxpLength);
  tables["maxp"] = maxp;
  if (s.withHhea) {
    Bytes hhea(36, 0);
    Set32(hhea, 0, 0x00010000);
    Set16(hhea, 34, s.hMetrics.size());
    tables["hhea"] = hhea;
  }
  if (s.withHmtx) {
    Bytes hmtx;
    for (auto [advance, lsb] : s.hMetrics) {
      Put16(hmtx, advance);
      Put16(hmtx, static_cast<uint16_t>(lsb));
    }
    for (int16_t lsb : s.extraLsb) Put16(hmtx, static_cast<uint16_t>(lsb));
    tables["hmtx"] = hmtx;
  }
  Bytes glyf, loca;
  uint32_t at = 0;
  auto locaEntry = [&](uint32_t v) {
    if (s.longLoca)
      Put32(loca, v);
    else
      Put16(loca, v / 2);
  };
  for (const Bytes& g : s.glyphs) {
    locaEntry(at);
    glyf.insert(glyf.end(), g.begin(), g.end());
    while (glyf.size() % 2 != 0) glyf.push_back(0);
    at = static_cast<uint32_t>(glyf.size());
  }
  locaEntry(at);
  if (s.withLoca) tables["loca"] = loca;
  if (s.withGlyf) tables["glyf"] = glyf;
  if (s.withCmap) tables["cmap"] = CmapTable(s);
  if (!s.fullName.empty()) tables["name"] = NameTable(s.fullName);
  if (!s.cvt.empty()) tables["cvt "] = s.cvt;
  if (!s.fpgm.empty()) tables["fpgm"] = s.fpgm;
  if (!s.prep.empty()) tables["prep"] = s.prep;
  return tables;
}

inline uint32_t Checksum(const Bytes& t) {
  uint32_t sum = 0;
  for (size_t i = 0; i < t.size(); ++i) sum += static_cast<uint32_t>(t[i]) << (24 - 8 * (i % 4));
  return sum;
}

// A font whose table offsets count from `base` (its place in a collection).
inline Bytes BuildFont(const FontRecipe& s, uint32_t base = 0) {
  const auto tables = FontTables(s);
  Bytes f;
  Put32(f, 0x00010000);
  Put16(f, tables.size());
  Put16(f, 0x80);  // searchRange etc.: kept as they stand
  Put16(f, 3);
  Put16(f, 0x20);
  uint32_t at = static_cast<uint32_t>(12 + 16 * tables.size());
  for (const auto& [tag, data] : tables) {
    f.insert(f.end(), tag.begin(), tag.end());
    Put32(f, Checksum(data));
    Put32(f, base + at);
    Put32(f, data.size());
    at += static_cast<uint32_t>((data.size() + 3) & ~size_t{3});
  }
  for (const auto& [tag, data] : tables) {
    f.insert(f.end(), data.begin(), data.end());
    while (f.size() % 4 != 0) f.push_back(0);
  }
  return f;
}

// Where the directory entry of `tag` is in a font built at offset `base`.
inline size_t EntryOf(const Bytes& file, size_t base, const std::string& tag) {
  const uint32_t n = Get16(file, base + 4);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t e = base + 12 + i * 16;
    if (std::equal(tag.begin(), tag.end(), file.begin() + e)) return e;
  }
  return 0;
}

inline Bytes BuildCollection(const std::vector<FontRecipe>& members) {
  Bytes c;
  Put32(c, 0x74746366);
  Put32(c, 0x00010000);
  Put32(c, members.size());
  const size_t headerEnd = 12 + 4 * members.size();
  c.resize(headerEnd, 0);
  for (size_t i = 0; i < members.size(); ++i) {
    while (c.size() % 4 != 0) c.push_back(0);
    const uint32_t base = static_cast<uint32_t>(c.size());
    Set32(c, 12 + 4 * i, base);
    const Bytes f = BuildFont(members[i], base);
    c.insert(c.end(), f.begin(), f.end());
  }
  return c;
}

// A tiny font of four glyphs: .notdef, 'A' (12 bytes), 'B' (20 bytes) and
// a composite of A and B; two hMetrics, so glyphs 2 and 3 take lsb only.
inline FontRecipe TinyFont() {
  FontRecipe s;
  s.glyphs = {Bytes{}, SimpleGlyph(12, 0xA1), SimpleGlyph(20, 0xB2), CompositeGlyph({1, 2})};
  s.hMetrics = {{500, 10}, {1200, -30}};
  s.extraLsb = {77, 88};
  s.codes = {{'A', 1}, {'B', 2}, {'C', 3}};
  s.fullName = u"Tiny Sans";
  return s;
}

}  // namespace tttest
