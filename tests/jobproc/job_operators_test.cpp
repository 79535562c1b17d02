// The framing operators' bytes as the printer receives them, and the
// orientation and duplex mappings of a sheet.
#include "jobproc/framing/job_operators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/compiled/description_queries.h"
#include "support/job_printer.h"

namespace {

using Bytes = std::vector<BYTE>;

class JobOperatorsTest : public JobPrinterTest {
 protected:
  void SetUp() override {
    JobPrinterTest::SetUp();
    StartJob();
  }
  Bytes Printed() {
    const std::string text = Output();
    return Bytes(text.begin(), text.end());
  }
};

TEST_F(JobOperatorsTest, SessionAndDataSourceOperators) {
  XLBeginSession(Context(), 600, 1200, 0, 3);
  XLOpenDataSource(Context(), 0, 1);
  XLCloseDataSource(Context());
  XLEndSession(Context());
  const Bytes expected = {0xD1, 0x58, 0x02, 0xB0, 0x04, 0xF8, 0x89,  // UnitsPerMeasure
                          0xC0, 0x00, 0xF8, 0x86,                    // Measure inch
                          0xC0, 0x03, 0xF8, 0x8F,                    // ErrorReport
                          0x41,                                      // BeginSession
                          0xC0, 0x00, 0xF8, 0x88, 0xC0, 0x01, 0xF8, 0x82, 0x48, 0x49, 0x42};
  EXPECT_EQ(Printed(), expected);
}

TEST_F(JobOperatorsTest, EndPageCommentAndTheEndOfTheStream) {
  XLEndPage(Context(), 3);
  const std::string note = "set";
  XLComment(Context(), reinterpret_cast<const BYTE*>(note.data()), note.size());
  EndJobStream(Context());
  const Bytes expected = {0xC1, 0x03, 0x00, 0xF8, 0x31, 0x44, 0xC8, 0xC0, 0x03, 's', 'e', 't', 0xF8,
                          0x81, 0x47, 0x49, 0x42, 0x1B, '%',  '-',  '1',  '2',  '3', '4', '5', 'X'};
  EXPECT_EQ(Printed(), expected);
}

TEST_F(JobOperatorsTest, PageOriginTakesTheSmallestTypeThatHoldsBoth) {
  XLSetPageOrigin(Context(), 10, 200);
  XLSetPageOrigin(Context(), 10, 300);
  XLSetPageOrigin(Context(), -1, 0);
  const Bytes expected = {0xD0, 10,   200,  0xF8, 0x2A, 0x75, 0xD3, 10,   0,    0x2C, 0x01,
                          0xF8, 0x2A, 0x75, 0xD3, 0xFF, 0xFF, 0x00, 0x00, 0xF8, 0x2A, 0x75};
  EXPECT_EQ(Printed(), expected);
}

TEST_F(JobOperatorsTest, PopsNeverOutnumberPushes) {
  XLPopGS(Context());
  XLPushGS(Context());
  XLPushGS(Context());
  XLPopGS(Context());
  XLPopGS(Context());
  XLPopGS(Context());
  EXPECT_EQ(Context()->PushDepth, 0);
  EXPECT_EQ(Printed(), (Bytes{0x61, 0x61, 0x60, 0x60}));
}

TEST_F(JobOperatorsTest, OrientationOfASheet) {
  struct Case {
    LONG orientation, rotate180;
    bool swapLandscape;
    BYTE expected;
  };
  const Case cases[] = {
      {1, 0, false, 0}, {2, 0, false, 1}, {1, 1, false, 2}, {2, 1, false, 3},
      {2, 0, true, 3},  {2, 1, true, 1},  {1, 0, true, 0},  {1, 1, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.orientation << "/" << c.rotate180 << "/" << c.swapLandscape);
    Context()->Settings->HookFlags = c.swapLandscape ? 0x08 : 0;
    EXPECT_EQ(GetXLOrientation(Context(), c.orientation, c.rotate180), c.expected);
  }
}

TEST_F(JobOperatorsTest, DuplexModeAndBinding) {
  EXPECT_EQ(GetDuplexPageMode(0), 0);
  EXPECT_EQ(GetDuplexPageMode(1), 0);
  EXPECT_EQ(GetDuplexPageMode(2), 2);
  EXPECT_EQ(GetDuplexPageMode(3), 1);
  // Long-edge duplex binds a portrait page vertically, a landscape one not.
  EXPECT_EQ(DuplexBinding(GetDuplexPageMode(2), 0), 1);
  EXPECT_EQ(DuplexBinding(GetDuplexPageMode(2), 1), 0);
  EXPECT_EQ(DuplexBinding(GetDuplexPageMode(3), 1), 1);
  EXPECT_EQ(DuplexBinding(GetDuplexPageMode(3), 2), 0);
}

TEST_F(JobOperatorsTest, ANewJobKnowsNoSheetAttributes) {
  const PageSetupRecord& cache = Context()->SheetSetup;
  EXPECT_EQ(cache.PaperId, -1);
  EXPECT_EQ(cache.Source, -1);
  EXPECT_EQ(cache.Destination, -1);
  EXPECT_EQ(cache.Duplex, -1);
  EXPECT_EQ(cache.SheetPaperBlock[4], -1);
}

}  // namespace

