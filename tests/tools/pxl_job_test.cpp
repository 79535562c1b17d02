// Whole jobs: streams that Ghostscript's pxlmono and pxlcolor devices write
// from small PostScript pages are read whole, checked and decoded, and
// refused when cut short; a file reads as the same bytes in memory do.
#include "tools/pxldump/pxl_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/pxl_builder.h"
#include "support/temp_dir.h"
#include "tools/pxldump/pxl_image_file.h"

namespace {

namespace fs = std::filesystem;

// Two pages: text, lines, a rectangle, an 8-bit gray ramp, a 1-bit
// checkerboard and an RGB ramp; text, a curve and the checkerboard again.
const char kPages[] = R"(%!PS
/Helvetica findfont 24 scalefont setfont
72 720 moveto (Hello PCL XL) show
/ramp 200 string def 0 1 199 { ramp exch dup 255 mul 199 div cvi put } for
/rgb 150 string def 0 1 149 { rgb exch dup 255 mul 149 div cvi put } for
newpath 72 680 moveto 500 650 lineto 3 setlinewidth stroke
72 600 200 30 rectfill
gsave 72 450 translate 300 90 scale
200 60 8 [200 0 0 -60 0 60] { ramp } image grestore
gsave 72 250 translate 128 128 scale
64 64 1 [64 0 0 -64 0 64] { <F0F0F0F00F0F0F0F> } image grestore
gsave 300 250 translate 150 120 scale
50 40 8 [50 0 0 -40 0 40] { rgb } false 3 colorimage grestore
showpage
/Times-Roman findfont 18 scalefont setfont
72 720 moveto (Page two) show
newpath 72 500 moveto 150 600 300 400 450 550 curveto 1 setlinewidth stroke
gsave 72 250 translate 64 64 scale
64 64 1 [64 0 0 -64 0 64] { <F0F0F0F00F0F0F0F> } image grestore
showpage
)";

// The shell's exit status is nonzero when gs can't be found, so the tests that need it can skip
// instead of failing.
bool HaveGhostscript() {
  return std::system("gs --version >/dev/null 2>&1") == 0;
}

// A file that can't be opened gives an empty vector, which callers have to check for.
std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class PxlJob : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path means that no folder was made; the assertion then keeps the test body from
    // running.
    folder_ = drvtest::MakeTempDir("pxl_job_test");
    ASSERT_FALSE(folder_.empty());
    // The temporary stream is closed at the end of this statement, so gs later finds the page file
    // complete.
    std::ofstream(folder_ / "pages.ps") << kPages;
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a failed SetUp, hence the check for an empty path.
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // The job the device writes with that compression (1 RLE, 2 JPEG, 3 delta).
  std::vector<uint8_t> Print(const char* device, int compression) {
    // Device and compression are both in the name, so jobs printed by one test don't overwrite
    // each other.
    fs::path out = folder_ / (std::string(device) + std::to_string(compression) + ".pxl");
    std::string command = std::string("gs -q -dNOPAUSE -dBATCH -sDEVICE=") + device +
                          " -dCompressMode=" + std::to_string(compression) + " -sOutputFile='" +
                          out.string() + "' '" + (folder_ / "pages.ps").string() +
                          "' >/dev/null 2>&1";
    // A failed run is recorded but doesn't stop the test; the caller then gets whatever the output
    // file holds, or nothing.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadAll(out);
  }

  fs::path folder_;
};

// Runs each device with each compression, first through the checker and then through the parser.
// The session, page and image counts are exact because kPages fixes them: three images on the
// first page and one on the second.
TEST_F(PxlJob, ReadsGhostscriptStreamsWhole) {
  if (!HaveGhostscript()) GTEST_SKIP() << "gs is not installed";
  for (const char* device : {"pxlmono", "pxlcolor"}) {
    for (int compression : {1, 2, 3}) {
      std::vector<uint8_t> job = Print(device, compression);
      ASSERT_FALSE(job.empty()) << device << " " << compression;
      pxl::CheckResult result = pxl::CheckJob(job);
      ASSERT_TRUE(result.ok) << device << " " << compression << ": "
                             << pxl::FormatFault(result.fault);
      EXPECT_EQ(result.summary.sessions, 1u);
      EXPECT_EQ(result.summary.pages, 2u);
      EXPECT_EQ(result.summary.images, 4u);
      // Lower bounds, since how glyphs are grouped into downloaded fonts is up to Ghostscript. The
      // first text has 8 different letters and the second 7, which leaves room above 10.
      EXPECT_GE(result.summary.fonts, 1u);
      EXPECT_GE(result.summary.characters, 10u);
      pxl::Job items = pxl::ParseJob(job);
      ASSERT_TRUE(items.ok);
      EXPECT_EQ(items.operators(pxl::kBeginPage).size(), 2u);
      EXPECT_FALSE(items.operators(pxl::kText).empty());
      EXPECT_FALSE(items.operators(pxl::kPaintPath).empty());
    }
  }
}

