// Documents and pages through the recording job processor: the hooks and
// records in order, the page data on the printer, reordered page data as
// records, a failed write failing the document's end, and a device
// disabled or reset inside a document.
#include "graphics/render/device/document_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/render/device/output_channel.h"
#include "graphics/render/layout/page_placement.h"
#include "graphics/render/layout/poster_tiles.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "graphics/support/recording_jobproc.h"
#include "graphics/support/sample_device.h"
#include "graphics/text/store/soft_font_store.h"
#include "tools/pxldump/pxl_job.h"

namespace {

using Bytes = std::vector<BYTE>;

// Runs the driver's document, page and banding calls against a real print job and checks both
// places their output goes. The fixture enables a device on the sample printer, opens a job that
// prints to a file, and records what the driver hands to the job processor. Trace gives those
// calls in order, Snapshots picks out the device states among them, and PrintedJob parses the page
// data from the file. Reading the file ends the print job, so a test that goes on to print must
// open a new one first.
template <typename T>
T Field(const Bytes& snapshot, size_t offset) {
  T value{};
  // The record's type byte comes before the device's bytes, hence the 1. The value is copied out
  // because it need not be aligned there.
  std::memcpy(&value, snapshot.data() + 1 + offset, sizeof value);
  return value;
}

class DocumentFlowTest : public devtest::SampleDevice {
 protected:
  void SetUp() override {
    SampleDevice::SetUp();
    ASSERT_TRUE(recording_.Ready());
    devtest::SettingsBytes settings;
    Store(settings);
    pdev_ = Enable();
    ASSERT_NE(pdev_, nullptr);
    // The driver calls find their device through this one field, so it must be set again whenever
    // pdev_ changes.
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
    output_ = std::filesystem::path(printer_.folder()) / "job.prn";
    std::u16string file = jptest::Wide(output_.string());
    // Naming an output file sends the job's bytes there, where Printed can read them back.
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_.handle(), 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    jobOpen_ = true;
  }
  void TearDown() override {
    // A test that disables the device itself sets pdev_ to null, which keeps it from being
    // disabled twice.
    if (pdev_ != nullptr) DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev_));
    if (jobOpen_) EndDocPrinter(printer_.handle());
    // Takes back any write or allocation failure that a test armed and did not use up, so it
    // cannot hit the next test.
    WinPlatTestResetControls();
    SampleDevice::TearDown();
  }
  Bytes Printed() {
    // The job is ended before the file is read, so that the file is complete; the flag then stops
    // TearDown from ending it again.
    if (jobOpen_) EndDocPrinter(printer_.handle());
    jobOpen_ = false;
    std::ifstream in(output_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // The hook calls and records as one line each: a hook's name, or the
  // record's type and length.
  std::vector<std::string> Trace() {
    std::vector<std::string> lines;
    for (const jptest::RecordedEntry& e : recording_.Entries()) {
      if (e.name != "DrvSplWritePrinter") {
        // Drops the six letters "DrvSpl", so "DrvSplStartDoc" becomes "StartDoc".
        lines.push_back(e.name.substr(6));
        continue;
      }
      char line[32];
      // The length includes the type byte: a type 8 record with 12 bytes of content is shown as
      // "08:13".
      std::snprintf(line, sizeof line, "%02X:%zu", e.bytes.at(0), e.bytes.size());
      lines.push_back(line);
    }
    return lines;
  }
  std::vector<Bytes> Snapshots() {
    std::vector<Bytes> out;
    for (Bytes& r : recording_.Records())
      if (r.at(0) == kRecordDeviceState) out.push_back(std::move(r));
    return out;
  }
  // The x value doubles as a marker: it becomes the rectangle's right edge, by which a test can
  // tell one page's content from another's.
  void DrawSomething(LONG x) {
    XLSetCursor(pdev_, x, 20);
    XLRectangle(pdev_, 0, 0, x, 300);
  }
  // The device again, on `settings` stored as the printer's; nothing
  // recorded so far.
  void Reenable(devtest::SettingsBytes& settings) {
    // The old device goes before the new settings are stored, and the recording is cleared last,
    // so the trace holds only what the new device does.
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev_));
    Store(settings);
    pdev_ = Enable();
    ASSERT_NE(pdev_, nullptr);
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
    recording_.Reset();
  }
  // The printed page data behind a stream header, read back.
  pxl::Job PrintedJob() {
    // What these tests print begins directly with page operators, while the parser expects a
    // stream header, so one is put in front.
    const std::string header = ") HP-PCL XL;2;0;\n";
    Bytes stream(header.begin(), header.end());
    const Bytes printed = Printed();
    stream.insert(stream.end(), printed.begin(), printed.end());
    return pxl::ParseJob(stream);
  }
  std::string SettingsLine() {
    const DEVMODEW& dm = pdev_->Devmode->Public;
    // The settings record is the whole DEVMODEW, public part and driver's extra bytes, behind a
    // type byte.
    return "02:" + std::to_string(1u + dm.dmSize + dm.dmDriverExtra);
  }

  jptest::RecordingJobProcessor recording_;
  PDEV* pdev_ = nullptr;
  SURFOBJ surface_{};
  std::filesystem::path output_;
  bool jobOpen_ = false;
};

