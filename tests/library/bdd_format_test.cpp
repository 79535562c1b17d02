/*
 * Checks the routines that lay out, clear and read a BddHeader record, mostly by comparing raw
 * bytes and offsets. LaidOut builds the image the layout should leave, Zero blanks the ranges a
 * clear should touch, and whole records are compared, so a stray write shows as well. The clear
 * tests run the layout first, because the walk follows the headers it writes. The later tests
 * cover name lookups and bounded access to the arrays a record describes, where a refusal is a
 * null pointer, an empty span or the caller's default.
 */
#include "library/compiled/bdd_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// A record as raw bytes, so that tests can see every byte the routines touch.
struct RecordBytes {
  // Record() views these bytes as a BddHeader, so they need more than the one-byte alignment that
  // a uint8_t array has by itself.
  alignas(8) std::array<uint8_t, sizeof(BddHeader)> bytes;
  explicit RecordBytes(uint8_t fill) { bytes.fill(fill); }
  BddHeader& Record() { return *reinterpret_cast<BddHeader*>(bytes.data()); }
  // Stores in the machine's own byte order, while Header below spells out low byte first; the two
  // agree on a little-endian machine.
  void PutI16(size_t at, int16_t value) { std::memcpy(&bytes[at], &value, 2); }
};

// Builds a 16-byte section header by hand, so that the expected bytes do not rest on the struct
// under test: id at 0, data offset at 2, data length at 4, a fixed mark at 6 and zeros in the last
// 8. The low byte comes first, so a length of 1961, 0x07A9, is stored as A9 07.
std::array<uint8_t, 16> Header(int16_t id, int16_t offset, int16_t length) {
  std::array<uint8_t, 16> h{};
  auto put = [&](size_t at, uint16_t v) {
    h[at] = static_cast<uint8_t>(v & 0xFF);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put(0, static_cast<uint16_t>(id));
  put(2, static_cast<uint16_t>(offset));
  put(4, static_cast<uint16_t>(length));
  put(6, 0x3C3C);
  return h;
}

// The bytes expected after LayoutBddBlocks on a record filled with `fill`.
std::array<uint8_t, sizeof(BddHeader)> LaidOut(uint8_t fill) {
  std::array<uint8_t, sizeof(BddHeader)> out;
  out.fill(fill);
  // A section's data starts right after its 16-byte header and ends where the next header starts:
  // 154 + 16 = 170, and 170 + 32 = 202. The last header, id 256, has no data and closes the chain.
  const struct {
    size_t at;
    std::array<uint8_t, 16> header;
  } headers[] = {{154, Header(0, 170, 32)},
                 {202, Header(1, 218, 128)},
                 {346, Header(2, 362, 1961)},
                 {2323, Header(3, 2339, 16)},
                 {2355, Header(256, 0, 0)}};
  for (const auto& h : headers) std::memcpy(&out[h.at], h.header.data(), 16);
  return out;
}

// Clears the half-open range from `from` up to but not including `to`. `to` must not be below
// `from`, or the unsigned difference wraps to a huge size.
void Zero(std::array<uint8_t, sizeof(BddHeader)>& bytes, size_t from, size_t to) {
  std::memset(&bytes[from], 0, to - from);
}

TEST(BddFormat, LayoutWritesTheFiveHeadersAndLeavesTheDataAlone) {
  // The fill is neither zero nor a header value, so the zero bytes that the layout writes into a
  // header can be told from bytes it left alone.
  RecordBytes r(0xAA);
  LayoutBddBlocks(r.Record());
  EXPECT_EQ(r.bytes, LaidOut(0xAA));
}

TEST(BddFormat, ClearOnAFreshLayoutClearsTheFourSectionsAndStopsAtTheEnd) {
  RecordBytes r(0xAA);
  LayoutBddBlocks(r.Record());
  // The result is one more than the four ranges cleared below: a walk that reaches the closing
  // header counts it too, though it has no data to clear.
  EXPECT_EQ(ClearBddSections(r.Record()), 5);
  auto expected = LaidOut(0xAA);
  Zero(expected, 170, 202);    // 32
  Zero(expected, 218, 346);    // 128
  Zero(expected, 362, 2323);   // 1961
  Zero(expected, 2339, 2355);  // 16
  EXPECT_EQ(r.bytes, expected);
}

// A damaged chain: one header field changed after the layout; the walk
// clears the sections before the damage and leaves the rest as it was.
struct BrokenChain {
  const char* what;
  size_t field;  // offset of the i16 field changed
  int16_t value;
  int cleared;  // sections cleared
  // Half-open ranges expected to be zero; the section whose header or data range is refused is not
  // among them.
  std::vector<std::pair<size_t, size_t>> zeroed;
};

TEST(BddFormat, ClearStopsAtTheFirstFailingHeader) {
  // Fields are given as header position plus 0 for the id, 2 for the data offset and 4 for the
  // length. The two rows on 346 + 4 sit on either side of the limit: data ending at 362 + 2000 =
  // 2362 is still cleared, while data ending at 2363 is refused before any of it is touched.
  const BrokenChain cases[] = {
      {"id above 4", 202, 5, 1, {{170, 202}}},
      {"negative id", 202, -1, 1, {{170, 202}}},
      {"id 4 is still a section", 2323, 4, 5, {{170, 202}, {218, 346}, {362, 2323}, {2339, 2355}}},
      {"data reaching 2363", 346 + 4, 2001, 2, {{170, 202}, {218, 346}}},
      // The next header would start at 2362 and run past the record's end.
      {"next header past the record", 346 + 4, 2000, 3, {{170, 202}, {218, 346}, {362, 2362}}},
      {"negative data offset", 154 + 2, -16, 0, {}},
      {"negative data length", 202 + 4, -1, 1, {{170, 202}}},
      // Data ending at its own header would loop the walk forever.
      {"chain that does not move forward", 154 + 2, 154 - 32, 1, {{122, 154}}},
  };
  for (const BrokenChain& c : cases) {
    RecordBytes r(0xAA);
    LayoutBddBlocks(r.Record());
    r.PutI16(c.field, c.value);
    // Copied after the damage, so the changed field itself does not count as a difference.
    auto expected = r.bytes;
    for (auto [from, to] : c.zeroed) Zero(expected, from, to);
    EXPECT_EQ(ClearBddSections(r.Record()), c.cleared) << c.what;
    EXPECT_EQ(r.bytes, expected) << c.what;
  }
}

struct NameCase {
  const char* name;
  int code;
};

// Several spellings share one code, and 0 means no match. A prefix, a trailing space or a missing
// inner space is enough to miss.
TEST(BddFormat, BinCodesMatchWithoutCaseAndInFullLength) {
  const NameCase cases[] = {
      {"upper", 1},
      {"UPPER", 1},
      {"OnlyOne", 1},
      {"lower", 2},
      {"middle", 3},
      {"manual", 4},
      {"Manual Feed", 4},
      {"envelope", 5},
      {"man_env", 6},
      {"MANUAL ENVELOPE FEED", 6},
      {"auto", 7},
      {"AutoSelect", 7},
      {"tractor", 8},
      {"small_fmt", 9},
      {"large_fmt", 10},
      {"large_cap", 11},
      {"Large Capacity", 11},
      {"cassette", 14},
      {"casette", 14},
      {"formsource", 15},
      {"upper ", 0},
      {"uppe", 0},
      {"", 0},
      {"Tray 5", 0},
      {"manualfeed", 0},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(BddBinCodeForName(std::string_view(c.name)), c.code) << c.name;
    // Widening char by char gives valid UTF-16 because the names are plain ASCII. Both overloads
    // must agree on each row.
    std::u16string wide(c.name, c.name + std::strlen(c.name));
    EXPECT_EQ(BddBinCodeForName(std::u16string_view(wide)), c.code) << c.name;
  }
}

TEST(BddFormat, FontMappingDownloadAndDitherNames) {
  // 0 is the code of AutoMatchROM and also the answer for an unknown name, so a caller cannot tell
  // the two apart.
  const NameCase mappings[] = {{"AutoMatchROM", 0}, {"forcehost", 1}, {"FORCEROM", 2},
                               {"UserSub", 3},      {"suppress", 4},  {"AutoMatchHost", 5},
                               {"ForceROMs", 0},    {"Force", 0}};
  for (const NameCase& c : mappings) EXPECT_EQ(BddFontMappingCode(c.name), c.code) << c.name;

  const NameCase downloads[] = {{"Outline", 1}, {"OUTLINE", 1}, {"Bitmap", 0}, {"Outlines", 0}};
  for (const NameCase& c : downloads) EXPECT_EQ(BddDownloadMethodCode(c.name), c.code) << c.name;

  // Here 0 is a real id, so an unknown name gives -1 instead.
  const NameCase dithers[] = {{"KVN_Fine", 0},   {"lj_highcontrast", 1}, {"MS_None", 2},
                              {"MS_Coarse", 3},  {"ms_fine", 4},         {"MS_LineArt", 5},
                              {"PS_Cluster", 6}, {"KVN_GRAY64", 7},      {"KVN_Gray", -1},
                              {"MS_Fine ", -1},  {"Custom", -1}};
  for (const NameCase& c : dithers) EXPECT_EQ(BddStandardDitherId(c.name), c.code) << c.name;
}

TEST(BddFormat, ArrayDescriptorsAreFoundOnlyInRange) {
  BddHeader record{};
  EXPECT_EQ(BddGetArray(record, -1), nullptr);
  EXPECT_EQ(BddGetArray(record, BddArrayCount), nullptr);
  // The 1961 bytes of section 2 hold 53 descriptors of 37 bytes. The last, index 52, starts at 362
  // + 1924 = 2286 and ends at 2323, where the next header stands.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(BddGetArray(record, 52)),
            reinterpret_cast<uint8_t*>(&record) + 362 + 37 * 52);
}

