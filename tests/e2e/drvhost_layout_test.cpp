// Page layout seen from outside, through drvhost's `print`: the `set` lines
// of a job script reach every layout setting of the record the job prints
// with and the layout record the job processor is handed (a printer with
// the recording job processor), and laid-out jobs printed with the real
// modules put each page at its origin, scale and rotation, with its frame,
// on the sheets they should: N-up grids by rows and by columns, turned
// pages, fit and zoom scales, poster tiles and their mask, and the layout
// samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/printed_jobs.h"
#include "e2e/support/sample_printer.h"
#include "graphics/render/device/pdev.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "interface/driver_devmode.h"
#include "tools/pxldump/pxl_job.h"

namespace {

namespace fs = std::filesystem;

using e2e::kSampleJobs;
using e2e::SheetsLine;
const std::string kPrinter = "Office";
const std::string kRecorded = "Recorded Office";

// The sample model's A4 page at 600 dpi, in device pixels.
constexpr double kPageWidth = 4960, kPageHeight = 7015;
// PageOrigin has no name among the graphics module's attribute ids.
constexpr uint16_t kPageOrigin = 42, kOrientation = 0x28, kDuplexPageMode = 0x35;
// BeginPage orientations: this model sends landscape turned the other way.
constexpr double kPortraitSheet = 0, kLandscapeSheet = 3;

// One page as the printer places it: the sheet it is on, its origin (both
// SetPageOrigin steps added), scale and rotation, the marker rectangle the
// page drew (page coordinates) and the rectangles drawn after it (its frame
// and shadow, from the page's origin in sheet pixels).
struct PlacedPage {
  int sheet = -1;
  double originX = 0, originY = 0;
  double scaleX = 0, scaleY = 0;
  double rotation = 0;
  std::vector<double> marker;
  std::vector<std::vector<double>> after;
};

std::vector<double> Box(const pxl::Item& item) {
  const pxl::Attribute* box = item.find(xl::BoundingBox);
  return box != nullptr ? box->value.elements : std::vector<double>{};
}

// Every placed page of a job, in the order printed: a page is what lies
// between a PushGS and its PopGS.
std::vector<PlacedPage> PlacedPages(const pxl::Job& job, std::vector<double>* sheets = nullptr) {
  std::vector<PlacedPage> pages;
  int sheet = -1;
  bool inPage = false, placed = false;
  int origins = 0;
  for (const pxl::Item& item : job.items) {
    if (item.kind != pxl::ItemKind::Operator) continue;
    if (item.op == xl::BeginPage) {
      ++sheet;
      if (sheets != nullptr && item.find(kOrientation) != nullptr)
        sheets->push_back(item.find(kOrientation)->value[0]);
    } else if (item.op == xl::PushGS) {
      pages.emplace_back();
      pages.back().sheet = sheet;
      inPage = true;
      placed = false;
      origins = 0;
    } else if (item.op == xl::PopGS) {
      inPage = false;
    } else if (inPage && item.op == xl::SetPageOrigin && !placed) {
      const pxl::Attribute* o = item.find(kPageOrigin);
      if (o != nullptr && o->value.size() == 2) {
        pages.back().originX += o->value[0];
        pages.back().originY += o->value[1];
        ++origins;
      }
    } else if (inPage && item.op == xl::SetPageScale && !placed && origins > 0 &&
               pages.back().scaleX == 0) {
      const pxl::Attribute* s = item.find(xl::PageScale);
      if (s != nullptr && s->value.size() == 2) {
        pages.back().scaleX = s->value[0];
        pages.back().scaleY = s->value[1];
      }
    } else if (inPage && item.op == xl::SetPageRotation && !placed && origins > 0) {
      const pxl::Attribute* a = item.find(xl::PageAngle);
      if (a != nullptr && a->value.size() == 1) pages.back().rotation = a->value[0];
      placed = true;
    } else if (inPage && item.op == xl::Rectangle) {
      if (pages.back().marker.empty())
        pages.back().marker = Box(item);
      else
        pages.back().after.push_back(Box(item));
    }
  }
  return pages;
}

// The script of `count` pages, each drawing a small rectangle at
// (100 (k + 1), 200): its marker.
std::string MarkedPages(const std::string& settings, int count) {
  std::string text = settings;
  for (int k = 0; k < count; ++k)
    text += "page\nrect " + std::to_string(100 * (k + 1)) + " 200 50 50\n";
  return text;
}

// The page of `pages` whose marker page k drew.
const PlacedPage* PageOf(const std::vector<PlacedPage>& pages, int k) {
  for (const PlacedPage& p : pages)
    if (p.marker.size() == 4 && p.marker[0] == 100.0 * (k + 1) && p.marker[1] == 200) return &p;
  return nullptr;
}

class DrvhostLayoutTest : public e2e::SamplePrinterTest {
 protected:
  DrvhostLayoutTest() : SamplePrinterTest(kPrinter) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SamplePrinterTest::SetUp());
    env_["RECORDING_JOBPROC_LOG"] = log_().string();
    // Each printer in a state of its own: a printer's driver files are
    // installed into its state's driver folder, which one model shares.
    const fs::path recording =
        CopyBuiltModules("recording", e2e::kRecordingJobProcessor);
    const e2e::Result add = AddSamplePrinter(kRecorded, recording, (dir_ / "recorded-state").string());
    ASSERT_EQ(add.exit, 0) << add.err;
  }
  e2e::Result Run(std::vector<std::string> args, const std::string& state = "state") {
    return RunInState((dir_ / state).string(), std::move(args));
  }
  fs::path log_() const { return dir_ / "hooks.log"; }

  // A checked job read back; `job.ok` is false when it is not sound.
  pxl::Job CheckedScript(const std::string& name, const std::string& text,
                         unsigned* sheets = nullptr) {
    const std::vector<uint8_t> bytes = PrintScript(name, text);
    const pxl::CheckResult check = pxl::CheckJob(bytes);
    EXPECT_TRUE(check.ok) << pxl::FormatFault(check.fault);
    if (sheets != nullptr) *sheets = check.summary.pages;
    return check.ok ? pxl::ParseJob(bytes) : pxl::Job{};
  }

  // The records of the script printed through the recording job
  // processor: each settings record (type 2) and each device-state
  // snapshot (type 1), their payloads, in order.
  void Record(const std::string& text, std::vector<std::vector<unsigned char>>* settings,
              std::vector<std::vector<unsigned char>>* snapshots) {
    fs::remove(log_());
    std::ofstream(dir_ / "recorded.job") << text;
    const e2e::Result r = Run({"print", kRecorded, (dir_ / "recorded.job").string(), "-o",
                               (dir_ / "recorded.out").string()},
                              "recorded-state");
    ASSERT_EQ(r.exit, 0) << r.err;
    for (e2e::LoggedHook& entry : e2e::ReadHookLog(log_())) {
      if (entry.name != "DrvSplWritePrinter" || entry.bytes.empty()) continue;
      std::vector<unsigned char>& bytes = entry.bytes;
      const unsigned char type = bytes[0];
      bytes.erase(bytes.begin());
      if (type == 0x02 && settings != nullptr) settings->push_back(bytes);
      if (type == 0x01 && snapshots != nullptr) snapshots->push_back(bytes);
    }
  }
};