TEST_F(DocumentFlowTest, ThreePagesReachTheJobProcessorInOrder) {
  WCHAR name[] = u"Report";
  ASSERT_TRUE(DrvStartDoc(&surface_, name, 7));
  for (LONG page = 1; page <= 3; ++page) {
    ASSERT_TRUE(DrvStartPage(&surface_));
    DrawSomething(100 * page);
    ASSERT_TRUE(DrvSendPage(&surface_));
  }
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));

  const std::string settings = SettingsLine();
  // The document's start sends the device state, the settings and the name. After that each page
  // sends state and settings twice, once when it starts and once before its EndPage hook.
  std::vector<std::string> expected = {"StartDoc", "01:5137", settings, "08:13"};
  for (int page = 0; page < 3; ++page)
    expected.insert(expected.end(),
                    {"StartPage", "01:5137", settings, "01:5137", settings, "EndPage"});
  expected.insert(expected.end(), {"EndDoc", "Close"});
  EXPECT_EQ(Trace(), expected);

  const std::vector<Bytes> snapshots = Snapshots();
  // One snapshot from the document's start and two from each of the three pages: 1 + 3 * 2.
  ASSERT_EQ(snapshots.size(), 7u);
  for (const Bytes& s : snapshots) {
    // The signature 0x50434C58 is stored low byte first, so its bytes read X, L, C, P.
    EXPECT_EQ(std::memcmp(s.data() + 1, "XLCP", 4), 0);
    EXPECT_EQ(std::memcmp(s.data() + 1 + offsetof(PDEV, SignatureEnd), "XLCP", 4), 0);
    EXPECT_EQ(Field<BYTE>(s, offsetof(PDEV, XLFill)), 0);
  }
  // Only the document's first snapshot says it is being sent at the start.
  EXPECT_NE(Field<DWORD>(snapshots[0], offsetof(PDEV, StateFlags)) & kSendingSnapshot, 0u);
  EXPECT_EQ(Field<DWORD>(snapshots[1], offsetof(PDEV, StateFlags)) & kSendingSnapshot, 0u);
  // The sample model speaks class 2.1.
  EXPECT_EQ(Field<DWORD>(snapshots[0], offsetof(PDEV, ProtocolClass)), 21u);
  // The snapshot after each page counts it.
  EXPECT_EQ(Field<DWORD>(snapshots[2], offsetof(PDEV, DocumentPageCount)), 1u);
  // Snapshot 2n is the one sent at the end of page n, so index 6 closes the third page.
  EXPECT_EQ(Field<DWORD>(snapshots[6], offsetof(PDEV, DocumentPageCount)), 3u);
  EXPECT_EQ(Field<DWORD>(snapshots[1], offsetof(PDEV, StateValid)), 0x10u);
  EXPECT_NE(Field<DWORD>(snapshots[1], offsetof(PDEV, StateFlags)) & kPageOpen, 0u);

  // The third record, after the state and the settings: a type byte and six UTF-16 characters, low
  // byte first, without a terminator, 13 bytes in all.
  const Bytes nameRecord = recording_.Records().at(2);
  EXPECT_EQ(nameRecord, (Bytes{0x08, 'R', 0, 'e', 0, 'p', 0, 'o', 0, 'r', 0, 't', 0}));

  // The pages' content went to the printer, in order.
  const std::string header = ") HP-PCL XL;2;0;\n";
  Bytes stream(header.begin(), header.end());
  const Bytes printed = Printed();
  stream.insert(stream.end(), printed.begin(), printed.end());
  const pxl::Job job = pxl::ParseJob(stream);
  ASSERT_TRUE(job.ok) << job.fault.message;
  const auto rectangles = job.operators(xl::Rectangle);
  ASSERT_EQ(rectangles.size(), 3u);
  // The third page was drawn with x = 300, so finding it in the last rectangle confirms the order
  // of the pages.
  EXPECT_EQ(rectangles[2]->find(xl::BoundingBox)->value[2], 300);
  EXPECT_EQ(job.operators(xl::SetCursor).size(), 3u);

  // The end of the document gives back what its start made; only the device itself is left.
  EXPECT_EQ(pdev_->SpoolJob, nullptr);
  EXPECT_EQ(pdev_->Halftones, nullptr);
  EXPECT_EQ(pdev_->GrayTables[0], nullptr);
  EXPECT_EQ(pdev_->ConverterTable, nullptr);
  EXPECT_EQ(pdev_->StateFlags & (kDocOpen | kPageOpen), 0u);
}

