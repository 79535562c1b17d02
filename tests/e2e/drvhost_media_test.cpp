// drvhost's `print` on the sample model with the real modules: the media
// each BeginPage names, by name or, for a paper the description gives no
// media name, by its size.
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
const std::string kPrinter = "Sample Office 6000";

constexpr uint8_t kBeginPage = 0x43;
constexpr uint16_t kMediaSize = 0x25, kCustomMediaSize = 0x2F, kCustomMediaSizeUnits = 0x30,
                   kMediaDestination = 0x24;

class DrvhostMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string made = drvtest::MakeTempDir("drvhost_media");
    ASSERT_FALSE(made.empty());
    dir_ = made;
    const fs::path modules = dir_ / "modules";
    fs::create_directories(modules);
    for (const auto& entry : fs::directory_iterator(kBuild / "modules"))
      if (entry.path().extension() == ".DLL")
        fs::copy_file(entry.path(), modules / entry.path().filename());
    const e2e::Result add =
        Run({"printer", "add", kPrinter, "--description", (kBuild / "samples/SO6000.PDD").string(),
             "--modules", modules.string()});
    ASSERT_EQ(add.exit, 0) << add.err;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  e2e::Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--state", (dir_ / "state").string()});
    return e2e::RunDrvhost(args, dir_.string(), {});
  }
  // A job of the given lines printed to a file with the extra options, read
  // back.
  std::vector<uint8_t> PrintScript(const std::string& name, const std::string& text,
                                   const std::vector<std::string>& options = {}) {
    std::ofstream(dir_ / name) << text;
    const fs::path out = dir_ / (name + ".pxl");
    std::vector<std::string> args{"print", kPrinter, (dir_ / name).string(), "-o", out.string()};
    args.insert(args.end(), options.begin(), options.end());
    const e2e::Result r = Run(args);
    EXPECT_EQ(r.exit, 0) << r.err;
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

// The custom print area (paper 13) has no media name: its pages name the
// paper's size, 588 by 768 points in tenths of a millimetre, in either
// orientation, whether a set line or --set chooses it.
TEST_F(DrvhostMediaTest, ThePrintAreaPaperIsSentByItsSize) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"script", "set 10 13\npage\npage\n", {}},
      {"option", "page\npage\n", {"--set", "10=13"}},
      {"landscape", "set 10 13\nset 22 1\npage\npage\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes =
        PrintScript(std::string(c.name) + ".job", c.script, c.options);
    const pxl::CheckResult check = pxl::CheckJob(bytes);
    ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
    const pxl::Job job = pxl::ParseJob(bytes);
    ASSERT_TRUE(job.ok);
    const auto pages = job.operators(kBeginPage);
    ASSERT_EQ(pages.size(), 2u);
    for (const pxl::Item* page : pages) {
      EXPECT_EQ(page->find(kMediaSize), nullptr);
      const pxl::Attribute* size = page->find(kCustomMediaSize);
      ASSERT_NE(size, nullptr);
      ASSERT_EQ(size->value.size(), 2u);
      EXPECT_EQ(size->value[0], 2074);
      EXPECT_EQ(size->value[1], 2709);
      ASSERT_NE(page->find(kCustomMediaSizeUnits), nullptr);
      EXPECT_EQ(page->find(kCustomMediaSizeUnits)->value[0], 2);
      EXPECT_NE(page->find(kMediaDestination), nullptr);
    }
  }
}

// Named papers keep their media names.
TEST_F(DrvhostMediaTest, NamedPapersKeepTheirMediaNames) {
  const struct {
    const char* paper;
    const char* media;
  } cases[] = {{"3", "EXEC"}, {"4", "A5"}, {"0", "A4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paper);
    const std::vector<uint8_t> bytes = PrintScript(
        std::string("named-") + c.paper + ".job", std::string("set 10 ") + c.paper + "\npage\n");
    const pxl::Job job = pxl::ParseJob(bytes);
    ASSERT_TRUE(job.ok);
    const auto pages = job.operators(kBeginPage);
    ASSERT_EQ(pages.size(), 1u);
    const pxl::Attribute* media = pages[0]->find(kMediaSize);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->value.text(), c.media);
    EXPECT_EQ(pages[0]->find(kCustomMediaSize), nullptr);
  }
}

}  // namespace
