// The PCL XL stream writer: encodings, array forms, the 255-byte buffer's
// flush boundaries, and the bytes read back as a stream.
#include "graphics/render/pclxl/xl_writer.h"

#include <gtest/gtest.h>

#include <functional>

#include "graphics/support/xl_capture.h"

namespace {

using xltest::Bytes;

// The base fixture supplies the device, pieces_, which holds one entry per flushed block, and
// Written(), which returns those blocks as one run of bytes.
class XLWriterTest : public xltest::WriterTest {};

struct EncodingCase {
  const char* what;
  std::function<void(PDEV*)> write;
  Bytes expected;
};

// An attribute is a type tag, the value with its low byte first, then 0xF8 and the attribute id.
// An array is an element tag, a tagged length and the elements. For example, 0x1234 for attribute
// 1 becomes C1 34 12 F8 01.
TEST_F(XLWriterTest, AttributeAndArrayEncodings) {
  // The element values choose the array form. With 255 as the largest, the elements go out as
  // single bytes under tag 0xC8; one 256 or one negative value makes each element two bytes wide.
  const WORD small16[] = {1, 255};
  const WORD big16[] = {1, 256};
  const LONG negative[] = {-1, 3};
  const LONG bytes32[] = {0, 255};
  // 70000 is 0x11170, so its low 16 bits, 0x1170, are written as 70 11. Both values exceed a byte,
  // which is why the wide form is taken.
  const LONG wide32[] = {70000, 256};
  const EncodingCase cases[] = {
      {"ubyte", [](PDEV* p) { XLAttrUByte(p, 7, 9); }, {0xC0, 0x07, 0xF8, 0x09}},
      {"uint16", [](PDEV* p) { XLAttrUInt16(p, 0x1234, 1); }, {0xC1, 0x34, 0x12, 0xF8, 0x01}},
      {"sint16", [](PDEV* p) { XLAttrSInt16(p, -2, 41); }, {0xC3, 0xFE, 0xFF, 0xF8, 41}},
      {"uint32",
       [](PDEV* p) { XLAttrUInt32(p, 0x01020304, 163); },
       {0xC2, 0x04, 0x03, 0x02, 0x01, 0xF8, 163}},
      {"real32", [](PDEV* p) { XLAttrReal32(p, 1.0f, 166); }, {0xC5, 0, 0, 0x80, 0x3F, 0xF8, 166}},
      {"ubyte_xy", [](PDEV* p) { XLAttrUByteXY(p, 1, 2, 76); }, {0xD0, 1, 2, 0xF8, 76}},
      {"uint16_xy",
       [](PDEV* p) { XLAttrUInt16XY(p, 256, 1, 103); },
       {0xD1, 0x00, 0x01, 0x01, 0x00, 0xF8, 103}},
      {"sint16_xy",
       [](PDEV* p) { XLAttrSInt16XY(p, -1, 300, 76); },
       {0xD3, 0xFF, 0xFF, 0x2C, 0x01, 0xF8, 76}},
      {"real32_xy",
       [](PDEV* p) { XLAttrReal32XY(p, 0.5f, -2.0f, 43); },
       {0xD5, 0, 0, 0, 0x3F, 0, 0, 0, 0xC0, 0xF8, 43}},
      {"ubyte_box",
       [](PDEV* p) { XLAttrUByteBox(p, 1, 2, 3, 4, 66); },
       {0xE0, 1, 2, 3, 4, 0xF8, 66}},
      {"sint16_box",
       [](PDEV* p) { XLAttrSInt16Box(p, -1, 0, 256, 2, 66); },
       {0xE3, 0xFF, 0xFF, 0, 0, 0x00, 0x01, 2, 0, 0xF8, 66}},
      {"attribute id alone", [](PDEV* p) { XLAttrId(p, 171); }, {0xF8, 171}},
      {"ubyte array",
       [](PDEV* p) { XLUByteArray(p, reinterpret_cast<const BYTE*>("ab"), 2); },
       {0xC8, 0xC0, 2, 'a', 'b'}},
      {"uint16 array of small values",
       [&](PDEV* p) { XLUInt16Array(p, small16, 2); },
       {0xC8, 0xC0, 2, 1, 255}},
      {"uint16 array with 256",
       [&](PDEV* p) { XLUInt16Array(p, big16, 2); },
       {0xC9, 0xC0, 2, 1, 0, 0, 1}},
      {"sint16 array with -1",
       [&](PDEV* p) { XLSInt16Array(p, negative, 2); },
       {0xCB, 0xC0, 2, 0xFF, 0xFF, 3, 0}},
      {"sint16 array of bytes",
       [&](PDEV* p) { XLSInt16Array(p, bytes32, 2); },
       {0xC8, 0xC0, 2, 0, 255}},
      {"sint16 array truncates to 16 bits",
       [&](PDEV* p) { XLSInt16Array(p, wide32, 2); },
       {0xCB, 0xC0, 2, 0x70, 0x11, 0x00, 0x01}},
      {"data length 255", [](PDEV* p) { XLWriteDataLength(p, 255); }, {0xFB, 0xFF}},
      {"data length 256", [](PDEV* p) { XLWriteDataLength(p, 256); }, {0xFA, 0, 1, 0, 0}},
      {"operator", [](PDEV* p) { XLOperator(p, 0x41); }, {0x41}},
  };
  for (const EncodingCase& c : cases) {
    // Earlier blocks are dropped so that Written() returns this case's bytes alone; the fill count
    // checked below confirms that the next case starts with an empty buffer.
    pieces_.clear();
    c.write(pdev());
    EXPECT_EQ(Written(), c.expected) << c.what;
    EXPECT_EQ(pdev()->XLFill, 0) << c.what;
  }
}

// 300 does not fit a byte length, so the length takes tag 0xC1 and the bytes 2C 01. The total is 4
// bytes of header, 300 of data and 2 for the attribute id: 306, sent as a full block of 255 and a
// rest of 51.
TEST_F(XLWriterTest, LongArrayTakesAUInt16LengthAndFlushesIn255BytePieces) {
  Bytes data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
  XLUByteArray(pdev(), data.data(), data.size());
  XLAttrId(pdev(), 6);
  const Bytes all = Written();
  ASSERT_EQ(all.size(), 4u + 300u + 2u);
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 4), (Bytes{0xC8, 0xC1, 0x2C, 0x01}));
  EXPECT_EQ(Bytes(all.begin() + 4, all.begin() + 304), data);
  for (const Bytes& piece : pieces_) EXPECT_LE(piece.size(), kXLBufferUsed);
  EXPECT_EQ(pieces_.front().size(), kXLBufferUsed);
}

