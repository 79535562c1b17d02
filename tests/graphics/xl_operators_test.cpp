// The PCL XL operators: their bytes for the short and long forms, the
// caches that keep a repeated value from being sent again, the page reset,
// and a sequence read back as a stream.
#include "graphics/render/pclxl/xl_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "graphics/support/xl_capture.h"

namespace {

using xltest::Bytes;

// Calls the operator writers on a test device and compares the exact bytes they emit, then reads
// whole sequences back through the stream reader. The writers remember in the device what they
// last sent, and that shared state decides whether a call emits anything. SetUp therefore starts
// each test from known values, and Take returns the bytes written since the last call, so that a
// step can be judged alone.
class XLOperatorsTest : public xltest::WriterTest {
 protected:
  // The page reset runs first, and the fields after it are then set by hand.
  void SetUp() override {
    WriterTest::SetUp();
    ResetPageGraphicsState(pdev());
    // 0xFF is neither of the modes 0 and 1, so the first XLSetTxModes has to send both.
    pdev()->SourceTransparencySent = pdev()->PaintTransparencySent = 0xFF;
    // A scale of 1 counts as already sent, so a test must ask for something else to see output.
    pdev()->CharScale[0] = pdev()->CharScale[1] = 1.0f;
  }
  Bytes Take() {
    Bytes all = Written();
    // Dropping the pieces lets an empty result mean that the last call wrote nothing.
    pieces_.clear();
    return all;
  }
};

// A writer call together with the complete byte sequence it must produce.
struct OperatorCase {
  const char* what;
  std::function<void(PDEV*)> write;
  Bytes expected;
};

// An attribute is written as a type tag, its little-endian value, 0xF8 and the attribute's number,
// and the operator code ends the list. Cursor (10, 300) needs 16 bits because 300 is 0x012C,
// giving 2C 01, while (10, 255) still fits the byte form. One large or negative coordinate widens
// the whole point or box.
TEST_F(XLOperatorsTest, ShortAndLongForms) {
  const OperatorCase cases[] = {
      {"cursor (10, 300) as sint16_xy",
       [](PDEV* p) { XLSetCursor(p, 10, 300); },
       {0xD3, 10, 0, 0x2C, 0x01, 0xF8, 76, 0x6B}},
      {"cursor (10, 255) as ubyte_xy",
       [](PDEV* p) { XLSetCursor(p, 10, 255); },
       {0xD0, 10, 255, 0xF8, 76, 0x6B}},
      {"cursor (-1, 0) as sint16_xy",
       [](PDEV* p) { XLSetCursor(p, -1, 0); },
       {0xD3, 0xFF, 0xFF, 0, 0, 0xF8, 76, 0x6B}},
      {"cursor beyond 16 bits held at the field's edges",
       [](PDEV* p) { XLSetCursor(p, 70000, -70000); },
       {0xD3, 0xFF, 0x7F, 0x00, 0x80, 0xF8, 76, 0x6B}},
      {"rectangle beyond 16 bits held at the field's edges",
       [](PDEV* p) { XLRectangle(p, -40000, 0, 40000, 65536); },
       {0xE3, 0x00, 0x80, 0, 0, 0xFF, 0x7F, 0xFF, 0x7F, 0xF8, 66, 0xA0}},
      {"char code 255 as ubyte",
       [](PDEV* p) { XLReadChar(p, 255, 20); },
       {0xC0, 255, 0xF8, 162, 0xC1, 20, 0, 0xF8, 163, 0x53}},
      {"char code 256 as uint16",
       [](PDEV* p) { XLReadChar(p, 256, 20); },
       {0xC1, 0, 1, 0xF8, 162, 0xC1, 20, 0, 0xF8, 163, 0x53}},
      {"char of 70000 bytes: size as uint32",
       [](PDEV* p) { XLReadChar(p, 1, 70000); },
       {0xC0, 1, 0xF8, 162, 0xC2, 0x70, 0x11, 0x01, 0x00, 0xF8, 163, 0x53}},
      {"read image with pad 4",
       [](PDEV* p) { XLReadImage(p, 0, 16, 1, 4); },
       {0xC1, 0, 0, 0xF8, 109, 0xC1, 16, 0, 0xF8, 99, 0xC0, 1, 0xF8, 101, 0xB1}},
      {"read image with pad 1",
       [](PDEV* p) { XLReadImage(p, 0, 16, 1, 1); },
       {0xC1, 0, 0, 0xF8, 109, 0xC1, 16, 0, 0xF8, 99, 0xC0, 1, 0xF8, 101, 0xC0, 1, 0xF8, 110,
        0xB1}},
      {"padded raster pattern",
       [](PDEV* p) { XLReadRastPatternPadded(p, 2, 3, 0, 2); },
       {0xC1, 2, 0, 0xF8, 109, 0xC1, 3, 0, 0xF8, 99, 0xC0, 0, 0xF8, 101, 0xC0, 2, 0xF8, 110, 0xB4}},
      {"rectangle as ubyte_box",
       [](PDEV* p) { XLRectangle(p, 0, 1, 2, 3); },
       {0xE0, 0, 1, 2, 3, 0xF8, 66, 0xA0}},
      {"rectangle as sint16_box",
       [](PDEV* p) { XLRectangle(p, 0, 1, 256, 3); },
       {0xE3, 0, 0, 1, 0, 0, 1, 3, 0, 0xF8, 66, 0xA0}},
      {"clip rectangle",
       [](PDEV* p) { XLSetClipRectangle(p, 1, 2, 3, 4, 1); },
       {0xE0, 1, 2, 3, 4, 0xF8, 66, 0xC0, 1, 0xF8, 83, 0x68}},
      {"pen width 300", [](PDEV* p) { XLSetPenWidth(p, 300); }, {0xC1, 0x2C, 1, 0xF8, 75, 0x7A}},
      {"pen width 3", [](PDEV* p) { XLSetPenWidth(p, 3); }, {0xC0, 3, 0xF8, 75, 0x7A}},
      {"line path of 300 points",
       [](PDEV* p) { XLLineRelPath(p, 300, 0); },
       {0xC1, 0x2C, 1, 0xF8, 77, 0xC0, 0, 0xF8, 80, 0x9D}},
      {"bezier path of 3 points",
       [](PDEV* p) { XLBezierRelPath(p, 3, 1); },
       {0xC0, 3, 0xF8, 77, 0xC0, 1, 0xF8, 80, 0x95}},
      {"solid line",
       [](PDEV* p) { XLSetLineDash(p, nullptr, 0, 0, true); },
       {0xC0, 0, 0xF8, 78, 0x70}},
      {"dashes with offset 256",
       [](PDEV* p) {
         // The dash lengths fit in bytes, so their array stays 8-bit, while the offset of 256
         // needs a uint16. Each value's type is chosen separately.
         const WORD dashes[] = {4, 2};
         XLSetLineDash(p, dashes, 2, 256, false);
       },
       {0xC8, 0xC0, 2, 4, 2, 0xF8, 74, 0xC1, 0, 1, 0xF8, 67, 0x70}},
      {"brush RGB",
       [](PDEV* p) { XLSetBrushRGB(p, 1, 2, 3); },
       {0xC8, 0xC0, 3, 1, 2, 3, 0xF8, 11, 0x63}},
      {"pen pattern", [](PDEV* p) { XLSetPenPattern(p, 3); }, {0xC3, 1, 0, 0xF8, 8, 0x79}},
      {"brush pattern", [](PDEV* p) { XLSetBrushPattern(p, 3); }, {0xC3, 2, 0, 0xF8, 8, 0x63}},
      {"page rotation",
       [](PDEV* p) { XLSetPageRotation(p, -90); },
       {0xC3, 0xA6, 0xFF, 0xF8, 41, 0x76}},
      {"font",
       [](PDEV* p) { XLSetFont(p, reinterpret_cast<const BYTE*>("F1"), 2, 12.0f, 277); },
       {0xC8, 0xC0, 2,    'F', '1',  0xF8, 168,  0xC5, 0,   0,
        0x40, 0x41, 0xF8, 166, 0xC1, 0x15, 0x01, 0xF8, 170, 0x6F}},
      {"font header",
       [](PDEV* p) { XLBeginFontHeader(p, reinterpret_cast<const BYTE*>("F"), 1, 0); },
       {0xC8, 0xC0, 1, 'F', 0xF8, 168, 0xC0, 0, 0xF8, 169, 0x4F}},
      {"read font header",
       [](PDEV* p) { XLReadFontHeader(p, 88); },
       {0xC1, 88, 0, 0xF8, 167, 0x50}},
      {"image at the caches' depth",
       [](PDEV* p) {
         // XLBeginImage takes no mapping or depth argument and writes them from these two entries,
         // so they must be set before the call.
         p->ColorSpaceCache[kCacheColorMapping] = 0;
         p->ColorSpaceCache[kCacheColorDepth] = 0;
         XLBeginImage(p, 8, 2, 80, 20);
       },
       {0xC0, 0, 0xF8, 100,  0xC0, 0,    0xF8, 98, 0xC1, 8, 0,    0xF8, 108,
        0xC1, 2, 0,    0xF8, 107,  0xD1, 80,   0,  20,   0, 0xF8, 103,  0xB0}},
  };
  // The cases share one device and its caches carry over, so a new case that repeats a cached
  // value from an earlier one may write nothing.
  for (const OperatorCase& c : cases) {
    pieces_.clear();
    // A leftover count would mean that attributes were still waiting and would be sent with the
    // next operator.
    c.write(pdev());
    // Every operator leaves the writer with its attribute list.
    EXPECT_EQ(pdev()->XLFill, 0) << c.what;
    EXPECT_EQ(Take(), c.expected) << c.what;
  }
}

TEST_F(XLOperatorsTest, TextCarriesTheGlyphEntriesPrinterCodes) {
  BYTE entries[3 * kGlyphEntrySize] = {};
  const WORD codes[] = {0x41, 0x142, 7};
  // The printer code is a 16-bit value at byte 6 of each glyph entry.
  for (int i = 0; i < 3; ++i) std::memcpy(entries + i * kGlyphEntrySize + 6, &codes[i], 2);
  // An advance of 300 does not fit in a byte; the spacing goes out as 16-bit values, with 300 as
  // 2C 01.
  const LONG dx[] = {10, 300, 10};
  XLTextXSpacing(pdev(), entries, 3, dx);
  EXPECT_EQ(Take(), (Bytes{0xC9, 0xC0, 3,  0x41, 0,    0x42, 1,  7, 0,    0xF8, 171, 0xCB,
                           0xC0, 3,    10, 0,    0x2C, 1,    10, 0, 0xF8, 175,  0xA8}));
  // A single glyph has no following neighbour, so no spacing attribute is sent.
  XLTextSingle(pdev(), entries);
  // Text data is always a uint16 array, even for codes below 256.
  EXPECT_EQ(Take(), (Bytes{0xC9, 0xC0, 1, 0x41, 0, 0xF8, 171, 0xA8}));
}

TEST_F(XLOperatorsTest, CachedValuesAreSentOnce) {
  struct CacheCase {
    const char* what;
    std::function<void(PDEV*)> write;
  };
  // Each value must differ from what SetUp leaves behind, or the first call would be silent too.
  // That is why the scale case uses 2.0 and not 1.0.
  const CacheCase cases[] = {
      {"colour space", [](PDEV* p) { XLSetColorSpace(p, 1); }},
      {"fill mode", [](PDEV* p) { XLSetFillMode(p, 1); }},
      {"clip mode", [](PDEV* p) { XLSetClipMode(p, 0); }},
      {"null brush", [](PDEV* p) { XLSetBrushNull(p); }},
      {"null pen", [](PDEV* p) { XLSetPenNull(p); }},
      {"char angle", [](PDEV* p) { XLSetCharAngle(p, 90); }},
      {"char scale", [](PDEV* p) { XLSetCharScale(p, 2.0f, 1.0f); }},
      {"char shear", [](PDEV* p) { XLSetCharShear(p, 0.5f, 0.0f); }},
      {"char bold", [](PDEV* p) { XLSetCharBoldValue(p, 0.25f); }},
      {"transparency modes", [](PDEV* p) { XLSetTxModes(p, 1, 0); }},
  };
  for (const CacheCase& c : cases) {
    c.write(pdev());
    EXPECT_FALSE(Take().empty()) << c.what;
    // The same call again, with no reset between, must find its value in the cache.
    c.write(pdev());
    EXPECT_TRUE(Take().empty()) << c.what;
  }
}

TEST_F(XLOperatorsTest, TransparencyModesAreSentEachWhenItChanges) {
  // Both modes are unknown at first, so two operators go out, each with its own attribute.
  XLSetTxModes(pdev(), 0, 0);
  EXPECT_EQ(Take(), (Bytes{0xC0, 0, 0xF8, 45, 0x7C, 0xC0, 0, 0xF8, 45, 0x78}));
  // Only the second mode changes, so 0x78 is sent without 0x7C.
  XLSetTxModes(pdev(), 0, 1);
  EXPECT_EQ(Take(), (Bytes{0xC0, 1, 0xF8, 45, 0x78}));
}

TEST_F(XLOperatorsTest, AValueThatIsNotANumberIsAlwaysSent) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  XLSetCharBoldValue(pdev(), nan);
  EXPECT_FALSE(Take().empty());
  // NaN compares unequal even to itself, so the remembered value never matches. Comparing the
  // stored bits instead would suppress this second call.
  XLSetCharBoldValue(pdev(), nan);
  EXPECT_FALSE(Take().empty());
}

