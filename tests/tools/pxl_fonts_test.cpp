// Font headers and character heads of downloaded fonts.
#include "tools/pxldump/pxl_fonts.h"

#include <gtest/gtest.h>

namespace {

// The bitmap page header this driver downloads: 24 bytes.
const std::vector<uint8_t> kBitmapHeader = {0x00, 0x00, 0x02, 0x75, 0xFE, 0x00, 0x10, 0x00,
                                            'B',  'R',  0x00, 0x00, 0x00, 0x04, 0x02, 0x58,
                                            0x02, 0x58, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};

// Keeps what a test needs from a reader that lives only inside ReadHeader: the verdict, the fault
// and the technology byte.
struct HeaderResult {
  bool ok;
  pxl::Fault fault;
  uint8_t technology;
};

// Feeds the header in pieces and gives byte i the stream offset 100 + i, so a fault's offset shows
// which byte it blames. The loop advances by `piece`, which must be above zero; the last piece is
// clipped to the bytes that remain.
HeaderResult ReadHeader(const std::vector<uint8_t>& bytes, size_t piece) {
  pxl::FontHeaderReader reader;
  reader.begin();
  bool ok = true;
  for (size_t i = 0; i < bytes.size() && ok; i += piece)
    ok = reader.feed(100 + i,
                     std::span<const uint8_t>(bytes).subspan(i, std::min(piece, bytes.size() - i)));
  // Offset 5000 lies far beyond the bytes fed, which tells a fault found at the end from one found
  // in a byte. It runs only while feeding succeeded, so an earlier fault is the one returned.
  if (ok) ok = reader.finish(5000);
  return {ok, reader.fault(), reader.technology()};
}

TEST(PxlFonts, ReadsTheBitmapAndTrueTypeHeaders) {
  // One byte at a time, pieces that split fields and segments, and everything in one call must
  // give the same result.
  for (size_t piece : {size_t{1}, size_t{5}, size_t{100}}) {
    HeaderResult r = ReadHeader(kBitmapHeader, piece);
    EXPECT_TRUE(r.ok) << r.fault.message;
    EXPECT_EQ(r.technology, pxl::kBitmapFont);
  }
  // An 8-byte head, a "GT" segment with 3 bytes of data and the terminator make 23 bytes, so
  // pieces of 2 end with a single byte.
  std::vector<uint8_t> trueType = {0x00, 0x00, 0x02, 0x75, 0x01, 0x00, 0x01, 0x00,
                                   'G',  'T',  0x00, 0x00, 0x00, 0x03, 1,    2,
                                   3,    0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
  HeaderResult r = ReadHeader(trueType, 2);
  EXPECT_TRUE(r.ok) << r.fault.message;
  EXPECT_EQ(r.technology, pxl::kTrueTypeFont);
}

TEST(PxlFonts, NamesTheFaultOfABrokenHeader) {
  struct Case {
    const char* name;
    size_t at;
    // Leaves the length alone, so the offsets of the other bytes stay as they were.
    std::vector<uint8_t> replace;  // bytes written over the header at `at`
    bool cut;                      // the header ends at `at` instead
    // A bad segment size is reported at the start of its segment, not at the size: byte 13 is
    // wrong in "BR size", but the segment starts at byte 8, so 108 is expected. Likewise the
    // terminator starts at byte 18, giving 118.
    uint64_t offset;
    const char* message;
  } cases[] = {
      {"format", 0, {0x01}, false, 100, "format 1"},
      {"technology", 4, {0x03}, false, 104, "scaling technology 3"},
      {"BR size", 13, {0x05}, false, 108, "size 5"},
      {"no terminator", 18, {}, true, 5000, "without its terminating segment"},
      {"inside a segment", 20, {}, true, 5000, "inside a segment"},
      {"short", 6, {}, true, 5000, "under 8"},
      {"terminator size", 23, {0x01}, false, 118, "nonzero size"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = kBitmapHeader;
    if (c.cut)
      bytes.resize(c.at);
    else
      std::copy(c.replace.begin(), c.replace.end(), bytes.begin() + c.at);
    // Pieces of 3 split the "BR" name between bytes 8 and 9, so the reader has to remember where
    // the segment began across calls.
    HeaderResult r = ReadHeader(bytes, 3);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.fault.offset, c.offset) << c.name << ": " << r.fault.message;
    EXPECT_NE(r.fault.message.find(c.message), std::string::npos)
        << c.name << ": " << r.fault.message;
  }
  // One byte after the terminator is a fault at that byte: 100 + 24 = 124.
  std::vector<uint8_t> extra = kBitmapHeader;
  extra.push_back(0);
  HeaderResult r = ReadHeader(extra, 100);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.fault.offset, 124u);
  // Complete and properly terminated, so the absent segment is the only thing left to refuse.
  std::vector<uint8_t> noBR = {0x00, 0x00, 0x02, 0x75, 0xFE, 0x00, 0x10,
                               0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
  r = ReadHeader(noBR, 100);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.fault.message.find("without a \"BR\" segment"), std::string::npos);
}

TEST(PxlFonts, ChecksCharacterHeads) {
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    // The whole character's length, head included. For the 20 x 30 bitmap that is 10 + 3 * 30 =
    // 100; for TrueType it is the size field plus the 2 bytes before it, 20 + 2 = 22.
    uint64_t size;
    uint8_t technology;
    bool ok;
    uint64_t offset;
  } cases[] = {
      // A 20 x 30 bitmap: 3 bytes a row.
      {"bitmap", {0, 0, 0, 1, 0xFF, 0xE2, 0, 20, 0, 30}, 100, pxl::kBitmapFont, true, 0},
      {"bitmap size", {0, 0, 0, 1, 0xFF, 0xE2, 0, 20, 0, 30}, 101, pxl::kBitmapFont, false, 50},
      {"blank bitmap", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10, pxl::kBitmapFont, true, 0},
      {"bitmap class 1", {1, 1, 0, 8, 0, 0, 0, 0, 0, 0}, 10, pxl::kBitmapFont, false, 50},
      // A glyph of 12 bytes: size field 20, CharDataSize 22.
      {"TrueType", {1, 1, 0, 20, 0, 5, 2, 0, 0, 7}, 22, pxl::kTrueTypeFont, true, 0},
      {"TrueType size", {1, 1, 0, 20, 0, 5, 2, 0, 0, 7}, 23, pxl::kTrueTypeFont, false, 52},
      {"blank TrueType", {1, 1, 0, 8, 0, 0, 0, 0, 0, 0}, 10, pxl::kTrueTypeFont, true, 0},
      {"TrueType class 0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10, pxl::kTrueTypeFont, false, 50},
      {"one byte", {0}, 1, pxl::kBitmapFont, false, 50},
  };
  for (const auto& c : cases) {
    pxl::Fault fault;
    // The head starts at offset 50, so 50 blames the character as a whole and 52 the TrueType size
    // field at byte 2.
    bool ok = pxl::CheckCharData(c.head, c.size, c.technology, 50, &fault);
    EXPECT_EQ(ok, c.ok) << c.name << ": " << fault.message;
    if (!c.ok) {
      EXPECT_EQ(fault.offset, c.offset) << c.name;
    }
  }
}

}  // namespace