// The length field holds at most 65535, so the data has to stop there too. If all 70000 bytes
// followed, a reader would take the last 4465 for tags and operators.
TEST_F(XLWriterTest, AnArrayBeyondSixteenBitsIsCutToWhatItsLengthCanSay) {
  const Bytes data(70000, 0xAB);
  XLUByteArray(pdev(), data.data(), data.size());
  const Bytes all = Written();
  ASSERT_EQ(all.size(), 4u + 65535u);
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 4), (Bytes{0xC8, 0xC1, 0xFF, 0xFF}));
}

// Describes one append onto a buffer that already holds 253 bytes: the size of the block it pushes
// out, if one goes, and the fill count it leaves.
struct BoundaryCase {
  const char* what;
  std::function<void(PDEV*)> append;
  size_t firstPiece;  // 0: nothing flushed by the append
  BYTE fillAfter;
};

// At 253 two bytes are still free. A real32 needs four, so the 253 go out first and it starts a
// new block. A uint32 is placed as two halves: the low one fills the buffer to 255, the high one
// pushes that block out and leaves a fill of 2.
TEST_F(XLWriterTest, EachValueGetsRoomForItsWholeSelf) {
  const BoundaryCase cases[] = {
      {"real32 at 253 flushes first", [](PDEV* p) { XLPutReal32(p, 1.0f); }, 253, 4},
      {"uint16 at 253 fits in 254 and 255", [](PDEV* p) { XLPutUInt16(p, 7); }, 0, 255},
      {"byte at 253 fits", [](PDEV* p) { XLPutByte(p, 7); }, 0, 254},
      {"uint32 at 253: low half fits, high half flushes", [](PDEV* p) { XLPutUInt32(p, 1); }, 255,
       2},
  };
  for (const BoundaryCase& c : cases) {
    pieces_.clear();
    for (int i = 0; i < 253; ++i) XLPutByte(pdev(), 0x11);
    ASSERT_TRUE(pieces_.empty());
    c.append(pdev());
    if (c.firstPiece == 0) {
      EXPECT_TRUE(pieces_.empty()) << c.what;
    } else {
      ASSERT_EQ(pieces_.size(), 1u) << c.what;
      EXPECT_EQ(pieces_[0].size(), c.firstPiece) << c.what;
    }
    EXPECT_EQ(pdev()->XLFill, c.fillAfter) << c.what;
    // Empties the buffer, since each case counts its 253 bytes from zero.
    XLFlush(pdev());
  }
}

// The check for room comes before a byte is stored. A full buffer is therefore kept until another
// byte arrives, and that byte lands at index 0 of the next block.
TEST_F(XLWriterTest, A255thByteStaysAndThe256thFlushes) {
  for (int i = 0; i < 255; ++i) XLPutByte(pdev(), static_cast<BYTE>(i));
  EXPECT_TRUE(pieces_.empty());
  EXPECT_EQ(pdev()->XLFill, 255);
  XLPutByte(pdev(), 0xEE);
  ASSERT_EQ(pieces_.size(), 1u);
  EXPECT_EQ(pieces_[0].size(), 255u);
  EXPECT_EQ(pdev()->XLFill, 1);
  EXPECT_EQ(pdev()->XLBuffer[0], 0xEE);
}