struct ElementCase {
  const char* what;
  int32_t count, elementSize, totalBytes;
  bool hasData;
  int index;
  int expectedOffset;  // -1: refused
};

// An element needs an index below Count and must end within TotalBytes. With size 4 and a total of
// 11, element 1 ends at byte 8 and is given out, while element 2 would end at 12 and is refused.
TEST(BddFormat, ElementAccessIsBoundedByCountAndTotal) {
  const ElementCase cases[] = {
      {"first", 3, 4, 12, true, 0, 0},
      {"last", 3, 4, 12, true, 2, 8},
      {"past the count", 3, 4, 12, true, 3, -1},
      {"negative index", 3, 4, 12, true, -1, -1},
      {"total short of the element", 3, 4, 11, true, 2, -1},
      {"total short, earlier element", 3, 4, 11, true, 1, 4},
      {"no block", 3, 4, 12, false, 0, -1},
      {"element size 0", 3, 0, 12, true, 0, -1},
      {"negative total", 3, 4, -12, true, 0, -1},
      {"negative element size", 3, -4, 12, true, 1, -1},
  };
  std::array<uint8_t, 16> data{};
  for (const ElementCase& c : cases) {
    BddArray array{};
    array.Count = c.count;
    array.ElementSize = c.elementSize;
    array.TotalBytes = c.totalBytes;
    array.Data = c.hasData ? data.data() : nullptr;
    std::span<uint8_t> element = BddElement(array, c.index);
    if (c.expectedOffset < 0) {
      EXPECT_TRUE(element.empty()) << c.what;
    } else {
      EXPECT_EQ(element.data(), data.data() + c.expectedOffset) << c.what;
      EXPECT_EQ(element.size(), static_cast<size_t>(c.elementSize)) << c.what;
    }
  }
}

