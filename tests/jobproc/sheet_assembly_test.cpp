// Pages placed on sheet sides as the printer receives them: one BeginPage
// and EndPage a side for simplex and duplex jobs, the media source sent only
// when it changes, and cover and insert sheets with their page-set comments.
#include "jobproc/sheets/sheet_assembly.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "graphics/render/pclxl/xl_operators.h"
#include "jobproc/framing/job_operators.h"
#include "jobproc/sort/sort_files.h"
#include "support/job_printer.h"
#include "tools/pxldump/pxl_job.h"

namespace {

// The comment of every insertion code on a model whose description names
// no insert sheets.
const std::string kDefaultComment = "KVNPAGESET Insertion = NormalPage";

// One sheet side of the printed job: its BeginPage's duplex form, whether it
// named a media source, and the page-set comment written inside it.
struct Side {
  bool duplex = false;
  double binding = -1;
  bool source = false;
  std::string comment;
  bool ended = false;
};

class SheetAssemblyTest : public JobPrinterTest {
 protected:
  void SetUp() override {
    JobPrinterTest::SetUp();
    StartJob();
  }

  DriverDevmode* Settings() { return Context()->Settings; }

  // A fresh job on the same printer, into a fresh output.
  void Restart() {
    if (job_ != nullptr) DrvSplClose(job_);
    job_ = nullptr;
    if (docOpen_) EndDocPrinter(printer_);
    docOpen_ = false;
    std::u16string file = WideText(output_.string());
    DOC_INFO_1W info{nullptr, file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    docOpen_ = true;
    StartJob();
  }

  // `pages` pages of the document, then its end; the sides the printer got.
  std::vector<Side> Print(int pages) {
    for (int i = 0; i < pages; ++i) {
      EXPECT_TRUE(DrvSplStartPage(job_));
      EXPECT_TRUE(DrvSplEndPage(job_));
    }
    EXPECT_TRUE(DrvSplEndDoc(job_));
    const std::string text = Output();
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    const pxl::CheckResult check = pxl::CheckJob(bytes);
    EXPECT_TRUE(check.ok) << pxl::FormatFault(check.fault);
    const pxl::Job job = pxl::ParseJob(bytes);
    EXPECT_TRUE(job.ok) << pxl::FormatFault(job.fault);
    std::vector<Side> sides;
    bool open = false;
    for (const pxl::Item& item : job.items) {
      if (item.kind != pxl::ItemKind::Operator) continue;
      if (item.op == xl::BeginPage) {
        EXPECT_FALSE(open) << "BeginPage inside an open side";
        Side side;
        if (const pxl::Attribute* a = item.find(xljob::DuplexPageMode)) {
          side.duplex = true;
          side.binding = a->value[0];
        }
        side.source = item.find(xljob::MediaSource) != nullptr;
        sides.push_back(side);
        open = true;
      } else if (item.op == xl::Comment && open) {
        if (const pxl::Attribute* a = item.find(xljob::CommentData))
          sides.back().comment = a->value.text();
      } else if (item.op == xl::EndPage) {
        EXPECT_TRUE(open) << "EndPage without its BeginPage";
        if (open) sides.back().ended = true;
        open = false;
      }
    }
    EXPECT_FALSE(open) << "a side left open";
    return sides;
  }
};

TEST_F(SheetAssemblyTest, OnePageASideSimplexAndDuplex) {
  struct Case {
    short duplex;
    short orientation;
    int pages;
    bool duplexForm;
    double binding;
  };
  const Case cases[] = {
      {1, 1, 1, false, -1}, {1, 2, 3, false, -1}, {2, 1, 3, true, 1},
      {2, 2, 4, true, 0},   {3, 2, 2, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "duplex " << c.duplex << " orientation " << c.orientation
                                    << " pages " << c.pages);
    Restart();
    Settings()->Public.dmDuplex = c.duplex;
    Settings()->Public.dmOrientation = c.orientation;
    const std::vector<Side> sides = Print(c.pages);
    ASSERT_EQ(sides.size(), static_cast<size_t>(c.pages));
    for (size_t i = 0; i < sides.size(); ++i) {
      EXPECT_TRUE(sides[i].ended);
      EXPECT_EQ(sides[i].duplex, c.duplexForm);
      EXPECT_EQ(sides[i].binding, c.binding);
      // The tray is named on the first side only: it never changes.
      EXPECT_EQ(sides[i].source, i == 0);
      EXPECT_EQ(sides[i].comment, "");
    }
  }
}

TEST_F(SheetAssemblyTest, CountersFollowThePagesPlaced) {
  Settings()->Public.dmDuplex = 2;
  ASSERT_TRUE(DrvSplStartPage(job_));
  EXPECT_EQ(Context()->SheetState, kSheetSideOpen | kSheetPageOpen);
  EXPECT_EQ(SheetSideIndex(Context(), &Context()->SheetSetup), 0);
  ASSERT_TRUE(DrvSplEndPage(job_));
  EXPECT_EQ(Context()->SheetState, 0);
  EXPECT_EQ(Context()->PagesPlaced, 1);
  EXPECT_EQ(SheetSideIndex(Context(), &Context()->SheetSetup), 1);
  ASSERT_TRUE(DrvSplStartPage(job_));
  ASSERT_TRUE(DrvSplEndPage(job_));
  EXPECT_EQ(Context()->PagesPlaced, 2);
  EXPECT_EQ(Context()->PagesEmitted, 2);
  EXPECT_EQ(SheetSideIndex(Context(), &Context()->SheetSetup), 0);
}

// A front cover from the settings: its kind and the page-set comment of
// each side follow the cover option and the job's duplex.
TEST_F(SheetAssemblyTest, FrontCoverSheetsAndTheirComments) {
  struct Case {
    short duplex;
    int option;
    int pages;
    std::vector<std::string> comments;  // of every side, in order
  };
  const Case cases[] = {
      // A blank cover sheet of its own, then the pages.
      {1, 0, 2, {kDefaultComment, "", ""}},
      // A duplex job's printed cover: the first sheet is the cover stock,
      // printed on both sides.
      {2, 2, 3, {kDefaultComment, kDefaultComment, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "duplex " << c.duplex << " option " << c.option);
    Restart();
    Settings()->Public.dmDuplex = c.duplex;
    Settings()->CoverWordA = static_cast<WORD>(0x1000 | (c.option << 8));
    const std::vector<Side> sides = Print(c.pages);
    ASSERT_EQ(sides.size(), c.comments.size());
    for (size_t i = 0; i < sides.size(); ++i) {
      EXPECT_EQ(sides[i].comment, c.comments[i]) << "side " << i;
      EXPECT_TRUE(sides[i].ended);
    }
  }
}

TEST_F(SheetAssemblyTest, ASimplexCoverInADuplexJobIsASheetOfItsOwn) {
  Settings()->Public.dmDuplex = 2;
  // Option 0 maps to a simplex blank cover (kind 1) whatever the job's duplex.
  Settings()->CoverWordA = 0x1000;
  const std::vector<Side> sides = Print(2);
  // The cover alone on its sheet, then the two pages on one duplex sheet.
  ASSERT_EQ(sides.size(), 3u);
  EXPECT_FALSE(sides[0].duplex);
  EXPECT_EQ(sides[0].comment, kDefaultComment);
  EXPECT_TRUE(sides[1].duplex);
  EXPECT_TRUE(sides[2].duplex);
  EXPECT_EQ(sides[1].comment, "");
  EXPECT_EQ(sides[2].comment, "");
}

TEST_F(SheetAssemblyTest, APaperChangeOnTheBackSideStartsANewSheet) {
  Settings()->Public.dmDuplex = 2;
  ASSERT_TRUE(DrvSplStartPage(job_));
  ASSERT_TRUE(DrvSplEndPage(job_));
  // The second page wants another paper: the first sheet's back stays
  // blank and the page starts a sheet of its own.
  Settings()->Public.dmPaperSize = static_cast<short>(Settings()->Public.dmPaperSize + 1);
  const std::vector<Side> sides = Print(1);
  ASSERT_EQ(sides.size(), 3u);
  EXPECT_EQ(sides[0].comment, "");
  EXPECT_EQ(sides[1].comment, kDefaultComment);  // the blank back
  EXPECT_EQ(sides[2].comment, "");
  for (const Side& side : sides) {
    EXPECT_TRUE(side.duplex);
    EXPECT_TRUE(side.ended);
  }
  EXPECT_EQ(Context()->PagesPlaced, 1);
}

TEST_F(SheetAssemblyTest, OnlyInsertSidesCarryAComment) {
  struct Case {
    int code;
    bool comment;
  };
  const Case cases[] = {{0, false}, {18, false}, {-1, false}, {1, true}, {17, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Restart();
    WritePageSetInsertion(Context(), c.code);
    const std::string out = Output();
    // ubyte_array of a ubyte length, CommentData, Comment.
    std::string bytes = {static_cast<char>(0xC8), static_cast<char>(0xC0)};
    bytes += static_cast<char>(kDefaultComment.size());
    bytes += kDefaultComment + "\xF8\x81\x47";
    EXPECT_EQ(out.find(bytes) != std::string::npos, c.comment);
  }
}

TEST_F(SheetAssemblyTest, SetBoundariesInOrder) {
  WritePageSetBoundary(Context(), kPageSetEnd | kPageSetBegin);
  WritePageSetBoundary(Context(), kPageSetEnd);
  const std::string out = Output();
  const size_t begin = out.find("KVNPAGESET BeginSet = 1");
  const size_t end = out.find("KVNPAGESET EndSet = 1");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(begin, end);
  EXPECT_NE(out.find("KVNPAGESET EndSet = 1", end + 1), std::string::npos);
  EXPECT_EQ(out.find("KVNPAGESET BeginSet = 1", begin + 1), std::string::npos);
}

// The code of a side that starts with an insert pending: by the insert's
// position group, its kind's duplex flag and the printed flag of the side.
TEST_F(SheetAssemblyTest, InsertionCodeOfTheSideThatStarts) {
  struct Case {
    LONG kind;
    BYTE code;
    LONG duplex;
    LONG pagesPlaced;
    int expected;
  };
  const Case cases[] = {
      {1, 1, 1, 0, 1},    // blank front cover, simplex
      {6, 13, 2, 0, 13},  // printed duplex front cover, front side
      {6, 13, 2, 1, 13},  // and its back side
      {4, 13, 2, 0, 13},  // printed front, blank back: the front is printed
      {4, 13, 2, 1, 5},   // the back is blank
      {0, 17, 1, 0, 17},  // padding blank
      {3, 3, 2, 0, 7},    // a blank duplex sheet
      {1, 0, 1, 0, 17},   // a normal page's group on a blank kind
  };
  PageSetupRecord record{};
  EXPECT_EQ(GetSheetInsertionCode(Context(), &record), kNoInsertionCode);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "kind " << c.kind << " code " << int{c.code} << " placed " << c.pagesPlaced);
    Context()->PendingInsertRecord = InsertPageRecord{};
    Context()->PendingInsertRecord.Kind = c.kind;
    Context()->PendingInsertRecord.InsertionCode = c.code;
    Context()->PendingInsert = &Context()->PendingInsertRecord;
    Context()->PagesPlaced = c.pagesPlaced;
    record.Duplex = c.duplex;
    EXPECT_EQ(GetSheetInsertionCode(Context(), &record), c.expected);
  }
  Context()->PendingInsert = nullptr;
  Context()->PagesPlaced = 0;
}

// A page in a layout cell: its origin in two steps (the page's offset in
// the cell, then the cell's place), its scale and its rotation, inside a
// PushGS and PopGS of its own. A quarter turn puts the origin at the
// placed page's bottom left.
TEST_F(SheetAssemblyTest, ALaidOutPageIsPlacedAtItsOriginScaleAndRotation) {
  std::vector<BYTE> bytes(sizeof(PDEV), 0);
  auto* device = reinterpret_cast<PDEV*>(bytes.data());
  device->Signature = kPdevSignature;
  device->PrinterHandle = printer_;
  LayoutState& l = device->Layout;
  l.PagesPerSide = 4;
  l.PageChecked = 1;  // placed by the graphics module already
  l.ScaleUnit = 1000;
  l.SheetPaper.Left = 720;  // 600 and 300 pixels at 600 dpi
  l.SheetPaper.Top = 360;
  l.CellX = 900;
  l.CellY = 1900;
  l.CellInsetX = l.CellInsetY = 24;
  l.Placement.ScaleX = l.Placement.ScaleY = 500;
  l.Placement.PageX = 1000;
  l.Placement.PageY = 2000;
  l.Placement.PageWidth = 600;
  l.Placement.PageHeight = 800;
  l.Placement.Rotation = 90;
  settings_.get()->Public.dmPrintQuality = settings_.get()->Public.dmYResolution = 600;
  // The settings ask for four pages a side too; with no paper to lay a sheet
  // out on, the job keeps the snapshot's placement.
  settings_->NupSetting = static_cast<BYTE>((settings_->NupSetting & ~0x3F) | 4);
  ASSERT_TRUE(Send(Record(kRecordDeviceState, bytes.data(), bytes.size())));
  ASSERT_TRUE(SendSettings());
  ASSERT_TRUE(DrvSplStartPage(job_));
  ASSERT_TRUE(DrvSplEndPage(job_));
  ASSERT_TRUE(DrvSplEndDoc(job_));
  const std::string text = Output();
  const pxl::Job job = pxl::ParseJob(std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(job.ok) << pxl::FormatFault(job.fault);
  std::vector<BYTE> ops;
  std::vector<std::vector<double>> values;
  for (const pxl::Item& item : job.items) {
    if (item.kind != pxl::ItemKind::Operator) continue;
    if (item.op != xl::PushGS && item.op != xl::PopGS && item.op != xl::SetPageOrigin &&
        item.op != xl::SetPageScale && item.op != xl::SetPageRotation)
      continue;
    ops.push_back(item.op);
    values.push_back(item.attributes.empty() ? std::vector<double>{}
                                             : item.attributes[0].value.elements);
  }
  const std::vector<BYTE> expected = {xl::PushGS,       xl::SetPageOrigin,   xl::SetPageOrigin,
                                      xl::SetPageScale, xl::SetPageRotation, xl::PopGS};
  ASSERT_EQ(ops, expected);
  // The origin ends at (600, 300) + (1000, 2000 + 800): 600 + 24 + 1000 - 900
  // and 300 + 24 + 2800 - 1900 first, then the cell less its inset.
  EXPECT_EQ(values[1], (std::vector<double>{724, 1224}));
  EXPECT_EQ(values[2], (std::vector<double>{876, 1876}));
  EXPECT_EQ(values[3], (std::vector<double>{0.5, 0.5}));
  EXPECT_EQ(values[4], (std::vector<double>{90}));
}

// A reordered job is recorded, not printed: a tag for the job header, each
// sheet, side, page setup, page and its properties, and the end of each, in
// the order the sort reads them back; at its end it is played back with its
// sheets in the new order.
TEST_F(SheetAssemblyTest, AReorderedJobIsRecordedThenPlayedBackInItsNewOrder) {
  if (job_ != nullptr) DrvSplClose(job_);
  job_ = DrvSplStartDoc(printer_, 1);
  ASSERT_NE(job_, nullptr);
  ASSERT_TRUE(SendSnapshot(kLayoutReverseSheets));
  ASSERT_TRUE(SendSettings());
  // Each page's data a comment of its own.
  for (const std::string page : {"<page one>", "<page two>"}) {
    ASSERT_TRUE(DrvSplStartPage(job_));
    ASSERT_TRUE(SendPageData(std::string("\xC8\xC0\x0A", 3) + page + "\xF8\x81\x47"));
    ASSERT_TRUE(DrvSplEndPage(job_));
  }
  SortFileState* files = Context()->SortFiles;
  ASSERT_NE(files->SortFlags & SortRecording, 0);
  EXPECT_EQ(files->SortSheetCount, 2);
  EXPECT_EQ(files->SortSubpageCount, 2);
  ASSERT_TRUE(SeekTempFile(files->IndexFile, 0));
  std::vector<int32_t> types;
  TagRecord record{};
  DWORD count = sizeof record;
  while (ReadTempFile(files->IndexFile, &record, &count) != 0 && count == sizeof record) {
    types.push_back(record.TagType);
    count = sizeof record;
  }
  // Header; then per sheet: sheet, side, setup, page, properties, the
  // page's end, the side's footer, the side's and the sheet's end.
  const std::vector<int32_t> sheet = {3, 4, 0, 10, 0, 6, 12, 0, 0, 5, 0, 0};
  std::vector<int32_t> expected = {1, 0};
  expected.insert(expected.end(), sheet.begin(), sheet.end());
  expected.insert(expected.end(), sheet.begin(), sheet.end());
  EXPECT_EQ(types, expected);
  // Nothing of the job reached the printer yet.
  ASSERT_TRUE(SeekTempFile(files->IndexFile, TempFileSize(files->IndexFile)));
  ASSERT_TRUE(DrvSplEndDoc(job_));
  EXPECT_EQ(files->SortFlags, 0);
  const std::string out = Output();
  const size_t one = out.find("<page one>"), two = out.find("<page two>");
  ASSERT_NE(one, std::string::npos);
  ASSERT_NE(two, std::string::npos);
  EXPECT_LT(two, one);
  const std::vector<uint8_t> bytes(out.begin(), out.end());
  const pxl::Job parsed = pxl::ParseJob(bytes);
  EXPECT_EQ(parsed.operators(xl::BeginPage).size(), 2u);
  EXPECT_EQ(parsed.operators(xl::EndPage).size(), 2u);
}

}  // namespace

// What the plug-in's page-header hook writes for a side comes before that
// side's BeginPage, in a job printed straight away and in a recorded one
// whose sheets the playback reverses: the bytes go with their side.
TEST_F(SheetAssemblyTest, ThePageHeaderHookBytesGoWithTheirSide) {
  struct Case {
    const char* name;
    DWORD layout;
    std::vector<std::string> expected;  // comments and page operators in order
  };
  const Case cases[] = {
      {"printed straight away", 0,
       {"SIDE1", "BeginPage", "<page one>", "EndPage", "SIDE2", "BeginPage", "<page two>",
        "EndPage"}},
      {"recorded, sheets reversed", kLayoutReverseSheets,
       {"SIDE2", "BeginPage", "<page two>", "EndPage", "SIDE1", "BeginPage", "<page one>",
        "EndPage"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    plugin_.reset();
    // The hook writes through the job processor's PDLDeviceWrite, as a
    // plug-in finds it in the module that calls it.
    using SetWriter = void (*)(DWORD (*)(DriverDevmode*, const void*, LONG));
    const auto setWriter =
        reinterpret_cast<SetWriter>(GetProcAddress(plugin_.module, "TestPluginSetPageWriter"));
    ASSERT_NE(setWriter, nullptr);
    setWriter(&PDLDeviceWrite);
    ASSERT_TRUE(SendSnapshot(c.layout));
    ASSERT_TRUE(SendSettings());
    for (const std::string page : {"<page one>", "<page two>"}) {
      ASSERT_TRUE(DrvSplStartPage(job_));
      ASSERT_TRUE(SendPageData(std::string("\xC8\xC0\x0A", 3) + page + "\xF8\x81\x47"));
      ASSERT_TRUE(DrvSplEndPage(job_));
    }
    ASSERT_TRUE(DrvSplEndDoc(job_));
    const std::string out = Output();
    const pxl::Job job = pxl::ParseJob(std::vector<uint8_t>(out.begin(), out.end()));
    ASSERT_TRUE(job.ok) << pxl::FormatFault(job.fault);
    std::vector<std::string> seen;
    for (const pxl::Item& item : job.items) {
      if (item.kind != pxl::ItemKind::Operator) continue;
      if (item.op == xl::BeginPage) seen.push_back("BeginPage");
      if (item.op == xl::EndPage) seen.push_back("EndPage");
      if (item.op == xl::Comment)
        if (const pxl::Attribute* a = item.find(xljob::CommentData))
          if (a->value.text().rfind("SIDE", 0) == 0 || a->value.text().rfind("<page", 0) == 0)
            seen.push_back(a->value.text());
    }
    EXPECT_EQ(seen, c.expected);
  }
}
