// The job's hooks driven as the graphics module drives them: StartDoc, the
// records of DrvStartDoc, the page markers, EndDoc and Close.
#include "jobproc/job/spooler_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/job_printer.h"
#include "winplat/module_threads.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const std::string kStartPageMarker = "StartPage";
const std::string kEndPageMarker = "EndPage";

class SpoolerHooksTest : public JobPrinterTest {
 protected:
  BOOL StartPage() {
    return Send(Record(kRecordStartPage, kStartPageMarker.data(), kStartPageMarker.size()));
  }
  BOOL EndPage() {
    return Send(Record(kRecordEndPage, kEndPageMarker.data(), kEndPageMarker.size()));
  }
};

TEST_F(SpoolerHooksTest, StartDocMakesAJobOnlyForAPrinterThatAnswers) {
  EXPECT_EQ(DrvSplStartDoc(nullptr, 1), nullptr);
  job_ = DrvSplStartDoc(printer_, 7);
  ASSERT_NE(job_, nullptr);
  const JobHandle* job = AsJob(job_);
  EXPECT_EQ(std::memcmp(&job->Magic, "VQXJ", 4), 0);
  EXPECT_EQ(job->Printer, printer_);
  EXPECT_EQ(job->JobValue, 7);
  EXPECT_EQ(job->JobFlags, kJobStarted);
  EXPECT_EQ(job->DocumentName, nullptr);
  ASSERT_NE(job->Context, nullptr);
  EXPECT_NE(job->Context->LineBuffer, nullptr);
  EXPECT_NE(job->Context->SortFiles, nullptr);
  EXPECT_NE(job->Watermark, nullptr);
  EXPECT_EQ(job->Context->Writer.XLBuffer, job->Context->LineBuffer);
}

TEST_F(SpoolerHooksTest, StartDocLeavesNothingWhenABlockCannotBeHad) {
  // Each count lets one more allocation succeed: every failure on the way
  // answers none and leaves nothing behind; from the first job made on,
  // every later count makes one too.
  std::vector<bool> made;
  for (LONG allowed = 0; allowed < 24; ++allowed) {
    WinPlatTestFailAllocationAfter(allowed);
    HANDLE job = DrvSplStartDoc(printer_, 1);
    WinPlatTestFailAllocationAfter(-1);
    made.push_back(job != nullptr);
    DrvSplClose(job);
  }
  const auto first = std::find(made.begin(), made.end(), true);
  ASSERT_NE(first, made.end());
  // The printer information, the handle, the context, the watermark state,
  // the line buffer and the sort state each need their block.
  EXPECT_GE(first - made.begin(), 6);
  EXPECT_TRUE(std::all_of(first, made.end(), [](bool m) { return m; }));
}

TEST_F(SpoolerHooksTest, NoJobAnswersAsTheGraphicsModuleExpects) {
  EXPECT_TRUE(DrvSplStartPage(nullptr));
  EXPECT_TRUE(DrvSplEndPage(nullptr));
  EXPECT_FALSE(DrvSplEndDoc(nullptr));
  EXPECT_FALSE(DrvSplAbort(nullptr));
  DrvSplClose(nullptr);
  DWORD written = 0;
  BYTE record[3] = {kRecordPageData, 'a', 'b'};
  EXPECT_TRUE(DrvSplWritePrinter(nullptr, record, 3, &written));
  EXPECT_EQ(written, 3u);
}

TEST_F(SpoolerHooksTest, AJobWhoseSettingsNeverArriveDoesNothing) {
  job_ = DrvSplStartDoc(printer_, 1);
  ASSERT_NE(job_, nullptr);
  EXPECT_TRUE(DrvSplStartPage(job_));
  EXPECT_TRUE(DrvSplEndPage(job_));
  EXPECT_TRUE(DrvSplEndDoc(job_));
  EXPECT_EQ(plugin_.Log(), "");
  EXPECT_EQ(AsJob(job_)->JobFlags & kJobPluginStarted, 0u);
  EXPECT_EQ(Output(), "");
}