TEST(BddFormat, ElementAndWordThroughTheRecord) {
  BddHeader record{};
  std::array<uint16_t, 3> codes = {1, 256, 4};
  BddArray& bins = record.Arrays[BddArrayIndex::SlotBinCodes];
  bins.Count = 3;
  bins.ElementSize = 2;
  bins.TotalBytes = 6;
  bins.Data = codes.data();
  // 256 is 0x0100, so reading only the low byte would give 0 and fail here.
  EXPECT_EQ(BddWordAt(record, BddArrayIndex::SlotBinCodes, 1, 0xFFFF), 256);
  EXPECT_EQ(BddWordAt(record, BddArrayIndex::SlotBinCodes, 3, 0xFFFF), 0xFFFF);
  // Index 53 has no descriptor, so the default comes back just as it does for an element past the
  // count.
  EXPECT_EQ(BddWordAt(record, 53, 0, 0xFFFF), 0xFFFF);
  EXPECT_EQ(BddWordAt(record, BddArrayIndex::PaperIds, 0, 7), 7);  // empty array
  EXPECT_TRUE(BddElement(record, -1, 0).empty());
}

TEST(BddFormat, LandscapePaperRecordFollowsAllPortraitRecords) {
  // Two papers: portrait records at 0 and 44, landscape ones at 88 and 132.
  std::array<PaperRecord, 4> records{};
  // Feed carries the record's index, so a test can tell which record was found.
  for (int i = 0; i < 4; ++i) records[i].Feed = 100 + i;
  BddHeader record{};
  BddArray& papers = record.Arrays[BddArrayIndex::PaperRecords];
  // Count is the number of papers, not of records: the block holds 4 x 44 = 176 bytes. Landscape
  // paper 1 is record 2 + 1 = 3, past Count, so TotalBytes is what bounds it.
  papers.Count = 2;
  papers.ElementSize = BddPaperElementSize;
  papers.TotalBytes = 176;
  papers.Data = records.data();

  const struct {
    int paper;
    bool landscape;
    int feed;  // -1: refused
  } cases[] = {{0, false, 100}, {1, false, 101}, {0, true, 102},
               {1, true, 103},  {2, false, -1},  {-1, true, -1}};
  for (const auto& c : cases) {
    PaperRecord* found = BddPaperRecord(record, c.paper, c.landscape);
    if (c.feed < 0) {
      EXPECT_EQ(found, nullptr) << c.paper;
    } else {
      ASSERT_NE(found, nullptr) << c.paper;
      EXPECT_EQ(found->Feed, c.feed) << c.paper << " " << c.landscape;
    }
  }
  papers.TotalBytes = 175;  // the last landscape record is cut short
  EXPECT_EQ(BddPaperRecord(record, 1, true), nullptr);
  EXPECT_NE(BddPaperRecord(record, 0, true), nullptr);
}