TEST_F(XLOperatorsTest, CharAngleCountsOnlyWhileValid) {
  // The remembered angle equals the one asked for, but its valid bit is clear after the reset, so
  // the number alone must not count as sent.
  pdev()->CharAngleSent = 0;
  XLSetCharAngle(pdev(), 0);
  EXPECT_EQ(Take(), (Bytes{0xC3, 0, 0, 0xF8, 161, 0x64}));
  EXPECT_NE(pdev()->StateValid & kCharAngleValid, 0u);
  // Replaces the whole mask, which clears the angle's bit while leaving a different one set.
  pdev()->StateValid = 0x10;
  XLSetCharAngle(pdev(), 0);
  EXPECT_FALSE(Take().empty());
}

TEST_F(XLOperatorsTest, APaletteInBetweenSendsTheSpaceAgainOnlyWhenItDiffers) {
  XLSetColorSpace(pdev(), 1);
  EXPECT_EQ(Take(), (Bytes{0xC0, 1, 0xF8, 3, 0x6A}));
  const BYTE palette[] = {0, 255};
  XLSetColorSpacePalette(pdev(), 1, 1, palette, 2);
  EXPECT_EQ(Take(),
            (Bytes{0xC0, 1, 0xF8, 3, 0xC0, 2, 0xF8, 2, 0xC8, 0xC0, 2, 0, 255, 0xF8, 6, 0x6A}));
  EXPECT_EQ(pdev()->ColorSpaceCache[kCachePaletteKind], 2);
  EXPECT_EQ(pdev()->ColorSpaceCache[kCacheColorMapping], 1);
  // The palette operator already carried space 1, so asking for that space again adds nothing.
  XLSetColorSpace(pdev(), 1);
  EXPECT_TRUE(Take().empty());
  XLSetColorSpacePalette(pdev(), 1, 1, palette, 2);
  // These bytes were checked above; they are dropped so that the next check sees only the change
  // of space.
  Take();
  XLSetColorSpace(pdev(), 2);
  EXPECT_EQ(Take(), (Bytes{0xC0, 2, 0xF8, 3, 0x6A}));
  // A change of space makes the image mapping and depth unknown, so they must be set again before
  // an image uses them.
  EXPECT_EQ(pdev()->ColorSpaceCache[kCacheColorMapping], kCacheNone);
  EXPECT_EQ(pdev()->ColorSpaceCache[kCacheColorDepth], kCacheNone);
}

