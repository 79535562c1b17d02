// The job's output: WritePrinter and its failure mid-job, the writer's
// flushes through the job, and device records into the output sink.
#include "jobproc/job/output_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/render/pclxl/xl_writer.h"
#include "support/job_printer.h"

namespace {

class OutputSinkTest : public JobPrinterTest {};

// A sink that keeps what it is given and takes at most `limit` bytes.
struct KeepingSink {
  std::vector<BYTE> bytes;
  DWORD limit = 0xFFFFFFFF;
  static BOOL Take(ULONG_PTR user, const BYTE* data, DWORD count, DWORD* taken) {
    auto* sink = reinterpret_cast<KeepingSink*>(user);
    const DWORD n = std::min(count, sink->limit);
    sink->bytes.insert(sink->bytes.end(), data, data + n);
    *taken = n;
    return TRUE;
  }
};

TEST_F(OutputSinkTest, AWriteThatFailsMidJobLeavesTheRestSilentAndTheJobFreed) {
  StartJob();
  ASSERT_TRUE(DrvSplStartPage(job_));
  WinPlatTestFailWritePrinterAfter(10);
  DWORD written = 0;
  // The write reaches past the budget: the record still answers success,
  // and counts the whole record as the written count of a failed write.
  EXPECT_TRUE(SendPageData("0123456789ABCDEF", &written));
  EXPECT_EQ(written, 17u);
  EXPECT_NE(WriterFlags(Context()) & kWriterOutputFailed, 0u);
  WinPlatTestFailWritePrinterAfter(-1);
  EXPECT_TRUE(SendPageData("after", &written));
  EXPECT_EQ(written, 6u);
  // A new snapshot does not give the job its output back.
  ASSERT_TRUE(SendSnapshot());
  ASSERT_TRUE(SendSettings());
  EXPECT_NE(WriterFlags(Context()) & kWriterOutputFailed, 0u);
  EXPECT_TRUE(SendPageData("later", &written));
  EXPECT_EQ(PDLDeviceWrite(Context()->Settings, "plug-in", 7), 0u);
  EXPECT_EQ(JobWrite(Context(), "x", 1), 0u);
  // A write of nothing still succeeds.
  EXPECT_EQ(JobWrite(Context(), "", 0), 1u);
  EXPECT_TRUE(DrvSplEndPage(job_));
  // The document is reported as cut short.
  SetLastError(0);
  EXPECT_FALSE(DrvSplEndDoc(job_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  DrvSplClose(job_);
  job_ = nullptr;
  // The header of the first page, the ten bytes the printer took, and
  // nothing after them: no later page data, no footer.
  const std::string printed = Output();
  ASSERT_GE(printed.size(), 10u);
  EXPECT_EQ(printed.substr(printed.size() - 10), "0123456789");
  EXPECT_EQ(printed.rfind("\x1B%-12345X"), 0u);
}

TEST_F(OutputSinkTest, TheWritersFlushesGoThroughTheJob) {
  StartJob();
  PDEV* writer = &Context()->Writer;
  XLPutByte(writer, 0x41);
  XLPutUInt16(writer, 0x4342);
  XLFlush(writer);
  XLWriteDirect(writer, "DE", 2);
  EXPECT_EQ(writer->XLFill, 0);
  EXPECT_EQ(Output(), "ABCDE");
}

TEST_F(OutputSinkTest, DeviceRecordsCarryKindAndLengthIntoTheSink) {
  settings_->LanguageWord |= 0x4000;
  StartJob();
  KeepingSink keep;
  OutputSink sink{reinterpret_cast<ULONG_PTR>(&keep), KeepingSink::Take};
  // Without a sink nothing is delivered.
  EXPECT_EQ(WriteDeviceRecord(Context(), "ab", 2, 122), 0);
  AsJob(job_)->Sink = &sink;
  EXPECT_EQ(WriteDeviceRecord(Context(), "ab", 2, 122), 1);
  EXPECT_EQ(WriteDeviceRecord(Context(), nullptr, 5, 0x0183), 1);
  // A record given no bytes has its length and zeros behind it.
  const std::vector<BYTE> expected = {122, 0, 2, 0, 0, 0, 'a', 'b', 0x83, 0x01,
                                      5,   0, 0, 0, 0, 0, 0,   0,   0};
  EXPECT_EQ(keep.bytes, expected);
  // A sink that takes part of a record has not taken it.
  keep.limit = 3;
  EXPECT_EQ(WriteDeviceRecord(Context(), "abc", 3, 130), 0);
  // Type 100 records go to the sink whole.
  keep.limit = 0xFFFFFFFF;
  keep.bytes.clear();
  const std::string data = "raw";
  EXPECT_TRUE(Send(Record(100, data.data(), data.size())));
  EXPECT_EQ(std::string(keep.bytes.begin(), keep.bytes.end()), "raw");
  AsJob(job_)->Sink = nullptr;
  EXPECT_EQ(Output(), "");
}

TEST_F(OutputSinkTest, DeviceRecordsNeedDeviceRecordModeAndAJob) {
  StartJob();
  KeepingSink keep;
  OutputSink sink{reinterpret_cast<ULONG_PTR>(&keep), KeepingSink::Take};
  AsJob(job_)->Sink = &sink;
  EXPECT_EQ(WriteDeviceRecord(Context(), "ab", 2, 122), 0);
  Context()->Settings->LanguageWord |= 0x4000;
  Context()->Job = nullptr;
  EXPECT_EQ(WriteDeviceRecord(Context(), "ab", 2, 122), 0);
  Context()->Job = AsJob(job_);
  EXPECT_EQ(WriteDeviceRecord(Context(), "ab", 2, 122), 1);
  EXPECT_EQ(keep.bytes.size(), 8u);
  AsJob(job_)->Sink = nullptr;
  EXPECT_EQ(CallOutputSink(nullptr, keep.bytes.data(), 1, nullptr), 0u);
  const OutputSink empty{0, nullptr};
  EXPECT_EQ(CallOutputSink(&empty, keep.bytes.data(), 1, nullptr), 0u);
}

}  // namespace
