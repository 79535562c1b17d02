// Watermarks through drvhost and the real modules on the sample model: the
// watermark samples print whole jobs with the font sent once and removed
// once, the text on every page or the first only; bitmap glyphs come from
// the glyph server beside the modules, outlines from the face's TrueType
// file, and a job whose glyph server is missing prints without bitmaps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/support/printed_jobs.h"
#include "e2e/support/sample_printer.h"
#include "tools/pxldump/pxl_job.h"

namespace {

namespace fs = std::filesystem;

using e2e::HaveLiberation;
using e2e::kSampleJobs;
using e2e::SheetsLine;

const std::string kPrinter = "Sample Office 6000";

constexpr uint8_t kBeginPage = 0x43, kReadFontHeader = 0x50, kBeginFontHeader = 0x4F,
                  kReadChar = 0x53, kRemoveFont = 0x55, kSetCharAngle = 0x64, kText = 0xA8;

class DrvhostWatermarkTest : public e2e::DrvhostTest {
 protected:
  // The printer, with the glyph server among its modules or without it.
  void AddPrinter(bool withServer) {
    const fs::path modules = CopyBuiltModules();
    if (!withServer) fs::remove(modules / "KVWMRK__.DLL");
    const e2e::Result add = AddSamplePrinter(kPrinter, modules);
    ASSERT_EQ(add.exit, 0) << add.err;
  }
  std::vector<uint8_t> PrintScript(const std::string& name, const std::string& text) {
    return PrintToBytes(kPrinter, WriteScript(name, text));
  }
};

// The Text operators on each page of a job.
std::vector<size_t> TextsPerPage(const pxl::Job& job) {
  std::vector<size_t> pages;
  for (const pxl::Item& item : job.items) {
    if (item.kind != pxl::ItemKind::Operator) continue;
    if (item.op == kBeginPage) pages.push_back(0);
    if (item.op == kText && !pages.empty()) ++pages.back();
  }
  return pages;
}

TEST_F(DrvhostWatermarkTest, WatermarkSamplesPrintTheirTextWhereTheyAsk) {
  if (!HaveLiberation()) GTEST_SKIP() << "fonts-liberation is not installed";
  AddPrinter(true);
  struct Case {
    const char* job;
    std::vector<size_t> texts;  // Text operators on each sheet side
    size_t characters;          // distinct characters of the text
  };
  const Case cases[] = {
      {"watermark-every-page.job", {12, 12, 12}, 10},  // CONFIDENTIAL
      {"watermark-first-page.job", {5, 0, 0}, 5},      // DRAFT
      // Two pages' watermarks on each side, from one font made at the
      // layout's scale.
      {"watermark-2up.job", {24, 24}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    const std::vector<uint8_t> bytes = PrintToBytes(kPrinter, kSampleJobs / c.job);
    const pxl::CheckResult check = pxl::CheckJob(bytes);
    ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
    EXPECT_EQ(check.summary.pages, static_cast<unsigned>(SheetsLine(kSampleJobs / c.job)));
    const pxl::Job job = pxl::ParseJob(bytes);
    ASSERT_TRUE(job.ok);
    EXPECT_EQ(job.operators(kBeginFontHeader).size(), 1u);
    EXPECT_EQ(job.operators(kRemoveFont).size(), 1u);
    EXPECT_EQ(job.operators(kReadChar).size(), c.characters);
    EXPECT_EQ(TextsPerPage(job), c.texts);
    // Bitmap glyphs from the glyph server: the header's scaling technology.
    const auto headers = job.operators(kReadFontHeader);
    ASSERT_EQ(headers.size(), 1u);
    ASSERT_GE(headers[0]->data.size(), 8u);
    EXPECT_EQ(headers[0]->data[4], 254);
  }
}

TEST_F(DrvhostWatermarkTest, OutlinesComeFromTheFaceFileWithOrWithoutTheServer) {
  if (!HaveLiberation()) GTEST_SKIP() << "fonts-liberation is not installed";
  for (bool withServer : {true, false}) {
    SCOPED_TRACE(withServer ? "with the glyph server" : "without the glyph server");
    std::error_code ec;
    fs::remove_all(dir_ / "state", ec);
    fs::remove_all(dir_ / "modules", ec);
    AddPrinter(withServer);
    // Setting 47 downloads fonts as outlines.
    const std::vector<uint8_t> bytes =
        PrintScript("outline.job", "set 74 1\nset 47 1\npage\npage\n");
    const pxl::CheckResult check = pxl::CheckJob(bytes);
    ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
    const pxl::Job job = pxl::ParseJob(bytes);
    const auto headers = job.operators(kReadFontHeader);
    ASSERT_EQ(headers.size(), 1u);
    ASSERT_GE(headers[0]->data.size(), 8u);
    EXPECT_EQ(headers[0]->data[4], 1);  // TrueType
    EXPECT_EQ(job.operators(kRemoveFont).size(), 1u);
    EXPECT_EQ(job.operators(kSetCharAngle).size(), 2u);
    EXPECT_EQ(TextsPerPage(job), (std::vector<size_t>{12, 12}));
  }
}

TEST_F(DrvhostWatermarkTest, AReorderedJobCarriesItsWatermarkToEveryPage) {
  if (!HaveLiberation()) GTEST_SKIP() << "fonts-liberation is not installed";
  AddPrinter(true);
  // A booklet of five pages: two sheets, the last side of the second padded
  // with blanks, which carry no watermark.
  std::string script = "set 45 1\nset 74 1\n";
  for (int i = 0; i < 5; ++i) script += "page\nrect 300 300 300 200\n";
  const std::vector<uint8_t> bytes = PrintScript("booklet.job", script);
  const pxl::CheckResult check = pxl::CheckJob(bytes);
  ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
  EXPECT_EQ(check.summary.pages, 4u);
  const pxl::Job job = pxl::ParseJob(bytes);
  EXPECT_EQ(job.operators(kBeginFontHeader).size(), 1u);
  size_t texts = 0;
  for (size_t n : TextsPerPage(job)) texts += n;
  EXPECT_EQ(texts, 5u * 12u);
}

TEST_F(DrvhostWatermarkTest, BitmapsWithoutTheServerPrintTheJobWithoutTheWatermark) {
  AddPrinter(false);
  const std::vector<uint8_t> plain = PrintScript("plain.job", "page\npage\n");
  const std::vector<uint8_t> marked = PrintScript("marked.job", "set 74 1\npage\npage\n");
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(marked, plain);
}

}  // namespace
