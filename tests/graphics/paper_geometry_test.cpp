// Paper geometry of the sample model's papers and custom sizes, worked out
// by hand from its paper lines (lengths in 1/720 inch: points x 10,
// truncated).
#include "graphics/render/layout/paper_geometry.h"

#include <gtest/gtest.h>

#include "graphics/support/sample_device.h"

namespace {

using devtest::SampleDevice;
using devtest::SettingsBytes;

// Setting this bit in FeatureFlags makes the printable area the whole sheet, with both offsets
// zero.
constexpr DWORD kFullBleed = 0x2000000;

// Each test starts from settings that already hold the loaded model description, so it changes
// just the fields it is about.
class PaperGeometryTest : public SampleDevice {
 protected:
  void SetUp() override {
    SampleDevice::SetUp();
    settings_.get()->PrinterHandle = printer_.handle();
    // The description is loaded through the settings, so the printer handle is set first. A fatal
    // failure here makes gtest skip the test body, so no test runs on an unloaded model.
    ASSERT_EQ(LoadPrinterDescription(settings_.get(), path_.c_str()), 1);
  }
  DriverDevmode* s() { return settings_.get(); }
  SettingsBytes settings_;
};

struct GeometryCase {
  const char* name;
  int paper;
  int orientation;
  DWORD featureFlags;
  PaperGeometry expected;
};

// Pixel sizes correspond to 600 per inch, truncated: Letter's printable width 6000 - 120 = 5880
// gives 5880 x 600 / 720 = 4900, and A4 landscape's 8120 gives 6766.
const GeometryCase kCases[] = {
    // Letter 6120 x 7920, printable 120 120 6000 7800.
    {"LetterPortrait", devtest::kLetter, 1, 0, {6120, 7920, 5880, 7680, 120, 120, 4900, 6400, {}}},
    // Landscape: the turned area 144 120 5976 7800, exchanged to the page.
    {"LetterLandscape", devtest::kLetter, 2, 0, {7920, 6120, 7680, 5832, 120, 144, 6400, 4860, {}}},
    // Full bleed: the whole paper; the pixels stay the printable page's.
    {"LetterFullBleed",
     devtest::kLetter,
     1,
     kFullBleed,
     {6120, 7920, 6120, 7920, 0, 0, 4900, 6400, {}}},
    // A4 portrait pixels come from the description's page pixel table.
    {"A4Portrait", devtest::kA4, 1, 0, {5953, 8419, 5713, 8179, 120, 120, 4760, 6815, {}}},
    {"A4Landscape", devtest::kA4, 2, 0, {8419, 5953, 8120, 5650, 180, 120, 6766, 4708, {}}},
};

TEST_F(PaperGeometryTest, DescriptionPapersInBothOrientationsAndFullBleed) {
  for (const GeometryCase& c : kCases) {
    SCOPED_TRACE(c.name);
    s()->FeatureFlags = c.featureFlags;
    // Zeroed for each case because the comparison below covers the whole struct, including the
    // last member, which the table expects to be zero.
    PaperGeometry g{};
    ASSERT_EQ(ComputePaperGeometry(s(), &g, c.paper, 0, c.orientation), 1);
    EXPECT_EQ(std::memcmp(&g, &c.expected, sizeof g), 0)
        << g.Width << " " << g.Height << " " << g.PrintableWidth << " " << g.PrintableHeight << " "
        << g.Left << " " << g.Top << " " << g.PixelWidth << " " << g.PixelHeight;
  }
}

// Width and height are given as 8640 x 6120, so portrait has to swap them and landscape has to
// keep them.
TEST_F(PaperGeometryTest, CustomSizeTakesTheSmallerSideAsWidth) {
  s()->CustomWidth = 8640;
  s()->CustomHeight = 6120;
  PaperGeometry portrait{}, landscape{};
  ASSERT_EQ(ComputeCustomPaperGeometry(s(), &portrait, 1, 0), 1);
  EXPECT_EQ(portrait.Width, 6120);
  EXPECT_EQ(portrait.Height, 8640);
  EXPECT_EQ(portrait.PrintableWidth, 6120 - 240);
  EXPECT_EQ(portrait.Left, 120);
  ASSERT_EQ(ComputeCustomPaperGeometry(s(), &landscape, 2, 0), 1);
  EXPECT_EQ(landscape.Width, 8640);
  EXPECT_EQ(landscape.Height, 6120);
  EXPECT_EQ(landscape.PrintableHeight, 6120 - 240);

  // Full bleed drops the custom margins; slot 3 never has any.
  s()->FeatureFlags = kFullBleed;
  // Reuses the portrait result from above, so Left must really be rewritten from 120 to 0.
  ASSERT_EQ(ComputeCustomPaperGeometry(s(), &portrait, 1, 0), 1);
  EXPECT_EQ(portrait.PrintableWidth, 6120);
  EXPECT_EQ(portrait.Left, 0);
  // The flag is cleared first, so the missing margins of slot 3 can't be put down to full bleed.
  s()->FeatureFlags = 0;
  s()->SizeSlots.Width[3] = 3000;
  s()->SizeSlots.Height[3] = 2000;
  ASSERT_EQ(ComputeCustomPaperGeometry(s(), &portrait, 1, 3), 1);
  EXPECT_EQ(portrait.Width, 2000);
  EXPECT_EQ(portrait.PrintableHeight, 3000);
  EXPECT_EQ(portrait.Top, 0);
}

TEST_F(PaperGeometryTest, MarginsThatLeaveNoPageFail) {
  // 200 - 2 x 120 = -40, so no printable width is left and the call returns 0.
  s()->CustomWidth = 200;  // less than the two margins of 120
  s()->CustomHeight = 6120;
  PaperGeometry g{};
  EXPECT_EQ(ComputeCustomPaperGeometry(s(), &g, 1, 0), 0);
  EXPECT_EQ(ComputeCustomPaperGeometry(s(), &g, 1, 5), 0);
}

// A custom paper reached by its index gets pixels computed from the custom size: (6120 - 240) x
// 600 / 720 = 4900 and (8640 - 240) x 600 / 720 = 7000.
TEST_F(PaperGeometryTest, CustomPaperThroughTheDescriptionPaper) {
  s()->CustomWidth = 6120;
  s()->CustomHeight = 8640;
  PaperGeometry g{};
  ASSERT_EQ(ComputePaperGeometry(s(), &g, devtest::kUserDefined, 0, 1), 1);
  EXPECT_EQ(g.Height, 8640);
  EXPECT_EQ(g.PixelWidth, 4900);
  EXPECT_EQ(g.PixelHeight, 7000);
}

TEST_F(PaperGeometryTest, NonzeroPaperIdOverridesTheIndex) {
  PaperGeometry byIndex{}, byId{};
  ASSERT_EQ(ComputePaperGeometry(s(), &byIndex, devtest::kLetter, 0, 1), 1);
  // Index and id disagree on purpose: the index says A4, the id says Letter. Width 6120 below
  // confirms Letter won, since A4 would give 5953.
  ASSERT_EQ(ComputePaperGeometry(s(), &byId, devtest::kA4, GetPaperId(s(), devtest::kLetter), 1),
            1);
  EXPECT_EQ(std::memcmp(&byIndex, &byId, sizeof byId), 0);
  EXPECT_EQ(byId.Width, 6120);
}

TEST_F(PaperGeometryTest, CustomPaperIsFoundByIndexOrId) {
  EXPECT_EQ(IsCustomPaper(s(), devtest::kUserDefined, 0), 1);
  EXPECT_EQ(IsCustomPaper(s(), devtest::kLetter, 0), 0);
  // The index stays 0 in both id lookups, so the differing answers can come from the id alone.
  EXPECT_EQ(IsCustomPaper(s(), 0, GetPaperId(s(), devtest::kUserDefined)), 1);
  EXPECT_EQ(IsCustomPaper(s(), 0, GetPaperId(s(), devtest::kLetter)), 0);
}

TEST_F(PaperGeometryTest, CurrentIndexFollowsThePaperSize) {
  s()->PaperIndex = devtest::kLetter;
  s()->Public.dmPaperSize = static_cast<SHORT>(GetPaperId(s(), devtest::kLetter));
  EXPECT_EQ(GetCurrentPaperIndex(s()), devtest::kLetter);
  // PaperIndex still says Letter here, so a result of 4 shows that the paper size decides when the
  // two disagree.
  s()->Public.dmPaperSize = static_cast<SHORT>(GetPaperId(s(), 4));
  EXPECT_EQ(GetCurrentPaperIndex(s()), 4);
}

}  // namespace