TEST_F(DocumentFlowTest, APageWithoutStartDocObtainsTheJobItself) {
  ASSERT_TRUE(DrvStartPage(&surface_));
  ASSERT_TRUE(DrvSendPage(&surface_));
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
  const std::string settings = SettingsLine();
  // The page start opens the job when no document start has done so. The document's own state and
  // settings records are then missing: StartPage follows StartDoc directly.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"StartDoc", "StartPage", "01:5137", settings,
                                               "01:5137", settings, "EndPage", "EndDoc", "Close"}));
}

TEST_F(DocumentFlowTest, ADocumentWithoutANameSendsNoNameRecord) {
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  EXPECT_EQ(pdev_->DocumentName, nullptr);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"StartDoc", "01:5137", SettingsLine()}));
  // The tables are made at the document's start, before any page, and do not depend on the name.
  EXPECT_NE(pdev_->GrayTables[0], nullptr);
  EXPECT_NE(pdev_->Halftones, nullptr);
  // The document's pictures have their converters.
  EXPECT_NE(pdev_->ConverterTable, nullptr);
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
  EXPECT_EQ(pdev_->ConverterTable, nullptr);
}

TEST_F(DocumentFlowTest, ReorderedPagesSendTheirDataAsRecords) {
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&surface_));
  // With this bit set, page data goes to the job processor as type 4 records instead of to the
  // printer.
  pdev_->Layout.FlagsWord = 4;
  DrawSomething(10);
  ASSERT_TRUE(DrvSendPage(&surface_));
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
  const std::string settings = SettingsLine();
  // Cursor 6 bytes, rectangle 12: one record of 18 bytes at the page's end.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"StartDoc", "01:5137", settings, "StartPage",
                                               "01:5137", settings, "04:19", "01:5137", settings,
                                               "EndPage", "EndDoc", "Close"}));
  // The record took all of the page's bytes, so none may reach the printer as well.
  EXPECT_TRUE(Printed().empty());
}

TEST_F(DocumentFlowTest, DownloadedFontsLeaveWithTheDocumentOrEveryPageWhenAsked) {
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_EQ(CreateSoftFontStore(pdev_), 1);
  const int memory = GetPrinterMemory(pdev_->Devmode);
  // The fonts may use the memory that the settings give for the printer; a value of zero or below
  // means no limit.
  EXPECT_EQ(DeviceSoftFontStore(pdev_)->Budget, memory > 0 ? DWORD(memory) : 0xFFFFFFFFu);
  ASSERT_TRUE(DrvStartPage(&surface_));
  ASSERT_TRUE(DrvSendPage(&surface_));
  EXPECT_NE(DeviceSoftFontStore(pdev_), nullptr);  // kept from page to page
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
  EXPECT_EQ(DeviceSoftFontStore(pdev_), nullptr);

  // With this bit the fonts are dropped at the end of each page, not at the end of the document.
  // It is set between two documents on the device's own record.
  pdev_->Devmode->FeatureFlags |= 0x8000000;
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&surface_));
  ASSERT_EQ(CreateSoftFontStore(pdev_), 1);
  ASSERT_TRUE(DrvSendPage(&surface_));
  EXPECT_EQ(DeviceSoftFontStore(pdev_), nullptr);
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
  // A store left on the device goes with it (the leak check sees the rest).
  ASSERT_EQ(CreateSoftFontStore(pdev_), 1);
}