// Every layout setting identifier a job script can change, and what the
// record the job prints with holds for it afterwards.
TEST_F(DrvhostLayoutTest, SetReachesEveryLayoutSettingOfTheRecord) {
  using Field = std::function<int64_t(const DriverDevmode&)>;
  struct Case {
    int id;
    long value;
    Field field;
    int64_t expected;
  };
  const auto flags = [](DWORD mask) {
    return [mask](const DriverDevmode& d) { return int64_t{d.FeatureFlags & mask}; };
  };
  const Case cases[] = {
      {22, 3, [](const DriverDevmode& d) { return int64_t{d.Public.dmOrientation}; }, 2},
      {43, 4, [](const DriverDevmode& d) { return int64_t{d.NupSetting & 0x3F}; }, 4},
      {44, 0, [](const DriverDevmode& d) { return int64_t{d.NupSetting & 0x80}; }, 0},
      {45, 3, [](const DriverDevmode& d) { return int64_t{d.LayoutKind & 0xFF}; }, 3},
      {86, 720, [](const DriverDevmode& d) { return int64_t{d.Setting86}; }, 720},
      {87, 360, [](const DriverDevmode& d) { return int64_t{d.Setting87}; }, 360},
      {88, 144, [](const DriverDevmode& d) { return int64_t{d.Setting88}; }, 144},
      {89, 72, [](const DriverDevmode& d) { return int64_t{d.Setting89}; }, 72},
      {90, 60, [](const DriverDevmode& d) { return int64_t{d.Setting90}; }, 60},
      {91, 3, flags(0x30), 0x30},
      {92, 1, flags(0x8), 0x8},
      {93, 2, flags(0xC0), 0x40},
      {94, 5, [](const DriverDevmode& d) { return int64_t{d.Setting94}; }, 5},
      {95, 1, flags(0x20000), 0x20000},
      {96, 50, [](const DriverDevmode& d) { return int64_t{d.Setting96}; }, 50},
      {97, 1, [](const DriverDevmode& d) { return int64_t{d.CoverWordA & 0x1000}; }, 0x1000},
      {100, 1, [](const DriverDevmode& d) { return int64_t{d.CoverWordB & 0x1000}; }, 0x1000},
      {184, 1, flags(0x40000), 0x40000},
      {203, 100, [](const DriverDevmode& d) { return int64_t{d.Setting203}; }, 100},
      {204, -50, [](const DriverDevmode& d) { return int64_t{d.Setting204}; }, -50},
      {205, 5, [](const DriverDevmode& d) { return int64_t{d.Setting205}; }, 5},
      {206, -12, [](const DriverDevmode& d) { return int64_t{d.Setting206}; }, -12},
      {207, 1, [](const DriverDevmode& d) { return int64_t{d.Setting207}; }, 1},
      {209, 3, [](const DriverDevmode& d) { return int64_t{d.Setting209}; }, 3},
      {210, 7, [](const DriverDevmode& d) { return int64_t{d.Setting210}; }, 7},
      {212, 40, [](const DriverDevmode& d) { return int64_t{d.Setting212}; }, 40},
      {213, 1, flags(0x40000000), 0x40000000},
      {214, 1, flags(0x80000000), 0x80000000},
      {215, 10, [](const DriverDevmode& d) { return int64_t{d.SheetMargins[0]}; }, 10},
      {216, -20, [](const DriverDevmode& d) { return int64_t{d.SheetMargins[1]}; }, -20},
      {217, 30, [](const DriverDevmode& d) { return int64_t{d.SheetMargins[2]}; }, 30},
      {218, 40, [](const DriverDevmode& d) { return int64_t{d.SheetMargins[3]}; }, 40},
      // The model's defaults set 220 to 223 and clear 224: all turned over.
      {220, 0, [](const DriverDevmode& d) { return int64_t{d.LayoutOptionBits & 0x1}; }, 0},
      {221, 0, [](const DriverDevmode& d) { return int64_t{d.LayoutOptionBits & 0x2}; }, 0},
      {222, 0, [](const DriverDevmode& d) { return int64_t{d.LayoutOptionBits & 0x4}; }, 0},
      {223, 0, [](const DriverDevmode& d) { return int64_t{d.LayoutOptionBits & 0x8}; }, 0},
      {224, 2, [](const DriverDevmode& d) { return int64_t{d.LayoutOptionBits & 0xC0}; }, 0x80},
      {225, 1, [](const DriverDevmode& d) { return int64_t{d.LayoutOptionBits2 & 0x1}; }, 1},
      {258, 0, [](const DriverDevmode& d) { return int64_t{d.LayoutOptionBits2 & 0x2}; }, 0},
      {252, 1, [](const DriverDevmode& d) { return int64_t{d.OptionBitsC & 0xE}; }, 0x2},
      {253, 0x00480010, [](const DriverDevmode& d) { return int64_t{d.Setting253}; }, 0x00480010},
      {254, 0, [](const DriverDevmode& d) { return int64_t{d.BinderOptionBits & 0x1}; }, 0},
      {255, 1, [](const DriverDevmode& d) { return int64_t{d.BinderOptionBits & 0x2}; }, 0x2},
      {256, 0, [](const DriverDevmode& d) { return int64_t{d.BinderOptionBits & 0x4}; }, 0},
  };
  // Without the script's lines, no case holds already.
  std::vector<std::vector<unsigned char>> plain;
  Record("page\n", &plain, nullptr);
  ASSERT_FALSE(plain.empty());
  DriverDevmode before{};
  std::memcpy(&before, plain.back().data(), std::min(plain.back().size(), sizeof before));
  for (const Case& c : cases)
    EXPECT_NE(c.field(before), c.expected) << "setting " << c.id << " holds already";

  std::string script;
  for (const Case& c : cases)
    script += "set " + std::to_string(c.id) + " " + std::to_string(c.value) + "\n";
  std::vector<std::vector<unsigned char>> settings;
  Record(script + "page\n", &settings, nullptr);
  ASSERT_FALSE(settings.empty());
  for (const std::vector<unsigned char>& record : settings) {
    ASSERT_GE(record.size(), sizeof(DriverDevmode));
    DriverDevmode d{};
    std::memcpy(&d, record.data(), sizeof d);
    for (const Case& c : cases) EXPECT_EQ(c.field(d), c.expected) << "setting " << c.id;
    EXPECT_EQ(d.OrientationBits & 0x1, 1) << "setting 22 turns the page by 180 degrees too";
  }
}