TEST_F(XLOperatorsTest, TwoColourPaletteIsWrittenOncePerPaletteAndSpace) {
  // Red is the lowest byte of each colour, so 0x00030201 is written as 1, 2, 3.
  XLSetColorSpaceTwoColors(pdev(), 0x00030201, 0x00060504, 2);
  const Bytes rgb = {0xC0, 2, 0xF8, 3, 0xC0, 2, 0xF8, 2,    0xC8, 0xC0,
                     6,    1, 2,    3, 4,    5, 6,    0xF8, 6,    0x6A};
  EXPECT_EQ(Take(), rgb);
  XLSetColorSpaceTwoColors(pdev(), 0x00030201, 0x00060504, 2);
  EXPECT_TRUE(Take().empty());
  // In space 1 an entry is a single byte, so the palette shrinks from six bytes to two.
  XLSetColorSpaceTwoColors(pdev(), 0x000000FF, 0x00000000, 1);
  EXPECT_EQ(Take(),
            (Bytes{0xC0, 1, 0xF8, 3, 0xC0, 2, 0xF8, 2, 0xC8, 0xC0, 2, 0xFF, 0, 0xF8, 6, 0x6A}));
  // A difference of one in the second colour alone must already count as a new palette.
  XLSetColorSpaceTwoColors(pdev(), 0x000000FF, 0x00000001, 1);
  EXPECT_FALSE(Take().empty());
}

