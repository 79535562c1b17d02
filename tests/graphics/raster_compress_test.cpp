/*
 * Checks the row coders and the image coder that packs coded rows into blocks. Single-row codes
 * are compared byte for byte with worked tables, while whole images go through BeginImageCoding
 * and then CompressRow once per row. The sink callbacks collect the blocks in a Recorder, and
 * Image::Decode runs them through the pxl reader to get the rows back. No closing call is made:
 * the open block goes out when the last declared row arrives, so as many rows as announced must be
 * fed before decoding.
 */
#include "graphics/render/raster/raster_compress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/pxldump/pxl_rows.h"

namespace {

using Bytes = std::vector<BYTE>;

struct Block {
  uint16_t StartLine;
  uint16_t Height;
  BYTE Mode;
  uint32_t Length;
  Bytes Data;
};

struct Recorder {
  std::vector<Block> Blocks;
  std::vector<size_t> Pieces;
};

void RecordHeader(void* context, uint16_t startLine, uint16_t height, BYTE mode, uint32_t length) {
  static_cast<Recorder*>(context)->Blocks.push_back({startLine, height, mode, length, {}});
}

void RecordWrite(void* context, const BYTE* data, size_t length) {
  auto* r = static_cast<Recorder*>(context);
  r->Pieces.push_back(length);
  if (!r->Blocks.empty())
    r->Blocks.back().Data.insert(r->Blocks.back().Data.end(), data, data + length);
}

// An image coder with its buffers, sized as the converter setup sizes them.
struct Image {
  Recorder Out;
  Bytes BlockBuffer, Seed, Rle, Delta;
  ImageCoder Coder;

  Image(uint32_t rowBytes, uint32_t rows, DWORD protocolClass, uint64_t capacity = 0) {
    const uint64_t m = (rowBytes + 3) / 4 * 4;
    const uint64_t k = RowCodeCapacityFor(rowBytes);
    // A capacity of 0 picks the size ImageBlockCapacity gives for the padded row, 204 bytes for a
    // row of 203. The seed row is filled with 0xEE too, so the zeros the first row is coded
    // against must come from the coder.
    BlockBuffer.assign(capacity != 0 ? capacity : ImageBlockCapacity(m, rows, rows), 0xEE);
    Seed.assign(k, 0xEE);
    Rle.assign(k, 0);
    Delta.assign(k, 0);
    Coder.Block = BlockBuffer;
    Coder.SeedRow = Seed;
    Coder.RleBuffer = Rle;
    Coder.DeltaBuffer = Delta;
    Coder.ProtocolClass = protocolClass;
    // The sink holds the address of Out, so an Image has to stay where it was built; a copy would
    // still record into the first one.
    Coder.Sink = {RecordHeader, RecordWrite, &Out};
    EXPECT_EQ(BeginImageCoding(Coder, rowBytes, rows), 1);
  }