namespace {

TEST_F(JobOperatorsTest, BeginPageSendsTheSourceOnlyWhenItChanges) {
  PageSetupRecord setup{};
  setup.Orientation = 1;
  setup.Duplex = 2;
  setup.Source = 4;
  setup.Destination = 1;
  setup.PaperIndex = 0;
  EmitBeginPage(Context(), &setup);
  setup.Orientation = 2;
  EmitBeginPage(Context(), &setup);
  setup.Duplex = 1;
  setup.Source = 5;
  EmitBeginPage(Context(), &setup);
  // This printer's description names no paper: its MediaSize text is empty.
  const Bytes media = {0xC8, 0xC0, 0x00, 0xF8, 0x25};
  Bytes expected;
  auto add = [&expected](const Bytes& bytes) {
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  };
  // Portrait, long-edge duplex: vertical binding; the first page sends the source.
  add({0xC0, 0x00, 0xF8, 0x28});
  add(media);
  add({0xC0, 0x04, 0xF8, 0x26, 0xC0, 0x01, 0xF8, 0x24, 0xC0, 0x01, 0xF8, 0x35, 0x43});
  // Landscape, same tray: no source, horizontal binding.
  add({0xC0, 0x01, 0xF8, 0x28});
  add(media);
  add({0xC0, 0x01, 0xF8, 0x24, 0xC0, 0x00, 0xF8, 0x35, 0x43});
  // Simplex from another tray.
  add({0xC0, 0x01, 0xF8, 0x28});
  add(media);
  add({0xC0, 0x05, 0xF8, 0x26, 0xC0, 0x01, 0xF8, 0x24, 0xC0, 0x00, 0xF8, 0x34, 0x43});
  EXPECT_EQ(Printed(), expected);
  EXPECT_EQ(Context()->SheetSetup.Source, 5);
  EXPECT_EQ(Context()->SheetSetup.Destination, 1);
}

}  // namespace

namespace {

// BeginPage's media on a model with one paper and a custom paper size.
class JobOperatorsMediaTest : public JobOperatorsTest {
 protected:
  void SetUp() override {
    descriptionText_ = kSmallModelDescription;
    JobOperatorsTest::SetUp();
  }
  // The description's custom paper, as the settings' paper index names it.
  int CustomPaperIndex() {
    for (int i = 0; i < 4; ++i)
      if (IsCustomPaperIndex(Context()->Settings, i) != 0) return i;
    return -1;
  }
};

TEST_F(JobOperatorsMediaTest, ACustomPaperIsSentBySizeInTenthsOfAMillimetre) {
  const int custom = CustomPaperIndex();
  ASSERT_GE(custom, 0);
  PageSetupRecord setup{};
  setup.Orientation = 1;
  setup.Duplex = 1;
  setup.Source = 1;
  setup.Destination = 1;
  setup.PaperIndex = custom;
  setup.PaperWidth = 2100;
  setup.PaperLength = 2970;
  EmitBeginPage(Context(), &setup);
  // The named paper after it: its value text, no size.
  setup.PaperIndex = 0;
  setup.PaperWidth = setup.PaperLength = 0;
  EmitBeginPage(Context(), &setup);
  // A custom size too large for 16 bits is not cut into another size.
  setup.PaperIndex = custom;
  setup.PaperWidth = 70000;
  setup.PaperLength = 2970;
  EmitBeginPage(Context(), &setup);
  const Bytes expected = {
      0xC0, 0x00, 0xF8, 0x28,                    // Orientation portrait
      0xD1, 0x34, 0x08, 0x9A, 0x0B, 0xF8, 0x2F,  // CustomMediaSize (2100, 2970)
      0xC0, 0x02, 0xF8, 0x30,                    // CustomMediaSizeUnits 0.1 mm
      0xC0, 0x01, 0xF8, 0x26,                    // MediaSource, the first time
      0xC0, 0x01, 0xF8, 0x24,                    // MediaDestination
      0xC0, 0x00, 0xF8, 0x34, 0x43,              // SimplexPageMode, BeginPage
      0xC0, 0x00, 0xF8, 0x28, 0xC8, 0xC0, 0x02, 'A',  '4',  0xF8, 0x25,  // MediaSize "A4"
      0xC0, 0x01, 0xF8, 0x24, 0xC0, 0x00, 0xF8, 0x34, 0x43, 0xC0, 0x00, 0xF8, 0x28,
      0xD1, 0xFF, 0xFF, 0x9A, 0x0B, 0xF8, 0x2F,  // the width held to 65535
      0xC0, 0x02, 0xF8, 0x30, 0xC0, 0x01, 0xF8, 0x24, 0xC0, 0x00, 0xF8, 0x34, 0x43};
  EXPECT_EQ(Printed(), expected);
}

}  // namespace

