// The raster entries: every bitmap format through DrvBitBlt read back from
// the stream equal to its source, stretched images equal to a nearest-pixel
// reference, and each ROP4 class to its path (image, rectangle fill,
// nothing, the engine's hand-back, refusal).
#include "graphics/render/raster/raster_dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "graphics/render/device/driver_functions.h"
#include "graphics/render/raster/image_output.h"
#include "tests/graphics/support/raster_device.h"

namespace {

using namespace rastertest;

// Indexed depths have 2, 16 or 256 entries; deeper formats carry their colours in the pixels and
// get 0.
int PaletteSize(int depth) {
  return depth <= 8 ? 1 << depth : 0;
}

// What the printer should see at source pixel (x, y).
std::vector<BYTE> Expected(const RasterDevice& device, bool colour, int depth,
                           const std::vector<ULONG>& palette, int x, int y) {
  Rgb c;
  if (depth <= 8)
    c = ColourOf(palette[IndexAt(depth, x, y)]);
  else
    c = ColourAt(x, y);
  // At 16 bits the upper five bits of each channel survive, so 0xFF is expected as 0xF8, with the
  // low bits zero instead of filled from the high ones.
  if (depth == 16)
    c = {static_cast<BYTE>(c.R & 0xF8), static_cast<BYTE>(c.G & 0xF8),
         static_cast<BYTE>(c.B & 0xF8)};
  if (colour) return {c.R, c.G, c.B};
  return {device.Gray(c.R, c.G, c.B)};
}

struct FormatCase {
  WORD Language;
  int Depth;
  bool TopDown;
};

class BitBltFormats : public ::testing::TestWithParam<FormatCase> {};

// Draws a small bitmap at (40, 30), then reads the stream as operators, for position and raster
// operation, and as decoded images, for the pixels. Row y is counted from the top for both row
// orders, so a bottom-up source sent in memory order would fail.
TEST_P(BitBltFormats, ReadBackEqualsTheSource) {
  const FormatCase p = GetParam();
  RasterDevice device(p.Language);
  const bool colour = p.Language == kColour;
  // Thirteen pixels end inside a byte at 1 and 4 bits and give 39 bytes at 24 bits, so partial
  // bytes and row padding both come into play.
  constexpr int kW = 13, kH = 5;
  Surface source(p.Depth, kW, kH, p.TopDown);
  Xlate xlate(TestPalette(static_cast<size_t>(PaletteSize(p.Depth))));
  RECTL rect{40, 30, 40 + kW, 30 + kH};
  POINTL origin{0, 0};
  ASSERT_EQ(DrvBitBlt(device.target(), source.object(), nullptr, nullptr,
                      p.Depth <= 8 ? &xlate.object : nullptr, &rect, &origin, nullptr, nullptr,
                      nullptr, 0xCCCC),
            TRUE);
  EXPECT_NE(device.pdev()->PageFlags & kPageHasMarks, 0);

  const pxl::Job ops = device.Operators();
  const auto setRop = ops.operators(xl::SetROP);
  ASSERT_EQ(setRop.size(), 1u);
  EXPECT_EQ(setRop[0]->find(xl::ROP3)->value[0], 0xCC);
  const auto cursor = ops.operators(xl::SetCursor);
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(cursor[0]->find(xl::Point)->value[0], 40);
  EXPECT_EQ(cursor[0]->find(xl::Point)->value[1], 30);

  const auto images = device.Images();
  ASSERT_EQ(images.size(), 1u);
  const pxl::DecodedImage& image = images[0];
  ASSERT_EQ(image.info.width, unsigned{kW});
  ASSERT_EQ(image.info.height, unsigned{kH});
  EXPECT_EQ(image.info.colorSpace, colour ? 2u : 1u);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(PixelOf(image, static_cast<unsigned>(x), static_cast<unsigned>(y)),
                Expected(device, colour, p.Depth, xlate.table, x, y))
          << "pixel " << x << "," << y;
}

// Six depths in two row orders for two devices give 24 cases; the two 16-bit ones on the colour
// device are left out because the driver does not draw them, which has a test of its own.
std::vector<FormatCase> AllFormats() {
  std::vector<FormatCase> cases;
  for (WORD language : {kColour, kPrinterHalftone})
    for (int depth : {1, 4, 8, 16, 24, 32})
      for (bool topDown : {true, false})
        if (!(language == kColour && depth == 16)) cases.push_back({language, depth, topDown});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(RasterDispatch, BitBltFormats, ::testing::ValuesIn(AllFormats()),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           return std::string(info.param.Language == kColour ? "Colour" : "Gray") +
                                  std::to_string(info.param.Depth) +
                                  (info.param.TopDown ? "TopDown" : "BottomUp");
                         });

// An undrawable format returns FALSE and must not leave a begun image in the stream. The same kind
// of source in a stretch goes to the engine instead.
TEST(RasterDispatch, SixteenBitSourcesOnAColourDeviceAreNotDrawn) {
  RasterDevice device(kColour);
  Surface source(16, 4, 4, true);
  RECTL rect{0, 0, 4, 4};
  POINTL origin{0, 0};
  EXPECT_EQ(DrvBitBlt(device.target(), source.object(), nullptr, nullptr, nullptr, &rect, &origin,
                      nullptr, nullptr, nullptr, 0xCCCC),
            FALSE);
  EXPECT_TRUE(device.Operators().operators(xl::BeginImage).empty());
}

// The nearest source pixel of destination pixel j of n from a source of m.
int Nearest(int j, int m, int n) {
  if (m == n) return j;
  return static_cast<int>(int64_t{j} * (m - 1) / (n <= 2 ? 1 : n - 1));
}

struct StretchCase {
  WORD Language;
  int Depth;
  int SourceW, SourceH, DestW, DestH;
};

class StretchNearest : public ::testing::TestWithParam<StretchCase> {};

// The driver reduces before sending, so the image in the stream has the size of the target, not of
// the source, and its pixels can be compared one by one with those Nearest picks.
TEST_P(StretchNearest, ReducedImageEqualsTheNearestPixels) {
  const StretchCase p = GetParam();
  RasterDevice device(p.Language);
  const bool colour = p.Language == kColour;
  Surface source(p.Depth, p.SourceW, p.SourceH, false);
  Xlate xlate(TestPalette(static_cast<size_t>(PaletteSize(p.Depth))));
  RECTL target{100, 200, 100 + p.DestW, 200 + p.DestH};
  RECTL from{0, 0, p.SourceW, p.SourceH};
  ASSERT_GT(DrvStretchBlt(device.target(), source.object(), nullptr, nullptr,
                          p.Depth <= 8 ? &xlate.object : nullptr, nullptr, nullptr, &target, &from,
                          nullptr, 3),
            0);
  // A hand-back to the engine can also return a positive value, so the result above does not prove
  // that the driver drew the image itself; the count does.
  EXPECT_EQ(WinPlatHandbackCount(), 0u);
  const auto images = device.Images();
  ASSERT_EQ(images.size(), 1u);
  ASSERT_EQ(images[0].info.width, unsigned(p.DestW));
  ASSERT_EQ(images[0].info.height, unsigned(p.DestH));
  for (int y = 0; y < p.DestH; ++y)
    for (int x = 0; x < p.DestW; ++x)
      ASSERT_EQ(PixelOf(images[0], unsigned(x), unsigned(y)),
                Expected(device, colour, p.Depth, xlate.table, Nearest(x, p.SourceW, p.DestW),
                         Nearest(y, p.SourceH, p.DestH)))
          << "pixel " << x << "," << y;
}

// No target is larger than its source on either axis. The second case keeps the height, and the
// last shrinks to 2 by 1, where Nearest divides by 1.
INSTANTIATE_TEST_SUITE_P(RasterDispatch, StretchNearest,
                         ::testing::Values(StretchCase{kColour, 24, 17, 11, 9, 6},
                                           StretchCase{kColour, 8, 20, 9, 7, 9},
                                           StretchCase{kColour, 4, 30, 4, 11, 2},
                                           StretchCase{kPrinterHalftone, 24, 16, 16, 5, 13},
                                           StretchCase{kPrinterHalftone, 32, 9, 9, 2, 1}));

// Unlike a reduction, the 10 by 8 pixels go out as they are and 25 by 20 is only named as the
// destination size, so the image data does not grow with the enlargement.
TEST(RasterDispatch, EnlargementIsLeftToThePrinter) {
  RasterDevice device(kColour);
  Surface source(24, 10, 8, true);
  RECTL target{0, 0, 25, 20};
  RECTL from{0, 0, 10, 8};
  ASSERT_GT(DrvStretchBlt(device.target(), source.object(), nullptr, nullptr, nullptr, nullptr,
                          nullptr, &target, &from, nullptr, 3),
            0);
  const pxl::Job beginOps = device.Operators();
  const auto begin = beginOps.operators(xl::BeginImage);
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0]->find(xl::SourceWidth)->value[0], 10);
  EXPECT_EQ(begin[0]->find(xl::SourceHeight)->value[0], 8);
  EXPECT_EQ(begin[0]->find(xl::DestinationSize)->value[0], 25);
  EXPECT_EQ(begin[0]->find(xl::DestinationSize)->value[1], 20);
}

