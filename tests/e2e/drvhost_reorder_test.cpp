// Reordered jobs through drvhost's `print` with the real modules: every page
// carries a pass-through comment of its own, and the stream read back says
// which page landed on which side and in which cell, where each bundle's
// page set opens and closes, and that no sort file outlives the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "e2e/support/sample_printer.h"
#include "tools/pxldump/pxl_job.h"

namespace {

namespace fs = std::filesystem;

const fs::path& kBuild = e2e::kBuildPath;

constexpr uint8_t kBeginPage = 0x43, kEndPage = 0x44, kComment = 0x47, kPushGS = 0x60,
                  kSetPageOrigin = 0x75, kSetPageRotation = 0x76, kSetPageScale = 0x77;
constexpr uint16_t kCommentData = 0x81, kPageOrigin = 0x2A, kPageAngle = 0x29, kPageScale = 0x2B,
                   kDuplexPageMode = 0x35;

// A page's own mark: a PCL XL Comment "MARKnn" as pass-through bytes.
std::string MarkerLine(int page) {
  const int n = page % 100;
  const std::string text = "MARK" + std::string(1, static_cast<char>('0' + n / 10)) +
                           std::string(1, static_cast<char>('0' + n % 10));
  std::string hex = "C8C006";
  for (const char c : text) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
    hex += pair;
  }
  return "escape passthrough " + hex + " F88147\n";
}

std::string MarkedJob(const std::string& settings, int pages) {
  std::string text = "document \"Reordered\"\n" + settings;
  for (int p = 1; p <= pages; ++p) text += "page\n" + MarkerLine(p);
  return text;
}

// What the stream says of its sides: each side as its cells left to right
// ("_" for a cell without a page), "B" before the side that opens a page
// set and "E" after the one that closes it, sides parted by " | "; and each
// side's duplex (D) or simplex (S).
struct Sides {
  std::string layout;
  std::string duplex;
  std::vector<int> marks;  // every mark in stream order
  std::string sets;        // the page-set comments in stream order
};

// Cells of a side: one, or two side by side on a turned sheet; a page whose
// origin lies beyond the middle of the sheet is in the second.
Sides ReadSides(const pxl::Job& job, int cellsPerSide) {
  Sides sides;
  std::vector<std::string> cells;
  bool first = true, open = false;
  long x = 0;
  std::string prefix, suffix;
  for (const pxl::Item& item : job.items) {
    if (item.kind != pxl::ItemKind::Operator) continue;
    if (item.op == kBeginPage) {
      cells.assign(static_cast<size_t>(cellsPerSide), "_");
      prefix.clear();
      suffix.clear();
      open = true;
      sides.duplex += item.find(kDuplexPageMode) != nullptr ? 'D' : 'S';
    } else if (item.op == kPushGS) {
      x = 0;
    } else if (item.op == kSetPageOrigin && item.find(kPageOrigin) != nullptr) {
      x += static_cast<long>(item.find(kPageOrigin)->value[0]);
    } else if (item.op == kComment && item.find(kCommentData) != nullptr) {
      const std::string text = item.find(kCommentData)->value.text();
      if (text.rfind("MARK", 0) == 0) {
        const int mark = std::stoi(text.substr(4));
        sides.marks.push_back(mark);
        const size_t cell = cellsPerSide > 1 && x >= 2000 ? 1 : 0;
        if (open) cells[cell] = std::to_string(mark);
      } else if (text == "KVNPAGESET BeginSet = 1") {
        sides.sets += 'B';
        prefix = "B ";
      } else if (text == "KVNPAGESET EndSet = 1") {
        sides.sets += 'E';
        suffix = " E";
      }
    } else if (item.op == kEndPage && open) {
      std::string side;
      for (const std::string& cell : cells) side += (side.empty() ? "" : " ") + cell;
      sides.layout += (first ? "" : " | ") + prefix + side + suffix;
      first = false;
      open = false;
    }
  }
  return sides;
}

// Sort files of any job in a folder.
std::vector<std::string> SortFilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == ".SRT") names.push_back(entry.path().filename().string());
  return names;
}

