// Listing lines: attribute names, decoded values, data previews.
#include "tools/pxldump/pxl_listing.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/pxl_builder.h"
#include "tools/pxldump/pxl_job.h"

namespace {

using pxltest::Stream;

// The listing line of the one operator after a stream header.
std::string LineOf(const std::function<void(Stream&)>& build) {
  Stream s;
  s.text(") HP-PCL XL;2;0;\n");
  build(s);
  pxl::Job job = pxl::ParseJob(s.bytes);
  EXPECT_TRUE(job.ok) << job.fault.message;
  // Item 0 is the stream header and item 1 the operator. If the operator is missing, the empty
  // string fails the comparison instead of reading past the list.
  if (job.items.size() < 2) return "";
  // Drops the offset column, 8 characters wide, and the two spaces after it, so the expected lines
  // don't depend on position.
  return pxl::FormatItem(job.items[1]).substr(10);
}

// Attributes appear in stream order, not sorted. A known enumeration value is shown by name alone;
// one without a name, such as 99 for MediaSource, keeps its number and type. Text arrays are
// quoted with quotes and control bytes escaped, and other arrays are listed as numbers.
TEST(PxlListing, NamesAttributesAndDecodesValues) {
  struct Case {
    std::function<void(Stream&)> build;
    const char* line;
  } cases[] = {
      {[](Stream& s) {
         s.uint16XY(600, 600).attr(0x89).ubyte(0).attr(0x86).ubyte(3).attr(0x8F).op(0x41);
       },
       "BeginSession UnitsPerMeasure=(600, 600):uint16_xy Measure=eInch "
       "ErrorReport=eBackChAndErrPage"},
      {[](Stream& s) { s.ubyte(1).attr(40).ubyte(2).attr(37).ubyte(99).attr(38).op(0x43); },
       "BeginPage Orientation=eLandscapeOrientation MediaSize=eA4Paper MediaSource=99:ubyte"},
      {[](Stream& s) { s.ubyteArray(std::string("A4")).attr(37).ubyte(0).attr(40).op(0x43); },
       "BeginPage MediaSize=\"A4\":ubyte_array(2) Orientation=ePortraitOrientation"},
      {[](Stream& s) { s.real32XY(1.5f, -2).attr(164).op(0x65); },
       "SetCharScale CharScale=(1.5, -2):real32_xy"},
      {[](Stream& s) { s.real32(0.25f).attr(177).op(0x7D); },
       "SetCharBoldValue CharBoldValue=0.25f:real32"},
      {[](Stream& s) { s.sint16Box(-1, 2, 300, 4).attr(66).op(0xA0); },
       "Rectangle BoundingBox=(-1, 2, 300, 4):sint16_box"},
      {[](Stream& s) { s.ubyteArray(std::string("a\"\x01")).attr(168).op(0x55); },
       "RemoveFont FontName=\"a\\\"\\x01\":ubyte_array(3)"},
      {[](Stream& s) {
         s.uint16Array({65, 256}).attr(171).op(0xA8);
       },
       "Text TextData=[65 256]:uint16_array(2)"},
      {[](Stream& s) {
         s.uint16(4).attr(167).op(0x50).data({1, 2, 3, 4});
       },
       "ReadFontHeader FontHeaderLength=4:uint16 data=4"},
  };
  for (const auto& c : cases) EXPECT_EQ(LineOf(c.build), c.line);
}

// The array is cut off with dots, but the count in the type still gives the true length of 40.
TEST(PxlListing, ShortensLongArrays) {
  std::string line =
      LineOf([](Stream& s) { s.ubyteArray(std::vector<uint8_t>(40, 7)).attr(6).op(0x6A); });
  EXPECT_NE(line.find("[7 7 7"), std::string::npos) << line;
  EXPECT_NE(line.find(" ...]:ubyte_array(40)"), std::string::npos) << line;
}

// Offsets add up from the lengths: 9 for the UEL, 26 for the PJL line and 18 for the header put
// the operator at 53. An operator's offset is that of its first attribute value, not of its tag.
// Its 6 bytes, a 2-byte data prefix and 20 data bytes lead to 81.
TEST(PxlListing, ListsAJobWithOffsetsAndDataPreviews) {
  Stream s;
  s.text("\x1B%-12345X@PJL ENTER LANGUAGE=PCLXL\n) HP-PCL XL;2;1;c\n");
  // 20 bytes are more than the 16 that the preview shows, so the line must end in dots.
  s.uint16(20).attr(167).op(0x50).data(std::vector<uint8_t>(20, 0xAB));
  s.op(0x42).text("\x1B%-12345X");
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  pxl::Lister lister(out);
  pxl::ByteSource source(s.bytes);
  pxl::Fault fault;
  ASSERT_TRUE(pxl::ReadJob(source, lister, {}, &fault)) << fault.message;
  std::rewind(out);
  std::string text;
  // Longer lines are no problem, as fgets returns them in parts that are joined again.
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
  std::fclose(out);
  EXPECT_EQ(text,
            "       0  UEL\n"
            "       9  PJL @PJL ENTER LANGUAGE=PCLXL\n"
            "      35  StreamHeader \") HP-PCL XL;2;1;c\" binding=LSB class=2.1\n"
            "      53  ReadFontHeader FontHeaderLength=20:uint16 data=20 "
            "[ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ...]\n"
            "      81  EndSession\n"
            "      82  UEL\n");
}

// The data prefix promises 8 bytes but only 3 follow. The line has to show the declared length
// with the bytes that did arrive, at offset 17, right after the stream header.
TEST(PxlListing, WritesTheLineOfAnOperatorCutShort) {
  Stream s;
  s.text(") HP-PCL XL;2;0;\n").uint16(8).attr(167).op(0x50).raw({0xFB, 8, 1, 2, 3});
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  pxl::Lister lister(out);
  pxl::ByteSource source(s.bytes);
  pxl::Fault fault;
  EXPECT_FALSE(pxl::ReadJob(source, lister, {}, &fault));
  // Reading failed before the operator was complete, so its line may still be held by the lister;
  // this writes it out before the file is read back.
  lister.flush();
  std::rewind(out);
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
  std::fclose(out);
  EXPECT_NE(text.find("      17  ReadFontHeader FontHeaderLength=8:uint16 data=8 [01 02 03 ...]\n"),
            std::string::npos)
      << text;
}

}  // namespace