TEST(BddFormat, PagePixelEntryOfPaperResolutionAndOrientation) {
  // Two papers, three resolutions: 6 portrait entries, then 6 landscape ones.
  std::array<PagePixelEntry, 12> entries{};
  for (int i = 0; i < 12; ++i) entries[i] = {i, 1000 + i};
  BddHeader record{};
  record.Arrays[BddArrayIndex::PaperRecords].Count = 2;
  record.Arrays[BddArrayIndex::Resolutions].Count = 3;
  BddArray& pixels = record.Arrays[BddArrayIndex::PagePixels];
  pixels.Count = 6;
  pixels.ElementSize = 8;
  pixels.TotalBytes = 96;
  pixels.Data = entries.data();

  const struct {
    int paper, resolution;
    bool landscape;
    int index;  // -1: refused
  } cases[] = {{0, 0, false, 0},  {1, 2, false, 5},  {0, 1, true, 7},   {1, 2, true, 11},
               {2, 0, false, -1}, {0, 3, false, -1}, {-1, 0, true, -1}, {0, -1, false, -1}};
  // The entry is paper x 3 + resolution, plus 6 for landscape: paper 1, resolution 2, landscape
  // gives 3 + 2 + 6 = 11. Resolution 3 of paper 0 must be refused, or it would land on paper 1's
  // first entry.
  for (const auto& c : cases) {
    PagePixelEntry* found = BddPagePixels(record, c.paper, c.resolution, c.landscape);
    if (c.index < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->Width, c.index);
      EXPECT_EQ(found->Height, 1000 + c.index);
    }
  }
  // 88 bytes hold entries 0 to 10. Entry 11 is lost, while paper 1, resolution 1, landscape is
  // entry 10 and still fits exactly.
  pixels.TotalBytes = 88;  // one landscape entry short
  EXPECT_EQ(BddPagePixels(record, 1, 2, true), nullptr);
  EXPECT_NE(BddPagePixels(record, 1, 1, true), nullptr);
  pixels.TotalBytes = 96;
  pixels.Count = 5;  // not P x R: the landscape block cannot be placed
  EXPECT_EQ(BddPagePixels(record, 0, 0, false), nullptr);
}

}  // namespace
