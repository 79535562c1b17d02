// The structure check on hand-built jobs: sound ones pass with their counts
// and decoded pixels, broken ones fail at the byte that breaks them.
#include "tools/pxldump/pxl_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/pxl_builder.h"
#include "tools/pxldump/pxl_job.h"

namespace {

using pxltest::Stream;

// A page with a rectangle, a 1-bit indexed image in two RLE blocks, a
// delta-row image, a bitmap font with two characters and text.
Stream SoundJob() {
  // The order matters, since the checker follows the job's state: a palette before the indexed
  // image, a font header before its characters, and both before the text that uses them. A value
  // is written first, then the attribute it belongs to, then the operator that takes them.
  Stream s;
  s.jobStart().pageStart();
  s.op(0x61);  // PushGS
  s.ubyteBox(10, 10, 200, 100).attr(66).op(0xA0);
  s.op(0x60);  // PopGS
  // Two-entry gray palette, 1-bit indexed image 16 x 3.
  s.ubyte(1).attr(3).ubyte(2).attr(2).ubyteArray(std::vector<uint8_t>{255, 0}).attr(6).op(0x6A);
  s.ubyte(1).attr(100).ubyte(0).attr(98).uint16(16).attr(108).uint16(3).attr(107);
  s.uint16XY(16, 3).attr(103).op(0xB0);
  // A control byte below 0x80 copies that many bytes plus one; a high one repeats the next byte.
  // So 01 F0 0F gives F0 0F and FF 00 gives two zero pad bytes, which completes a 4-byte row; the
  // second row is 12 34 00 00.
  s.readImage(0, 2, 1).data({0x01, 0xF0, 0x0F, 0xFF, 0x00, 0x01, 0x12, 0x34, 0xFF, 0x00});
  // The second block goes on at row 2. FD repeats AA four times, filling the last row and its
  // padding.
  s.readImage(2, 1, 1).data({0xFD, 0xAA});
  s.op(0xB2);
  // 8-bit gray 4 x 2 in delta rows.
  s.grayImage(4, 2);
  // Each row starts with a two-byte little-endian count. Row 0 has 5 bytes: 60 means four bytes at
  // offset 0, giving 1 2 3 4. Row 1 has 2 bytes: 02 means one byte at offset 2, which turns the
  // row above into 1 2 9 4.
  s.readImage(0, 2, 3).data({0x05, 0x00, 0x60, 1, 2, 3, 4, 0x02, 0x00, 0x02, 9});
  s.op(0xB2);
  // A bitmap font of two characters, then text in it.
  s.ubyteArray(std::string("BTT1")).attr(168).ubyte(0).attr(169).op(0x4F);
  // The declared 24 must equal the number of data bytes. After the first 8 bytes come a segment BR
  // with length 4 and the closing segment FF FF with length 0. The bytes 02 75 are 629, the same
  // number given when the font is set below.
  s.uint16(24).attr(167).op(0x50).data({0x00, 0x00, 0x02, 0x75, 0xFE, 0x00, 0x10, 0x00,
                                        'B',  'R',  0x00, 0x00, 0x00, 0x04, 0x02, 0x58,
                                        0x02, 0x58, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00});
  s.op(0x51);
  s.ubyteArray(std::string("BTT1")).attr(168).op(0x52);
  // 12 bytes are a 10-byte character header, which says 8 pixels wide and 2 high, and one bitmap
  // byte for each of the two rows.
  s.ubyte(65).attr(162).uint16(12).attr(163).op(0x53).data(
      {0, 0, 0, 0, 0, 2, 0, 8, 0, 2, 0xFF, 0x81});
  // Code 256 doesn't fit a byte, so it goes in as uint16. This character is empty: its header
  // gives zero width and height and no bitmap follows.
  s.uint16(256).attr(162).uint16(10).attr(163).op(0x53).data({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  s.op(0x54);
  s.ubyteArray(std::string("BTT1"))
      .attr(168)
      .real32(12.0f)
      .attr(166)
      .uint16(629)
      .attr(170)
      .op(0x6F);
  s.ubyteXY(100, 100).attr(76).op(0x6B);
  // The spacing list needs one value per character, here two for two.
  s.uint16Array({65, 256}).attr(171).ubyteArray(std::vector<uint8_t>{10, 12}).attr(175).op(0xA8);
  s.pageEnd();
  // The font is removed after the page has ended but while the session is still open.
  s.ubyteArray(std::string("BTT1")).attr(168).op(0x55);
  s.jobEnd();
  return s;
}

TEST(PxlCheck, PassesASoundJobAndCountsWhatItHolds) {
  Stream s = SoundJob();
  pxl::CheckResult result = pxl::CheckJob(s.bytes);
  ASSERT_TRUE(result.ok) << pxl::FormatFault(result.fault);
  EXPECT_EQ(result.summary.streams, 1u);
  EXPECT_EQ(result.summary.sessions, 1u);
  EXPECT_EQ(result.summary.pages, 1u);
  // Images are counted, not blocks: the first one came in two.
  EXPECT_EQ(result.summary.images, 2u);
  EXPECT_EQ(result.summary.fonts, 1u);
  EXPECT_EQ(result.summary.characters, 2u);
}

TEST(PxlCheck, DecodesTheImagesRowByRow) {
  Stream s = SoundJob();
  pxl::CheckResult result;
  // Decoding runs the check as well and fills result, so a fault is reported before the rows are
  // compared.
  auto images = pxl::DecodeImages(s.bytes, &result);
  ASSERT_TRUE(result.ok) << pxl::FormatFault(result.fault);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].info.width, 16u);
  EXPECT_EQ(images[0].info.mapping, 1u);
  EXPECT_EQ(images[0].info.palette, (std::vector<uint8_t>{255, 0}));
  EXPECT_EQ(images[0].info.rowBytes, 2u);
  // Rows of 2 bytes padded to 4: the pad bytes are cut off.
  EXPECT_EQ(images[0].rows,
            (std::vector<std::vector<uint8_t>>{{0xF0, 0x0F}, {0x12, 0x34}, {0xAA, 0xAA}}));
  EXPECT_EQ(images[1].rows, (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4}, {1, 2, 9, 4}}));
}

