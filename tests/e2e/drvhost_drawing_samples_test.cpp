// The drawing sample jobs printed on the sample model with the real
// modules: the photographs and pattern pages make complete jobs that the
// PCL XL reader accepts, every picture and pattern tile decodes back to
// the pixels of its source file, and clips and pattern brushes reach the
// operators that carry them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "e2e/support/pnm_pictures.h"
#include "e2e/support/printed_jobs.h"
#include "e2e/support/sample_printer.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "tools/pxldump/pxl_job.h"

namespace {

namespace fs = std::filesystem;

using e2e::kSampleJobs;
const std::string kPrinter = "Sample Office 6000";

class DrvhostDrawingSamplesTest : public e2e::SamplePrinterTest {};

// Each decoded image or pattern against the sources of its size: the
// number of them that equal each source, by file. An image that equals no
// source fails, showing where it differs from the first of its size.
std::map<std::string, int> MatchSources(const std::vector<pxl::DecodedImage>& decoded,
                                        const std::vector<std::string>& sources, bool patterns) {
  std::vector<e2e::PnmPicture> pictures;
  std::map<std::string, int> matched;
  for (const std::string& name : sources) {
    pictures.push_back(e2e::ReadPnmPicture(kSampleJobs / name));
    matched[name] = 0;
  }
  for (const pxl::DecodedImage& image : decoded) {
    if (image.info.pattern != patterns) continue;
    std::string first;
    std::vector<std::string> differing = {"no source of its size"};
    bool equal = false;
    for (size_t i = 0; i < sources.size() && !equal; ++i) {
      if (pictures[i].width != image.info.width || pictures[i].height != image.info.height)
        continue;
      std::vector<std::string> d = e2e::DifferingPixels(image, pictures[i]);
      equal = d.empty();
      if (equal) ++matched[sources[i]];
      if (first.empty()) first = sources[i], differing = std::move(d);
    }
    EXPECT_TRUE(equal) << "image " << image.info.index << " (" << image.info.width << "x"
                       << image.info.height << ") against " << first << ": "
                       << differing.front();
  }
  return matched;
}

TEST_F(DrvhostDrawingSamplesTest, PhotographsComeBackAsTheirSourceFiles) {
  const std::vector<uint8_t> bytes = PrintSample("photos.job");
  pxl::CheckResult check;
  const std::vector<pxl::DecodedImage> images = pxl::DecodeImages(bytes, &check);
  ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
  EXPECT_EQ(check.summary.pages, 1u);
  ASSERT_EQ(images.size(), 4u);
  // The gray picture goes to the colour model as indices into a palette of
  // grays, the colour one as direct RGB.
  EXPECT_EQ(images[0].info.mapping, 1u);
  EXPECT_EQ(images[2].info.mapping, 0u);
  EXPECT_EQ(images[2].info.samples, 3u);
  const std::map<std::string, int> matched =
      MatchSources(images, {"landscape.pgm", "landscape.ppm"}, false);
  EXPECT_EQ(matched.at("landscape.pgm"), 2);
  EXPECT_EQ(matched.at("landscape.ppm"), 2);
  // The enlargements keep the source's rows and ask the printer for the
  // size the script gives.
  const pxl::Job job = pxl::ParseJob(bytes);
  const auto begins = job.operators(xl::BeginImage);
  ASSERT_EQ(begins.size(), 4u);
  const double sizes[4][2] = {{200, 150}, {800, 600}, {200, 150}, {1200, 900}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const pxl::Attribute* size = begins[i]->find(xl::DestinationSize);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->value[0], sizes[i][0]);
    EXPECT_EQ(size->value[1], sizes[i][1]);
    ASSERT_NE(begins[i]->find(xl::SourceWidth), nullptr);
    EXPECT_EQ(begins[i]->find(xl::SourceWidth)->value[0], 200);
  }
}