TEST_F(DocumentFlowTest, AFailedWriteFailsTheDocumentOnceAndStillClosesTheJob) {
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&surface_));
  // Zero lets no further write through: the very next one to the printer fails.
  WinPlatTestFailWritePrinterAfter(0);
  DrawSomething(10);
  // The page call still answers TRUE. The loss is kept in the device's flags, and the next page
  // start and the document's end report it.
  EXPECT_TRUE(DrvSendPage(&surface_));
  EXPECT_NE(pdev_->StateFlags & kOutputFailed, 0u);
  // No further page starts, and the end reports the loss.
  SetLastError(0);
  EXPECT_FALSE(DrvStartPage(&surface_));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(DrvEndDoc(&surface_, 0));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  const std::vector<std::string> trace = Trace();
  ASSERT_GE(trace.size(), 2u);
  // Both closing hooks must still run after a failure, or the job processor would be left with an
  // open job.
  EXPECT_EQ(trace[trace.size() - 2], "EndDoc");
  EXPECT_EQ(trace.back(), "Close");
  EXPECT_EQ(pdev_->SpoolJob, nullptr);
}

TEST_F(DocumentFlowTest, ADeviceDisabledInsideADocumentClosesItsJob) {
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&surface_));
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev_));
  pdev_ = nullptr;
  const std::vector<std::string> trace = Trace();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), "Close");
  // The document was not finished, so the job is closed without being reported as ended.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "EndDoc"), 0);
}

TEST_F(DocumentFlowTest, AResetDeviceContinuesTheJobAndItsPageCount) {
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&surface_));
  ASSERT_TRUE(DrvSendPage(&surface_));
  ASSERT_TRUE(DrvStartPage(&surface_));
  // The handle is kept to show that the reset passes the open job on and does not open a second
  // one.
  HANDLE job = pdev_->SpoolJob;
  PDEV* next = Enable();
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev_), reinterpret_cast<DHPDEV>(next)));
  // The old device no longer holds the job, so disabling it must leave the job open for the new
  // one.
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev_));
  pdev_ = next;
  surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
  EXPECT_EQ(pdev_->SpoolJob, job);
  recording_.Reset();
  // On a device that continues a document this call joins the open job: it sends the state and
  // settings but does not call the StartDoc hook again. The second page is still open too, so it
  // can be sent without another page start.
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_TRUE(DrvSendPage(&surface_));
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
  const std::string settings = SettingsLine();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"01:5137", settings, "01:5137", settings, "EndPage",
                                               "EndDoc", "Close"}));
  const std::vector<Bytes> snapshots = Snapshots();
  ASSERT_EQ(snapshots.size(), 2u);
  // One page was counted before the reset and one after it, so the count was carried over.
  EXPECT_EQ(Field<DWORD>(snapshots[1], offsetof(PDEV, DocumentPageCount)), 2u);
}

TEST_F(DocumentFlowTest, BandsEndThePageWithNoFurtherBand) {
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&surface_));
  // Starting from 5, 5 makes sure that the zeros below were written by the call.
  POINTL origin{5, 5};
  ASSERT_TRUE(DrvStartBanding(&surface_, &origin));
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  // Without a poster there is a single band, so asking for the next one sends the page. The origin
  // -1, -1 tells the engine that no band is left.
  ASSERT_TRUE(DrvNextBand(&surface_, &origin));
  EXPECT_EQ(origin.x, -1);
  EXPECT_EQ(origin.y, -1);
  EXPECT_EQ(pdev_->DocumentPageCount, 1u);
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
}

TEST_F(DocumentFlowTest, AnInvalidDeviceIsRefused) {
  SURFOBJ foreign{};
  PDEV bogus{};
  foreign.dhpdev = reinterpret_cast<DHPDEV>(&bogus);
  POINTL origin{};
  // The list is built before the loop body runs, so all six calls have been made by the time the
  // first result is checked.
  for (BOOL result : {DrvStartDoc(&foreign, nullptr, 1), DrvStartPage(&foreign),
                      DrvSendPage(&foreign), DrvEndDoc(&foreign, 0),
                      DrvStartBanding(&foreign, &origin), DrvNextBand(&foreign, &origin)}) {
    EXPECT_FALSE(result);
  }
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(recording_.Entries().empty());
}

}  // namespace