namespace {

// BeginPage's media on a model whose custom print area is a paper of its
// own: a paper without a media name.
class JobOperatorsPrintAreaTest : public JobOperatorsTest {
 protected:
  void SetUp() override {
    descriptionText_ = kSmallModelDescription +
                       "*CustomPrintSize CustomPrint/Custom Print Area: \"144 144 830 1212\"\n"
                       "*DefaultCustomPrintSize: 588 768\n"
                       "*CustomPrintMargins: 6 6 6 6\n";
    JobOperatorsTest::SetUp();
  }
  // The first paper the description gives no value text.
  int UnnamedPaperIndex() {
    for (int i = 0; i < 4; ++i) {
      char value[41] = {};
      LONG width = 0;
      DriverDevmode* settings = Context()->Settings;
      if (IsCustomPaperIndex(settings, i) == 0 &&
          GetPaperArea(settings, i, &width, nullptr, nullptr, nullptr, nullptr, nullptr, 1) != 0 &&
          (GetPaperValue(settings, i, value, 40), value[0] == 0))
        return i;
    }
    return -1;
  }
};

TEST_F(JobOperatorsPrintAreaTest, APaperWithoutAMediaNameIsSentBySize) {
  const int unnamed = UnnamedPaperIndex();
  ASSERT_GE(unnamed, 0);
  PageSetupRecord setup{};
  setup.Orientation = 1;
  setup.Duplex = 1;
  setup.Source = 1;
  setup.Destination = 1;
  setup.PaperIndex = unnamed;
  // No size in the setup: the paper's own, 588 by 768 points.
  EmitBeginPage(Context(), &setup);
  // A size in the setup is the one sent.
  setup.PaperWidth = 2100;
  setup.PaperLength = 2970;
  EmitBeginPage(Context(), &setup);
  // A named paper keeps its name.
  setup.PaperIndex = 0;
  EmitBeginPage(Context(), &setup);
  const Bytes expected = {
      0xC0, 0x00, 0xF8, 0x28,                    // Orientation portrait
      0xD1, 0x1A, 0x08, 0x95, 0x0A, 0xF8, 0x2F,  // CustomMediaSize (2074, 2709)
      0xC0, 0x02, 0xF8, 0x30,                    // CustomMediaSizeUnits 0.1 mm
      0xC0, 0x01, 0xF8, 0x26,                    // MediaSource, the first time
      0xC0, 0x01, 0xF8, 0x24,                    // MediaDestination
      0xC0, 0x00, 0xF8, 0x34, 0x43,              // SimplexPageMode, BeginPage
      0xC0, 0x00, 0xF8, 0x28,
      0xD1, 0x34, 0x08, 0x9A, 0x0B, 0xF8, 0x2F,  // CustomMediaSize (2100, 2970)
      0xC0, 0x02, 0xF8, 0x30, 0xC0, 0x01, 0xF8, 0x24, 0xC0, 0x00, 0xF8, 0x34, 0x43,
      0xC0, 0x00, 0xF8, 0x28, 0xC8, 0xC0, 0x02, 'A',  '4',  0xF8, 0x25,  // MediaSize "A4"
      0xC0, 0x01, 0xF8, 0x24, 0xC0, 0x00, 0xF8, 0x34, 0x43};
  EXPECT_EQ(Printed(), expected);
}

}  // namespace