TEST_F(XLOperatorsTest, APageStartForgetsTheCaches) {
  XLSetBrushNull(pdev());
  XLSetPenGray(pdev(), 0, 1);
  XLSetFillMode(pdev(), 0);
  XLSetColorSpace(pdev(), 1);
  Take();
  // Printer state from the previous page cannot be relied on, so the reset puts values into the
  // caches that no real setting matches.
  ResetPageGraphicsState(pdev());
  EXPECT_EQ(pdev()->BrushSourceKind, kSourceNoneSent);
  EXPECT_EQ(pdev()->PenSourceKind, kSourceNoneSent);
  EXPECT_EQ(pdev()->PaletteColors[0], -1);
  EXPECT_EQ(pdev()->FillModeSent, 0xFF);
  LONG word = 0;
  // Copied out with memcpy because TextSelection is read here as raw bytes and a cast could be
  // misaligned.
  std::memcpy(&word, pdev()->TextSelection + 8, 4);
  EXPECT_EQ(word, -1);
  // The same calls as before the reset must all write again.
  XLSetBrushNull(pdev());
  XLSetFillMode(pdev(), 0);
  XLSetColorSpace(pdev(), 1);
  EXPECT_EQ(Take(),
            (Bytes{0xC0, 0, 0xF8, 4, 0x63, 0xC0, 0, 0xF8, 70, 0x6E, 0xC0, 1, 0xF8, 3, 0x6A}));
}

