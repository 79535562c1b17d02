// The job records as the graphics module sends them: snapshots, settings
// records, document names and page data, and the plug-in's PDLDeviceWrite.
#include "jobproc/job/job_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/job_printer.h"

namespace {

class JobRecordsTest : public JobPrinterTest {
 protected:
  std::vector<BYTE> SettingsRecord(WORD driverExtra, size_t bytes) {
    std::vector<BYTE> record(bytes, 0);
    std::memcpy(record.data(), settings_.get(), std::min(bytes, DriverDevmodeSize));
    if (bytes >= sizeof(DEVMODEW)) {
      DEVMODEW head{};
      std::memcpy(&head, record.data(), sizeof head);
      head.dmDriverExtra = driverExtra;
      std::memcpy(record.data(), &head, sizeof head);
    }
    return record;
  }
  std::u16string DocumentName() {
    HGLOBAL name = AsJob(job_)->DocumentName;
    if (name == nullptr) return u"<none>";
    std::u16string text(static_cast<const WCHAR*>(GlobalLock(name)));
    GlobalUnlock(name);
    return text;
  }
};

TEST_F(JobRecordsTest, RecordsThatCannotBeWhatTheyClaimAreRefused) {
  struct Case {
    const char* what;
    BYTE type;
    std::vector<BYTE> payload;
  };
  const std::vector<Case> cases = {
      {"snapshot one byte short", kRecordDeviceState, std::vector<BYTE>(sizeof(PDEV) - 1, 0)},
      {"snapshot of nothing", kRecordDeviceState, {}},
      {"settings shorter than the record", kRecordSettings, SettingsRecord(524, 743)},
      {"settings of a few bytes", kRecordSettings, SettingsRecord(0, 3)},
      {"settings whose extent reaches past the record", kRecordSettings, SettingsRecord(600, 744)},
      {"settings whose extent is shorter than the record", kRecordSettings,
       SettingsRecord(100, 744)},
      {"name of odd length", kRecordDocumentName, {'D', 0, 'o'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartJob(u"Before");
    const DriverDevmode* before = Context()->Settings;
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(Send(Record(c.type, c.payload.data(), c.payload.size())));
    if (c.type == kRecordDocumentName) {
      EXPECT_EQ(DocumentName(), u"<none>");
    } else if (c.type == kRecordDeviceState) {
      // Nothing of the job changes for a snapshot it cannot take.
      EXPECT_EQ(Context()->Settings, before);
      EXPECT_EQ(Context()->Layout.PagesPerSide, -1);
    } else {
      // A refused record leaves the job without settings until the next
      // one arrives: nothing is written for it.
      EXPECT_EQ(Context()->Settings, nullptr);
      EXPECT_TRUE(DrvSplStartPage(job_));
      EXPECT_TRUE(SendPageData("dropped"));
    }
    DrvSplEndDoc(job_);
    DrvSplClose(job_);
    job_ = nullptr;
  }
  EXPECT_EQ(plugin_.Log().find("OEM_StartDoc"), std::string::npos);
  EXPECT_EQ(Output(), "");
  // A record without even its type byte.
  job_ = DrvSplStartDoc(printer_, 1);
  BYTE none = 0;
  DWORD written = 99;
  EXPECT_FALSE(DrvSplWritePrinter(job_, &none, 0, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(DrvSplWritePrinter(job_, nullptr, 5, &written));
}

TEST_F(JobRecordsTest, ASnapshotContinuesTheWriterAndDropsTheSettings) {
  StartJob();
  std::vector<BYTE> bytes(sizeof(PDEV), 0);
  auto* device = reinterpret_cast<PDEV*>(bytes.data());
  device->PrinterHandle = printer_;
  device->ProtocolClass = 3;
  device->CharScale[1] = 1.5f;
  device->DocumentPageCount = 4;
  device->XLFill = 0;
  device->BrushColor = 0x112233;
  device->Paper.PixelWidth = 4961;
  device->Layout.FlagsWord = 0;
  device->Layout.PagesPerSide = 2;
  device->Layout.PlacementRef = &device->Layout.Placement;
  ASSERT_TRUE(Send(Record(kRecordDeviceState, bytes.data(), bytes.size())));
  const JobContext* context = Context();
  EXPECT_EQ(context->Settings, nullptr);
  EXPECT_EQ(context->Writer.ProtocolClass, 3u);
  EXPECT_EQ(context->Writer.CharScale[1], 1.5f);
  EXPECT_EQ(context->Writer.DocumentPageCount, 4u);
  EXPECT_EQ(context->Writer.BrushColor, 0x112233u);
  EXPECT_EQ(context->Writer.Paper.PixelWidth, 4961);
  EXPECT_EQ(context->Writer.PrinterHandle, printer_);
  // The writer keeps its own buffer, not the graphics module's address.
  EXPECT_EQ(context->Writer.XLBuffer, context->LineBuffer);
  EXPECT_EQ(context->Layout.PagesPerSide, 2);
  EXPECT_EQ(context->Layout.PlacementRef, &context->Layout.Placement);
}

TEST_F(JobRecordsTest, ASettingsRecordBecomesTheJobsOwnCopy) {
  StartJob(u"Doc");
  DriverDevmode* copy = Context()->Settings;
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, settings_.get());
  EXPECT_EQ(copy->OwnerContext, Context());
  EXPECT_EQ(copy->PrinterHandle, printer_);
  EXPECT_EQ(copy->DescriptionHandle, nullptr);
  // A short printer name is not kept apart.
  EXPECT_EQ(copy->LongPrinterName, nullptr);
  // The name arrived after the settings; the next settings record carries it.
  ASSERT_TRUE(SendSettings());
  EXPECT_EQ(Context()->Settings->DocumentNameHandle, AsJob(job_)->DocumentName);
  EXPECT_NE(AsJob(job_)->DocumentName, nullptr);
}

TEST_F(JobRecordsTest, DocumentNamesAreTerminatedCopies) {
  StartJob(u"Quarterly report");
  EXPECT_EQ(DocumentName(), u"Quarterly report");
  ASSERT_TRUE(SendName(u""));
  EXPECT_EQ(DocumentName(), u"");
}

TEST_F(JobRecordsTest, PageDataReachesThePrinterWithItsPayloadCounted) {
  StartJob();
  DWORD written = 0;
  EXPECT_TRUE(SendPageData("page one", &written));
  EXPECT_EQ(written, 8u);
  // Type 100 outside device-record mode is page data as well.
  const std::string more = "+more";
  EXPECT_TRUE(Send(Record(100, more.data(), more.size()), &written));
  EXPECT_EQ(written, 5u);
  EXPECT_EQ(Output(), "page one+more");
}

// A sink that takes every byte it is given.
BOOL TakeAll(ULONG_PTR user, const BYTE* data, DWORD count, DWORD* taken) {
  reinterpret_cast<std::string*>(user)->append(reinterpret_cast<const char*>(data), count);
  *taken = count;
  return TRUE;
}

TEST_F(JobRecordsTest, DeviceRecordModeWithASinkDropsPageDataAndHandsDeviceDataOn) {
  settings_->LanguageWord |= 0x4000;
  StartJob();
  std::string taken;
  OutputSink sink{reinterpret_cast<ULONG_PTR>(&taken), TakeAll};
  AsJob(job_)->Sink = &sink;
  DWORD written = 0;
  EXPECT_TRUE(SendPageData("dropped", &written));
  EXPECT_EQ(written, 7u);
  const std::string data = "device";
  EXPECT_TRUE(Send(Record(100, data.data(), data.size()), &written));
  EXPECT_TRUE(Send(Record(100, nullptr, 0), &written));
  EXPECT_EQ(taken, "device");
  EXPECT_EQ(Output(), "");
  AsJob(job_)->Sink = nullptr;
}

// Nothing could take device records without a sink: the page data of the
// job is kept as printer bytes, device data too.
TEST_F(JobRecordsTest, DeviceRecordModeWithoutASinkKeepsPageData) {
  settings_->LanguageWord |= 0x4000;
  StartJob();
  DWORD written = 0;
  EXPECT_TRUE(SendPageData("kept", &written));
  EXPECT_EQ(written, 4u);
  const std::string data = "device";
  EXPECT_TRUE(Send(Record(100, data.data(), data.size()), &written));
  EXPECT_EQ(Output(), "keptdevice");
}

TEST_F(JobRecordsTest, PdlDeviceWriteWritesOnlyIntoAJobThisModuleHasOpen) {
  StartJob();
  DriverDevmode* copy = Context()->Settings;
  EXPECT_EQ(PDLDeviceWrite(copy, "PJL", 3), 1u);
  EXPECT_EQ(PDLDeviceWrite(copy, "x", 0), 0u);
  EXPECT_EQ(PDLDeviceWrite(copy, nullptr, 4), 0u);
  EXPECT_EQ(PDLDeviceWrite(nullptr, "x", 1), 0u);
  // A record that claims a context no job of this module has.
  std::vector<BYTE> foreign(sizeof(JobContext), 0);
  DriverDevmode forged = *copy;
  forged.OwnerContext = foreign.data();
  EXPECT_EQ(PDLDeviceWrite(&forged, "forged", 6), 0u);
  // A record that names the live job but is not its settings copy.
  forged.OwnerContext = Context();
  EXPECT_EQ(PDLDeviceWrite(&forged, "copied", 6), 0u);
  DrvSplEndDoc(job_);
  DrvSplClose(job_);
  job_ = nullptr;
  // The job is gone: its owner is refused as well.
  DriverDevmode after = *settings_;
  after.OwnerContext = forged.OwnerContext;
  EXPECT_EQ(PDLDeviceWrite(&after, "late", 4), 0u);
  EXPECT_EQ(Output(), "PJL");
}

}  // namespace
