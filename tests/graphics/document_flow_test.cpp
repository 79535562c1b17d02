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
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "graphics/support/recording_jobproc.h"
#include "graphics/support/sample_device.h"
#include "graphics/text/store/soft_font_store.h"
#include "tools/pxldump/pxl_job.h"

namespace {

using Bytes = std::vector<BYTE>;

template <typename T>
T Field(const Bytes& snapshot, size_t offset) {
  T value{};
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
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
    output_ = std::filesystem::path(printer_.folder()) / "job.prn";
    std::u16string file = jptest::Wide(output_.string());
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_.handle(), 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    jobOpen_ = true;
  }
  void TearDown() override {
    if (pdev_ != nullptr) DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev_));
    if (jobOpen_) EndDocPrinter(printer_.handle());
    WinPlatTestResetControls();
    SampleDevice::TearDown();
  }
  Bytes Printed() {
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
        lines.push_back(e.name.substr(6));
        continue;
      }
      char line[32];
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
  void DrawSomething(LONG x) {
    XLSetCursor(pdev_, x, 20);
    XLRectangle(pdev_, 0, 0, x, 300);
  }
  std::string SettingsLine() {
    const DEVMODEW& dm = pdev_->Devmode->Public;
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
  std::vector<std::string> expected = {"StartDoc", "01:5137", settings, "08:13"};
  for (int page = 0; page < 3; ++page)
    expected.insert(expected.end(),
                    {"StartPage", "01:5137", settings, "01:5137", settings, "EndPage"});
  expected.insert(expected.end(), {"EndDoc", "Close"});
  EXPECT_EQ(Trace(), expected);

  const std::vector<Bytes> snapshots = Snapshots();
  ASSERT_EQ(snapshots.size(), 7u);
  for (const Bytes& s : snapshots) {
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
  EXPECT_EQ(Field<DWORD>(snapshots[6], offsetof(PDEV, DocumentPageCount)), 3u);
  EXPECT_EQ(Field<DWORD>(snapshots[1], offsetof(PDEV, StateValid)), 0x10u);
  EXPECT_NE(Field<DWORD>(snapshots[1], offsetof(PDEV, StateFlags)) & kPageOpen, 0u);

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
  EXPECT_EQ(rectangles[2]->find(xl::BoundingBox)->value[2], 300);
  EXPECT_EQ(job.operators(xl::SetCursor).size(), 3u);

  EXPECT_EQ(pdev_->SpoolJob, nullptr);
  EXPECT_EQ(pdev_->Halftones, nullptr);
  EXPECT_EQ(pdev_->GrayTables[0], nullptr);
  EXPECT_EQ(pdev_->StateFlags & (kDocOpen | kPageOpen), 0u);
}

TEST_F(DocumentFlowTest, APageWithoutStartDocObtainsTheJobItself) {
  ASSERT_TRUE(DrvStartPage(&surface_));
  ASSERT_TRUE(DrvSendPage(&surface_));
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
  const std::string settings = SettingsLine();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"StartDoc", "StartPage", "01:5137", settings,
                                               "01:5137", settings, "EndPage", "EndDoc", "Close"}));
}

TEST_F(DocumentFlowTest, ADocumentWithoutANameSendsNoNameRecord) {
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  EXPECT_EQ(pdev_->DocumentName, nullptr);
  EXPECT_EQ(Trace(), (std::vector<std::string>{"StartDoc", "01:5137", SettingsLine()}));
  EXPECT_NE(pdev_->GrayTables[0], nullptr);
  EXPECT_NE(pdev_->Halftones, nullptr);
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
}

TEST_F(DocumentFlowTest, ReorderedPagesSendTheirDataAsRecords) {
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&surface_));
  pdev_->Layout.FlagsWord = 4;
  DrawSomething(10);
  ASSERT_TRUE(DrvSendPage(&surface_));
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
  const std::string settings = SettingsLine();
  // Cursor 6 bytes, rectangle 12: one record of 18 bytes at the page's end.
  EXPECT_EQ(Trace(), (std::vector<std::string>{"StartDoc", "01:5137", settings, "StartPage",
                                               "01:5137", settings, "04:19", "01:5137", settings,
                                               "EndPage", "EndDoc", "Close"}));
  EXPECT_TRUE(Printed().empty());
}

TEST_F(DocumentFlowTest, DownloadedFontsLeaveWithTheDocumentOrEveryPageWhenAsked) {
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_EQ(CreateSoftFontStore(pdev_), 1);
  const int memory = GetPrinterMemory(pdev_->Devmode);
  EXPECT_EQ(DeviceSoftFontStore(pdev_)->Budget, memory > 0 ? DWORD(memory) : 0xFFFFFFFFu);
  ASSERT_TRUE(DrvStartPage(&surface_));
  ASSERT_TRUE(DrvSendPage(&surface_));
  EXPECT_NE(DeviceSoftFontStore(pdev_), nullptr);  // kept from page to page
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
  EXPECT_EQ(DeviceSoftFontStore(pdev_), nullptr);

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
  WinPlatTestFailWritePrinterAfter(0);
  DrawSomething(10);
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
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "EndDoc"), 0);
}

TEST_F(DocumentFlowTest, AResetDeviceContinuesTheJobAndItsPageCount) {
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&surface_));
  ASSERT_TRUE(DrvSendPage(&surface_));
  ASSERT_TRUE(DrvStartPage(&surface_));
  HANDLE job = pdev_->SpoolJob;
  PDEV* next = Enable();
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev_), reinterpret_cast<DHPDEV>(next)));
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev_));
  pdev_ = next;
  surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
  EXPECT_EQ(pdev_->SpoolJob, job);
  recording_.Reset();
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_TRUE(DrvSendPage(&surface_));
  ASSERT_TRUE(DrvEndDoc(&surface_, 0));
  const std::string settings = SettingsLine();
  EXPECT_EQ(Trace(), (std::vector<std::string>{"01:5137", settings, "01:5137", settings, "EndPage",
                                               "EndDoc", "Close"}));
  const std::vector<Bytes> snapshots = Snapshots();
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(Field<DWORD>(snapshots[1], offsetof(PDEV, DocumentPageCount)), 2u);
}

TEST_F(DocumentFlowTest, BandsEndThePageWithNoFurtherBand) {
  ASSERT_TRUE(DrvStartDoc(&surface_, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&surface_));
  POINTL origin{5, 5};
  ASSERT_TRUE(DrvStartBanding(&surface_, &origin));
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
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
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev_));
  pdev_ = nullptr;
  bool started = false;
  int refused = 0;
  for (LONG budget = 0; budget < 200 && !started; ++budget) {
    PDEV* pdev = Enable();
    ASSERT_NE(pdev, nullptr);
    SURFOBJ surface{};
    surface.dhpdev = reinterpret_cast<DHPDEV>(pdev);
    WCHAR name[] = u"Doc";
    WinPlatTestFailAllocationAfter(budget);
    started = DrvStartDoc(&surface, name, 1) != FALSE;
    if (!started) ++refused;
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