TEST(RasterDispatch, AnInvertedTargetTurnsTheImageAndSwappedSidesDoNotMirror) {
  RasterDevice device(kColour);
  constexpr int kW = 6, kH = 4;
  Surface source(24, kW, kH, true);
  // The rectangle runs from (56, 84) back to (50, 80), and the cursor still has to land on the
  // smaller corner, (50, 80).
  RECTL target{50 + kW, 80 + kH, 50, 80};  // both sides swapped
  RECTL from{0, 0, kW, kH};
  ASSERT_GT(DrvStretchBlt(device.target(), source.object(), nullptr, nullptr, nullptr, nullptr,
                          nullptr, &target, &from, nullptr, 3),
            0);
  const pxl::Job cursorOps = device.Operators();
  const auto cursor = cursorOps.operators(xl::SetCursor);
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(cursor[0]->find(xl::Point)->value[0], 50);
  EXPECT_EQ(cursor[0]->find(xl::Point)->value[1], 80);
  const auto images = device.Images();
  ASSERT_EQ(images.size(), 1u);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Swapped top and bottom turn the picture over, so row 0 shows source row 3; swapped left
      // and right leave x as it is.
      const Rgb c = ColourAt(x, kH - 1 - y);
      ASSERT_EQ(PixelOf(images[0], unsigned(x), unsigned(y)), (std::vector<BYTE>{c.R, c.G, c.B}));
    }
}

