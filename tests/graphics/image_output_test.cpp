// The image output: who scales an image, its colour space and palette (sent
// again only when it changes; a 1-bit colour image always with its own),
// images taller than a row field split and wider ones cut, palettes read
// within the translation table, and a failed block buffer that leaves no
// image open in the stream.
#include "graphics/render/raster/image_output.h"

#include <gtest/gtest.h>

#include "graphics/render/device/driver_functions.h"
#include "graphics/render/raster/raster_dispatch.h"
#include "tests/graphics/support/raster_device.h"
#include "winplat/testing.h"

namespace {

using namespace rastertest;

// The whole source is mapped onto target, so the scale follows from the two sizes alone. target is
// taken by value, which lets callers pass a braced rectangle and still gives the driver an
// address.
BOOL Stretch(RasterDevice& device, SURFOBJ* source, XLATEOBJ* xlate, RECTL target) {
  RECTL from{0, 0, source->sizlBitmap.cx, source->sizlBitmap.cy};
  return DrvStretchBlt(device.target(), source, nullptr, nullptr, xlate, nullptr, nullptr, &target,
                       &from, nullptr, 3);
}

// The destination has the source's own size, so any scaling seen in a test comes from the device
// or its layout. 0xCCCC is a plain source copy in both halves of the ROP4.
BOOL Blit(RasterDevice& device, SURFOBJ* source, XLATEOBJ* xlate, LONG x, LONG y) {
  RECTL rect{x, y, x + source->sizlBitmap.cx, y + source->sizlBitmap.cy};
  POINTL origin{0, 0};
  return DrvBitBlt(device.target(), source, nullptr, nullptr, xlate, &rect, &origin, nullptr,
                   nullptr, nullptr, 0xCCCC);
}

// One case of the scaling test. The source is 100 x 100 in all of them, and SourceWidth and
// SourceHeight tell who scales: if they equal the destination the module has already done it, if
// they stay at 100 the printer has to.
struct ScaleCase {
  WORD Language;
  LONG DestW, DestH;
  double SourceWidth, SourceHeight;  // of the BeginImage
};

class WhoScales : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(WhoScales, ReductionsAndHostHalftoningAreScaledByTheModule) {
  const ScaleCase p = GetParam();
  RasterDevice device(p.Language);
  Surface source(24, 100, 100, true);
  ASSERT_GT(Stretch(device, source.object(), nullptr, {0, 0, p.DestW, p.DestH}), 0);
  const pxl::Job ops = device.Operators();
  const auto begin = ops.operators(xl::BeginImage);
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0]->find(xl::SourceWidth)->value[0], p.SourceWidth);
  EXPECT_EQ(begin[0]->find(xl::SourceHeight)->value[0], p.SourceHeight);
  // The destination size is the full target in every case. A 100 x 100 source with a 200 x 200
  // destination is therefore enlarged by the printer.
  EXPECT_EQ(begin[0]->find(xl::DestinationSize)->value[0], p.DestW);
  EXPECT_EQ(begin[0]->find(xl::DestinationSize)->value[1], p.DestH);
  const auto images = device.Images();
  ASSERT_EQ(images.size(), 1u);
  // The decoded rows are counted too, so the data sent must agree with the height that BeginImage
  // announces.
  EXPECT_EQ(images[0].rows.size(), size_t(p.SourceHeight));
}

// The colour device reduces to 50 x 50 itself but leaves an enlargement to the printer, as the
// printer-halftoning one does for 200 x 150. With host halftoning both directions are done by the
// module, since the dots have to be made at the final size.
INSTANTIATE_TEST_SUITE_P(ImageOutput, WhoScales,
                         ::testing::Values(ScaleCase{kColour, 50, 50, 50, 50},
                                           ScaleCase{kColour, 200, 200, 100, 100},
                                           ScaleCase{kPrinterHalftone, 200, 150, 100, 100},
                                           ScaleCase{kHost, 200, 200, 200, 200},
                                           ScaleCase{kHost, 30, 20, 30, 20}));