// The name is the prefix, the number in decimal, then zeros on the right up to sixteen characters:
// "ABC" and 105 make six characters, so ten zeros follow. A name that is already longer, such as
// the one of 17, is neither padded nor cut.
TEST_F(XLOperatorsTest, FontNamesArePaddedToSixteen) {
  struct NameCase {
    const char* prefix;
    DWORD number;
    const char* expected;
  };
  const NameCase cases[] = {
      {"ABC", 105, "ABC1050000000000"},
      {"", 0, "0000000000000000"},
      {"FONTNAME1234567", 8, "FONTNAME12345678"},
      {"FONTNAME12345678", 9, "FONTNAME123456789"},
  };
  for (const NameCase& c : cases) {
    const size_t length = FormatXLFontName(pdev(), c.prefix, c.number);
    EXPECT_EQ(length, std::strlen(c.expected)) << c.prefix;
    // The text starts at index 1 of the buffer; the byte before it is not part of the name.
    EXPECT_STREQ(reinterpret_cast<const char*>(pdev()->FontNameBuffer + 1), c.expected);
  }
  // However long the prefix, the name ends inside the buffer.
  const std::string longPrefix(200, 'P');
  const size_t length = FormatXLFontName(pdev(), longPrefix.c_str(), 1);
  // One byte in front and the terminator at the end leave size minus two for the name.
  EXPECT_EQ(length, sizeof pdev()->FontNameBuffer - 2);
  EXPECT_EQ(pdev()->FontNameBuffer[sizeof pdev()->FontNameBuffer - 1], 0);
}