TEST(RasterDispatch, ABitBltNearTheSourceEdgeSendsOnlyWhatExists) {
  RasterDevice device(kColour);
  Surface source(24, 10, 6, true);
  RECTL rect{0, 0, 8, 6};
  // Only 10 - 7 = 3 columns and 6 - 2 = 4 rows are left from this origin, though the rectangle
  // asks for 8 by 6. The destination size must shrink with the image, or three columns would be
  // stretched over eight.
  POINTL origin{7, 2};
  ASSERT_EQ(DrvBitBlt(device.target(), source.object(), nullptr, nullptr, nullptr, &rect, &origin,
                      nullptr, nullptr, nullptr, 0xCCCC),
            TRUE);
  const auto images = device.Images();
  ASSERT_EQ(images.size(), 1u);
  ASSERT_EQ(images[0].info.width, 3u);
  ASSERT_EQ(images[0].info.height, 4u);
  const pxl::Job beginOps = device.Operators();
  const auto begin = beginOps.operators(xl::BeginImage);
  EXPECT_EQ(begin[0]->find(xl::DestinationSize)->value[0], 3);  // one to one
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) {
      const Rgb c = ColourAt(7 + x, 2 + y);
      ASSERT_EQ(PixelOf(images[0], unsigned(x), unsigned(y)), (std::vector<BYTE>{c.R, c.G, c.B}));
    }
}