  // Every block decoded by the reader, rows cut to `rowBytes`.
  std::vector<Bytes> Decode(size_t rowBytes) const {
    std::vector<Bytes> rows;
    // The seed starts as zeros and is made outside the loop, so one seed serves all blocks of the
    // image while the decoder is begun anew for each.
    std::vector<uint8_t> seed((rowBytes + 3) / 4 * 4, 0);
    pxl::RowDecoder decoder;
    for (const Block& b : Out.Blocks) {
      EXPECT_EQ(b.Length, b.Data.size());
      EXPECT_EQ(b.StartLine, rows.size());
      decoder.begin(static_cast<pxl::Compression>(b.Mode), seed.size(), b.Height, 0, &seed, true);
      EXPECT_TRUE(decoder.feed(0, b.Data, [&](std::span<const uint8_t> row) {
        // Decoded rows keep the padding to four bytes, so a row of 5 comes back as 8 and its last
        // 3 are cut off.
        rows.emplace_back(row.begin(), row.begin() + static_cast<long>(rowBytes));
      })) << decoder.fault().message;
      EXPECT_TRUE(decoder.finish(b.Data.size())) << decoder.fault().message;
    }
    return rows;
  }
};

Bytes Repeat(BYTE value, size_t count) {
  return Bytes(count, value);
}

// Neighbouring bytes differ, which leaves the run coder nothing to gather; the values wrap after
// 256 bytes.
Bytes Ramp(size_t count, BYTE first = 0x41) {
  Bytes b(count);
  for (size_t i = 0; i < count; ++i) b[i] = static_cast<BYTE>(first + i);
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Turns a refusal into an empty vector so that tables can hold it. A code of length 0 would look
// the same, which is why the PackBits test also compares with kNoCode.
Bytes Code(uint32_t size, const Bytes& buffer) {
  return size == kNoCode ? Bytes{} : Bytes(buffer.begin(), buffer.begin() + size);
}

struct PackBitsCase {
  const char* Name;
  Bytes Row;
  unsigned Pad;
  Bytes Expected;  // empty: no gain
};

// A run of n bytes is coded as 257 - n and the byte, a literal as n - 1 and its bytes. Fifteen
// zeros and one pad byte make a run of 16, so 257 - 16 = 241, or 0xF1. A pad of three after other
// bytes becomes its own run, 0xFE 0x00, while one or two join a literal. Of 129 equal bytes, 128
// fill a run, 0x81, and the last opens a literal.
TEST(RasterCompress, PackBitsCodes) {
  const std::vector<PackBitsCase> cases = {
      {"zeros, pad extends the run", Repeat(0, 15), 1, {0xF1, 0x00}},
      {"zeros, no pad", Repeat(0, 16), 0, {0xF1, 0x00}},
      {"run then literal taking the pad", Join({Repeat(0, 100), Ramp(7)}), 1,
       Join({{0x9D, 0x00, 0x07}, Ramp(7), {0x00}})},
      {"no gain", Join({Ramp(4), Ramp(4), Ramp(4), Ramp(4)}), 0, {}},
      {"one byte", {0x42}, 3, {}},
      {"run of 129: a piece and a lone byte", Join({Repeat(7, 129), Repeat(9, 1)}), 2,
       Join({{0x81, 0x07, 0x03, 0x07, 0x09, 0x00, 0x00}})},
      {"run of 128 and a pad of its own", Repeat(5, 128), 0, {0x81, 0x05}},
      {"full run cannot take the pad", Join({Ramp(3), Repeat(5, 128)}), 3,
       Join({{0x02}, Ramp(3), {0x81, 0x05, 0xFE, 0x00}})},
      {"literal then pad of three", Join({Repeat(1, 40), Ramp(5)}), 3,
       Join({{0xD9, 0x01, 0x04}, Ramp(5), {0xFE, 0x00}})},
      {"runs of two stay literal", Join({{1, 1, 2, 2}, Repeat(3, 20)}), 0,
       Join({{0x03, 1, 1, 2, 2, 0xED, 3}})},
      {"a lone byte, then a run", Join({{9}, Repeat(4, 8)}), 0, {0x00, 0x09, 0xF9, 0x04}},
      {"a run, then a pair ending the row", Join({Repeat(6, 10), {7, 7}}), 0,
       {0xF7, 0x06, 0x01, 0x07, 0x07}},
      {"a pair ahead of a run", Join({{8, 5, 5}, Repeat(6, 10), {1, 2}}), 1,
       {0x02, 8, 5, 5, 0xF7, 6, 0x02, 1, 2, 0}},
  };
  for (const PackBitsCase& c : cases) {
    Bytes out(RowCodeCapacityFor(c.Row.size()), 0xCC);
    const uint32_t r = PackBitsEncode(out, c.Row, c.Pad);
    EXPECT_EQ(Code(r, out), c.Expected) << c.Name;
    if (c.Expected.empty()) {
      EXPECT_EQ(r, kNoCode) << c.Name;
    }
  }
}

TEST(RasterCompress, PackBitsNeverWritesPastItsOutput) {
  const Bytes row = Join({Ramp(100), Repeat(0, 60)});
  Bytes out(8, 0xCC);
  // The row does have a shorter code, 101 bytes for the ramp and 2 for the zeros against 160, so
  // the refusal comes from the four-byte output.
  EXPECT_EQ(PackBitsEncode(std::span<BYTE>(out).first(4), row, 0), kNoCode);
  EXPECT_EQ(out[4], 0xCC);
}

struct DeltaCase {
  const char* Name;
  Bytes Seed;
  Bytes Row;
  Bytes Expected;
};

// A command byte holds the number of replaced bytes less one in its top three bits and the
// distance from the end of the previous replacement in the low five. In the two-run case 0x22
// means two bytes at offset 2, and 0x03 one byte three further on, at index 7. Larger distances
// continue in extra bytes: 35 is 0x1F then 4, and 296 is 31 + 255 + 10.
TEST(RasterCompress, DeltaRowCodes) {
  Bytes late = Repeat(0, 36);
  late[35] = 0x5A;
  Bytes far = Repeat(0, 600);
  far[31 + 255 + 10] = 0x11;
  Bytes long9 = Join({Repeat(0, 2), Repeat(0xAA, 9)});
  const std::vector<DeltaCase> cases = {
      {"equal rows", Repeat(0, 16), Repeat(0, 16), {}},
      {"two runs", Repeat(0, 8), {0, 0, 5, 5, 0, 0, 0, 9}, {0x22, 0x05, 0x05, 0x03, 0x09}},
      {"offset 35", Repeat(0, 36), late, {0x1F, 0x04, 0x5A}},
      {"offset past 255", Repeat(0, 600), far, {0x1F, 0xFF, 0x0A, 0x11}},
      {"nine bytes in two commands", Repeat(0, 11), long9,
       Join({{0xE2}, Repeat(0xAA, 8), {0x00, 0xAA}})},
  };
  for (const DeltaCase& c : cases) {
    const uint32_t k = static_cast<uint32_t>(RowCodeCapacityFor(c.Row.size()));
    Bytes out(k, 0xCC);
    const uint32_t d = DeltaRowEncode(out, c.Seed, c.Row, k, 21);
    EXPECT_EQ(Code(d, out), c.Expected) << c.Name;
  }
}

TEST(RasterCompress, DeltaRowStopsAtItsCapacityAndNeedsClass21) {
  const Bytes seed = Repeat(0, 64);
  const Bytes row = Repeat(1, 64);
  Bytes out(80, 0xCC);
  // All 64 bytes differ, which takes eight commands of nine bytes, 72 in all. That does not fit in
  // 20, and the encoder reports it by returning the capacity itself. The later call has room for
  // 72, so there the protocol class refuses.
  EXPECT_EQ(DeltaRowEncode(out, seed, row, 20, 21), 20u);
  EXPECT_EQ(out[19], 0xCC);  // nothing at capacity - 1 or beyond
  EXPECT_EQ(DeltaRowEncode(out, seed, row, 80, 20), kNoCode);
}

struct FirstRowCase {
  const char* Name;
  Bytes Row;
  DWORD ProtocolClass;
  BYTE Mode;
  Bytes Block;
};

// For sixteen zeros both codings take two bytes, and the delta row is taken where the class has
// it. A class 2.0 row without gain must still be coded, so 16 mixed bytes go out as a 17-byte
// literal although PackBitsEncode alone refuses them.
TEST(RasterCompress, FirstRowChoosesTheCoding) {
  const Bytes abcd = Join({Ramp(4), Ramp(4), Ramp(4), Ramp(4)});
  const std::vector<FirstRowCase> cases = {
      {"zeros, class 2.1: delta row of count 0", Repeat(0, 16), 21, kCompressDeltaRow, {0, 0}},
      {"zeros, class 3.0", Repeat(0, 16), 30, kCompressDeltaRow, {0, 0}},
      {"zeros, class 2.0: run-length", Repeat(0, 16), 20, kCompressRle, {0xF1, 0x00}},
      {"no gain, class 2.0: literal", abcd, 20, kCompressRle, Join({{0x0F}, abcd})},
      {"literal with pad 3", Ramp(5), 20, kCompressRle, Join({{0x04}, Ramp(5), {0xFE, 0x00}})},
      {"literal with pad 2", Ramp(6), 20, kCompressRle, Join({{0x07}, Ramp(6), {0, 0}})},
  };
  for (const FirstRowCase& c : cases) {
    Image image(static_cast<uint32_t>(c.Row.size()), 1, c.ProtocolClass);
    ASSERT_EQ(CompressRow(image.Coder, c.Row), 1) << c.Name;
    ASSERT_EQ(image.Out.Blocks.size(), 1u) << c.Name;
    EXPECT_EQ(image.Out.Blocks[0].Mode, c.Mode) << c.Name;
    EXPECT_EQ(image.Out.Blocks[0].Data, c.Block) << c.Name;
    EXPECT_EQ(image.Decode(c.Row.size()), std::vector<Bytes>{c.Row}) << c.Name;
  }
}

// Rows of every kind, one image per table, decoded back by the reader.
TEST(RasterCompress, RoundTripsThroughTheReader) {
  std::vector<Bytes> noise;
  uint32_t x = 12345;
  for (int r = 0; r < 6; ++r) {
    Bytes row(203);
    for (BYTE& b : row) b = static_cast<BYTE>((x = x * 1103515245 + 12345) >> 16);
    noise.push_back(row);
  }
  Bytes edited = noise[0];
  edited[0] ^= 1;
  edited[40] ^= 1;
  edited[202] ^= 0xFF;
  const std::vector<std::vector<Bytes>> tables = {
      {Repeat(0, 203), Repeat(0, 203), Repeat(0xFF, 203)},
      {Join({Repeat(0, 150), Ramp(53)}), Join({Ramp(53), Repeat(9, 150)})},
      {noise[0], edited, noise[1], noise[1], Repeat(0, 203)},
      {noise[2], noise[3], noise[4], noise[5]},
      {Join({Repeat(3, 129), Ramp(74)}), Join({Ramp(74), Repeat(3, 129)})},
  };
  for (DWORD protocolClass : {20u, 21u, 30u}) {
    for (size_t t = 0; t < tables.size(); ++t) {
      const auto& rows = tables[t];
      Image image(203, static_cast<uint32_t>(rows.size()), protocolClass);
      for (const Bytes& row : rows) ASSERT_EQ(CompressRow(image.Coder, row), 1);
      EXPECT_EQ(image.Decode(203), rows) << "class " << protocolClass << " table " << t;
      for (const Block& b : image.Out.Blocks) {
        if (protocolClass == 20) {
          EXPECT_EQ(b.Mode, kCompressRle);
        }
        EXPECT_LE(b.Data.size(), image.BlockBuffer.size());
      }
    }
  }
}

TEST(RasterCompress, RowLengthsAroundThePadAndTheRunLimits) {
  // Lengths 1 to 5 run through the pads 3, 2, 1, 0 and 3, and the rest sit around one and two full
  // runs of 128.
  for (uint32_t n : {1u, 2u, 3u, 4u, 5u, 127u, 128u, 129u, 130u, 255u, 256u, 257u}) {
    for (DWORD protocolClass : {20u, 21u}) {
      const std::vector<Bytes> rows = {Ramp(n), Repeat(0, n), Ramp(n, 7), Ramp(n, 7)};
      Image image(n, 4, protocolClass);
      for (const Bytes& row : rows) ASSERT_EQ(CompressRow(image.Coder, row), 1);
      EXPECT_EQ(image.Decode(n), rows) << n << " bytes, class " << protocolClass;
    }
  }
}

TEST(RasterCompress, BlocksFlushWhenFull) {
  // 20 rows of 2000 bytes that do not compress: 2016 bytes of literal runs
  // each, so a block of 20480 bytes holds ten.
  std::vector<Bytes> rows;
  for (int r = 0; r < 20; ++r) {
    Bytes row(2000);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<BYTE>(i * 7 + r + (i >> 8));
    rows.push_back(row);
  }
  Image image(2000, 20, 20, ImageBlockCapacity(2000, 20, 20));
  ASSERT_EQ(image.BlockBuffer.size(), 20480u);
  for (const Bytes& row : rows) ASSERT_EQ(CompressRow(image.Coder, row), 1);
  ASSERT_EQ(image.Out.Blocks.size(), 2u);
  EXPECT_EQ(image.Out.Blocks[0].StartLine, 0);
  EXPECT_EQ(image.Out.Blocks[0].Height, 10);
  // Ten rows of 2016 bytes; an eleventh would need 22176, more than the 20480 available.
  EXPECT_EQ(image.Out.Blocks[0].Length, 20160u);
  EXPECT_EQ(image.Out.Blocks[1].StartLine, 10);
  EXPECT_EQ(image.Out.Blocks[1].Height, 10);
  EXPECT_EQ(image.Decode(2000), rows);
}

TEST(RasterCompress, DeltaImageStaysDeltaAcrossBlocks) {
  std::vector<Bytes> rows;
  Bytes row = Repeat(0, 64);
  for (int r = 0; r < 40; ++r) {
    // Each chosen byte changes, as r + 1 is not zero, and costs a command and a data byte. A row
    // with its count takes 42 to 46 bytes, so four fit into a block of 200.
    for (size_t i = static_cast<size_t>(r) % 5; i < row.size(); i += 3)
      row[i] ^= static_cast<BYTE>(r + 1);
    rows.push_back(row);
  }
  Image image(64, 40, 21, 200);
  for (const Bytes& r : rows) ASSERT_EQ(CompressRow(image.Coder, r), 1);
  ASSERT_GT(image.Out.Blocks.size(), 1u);
  for (const Block& b : image.Out.Blocks) {
    EXPECT_EQ(b.Mode, kCompressDeltaRow);
    EXPECT_LE(b.Data.size(), 200u);
  }
  EXPECT_EQ(image.Decode(64), rows);
}

TEST(RasterCompress, BlockCapacityRule) {
  EXPECT_EQ(ImageBlockCapacity(2000, 8, 8), 20480u);
  // Two rows of 12000 bytes exceed the 20480 given to the 2000-byte rows, and the result follows
  // them. Rows of 1000 get all five, 5000, until the last argument drops to 1 and leaves room for
  // two.
  EXPECT_EQ(ImageBlockCapacity(12000, 8, 8), 24000u);
  EXPECT_EQ(ImageBlockCapacity(1000, 5, 5), 5000u);
  EXPECT_EQ(ImageBlockCapacity(1000, 5, 1), 2000u);
  // A one-row image of a short row still holds its worst row code.
  EXPECT_EQ(ImageBlockCapacity(4, 1, 1), WorstRowCode(4));
  // Sizes past 32 bits are computed, not wrapped.
  EXPECT_EQ(ImageBlockCapacity(0x10000, 0x10000, 2), 0x20000u);
}

TEST(RasterCompress, RefusesWhatItCannotCodeSafely) {
  Bytes block(64), seed(100), rle(100), delta(100);
  ImageCoder coder;
  coder.Block = block;
  coder.SeedRow = seed;
  coder.RleBuffer = rle;
  coder.DeltaBuffer = delta;
  EXPECT_EQ(BeginImageCoding(coder, 80, 2), 0);       // the block is smaller than a row's code
  EXPECT_EQ(BeginImageCoding(coder, 8, 0x10000), 0);  // more rows than ReadImage addresses
  ASSERT_EQ(BeginImageCoding(coder, 8, 1), 1);
  EXPECT_EQ(CompressRow(coder, Repeat(0, 9)), 0);  // wider than the image
  EXPECT_EQ(CompressRow(coder, Repeat(0, 7)), 0);  // narrower
  EXPECT_EQ(CompressRow(coder, Repeat(0, 8)), 1);
  EXPECT_EQ(CompressRow(coder, Repeat(0, 8)), 0);  // beyond the last row
  // Refused rows leave the count alone, whether too wide, too narrow or too many.
  EXPECT_EQ(coder.RowsDone, 1u);
}

TEST(RasterCompress, RowsTooWideForADeltaCountAreRunLengthCoded) {
  // The delta code of a row this wide could pass the 16-bit count.
  const uint32_t n = 60000;
  Image wide(n, 2, 30);
  EXPECT_FALSE(wide.Coder.DeltaAllowed);
  const std::vector<Bytes> rows = {Repeat(0, n), Ramp(n)};
  for (const Bytes& row : rows) ASSERT_EQ(CompressRow(wide.Coder, row), 1);
  for (const Block& b : wide.Out.Blocks) EXPECT_EQ(b.Mode, kCompressRle);
  EXPECT_EQ(wide.Decode(n), rows);
  // One command byte per eight changed bytes makes the worst delta code of the wide row 60000 +
  // 7500 = 67500, above 65535, while 50000 + 6250 = 56250 still fits.
  Image narrow(50000, 1, 30);
  EXPECT_TRUE(narrow.Coder.DeltaAllowed);
}

TEST(RasterCompress, ImageDataInPieces) {
  Recorder r;
  // No header is sent here, so an empty block is put in place for RecordWrite to append to.
  r.Blocks.push_back({});
  const ImageSink sink{RecordHeader, RecordWrite, &r};
  const Bytes big(40000, 1), mid(30000, 2), limit(32767, 3);
  EXPECT_EQ(WriteImageData(sink, big), 40000u);
  EXPECT_EQ(WriteImageData(sink, mid), 30000u);
  EXPECT_EQ(WriteImageData(sink, limit), 32767u);
  // 30000 bytes go out whole but 32767 are cut at 20480, so the length that triggers cutting is
  // not the length of a piece.
  EXPECT_EQ(r.Pieces, (std::vector<size_t>{20480, 19520, 30000, 20480, 12287}));
  EXPECT_EQ(r.Blocks[0].Data.size(), 40000u + 30000u + 32767u);
}

}  // namespace