TEST_F(XLOperatorsTest, AnImageReadsBackWithItsAttributes) {
  XLSetColorSpace(pdev(), 1);
  // Set after XLSetColorSpace, because a change of space clears both entries. Depth 2 stands for 8
  // bits, so four pixels by two rows make the eight bytes below.
  pdev()->ColorSpaceCache[kCacheColorMapping] = 0;
  pdev()->ColorSpaceCache[kCacheColorDepth] = 2;
  XLSetCursor(pdev(), 100, 200);
  XLBeginImage(pdev(), 4, 2, 40, 20);
  XLReadImage(pdev(), 0, 2, 0, 1);
  const BYTE rows[] = {1, 2, 3, 4, 5, 6, 7, 8};
  XLWriteEmbeddedData(pdev(), rows, 8);
  XLOperator(pdev(), xl::EndImage);
  const pxl::Job job = ReadBack();
  ASSERT_TRUE(job.ok) << job.fault.message;
  // Item 0 comes before the five operators written here. The embedded bytes do not form an item of
  // their own but belong to ReadImage.
  ASSERT_EQ(job.items.size(), 6u);
  EXPECT_EQ(job.items[1].op, xl::SetColorSpace);
  const pxl::Item& cursor = job.items[2];
  // 100 and 200 both fit in a byte, so the short point form is expected.
  EXPECT_EQ(cursor.find(xl::Point)->value.tag, 0xD0);
  EXPECT_EQ(cursor.find(xl::Point)->value[1], 200);
  const pxl::Item& begin = job.items[3];
  EXPECT_EQ(begin.find(xl::SourceWidth)->value[0], 4);
  EXPECT_EQ(begin.find(xl::DestinationSize)->value[0], 40);
  EXPECT_EQ(begin.find(xl::ColorDepth)->value[0], 2);
  const pxl::Item& read = job.items[4];
  EXPECT_EQ(read.op, xl::ReadImage);
  EXPECT_TRUE(read.hasData);
  EXPECT_EQ(read.data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(read.find(xl::PadBytesMultiple)->value[0], 1);
  EXPECT_EQ(job.items[5].op, xl::EndImage);
}

}  // namespace