TEST(RasterDispatch, ASourcePointOutsideTheBitmapMovesTheTargetWithTheRestOfIt) {
  RasterDevice device(kColour);
  Surface source(24, 5, 5, true);
  RECTL rect{10, 10, 15, 15};
  // Two columns and one row of the rectangle lie before the bitmap. They are skipped on both
  // sides: the cursor moves from (10, 10) to (12, 11), and the image shrinks from 5 by 5 to 3 by 4
  // and starts with source pixel (0, 0).
  POINTL origin{-2, -1};
  ASSERT_EQ(DrvBitBlt(device.target(), source.object(), nullptr, nullptr, nullptr, &rect, &origin,
                      nullptr, nullptr, nullptr, 0xCCCC),
            TRUE);
  const pxl::Job ops = device.Operators();
  const auto cursor = ops.operators(xl::SetCursor);
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(cursor[0]->find(xl::Point)->value[0], 12);
  EXPECT_EQ(cursor[0]->find(xl::Point)->value[1], 11);
  const auto images = device.Images();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].info.width, 3u);
  EXPECT_EQ(images[0].info.height, 4u);
  const Rgb c = ColourAt(0, 0);
  EXPECT_EQ(PixelOf(images[0], 0, 0), (std::vector<BYTE>{c.R, c.G, c.B}));
}

// The ROP4 table: which path each value takes.
enum class Path { Image, SolidFill, BrushFill, Nothing, HandBack, Refused };
enum class Src { Bitmap, Device, None };

struct RopCase {
  ROP4 Rop4;
  Src Source;
  Path Expect;
  LONG FillColour = -1;  // solid fills: the brush colour
  BYTE Rop3 = 0;         // images: the ROP3 sent
};

class RopPaths : public ::testing::TestWithParam<RopCase> {};

// Each case makes one call and requires the paths it does not expect to leave no trace, so a call
// that takes two paths fails as well.
TEST_P(RopPaths, EachRopTakesItsPath) {
  const RopCase p = GetParam();
  RasterDevice device(kColour);
  Surface bitmap(24, 4, 3, true);
  // A surface of device type with the rest of the structure zero, so it has no pixels for the
  // driver to read.
  SURFOBJ deviceSource{};
  deviceSource.iType = STYPE_DEVICE;
  deviceSource.sizlBitmap = {4, 3};
  SURFOBJ* source = p.Source == Src::Bitmap   ? bitmap.object()
                    : p.Source == Src::Device ? &deviceSource
                                              : nullptr;
  TestBrush brush{0x123456};
  RECTL rect{5, 6, 9, 9};
  POINTL origin{0, 0};
  // Cleared so that the error code seen in the refused case comes from this call.
  SetLastError(0);
  const BOOL result = DrvBitBlt(device.target(), source, nullptr, nullptr, nullptr, &rect, &origin,
                                nullptr, brush.get(), nullptr, p.Rop4);
  const pxl::Job ops = device.Operators();
  const size_t images = ops.operators(xl::BeginImage).size();
  const size_t fills = device.fills().size();
  const ULONG handbacks = WinPlatHandbackCount();
  switch (p.Expect) {
    case Path::Image: {
      EXPECT_EQ(result, TRUE);
      EXPECT_EQ(images, 1u);
      const auto rop = ops.operators(xl::SetROP);
      ASSERT_EQ(rop.size(), 1u);
      EXPECT_EQ(rop[0]->find(xl::ROP3)->value[0], p.Rop3);
      EXPECT_EQ(fills + handbacks, 0u);
      break;
    }
    case Path::SolidFill:
    case Path::BrushFill:
      EXPECT_EQ(result, TRUE);
      ASSERT_EQ(fills, 1u);
      EXPECT_EQ(device.fills()[0].BrushColour,
                p.Expect == Path::SolidFill ? p.FillColour : 0x123456);
      EXPECT_EQ(device.fills()[0].Rect.left, 5);
      EXPECT_EQ(images + handbacks, 0u);
      break;
    case Path::Nothing:
      EXPECT_EQ(result, TRUE);
      EXPECT_TRUE(device.Written().empty());
      EXPECT_EQ(fills + handbacks, 0u);
      break;
    case Path::HandBack: {
      ASSERT_EQ(handbacks, 1u);
      WinPlatHandback record{};
      ASSERT_TRUE(WinPlatHandbackAt(0, &record));
      EXPECT_EQ(record.Kind, WINPLAT_HANDBACK_BITBLT);
      EXPECT_EQ(record.Rop4, p.Rop4);
      // The caller gets the engine's own result, whatever it is.
      EXPECT_EQ(result, record.Result);
      EXPECT_EQ(images + fills, 0u);
      break;
    }
    case Path::Refused:
      EXPECT_EQ(result, FALSE);
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
      EXPECT_TRUE(device.Written().empty());
      EXPECT_EQ(fills + handbacks, 0u);
      break;
  }
}