namespace {

TEST_F(DocumentFlowTest, EveryAllocationFailureOfAStartLeavesNothingBehind) {
  // Each round enables a device of its own, so the fixture's device is given back first.
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev_));
  pdev_ = nullptr;
  bool started = false;
  int refused = 0;
  // Each round allows one more allocation, until the document start gets through.
  for (LONG budget = 0; budget < 200 && !started; ++budget) {
    PDEV* pdev = Enable();
    ASSERT_NE(pdev, nullptr);
    SURFOBJ surface{};
    surface.dhpdev = reinterpret_cast<DHPDEV>(pdev);
    WCHAR name[] = u"Doc";
    // Armed after the enable, so the allocations counted are those of the document and page start.
    WinPlatTestFailAllocationAfter(budget);
    started = DrvStartDoc(&surface, name, 1) != FALSE;
    if (!started) ++refused;
    // The page start runs under the same budget and may fail even when the document start did not;
    // a page is sent only if it was really opened.
    const bool paged = started && DrvStartPage(&surface) != FALSE;
    WinPlatTestFailAllocationAfter(-1);
    if (paged) {
      EXPECT_TRUE(DrvSendPage(&surface));
    }
    // A start that failed on a record leaves the device's output failed,
    // and its end says so; either way the job is closed.
    DrvEndDoc(&surface, 0);
    EXPECT_EQ(pdev->SpoolJob, nullptr);
    EXPECT_EQ(pdev->Halftones, nullptr);
    EXPECT_EQ(pdev->GrayTables[0], nullptr);
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
  }
  EXPECT_TRUE(started);
  // The name, the halftones and the gray tables all come from memory.
  EXPECT_GE(refused, 3);
}

}  // namespace