// The origin (summed within each page's graphics state), scale and
// rotation of each mark.
std::map<int, std::vector<double>> Placements(const std::vector<uint8_t>& bytes) {
  std::map<int, std::vector<double>> out;
  const pxl::Job job = pxl::ParseJob(bytes);
  double x = 0, y = 0, scale = 0, angle = 0;
  for (const pxl::Item& item : job.items) {
    if (item.kind != pxl::ItemKind::Operator) continue;
    if (item.op == kPushGS) x = y = 0;
    if (item.op == kSetPageOrigin && item.find(kPageOrigin) != nullptr) {
      x += item.find(kPageOrigin)->value[0];
      y += item.find(kPageOrigin)->value[1];
    }
    if (item.op == kSetPageScale && item.find(kPageScale) != nullptr)
      scale = item.find(kPageScale)->value[0];
    if (item.op == kSetPageRotation && item.find(kPageAngle) != nullptr)
      angle = item.find(kPageAngle)->value[0];
    if (item.op == kComment && item.find(kCommentData) != nullptr) {
      const std::string text = item.find(kCommentData)->value.text();
      if (text.rfind("MARK", 0) == 0) out[std::stoi(text.substr(4))] = {x, y, scale, angle};
    }
  }
  return out;
}

class DrvhostReorderTest : public e2e::SamplePrinterTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SamplePrinterTest::SetUp());
    // The process's own temporary folder, where a sort file must not stay.
    fs::create_directories(dir_ / "tmp");
    env_["TMPDIR"] = (dir_ / "tmp").string();
  }
  // Neither the spooler's temporary folder nor the process's holds a sort
  // file.
  void ExpectNoSortFile() {
    EXPECT_EQ(SortFilesIn(dir_ / "state" / "temp"), std::vector<std::string>{});
    EXPECT_EQ(SortFilesIn(dir_ / "tmp"), std::vector<std::string>{});
  }
};

struct ReorderCase {
  const char* name;
  const char* settings;
  int pages;
  int cellsPerSide;
  const char* layout;
  const char* duplex;
  const char* sets = "BE";  // page sets open and close once a bundle
};

// Setting 45 is the layout kind (1 booklet, 3 cut and stack), 19 the output
// bin (1 the face-up bin, which stacks in reverse; 3 the offset tray, which
// staples from the bottom and stacks in order; 0 the face-down bin), 43 the
// pages per side, 95 fit scaling (one page a side, laid out), 49 duplex (3 long edge, 2 short edge),
// 100 and 102 the back cover and its blank sides, 199 the sheets of a
// signature, 97 a cover at the first page.
const ReorderCase kCases[] = {
    // Booklets: sheets folded in the middle, padded to whole sheets with
    // blank sides.
    {"booklet-4", "set 45 1\nset 19 3\n", 4, 2, "B 4 1 | 2 3 E", "DD"},
    {"booklet-8", "set 45 1\nset 19 3\n", 8, 2, "B 8 1 | 2 7 | 6 3 | 4 5 E", "DDDD"},
    {"booklet-9", "set 45 1\nset 19 3\n", 9, 2, "B _ 1 | 2 _ | _ 3 | 4 9 | 8 5 | 6 7 E",
     "DDDDDD"},
    // In signatures of one sheet (setting 199): each sheet a booklet and
    // a page set of its own.
    {"booklet-signatures", "set 45 4\nset 19 3\nset 199 1\n", 8, 2,
     "B 4 1 | 2 3 E | B 8 5 | 6 7 E", "DDDD", "BEBE"},
    // The face-down bin staples from the top: the sheets and their sides
    // come out the other way round.
    {"booklet-4-face-down", "set 45 1\nset 19 0\n", 4, 2, "B 2 3 | 4 1 E", "DD"},
    // Reverse order for the face-up bin.
    {"reverse-simplex", "set 19 1\nset 95 1\n", 3, 1, "B 3 | 2 | 1 E", "SSS"},
    {"reverse-simplex-2-up", "set 19 1\nset 43 2\n", 5, 2, "B 5 _ | 3 4 | 1 2 E", "SSS"},
    {"reverse-duplex", "set 19 1\nset 95 1\nset 49 3\n", 5, 1, "B 5 | _ | 3 | 4 | 1 | 2 E",
     "DDDDDD"},
    {"reverse-duplex-2-up", "set 19 1\nset 43 2\nset 49 3\n", 7, 2, "B 5 6 | 7 _ | 1 2 | 3 4 E",
     "DDDD"},
    // Cut and stack: the left halves of the stack read on into the right.
    {"cut-and-stack", "set 45 3\nset 19 3\n", 8, 2, "B 1 5 | 2 6 | 3 7 | 4 8 E", "SSSS"},
    {"cut-and-stack-duplex", "set 45 3\nset 19 3\nset 49 2\n", 8, 2, "B 1 5 | 6 2 | 3 7 | 8 4 E",
     "DDDD"},
    // The binder kind with a cover at the first page (setting 97), two
    // pages a side. It is recorded with the simplex cover sheet first, half
    // a side of blanks and then page 1 on it, and the duplex sheets behind
    // it; the cover mode moves every half side one place on (the last
    // half, a padding blank or the last page, comes onto the cover's first
    // cell), and the model's binder options put the cover sheet last.
    {"binder-cover", "set 45 9\nset 97 1\n", 5, 2, "B 1 2 | 3 4 | 5 _ E", "DDS"},
    {"binder-cover-8", "set 45 9\nset 97 1\n", 8, 2, "B 1 2 | 3 4 | 5 6 | 7 8 | _ _ E",
     "DDDDS"},
    // The same with a side shift (setting 215): each page keeps the cell it
    // is moved into, shifted along with it.
    {"binder-cover-shifted", "set 45 9\nset 97 1\nset 215 100\n", 5, 2, "B 1 2 | 3 4 | 5 _ E",
     "DDS"},
    // Separator sheets (setting 45 kind 7, pages laid out one a side): a
    // blank sheet before every front side, in the recording itself; the
    // sort leaves the order as it is.
    {"separator-sheets", "set 45 7\nset 95 1\n", 2, 1, "B _ | 1 | _ | 2 E", "SSSS"},
    {"separator-sheets-duplex", "set 45 7\nset 95 1\nset 49 3\n", 3, 1,
     "B _ | 1 | 2 | _ | 3 | _ E", "SDDSDD"},
    // Blank sides: the last page moves onto the back cover's printed side
    // and the sheet left without a page is not printed.
    {"blank-sides", "set 95 1\nset 49 2\nset 100 1\nset 102 1\n", 3, 1, "B 1 | 2 | 3 E", "DDS"},
};