// A ROP4 holds the foreground ROP3 in its low byte and the background one in its high byte; when
// the two are equal a mask makes no difference. The path depends on the value and on the kind of
// source together, so several values are listed with more than one source.
std::vector<RopCase> RopTable() {
  std::vector<RopCase> t;
  for (ROP4 r : {0x1111u, 0x2222u, 0x3333u, 0x4444u, 0x6666u, 0x7777u, 0x8888u, 0x9999u, 0xBBBBu,
                 0xCCCCu, 0xDDDDu, 0xEEEEu}) {
    t.push_back({r, Src::Bitmap, Path::Image, -1, static_cast<BYTE>(r)});
    t.push_back({r, Src::Device, Path::HandBack});
    t.push_back({r, Src::None, Path::Refused});
    // 0xAA leaves the destination as it is, so 0xCCCC becomes 0xCCAA here: copy where the mask is
    // clear, nothing where it is set. Such a value goes to the engine even with a plain bitmap.
    const ROP4 masked = (r & 0xFF00) | 0xAA;
    t.push_back({masked, Src::Bitmap, Path::HandBack});
    t.push_back({masked, Src::None, Path::Refused});
  }
  // These mix source, brush and destination; lacking a source they are refused like the ones
  // above.
  for (ROP4 r : {0xB8B8u, 0xBABAu, 0xE2E2u}) {
    t.push_back({r, Src::Bitmap, Path::Image, -1, static_cast<BYTE>(r)});
    t.push_back({r, Src::None, Path::Refused});
  }
  // ROP3 0x00 gives black and 0xFF white whatever the brush holds, so the fill gets a colour of
  // its own. A low byte of 0xAA does not change that.
  t.push_back({0x0000, Src::None, Path::SolidFill, 0});
  t.push_back({0x00AA, Src::None, Path::SolidFill, 0});
  t.push_back({0xFFAA, Src::None, Path::SolidFill, 0xFFFFFF});
  t.push_back({0xFFFF, Src::None, Path::SolidFill, 0xFFFFFF});
  for (ROP4 r : {0x5A5Au, 0x5AAAu, 0xA0A0u, 0xF0AAu, 0xF0F0u, 0xFAFAu, 0xAAA0u, 0xAAF0u})
    t.push_back({r, Src::None, Path::BrushFill});
  // Both halves leave the destination alone, so success is reported with nothing written.
  t.push_back({0xAAAA, Src::None, Path::Nothing});
  // Two different halves, neither of them 0xAA, go to the engine even with a bitmap at hand.
  t.push_back({0x6688, Src::Bitmap, Path::HandBack});
  t.push_back({0x0F0F, Src::Bitmap, Path::HandBack});
  t.push_back({0x0F0F, Src::None, Path::Refused});
  return t;
}

INSTANTIATE_TEST_SUITE_P(RasterDispatch, RopPaths, ::testing::ValuesIn(RopTable()),
                         [](const ::testing::TestParamInfo<RopCase>& info) {
                           char name[32];
                           std::snprintf(name, sizeof name, "Rop%04X_%d_%zu", info.param.Rop4,
                                         static_cast<int>(info.param.Source), info.index);
                           return std::string(name);
                         });