// One broken job and the fault it must give. The offset has to match exactly, while message is
// only searched for inside the fault's text, so the words around it may change.
struct BrokenCase {
  const char* name;
  // Builds the broken job; returns the offset the check must name.
  std::function<size_t(Stream&)> build;
  const char* message;
};

// Everything up to the page body of the sound job.
void Open(Stream& s) {
  s.jobStart().pageStart();
}
void Close(Stream& s) {
  s.pageEnd().jobEnd();
}

// The offset tells what is blamed. A bad value or attribute is blamed at the first byte of its
// value, a missing one or a wrong state at the operator, and an unfinished job at the end of the
// stream. Many jobs stop right after the broken part, because the first fault decides the result.
TEST(PxlCheck, NamesTheOffsetOfTheFirstFault) {
  const BrokenCase cases[] = {
      {"missing required attribute",
       [](Stream& s) {
         s.jobStart();
         // The ubyte value and its attribute id take two bytes each, so the operator stands 4
         // bytes on.
         size_t at = s.at() + 4;
         s.ubyte(2).attr(37).op(0x43);
         return at;
       },
       "BeginPage without Orientation"},
      {"wrong type",
       [](Stream& s) {
         s.jobStart();
         size_t at = s.at();
         s.uint16(0).attr(40).op(0x43);
         return at;
       },
       "Orientation of type uint16 (ubyte expected)"},
      {"enumeration value",
       [](Stream& s) {
         s.jobStart();
         size_t at = s.at();
         s.ubyte(9).attr(40).op(0x43);
         return at;
       },
       "Orientation value 9"},
      {"unknown attribute",
       [](Stream& s) {
         Open(s);
         size_t at = s.at();
         s.ubyte(1).attr(200).op(0x85);
         return at;
       },
       "unknown attribute id 200"},
      {"attribute the operator does not take",
       [](Stream& s) {
         Open(s);
         s.ubyte(204).attr(44);
         // Taken after the valid ROP3, so the fault has to name the second attribute and not the
         // start of the list.
         size_t at = s.at();
         s.ubyte(0).attr(40).op(0x7B);
         return at;
       },
       "SetROP does not take Orientation"},
      {"attribute given twice",
       [](Stream& s) {
         Open(s);
         s.ubyte(204).attr(44);
         size_t at = s.at();
         s.ubyte(204).attr(44).op(0x7B);
         return at;
       },
       "ROP3 given twice"},
      {"none of the alternatives",
       [](Stream& s) {
         Open(s);
         size_t at = s.at();
         s.op(0x63);
         return at;
       },
       "SetBrushSource without any of RGBColor"},
      {"RGB colour of two values",
       [](Stream& s) {
         Open(s);
         size_t at = s.at();
         s.ubyteArray(std::vector<uint8_t>{1, 2}).attr(11).op(0x63);
         return at;
       },
       "RGBColor of 2 values"},
      {"drawing outside a page",
       [](Stream& s) {
         s.jobStart();
         s.ubyteBox(0, 0, 1, 1).attr(66);
         size_t at = s.at();
         s.op(0xA0);
         return at;
       },
       "Rectangle outside a page"},
      {"operator outside a session",
       [](Stream& s) {
         // The header is written by hand because jobStart would also open a session and a data
         // source.
         s.text("\x1B%-12345X) HP-PCL XL;2;0;\n");
         size_t at = s.at();
         s.op(0x49);
         return at;
       },
       "CloseDataSource without an open data source"},
      {"page without a data source",
       [](Stream& s) {
         s.text("\x1B%-12345X) HP-PCL XL;2;0;\n");
         // Begins the session but opens no data source, so BeginPage is the first operator at
         // fault, 4 bytes after its Orientation value starts.
         s.uint16XY(600, 600).attr(0x89).ubyte(0).attr(0x86).op(0x41);
         size_t at = s.at() + 4;
         s.ubyte(0).attr(40).op(0x43);
         return at;
       },
       "BeginPage without an open data source"},
      {"EndSession in a page",
       [](Stream& s) {
         Open(s);
         size_t at = s.at();
         s.op(0x42);
         return at;
       },
       "EndSession inside an open page"},
      {"UEL in a page",
       [](Stream& s) {
         Open(s);
         size_t at = s.at();
         s.text("\x1B%-12345X");
         return at;
       },
       "universal exit inside an open page"},
      {"stream ends in a page",
       [](Stream& s) {
         Open(s);
         return s.at();
       },
       "ends inside an open page"},
      {"no closing universal exit",
       [](Stream& s) {
         // The data source and the session are closed by hand, since jobEnd would add the
         // universal exit that must be missing here.
         s.jobStart().pageStart().pageEnd().op(0x49).op(0x42);
         return s.at();
       },
       "without the universal exit"},
      {"PopGS without PushGS",
       [](Stream& s) {
         Open(s);
         size_t at = s.at();
         s.op(0x60);
         return at;
       },
       "PopGS without PushGS"},
      {"PushGS left on the page",
       [](Stream& s) {
         Open(s);
         // Two pushes and one pop leave one open. The fault is only known at EndPage, 5 bytes into
         // what pageEnd writes.
         s.op(0x61).op(0x61).op(0x60);
         size_t at = s.at() + 5;
         s.pageEnd();
         return at;
       },
       "EndPage with 1 PushGS not popped"},
      {"embedded data where none is taken",
       [](Stream& s) {
         Open(s);
         s.ubyteXY(1, 1).attr(76).op(0x6B);
         size_t at = s.at();
         s.data({1, 2});
         return at;
       },
       "SetCursor takes no embedded data"},
      {"ReadImage without data",
       [](Stream& s) {
         Open(s);
         s.grayImage(4, 1);
         // readImage writes StartLine and BlockHeight in 5 bytes each and the compression in 4, so
         // its operator is at 14. Other cases here count with the same sizes.
         size_t at = s.at() + 14;
         s.readImage(0, 1, 0);
         s.op(0xB2);
         return at;
       },
       "ReadImage without its embedded data"},
      {"StartLine gap",
       [](Stream& s) {
         Open(s);
         s.grayImage(4, 4);
         s.readImage(0, 1, 0).data({1, 2, 3, 4});
         // StartLine comes first in the block, so its value is right at this offset.
         size_t at = s.at();
         s.readImage(2, 1, 0).data({1, 2, 3, 4});
         return at;
       },
       "StartLine 2 where row 1 is next"},
      {"block past the source height",
       [](Stream& s) {
         Open(s);
         s.grayImage(4, 2);
         // BlockHeight follows the 5 bytes of StartLine. The 12 data bytes are right for three
         // rows of 4, which leaves the height as the only fault.
         size_t at = s.at() + 5;
         s.readImage(0, 3, 0).data(std::vector<uint8_t>(12, 0));
         return at;
       },
       "BlockHeight 3 from row 0 passes SourceHeight 2"},
      {"image ended early",
       [](Stream& s) {
         Open(s);
         s.grayImage(4, 2);
         s.readImage(0, 1, 0).data({1, 2, 3, 4});
         size_t at = s.at();
         s.op(0xB2);
         return at;
       },
       "EndImage after 1 of 2 rows"},
      {"operator inside an image",
       [](Stream& s) {
         Open(s);
         s.grayImage(4, 1);
         size_t at = s.at();
         s.op(0x85);
         return at;
       },
       "NewPath inside an image"},
      {"ReadImage outside an image",
       [](Stream& s) {
         Open(s);
         size_t at = s.at() + 14;
         s.readImage(0, 1, 0).data({1, 2, 3, 4});
         return at;
       },
       "ReadImage outside an image"},
      {"RLE row too long",
       [](Stream& s) {
         Open(s);
         s.grayImage(4, 1);
         s.readImage(0, 1, 1);
         // The data starts with a 2-byte length. Then 02 and its three literals take 4 bytes, and
         // FE would add three more bytes to a row that has room for one.
         size_t at = s.at() + 2 + 4;  // the second control byte
         s.data({0x02, 1, 2, 3, 0xFE, 7});
         return at;
       },
       "past the block's 1 rows"},
      {"uncompressed block short",
       [](Stream& s) {
         Open(s);
         s.grayImage(3, 2);
         s.readImage(0, 2, 0);
         // Rows of 3 bytes are padded to 4, so row 1 has only two of its four bytes. The fault is
         // where the data runs out, after the 2-byte length and 6 data bytes.
         size_t at = s.at() + 2 + 6;
         s.data({1, 2, 3, 0, 4, 5});
         return at;
       },
       "inside row 1"},
      {"indexed image without a palette",
       [](Stream& s) {
         Open(s);
         s.ubyte(1).attr(3).op(0x6A);
         s.ubyte(1).attr(100).ubyte(2).attr(98).uint16(4).attr(108).uint16(1).attr(107);
         s.uint16XY(4, 1).attr(103);
         size_t at = s.at();
         s.op(0xB0);
         return at;
       },
       "indexed image without a palette"},
      {"palette not a whole number of colours",
       [](Stream& s) {
         Open(s);
         s.ubyte(2).attr(3).ubyte(2).attr(2);
         // Four bytes can't be divided into colours of 3 samples; the palette's value is blamed,
         // not the operator.
         size_t at = s.at();
         s.ubyteArray(std::vector<uint8_t>{1, 2, 3, 4}).attr(6).op(0x6A);
         return at;
       },
       "PaletteData of 4 bytes for a colour space of 3 samples"},
      {"character of a font never downloaded",
       [](Stream& s) {
         Open(s);
         s.ubyteArray(std::string("F1")).attr(168);
         size_t at = s.at();
         s.op(0x52);
         return at;
       },
       "BeginChar for font \"F1\", never downloaded"},
      {"font header without terminator",
       [](Stream& s) {
         Open(s);
         s.ubyteArray(std::string("F1")).attr(168).ubyte(0).attr(169).op(0x4F);
         // The declared length and the data agree at 8 bytes, so the length check passes and the
         // absent terminator is found only when the header is closed.
         s.uint16(8).attr(167).op(0x50).data({0, 0, 0, 0, 0xFE, 0, 0, 1});
         size_t at = s.at();
         s.op(0x51);
         return at;
       },
       "without its terminating segment"},
      {"header length and data disagree",
       [](Stream& s) {
         Open(s);
         s.ubyteArray(std::string("F1")).attr(168).ubyte(0).attr(169).op(0x4F);
         // The length is blamed rather than the data, as its value comes first and the two
         // disagree.
         size_t at = s.at();
         s.uint16(9).attr(167).op(0x50).data({0, 0, 0, 0, 0xFE, 0, 0, 1});
         return at;
       },
       "FontHeaderLength 9 but 8 bytes"},
      {"operator inside a font header",
       [](Stream& s) {
         Open(s);
         s.ubyteArray(std::string("F1")).attr(168).ubyte(0).attr(169).op(0x4F);
         size_t at = s.at();
         s.op(0x85);
         return at;
       },
       "NewPath inside a font header"},
      {"RemoveFont of an unknown font",
       [](Stream& s) {
         Open(s);
         s.ubyteArray(std::string("F9")).attr(168);
         size_t at = s.at();
         s.op(0x55);
         return at;
       },
       "RemoveFont of font \"F9\""},
      {"text without a font",
       [](Stream& s) {
         Open(s);
         s.uint16Array({65}).attr(171);
         size_t at = s.at();
         s.op(0xA8);
         return at;
       },
       "Text without a font set"},
      {"spacing of the wrong length",
       [](Stream& s) {
         Open(s);
         // Setting a font that was never downloaded is accepted, unlike BeginChar or RemoveFont
         // for one, so the spacing is the first fault.
         s.ubyteArray(std::string("F1"))
             .attr(168)
             .real32(10)
             .attr(166)
             .uint16(629)
             .attr(170)
             .op(0x6F);
         s.uint16Array({65, 66});
         // Steps over the 2-byte attribute id of the character list to the start of the spacing
         // value.
         size_t at = s.at() + 2;
         s.attr(171).ubyteArray(std::vector<uint8_t>{1}).attr(175).op(0xA8);
         return at;
       },
       "XSpacingData of 1 values for 2 characters"},
      {"point list of the wrong size",
       [](Stream& s) {
         Open(s);
         // Two points of two one-byte coordinates need 4 bytes; the 3 given are blamed at the
         // start of the data.
         s.ubyte(2).attr(77).ubyte(0).attr(80).op(0x9B);
         size_t at = s.at();
         s.data({1, 2, 3});
         return at;
       },
       "2 points of PointType 0 need 4 bytes"},
      {"SetFont with a name but no size",
       [](Stream& s) {
         Open(s);
         s.ubyteArray(std::string("F1")).attr(168).uint16(629).attr(170);
         size_t at = s.at();
         s.op(0x6F);
         return at;
       },
       "SetFont with FontName but without CharSize"},
      {"operator after EndSession",
       [](Stream& s) {
         s.jobStart().op(0x49).op(0x42);
         size_t at = s.at();
         s.op(0x49);
         return at;
       },
       "CloseDataSource after EndSession"},
      {"unknown protocol class",
       [](Stream& s) {
         s.text("\x1B%-12345X");
         size_t at = s.at();
         s.text(") HP-PCL XL;4;0;\n");
         return at;
       },
       "unknown protocol class 4.0"},
      {"PJL before the universal exit",
       [](Stream& s) {
         s.text("@PJL\n");
         return 0;
       },
       "PJL line before the universal exit"},
  };
  for (const auto& c : cases) {
    Stream s;
    size_t at = c.build(s);
    // Each case has its own stream, and the EXPECT checks let the remaining cases run after one
    // fails.
    pxl::CheckResult result = pxl::CheckJob(s.bytes);
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.fault.offset, at) << c.name << ": " << result.fault.message;
    EXPECT_NE(result.fault.message.find(c.message), std::string::npos)
        << c.name << ": " << result.fault.message;
  }
}

