// drvhost's `print` of every sample job on the sample model with the real
// modules: each writes a complete job that the PCL XL reader accepts, with
// one BeginPage and EndPage a sheet side, as many sides as the job's
// "# sheets: N" line says, and the media, orientation, duplex and insert
// comments the job asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// PCL XL operators and attributes read back.
constexpr uint8_t kBeginPage = 0x43, kEndPage = 0x44, kComment = 0x47;
constexpr uint16_t kOrientation = 0x28, kMediaSize = 0x25, kMediaSource = 0x26,
                   kMediaDestination = 0x24, kDuplexPageMode = 0x35, kSimplexPageMode = 0x34,
                   kCommentData = 0x81, kPageCopies = 0x31;

int SheetsLine(const fs::path& job) {
  std::ifstream in(job);
  std::string line;
  std::getline(in, line);
  const std::string prefix = "# sheets: ";
  if (line.rfind(prefix, 0) != 0) return -1;
  return std::stoi(line.substr(prefix.size()));
}

class DrvhostSheetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string made = drvtest::MakeTempDir("drvhost_sheets");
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
  // The job printed to a file, read back.
  std::vector<uint8_t> Print(const std::string& job) {
    const fs::path out = dir_ / (job + ".pxl");
    const e2e::Result r = Run({"print", kPrinter, (kJobs / job).string(), "-o", out.string()});
    EXPECT_EQ(r.exit, 0) << r.err;
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // A job of the given lines printed to a file, read back.
  std::vector<uint8_t> PrintScript(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    const fs::path out = dir_ / (name + ".pxl");
    const e2e::Result r = Run({"print", kPrinter, (dir_ / name).string(), "-o", out.string()});
    EXPECT_EQ(r.exit, 0) << r.err;
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

// The model collates, so a collated job prints each page once and leaves
// the copies to whatever repeats the document; only uncollated copies go
// into EndPage. The PJL header never asks the printer for copies itself.
TEST_F(DrvhostSheetsTest, CopiesGoIntoEndPageOnlyWhenNotCollated) {
  struct Case {
    const char* name;
    const char* settings;
    double pageCopies;
  };
  const Case cases[] = {
      {"collated-by-default", "set 21 2\n", 1},
      {"collated", "set 50 1\nset 21 3\n", 1},
      {"uncollated", "set 50 0\nset 21 2\n", 2},
      {"uncollated-one", "set 50 0\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes =
        PrintScript(std::string(c.name) + ".job", std::string(c.settings) + "page\npage\n");
    const pxl::CheckResult check = pxl::CheckJob(bytes);
    ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
    const pxl::Job job = pxl::ParseJob(bytes);
    ASSERT_TRUE(job.ok);
    const auto ends = job.operators(kEndPage);
    ASSERT_EQ(ends.size(), 2u);
    for (const pxl::Item* end : ends) {
      ASSERT_NE(end->find(kPageCopies), nullptr);
      EXPECT_EQ(end->find(kPageCopies)->value[0], c.pageCopies);
    }
    for (const pxl::Item& item : job.items) {
      if (item.kind != pxl::ItemKind::Pjl) continue;
      EXPECT_EQ(item.text.find("COPIES"), std::string::npos) << item.text;
      EXPECT_EQ(item.text.find("QTY"), std::string::npos) << item.text;
    }
  }
}

TEST_F(DrvhostSheetsTest, EverySampleJobIsACompleteJobOfItsSides) {
  struct Case {
    std::string job;
    double orientation;
    bool duplex;
    double binding;            // DuplexPageMode of a duplex job
    std::string firstComment;  // the page-set comment of the first side
    // A reordered job: its first side opens the page set, its last closes it.
    bool pageSet = false;
  };
  const Case cases[] = {
      {"one-page.job", 0, false, -1, ""},
      // Landscape is sent turned the other way on this model.
      {"three-pages.job", 3, false, -1, ""},
      // Long-edge binding of a portrait page.
      {"duplex-copies.job", 0, true, 1, ""},
      // Two pages a side behind the cover: the sheet is turned.
      {"front-cover.job", 3, false, -1, "SO6000PAGESET Insertion = 01"},
      {"images.job", 0, false, -1, ""},
      {"line-art.job", 0, false, -1, ""},
      {"watermark-every-page.job", 0, false, -1, ""},
      {"watermark-first-page.job", 0, false, -1, ""},
      // Two pages a side on turned sheets, bound on the fold.
      {"booklet-9.job", 3, true, 1, "", true},
      {"reverse-simplex.job", 0, false, -1, "", true},
      {"reverse-duplex.job", 0, true, 1, "", true},
      {"cut-and-stack.job", 3, false, -1, "", true},
  };
  size_t samples = 0;
  for (const auto& entry : fs::directory_iterator(kJobs))
    if (entry.path().extension() == ".job") ++samples;
  EXPECT_EQ(samples, std::size(cases)) << "a sample job without its case";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    const int sheets = SheetsLine(kJobs / c.job);
    ASSERT_GT(sheets, 0);
    const std::vector<uint8_t> bytes = Print(c.job);
    const pxl::CheckResult check = pxl::CheckJob(bytes);
    ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
    EXPECT_EQ(check.summary.sessions, 1u);
    EXPECT_EQ(check.summary.pages, static_cast<unsigned>(sheets));

    const pxl::Job job = pxl::ParseJob(bytes);
    ASSERT_TRUE(job.ok);
    // PJL header, then the stream header.
    ASSERT_FALSE(job.items.empty());
    EXPECT_EQ(job.items.front().kind, pxl::ItemKind::Uel);
    const auto pages = job.operators(kBeginPage);
    ASSERT_EQ(pages.size(), static_cast<size_t>(sheets));
    EXPECT_EQ(job.operators(kEndPage).size(), static_cast<size_t>(sheets));
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(i);
      const pxl::Item& page = *pages[i];
      ASSERT_NE(page.find(kOrientation), nullptr);
      EXPECT_EQ(page.find(kOrientation)->value[0], c.orientation);
      ASSERT_NE(page.find(kMediaSize), nullptr);
      EXPECT_EQ(page.find(kMediaSize)->value.text(), "A4");
      EXPECT_NE(page.find(kMediaDestination), nullptr);
      // Every side comes from the same tray: it is named once.
      EXPECT_EQ(page.find(kMediaSource) != nullptr, i == 0);
      EXPECT_EQ(page.find(kDuplexPageMode) != nullptr, c.duplex);
      if (c.duplex && page.find(kDuplexPageMode) != nullptr) {
        EXPECT_EQ(page.find(kDuplexPageMode)->value[0], c.binding);
      }
      EXPECT_EQ(page.find(kSimplexPageMode) != nullptr, !c.duplex);
    }
    const auto comments = job.operators(kComment);
    if (c.pageSet) {
      // The pages' own marks aside.
      std::vector<std::string> sets;
      for (const pxl::Item* comment : comments) {
        ASSERT_NE(comment->find(kCommentData), nullptr);
        const std::string text = comment->find(kCommentData)->value.text();
        if (text.rfind("MARK", 0) != 0) sets.push_back(text);
      }
      ASSERT_FALSE(sets.empty());
      EXPECT_EQ(sets.front(), "KVNPAGESET BeginSet = 1");
      EXPECT_EQ(sets.back(), "KVNPAGESET EndSet = 1");
    } else if (c.firstComment.empty()) {
      EXPECT_TRUE(comments.empty());
    } else {
      ASSERT_EQ(comments.size(), 1u);
      EXPECT_GT(comments[0]->offset, pages[0]->offset);
      EXPECT_LT(comments[0]->offset, pages[1]->offset);
      ASSERT_NE(comments[0]->find(kCommentData), nullptr);
      EXPECT_EQ(comments[0]->find(kCommentData)->value.text(), c.firstComment);
    }
  }
}

// The real job processor behind a WritePrinter budget: a job whose output
// fails part way leaves OUT as it was and nothing beside it, and exits 1.
TEST_F(DrvhostSheetsTest, AWriteThatFailsMidJobLeavesNoOutput) {
  const fs::path modules = dir_ / "budget-modules";
  fs::create_directories(modules);
  for (const char* module : {"TORVAqe.DLL", "PRANDEqe.DLL"})
    fs::copy_file(kBuild / "modules" / module, modules / module);
  fs::copy_file(kBuild / "tests/fixtures/jobproc/budget/MELSKOqe.DLL", modules / "MELSKOqe.DLL");
  const std::string printer = "Budget Office";
  const e2e::Result add =
      Run({"printer", "add", printer, "--description", (kBuild / "samples/SO6000.PDD").string(),
           "--modules", modules.string()});
  ASSERT_EQ(add.exit, 0) << add.err;

  const fs::path outDir = dir_ / "out";
  fs::create_directories(outDir);
  const fs::path out = outDir / "job.pxl";
  const std::string job = (kJobs / "duplex-copies.job").string();
  auto print = [&](std::map<std::string, std::string> env) {
    env["BUDGET_JOBPROC_REAL"] = (kBuild / "modules/MELSKOqe.DLL").string();
    std::vector<std::string> args{
        "--state", (dir_ / "state").string(), "print", printer, job, "-o", out.string()};
    return e2e::RunDrvhost(args, dir_.string(), env);
  };
  // Without a budget the job goes through whole.
  const e2e::Result whole = print({});
  ASSERT_EQ(whole.exit, 0) << whole.err;
  const uintmax_t size = fs::file_size(out);
  ASSERT_GT(size, 100u);
  const std::string printed = e2e::Slurp(out.string());
  ASSERT_TRUE(pxl::CheckJob(std::vector<uint8_t>(printed.begin(), printed.end())).ok);

  for (const uintmax_t budget : {uintmax_t{0}, size / 2, size - 1}) {
    SCOPED_TRACE(budget);
    std::ofstream(out, std::ios::binary | std::ios::trunc) << "kept";
    const e2e::Result r = print({{"RECORDING_JOBPROC_PRINTER_BUDGET", std::to_string(budget)}});
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(e2e::Slurp(out.string()), "kept");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(outDir))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"job.pxl"});
  }
}

}  // namespace
