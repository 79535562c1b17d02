// Section chain of the compiled description, its name tables and the
// bounds-checked access to array elements.
#include "library/compiled/bdd_format.h"

#include <cstring>

namespace {

// Section header offsets in chain order; the end header comes last.
constexpr size_t SectionOffsets[] = {BddSection0Offset, BddSection1Offset, BddSection2Offset,
                                     BddSection3Offset, BddEndSectionOffset};

// Builds the header in a local and copies it in as bytes, since chain offsets such as 2323 are not
// aligned. The value-initialisation is what keeps Checksum and Reserved at zero.
void PutSectionHeader(uint8_t* at, int16_t id, int16_t dataOffset, int16_t dataLength) {
  BddSectionHeader header{};
  header.Id = id;
  header.DataOffset = dataOffset;
  header.DataLength = dataLength;
  header.Magic = BddSectionMagic;
  std::memcpy(at, &header, sizeof header);
}

// Folds only A to Z, independent of the locale; any other character, including one outside ASCII,
// comes back unchanged and so matches only itself.
template <typename Char>
constexpr Char FoldAscii(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

// Equal without regard to ASCII case and in full length.
template <typename Char>
constexpr bool SameName(std::basic_string_view<Char> a, std::string_view b) {
  // Rejects prefixes, so "auto" does not match "autoselect", and keeps the index into b within
  // range below.
  if (a.size() != b.size()) return false;
  // The bytes of b are taken as unsigned so that one above 0x7F is not sign-extended when Char is
  // a UTF-16 unit.
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != static_cast<Char>(FoldAscii(static_cast<unsigned char>(b[i]))))
      return false;
  return true;
}

// One row of a name table; several names may share a code, as "cassette" and "casette" both give
// 14.
struct NamedCode {
  std::string_view Name;
  uint16_t Code;
};

// Windows paper-source bin numbers of the slot names, in lookup order.
constexpr NamedCode BinCodes[] = {
    {"upper", 1},     {"onlyone", 1},         {"lower", 2},       {"middle", 3},
    {"manual", 4},    {"envelope", 5},        {"man_env", 6},     {"autoselect", 7},
    {"tractor", 8},   {"small_fmt", 9},       {"large_fmt", 10},  {"large_cap", 11},
    {"cassette", 14}, {"formsource", 15},     {"manual feed", 4}, {"manual envelope feed", 6},
    {"auto", 7},      {"large capacity", 11}, {"casette", 14},
};
static_assert(std::size(BinCodes) == 19);

// AutoMatchROM has code 0, which is also the answer for an unknown name, so callers can't tell the
// two apart.
constexpr NamedCode FontMappingCodes[] = {
    {"AutoMatchROM", 0}, {"ForceHost", 1}, {"ForceROM", 2},
    {"UserSub", 3},      {"Suppress", 4},  {"AutoMatchHost", 5},
};

// Code 0 is a real dither here, which is why a failed lookup has to answer -1 instead.
constexpr NamedCode StandardDithers[] = {
    {"KVN_Fine", 0}, {"LJ_HighContrast", 1}, {"MS_None", 2},    {"MS_Coarse", 3},
    {"MS_Fine", 4},  {"MS_LineArt", 5},      {"PS_Cluster", 6}, {"KVN_Gray64", 7},
};

// Linear search in table order. The result points into the static table, so it stays valid and is
// not freed.
template <typename Char, size_t N>
const NamedCode* FindName(const NamedCode (&table)[N], std::basic_string_view<Char> name) {
  for (const NamedCode& row : table)
    if (SameName(name, row.Name)) return &row;
  return nullptr;
}

// The array's element count, or 0 when the descriptor is absent or negative.
int64_t CountOf(const BddArray* array) {
  // Widened to 64 bits so that the sums and products of counts below can't overflow an int.
  return (array == nullptr || array->Count < 0) ? 0 : array->Count;
}

}  // namespace

// Each section's data run from just behind its 16-byte header up to the next header. Section 1 at
// 202 gets data offset 218 and length 346 - 202 - 16 = 128, the two custom size blocks; section 2
// gets 1961 bytes, exactly 53 descriptors of 37.
void LayoutBddBlocks(BddHeader& record) {
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  for (size_t s = 0; s + 1 < std::size(SectionOffsets); ++s) {
    const size_t at = SectionOffsets[s];
    PutSectionHeader(bytes + at, static_cast<int16_t>(s), static_cast<int16_t>(at + 16),
                     static_cast<int16_t>(SectionOffsets[s + 1] - at - 16));
  }
  // The end header carries no data; its id alone stops a walk.
  PutSectionHeader(bytes + BddEndSectionOffset, BddEndSectionId, 0, 0);
}

// Needs the headers in place, as LayoutBddBlocks writes them; an intact chain answers 5. Section 2
// holds the array descriptors, so their handles and pointers are zeroed without being freed:
// blocks still owned by the record must be released first.
int ClearBddSections(BddHeader& record) {
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  size_t at = BddSection0Offset;
  int cleared = 0;
  // A header must lie wholly inside the record, and the chain must move
  // forward, so a damaged image can neither be overrun nor loop the walk.
  while (at < BddSectionLimit && at + sizeof(BddSectionHeader) <= sizeof(BddHeader)) {
    BddSectionHeader header;
    // Works on a copy, so the checks after the memset still see the header's own values.
    std::memcpy(&header, bytes + at, sizeof header);
    if ((header.Id < 0 || header.Id > 4) && header.Id != BddEndSectionId) break;
    if (header.DataOffset < 0 || header.DataLength < 0) break;
    const size_t end =
        static_cast<size_t>(header.DataOffset) + static_cast<size_t>(header.DataLength);
    // The end of one section's data is where the next header is expected, so this bounds both the
    // clearing and the next step. Section 3 ends at 2355 and passes.
    if (end >= BddSectionLimit) break;
    std::memset(bytes + header.DataOffset, 0, static_cast<size_t>(header.DataLength));
    ++cleared;
    // The end header has offset and length 0, so it is counted before the walk stops here.
    if (header.Id == BddEndSectionId || end <= at) break;
    at = end;
  }
  return cleared;
}