TEST(RasterDispatch, RewrittenPatternRopsReachTheFillAsTheirEquals) {
  for (auto [given, meant] : {std::pair<ROP4, ROP4>{0xAAA0, 0xA0A0}, {0xAAF0, 0xF0F0}}) {
    // ClassifyROP4 changes the value through its pointer, hence the copy: 0xAAA0 comes back as
    // 0xA0A0, the high half replaced by the low. The fill must receive the rewritten value, not
    // the one given to DrvBitBlt.
    ROP4 rop = given;
    EXPECT_EQ(ClassifyROP4(nullptr, nullptr, &rop), Rop4Class::RopPatCopy);
    EXPECT_EQ(rop, meant);
    RasterDevice device(kColour);
    TestBrush brush{0x00FF00};
    RECTL rect{1, 2, 3, 4};
    EXPECT_EQ(DrvBitBlt(device.target(), nullptr, nullptr, nullptr, nullptr, &rect, nullptr,
                        nullptr, brush.get(), nullptr, given),
              TRUE);
    ASSERT_EQ(device.fills().size(), 1u);
    EXPECT_EQ(device.fills()[0].Rop4, meant);
  }
}

TEST(RasterDispatch, MaskedSourceCopyCountsDrawnEvenWhenTheEngineFails) {
  RasterDevice device(kColour);
  Surface bitmap(24, 4, 3, true);
  RECTL rect{0, 0, 4, 3};
  POINTL origin{0, 0};
  // From here on the engine's side reports failure. The 0xCCAA call still returns TRUE, whereas
  // 0x6688 passes the failure on, and both attempts are counted.
  WinPlatFailHandbacks(TRUE);
  EXPECT_EQ(DrvBitBlt(device.target(), bitmap.object(), nullptr, nullptr, nullptr, &rect, &origin,
                      nullptr, nullptr, nullptr, 0xCCAA),
            TRUE);
  EXPECT_EQ(DrvBitBlt(device.target(), bitmap.object(), nullptr, nullptr, nullptr, &rect, &origin,
                      nullptr, nullptr, nullptr, 0x6688),
            FALSE);
  EXPECT_EQ(WinPlatHandbackCount(), 2u);
}

// The brush colours the image output asked for.
std::vector<ULONG>* g_colours = nullptr;
void RecordBrushColour(PDEV*, ULONG colour) {
  g_colours->push_back(colour);
}

TEST(RasterDispatch, PatternRopsCombineTheImageWithTheBrushColour) {
  std::vector<ULONG> colours;
  g_colours = &colours;
  RasterSeams seams = CurrentRasterSeams();
  seams.SetBrushColor = RecordBrushColour;
  const RasterSeams saved = SetRasterSeams(&seams);
  {
    RasterDevice device(kColour);
    Surface bitmap(24, 4, 3, true);
    RECTL rect{0, 0, 4, 3};
    POINTL origin{0, 0};
    TestBrush pattern{0xFFFFFFFFu};  // no solid colour
    TestBrush solid{0x336699};
    EXPECT_EQ(DrvBitBlt(device.target(), bitmap.object(), nullptr, nullptr, nullptr, &rect, &origin,
                        nullptr, pattern.get(), nullptr, 0xB8B8),
              TRUE);
    EXPECT_EQ(DrvBitBlt(device.target(), bitmap.object(), nullptr, nullptr, nullptr, &rect, &origin,
                        nullptr, solid.get(), nullptr, 0xE2E2),
              TRUE);
  }
  // The hook has to be gone before colours is destroyed, or a later image could write through a
  // dangling pointer. The checks above are EXPECT; a fatal one would return early and skip this
  // line.
  SetRasterSeams(&saved);
  // The patterned brush has no one colour to offer and is sent as the middle gray 0x7F7F7F; the
  // solid one keeps its own.
  EXPECT_EQ(colours, (std::vector<ULONG>{0x7F7F7F, 0x336699}));
}

TEST(RasterDispatch, CopyBitsRefusesRunLengthSourcesWithoutWriting) {
  RasterDevice device(kColour);
  Surface bitmap(8, 4, 3, true);
  bitmap.object()->iBitmapFormat = 8;  // 8-bit run-length
  RECTL rect{0, 0, 4, 3};
  POINTL origin{0, 0};
  // The result of -1 marks the refusal, in contrast to the 3 that a drawn copy of this size
  // returns.
  EXPECT_EQ(HandleCopyBits(device.target(), bitmap.object(), nullptr, nullptr, &rect, &origin,
                           device.pdev()),
            -1);
  bitmap.object()->iBitmapFormat = BMF_8BPP;
  EXPECT_TRUE(device.Written().empty());
}