// A SetColorSpace without palette data is skipped, so direct-colour images do not add to the
// count.
size_t PalettesSent(RasterDevice& device) {
  size_t n = 0;
  const pxl::Job ops = device.Operators();
  for (const pxl::Item* item : ops.operators(xl::SetColorSpace))
    if (item->find(xl::PaletteData) != nullptr) ++n;
  return n;
}

TEST(ImageOutput, AnUnchangedRgbPaletteIsNotSentAgainUntilAnotherColourSpaceCame) {
  RasterDevice device(kColour);
  Surface eight(8, 6, 4, true);
  Surface direct(24, 6, 4, true);
  Xlate xlate(TestPalette(256));
  ASSERT_EQ(Blit(device, eight.object(), &xlate.object, 0, 0), TRUE);
  ASSERT_EQ(Blit(device, eight.object(), &xlate.object, 10, 0), TRUE);
  EXPECT_EQ(PalettesSent(device), 1u);
  // The 24-bit image selects a colour space without a palette. The 8-bit image after it must
  // therefore send its table again, although not one entry has changed.
  ASSERT_EQ(Blit(device, direct.object(), nullptr, 20, 0), TRUE);
  ASSERT_EQ(Blit(device, eight.object(), &xlate.object, 30, 0), TRUE);
  EXPECT_EQ(PalettesSent(device), 2u);
  Xlate other(TestPalette(256));
  // A single entry out of 256 changes, and only in the lowest bit of each of its three bytes. That
  // must be enough to have the palette sent again.
  other.table[200] ^= 0x010101;
  ASSERT_EQ(Blit(device, eight.object(), &other.object, 40, 0), TRUE);
  EXPECT_EQ(PalettesSent(device), 3u);
  const auto images = device.Images();
  ASSERT_EQ(images.size(), 5u);
  // The palette has three bytes per entry, so entry 200 starts at byte 600. Its first byte is the
  // low byte of the table value, which is red.
  EXPECT_EQ(images[4].info.palette[600], static_cast<BYTE>(other.table[200]));
}

// The same table is used twice in a row with nothing drawn between. On the gray device this still
// gives two palettes, unlike the 8-bit images on the colour device above.
TEST(ImageOutput, GrayPalettesAreSentWithEveryImage) {
  RasterDevice device(kPrinterHalftone);
  Surface four(4, 6, 4, true);
  Xlate xlate(TestPalette(16));
  ASSERT_EQ(Blit(device, four.object(), &xlate.object, 0, 0), TRUE);
  ASSERT_EQ(Blit(device, four.object(), &xlate.object, 10, 0), TRUE);
  EXPECT_EQ(PalettesSent(device), 2u);
}

TEST(ImageOutput, AOneBitImageWithoutTableIsWhiteOnZeroAndBlackOnOne) {
  for (WORD language : {kPrinterHalftone, kColour}) {
    RasterDevice device(language);
    Surface one(1, 9, 2, true);
    ASSERT_EQ(Blit(device, one.object(), nullptr, 0, 0), TRUE);
    const auto images = device.Images();
    ASSERT_EQ(images.size(), 1u);
    // A colour palette has three bytes per entry and a gray one a single byte, so the same white
    // and black take 6 bytes or 2.
    const std::vector<BYTE> expected =
        language == kColour ? std::vector<BYTE>{255, 255, 255, 0, 0, 0} : std::vector<BYTE>{255, 0};
    EXPECT_EQ(images[0].info.palette, expected);
  }
}