// Compares RLE with delta row, which are both lossless. JPEG is left out because its pixels
// needn't come back exactly.
TEST_F(PxlJob, DecodesGhostscriptImagesToTheSamePixelsWhateverTheCompression) {
  if (!HaveGhostscript()) GTEST_SKIP() << "gs is not installed";
  for (const char* device : {"pxlmono", "pxlcolor"}) {
    std::vector<std::vector<pxl::DecodedImage>> decoded;
    for (int compression : {1, 3}) {
      pxl::CheckResult result;
      // Index 0 of `decoded` holds the RLE job and index 1 the delta row job, in the order of the
      // loop.
      decoded.push_back(pxl::DecodeImages(Print(device, compression), &result));
      ASSERT_TRUE(result.ok) << pxl::FormatFault(result.fault);
    }
    // These must stop the test on a mismatch, as the loop below indexes four images in both lists.
    ASSERT_EQ(decoded[0].size(), 4u);
    ASSERT_EQ(decoded[1].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      // Equal row lists alone could both lack the same rows, so the count is also held against the
      // declared height.
      EXPECT_EQ(decoded[0][i].rows.size(), decoded[0][i].info.height) << device << " " << i;
      EXPECT_EQ(decoded[0][i].rows, decoded[1][i].rows) << device << " image " << i;
    }
    // The gray ramp rises from left to right.
    const pxl::DecodedImage& ramp = decoded[1][0];
    // RowPixels sets this. The checks below step by it, so they work for a gray or a color image
    // alike.
    unsigned channels = 0;
    std::vector<uint8_t> pixels = pxl::RowPixels(ramp.info, ramp.rows.at(0), &channels);
    ASSERT_EQ(pixels.size(), ramp.info.width * channels);
    EXPECT_LT(pixels.front(), 10);
    // Size minus channels is the first sample of the last pixel; with 3 channels and 200 pixels
    // that is index 597.
    EXPECT_GT(pixels[pixels.size() - channels], 245);
    // Starts at the second pixel and compares its first sample with that of the pixel before, so
    // equal neighbors pass but a fall doesn't.
    for (size_t x = channels; x < pixels.size(); x += channels)
      EXPECT_GE(pixels[x], pixels[x - channels]) << device << " x " << x / channels;
  }
}

// Cuts a good job at many lengths below its full size, so that the end falls inside headers,
// attributes, data and the closing operators. Each of these prefixes must be refused.
TEST_F(PxlJob, RefusesGhostscriptStreamsCutShort) {
  if (!HaveGhostscript()) GTEST_SKIP() << "gs is not installed";
  for (const char* device : {"pxlmono", "pxlcolor"}) {
    std::vector<uint8_t> job = Print(device, 3);
    // More than 600 bytes keeps the two densely tested ends of about 300 bytes from covering the
    // whole job.
    ASSERT_GT(job.size(), 600u);
    size_t refused = 0;
    size_t tried = 0;
    for (size_t length = 0; length < job.size(); ++length) {
      // Every length near the ends is tried, and only multiples of 11 between them to limit the
      // number of parses. In a job of 1000 bytes the middle runs from 300 to 700, where 308 is the
      // first length tried and 693 the last.
      bool near = length < 300 || length + 300 > job.size();
      if (!near && length % 11 != 0) continue;
      ++tried;
      pxl::CheckResult result = pxl::CheckJob(std::span<const uint8_t>(job.data(), length));
      if (!result.ok) ++refused;
      EXPECT_FALSE(result.ok) << device << " cut at " << length << " of " << job.size();
    }
    EXPECT_EQ(refused, tried);
  }
}

// Needs no Ghostscript, since the job is built by hand.
TEST_F(PxlJob, ReadsAFileAsItReadsMemory) {
  pxltest::Stream s;
  s.jobStart().pageStart().grayImage(4, 2);
  // The data is RLE: 0xFD repeats the next byte 257 - 253 = 4 times and 0x03 copies the next 4
  // bytes, which fills the two rows of 4 pixels.
  s.readImage(0, 2, 1).data({0xFD, 1, 0x03, 1, 2, 3, 4});
  s.op(0xB2).pageEnd().jobEnd();
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fwrite(s.bytes.data(), 1, s.bytes.size(), file);
  // Writing left the position at the end of the file; without this CheckFile would find nothing to
  // read.
  std::rewind(file);
  pxl::CheckResult fromFile = pxl::CheckFile(file);
  std::fclose(file);
  pxl::CheckResult fromMemory = pxl::CheckJob(s.bytes);
  EXPECT_TRUE(fromFile.ok) << pxl::FormatFault(fromFile.fault);
  EXPECT_TRUE(fromMemory.ok);
  EXPECT_EQ(fromFile.summary.operators, fromMemory.summary.operators);
  EXPECT_EQ(fromFile.summary.images, 1u);
}

// Gives the offset in decimal and in uppercase hexadecimal: 300 = 1 * 256 + 2 * 16 + 12, so 0x12C.
TEST_F(PxlJob, FormatsFaultsWithTheirOffset) {
  EXPECT_EQ(pxl::FormatFault({300, "a fault"}), "offset 300 (0x12C): a fault");
}

}  // namespace
