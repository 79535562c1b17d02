// Decoded rows to pixels, and the PGM and PPM files.
#include "tools/pxldump/pxl_image_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace {

// Describes a one-row image. Mapping 0 takes samples as they are and 1 looks them up in the
// palette. Palette entries get as many samples as a pixel, so an indexed color image has to set
// paletteSamples itself.
pxl::ImageInfo Info(unsigned width, unsigned mapping, unsigned bits, unsigned samples) {
  pxl::ImageInfo info;
  info.width = width;
  info.height = 1;
  info.mapping = mapping;
  info.bitsPerSample = bits;
  info.samples = samples;
  info.paletteSamples = samples;
  return info;
}

// Rows are packed from the high bits down. In the 4-bit case 0x0F, 0x80 holds 0, 15 and 8, which
// scale by 17 to 0, 255 and 136; the last half byte is padding.
TEST(PxlImageFile, TurnsRowsIntoPixels) {
  unsigned channels = 0;
  // 1-bit indexed through a two-entry gray palette (0 white, 1 black).
  pxl::ImageInfo bilevel = Info(10, 1, 1, 1);
  // 0xA0, 0x40 gives the bits 1010000001 for ten pixels; the six bits left in the second byte are
  // padding and must not become pixels.
  bilevel.palette = {255, 0};
  EXPECT_EQ(pxl::RowPixels(bilevel, std::vector<uint8_t>{0xA0, 0x40}, &channels),
            (std::vector<uint8_t>{0, 255, 0, 255, 255, 255, 255, 255, 255, 0}));
  EXPECT_EQ(channels, 1u);
  // 4-bit direct gray, scaled to 0..255.
  EXPECT_EQ(pxl::RowPixels(Info(3, 0, 4, 1), std::vector<uint8_t>{0x0F, 0x80}, &channels),
            (std::vector<uint8_t>{0, 255, 136}));
  // 8-bit direct RGB.
  EXPECT_EQ(pxl::RowPixels(Info(2, 0, 8, 3), std::vector<uint8_t>{1, 2, 3, 4, 5, 6}, &channels),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(channels, 3u);
  // 8-bit indexed RGB; an index past the palette gives black.
  pxl::ImageInfo indexed = Info(2, 1, 8, 1);
  // The output's channel count follows the palette entry, not the stored sample: one index byte
  // becomes three channels.
  indexed.paletteSamples = 3;
  indexed.palette = {10, 20, 30};
  EXPECT_EQ(pxl::RowPixels(indexed, std::vector<uint8_t>{0, 7}, &channels),
            (std::vector<uint8_t>{10, 20, 30, 0, 0, 0}));
  EXPECT_EQ(channels, 3u);
}

TEST(PxlImageFile, WritesPgmAndPpmFiles) {
  const drvtest::TempDir scratch("pxl_image_file_test");
  ASSERT_TRUE(scratch.Ok());
  const std::filesystem::path folder = scratch.path();
  {
    // The inner block destroys the writer before the files are read back.
    pxl::ImageFileWriter writer(folder);
    pxl::ImageInfo gray = Info(2, 0, 8, 1);
    gray.height = 2;
    writer.begin(gray);
    writer.row(gray, 0, std::vector<uint8_t>{1, 2});
    writer.row(gray, 1, std::vector<uint8_t>{3, 4});
    writer.end(gray);
    pxl::ImageInfo rgb = Info(1, 0, 8, 3);
    // The index becomes the number in the file name, and `pattern` changes its prefix; three
    // channels select PPM.
    rgb.index = 1;
    rgb.pattern = true;
    writer.begin(rgb);
    writer.row(rgb, 0, std::vector<uint8_t>{9, 8, 7});
    writer.end(rgb);
    // Rows a JPEG block stood for are written black.
    pxl::ImageInfo mixed = Info(2, 0, 8, 1);
    mixed.index = 3;
    mixed.height = 2;
    writer.begin(mixed);
    writer.row(mixed, 0, std::vector<uint8_t>{5, 6});
    // Set after row 0, as if a JPEG block followed. Row 1 never arrives, so end() has to fill it
    // with zeros to match the height in the file's header.
    mixed.jpeg = true;
    writer.end(mixed);
    // With JPEG data and no decoded row there is nothing to write: no file appears, and the index
    // goes to skipped().
    pxl::ImageInfo jpeg = Info(1, 0, 8, 3);
    jpeg.index = 2;
    jpeg.jpeg = true;
    writer.begin(jpeg);
    writer.end(jpeg);
    EXPECT_TRUE(writer.ok());
    ASSERT_EQ(writer.written().size(), 3u);
    EXPECT_EQ(writer.skipped(), std::vector<unsigned>{2});
  }
  auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(folder / "image-000.pgm"), std::string("P5\n2 2\n255\n\x01\x02\x03\x04"));
  EXPECT_EQ(read(folder / "pattern-001.ppm"), std::string("P6\n1 1\n255\n\x09\x08\x07"));
  EXPECT_FALSE(std::filesystem::exists(folder / "image-002.ppm"));
  // The explicit length of 15, an 11-byte header and 4 pixels, keeps the two zero bytes that a
  // plain C string would lose.
  EXPECT_EQ(read(folder / "image-003.pgm"), std::string("P5\n2 2\n255\n\x05\x06\x00\x00", 15));
}

}  // namespace
