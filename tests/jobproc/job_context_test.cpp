// What every hook of a job shares: the set of jobs the module has open, and
// the owner reader that lets the settings identifiers read a job's layout
// through its settings copy.
#include "jobproc/job/job_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/job_printer.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

class JobContextTest : public JobPrinterTest {
 protected:
  void SetUp() override {
    JobPrinterTest::SetUp();
    // As the module's process attach does.
    ASSERT_TRUE(RegisterOwnerLayoutReader(ReadJobOwnerLayout));
  }
  void TearDown() override {
    UnregisterOwnerLayoutReader(ReadJobOwnerLayout);
    JobPrinterTest::TearDown();
  }
  static std::vector<uint32_t> OwnerIds(DriverDevmode* record) {
    return {GetLowSetting(record, 55).value, GetLowSetting(record, 117).value,
            GetLowSetting(record, 118).value};
  }
};

TEST_F(JobContextTest, ALiveJobsCopyAnswersFromTheJobsLayout) {
  StartJob();
  JobContext* context = Context();
  DriverDevmode* copy = context->Settings;
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->OwnerContext, context);
  copy->Public.dmDuplex = 3;  // short edge
  copy->Public.dmOrientation = 1;
  copy->OrientationBits = 0;
  context->Layout.Setup.Duplex = 2;  // long edge
  context->Layout.Setup.Orientation = 2;
  struct Case {
    const char* what;
    LONG pagesPerSide;
    DWORD pagesSent;
    std::vector<uint32_t> ids;
  };
  const Case cases[] = {
      {"two per side, first page", 2, 0, {1, 3, 1}},
      {"one per side, fourth page", 1, 3, {4, 3, 1}},
      {"layout of 0 pages per side is still a layout", 0, 9, {10, 3, 1}},
      {"no layout: the record's own", -1, 9, {10, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    context->Layout.PagesPerSide = c.pagesPerSide;
    context->Writer.DocumentPageCount = c.pagesSent;
    EXPECT_EQ(OwnerIds(copy), c.ids);
  }
}

TEST_F(JobContextTest, AForeignOrEndedJobIsNoOwner) {
  const std::vector<uint32_t> noOwner{1, kNone, kNone};
  StartJob();
  JobContext* context = Context();
  context->Layout.PagesPerSide = 2;
  context->Layout.Setup.Duplex = 2;
  context->Layout.Setup.Orientation = 2;
  auto record = std::make_unique<DriverDevmode>(*context->Settings);
  EXPECT_EQ(OwnerIds(record.get()), (std::vector<uint32_t>{1, 3, 1})) << "live job";

  // A block laid out as a job context that no job of this module has.
  std::vector<BYTE> bytes(sizeof(JobContext), 0);
  auto* foreign = reinterpret_cast<JobContext*>(bytes.data());
  foreign->Layout = context->Layout;
  foreign->Writer.DocumentPageCount = 5;
  record->OwnerContext = foreign;
  EXPECT_EQ(OwnerIds(record.get()), noOwner) << "foreign context";
  EXPECT_FALSE(IsLiveJobContext(foreign));

  record->OwnerContext = context;
  DrvSplEndDoc(job_);
  DrvSplClose(job_);
  job_ = nullptr;
  EXPECT_FALSE(IsLiveJobContext(context));
  EXPECT_EQ(OwnerIds(record.get()), noOwner) << "ended job";
}

TEST_F(JobContextTest, WithoutTheModulesReaderNoJobIsAnOwner) {
  StartJob();
  DriverDevmode* copy = Context()->Settings;
  Context()->Layout.PagesPerSide = 2;
  UnregisterOwnerLayoutReader(ReadJobOwnerLayout);
  EXPECT_EQ(OwnerIds(copy), (std::vector<uint32_t>{1, kNone, kNone}));
}

}  // namespace