TEST(RasterDispatch, CopyBitsDrawsASourceCopy) {
  RasterDevice device(kPrinterHalftone);
  Surface bitmap(8, 4, 3, true);
  RECTL rect{0, 0, 4, 3};
  POINTL origin{0, 0};
  // No raster operation is passed in, so the 0xCC expected in the stream has to be supplied on the
  // way.
  EXPECT_EQ(HandleCopyBits(device.target(), bitmap.object(), nullptr, nullptr, &rect, &origin,
                           device.pdev()),
            3);
  const pxl::Job ropOps = device.Operators();
  const auto rop = ropOps.operators(xl::SetROP);
  ASSERT_EQ(rop.size(), 1u);
  EXPECT_EQ(rop[0]->find(xl::ROP3)->value[0], 0xCC);
}

// Three reasons leave a stretch to the engine: a mask, a 16-bit source on a colour device, and a
// ROP4 with unequal halves. The records are read back in call order, and the stream must hold no
// begun image from any of them.
TEST(RasterDispatch, StretchesWithAMaskOrAnUndrawableSourceGoToTheEngine) {
  RasterDevice device(kColour);
  Surface bitmap(24, 4, 3, true);
  Surface mask(1, 4, 3, true);
  Surface sixteen(16, 4, 3, true);
  RECTL target{0, 0, 8, 6};
  RECTL from{0, 0, 4, 3};
  EXPECT_EQ(DrvStretchBlt(device.target(), bitmap.object(), mask.object(), nullptr, nullptr,
                          nullptr, nullptr, &target, &from, nullptr, 3),
            TRUE);
  EXPECT_EQ(DrvStretchBlt(device.target(), sixteen.object(), nullptr, nullptr, nullptr, nullptr,
                          nullptr, &target, &from, nullptr, 3),
            TRUE);
  TestBrush brush{0};
  EXPECT_EQ(DrvStretchBltROP(device.target(), bitmap.object(), nullptr, nullptr, nullptr, nullptr,
                             nullptr, &target, &from, nullptr, 3, brush.get(), 0x6688),
            TRUE);
  ASSERT_EQ(WinPlatHandbackCount(), 3u);
  WinPlatHandback r{};
  ASSERT_TRUE(WinPlatHandbackAt(0, &r));
  EXPECT_EQ(r.Kind, WINPLAT_HANDBACK_STRETCHBLT);
  EXPECT_TRUE(r.HadMask);
  ASSERT_TRUE(WinPlatHandbackAt(1, &r));
  EXPECT_EQ(r.Kind, WINPLAT_HANDBACK_STRETCHBLT);
  ASSERT_TRUE(WinPlatHandbackAt(2, &r));
  EXPECT_EQ(r.Kind, WINPLAT_HANDBACK_STRETCHBLTROP);
  EXPECT_EQ(r.Rop4, 0x6688u);
  EXPECT_TRUE(device.Operators().operators(xl::BeginImage).empty());
}

TEST(RasterDispatch, StretchBltROPDrawsImageRopsItself) {
  RasterDevice device(kColour);
  Surface bitmap(24, 4, 3, true);
  RECTL target{0, 0, 2, 2};
  RECTL from{0, 0, 4, 3};
  TestBrush brush{0};
  // The 4 by 3 bitmap shrinks to 2 by 2, and the return value matches the two rows of the target.
  EXPECT_EQ(DrvStretchBltROP(device.target(), bitmap.object(), nullptr, nullptr, nullptr, nullptr,
                             nullptr, &target, &from, nullptr, 3, brush.get(), 0x8888),
            2);
  EXPECT_EQ(WinPlatHandbackCount(), 0u);
  const pxl::Job ropOps = device.Operators();
  const auto rop = ropOps.operators(xl::SetROP);
  ASSERT_EQ(rop.size(), 1u);
  EXPECT_EQ(rop[0]->find(xl::ROP3)->value[0], 0x88);
  // 0x8888 reads the source, so a null one makes the call fail.
  EXPECT_EQ(DrvStretchBltROP(device.target(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &target, &from, nullptr, 3, brush.get(), 0x8888),
            FALSE);
}

}  // namespace