TEST_F(XLWriterTest, AFillCountCarriedInNeverLeadsPastTheBuffer) {
  // A state carried in from elsewhere may hold any fill count.
  pdev()->XLFill = 254;
  // 254 and four more bytes would pass the 255 limit, so the 254 are flushed before the value is
  // stored.
  XLPutReal32(pdev(), 2.0f);
  ASSERT_EQ(pieces_.size(), 1u);
  EXPECT_EQ(pieces_[0].size(), 254u);
  pieces_.clear();
  pdev()->XLFill = 255;
  // With 255 held there is no room for even one byte; after the flush only the two new bytes are
  // counted.
  XLPutUInt16(pdev(), 1);
  ASSERT_EQ(pieces_.size(), 1u);
  EXPECT_EQ(pdev()->XLFill, 2);
}

TEST_F(XLWriterTest, FlushOfNothingWritesNothingAndADeviceWithoutBufferStaysQuiet) {
  XLFlush(pdev());
  EXPECT_TRUE(pieces_.empty());
  // Without a buffer the append calls must neither store, flush nor advance the fill count, so a
  // caller need not test for the buffer before each write.
  pdev()->XLBuffer = nullptr;
  XLAttrUByte(pdev(), 1, 2);
  XLOperator(pdev(), 0x41);
  EXPECT_TRUE(pieces_.empty());
  EXPECT_EQ(pdev()->XLFill, 0);
}

// The five length bytes (600 is 0x0258) leave as a block of their own before the data starts. The
// data then fills two blocks of 255, and 600 - 510 = 90 bytes stay buffered.
TEST_F(XLWriterTest, EmbeddedDataFollowsItsLengthInPieces) {
  // The pattern i * 7 wraps at 256, so neighbouring bytes differ and a lost or swapped piece shows
  // up in the comparison.
  Bytes data(600);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7);
  XLWriteEmbeddedData(pdev(), data.data(), static_cast<DWORD>(data.size()));
  ASSERT_EQ(pieces_.size(), 3u);
  EXPECT_EQ(pieces_[0], (Bytes{0xFA, 0x58, 0x02, 0, 0}));
  EXPECT_EQ(pieces_[1].size(), 255u);
  EXPECT_EQ(pieces_[2].size(), 255u);
  // The rest waits for the next operator or flush.
  EXPECT_EQ(pdev()->XLFill, 90);
  const Bytes all = Written();
  EXPECT_EQ(Bytes(all.begin() + 5, all.end()), data);
}

// A direct write bypasses the buffer, so the pending byte has to be flushed first; otherwise it
// would reach the stream after data that was written later.
TEST_F(XLWriterTest, DirectBytesFollowWhatWasBuffered) {
  XLPutByte(pdev(), 0xC8);
  const BYTE raw[] = {1, 2, 3};
  XLWriteDirect(pdev(), raw, 3);
  ASSERT_EQ(pieces_.size(), 2u);
  EXPECT_EQ(pieces_[0], Bytes{0xC8});
  EXPECT_EQ(pieces_[1], (Bytes{1, 2, 3}));
}

// The attributes come before the operator they belong to, and the reader gathers them into that
// operator's item. The 300-byte comment is longer than the buffer, so this also shows that block
// boundaries leave no trace in the stream.
TEST_F(XLWriterTest, WrittenOperatorsReadBackAsAStream) {
  XLAttrUInt16XY(pdev(), 600, 600, 137);  // UnitsPerMeasure
  XLAttrUByte(pdev(), 0, 134);            // Measure: inch
  XLAttrUByte(pdev(), 0, 143);            // ErrorReport
  XLOperator(pdev(), 0x41);               // BeginSession
  XLAttrUByte(pdev(), 0, 136);            // SourceType
  XLAttrUByte(pdev(), 1, 130);            // DataOrg
  XLOperator(pdev(), 0x48);               // OpenDataSource
  Bytes comment(300, 'c');
  XLUByteArray(pdev(), comment.data(), comment.size());
  XLAttrId(pdev(), 129);  // CommentData
  XLOperator(pdev(), 0x47);
  const pxl::Job job = ReadBack();
  ASSERT_TRUE(job.ok) << job.fault.message;
  // The three operators written here are items 1 to 3; the reader puts one item ahead of them.
  ASSERT_EQ(job.items.size(), 4u);
  const pxl::Item& session = job.items[1];
  EXPECT_EQ(session.op, 0x41);
  ASSERT_NE(session.find(137), nullptr);
  EXPECT_EQ(session.find(137)->value.tag, 0xD1);
  EXPECT_EQ(session.find(137)->value[0], 600);
  EXPECT_EQ(job.items[2].op, 0x48);
  EXPECT_EQ(job.items[2].find(130)->value[0], 1);
  const pxl::Item& note = job.items[3];
  EXPECT_EQ(note.op, 0x47);
  ASSERT_NE(note.find(129), nullptr);
  EXPECT_EQ(note.find(129)->value.text(), std::string(300, 'c'));
}

}  // namespace