TEST_F(DrvhostDrawingSamplesTest, PatternTilesComeBackAsTheirSourceFiles) {
  const std::vector<uint8_t> bytes = PrintSample("patterns.job");
  pxl::CheckResult check;
  const std::vector<pxl::DecodedImage> decoded = pxl::DecodeImages(bytes, &check);
  ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
  EXPECT_EQ(check.summary.pages, 2u);
  const std::map<std::string, int> matched =
      MatchSources(decoded, {"bricks.pbm", "weave.pgm", "tiles.ppm"}, true);
  // Every tile of the first page, and the two of the second, each sent
  // again on the new page.
  EXPECT_GE(matched.at("bricks.pbm"), 2);
  EXPECT_GE(matched.at("weave.pgm"), 3);
  EXPECT_GE(matched.at("tiles.ppm"), 3);

  const pxl::Job job = pxl::ParseJob(bytes);
  ASSERT_TRUE(job.ok);
  const auto pages = job.operators(xl::BeginPage);
  ASSERT_EQ(pages.size(), 2u);
  const auto patterns = job.operators(xl::BeginRastPattern);
  ASSERT_FALSE(patterns.empty());
  EXPECT_GT(patterns.back()->offset, pages[1]->offset) << "the second page downloads again";
  // Each fill selects the downloaded pattern as the brush.
  size_t patternBrushes = 0;
  for (const pxl::Item* brush : job.operators(xl::SetBrushSource))
    if (brush->find(xl::PatternSelectID) != nullptr) ++patternBrushes;
  EXPECT_EQ(patternBrushes, patterns.size());
  // A rectangle clip and a path clip on the first page, a rectangle on the
  // second, each taken away again.
  EXPECT_EQ(job.operators(xl::SetClipRectangle).size(), 2u);
  EXPECT_EQ(job.operators(xl::SetClipReplace).size(), 1u);
  EXPECT_GE(job.operators(xl::SetClipToPage).size(), 3u);
  EXPECT_EQ(job.operators(xl::Rectangle).size(), 6u);
  EXPECT_EQ(job.operators(xl::PaintPath).size(), 2u);
}

}  // namespace

namespace {

// The page is measured in device pixels, so the line-art sample's dashed
// pen (dash 24 12) reaches the printer with those lengths.
TEST_F(DrvhostDrawingSamplesTest, DashLengthsAreThePensPixels) {
  const std::vector<uint8_t> bytes = PrintSample("line-art.job");
  const pxl::Job job = pxl::ParseJob(bytes);
  ASSERT_TRUE(job.ok);
  std::vector<std::vector<double>> dashes;
  for (const pxl::Item* dash : job.operators(xl::SetLineDash))
    if (const pxl::Attribute* style = dash->find(xl::LineDashStyle))
      dashes.push_back(style->value.elements);
  EXPECT_EQ(dashes, (std::vector<std::vector<double>>{{24, 12}}));
  // The units the session measures the page in: the resolution.
  const auto sessions = job.operators(xl::BeginSession);
  ASSERT_EQ(sessions.size(), 1u);
  constexpr uint16_t kUnitsPerMeasure = 0x89;
  const pxl::Attribute* units = sessions[0]->find(kUnitsPerMeasure);
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(units->value[0], 600);
  EXPECT_EQ(units->value[1], 600);
}

// A rop before a line or a path reaches the printer as the raster operation
// of that pen or brush with the page, and the next drawing is a plain copy
// again.
TEST_F(DrvhostDrawingSamplesTest, RopsMixLinesAndPathsWithThePage) {
  const std::vector<uint8_t> bytes = PrintScript(
      "script.job",
      "page\n"
      "rop 5A\nline 10 10 500 10\n"
      "line 10 50 500 50\n"
      "rop A0\npath\nmove 10 100\nlineto 300 100\nlineto 300 300\nclose\nend\nfill\n"
      "rop 0F\npath\nmove 10 400\nlineto 300 400\nlineto 300 600\nclose\nend\nstrokefill\n"
      "rop 55\npath\nmove 10 700\nlineto 300 700\nend\nstroke\n");
  const pxl::CheckResult check = pxl::CheckJob(bytes);
  ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
  const pxl::Job job = pxl::ParseJob(bytes);
  const std::vector<double> rops = e2e::RopsAt(job, {xl::PaintPath});
  // XOR pen, copy pen (CC on the pen as pattern: F0), AND, NOT COPY, NOT.
  EXPECT_EQ(rops, (std::vector<double>{0x5A, 0xF0, 0xA0, 0x0F, 0x55}));
}

// A rop that takes a source has no meaning for a line or path, nor has
// any rop for a stretched image: each is the script's error at its line.
TEST_F(DrvhostDrawingSamplesTest, RopsWithoutAMeaningAreScriptErrors) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"page\nrop CC\nline 1 2 3 4\n", ":3: the rop of line 2 uses a source"},
      {"page\nrop 88\npath\nmove 1 2\nlineto 5 5\nend\nstroke\n",
       ":7: the rop of line 2 uses a source"},
      {"page\nrop 5A\nimage 1 2 " + (kSampleJobs / "gray.pgm").string() + " 9 9\n",
       ":3: the rop of line 2 stands before a stretched image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(dir_ / "bad.job") << c.text;
    const e2e::Result r =
        Run({"print", kPrinter, (dir_ / "bad.job").string(), "-o", (dir_ / "bad.pxl").string()});
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find((dir_ / "bad.job").string() + c.message), std::string::npos) << r.err;
  }
}

}  // namespace