TEST(ImageOutput, EveryOneBitColourImageCarriesItsPalette) {
  RasterDevice device(kColour);
  Surface one(1, 9, 2, true);
  Surface direct(24, 3, 2, true);
  Xlate xlate({0x0000FF, 0x00FF00});
  // The order matters: the second 1-bit image follows a change of colour space, while the third
  // follows an identical image with the same table. The third is the one that a palette cache
  // would leave without its palette.
  ASSERT_EQ(Blit(device, one.object(), &xlate.object, 0, 0), TRUE);
  ASSERT_EQ(Blit(device, direct.object(), nullptr, 20, 0), TRUE);
  ASSERT_EQ(Blit(device, one.object(), &xlate.object, 30, 0), TRUE);
  ASSERT_EQ(Blit(device, one.object(), &xlate.object, 40, 0), TRUE);
  const pxl::Job ops = device.Operators();
  // Each 1-bit image's BeginImage comes after its own SetColorSpace with
  // the palette, as a ubyte array of the two colours.
  int palettes = 0, oneBitImages = 0;
  // The flag is cleared at each 1-bit BeginImage, so one palette cannot count for two images. The
  // totals alone would not show two palettes before one image and none before the next.
  bool paletteSinceImage = false;
  for (const pxl::Item& item : ops.items) {
    if (item.kind != pxl::ItemKind::Operator) continue;
    if (item.op == xl::SetColorSpace && item.find(xl::PaletteData) != nullptr) {
      EXPECT_EQ(item.find(xl::PaletteData)->value.tag, kXLUByteArray);
      ++palettes;
      paletteSinceImage = true;
    }
    // A ColorDepth of 0 is the PCL XL value for one bit per pixel.
    if (item.op == xl::BeginImage && item.find(xl::ColorDepth)->value[0] == 0) {
      ++oneBitImages;
      EXPECT_TRUE(paletteSinceImage) << "1-bit image " << oneBitImages << " without its palette";
      paletteSinceImage = false;
    }
  }
  EXPECT_EQ(oneBitImages, 3);
  EXPECT_EQ(palettes, 3);
  const auto images = device.Images();
  ASSERT_EQ(images.size(), 4u);
  // Image 1 is the 24-bit one and has no palette to compare. In the others the low byte is red, so
  // 0x0000FF becomes 255, 0, 0 and 0x00FF00 becomes 0, 255, 0.
  for (size_t i : {0u, 2u, 3u})
    EXPECT_EQ(images[i].info.palette, (std::vector<BYTE>{255, 0, 0, 0, 255, 0}));
}

TEST(ImageOutput, APaletteIsReadOnlyWithinTheTableEntries) {
  RasterDevice device(kColour);
  Surface eight(8, 16, 16, true);
  // An 8-bit image sends 256 entries, 768 bytes, but this table has only three. The first 9 bytes
  // come from it and the rest must be zero, not whatever lies behind the table in memory.
  Xlate xlate({0x112233, 0x445566, 0x778899});
  ASSERT_EQ(Blit(device, eight.object(), &xlate.object, 0, 0), TRUE);
  const auto images = device.Images();
  ASSERT_EQ(images.size(), 1u);
  const auto& palette = images[0].info.palette;
  ASSERT_EQ(palette.size(), 768u);
  // Byte 6 is the red of the third entry, the low byte of 0x778899.
  EXPECT_EQ(palette[6], 0x99);
  EXPECT_TRUE(std::all_of(palette.begin() + 9, palette.end(), [](BYTE b) { return b == 0; }));
}

TEST(ImageOutput, ATableFlagWithoutATableSendsNothing) {
  RasterDevice device(kColour);
  Surface eight(8, 4, 4, true);
  // Value initialisation leaves the table pointer null, while the flag and the count promise 256
  // entries. The blit must fail before it sends a colour space or an image.
  XLATEOBJ broken{};
  broken.flXlate = XO_TABLE;
  broken.cEntries = 256;
  EXPECT_EQ(Blit(device, eight.object(), &broken, 0, 0), FALSE);
  // Only the ROP the blit set before the image was looked at.
  EXPECT_EQ(OperatorCodes(device.Operators()), std::vector<uint8_t>{xl::SetROP});
}