// The settings a sheet lays out with reach the layout record of the device
// state the job processor is handed, in device pixels where they are
// lengths of 1/720 inch.
TEST_F(DrvhostLayoutTest, TheJobsLayoutRecordFollowsTheSettings) {
  std::vector<std::vector<unsigned char>> snapshots;
  Record(
      "set 43 4\nset 44 1\nset 92 1\nset 91 3\n"
      "set 86 720\nset 87 360\nset 88 144\nset 89 72\nset 90 60\n"
      "set 203 120\nset 204 240\nset 205 5\nset 206 12\nset 212 72\nset 253 7\n"
      "set 215 720\nset 216 360\nset 217 -144\nset 218 72\n"
      "set 223 1\nset 258 1\npage\n",
      nullptr, &snapshots);
  ASSERT_FALSE(snapshots.empty());
  const std::vector<unsigned char>& last = snapshots.back();
  ASSERT_EQ(last.size(), kPdevSize);
  LayoutState layout{};
  std::memcpy(&layout, last.data() + offsetof(PDEV, Layout), sizeof layout);
  EXPECT_EQ(layout.PagesPerSide, 4);
  EXPECT_EQ(layout.FlagsWord, 0u);
  const SheetSettings& s = layout.Sheet;
  EXPECT_EQ(s.FillByRows, 0);          // 92: column by column
  EXPECT_EQ(s.RowsTopDown, 0);         // 91 bit 0x20: rows bottom to top
  EXPECT_EQ(s.ColumnsLeftToRight, 0);  // 91 bit 0x10: columns right to left
  EXPECT_EQ(s.PageFrames, 1);
  const LONG margins[4] = {600, 120, 300, 60};  // left 86, top 88, right 87, bottom 89
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.Margins[i], margins[i]) << i;
  EXPECT_EQ(s.CellGap, 50);
  EXPECT_EQ(s.TileOverlap[0], 100);
  EXPECT_EQ(s.TileOverlap[1], 200);
  EXPECT_EQ(s.TileMask, 5);
  EXPECT_EQ(s.Setting206, 12);
  EXPECT_EQ(s.Gutter, 60);
  EXPECT_EQ(s.Setting253, 7);
  EXPECT_EQ(s.FrontShift[0], 600);
  EXPECT_EQ(s.FrontShift[1], 300);
  EXPECT_EQ(s.BackShift[0], -120);
  EXPECT_EQ(s.BackShift[1], 60);
  EXPECT_EQ(s.LayoutOption, 1);
  EXPECT_EQ(s.NoEnlarge, 1);
  // Right to left and bottom up, column by column: the first page's cell is
  // the bottom right one, the second above it.
  const PageSetupRecord& setup = layout.Setup;
  EXPECT_GT(setup.CellTable[0][0][0], setup.CellTable[0][2][0]);
  EXPECT_EQ(setup.CellTable[0][0][0], setup.CellTable[0][1][0]);
  EXPECT_GT(setup.CellTable[0][0][1], setup.CellTable[0][1][1]);
}