namespace {

// A page framed by hand around the operators passes the reader's structure
// check: known tags, attribute types and the attributes each operator needs.
TEST_F(XLOperatorsTest, APageOfOperatorsPassesTheStructureCheck) {
  // Session, data source and page must be opened in this order and closed in reverse at the end,
  // or the structure check fails.
  XLAttrUInt16XY(pdev(), 600, 600, 137);  // UnitsPerMeasure
  XLAttrUByte(pdev(), 0, 134);            // Measure
  XLAttrUByte(pdev(), 0, 143);            // ErrorReport
  XLOperator(pdev(), xl::BeginSession);
  XLAttrUByte(pdev(), 0, 136);  // SourceType
  XLAttrUByte(pdev(), 1, 130);  // DataOrg
  XLOperator(pdev(), xl::OpenDataSource);
  XLAttrUByte(pdev(), 1, 40);  // Orientation
  XLAttrUByte(pdev(), 2, 37);  // MediaSize: A4
  XLOperator(pdev(), xl::BeginPage);

  XLSetColorSpace(pdev(), 1);
  XLSetPageScale(pdev(), 1.0f, 1.0f);
  XLSetPageRotation(pdev(), 0);
  XLSetHalftoneMethod(pdev(), 0);
  XLSetTxModes(pdev(), 0, 0);
  XLSetROP(pdev(), 252);
  XLSetFillMode(pdev(), 0);
  XLSetClipMode(pdev(), 0);
  XLSetBrushGray(pdev(), 128, 1);
  // Going from no pen to a coloured one puts both forms of the pen source into the stream.
  XLSetPenNull(pdev());
  XLSetPenRGB(pdev(), 1, 2, 3);
  XLSetPenWidth(pdev(), 300);
  // 400 does not fit in a byte, so this covers the wide form of the dash array.
  const WORD dashes[] = {10, 400};
  XLSetLineDash(pdev(), dashes, 2, 3, false);
  XLSetLineDash(pdev(), nullptr, 0, 0, true);
  // The clip changes sit between PushGS and PopGS, so they end before the text state and the image
  // that follow.
  XLOperator(pdev(), xl::PushGS);
  XLSetClipRectangle(pdev(), 10, 10, 4000, 5000, 1);
  XLSetClipIntersect(pdev(), 0);
  XLSetClipReplace(pdev(), 0);
  XLSetCursor(pdev(), 100, 2000);
  XLRectangle(pdev(), 100, 100, 900, 1300);
  XLOperator(pdev(), xl::PopGS);
  XLSetCharAngle(pdev(), 90);
  XLSetCharScale(pdev(), 2.0f, 1.0f);
  XLSetCharShear(pdev(), 0.5f, 0.0f);
  XLSetCharBoldValue(pdev(), 0.1f);
  XLSetColorTreatment(pdev(), 0);

  // The two-entry palette turns each image bit into a colour. Sixteen pixels take two bytes per
  // row, so two rows need the four bytes below.
  XLSetColorSpaceTwoColors(pdev(), 0xFFFFFF, 0, 1);
  XLBeginImage(pdev(), 16, 2, 160, 20);
  XLReadImage(pdev(), 0, 2, 0, 1);
  const BYTE rows[] = {0xF0, 0x0F, 0xAA, 0x55};
  XLWriteEmbeddedData(pdev(), rows, 4);
  XLOperator(pdev(), xl::EndImage);

  XLOperator(pdev(), xl::EndPage);
  XLOperator(pdev(), xl::CloseDataSource);
  XLOperator(pdev(), xl::EndSession);

  // The leading parenthesis declares little-endian data, which is how the writers store their
  // values.
  static const std::string kHeader = ") HP-PCL XL;2;1;\n";
  Bytes stream(kHeader.begin(), kHeader.end());
  const Bytes body = Written();
  stream.insert(stream.end(), body.begin(), body.end());
  const pxl::CheckResult result = pxl::CheckJob(stream);
  // Subtracting the header's length gives the fault's position among the bytes the operators
  // wrote.
  EXPECT_TRUE(result.ok) << result.fault.offset - kHeader.size() << ": " << result.fault.message;
  EXPECT_EQ(result.summary.pages, 1u);
  EXPECT_EQ(result.summary.images, 1u);
}

}  // namespace