TEST(ImageOutput, AFailedBlockBufferLeavesNoImageOpen) {
  RasterDevice device(kColour);
  Surface direct(24, 8, 8, true);
  ASSERT_EQ(Blit(device, direct.object(), nullptr, 0, 0), TRUE);  // state and descriptor made
  // Failure is switched on only around the second blit and off again before the results are
  // checked, so the later blit can succeed.
  WinPlatTestFailAllocationAfter(0);
  const BOOL drawn = Blit(device, direct.object(), nullptr, 20, 0);
  WinPlatTestFailAllocationAfter(-1);
  EXPECT_EQ(drawn, FALSE);
  const pxl::Job ops = device.Operators();
  // The stream still holds the first blit, so one BeginImage and one EndImage belong to that one.
  // The failed blit adds neither, which means the buffer is obtained before the image is opened.
  EXPECT_EQ(ops.operators(xl::BeginImage).size(), 1u);
  EXPECT_EQ(ops.operators(xl::EndImage).size(), 1u);
  EXPECT_EQ(device.Images().size(), 1u);  // and the stream still checks
  // The device draws again afterwards.
  EXPECT_EQ(Blit(device, direct.object(), nullptr, 40, 0), TRUE);
}

TEST(ImageOutput, AnImageTallerThanARowFieldIsSplit) {
  RasterDevice device(kPrinterHalftone);
  constexpr LONG kRows = 70000;
  Surface one(1, 16, kRows, false);
  Xlate xlate({0, 0xFFFFFF});
  // From the top of the cursor's range down: 65536 rows can be addressed.
  ASSERT_EQ(Blit(device, one.object(), &xlate.object, 100, -32768), TRUE);
  const pxl::Job ops = device.Operators();
  const auto begin = ops.operators(xl::BeginImage);
  // The height field ends at 65535, so the 65536 rows that can be addressed take a full band and a
  // band of one row. The second cursor is at -32768 + 65535 = 32767, the last valid position, and
  // the other 4464 rows are dropped.
  ASSERT_EQ(begin.size(), 2u);
  EXPECT_EQ(begin[0]->find(xl::SourceHeight)->value[0], 65535);
  EXPECT_EQ(begin[1]->find(xl::SourceHeight)->value[0], 1);
  const auto cursor = ops.operators(xl::SetCursor);
  ASSERT_EQ(cursor.size(), 2u);
  EXPECT_EQ(cursor[0]->find(xl::Point)->value[1], -32768);
  EXPECT_EQ(cursor[1]->find(xl::Point)->value[1], 32767);
  const auto images = device.Images();
  ASSERT_EQ(images.size(), 2u);
  // The rows chosen lie at both ends of the first band, inside it and in the second. Source row
  // 65535 is row 0 of the second image.
  for (LONG y : {LONG{0}, LONG{1}, LONG{40000}, LONG{65534}, LONG{65535}}) {
    const auto& image = images[y < 65535 ? 0 : 1];
    const unsigned row = static_cast<unsigned>(y < 65535 ? y : y - 65535);
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(PixelOf(image, unsigned(x), row),
                std::vector<BYTE>{static_cast<BYTE>(IndexAt(1, x, static_cast<int>(y)) ? 255 : 0)})
          << "row " << y << " pixel " << x;
  }
}

TEST(ImageOutput, RowsBeyondTheCursorRangeAreLeftOutNotWrapped) {
  RasterDevice device(kPrinterHalftone);
  Surface one(1, 8, 40000, true);
  Xlate xlate({0, 0xFFFFFF});
  ASSERT_EQ(Blit(device, one.object(), &xlate.object, 0, 50), TRUE);
  const pxl::Job ops = device.Operators();
  const auto begin = ops.operators(xl::BeginImage);
  ASSERT_EQ(begin.size(), 1u);
  // Drawing starts at row 50 and the cursor range ends at 32767, so 32718 of the 40000 rows
  // remain.
  EXPECT_EQ(begin[0]->find(xl::SourceHeight)->value[0], 32767 - 50 + 1);
  EXPECT_EQ(device.Images().size(), 1u);
  // The output is cleared so that the first image is not counted. An image that starts at x =
  // 40000 lies wholly beyond the cursor range: the blit still reports success but sends no image.
  device.ClearOutput();
  ASSERT_EQ(Blit(device, one.object(), &xlate.object, 40000, 0), TRUE);
  EXPECT_TRUE(device.Operators().operators(xl::BeginImage).empty());
}