struct GridCase {
  int pages;
  bool byColumns;
  bool frames;
  int rows, columns;  // on the sheet the pages go to
  double sheet;       // BeginPage orientation
};

// N-up sheets printed by the real modules: every page at the origin of its
// cell in grid order, all at one scale that fits the page to its cell,
// unturned, and framed when asked; a page more starts a second sheet.
TEST_F(DrvhostLayoutTest, NupPagesLandInTheirCellsInGridOrder) {
  const GridCase cases[] = {
      {2, false, true, 1, 2, kLandscapeSheet}, {2, true, false, 1, 2, kLandscapeSheet},
      {4, false, true, 2, 2, kPortraitSheet},  {4, true, false, 2, 2, kPortraitSheet},
      {6, false, true, 2, 3, kLandscapeSheet}, {6, true, false, 2, 3, kLandscapeSheet},
      {9, false, true, 3, 3, kPortraitSheet},  {9, true, false, 3, 3, kPortraitSheet},
      {16, false, true, 4, 4, kPortraitSheet}, {16, true, true, 4, 4, kPortraitSheet},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pages << (c.byColumns ? " by columns" : " by rows")
                                      << (c.frames ? ", framed" : ""));
    std::string settings = "set 43 " + std::to_string(c.pages) + "\nset 44 " +
                           (c.frames ? "1" : "0") + "\n" + (c.byColumns ? "set 92 1\n" : "");
    unsigned sheets = 0;
    const pxl::Job job = CheckedScript("grid.job", MarkedPages(settings, c.pages + 1), &sheets);
    ASSERT_TRUE(job.ok);
    EXPECT_EQ(sheets, 2u);
    std::vector<double> orientations;
    const std::vector<PlacedPage> pages = PlacedPages(job, &orientations);
    ASSERT_EQ(pages.size(), static_cast<size_t>(c.pages + 1));
    ASSERT_EQ(orientations.size(), 2u);
    EXPECT_EQ(orientations[0], c.sheet);

    const double sheetW = c.sheet == kPortraitSheet ? kPageWidth : kPageHeight;
    const double sheetH = c.sheet == kPortraitSheet ? kPageHeight : kPageWidth;
    const PlacedPage* first = PageOf(pages, 0);
    ASSERT_NE(first, nullptr);
    const double scale = first->scaleX;
    // The cells' pitch from the first page to its neighbours.
    const PlacedPage* right = PageOf(pages, c.byColumns ? c.rows : 1);
    const PlacedPage* below = PageOf(pages, c.byColumns ? 1 : c.columns);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(below, nullptr);
    const double pitchX = right->originX - first->originX;
    const double pitchY = c.rows > 1 ? below->originY - first->originY : sheetH;
    EXPECT_GT(pitchX, 0);
    EXPECT_GT(pitchY, 0);
    EXPECT_LE(pitchX * c.columns, sheetW);
    EXPECT_GE(pitchX * c.columns, 0.9 * sheetW);
    EXPECT_LE(pitchY * c.rows, sheetH + 1);
    EXPECT_GE(pitchY * c.rows, 0.9 * sheetH);
    // One scale that fits the page to its cell (less the frame's margin).
    const double fit = std::min(pitchX / kPageWidth, pitchY / kPageHeight);
    EXPECT_LE(scale, fit + 0.002);
    EXPECT_GE(scale, fit * (c.frames ? 0.97 : 0.99));
    for (int k = 0; k < c.pages; ++k) {
      SCOPED_TRACE(k);
      const PlacedPage* p = PageOf(pages, k);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->sheet, 0);
      const int column = c.byColumns ? k / c.rows : k % c.columns;
      const int row = c.byColumns ? k % c.rows : k / c.columns;
      EXPECT_NEAR(p->originX, first->originX + column * pitchX, 2);
      EXPECT_NEAR(p->originY, first->originY + row * pitchY, 2);
      EXPECT_EQ(p->scaleX, scale);
      EXPECT_EQ(p->scaleY, scale);
      EXPECT_EQ(p->rotation, 0);
      // The frame and its two shadow bars around the scaled page, drawn from
      // the page's origin.
      if (!c.frames) {
        EXPECT_TRUE(p->after.empty());
        continue;
      }
      ASSERT_EQ(p->after.size(), 3u);
      const std::vector<double>& frame = p->after[0];
      ASSERT_EQ(frame.size(), 4u);
      EXPECT_NEAR(frame[0], 0, 1);
      EXPECT_NEAR(frame[1], 0, 1);
      EXPECT_NEAR(frame[2] - frame[0], scale * kPageWidth, 2);
      EXPECT_NEAR(frame[3] - frame[1], scale * kPageHeight, 2);
      EXPECT_GE(p->originX + frame[0], first->originX - 1 + column * pitchX - pitchX * 0.02);
      EXPECT_LE(p->originX + frame[2], first->originX + (column + 1) * pitchX);
    }
    // The page after a full sheet takes the first cell of the next one.
    const PlacedPage* next = PageOf(pages, c.pages);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->sheet, 1);
    EXPECT_EQ(next->originX, first->originX);
    EXPECT_EQ(next->originY, first->originY);
  }
}

