// Block decoding: run-length and delta-row rows, their edge cases, and the
// byte offsets of broken blocks.
#include "tools/pxldump/pxl_rows.h"

#include <gtest/gtest.h>

namespace {

using pxl::Compression;
using pxl::RowDecoder;
using Rows = std::vector<std::vector<uint8_t>>;

// Runs blocks of image data through RowDecoder and compares the rows it emits, or the fault it
// reports. The Decode helper drives the calls in the order the decoder needs: begin, then feed for
// each piece until one fails, then finish if none did. Blocks start at offset 1000 rather than 0,
// so a fault offset counted from the block instead of the stream would be noticed. For delta rows,
// the seed vector is the state that can pass from one block to the next.
constexpr uint64_t kAt = 1000;  // where the test block's data starts

// What one block came to: the rows emitted before any failure, and the decoder's fault, which has
// meaning only when ok is false.
struct Decoded {
  bool ok = false;
  Rows rows;
  pxl::Fault fault;
};

// Decodes one block, fed in pieces of `piece` bytes.
Decoded Decode(Compression mode, size_t rowBytes, uint64_t rows, const std::vector<uint8_t>& data,
               std::vector<uint8_t>* seed = nullptr, bool aligned = false, size_t piece = 1 << 20) {
  // An all-zero previous row for callers that pass no seed. It is as long as a row and is declared
  // before the decoder, which is given a pointer to it.
  std::vector<uint8_t> ownSeed(rowBytes, 0);
  RowDecoder decoder;
  decoder.begin(mode, rowBytes, rows, kAt, seed != nullptr ? seed : &ownSeed, aligned);
  Decoded out;
  // Copies each row out, since a span only views storage that belongs to someone else.
  auto sink = [&](std::span<const uint8_t> row) { out.rows.emplace_back(row.begin(), row.end()); };
  out.ok = true;
  // The piece size must be above 0 or the loop would never advance. A failed feed ends it, so the
  // fault reported is the first one.
  for (size_t i = 0; i < data.size() && out.ok; i += piece) {
    size_t n = std::min(piece, data.size() - i);
    out.ok = decoder.feed(kAt + i, std::span<const uint8_t>(data).subspan(i, n), sink);
  }
  // Missing data shows only at the end of the block, so finish makes that check, and it is skipped
  // after a failed feed to leave that fault in place.
  if (out.ok) out.ok = decoder.finish(kAt + data.size());
  out.fault = decoder.fault();
  return out;
}

// Encoded rows that must decode without a fault, and the bytes expected from them.
struct RowCase {
  const char* name;
  size_t rowBytes;
  uint64_t rows;
  std::vector<uint8_t> data;
  Rows expected;
};

TEST(PxlRows, DecodesRunLengthRows) {
  // A control byte up to 0x7F copies that many plus one literal bytes; one from 0x81 repeats the
  // next byte 257 minus control times. So 0x03 copies 4, 0xFD repeats 4 times and 0xF1 repeats 16
  // times. 0x80 does nothing and has no data byte.
  const RowCase cases[] = {
      {"literal", 4, 1, {0x03, 1, 2, 3, 4}, {{1, 2, 3, 4}}},
      {"repeat of 16 zeros", 16, 1, {0xF1, 0x00}, {std::vector<uint8_t>(16, 0)}},
      {"two rows", 4, 2, {0xFD, 7, 0x01, 1, 2, 0xFF, 9}, {{7, 7, 7, 7}, {1, 2, 9, 9}}},
      {"no-operation control", 4, 1, {0x80, 0xFD, 5}, {{5, 5, 5, 5}}},
      {"longest runs", 256, 1, {0x81, 1, 0x7F}, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> data = c.data;
    Rows expected = c.expected;
    // The table holds only the start of this case: 0x81 repeats the 1 for 128 bytes and 0x7F
    // announces 128 literals, which are added here to fill the 256-byte row.
    if (std::string(c.name) == "longest runs") {
      // 128 repeated bytes then a literal of 128.
      for (int i = 0; i < 128; ++i) data.push_back(static_cast<uint8_t>(i));
      expected.assign(1, std::vector<uint8_t>(128, 1));
      for (int i = 0; i < 128; ++i) expected[0].push_back(static_cast<uint8_t>(i));
    }
    // Pieces of 1 and 3 bytes separate control bytes from their data and cut literals in two, so
    // the decoder must keep its place between feeds; the rows may not depend on the cuts.
    for (size_t piece : {size_t{1}, size_t{3}, data.size()}) {
      Decoded d = Decode(Compression::Rle, c.rowBytes, c.rows, data, nullptr, false, piece);
      ASSERT_TRUE(d.ok) << c.name << ": " << d.fault.message;
      EXPECT_EQ(d.rows, expected) << c.name << " in pieces of " << piece;
    }
  }
}

TEST(PxlRows, RunLengthRunsAcrossRowsOnlyWhenAllowed) {
  // One repeat run of 8 bytes covering two rows of 4.
  std::vector<uint8_t> data = {0xF9, 3};
  Decoded loose = Decode(Compression::Rle, 4, 2, data);
  ASSERT_TRUE(loose.ok) << loose.fault.message;
  EXPECT_EQ(loose.rows, (Rows{{3, 3, 3, 3}, {3, 3, 3, 3}}));
  // The last argument asks for aligned rows. The same run, 257 - 0xF9 = 8 bytes over rows of 4,
  // then fails at its control byte, the first byte of the block.
  Decoded strict = Decode(Compression::Rle, 4, 2, data, nullptr, true);
  EXPECT_FALSE(strict.ok);
  EXPECT_EQ(strict.fault.offset, kAt);
  EXPECT_NE(strict.fault.message.find("across the end of row 0"), std::string::npos);
}

// A block that must fail, with the place and part of the message of its fault.
struct BrokenCase {
  const char* name;
  Compression mode;
  size_t rowBytes;
  uint64_t rows;
  std::vector<uint8_t> data;
  uint64_t offset;  // from the block's start
  const char* message;
};

TEST(PxlRows, NamesTheByteOfABrokenBlock) {
  // A run or command that does not fit is reported at its control or command byte, even when part
  // of it would fit: after 01 1 2 two bytes are left, and the 0xFD at offset 3 asks for four.
  // Surplus data is reported at its first extra byte, and data that stops early at the block's
  // end.
  const BrokenCase cases[] = {
      {"RLE run past the block",
       Compression::Rle,
       4,
       1,
       {0x01, 1, 2, 0xFD, 9},
       3,
       "past the block's 1 rows"},
      {"RLE literal past the block",
       Compression::Rle,
       2,
       1,
       {0x02, 1, 2, 3},
       0,
       "past the block's 1 rows"},
      {"RLE data after the rows", Compression::Rle, 2, 1, {0xFF, 1, 0x00, 5}, 2, "goes on"},
      {"RLE ends inside a literal", Compression::Rle, 4, 1, {0x03, 1, 2}, 3, "inside row 0"},
      {"RLE ends inside a repeat", Compression::Rle, 4, 1, {0xFD}, 1, "inside row 0"},
      {"RLE too few rows", Compression::Rle, 2, 3, {0xFF, 1}, 2, "1 of 3 rows"},
      {"delta writes past the row",
       Compression::DeltaRow,
       4,
       1,
       {0x02, 0x00, 0x04, 0x01},
       2,
       "past the row's 4 bytes"},
      {"delta count ends inside a command",
       Compression::DeltaRow,
       8,
       1,
       {0x02, 0x00, 0x22, 0x05},
       2,
       "inside a command"},
      {"delta ends inside the count", Compression::DeltaRow, 4, 1, {0x02}, 1, "inside row 0"},
      {"delta data after the rows", Compression::DeltaRow, 4, 1, {0x00, 0x00, 0x00}, 2, "goes on"},
      {"delta too few rows", Compression::DeltaRow, 4, 2, {0x00, 0x00}, 2, "1 of 2 rows"},
      {"uncompressed too long", Compression::None, 2, 1, {1, 2, 3}, 2, "longer than"},
      {"uncompressed too short", Compression::None, 2, 2, {1, 2, 3}, 3, "inside row 1"},
  };
  for (const auto& c : cases) {
    Decoded d = Decode(c.mode, c.rowBytes, c.rows, c.data);
    EXPECT_FALSE(d.ok) << c.name;
    EXPECT_EQ(d.fault.offset, kAt + c.offset) << c.name << ": " << d.fault.message;
    EXPECT_NE(d.fault.message.find(c.message), std::string::npos)
        << c.name << ": " << d.fault.message;
  }
}

// A delta row opens with a little-endian count of its command bytes. Each command holds the number
// of replaced bytes less one in its top three bits and an offset in its low five, counted from the
// byte after the last one written. 0x22 is thus two bytes at offset 2, and 0x03 then skips from 4
// to 7.
TEST(PxlRows, DecodesDeltaRows) {
  // Against a zero seed: 00 00 05 05 00 00 00 09 is the commands 0x22 05 05
  // (two bytes at offset 2) and 0x03 09 (one byte 3 further on).
  Decoded d = Decode(Compression::DeltaRow, 8, 1, {0x05, 0x00, 0x22, 0x05, 0x05, 0x03, 0x09});
  ASSERT_TRUE(d.ok) << d.fault.message;
  EXPECT_EQ(d.rows, (Rows{{0, 0, 5, 5, 0, 0, 0, 9}}));

  // A change at offset 35 of a 36-byte row: 0x1F, then 35 - 31 = 4.
  d = Decode(Compression::DeltaRow, 36, 1, {0x03, 0x00, 0x1F, 0x04, 0xAB});
  ASSERT_TRUE(d.ok) << d.fault.message;
  std::vector<uint8_t> row(36, 0);
  row[35] = 0xAB;
  EXPECT_EQ(d.rows, Rows{row});

  // An offset of 31 + 255 + 10: the 0xFF offset byte says more follow.
  d = Decode(Compression::DeltaRow, 300, 1, {0x04, 0x00, 0x1F, 0xFF, 0x0A, 0x77});
  ASSERT_TRUE(d.ok) << d.fault.message;
  // Refilled with zeros as well as lengthened, because the row still holds the 0xAB of the check
  // before.
  row.assign(300, 0);
  row[296] = 0x77;
  EXPECT_EQ(d.rows, Rows{row});

  // Eight replacement bytes in one command, then a count of 0 repeats the row.
  d = Decode(Compression::DeltaRow, 8, 2, {0x09, 0x00, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0x00});
  ASSERT_TRUE(d.ok) << d.fault.message;
  EXPECT_EQ(d.rows, (Rows{{1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}}));
}

// Each Decode call makes a new decoder, so the first row can reach the second block only through
// the shared seed vector. 0x60 replaces four bytes from offset 0 and leaves 1 2 3 4 there; 0x01
// then changes the byte at offset 1.
TEST(PxlRows, DeltaSeedLastsAcrossBlocks) {
  std::vector<uint8_t> seed(4, 0);
  Decoded first = Decode(Compression::DeltaRow, 4, 1, {0x05, 0x00, 0x60, 1, 2, 3, 4}, &seed);
  ASSERT_TRUE(first.ok) << first.fault.message;
  // The next block changes only byte 1: the rest comes from the first block.
  Decoded second = Decode(Compression::DeltaRow, 4, 1, {0x02, 0x00, 0x01, 9}, &seed);
  ASSERT_TRUE(second.ok) << second.fault.message;
  EXPECT_EQ(second.rows, (Rows{{1, 9, 3, 4}}));
}

// JPEG data is accepted undecoded: no row reaches the sink, and finish does not count the three
// announced rows as missing.
TEST(PxlRows, TakesJpegBlocksWhole) {
  Decoded d = Decode(Compression::Jpeg, 4, 3, {0xFF, 0xD8, 0x00});
  EXPECT_TRUE(d.ok);
  EXPECT_TRUE(d.rows.empty());
}

TEST(PxlRows, DecodesUncompressedRowsInPieces) {
  std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6};
  // A piece of 4 bytes ends inside the second 3-byte row, so one feed has to complete a row and
  // begin the next.
  for (size_t piece : {size_t{1}, size_t{4}, size_t{6}}) {
    Decoded d = Decode(Compression::None, 3, 2, data, nullptr, false, piece);
    ASSERT_TRUE(d.ok) << d.fault.message;
    EXPECT_EQ(d.rows, (Rows{{1, 2, 3}, {4, 5, 6}})) << piece;
  }
}

}  // namespace