TEST(PxlCheck, RefusesEveryCutOfASoundJob) {
  Stream s = SoundJob();
  // Starts with an empty input and stops one byte short of the whole job, which is the only length
  // that passes. A fault may lie exactly at the cut, hence the check for at most length.
  for (size_t length = 0; length < s.bytes.size(); ++length) {
    std::span<const uint8_t> cut(s.bytes.data(), length);
    pxl::CheckResult result = pxl::CheckJob(cut);
    EXPECT_FALSE(result.ok) << "cut at " << length;
    EXPECT_LE(result.fault.offset, length) << "cut at " << length;
  }
}

TEST(PxlCheck, RowAlignedRunLengthIsAnOption) {
  Stream s;
  Open(s);
  s.grayImage(4, 2);
  // Points at the run's control byte: 15 bytes of attributes and operator, then the 2-byte data
  // length.
  size_t at = s.at() + 15 + 2;
  // F9 repeats 07 eight times, which is exactly two rows of 4 bytes.
  s.readImage(0, 2, 1).data({0xF9, 0x07});  // one run over both rows
  s.op(0xB2);
  Close(s);
  EXPECT_TRUE(pxl::CheckJob(s.bytes).ok);
  pxl::CheckOptions options;
  // By default a run may cross from one row into the next; with this option the same job fails at
  // the run that does so.
  options.rleRowsAligned = true;
  pxl::CheckResult strict = pxl::CheckJob(s.bytes, options);
  EXPECT_FALSE(strict.ok);
  EXPECT_EQ(strict.fault.offset, at);
}