uint16_t BddBinCodeForName(std::string_view name) {
  const NamedCode* row = FindName(BinCodes, name);
  return row == nullptr ? 0 : row->Code;
}

uint16_t BddBinCodeForName(std::u16string_view name) {
  const NamedCode* row = FindName(BinCodes, name);
  return row == nullptr ? 0 : row->Code;
}

uint16_t BddFontMappingCode(std::string_view name) {
  const NamedCode* row = FindName(FontMappingCodes, name);
  return row == nullptr ? 0 : row->Code;
}

uint16_t BddDownloadMethodCode(std::string_view name) {
  return SameName(name, "Outline") ? 1 : 0;
}

int BddStandardDitherId(std::string_view name) {
  const NamedCode* row = FindName(StandardDithers, name);
  return row == nullptr ? -1 : row->Code;
}

BddArray* BddGetArray(BddHeader& record, int k) {
  return (k < 0 || k >= BddArrayCount) ? nullptr : &record.Arrays[k];
}

const BddArray* BddGetArray(const BddHeader& record, int k) {
  return (k < 0 || k >= BddArrayCount) ? nullptr : &record.Arrays[k];
}

// Data is set only while the block is locked, so an unmapped array gives an empty span. The span
// is writable even from a const descriptor and must not be used after the unlock.
std::span<uint8_t> BddArrayBytes(const BddArray& array) {
  if (array.Data == nullptr || array.TotalBytes <= 0) return {};
  return {static_cast<uint8_t*>(array.Data), static_cast<size_t>(array.TotalBytes)};
}

std::span<uint8_t> BddArrayRun(const BddArray& array, uint64_t offset, uint64_t length) {
  std::span<uint8_t> all = BddArrayBytes(array);
  // Comparing with the remaining size avoids offset + length, which could wrap around.
  if (offset > all.size() || length > all.size() - offset) return {};
  return all.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
}

// Count and TotalBytes are checked separately because a stored descriptor may disagree with
// itself: with Count 3, ElementSize 10 and TotalBytes 25, element 2 would need bytes 20 to 29 and
// is refused.
std::span<uint8_t> BddElement(const BddArray& array, int index) {
  if (index < 0 || index >= array.Count || array.ElementSize <= 0) return {};
  const uint64_t size = static_cast<uint64_t>(array.ElementSize);
  return BddArrayRun(array, size * static_cast<uint64_t>(index), size);
}

std::span<uint8_t> BddElement(const BddHeader& record, int k, int index) {
  const BddArray* array = BddGetArray(record, k);
  return array == nullptr ? std::span<uint8_t>() : BddElement(*array, index);
}

PaperRecord* BddPaperRecord(const BddHeader& record, int paper, bool landscape) {
  const BddArray& array = record.Arrays[BddArrayIndex::PaperRecords];
  const int64_t count = CountOf(&array);
  if (paper < 0 || paper >= count) return nullptr;
  // Steps in single 44-byte records, not in the array's ElementSize, which covers both
  // orientations. With 3 papers, paper 1 in landscape is slot 4, at byte 176.
  const uint64_t slot = static_cast<uint64_t>(landscape ? count + paper : paper);
  std::span<uint8_t> run = BddArrayRun(array, slot * sizeof(PaperRecord), sizeof(PaperRecord));
  return run.empty() ? nullptr : reinterpret_cast<PaperRecord*>(run.data());
}

PagePixelEntry* BddPagePixels(const BddHeader& record, int paper, int resolution, bool landscape) {
  const int64_t papers = CountOf(&record.Arrays[BddArrayIndex::PaperRecords]);
  const int64_t resolutions = CountOf(&record.Arrays[BddArrayIndex::Resolutions]);
  const BddArray& pixels = record.Arrays[BddArrayIndex::PagePixels];
  if (paper < 0 || paper >= papers || resolution < 0 || resolution >= resolutions) return nullptr;
  // The landscape block starts after Count entries; that is only the right
  // place when Count really is P * R.
  if (CountOf(&pixels) != papers * resolutions) return nullptr;
  // With 3 papers and 2 resolutions, paper 1 at resolution 1 is entry 3 in portrait and 6 + 3 = 9
  // in landscape, at byte 72. Count covers the portrait half only, so the run is checked against
  // TotalBytes.
  const int64_t index = (landscape ? papers * resolutions : 0) + paper * resolutions + resolution;
  std::span<uint8_t> run = BddArrayRun(
      pixels, static_cast<uint64_t>(index) * sizeof(PagePixelEntry), sizeof(PagePixelEntry));
  return run.empty() ? nullptr : reinterpret_cast<PagePixelEntry*>(run.data());
}

uint16_t BddWordAt(const BddHeader& record, int k, int index, uint16_t fallback) {
  std::span<uint8_t> element = BddElement(record, k, index);
  if (element.size() < sizeof(uint16_t)) return fallback;
  uint16_t value;
  // Copied out because the element may not be aligned for a 16-bit read.
  std::memcpy(&value, element.data(), sizeof value);
  return value;
}