TEST(ImageOutput, AnImageWiderThanARowFieldIsCutNotWrapped) {
  RasterDevice device(kPrinterHalftone);
  Surface one(1, 70000, 2, true);
  Xlate xlate({0, 0xFFFFFF});
  ASSERT_EQ(Blit(device, one.object(), &xlate.object, 0, 0), TRUE);
  const pxl::Job ops = device.Operators();
  const auto begin = ops.operators(xl::BeginImage);
  ASSERT_EQ(begin.size(), 1u);
  EXPECT_EQ(begin[0]->find(xl::SourceWidth)->value[0], 65535);
  // The destination is cut together with the source. If only the source were cut, the printer
  // would stretch 65535 columns over 70000.
  EXPECT_EQ(begin[0]->find(xl::DestinationSize)->value[0], 65535);
  const auto images = device.Images();
  ASSERT_EQ(images.size(), 1u);
  for (unsigned x : {0u, 7u, 40000u, 65534u})
    EXPECT_EQ(PixelOf(images[0], x, 1),
              std::vector<BYTE>{static_cast<BYTE>(IndexAt(1, int(x), 1) ? 255 : 0)});
}

TEST(ImageOutput, TheImageCursorForgetsTheTextPosition) {
  RasterDevice device(kColour);
  // All bits start set, so the comparison shows both that the two bits in 0x6000 are cleared and
  // that the other fourteen are kept.
  device.pdev()->StateValid = 0xFFFF;
  SetImageCursor(device.pdev(), 7, 9);
  EXPECT_EQ(device.pdev()->StateValid, 0xFFFFu & ~0x6000u);
  const auto cursor = device.Operators().operators(xl::SetCursor).size();
  EXPECT_EQ(cursor, 1u);
}

TEST(ImageOutput, OtherPaletteKindsOnlyForgetTheCurrentPalette) {
  RasterDevice device(kColour);
  Xlate xlate(TestPalette(16));
  // Kind 1 is cached as the 16-colour palette, so repeating it sends nothing. Kind 0 sends nothing
  // either but clears the cache bits, and the next kind 1 call must send the same table once more.
  SendRgbPalette(device.pdev(), 1, xlate.table);
  EXPECT_EQ(PaletteCacheOf(device.pdev()).PaletteCacheBits, kPalette16Current);
  SendRgbPalette(device.pdev(), 1, xlate.table);
  EXPECT_EQ(PalettesSent(device), 1u);
  SendRgbPalette(device.pdev(), 0, xlate.table);
  EXPECT_EQ(PaletteCacheOf(device.pdev()).PaletteCacheBits, 0);
  EXPECT_EQ(PalettesSent(device), 1u);
  SendRgbPalette(device.pdev(), 1, xlate.table);
  EXPECT_EQ(PalettesSent(device), 2u);
}

}  // namespace

namespace {

using namespace rastertest;

TEST(ImageOutput, AnImageLeftOfTheTileSkipsTheColumnsItLoses) {
  RasterDevice device(kColour);
  PosterTileRecord& tiles = device.pdev()->Layout.PosterTiles;
  device.pdev()->Layout.PagesPerSide = 1;
  tiles.Columns = tiles.Rows = 2;
  tiles.CursorColumn = tiles.CursorRow = 1;
  Surface source(24, 50, 4, true);
  // The rectangle is 50 wide and starts at -30, so 30 columns fall off the left edge and 20
  // remain.
  RECTL rect{-30, 10, 20, 14};
  POINTL origin{0, 0};
  ASSERT_EQ(DrvBitBlt(device.target(), source.object(), nullptr, nullptr, nullptr, &rect, &origin,
                      nullptr, nullptr, nullptr, 0xCCCC),
            TRUE);
  const pxl::Job ops = device.Operators();
  const auto cursor = ops.operators(xl::SetCursor);
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(cursor[0]->find(xl::Point)->value[0], 0);
  const auto images = device.Images();
  ASSERT_EQ(images.size(), 1u);
  ASSERT_EQ(images[0].info.width, 20u);
  for (unsigned x = 0; x < 20; ++x) {
    // The cursor is put at 0, so the first pixel sent has to be source column 30. Sending column 0
    // there would shift the picture by the part that was cut off.
    const Rgb c = ColourAt(static_cast<int>(x) + 30, 0);
    ASSERT_EQ(PixelOf(images[0], x, 0), (std::vector<BYTE>{c.R, c.G, c.B})) << x;
  }
}

}  // namespace

