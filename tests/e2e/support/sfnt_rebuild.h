// Outline soft fonts read back from a printed stream: each font's header
// segments and its characters' glyph data collected with the PCL XL reader,
// and assembled into a small TrueType file (head, hhea, maxp, loca, glyf,
// hmtx, cmap and the header's programs) that FreeType can load, so a test
// compares the outlines the printer received with the source face's.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace e2e {

struct DownloadedGlyph {
  uint16_t index = 0;  // the TrueType glyph index the character carries
  int16_t lsb = 0;
  uint16_t advance = 0;
  std::vector<uint8_t> data;  // the glyf bytes; empty for a blank
};

struct DownloadedFont {
  std::string name;                 // "OTT100", "BTT108", ...
  std::vector<uint8_t> header;      // every ReadFontHeader block, joined
  uint8_t technology = 0;           // 1 TrueType, 254 bitmap
  uint16_t glyphCount = 0;          // the header's number of characters
  std::map<std::string, std::vector<uint8_t>> tables;  // the "GT" tables by tag
  // The characters by code, as last sent; class-1 glyphs by glyph index too
  // (components arrive under code 0xFFFF).
  std::map<uint32_t, std::vector<uint8_t>> characters;
  std::map<uint16_t, DownloadedGlyph> glyphs;
  int headers = 0;  // how many times the header was sent
  int charactersSent = 0;
  // Codes sent again after their first download (not counting 0xFFFF, the
  // code every composite's parts share).
  int codesResent = 0;
};

// Every font the stream downloads, by name; false with `error` set when the
// stream cannot be read or a font's bytes do not hold together.
bool CollectDownloadedFonts(std::span<const uint8_t> stream,
                            std::map<std::string, DownloadedFont>* fonts, std::string* error);

// The TrueType file of an outline font's downloaded glyphs (glyphs never
// sent are empty); empty with `error` set when the header lacks head or
// maxp.
std::vector<uint8_t> RebuildTrueType(const DownloadedFont& font, std::string* error);

}  // namespace e2e
