// Writes the seed corpora of truetype_fuzz and sortfile_fuzz: small fonts
// from the tests' TrueType builder, and sort files recorded the way a
// reordered job records them, each packed in sortfile_fuzz's input layout.
//   fuzz_seeds <truetype corpus folder> <sortfile corpus folder>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/support/truetype_builder.h"
#include "jobproc/support/sort_recorder.h"

namespace {

using tttest::Bytes;

// An open that fails sets the stream's fail state, which turns the write into a no-op and the
// result into false. The folder must already exist, since an ofstream creates no folders.
bool Save(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Each variant starts as a copy of the tiny font and changes one aspect, so every seed reaches a
// different branch of the readers. The first file that fails to save ends the run and leaves the
// earlier ones in place.
bool WriteFonts(const std::filesystem::path& folder) {
  using tttest::FontRecipe;
  const FontRecipe tiny = tttest::TinyFont();
  FontRecipe longLoca = tiny;
  longLoca.longLoca = true;
  FontRecipe programs = tiny;
  programs.cvt = Bytes(8, 0x11);
  programs.fpgm = Bytes(6, 0xB0);
  programs.prep = Bytes(4, 0x22);
  FontRecipe symbol = tiny;
  symbol.cmapEncoding = 0;
  // Symbol fonts keep their characters in the private range from 0xF000: 0xF041 is 0xF000 + 'A'.
  symbol.codes = {{0xF041, 1}, {0xF042, 2}, {0xF043, 3}};
  FontRecipe array = tiny;
  array.codes.clear();
  array.arrayStart = 'A';
  array.arrayGlyphs = {1, 2, 3};
  // A composite of a composite, and one that names itself.
  FontRecipe nested = tiny;
  // The numbers here count on the tiny font holding glyphs 0 to 3, so that the two pushes become 4
  // and 5. Another glyph in the tiny font would shift them, and {5} would no longer name itself.
  nested.glyphs.push_back(tttest::CompositeGlyph({3, 1}));
  nested.glyphs.push_back(tttest::CompositeGlyph({5}));
  nested.codes['D'] = 4;
  nested.codes['E'] = 5;
  FontRecipe other = tiny;
  other.fullName = u"Tiny Serif";
  const std::vector<std::pair<const char*, Bytes>> fonts = {
      {"tiny.ttf", tttest::BuildFont(tiny)},
      {"long_loca.ttf", tttest::BuildFont(longLoca)},
      {"programs.ttf", tttest::BuildFont(programs)},
      {"symbol.ttf", tttest::BuildFont(symbol)},
      {"glyph_array.ttf", tttest::BuildFont(array)},
      {"nested.ttf", tttest::BuildFont(nested)},
      {"family.ttc", tttest::BuildCollection({other, tiny})},
  };
  for (const auto& [name, bytes] : fonts)
    if (!Save(folder / name, bytes)) return false;
  return true;
}

// Recording leaves the file position past the last write, hence the seek to 0. An empty file, a
// failed seek and a failed read all give an empty result.
Bytes ReadWhole(HANDLE file) {
  const int64_t size = TempFileSize(file);
  Bytes bytes(size > 0 ? static_cast<size_t>(size) : 0);
  DWORD count = static_cast<DWORD>(bytes.size());
  if (bytes.empty() || !SeekTempFile(file, 0) || !ReadTempFile(file, bytes.data(), &count))
    return {};
  return bytes;
}

struct SortSeed {
  const char* name;
  int sheets;
  int cells;       // pages per side
  // Must select the same number as `cells`: index 3 stands for 4 pages. It has three bits in the
  // packed head, so 7 is the highest.
  int ppsIndex;    // of sortfile_fuzz's table
  bool duplex;
  bool deviceRecords;
  DWORD sortWord;
  BYTE signatureSheets;
};

bool WriteSortSeed(const std::filesystem::path& folder, const SortSeed& seed) {
  SortRecorder rec;
  if (!rec.Ok()) return false;
  // The same word goes into the packed head, so the fuzz target replays the job under the settings
  // it was recorded with.
  rec.Layout().FlagsWord = seed.sortWord;
  if (OpenSortFiles(&rec.Job()) != 1) return false;
  rec.Out("DIRECT");
  rec.Tag(TagJobHeader);
  rec.Out("HEADER");
  rec.Tag(TagEndOfSection);
  for (int s = 0; s < seed.sheets; ++s) {
    const std::string n = std::to_string(s);
    // A duplex sheet takes two recorded sides, the front with the first flag and the back with the
    // second; a simplex side carries both. Two duplex sheets give F0, B0, F1, B1.
    if (seed.duplex) {
      rec.RecordSide("F" + n, seed.cells, true, false, seed.cells);
      rec.RecordSide("B" + n, seed.cells, false, true, seed.cells);
    } else {
      rec.RecordSide("S" + n, seed.cells, true, true, seed.cells);
    }
  }
  rec.Tag(TagWatermarkHeader, 1);
  rec.Out("WMH");
  rec.Tag(TagWatermarkFooter, 1);
  rec.Out("WMF");
  rec.Tag(TagJobFooter);
  rec.Out("FOOTER");
  const Bytes index = ReadWhole(rec.State().IndexFile);
  const Bytes data = ReadWhole(rec.State().DataFile);
  Bytes packed;
  const uint32_t n = static_cast<uint32_t>(index.size());
  // Lowest byte first: a length of 300 (0x12C) is stored as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) packed.push_back(static_cast<uint8_t>(n >> (8 * i)));
  packed.push_back(static_cast<uint8_t>(seed.sortWord));
  packed.push_back(static_cast<uint8_t>(seed.sortWord >> 8));
  // Two-up duplex packs as 2 | 8 = 0x0A. Bit 5 stays clear, so the seeds replay at 600 dpi.
  packed.push_back(static_cast<uint8_t>(seed.ppsIndex | (seed.duplex ? 8 : 0) |
                                        (seed.deviceRecords ? 0x10 : 0)));
  // Counted while the sides were recorded, so it is read only after the last of them; one byte
  // holds it.
  packed.push_back(static_cast<uint8_t>(rec.State().SortSheetCount));
  packed.push_back(seed.signatureSheets);
  packed.insert(packed.end(), index.begin(), index.end());
  packed.insert(packed.end(), data.begin(), data.end());
  return !index.empty() && Save(folder / seed.name, packed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds <truetype corpus> <sortfile corpus>\n");
    return 2;
  }
  if (!WriteFonts(argv[1])) return 1;
  const SortSeed seeds[] = {
      {"simplex.bin", 3, 1, 1, false, false, 0x0001, 0},
      {"duplex_two_up.bin", 2, 2, 2, true, false, 0x0C02, 0},
      {"reversed.bin", 3, 1, 1, true, false, 0x0C01 | 0x0400 | 0x0800, 0},
      {"signature.bin", 4, 2, 2, true, false, 0x0004, 2},
      {"blank_sides.bin", 3, 4, 3, true, false, 0x8003, 0},
      {"device_records.bin", 2, 1, 1, false, true, 0x0001, 0},
  };
  for (const SortSeed& seed : seeds)
    if (!WriteSortSeed(argv[2], seed)) return 1;
  return 0;
}