namespace {

// Keeps the operators in stream order and leaves out the attributes, so a page's sequence can be
// compared as plain bytes.
std::vector<BYTE> Operators(const pxl::Job& job) {
  std::vector<BYTE> ops;
  for (const pxl::Item& item : job.items)
    if (item.kind == pxl::ItemKind::Operator) ops.push_back(item.op);
  return ops;
}

TEST_F(DocumentFlowTest, NupPagesGetTheirFramesAtTheirEnd) {
  struct Case {
    BYTE pages;
    SHORT orientation;
    BYTE layoutOptions;  // 0x40: the sheet stays portrait
    LONG rotation;       // of each page on the sheet
  };
  // Two and four pages on a sheet without rotation, then four landscape pages on a sheet kept
  // portrait, where each page is turned by 90 degrees.
  for (const Case& c : {Case{2, 1, 0, 0}, Case{4, 1, 0, 0}, Case{4, 2, 0x40, 90}}) {
    SCOPED_TRACE(static_cast<int>(c.pages) * 10 + c.orientation);
    devtest::SettingsBytes settings;
    // The high bit asks for frames and the low bits give the pages per sheet: 0x82 is two pages
    // with frames.
    settings.get()->NupSetting = static_cast<BYTE>(0x80 | c.pages);
    settings.get()->Public.dmOrientation = c.orientation;
    settings.get()->LayoutOptionBits = c.layoutOptions;
    Reenable(settings);
    ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
    ASSERT_EQ(pdev_->Layout.PagesPerSide, c.pages);
    ASSERT_NE(pdev_->Layout.Sheet.PageFrames, 0);
    std::vector<NupFrameShapes> expected;
    std::vector<RECTL> onSheet;
    for (int page = 0; page < c.pages; ++page) {
      ASSERT_TRUE(DrvStartPage(&surface_));
      DrawSomething(10 + page);
      NupFrameShapes shapes{};
      // The shapes depend on the current page's placement, so they are computed while the page is
      // open and kept for comparison with the print.
      ASSERT_EQ(ComputeNupFrames(pdev_, &shapes), 1);
      // The frame is drawn with the page's rotation taken back, so a page turned by 90 needs -90
      // first.
      EXPECT_EQ(shapes.UndoRotation, -c.rotation);
      expected.push_back(shapes);
      // The frame is drawn from the page's origin; on the sheet it is the
      // scaled paper's place.
      const LayoutPoint origin = PageOriginOnSheet(pdev_->Layout);
      const PagePlacement& pl = pdev_->Layout.Placement;
      EXPECT_EQ(shapes.Frame.left + origin.x, pl.FullX);
      EXPECT_EQ(shapes.Frame.top + origin.y, pl.FullY);
      onSheet.push_back(
          RECTL{pl.FullX, pl.FullY, pl.FullX + pl.FullWidth, pl.FullY + pl.FullHeight});
      ASSERT_TRUE(DrvSendPage(&surface_));
    }
    ASSERT_TRUE(DrvEndDoc(&surface_, 0));
    // Every page of the sheet in a cell of its own.
    for (size_t i = 0; i < onSheet.size(); ++i)
      for (size_t j = 0; j < i; ++j) {
        const RECTL overlap = IntersectRect(onSheet[i], onSheet[j]);
        // An overlap without width counts as none, so neighbouring cells may share an edge.
        EXPECT_TRUE(overlap.left == overlap.right) << i << " meets " << j;
      }

    const pxl::Job job = PrintedJob();
    ASSERT_TRUE(job.ok) << job.fault.message;
    const std::vector<BYTE> ops = Operators(job);
    // Each page: its own cursor and rectangle, then its frame and shadow;
    // the opaque transparency modes only once, as the printer keeps them.
    const std::vector<BYTE> frame = {xl::SetColorSpace,   xl::SetPenSource, xl::SetClipToPage,
                                     xl::SetPageRotation, xl::SetPageScale, xl::SetBrushSource,
                                     xl::Rectangle,       xl::SetPenSource, xl::SetBrushSource,
                                     xl::Rectangle,       xl::Rectangle,    xl::SetPageScale,
                                     xl::SetPageRotation};
    std::vector<BYTE> all;
    for (int i = 0; i < c.pages; ++i) {
      all.insert(all.end(), {xl::SetCursor, xl::Rectangle});
      if (i == 0) all.insert(all.end(), {xl::SetSourceTxMode, xl::SetPaintTxMode});
      all.insert(all.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(ops, all);

    const auto boxes = job.operators(xl::Rectangle);
    const auto angles = job.operators(xl::SetPageRotation);
    // Four rectangles a page: the one the test drew, the frame, the right shadow and the bottom
    // shadow. There are two rotations, one that undoes the page's and one that restores it.
    ASSERT_EQ(boxes.size(), 4u * c.pages);
    ASSERT_EQ(angles.size(), 2u * c.pages);
    for (int i = 0; i < c.pages; ++i) {
      const NupFrameShapes& f = expected[static_cast<size_t>(i)];
      auto box = [&](int k) {
        // Page i owns rectangles 4i to 4i + 3. For the second page, box(1) is rectangle 5, its
        // frame.
        return boxes[static_cast<size_t>(4 * i + k)]->find(xl::BoundingBox);
      };
      EXPECT_EQ(box(1)->value.elements,
                (std::vector<double>{double(f.Frame.left), double(f.Frame.top),
                                     double(f.Frame.right), double(f.Frame.bottom)}));
      EXPECT_EQ(box(2)->value.elements,
                (std::vector<double>{double(f.RightShadow.left), double(f.RightShadow.top),
                                     double(f.RightShadow.right), double(f.RightShadow.bottom)}));
      EXPECT_EQ(box(3)->value[0], f.BottomShadow.left);
      // Of the pair, the first angle takes the page's rotation back and the second sets it again,
      // so whatever follows the frame is drawn as before.
      EXPECT_EQ(angles[static_cast<size_t>(2 * i)]->find(xl::PageAngle)->value[0], -c.rotation);
      EXPECT_EQ(angles[static_cast<size_t>(2 * i + 1)]->find(xl::PageAngle)->value[0], c.rotation);
    }
    // The hooks and records are those of any document.
    const std::vector<std::string> trace = Trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "EndPage"), c.pages);
    // Pages that share a sheet are not announced with a start-page record; those belong to the
    // further tiles of a poster.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "20:10"), 0);
    // A fresh print job for the next case.
    std::u16string file = jptest::Wide(output_.string());
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_.handle(), 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    jobOpen_ = true;
  }
}

TEST_F(DocumentFlowTest, OneUpWithTheFramesBitIsUnchanged) {
  devtest::SettingsBytes settings;
  // The frames bit together with a single page: one page a side is no layout, so PagesPerSide
  // stays negative and no frame is drawn.
  settings.get()->NupSetting = 0x81;
  Reenable(settings);
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  EXPECT_LT(pdev_->Layout.PagesPerSide, 0);
  for (LONG page = 1; page <= 2; ++page) {
    ASSERT_TRUE(DrvStartPage(&surface_));
    DrawSomething(page);
    // The origin is set to something other than zero, so the zeros after the call must come from
    // the driver.
    POINTL origin{7, 7};
    ASSERT_TRUE(DrvStartBanding(&surface_, &origin));
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    ASSERT_TRUE(DrvNextBand(&surface_, &origin));
    EXPECT_EQ(origin.x, -1);
    EXPECT_EQ(origin.y, -1);
  }
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
  const std::string settingsLine = SettingsLine();
  std::vector<std::string> expected = {"StartDoc", "01:5137", settingsLine};
  for (int page = 0; page < 2; ++page)
    expected.insert(expected.end(),
                    {"StartPage", "01:5137", settingsLine, "01:5137", settingsLine, "EndPage"});
  expected.insert(expected.end(), {"EndDoc", "Close"});
  EXPECT_EQ(Trace(), expected);
  const pxl::Job job = PrintedJob();
  ASSERT_TRUE(job.ok) << job.fault.message;
  // Just the test's own two operators for each page, with nothing from the frame drawing between
  // them.
  EXPECT_EQ(Operators(job),
            (std::vector<BYTE>{xl::SetCursor, xl::Rectangle, xl::SetCursor, xl::Rectangle}));
}

// A poster page of 2 x 2 tiles, all or those a mask selects: one band a
// tile at the tile's origin, each further tile announced to the job
// processor by its records with the tile's placement in the snapshot.
TEST_F(DocumentFlowTest, PosterBandsWalkTheSelectedTiles) {
  struct Case {
    // Bit n selects tile n, and zero selects all of them. With two columns, 0b101 is the first
    // tile of each row.
    DWORD mask;
    std::vector<int> tiles;  // row by row from 0
  };
  const Case cases[] = {{0, {0, 1, 2, 3}}, {0b101, {0, 2}}, {0b1000, {3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    devtest::SettingsBytes settings;
    settings.get()->FeatureFlags = 0x40000;
    settings.get()->Setting96 = 190;
    settings.get()->Setting203 = 72;
    settings.get()->Setting205 = c.mask;
    Reenable(settings);
    ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
    ASSERT_TRUE(DrvStartPage(&surface_));
    // A copy, because the device's grid is emptied once the last band is done and the checks below
    // still need its sizes.
    const PosterTileRecord grid = pdev_->Layout.PosterTiles;
    ASSERT_EQ(grid.Columns, 2);
    ASSERT_EQ(grid.Rows, 2);
    ASSERT_GT(grid.SecondColumnX, 0);
    ASSERT_GT(grid.SecondRowY, 0);

    std::vector<std::pair<LONG, LONG>> origins;
    POINTL origin{};
    ASSERT_TRUE(DrvStartBanding(&surface_, &origin));
    // The limit of eight, twice the number of tiles, ends the loop even if the driver never
    // answers -1.
    while (origin.x != -1 && origins.size() < 8) {
      origins.emplace_back(origin.x, origin.y);
      DrawSomething(static_cast<LONG>(origins.size()));
      ASSERT_TRUE(DrvNextBand(&surface_, &origin));
    }
    EXPECT_EQ(origin.y, -1);
    std::vector<std::pair<LONG, LONG>> expected;
    for (int tile : c.tiles)
      expected.emplace_back(tile % 2 == 0 ? 0 : grid.SecondColumnX,
                            tile / 2 == 0 ? 0 : grid.SecondRowY);
    EXPECT_EQ(origins, expected);
    // Banding ended: the grid is emptied until the next page is placed.
    EXPECT_EQ(pdev_->Layout.PosterTiles.Columns, 0);
    ASSERT_TRUE(DrvEndDoc(&surface_, 0));

    const std::string s = SettingsLine();
    std::vector<std::string> trace = {"StartDoc", "01:5137", s, "StartPage", "01:5137", s};
    for (size_t band = 0; band < c.tiles.size(); ++band) {
      trace.insert(trace.end(), {"01:5137", s, "EndPage"});
      // A band that is not the last is followed by an end-page marker of 1 + 7 bytes, the state
      // and settings for the next tile, and a start-page marker of 1 + 9 bytes.
      if (band + 1 < c.tiles.size()) trace.insert(trace.end(), {"40:8", "01:5137", s, "20:10"});
    }
    trace.insert(trace.end(), {"EndDoc", "Close"});
    EXPECT_EQ(Trace(), trace);

    // The markers' bytes, and the tile each snapshot before a "StartPage"
    // places.
    const std::vector<Bytes> records = recording_.Records();
    std::vector<int> announced;
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].at(0) == kRecordEndPage) {
        EXPECT_EQ(std::string(records[i].begin() + 1, records[i].end()), "EndPage");
      }
      if (records[i].at(0) != kRecordStartPage) continue;
      EXPECT_EQ(std::string(records[i].begin() + 1, records[i].end()), "StartPage");
      // The snapshot is two records before the marker, with the settings in between; the check
      // keeps the index from going below zero.
      ASSERT_GE(i, 2u);
      const Bytes& snapshot = records[i - 2];
      ASSERT_EQ(snapshot.at(0), kRecordDeviceState);
      const size_t tiles = offsetof(PDEV, Layout) + offsetof(LayoutState, PosterTiles);
      const LONG column = Field<LONG>(snapshot, tiles + offsetof(PosterTileRecord, CursorColumn));
      const LONG row = Field<LONG>(snapshot, tiles + offsetof(PosterTileRecord, CursorRow));
      // The cursor counts from one while tiles count from zero: row 2, column 1 gives (2 - 1) * 2
      // + 1 - 1 = 2.
      announced.push_back(static_cast<int>((row - 1) * 2 + column - 1));
      // Only the first column's placement carries the grid's centring.
      const LONG pageX =
          Field<LONG>(snapshot, offsetof(PDEV, Layout) + offsetof(LayoutState, Placement) +
                                    offsetof(PagePlacement, PageX));
      EXPECT_EQ(pageX, column == 1 ? grid.PageX + grid.CentreX : grid.PageX);
    }
    // The first selected tile is missing here because the page start itself places it; the markers
    // announce the ones after it.
    EXPECT_EQ(announced, std::vector<int>(c.tiles.begin() + 1, c.tiles.end()));
    // Every band's content reached the printer.
    const pxl::Job job = PrintedJob();
    ASSERT_TRUE(job.ok) << job.fault.message;
    EXPECT_EQ(job.operators(xl::Rectangle).size(), c.tiles.size());
    std::u16string file = jptest::Wide(output_.string());
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), file.data(), nullptr};
    // Parsing the output ended the print job, so the next case needs a new one.
    ASSERT_NE(StartDocPrinterW(printer_.handle(), 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    jobOpen_ = true;
  }
}