TEST_F(SpoolerHooksTest, TheFirstPageStartsThePluginDocumentOnce) {
  StartJob(u"Report");
  ASSERT_TRUE(StartPage());
  ASSERT_TRUE(EndPage());
  ASSERT_TRUE(SendSnapshot());
  ASSERT_TRUE(SendSettings());
  ASSERT_TRUE(StartPage());
  ASSERT_TRUE(EndPage());
  const std::string log = plugin_.Log();
  EXPECT_EQ(Count(log, "OEM_StartDoc"), 1u) << log;
  EXPECT_NE(log.find("doc=Report"), std::string::npos) << log;
  const JobHandle* job = AsJob(job_);
  EXPECT_NE(job->JobFlags & kJobPluginStarted, 0u);
  // The new settings copy carries the session of the document.
  ASSERT_NE(Context()->Settings, nullptr);
  EXPECT_EQ(Context()->Settings->PluginSession, job->SavedSession);
  EXPECT_EQ(Context()->Settings->SavedPluginSession, job->SavedOuterSession);
  EXPECT_EQ(Context()->Settings->PluginRecord, job->SavedPluginRecord);
  EXPECT_NE(job->SavedPluginRecord, nullptr);
  // The job's own state survives the snapshots between the pages.
  EXPECT_EQ(Context()->JobState & kJobPageInProgress, 0);
  EXPECT_NE(Context()->JobState & kJobPageStarted, 0);
  EXPECT_TRUE(DrvSplEndDoc(job_));
  EXPECT_EQ(Count(plugin_.Log(), "OEM_EndDoc"), 1u);
  EXPECT_NE(AsJob(job_)->JobFlags & kJobEndDocDone, 0u);
}

TEST_F(SpoolerHooksTest, APluginThatRefusesTheDocumentAbortsTheJob) {
  plugin_.Answers("OEM_StartDoc", "0");
  StartJob();
  EXPECT_FALSE(StartPage());
  EXPECT_NE(AsJob(job_)->JobFlags & kJobAborted, 0u);
  // The job stays refused: its later pages write nothing either.
  EXPECT_FALSE(StartPage());
  EXPECT_TRUE(EndPage());
  EXPECT_TRUE(DrvSplEndDoc(job_));
  const std::string log = plugin_.Log();
  EXPECT_EQ(Count(log, "OEM_StartDoc"), 1u) << log;
  EXPECT_EQ(Count(log, "OEM_AbortDoc"), 1u) << log;
  EXPECT_EQ(Output(), "");
}

TEST_F(SpoolerHooksTest, AbortEndsThePluginDocumentOnceAndEndDocStillRuns) {
  StartJob();
  ASSERT_TRUE(StartPage());
  const BOOL flags = DrvSplAbort(job_);
  EXPECT_EQ(static_cast<DWORD>(flags), kJobStarted | kJobPluginStarted | kJobAborted);
  EXPECT_EQ(AsJob(job_)->SavedPluginRecord, nullptr);
  EXPECT_TRUE(DrvSplEndDoc(job_));
  EXPECT_NE(AsJob(job_)->JobFlags & kJobEndDocDone, 0u);
  const std::string log = plugin_.Log();
  EXPECT_EQ(Count(log, "OEM_AbortDoc"), 1u) << log;
  // The abort closed the plug-in's document; it is not ended a second time.
  EXPECT_EQ(Count(log, "OEM_EndDoc"), 0u) << log;
}

TEST_F(SpoolerHooksTest, PluginDataPointsIntoTheCopyOnlyWhenTheRecordHasIt) {
  struct Case {
    WORD extraBeyondRecord;
    bool pluginData;
  };
  for (const Case c : {Case{0, false}, Case{16, true}}) {
    SCOPED_TRACE(c.extraBeyondRecord);
    job_ = DrvSplStartDoc(printer_, 1);
    ASSERT_NE(job_, nullptr);
    std::vector<BYTE> record(DriverDevmodeSize + c.extraBeyondRecord, 0);
    std::memcpy(record.data(), settings_.get(), DriverDevmodeSize);
    reinterpret_cast<DriverDevmode*>(record.data())->Public.dmDriverExtra =
        static_cast<WORD>(DriverDevmodeSize - 220 + c.extraBeyondRecord);
    ASSERT_TRUE(SendSnapshot());
    ASSERT_TRUE(Send(Record(kRecordSettings, record.data(), record.size())));
    ASSERT_TRUE(StartPage());
    DriverDevmode* copy = Context()->Settings;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->PluginData,
              c.pluginData ? reinterpret_cast<BYTE*>(copy) + DriverDevmodeSize : nullptr);
    DrvSplEndDoc(job_);
    DrvSplClose(job_);
    job_ = nullptr;
  }
}

