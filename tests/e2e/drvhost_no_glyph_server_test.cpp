// drvhost print --no-glyph-server on the sample model: the watermark sample
// prints with its font as TrueType outlines from the face's file, laid out
// with the file's own metrics, and no glyph server is started or reached:
// not the one installed beside the modules, nor one a former job left
// listening.
#include <gtest/gtest.h>
#include <unistd.h>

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

const fs::path kJob = e2e::kSampleJobs / "watermark-every-page.job";
const std::string kPrinter = "Office";

constexpr uint8_t kReadFontHeader = 0x50, kReadChar = 0x53, kRemoveFont = 0x55, kText = 0xA8;

class DrvhostNoGlyphServerTest : public e2e::DrvhostTest {
 protected:
  // The printer with every module of the build, the glyph server included.
  void AddPrinter() {
    ASSERT_TRUE(fs::exists(e2e::kBuildPath / "modules" / "KVWMRK__.DLL"));
    const e2e::Result add = AddSamplePrinter(kPrinter);
    ASSERT_EQ(add.exit, 0) << add.err;
  }
  // The watermark sample printed to `name` in the test's folder.
  std::vector<uint8_t> Print(const std::string& name, std::vector<std::string> extra) {
    return PrintToFile(kPrinter, kJob, dir_ / name, extra);
  }
  static int Technology(const pxl::Job& job) {
    const auto headers = job.operators(kReadFontHeader);
    if (headers.size() != 1 || headers[0]->data.size() < 8) return -1;
    return headers[0]->data[4];
  }
};

TEST_F(DrvhostNoGlyphServerTest, OutlinesFromTheFaceFileAndNoServerReached) {
  if (!HaveLiberation()) GTEST_SKIP() << "fonts-liberation is not installed";
  AddPrinter();
  const std::vector<uint8_t> before = Print("before.pxl", {"--no-glyph-server"});
  const pxl::CheckResult check = pxl::CheckJob(before);
  ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
  const pxl::Job job = pxl::ParseJob(before);
  ASSERT_TRUE(job.ok);
  EXPECT_EQ(Technology(job), 1);  // TrueType
  // "CONFIDENTIAL": ten distinct letters, each a class-1 character; twelve
  // drawn on each of the three pages; the font removed once.
  const auto chars = job.operators(kReadChar);
  ASSERT_EQ(chars.size(), 10u);
  for (const pxl::Item* c : chars) {
    ASSERT_GE(c->data.size(), 10u);
    EXPECT_EQ(c->data[0], 1);
    EXPECT_EQ(c->data[1], 1);
  }
  EXPECT_EQ(job.operators(kText).size(), 36u);
  EXPECT_EQ(job.operators(kRemoveFont).size(), 1u);

  // A job with the server: bitmap glyphs, and the server left listening.
  const std::vector<uint8_t> served = Print("served.pxl", {});
  const pxl::Job servedJob = pxl::ParseJob(served);
  ASSERT_TRUE(servedJob.ok);
  EXPECT_EQ(Technology(servedJob), 254);

  // The listening server is not asked either: the same stream as before.
  EXPECT_EQ(Print("after.pxl", {"--no-glyph-server"}), before);
  // The command line's own --set still has the last word over the option's
  // outlines: bitmaps without a server give no watermark at all.
  const pxl::Job bitmaps =
      pxl::ParseJob(Print("bitmaps.pxl", {"--no-glyph-server", "--set", "47=0"}));
  ASSERT_TRUE(bitmaps.ok);
  EXPECT_TRUE(bitmaps.operators(kReadFontHeader).empty());
  EXPECT_TRUE(bitmaps.operators(kText).empty());
}

// From an installed prefix too, the glyph server that `printer add` copies
// into the driver directory starts there and serves the bitmap glyphs.
TEST_F(DrvhostNoGlyphServerTest, TheInstalledGlyphServerStartsFromTheDriverDirectory) {
  if (!HaveLiberation()) GTEST_SKIP() << "fonts-liberation is not installed";
  if (::access(DRV_BUILD_DIR, W_OK) != 0) GTEST_SKIP() << "the build folder is not writable";
  const fs::path prefix = dir_ / "prefix";
  const e2e::Result install = e2e::RunProgram(
      DRV_CMAKE_COMMAND, {"--install", DRV_BUILD_DIR, "--prefix", prefix.string()}, dir_.string());
  ASSERT_EQ(install.exit, 0) << install.out << install.err;
  const std::string drvhost = (prefix / DRV_INSTALL_BINDIR / "drvhost").string();
  const std::string state = (dir_ / "installed-state").string();
  const fs::path description = prefix / DRV_INSTALL_SAMPLES_DIR / "SO6000.PDD";
  e2e::Result r = e2e::RunProgram(
      drvhost,
      {"--state", state, "printer", "add", kPrinter, "--description", description.string()},
      dir_.string());
  ASSERT_EQ(r.exit, 0) << r.err;
  ASSERT_TRUE(fs::exists(fs::path(state) / "drivers/x64/3/KVWMRK__.DLL"));
  const fs::path out = dir_ / "installed.pxl";
  r = e2e::RunProgram(drvhost,
                      {"--state", state, "print", kPrinter, kJob.string(), "-o", out.string()},
                      dir_.string());
  ASSERT_EQ(r.exit, 0) << r.err;
  const pxl::Job job = pxl::ParseJob(e2e::ReadBytes(out.string()));
  ASSERT_TRUE(job.ok);
  EXPECT_EQ(Technology(job), 254);  // bitmaps: the server answered
  EXPECT_EQ(job.operators(kReadChar).size(), 10u);
}

TEST_F(DrvhostNoGlyphServerTest, HelpTellsTheOption) {
  const e2e::Result help = Run({"print", "--help"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.out.find("--no-glyph-server"), std::string::npos);
  EXPECT_NE(help.out.find("setting 47 = 1"), std::string::npos);
  const e2e::Result value =
      Run({"print", kPrinter, kJob.string(), "-o", "x", "--no-glyph-server=1"});
  EXPECT_EQ(value.exit, 2);
}

}  // namespace
