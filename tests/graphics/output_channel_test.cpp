// The output channel: page data through the 2048-byte buffer to the printer
// or as records to the job processor, the job records' sizes and bytes, and
// a failed write that leaves the device's output failed.
#include "graphics/render/device/output_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <vector>

#include "graphics/render/device/pdev.h"
#include "graphics/support/recording_jobproc.h"
#include "graphics/support/sample_device.h"
#include "support/spooler_fixture.h"

namespace {

using Bytes = std::vector<BYTE>;

// The values repeat only after 256 bytes, because 13 is odd, so lost or reordered bytes show up.
// The vector comparisons also check the length, which catches the loss of whole 256-byte cycles.
Bytes Pattern(size_t n, BYTE seed) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<BYTE>(seed + i * 13);
  return bytes;
}

// The device gets two outlets, a printer whose job prints to a file and a recording job processor.
// Each test can thus tell the route its data took: Printed() shows the first, Records() the
// second.
class OutputChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    ASSERT_TRUE(AddTestPrinter(u"Channel", u"CHANNEL.PDD"));
    ASSERT_TRUE(OpenTestPrinter(u"Channel", &printer_));
    output_ = state_.Path() / "job.prn";
    // The name lives in a variable because the document info holds only a pointer to it, which
    // must stay valid through StartDocPrinterW.
    std::u16string file = jptest::Wide(output_.string());
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"doc"), file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
    jobOpen_ = true;
    ASSERT_TRUE(recording_.Ready());

    pdev_ = std::make_unique<PDEV>();
    pdev_->Signature = pdev_->SignatureEnd = kPdevSignature;
    pdev_->PrinterHandle = printer_;
    pdev_->Devmode = settings_.get();
    pdev_->SpoolJob = JobProcessor().DrvSplStartDoc(printer_, 1);
    ASSERT_NE(pdev_->SpoolJob, nullptr);
    // Drops what opening the job has logged, so a test sees just its own records.
    recording_.Reset();
  }
  // This also runs when an assertion in SetUp has failed, hence the checks for what was really
  // opened. The jobs end before the printer handle they use is closed.
  void TearDown() override {
    if (pdev_ != nullptr && pdev_->SpoolJob != nullptr) JobProcessor().DrvSplClose(pdev_->SpoolJob);
    if (jobOpen_) EndDocPrinter(printer_);
    if (printer_ != nullptr) ClosePrinter(printer_);
  }
  // What reached the printer; the printer's job ends here.
  Bytes Printed() {
    // The job ends before the file is read so that the output is complete. Clearing jobOpen_ keeps
    // a second call or TearDown from ending it twice.
    if (jobOpen_) EndDocPrinter(printer_);
    jobOpen_ = false;
    std::ifstream in(output_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Page data goes to the job processor while the layout reorders pages.
  void Reorder() { pdev_->Layout.FlagsWord = 4; }
  BOOL Write(const Bytes& bytes) {
    // The length argument doubles as a command: elsewhere kSpoolFlush and the record codes are
    // passed in its place.
    return SpoolWrite(pdev_.get(), bytes.data(), static_cast<LONG>(bytes.size()));
  }
  std::vector<size_t> PageRecordSizes() {
    std::vector<size_t> sizes;
    for (const Bytes& r : recording_.Records()) {
      EXPECT_EQ(r.at(0), kRecordPageData);
      // The leading type byte is not payload, so the sizes compare directly with the byte counts
      // written.
      sizes.push_back(r.size() - 1);
    }
    return sizes;
  }
  Bytes PageRecordData() {
    Bytes all;
    for (const Bytes& r : recording_.Records()) all.insert(all.end(), r.begin() + 1, r.end());
    return all;
  }

  // Members are destroyed in reverse order, so the device goes before the settings it points to,
  // and the temporary spooler state goes last.
  TempSpoolerState state_;
  HANDLE printer_ = nullptr;
  std::filesystem::path output_;
  bool jobOpen_ = false;
  jptest::RecordingJobProcessor recording_;
  devtest::SettingsBytes settings_;
  std::unique_ptr<PDEV> pdev_;
};

TEST_F(OutputChannelTest, PageDataIsBufferedAndWrittenInTheLargestPieces) {
  struct Case {
    const char* what;
    size_t held;
    size_t length;
    std::vector<size_t> pieces;
    WORD fillAfter;
  };
  // With 100 bytes held, a write of 5000 first adds 1948 to fill the buffer and sends 2048. The
  // remaining 3052 would fill it again, so they go out directly in one piece. With 3000, only 1052
  // remain after the top-up and stay buffered.
  const Case cases[] = {
      {"2047 bytes stay", 0, 2047, {}, 2047},
      {"one more byte writes the full buffer", 2047, 1, {2048}, 0},
      {"100 held + 5000: a full buffer, then the rest in one piece", 100, 5000, {2048, 3052}, 0},
      {"100 held + 3000: a full buffer, the rest kept", 100, 3000, {2048}, 1052},
      {"an empty buffer and 2048 bytes", 0, 2048, {2048}, 0},
  };
  for (const Case& c : cases) {
    recording_.Reset();
    pdev_->OutputFill = 0;
    Reorder();
    const Bytes held = Pattern(c.held, 1);
    const Bytes data = Pattern(c.length, 7);
    if (!held.empty()) {
      ASSERT_TRUE(Write(held)) << c.what;
    }
    // Clears the log again so that the sizes below belong to the measured write alone.
    recording_.Reset();
    ASSERT_TRUE(Write(data)) << c.what;
    EXPECT_EQ(PageRecordSizes(), c.pieces) << c.what;
    EXPECT_EQ(pdev_->OutputFill, c.fillAfter) << c.what;
    // Flushing hands on the rest, and everything arrives in order.
    recording_.Reset();
    SpoolWrite(pdev_.get(), nullptr, kSpoolFlush);
    EXPECT_EQ(pdev_->OutputFill, 0) << c.what;
    Bytes expected = held;
    expected.insert(expected.end(), data.begin(), data.end());
    // The bytes already handed on are skipped in the expected data: in the 100 + 3000 case 2048 of
    // 3100 are gone, and the flush must deliver the last 1052.
    const size_t written = std::accumulate(c.pieces.begin(), c.pieces.end(), size_t{0});
    EXPECT_EQ(PageRecordSizes().size(), c.fillAfter != 0 ? 1u : 0u) << c.what;
    EXPECT_EQ(PageRecordData(),
              Bytes(expected.begin() + static_cast<ptrdiff_t>(written), expected.end()))
        << c.what;
  }
}

// Nothing to flush counts as success and must not produce a record without payload.
TEST_F(OutputChannelTest, AFlushOfAnEmptyBufferWritesNothing) {
  Reorder();
  EXPECT_TRUE(SpoolWrite(pdev_.get(), nullptr, kSpoolFlush));
  EXPECT_TRUE(recording_.Records().empty());
}

// The layout flags are left alone here, which selects the direct route. The file does not show the
// separate pieces, so only the order and completeness of the 5100 bytes are compared.
TEST_F(OutputChannelTest, InPageOrderPageDataGoesStraightToThePrinter) {
  const Bytes a = Pattern(100, 3), b = Pattern(5000, 9);
  ASSERT_TRUE(Write(a));
  ASSERT_TRUE(Write(b));
  SpoolWrite(pdev_.get(), nullptr, kSpoolFlush);
  Bytes expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(Printed(), expected);
  EXPECT_TRUE(recording_.Records().empty());
}

// Reorder() is not called, yet the records reach the job processor and the printer gets nothing:
// only page data depends on the page order.
TEST_F(OutputChannelTest, JobRecordsCarryTheirTypeAndExactPayload) {
  pdev_->DocumentName = const_cast<WCHAR*>(u"ab");
  ASSERT_TRUE(SpoolWrite(pdev_.get(), nullptr, kSpoolDeviceState));
  ASSERT_TRUE(SpoolWrite(pdev_.get(), nullptr, kSpoolSettings));
  ASSERT_TRUE(SpoolWrite(pdev_.get(), nullptr, kSpoolDocumentName));
  ASSERT_TRUE(SpoolWrite(pdev_.get(), "Note", kSpoolMarker));
  ASSERT_TRUE(SpoolWrite(pdev_.get(), "StartPage", kSpoolStartPageMarker));
  ASSERT_TRUE(SpoolWrite(pdev_.get(), "EndPage", kSpoolEndPageMarker));
  const auto records = recording_.Records();
  ASSERT_EQ(records.size(), 6u);

  const Bytes& snapshot = records[0];
  // The type byte plus 5136 bytes of device state. The number is written out rather than taken
  // from sizeof, so a change in the record's size fails here.
  ASSERT_EQ(snapshot.size(), 5137u);
  EXPECT_EQ(snapshot[0], kRecordDeviceState);
  EXPECT_EQ(std::memcmp(snapshot.data() + 1, "XLCP", 4), 0);
  EXPECT_EQ(std::memcmp(snapshot.data() + 1 + offsetof(PDEV, SignatureEnd), "XLCP", 4), 0);
  // The device is compared after all six records were sent, so sending them must not have altered
  // it.
  EXPECT_EQ(std::memcmp(snapshot.data() + 1, pdev_.get(), sizeof(PDEV)), 0);

  const Bytes& settings = records[1];
  const DEVMODEW& dm = settings_.get()->Public;
  // The settings' own header gives their length, public part plus driver extra, so the private
  // data behind DEVMODEW is included.
  ASSERT_EQ(settings.size(), 1u + dm.dmSize + dm.dmDriverExtra);
  EXPECT_EQ(settings[0], kRecordSettings);
  EXPECT_EQ(std::memcmp(settings.data() + 1, settings_.get(), settings.size() - 1), 0);

  // The name travels as UTF-16, low byte first, without its terminator: two characters make four
  // bytes.
  EXPECT_EQ(records[2], (Bytes{kRecordDocumentName, 'a', 0, 'b', 0}));
  EXPECT_EQ(records[3], (Bytes{kRecordMarker, 'N', 'o', 't', 'e'}));
  EXPECT_EQ(records[4], (Bytes{kRecordStartPage, 'S', 't', 'a', 'r', 't', 'P', 'a', 'g', 'e'}));
  EXPECT_EQ(records[5], (Bytes{kRecordEndPage, 'E', 'n', 'd', 'P', 'a', 'g', 'e'}));
  EXPECT_TRUE(Printed().empty());
  pdev_->DocumentName = nullptr;
}

TEST_F(OutputChannelTest, LengthsWithoutAMeaningWriteNothing) {
  EXPECT_TRUE(SpoolWrite(pdev_.get(), nullptr, 0));
  EXPECT_FALSE(SpoolWrite(pdev_.get(), nullptr, -3));
  EXPECT_FALSE(SpoolWrite(pdev_.get(), nullptr, -9));
  EXPECT_FALSE(SpoolWrite(pdev_.get(), nullptr, kSpoolDocumentName));  // no name
  EXPECT_FALSE(SpoolWrite(pdev_.get(), nullptr, kSpoolMarker));
  EXPECT_FALSE(SpoolWrite(pdev_.get(), nullptr, 10));
  EXPECT_FALSE(SpoolWrite(nullptr, "x", 1));
  EXPECT_TRUE(recording_.Records().empty());
  // Calls refused for their arguments must not mark the output as failed, or one bad call would
  // silence the rest of the document.
  EXPECT_EQ(pdev_->StateFlags & kOutputFailed, 0u);
}

TEST_F(OutputChannelTest, AFailedPrinterWriteLeavesTheOutputFailedAndSilent) {
  WinPlatTestFailWritePrinterAfter(100);
  // 3000 bytes exceed the 2048-byte buffer, so the printer is reached within this call; a shorter
  // write would just be held and succeed.
  EXPECT_FALSE(Write(Pattern(3000, 1)));
  EXPECT_NE(pdev_->StateFlags & kOutputFailed, 0u);
  // Lifting the simulated failure first shows that the refusals below come from the device's
  // kOutputFailed flag, not from the printer.
  WinPlatTestFailWritePrinterAfter(-1);
  // Nothing more is written, whatever the call.
  EXPECT_TRUE(SpoolWrite(pdev_.get(), nullptr, 0));
  EXPECT_FALSE(SpoolWrite(pdev_.get(), nullptr, kSpoolDeviceState));
  EXPECT_FALSE(SpoolWrite(pdev_.get(), nullptr, kSpoolFlush));
  EXPECT_FALSE(Write(Pattern(3000, 2)));
  EXPECT_TRUE(recording_.Records().empty());
  EXPECT_LE(Printed().size(), 100u);
}

TEST_F(OutputChannelTest, AFailedFlushLeavesTheOutputFailed) {
  // Ten bytes only enter the buffer, so the failure cannot appear before the flush.
  ASSERT_TRUE(Write(Pattern(10, 1)));
  WinPlatTestFailWritePrinterAfter(0);
  EXPECT_FALSE(SpoolWrite(pdev_.get(), nullptr, kSpoolFlush));
  // The buffer is emptied even though the write failed, so these bytes are not offered again
  // later.
  EXPECT_EQ(pdev_->OutputFill, 0);
  EXPECT_NE(pdev_->StateFlags & kOutputFailed, 0u);
}

TEST_F(OutputChannelTest, ARefusedJobRecordLeavesTheDocumentFailed) {
  // The first record passes and the second is refused. That one refusal also blocks page data,
  // which in page order would not need the job processor at all.
  recording_.FailWritesAfter(1);
  EXPECT_TRUE(SpoolWrite(pdev_.get(), nullptr, kSpoolDeviceState));
  EXPECT_FALSE(SpoolWrite(pdev_.get(), nullptr, kSpoolSettings));
  EXPECT_NE(pdev_->StateFlags & kOutputFailed, 0u);
  recording_.FailWritesAfter(-1);
  // Later page data is not printed as if the document were whole.
  EXPECT_FALSE(Write(Pattern(10, 1)));
  EXPECT_FALSE(SpoolWrite(pdev_.get(), nullptr, kSpoolFlush));
  EXPECT_EQ(recording_.Records().size(), 1u);
  EXPECT_TRUE(Printed().empty());
}

TEST_F(OutputChannelTest, ARecordWithoutMemoryFails) {
  WinPlatTestFailAllocationAfter(0);
  // The result is kept and the allocation failure lifted before anything is checked, so the
  // failure applies to this one call only.
  const BOOL sent = SpoolWrite(pdev_.get(), nullptr, kSpoolDeviceState);
  WinPlatTestFailAllocationAfter(-1);
  EXPECT_FALSE(sent);
  EXPECT_TRUE(recording_.Records().empty());
}

// SpoolWriteRecord is called directly, past the buffer. The same 50 bytes are offered twice, and
// only the attempt before Reorder() may print, so the file holds them once.
TEST_F(OutputChannelTest, WithoutAJobProcessorRecordsFailAndInOrderPageDataStillPrints) {
  BindJobProcessor(nullptr);
  EXPECT_FALSE(
      SpoolWriteRecord(pdev_.get(), kRecordDeviceState, printer_, pdev_.get(), sizeof(PDEV)));
  const Bytes data = Pattern(50, 4);
  EXPECT_TRUE(SpoolWriteRecord(pdev_.get(), kRecordPageData, printer_, data.data(), 50));
  Reorder();
  EXPECT_FALSE(SpoolWriteRecord(pdev_.get(), kRecordPageData, printer_, data.data(), 50));
  EXPECT_EQ(Printed(), data);
  // TearDown closes the job through the hook table, so the entries must be filled again before the
  // test ends.
  BindJobProcessor(recording_.Module());
}

}  // namespace