TEST_F(SpoolerHooksTest, TheModuleExportsTheHooksAndSharesTheGlyphServerMutex) {
  HMODULE module =
      LoadLibraryW(WideText(std::string(DRV_BUILD_DIR) + "/modules/MELSKOqe.DLL").c_str());
  ASSERT_NE(module, nullptr);
  for (const char* name : {"DrvSplStartDoc", "DrvSplStartPage", "DrvSplEndPage", "DrvSplEndDoc",
                           "DrvSplClose", "DrvSplAbort", "DrvSplWritePrinter", "PDLDeviceWrite"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(GetProcAddress(module, name), nullptr);
  }
  HANDLE mutex = OpenMutexW(MUTEX_MODIFY_STATE, FALSE, u"{2BAA42C9-7715-4aa3-A613-7CC1EDE4D8CE}");
  EXPECT_NE(mutex, nullptr);
  if (mutex != nullptr) CloseHandle(mutex);
  FreeLibrary(module);
}

}  // namespace

namespace {

TEST_F(SpoolerHooksTest, CloseWithoutEndDocEndsThePluginDocument) {
  StartJob();
  ASSERT_TRUE(StartPage());
  DrvSplClose(job_);
  job_ = nullptr;
  const std::string log = plugin_.Log();
  EXPECT_EQ(Count(log, "OEM_AbortDoc"), 1u) << log;
  EXPECT_EQ(Count(log, "OEM_EndDoc"), 0u) << log;
}

TEST_F(SpoolerHooksTest, CloseAfterEndDocDoesNotEndItAgain) {
  StartJob();
  ASSERT_TRUE(StartPage());
  ASSERT_TRUE(DrvSplEndDoc(job_));
  DrvSplClose(job_);
  job_ = nullptr;
  const std::string log = plugin_.Log();
  EXPECT_EQ(Count(log, "OEM_EndDoc"), 1u) << log;
  EXPECT_EQ(Count(log, "OEM_AbortDoc"), 0u) << log;
}

}  // namespace

namespace {

// The job starts from the layout the graphics module's first snapshot
// brings; once it has laid out a page, its own pages-per-side value stays
// whatever later snapshots carry.
TEST_F(SpoolerHooksTest, TheJobKeepsTheLayoutItsFirstSnapshotBrings) {
  // A snapshot laying out `pages` a side, its page placed already (so the
  // job's own layout engine leaves it as it is).
  auto snapshot = [&](LONG pages) {
    std::vector<BYTE> bytes(sizeof(PDEV), 0);
    auto* device = reinterpret_cast<PDEV*>(bytes.data());
    device->Signature = kPdevSignature;
    device->PrinterHandle = printer_;
    device->Layout.PagesPerSide = pages;
    device->Layout.PageChecked = 1;
    device->Layout.ScaleUnit = 1000;
    device->Layout.Placement.ScaleX = device->Layout.Placement.ScaleY = 500;
    return Send(Record(kRecordDeviceState, bytes.data(), bytes.size()));
  };
  StartJob();
  // The settings ask for the same layout; this model has no paper to lay a
  // sheet out on, so the job keeps the snapshot's.
  settings_->NupSetting = static_cast<BYTE>((settings_->NupSetting & ~0x3F) | 4);
  ASSERT_TRUE(snapshot(4));
  ASSERT_TRUE(SendSettings());
  ASSERT_TRUE(DrvSplStartPage(job_));
  EXPECT_EQ(Context()->Layout.PagesPerSide, 4);
  ASSERT_TRUE(DrvSplEndPage(job_));
  ASSERT_TRUE(snapshot(2));
  ASSERT_TRUE(SendSettings());
  ASSERT_TRUE(DrvSplStartPage(job_));
  EXPECT_EQ(Context()->Layout.PagesPerSide, 4);
  ASSERT_TRUE(DrvSplEndPage(job_));
  ASSERT_TRUE(DrvSplEndDoc(job_));
}

}  // namespace
