// The places where a job hands over to the job layout and the sort files:
// the job's sheet layout set up again from its own settings at its first
// page, and the sort files seen through the job's output.
#include "jobproc/job/job_seams.h"

#include <gtest/gtest.h>

#include <vector>

#include "jobproc/sort/sort_files.h"
#include "support/job_printer.h"

namespace {

class JobSeamsTest : public JobPrinterTest {
 protected:
  // A snapshot whose layout has `pagesPerSide` and no placement of its own.
  BOOL SendLayoutSnapshot(LONG pagesPerSide) {
    std::vector<BYTE> pdev(sizeof(PDEV), 0);
    auto* device = reinterpret_cast<PDEV*>(pdev.data());
    device->Signature = kPdevSignature;
    device->PrinterHandle = printer_;
    device->Layout.PagesPerSide = pagesPerSide;
    return Send(Record(kRecordDeviceState, pdev.data(), pdev.size()));
  }
};

// The job's first page sets its layout up again from its own settings, not
// from the snapshot: one page a side needs no layout, whatever the snapshot
// says. A grid whose sheet this model cannot lay out (it has no paper) keeps
// the snapshot's layout, which the graphics module drew the pages for. The
// laid-out cases are printed end to end (tests/e2e).
TEST_F(JobSeamsTest, TheFirstPageSetsTheJobsLayoutUpFromItsSettings) {
  struct Case {
    BYTE pages;  // NupSetting's pages per side
    LONG expected;
  };
  const Case cases[] = {{1, -1}, {2, 3}, {4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.pages});
    if (job_ != nullptr) DrvSplClose(job_);
    job_ = DrvSplStartDoc(printer_, 1);
    ASSERT_NE(job_, nullptr);
    settings_->NupSetting = static_cast<BYTE>((settings_->NupSetting & ~0x3F) | c.pages);
    ASSERT_TRUE(SendLayoutSnapshot(3));
    ASSERT_TRUE(SendSettings());
    ASSERT_TRUE(DrvSplStartPage(job_));
    EXPECT_EQ(Context()->Layout.PagesPerSide, c.expected);
    // The writer state lent to the layout engine is the job's again.
    EXPECT_EQ(Context()->Writer.Devmode, nullptr);
    ASSERT_TRUE(DrvSplEndPage(job_));
    ASSERT_TRUE(DrvSplEndDoc(job_));
  }
}

TEST_F(JobSeamsTest, TheSortJobWritesThroughTheJobsOutput) {
  StartJob();
  SortJobContext sort = MakeSortJob(Context());
  EXPECT_EQ(sort.SortFiles, Context()->SortFiles);
  EXPECT_EQ(sort.Layout, &Context()->Layout);
  EXPECT_EQ(sort.Owner, Context());
  ASSERT_NE(sort.JobWrite, nullptr);
  const BYTE bytes[] = {'o', 'k'};
  EXPECT_EQ(sort.JobWrite(sort.Sink, bytes, sizeof bytes), 1);
  EXPECT_EQ(Output(), "ok");
}

}  // namespace