TEST_F(DocumentFlowTest, ABandWithoutBandingStartedEndsThePosterPage) {
  devtest::SettingsBytes settings;
  settings.get()->FeatureFlags = 0x40000;
  settings.get()->Setting96 = 190;
  Reenable(settings);
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&surface_));
  ASSERT_EQ(pdev_->Layout.PosterTiles.Columns, 2);
  POINTL origin{5, 5};
  // Without DrvStartBanding no walk over the tiles is under way, so the call ends the page at once
  // although the grid has four tiles.
  ASSERT_TRUE(DrvNextBand(&surface_, &origin));
  EXPECT_EQ(origin.x, -1);
  EXPECT_EQ(origin.y, -1);
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
  const std::vector<std::string> trace = Trace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "EndPage"), 1);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "20:10"), 0);
}

TEST_F(DocumentFlowTest, APosterMaskThatSelectsNoTileBandsThePageOnce) {
  devtest::SettingsBytes settings;
  settings.get()->FeatureFlags = 0x40000;
  settings.get()->Setting96 = 190;
  settings.get()->Setting205 = 0b10000;  // beyond the four tiles
  Reenable(settings);
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&surface_));
  ASSERT_EQ(pdev_->Layout.PosterTiles.Columns * pdev_->Layout.PosterTiles.Rows, 4);
  POINTL origin{5, 5};
  // Nothing is selected, yet the page is not refused or lost: it gets one band at 0, 0, and the
  // next request ends it as for an ordinary page.
  ASSERT_TRUE(DrvStartBanding(&surface_, &origin));
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  ASSERT_TRUE(DrvNextBand(&surface_, &origin));
  EXPECT_EQ(origin.x, -1);
  EXPECT_EQ(origin.y, -1);
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
  const std::vector<std::string> trace = Trace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "EndPage"), 1);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "20:10"), 0);
}

}  // namespace