// Four pages a side printed on both sides (long edge): the back's cells
// keep the margins where they fall once the sheet is turned over, so a
// left margin of the fronts is the right one of the backs.
TEST_F(DrvhostLayoutTest, DuplexBacksMirrorTheMargins) {
  unsigned sheets = 0;
  const pxl::Job job = CheckedScript(
      "duplex.job", MarkedPages("set 43 4\nset 44 0\nset 49 3\nset 86 720\n", 9), &sheets);
  ASSERT_TRUE(job.ok);
  EXPECT_EQ(sheets, 3u);
  for (const pxl::Item* begin : job.operators(xl::BeginPage))
    EXPECT_NE(begin->find(kDuplexPageMode), nullptr);
  const std::vector<PlacedPage> pages = PlacedPages(job);
  ASSERT_EQ(pages.size(), 9u);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const PlacedPage* front = PageOf(pages, k);
    const PlacedPage* back = PageOf(pages, k + 4);
    const PlacedPage* again = k == 0 ? PageOf(pages, 8) : front;
    ASSERT_NE(front, nullptr);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(front->sheet, 0);
    EXPECT_EQ(back->sheet, 1);
    // An inch is 600 pixels.
    EXPECT_EQ(back->originX, front->originX - 600);
    EXPECT_EQ(back->originY, front->originY);
    EXPECT_EQ(back->scaleX, front->scaleX);
    EXPECT_EQ(again->originX, front->originX);
  }
  EXPECT_EQ(PageOf(pages, 8)->sheet, 2);
}