TEST_F(DrvhostReorderTest, PagesComeOutInTheirNewOrderAndPlaces) {
  for (const ReorderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes =
        PrintScript(std::string(c.name) + ".job", MarkedJob(c.settings, c.pages));
    const pxl::CheckResult check = pxl::CheckJob(bytes);
    ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
    EXPECT_EQ(check.summary.sessions, 1u);
    const pxl::Job job = pxl::ParseJob(bytes);
    ASSERT_TRUE(job.ok);
    const Sides sides = ReadSides(job, c.cellsPerSide);
    if (c.layout != nullptr) {
      EXPECT_EQ(sides.layout, c.layout);
    }
    EXPECT_EQ(sides.duplex, c.duplex);
    // Every page once, none lost or doubled by the reordering.
    std::vector<int> marks = sides.marks;
    std::sort(marks.begin(), marks.end());
    std::vector<int> all;
    for (int p = 1; p <= c.pages; ++p) all.push_back(p);
    EXPECT_EQ(marks, all);
    // A page set opens before it closes.
    EXPECT_EQ(sides.sets, c.sets);
    ExpectNoSortFile();
  }
}

// A page laid out in a cell is placed there at the layout's scale, and a
// page the sort moved to another cell keeps its place inside the new one:
// every page in a left cell has the left cell's origin, every page in a
// right cell the right one's, whichever cell it was recorded in.
TEST_F(DrvhostReorderTest, AMovedPageKeepsItsPlaceInItsNewCell) {
  struct Case {
    const char* name;
    const char* settings;
    int pages;
    std::vector<int> left, right;  // the pages that land in each cell
  };
  const Case cases[] = {
      // Page 1 was recorded in the left cell of the first side.
      {"booklet", "set 45 1\nset 19 3\n", 8, {8, 2, 6, 4}, {1, 7, 3, 5}},
      // Page 2 was recorded in the right cell of the first sheet.
      {"cut-and-stack", "set 45 3\nset 19 3\n", 8, {1, 2, 3, 4}, {5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto at =
        Placements(PrintScript(std::string(c.name) + ".job", MarkedJob(c.settings, c.pages)));
    ASSERT_EQ(at.size(), static_cast<size_t>(c.pages));
    const std::vector<double> left = at.at(c.left[0]);
    const std::vector<double> right = at.at(c.right[0]);
    for (const int page : c.left) EXPECT_EQ(at.at(page), left) << page;
    for (const int page : c.right) EXPECT_EQ(at.at(page), right) << page;
    // Two A4 pages on a turned A4 sheet: 1/sqrt(2) each, half the sheet's
    // 7016 pixels apart, on one line.
    EXPECT_NEAR(left[2], 0.7071, 0.0005);
    EXPECT_EQ(left[3], 0);
    EXPECT_NEAR(right[0] - left[0], 3507, 1);
    EXPECT_EQ(right[1], left[1]);
  }
}

// Turned pages (landscape pages laid out on a portrait sheet, a quarter turn
// each) with side shifts: a job whose sheets the sort reverses places every
// page where the same job printed in order places it, on fronts and backs.
TEST_F(DrvhostReorderTest, AReorderedTurnedPageLandsWhereThePrintedInOrderOneDoes) {
  struct Case {
    const char* name;
    const char* settings;
    int pages;
  };
  // 215-218 the front and back side shifts, 209/210 the alignment in the
  // cell; 19 1 the face-up bin, which reverses the sheets.
  const Case cases[] = {
      {"four-up", "set 22 1\nset 43 4\nset 224 1\nset 44 0\nset 215 100\nset 216 50\n", 5},
      {"four-up-aligned",
       "set 22 1\nset 43 4\nset 224 1\nset 44 0\nset 209 3\nset 210 3\nset 215 100\n"
       "set 216 50\n",
       5},
      {"two-up-duplex",
       "set 22 1\nset 43 2\nset 224 1\nset 44 0\nset 49 3\nset 215 100\nset 216 50\n"
       "set 217 30\nset 218 -60\n",
       5},
      // No side shifts: whatever the page's place holds beyond its cell
      // still travels with it.
      {"four-up-unshifted", "set 22 1\nset 43 4\nset 224 1\nset 44 0\n", 5},
      {"four-up-aligned-unshifted",
       "set 22 1\nset 43 4\nset 224 1\nset 44 0\nset 209 3\nset 210 3\n", 5},
      {"two-up-duplex-unshifted", "set 22 1\nset 43 2\nset 224 1\nset 44 0\nset 49 3\n", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto straight = Placements(PrintScript(std::string(c.name) + "-in-order.job",
                                                 MarkedJob(std::string(c.settings), c.pages)));
    const auto reordered =
        Placements(PrintScript(std::string(c.name) + "-reversed.job",
                               MarkedJob(std::string(c.settings) + "set 19 1\n", c.pages)));
    ASSERT_EQ(straight.size(), static_cast<size_t>(c.pages));
    // The pages are turned.
    EXPECT_EQ(straight.at(1)[3], 90);
    EXPECT_EQ(reordered, straight);
  }
}

// A job whose playback cannot reach the printer whole, or that the spooler
// aborts part way, fails and leaves no sort file and no output.
TEST_F(DrvhostReorderTest, AFailedOrAbortedReorderedJobLeavesNothingBehind) {
  const fs::path modules =
      CopyBuiltModules("budget-modules", kBuild / "tests/fixtures/jobproc/budget/MELSKOqe.DLL");
  const std::string printer = "Budget Office";
  const e2e::Result add = AddSamplePrinter(printer, modules);
  ASSERT_EQ(add.exit, 0) << add.err;
  const fs::path script = dir_ / "booklet.job";
  std::ofstream(script) << MarkedJob("set 45 1\nset 19 3\n", 8);
  const fs::path outDir = dir_ / "out";
  fs::create_directories(outDir);
  const fs::path out = outDir / "job.pxl";
  auto print = [&](std::map<std::string, std::string> env) {
    env["BUDGET_JOBPROC_REAL"] = (kBuild / "modules/MELSKOqe.DLL").string();
    return Run({"print", printer, script.string(), "-o", out.string()}, env);
  };
  const e2e::Result whole = print({});
  ASSERT_EQ(whole.exit, 0) << whole.err;
  const uintmax_t size = fs::file_size(out);
  ExpectNoSortFile();

  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {"printer stops at the start", {{"RECORDING_JOBPROC_PRINTER_BUDGET", "0"}}},
      {"printer stops mid playback",
       {{"RECORDING_JOBPROC_PRINTER_BUDGET", std::to_string(size / 2)}}},
      {"printer stops before the last byte",
       {{"RECORDING_JOBPROC_PRINTER_BUDGET", std::to_string(size - 1)}}},
      {"aborted at the third page", {{"BUDGET_JOBPROC_ABORT_AT_PAGE", "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(out, std::ios::binary | std::ios::trunc) << "kept";
    const e2e::Result r = print(c.env);
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_EQ(e2e::Slurp(out.string()), "kept");
    ExpectNoSortFile();
  }
}

}  // namespace
