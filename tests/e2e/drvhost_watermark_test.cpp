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

#include "e2e/support/run_drvhost.h"
#include "support/temp_dir.h"
#include "tools/pxldump/pxl_job.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBuild = DRV_BUILD_DIR;
const fs::path kJobs = fs::path(DRV_SOURCE_DIR) / "samples" / "jobs";
const std::string kPrinter = "Sample Office 6000";

constexpr uint8_t kBeginPage = 0x43, kReadFontHeader = 0x50, kBeginFontHeader = 0x4F,
                  kReadChar = 0x53, kRemoveFont = 0x55, kSetCharAngle = 0x64, kText = 0xA8;

int SheetsLine(const fs::path& job) {
  std::ifstream in(job);
  std::string line;
  std::getline(in, line);
  const std::string prefix = "# sheets: ";
  if (line.rfind(prefix, 0) != 0) return -1;
  return std::stoi(line.substr(prefix.size()));
}

bool HaveLiberation() {
  return fs::exists("/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf");
}

class DrvhostWatermarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string made = drvtest::MakeTempDir("drvhost_watermark");
    ASSERT_FALSE(made.empty());
    dir_ = made;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The printer, with the glyph server among its modules or without it.
  void AddPrinter(bool withServer) {
    const fs::path modules = dir_ / "modules";
    fs::create_directories(modules);
    for (const auto& entry : fs::directory_iterator(kBuild / "modules"))
      if (entry.path().extension() == ".DLL" &&
          (withServer || entry.path().filename() != "KVWMRK__.DLL"))
        fs::copy_file(entry.path(), modules / entry.path().filename());
    const e2e::Result add =
        Run({"printer", "add", kPrinter, "--description", (kBuild / "samples/SO6000.PDD").string(),
             "--modules", modules.string()});
    ASSERT_EQ(add.exit, 0) << add.err;
  }
  e2e::Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--state", (dir_ / "state").string()});
    return e2e::RunDrvhost(args, dir_.string(), {});
  }
  std::vector<uint8_t> PrintFile(const fs::path& job) {
    const fs::path out = dir_ / (job.filename().string() + ".pxl");
    const e2e::Result r = Run({"print", kPrinter, job.string(), "-o", out.string()});
    EXPECT_EQ(r.exit, 0) << r.err;
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<uint8_t> PrintScript(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return PrintFile(dir_ / name);
  }
  fs::path dir_;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    const std::vector<uint8_t> bytes = PrintFile(kJobs / c.job);
    const pxl::CheckResult check = pxl::CheckJob(bytes);
    ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
    EXPECT_EQ(check.summary.pages, static_cast<unsigned>(SheetsLine(kJobs / c.job)));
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

TEST_F(DrvhostWatermarkTest, BitmapsWithoutTheServerPrintTheJobWithoutTheWatermark) {
  AddPrinter(false);
  const std::vector<uint8_t> plain = PrintScript("plain.job", "page\npage\n");
  const std::vector<uint8_t> marked = PrintScript("marked.job", "set 74 1\npage\npage\n");
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(marked, plain);
}

}  // namespace