// Landscape pages four to a portrait sheet are turned a quarter: the
// printer turns them counterclockwise about their origin, which lies at the
// bottom left of each placed page, and the turned pages fill the grid in
// their own reading order (bottom to top, then left to right).
TEST_F(DrvhostLayoutTest, TurnedPagesHaveTheirOriginAtTheTurnedCorner) {
  const pxl::Job job =
      CheckedScript("turned.job", MarkedPages("set 43 4\nset 44 1\nset 22 1\nset 224 1\n", 4));
  ASSERT_TRUE(job.ok);
  std::vector<double> orientations;
  const std::vector<PlacedPage> pages = PlacedPages(job, &orientations);
  ASSERT_EQ(pages.size(), 4u);
  ASSERT_EQ(orientations.size(), 1u);
  EXPECT_EQ(orientations[0], kPortraitSheet);
  std::vector<const PlacedPage*> p;
  for (int k = 0; k < 4; ++k) {
    p.push_back(PageOf(pages, k));
    ASSERT_NE(p.back(), nullptr) << k;
    EXPECT_EQ(p.back()->rotation, 90) << k;
    // The frame, drawn from the origin once the turn is undone, lies above
    // and to the right of it: the origin is the page's bottom left.
    ASSERT_EQ(p.back()->after.size(), 3u);
    const std::vector<double>& frame = p.back()->after[0];
    EXPECT_NEAR(frame[0], 0, 1) << k;
    EXPECT_NEAR(frame[3], 0, 1) << k;
    // The landscape page's width runs up the sheet.
    EXPECT_NEAR(frame[3] - frame[1], p.back()->scaleX * kPageHeight, 2) << k;
    EXPECT_NEAR(frame[2] - frame[0], p.back()->scaleX * kPageWidth, 2) << k;
  }
  // Page 1 bottom left, page 2 above it, page 3 bottom right.
  EXPECT_EQ(p[0]->originX, p[1]->originX);
  EXPECT_GT(p[0]->originY, p[1]->originY);
  EXPECT_GT(p[2]->originX, p[0]->originX);
  EXPECT_EQ(p[2]->originY, p[0]->originY);
  EXPECT_EQ(p[3]->originX, p[2]->originX);
  EXPECT_EQ(p[3]->originY, p[1]->originY);
}