namespace {

using namespace rastertest;

// Host halftoning under a layout that halves the page.
void HalveThePage(RasterDevice& device) {
  PDEV* pdev = device.pdev();
  pdev->Devmode->FeatureFlags |= 0x8000;
  pdev->Layout.PagesPerSide = 2;
  // Placement scales are counted in ScaleUnit, so 500 of 1000 is one half in both directions.
  pdev->Layout.ScaleUnit = 1000;
  pdev->Layout.Placement.ScaleX = pdev->Layout.Placement.ScaleY = 500;
}

TEST(ImageOutput, UnderALayoutHostHalftonedImagesAreScaledWithinASavedState) {
  RasterDevice device(kHost);
  HalveThePage(device);
  Surface source(24, 40, 20, true);
  ASSERT_EQ(Blit(device, source.object(), nullptr, 100, 50), TRUE);
  const pxl::Job ops = device.Operators();
  const std::vector<uint8_t> codes = OperatorCodes(ops);
  // Gives the position of the first operator with this code, or codes.size() if there is none. The
  // comparisons below check the nesting: save, scale, draw, restore.
  const auto at = [&](uint8_t op) {
    return std::find(codes.begin(), codes.end(), op) - codes.begin();
  };
  EXPECT_LT(at(xl::PushGS), at(xl::SetPageScale));
  EXPECT_LT(at(xl::SetPageScale), at(xl::BeginImage));
  EXPECT_LT(at(xl::EndImage), at(xl::PopGS));
  // The page scale of 2.0 is the inverse of the layout's one half. Cursor and image are therefore
  // given in halved units: (100, 50) becomes (50, 25), and the 40 x 20 source is sent as 20 x 10.
  EXPECT_EQ(ops.operators(xl::SetPageScale)[0]->find(xl::PageScale)->value[0], 2.0);
  const auto cursor = ops.operators(xl::SetCursor);
  EXPECT_EQ(cursor[0]->find(xl::Point)->value[0], 50);
  EXPECT_EQ(cursor[0]->find(xl::Point)->value[1], 25);
  const auto begin = ops.operators(xl::BeginImage);
  EXPECT_EQ(begin[0]->find(xl::SourceWidth)->value[0], 20);
  EXPECT_EQ(begin[0]->find(xl::SourceHeight)->value[0], 10);
  EXPECT_EQ(device.Images().size(), 1u);
}

TEST(ImageOutput, AFailedBlockBufferUnderALayoutLeavesNoSavedStateOpen) {
  RasterDevice device(kHost);
  HalveThePage(device);
  Surface source(24, 40, 20, true);
  // A first blit that succeeds sets up the device, and its output is then cleared. Whatever
  // operators are found afterwards come from the failing blit alone.
  ASSERT_EQ(Blit(device, source.object(), nullptr, 100, 50), TRUE);
  device.ClearOutput();
  WinPlatTestFailAllocationAfter(0);
  const BOOL drawn = Blit(device, source.object(), nullptr, 100, 50);
  WinPlatTestFailAllocationAfter(-1);
  EXPECT_EQ(drawn, FALSE);
  const std::vector<uint8_t> codes = OperatorCodes(device.Operators());
  // Each count must be zero, not just balanced: the buffer has to be obtained before the graphics
  // state is saved, so a failure leaves nothing to restore.
  for (uint8_t op : {xl::PushGS, xl::PopGS, xl::BeginImage, xl::EndImage})
    EXPECT_EQ(std::count(codes.begin(), codes.end(), op), 0) << int(op);
}

}  // namespace
