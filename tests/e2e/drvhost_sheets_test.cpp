// drvhost's `print` of every sample job on the sample model with the real
// modules: each writes a complete job that the PCL XL reader accepts, with
// one BeginPage and EndPage a sheet side, as many sides as the job's
// "# sheets: N" line says the printer puts out, and the media, orientation,
// duplex, copies and insert comments the job asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "e2e/support/printed_jobs.h"
#include "e2e/support/sample_printer.h"
#include "tools/pxldump/pxl_job.h"

namespace {

namespace fs = std::filesystem;

using e2e::kBuildPath;
using e2e::kSampleJobs;
using e2e::SheetsLine;

// PCL XL operators and attributes read back.
constexpr uint8_t kBeginPage = 0x43, kEndPage = 0x44, kComment = 0x47;
constexpr uint16_t kOrientation = 0x28, kMediaSize = 0x25, kMediaSource = 0x26,
                   kMediaDestination = 0x24, kDuplexPageMode = 0x35, kSimplexPageMode = 0x34,
                   kCommentData = 0x81, kPageCopies = 0x31;

class DrvhostSheetsTest : public e2e::SamplePrinterTest {};

// The PJL lines of a job that ask the printer for copies.
std::vector<std::string> CopyLines(const pxl::Job& job) {
  std::vector<std::string> lines;
  for (const pxl::Item& item : job.items)
    if (item.kind == pxl::ItemKind::Pjl && (item.text.find("QTY") != std::string::npos ||
                                            item.text.find("COPIES") != std::string::npos))
      lines.push_back(item.text);
  return lines;
}

// The model collates: a collated job prints each page once and asks the
// printer for the job's copies in its PJL header; uncollated copies go
// into every EndPage instead.
TEST_F(DrvhostSheetsTest, CollatedCopiesAreAskedOfThePrinterUncollatedOnesOfEveryPage) {
  struct Case {
    const char* name;
    const char* settings;
    double pageCopies;
    std::vector<std::string> copyLines;
  };
  const Case cases[] = {
      {"collated-by-default", "set 21 2\n", 1, {"@PJL SET QTY=2"}},
      {"collated", "set 50 1\nset 21 3\n", 1, {"@PJL SET QTY=3"}},
      {"collated-one", "set 50 1\n", 1, {}},
      {"uncollated", "set 50 0\nset 21 2\n", 2, {}},
      {"uncollated-one", "set 50 0\n", 1, {}},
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
    EXPECT_EQ(CopyLines(job), c.copyLines);
  }
}

TEST_F(DrvhostSheetsTest, EverySampleJobIsACompleteJobOfItsSides) {
  struct Case {
    std::string job;
    size_t sides;  // BeginPage/EndPage pairs in the stream
    double orientation;
    bool duplex;
    double binding;            // DuplexPageMode of a duplex job
    std::string firstComment;  // the page-set comment of the first side
    int jobCopies;             // the printer's copies of the whole job
    // A reordered job: its first side opens the page set, its last closes it.
    bool pageSet = false;
  };
  const Case cases[] = {
      {"one-page.job", 1, 0, false, -1, "", 1},
      // Landscape is sent turned the other way on this model.
      {"three-pages.job", 3, 3, false, -1, "", 1},
      // Long-edge binding of a portrait page; the model collates the two
      // copies.
      {"duplex-copies.job", 3, 0, true, 1, "", 2},
      {"front-cover.job", 3, 0, false, -1, "SO6000PAGESET Insertion = 01", 1},
      {"images.job", 1, 0, false, -1, "", 1},
      {"line-art.job", 1, 0, false, -1, "", 1},
      {"photos.job", 1, 0, false, -1, "", 1},
      {"patterns.job", 2, 0, false, -1, "", 1},
      {"watermark-every-page.job", 3, 0, false, -1, "", 1},
      {"watermark-first-page.job", 3, 0, false, -1, "", 1},
      // Two pages a side: the sheet is turned.
      {"watermark-2up.job", 2, 3, false, -1, "", 1},
      {"text-resident.job", 1, 0, false, -1, "", 1},
      {"text-truetype.job", 2, 0, false, -1, "", 1},
      {"text-bitmaps.job", 1, 0, false, -1, "", 1},
      {"text-rotated.job", 1, 0, false, -1, "", 1},
      {"text-substitution.job", 1, 0, false, -1, "", 1},
      // Two pages a side on turned sheets, bound on the fold.
      {"booklet-9.job", 6, 3, true, 1, "", 1, true},
      {"reverse-simplex.job", 3, 0, false, -1, "", 1, true},
      {"reverse-duplex.job", 6, 0, true, 1, "", 1, true},
      {"cut-and-stack.job", 4, 3, false, -1, "", 1, true},
  };
  // The layout samples have a test of their own (drvhost_layout_test).
  size_t samples = 0;
  for (const auto& entry : fs::directory_iterator(kSampleJobs))
    if (entry.path().extension() == ".job" &&
        entry.path().filename().string().rfind("layout-", 0) != 0)
      ++samples;
  EXPECT_EQ(samples, std::size(cases)) << "a sample job without its case";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    const int sheets = SheetsLine(kSampleJobs / c.job);
    ASSERT_GT(sheets, 0);
    const std::vector<uint8_t> bytes = PrintSample(c.job);
    const pxl::CheckResult check = pxl::CheckJob(bytes);
    ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
    EXPECT_EQ(check.summary.sessions, 1u);
    EXPECT_EQ(check.summary.pages, c.sides);

    const pxl::Job job = pxl::ParseJob(bytes);
    ASSERT_TRUE(job.ok);
    // PJL header, then the stream header.
    ASSERT_FALSE(job.items.empty());
    EXPECT_EQ(job.items.front().kind, pxl::ItemKind::Uel);
    const auto pages = job.operators(kBeginPage);
    ASSERT_EQ(pages.size(), c.sides);
    const auto ends = job.operators(kEndPage);
    EXPECT_EQ(ends.size(), c.sides);
    // The sides the printer puts out: each side's own copies, and the whole
    // job again for each copy the header asks for.
    const std::vector<std::string> copyLines = CopyLines(job);
    if (c.jobCopies == 1)
      EXPECT_TRUE(copyLines.empty());
    else
      EXPECT_EQ(copyLines, std::vector<std::string>{"@PJL SET QTY=" + std::to_string(c.jobCopies)});
    double sidesOut = 0;
    for (const pxl::Item* end : ends)
      if (end->find(kPageCopies) != nullptr) sidesOut += end->find(kPageCopies)->value[0];
    EXPECT_EQ(sidesOut * c.jobCopies, sheets);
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

// A page on the model's custom paper, or on the paper that stands for it
// in applications, names its size in tenths of a millimetre instead of a
// paper name: 10 by 14 inches here.
TEST_F(DrvhostSheetsTest, ACustomPaperIsSentByItsSize) {
  for (const char* paper : {"12", "11"}) {
    SCOPED_TRACE(paper);
    const std::vector<uint8_t> bytes =
        PrintScript(std::string("custom-") + paper + ".job",
                    std::string("set 10 ") + paper + "\nset 67 7200\nset 68 10080\npage\npage\n");
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectTwoPagesOfCustomSize(bytes, 2540, 3556));
  }
}

// The real job processor behind a WritePrinter budget: a job whose output
// fails part way leaves OUT as it was and nothing beside it, and exits 1.
TEST_F(DrvhostSheetsTest, AWriteThatFailsMidJobLeavesNoOutput) {
  const fs::path modules =
      CopyBuiltModules("budget-modules", e2e::kBudgetJobProcessor);
  const std::string printer = "Budget Office";
  const e2e::Result add = AddSamplePrinter(printer, modules);
  ASSERT_EQ(add.exit, 0) << add.err;

  const fs::path outDir = dir_ / "out";
  fs::create_directories(outDir);
  const fs::path out = outDir / "job.pxl";
  const std::string job = (kSampleJobs / "duplex-copies.job").string();
  auto print = [&](std::map<std::string, std::string> env) {
    env["BUDGET_JOBPROC_REAL"] = (kBuildPath / "modules/MELSKOqe.DLL").string();
    return Run({"print", printer, job, "-o", out.string()}, env);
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