// Fit scaling fits the page to the room the sheet's margins leave; a zoom
// percent with it scales the page by the percent instead.
TEST_F(DrvhostLayoutTest, FitAndZoomScales) {
  struct Case {
    const char* name;
    const char* settings;
    double scale;
  };
  const Case cases[] = {
      // One inch (600 pixels) left and right: (4960 - 1200) / 4960.
      {"fit between margins", "set 95 1\nset 44 0\nset 86 720\nset 87 720\n", 0.758},
      {"fit with a frame", "set 95 1\nset 44 1\nset 86 720\nset 87 720\n", 0.742},
      {"fit", "set 95 1\nset 44 0\n", 1.0},
      {"zoom 50", "set 95 1\nset 44 0\nset 96 50\n", 0.5},
      {"zoom 150", "set 95 1\nset 44 0\nset 96 150\n", 1.5},
      {"zoom 25 on four to a side", "set 95 1\nset 43 4\nset 44 0\nset 96 25\n", 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned sheets = 0;
    const pxl::Job job = CheckedScript("fit.job", MarkedPages(c.settings, 1), &sheets);
    ASSERT_TRUE(job.ok);
    EXPECT_EQ(sheets, 1u);
    const std::vector<PlacedPage> pages = PlacedPages(job);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NEAR(pages[0].scaleX, c.scale, 0.0011);
    EXPECT_EQ(pages[0].scaleY, pages[0].scaleX);
    EXPECT_EQ(pages[0].rotation, 0);
  }
}

// A page at twice its size is a 2 x 2 poster: four sheets, each the page's
// drawing moved by its tile's origin (half the page across and down) at
// the same scale; the tile mask 101 keeps the first column's two tiles.
TEST_F(DrvhostLayoutTest, PosterTilesAndTheirMask) {
  struct Case {
    const char* name;
    const char* mask;
    std::vector<std::pair<double, double>> tiles;  // band origins, in order
  };
  const double halfW = std::floor(kPageWidth / 2), halfH = std::floor(kPageHeight / 2);
  const Case cases[] = {
      {"every tile", "", {{0, 0}, {halfW, 0}, {0, halfH}, {halfW, halfH}}},
      {"mask 101", "set 205 5\n", {{0, 0}, {0, halfH}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned sheets = 0;
    const pxl::Job job = CheckedScript("poster.job",
                                       std::string("set 184 1\nset 96 200\nset 44 0\n") + c.mask +
                                           "page\nrect 100 200 4000 6000\n",
                                       &sheets);
    ASSERT_TRUE(job.ok);
    EXPECT_EQ(sheets, c.tiles.size());
    const std::vector<PlacedPage> pages = PlacedPages(job);
    ASSERT_EQ(pages.size(), c.tiles.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(i);
      const PlacedPage& p = pages[i];
      EXPECT_EQ(p.sheet, static_cast<int>(i));
      EXPECT_EQ(p.scaleX, 2);
      EXPECT_EQ(p.scaleY, 2);
      EXPECT_EQ(p.originX, 0);
      EXPECT_EQ(p.originY, 0);
      ASSERT_EQ(p.marker.size(), 4u);
      EXPECT_EQ(p.marker[0], 100 - c.tiles[i].first);
      EXPECT_EQ(p.marker[1], 200 - c.tiles[i].second);
      EXPECT_EQ(p.marker[2], 4100 - c.tiles[i].first);
      EXPECT_EQ(p.marker[3], 6200 - c.tiles[i].second);
    }
  }
}

// Every layout sample prints a sound job of the sheets its first line
// names, with its pages placed (a PushGS each).
TEST_F(DrvhostLayoutTest, EveryLayoutSamplePrintsItsSheets) {
  std::vector<fs::path> samples;
  for (const auto& entry : fs::directory_iterator(kSampleJobs))
    if (entry.path().extension() == ".job" &&
        entry.path().filename().string().rfind("layout-", 0) == 0)
      samples.push_back(entry.path());
  std::sort(samples.begin(), samples.end());
  EXPECT_GE(samples.size(), 8u);
  for (const fs::path& sample : samples) {
    SCOPED_TRACE(sample.filename().string());
    const int sheets = SheetsLine(sample);
    ASSERT_GT(sheets, 0);
    const std::vector<uint8_t> bytes = Print(sample);
    const pxl::CheckResult check = pxl::CheckJob(bytes);
    ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
    EXPECT_EQ(check.summary.pages, static_cast<unsigned>(sheets));
    const pxl::Job job = pxl::ParseJob(bytes);
    ASSERT_TRUE(job.ok);
    EXPECT_EQ(job.operators(xl::BeginPage).size(), static_cast<size_t>(sheets));
    EXPECT_FALSE(PlacedPages(job).empty());
  }
}

}  // namespace