TEST(PxlCheck, AcceptsABlockOfNoRowsWithoutData) {
  Stream s;
  Open(s);
  s.grayImage(4, 1);
  // A height of 0 needs no data and moves nothing forward, so the next block starts at row 0
  // again. A block with rows but no data is a fault.
  s.readImage(0, 0, 1);
  s.readImage(0, 1, 0).data({1, 2, 3, 4});
  s.op(0xB2);
  Close(s);
  pxl::CheckResult result = pxl::CheckJob(s.bytes);
  EXPECT_TRUE(result.ok) << pxl::FormatFault(result.fault);
}

TEST(PxlCheck, ReadsPatternsAndPadMultiples) {
  Stream s;
  Open(s);
  s.ubyte(1).attr(3).op(0x6A);
  s.ubyte(0).attr(100).ubyte(2).attr(98).uint16(3).attr(108).uint16(2).attr(107);
  s.uint16XY(3, 2).attr(103).sint16(5).attr(105).ubyte(1).attr(104).op(0xB3);
  // Rows of 3 bytes without pad bytes.
  s.uint16(0).attr(109).uint16(2).attr(99).ubyte(0).attr(101).ubyte(1).attr(110).op(0xB4);
  // Six bytes are enough only because the pad multiple is 1; rows padded to 4 would need eight.
  s.data({1, 2, 3, 4, 5, 6});
  s.op(0xB5);
  Close(s);
  pxl::CheckResult result;
  auto images = pxl::DecodeImages(s.bytes, &result);
  ASSERT_TRUE(result.ok) << pxl::FormatFault(result.fault);
  // A pattern has its own count in the summary, but DecodeImages returns it in the same list as
  // images, marked by info.pattern.
  EXPECT_EQ(result.summary.patterns, 1u);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_TRUE(images[0].info.pattern);
  EXPECT_EQ(images[0].rows, (std::vector<std::vector<uint8_t>>{{1, 2, 3}, {4, 5, 6}}));
}

}  // namespace

namespace {

TEST(PxlCheck, HoldsCompressionsToTheDeclaredClassWhenAsked) {
  for (const char* cls : {"2;0", "2;1"}) {
    Stream s;
    s.jobStart(cls).pageStart().grayImage(4, 1);
    // The compression value comes after the two 5-byte attributes of readImage, and it is what the
    // fault must name.
    size_t at = s.at() + 10;
    // A byte count of 0 is a complete delta row that changes nothing, so the data itself is valid
    // in both streams.
    s.readImage(0, 1, 3).data({0x00, 0x00});
    s.op(0xB2);
    Close(s);
    EXPECT_TRUE(pxl::CheckJob(s.bytes).ok) << cls;
    pxl::CheckOptions options;
    options.classFeatures = true;
    pxl::CheckResult result = pxl::CheckJob(s.bytes, options);
    if (std::string(cls) == "2;1") {
      EXPECT_TRUE(result.ok) << pxl::FormatFault(result.fault);
    } else {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.fault.offset, at);
      EXPECT_EQ(result.fault.message, "eDeltaRowCompression in a class 2.0 stream");
    }
  }
}

}  // namespace
