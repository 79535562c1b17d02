// The layout record: its initialisation and copy, the layout kinds, and the
// kind and FlagsWord that SetupLayout leaves for a few settings.
#include "graphics/render/layout/layout_state.h"

#include <gtest/gtest.h>

#include "graphics/render/device/device_state.h"
#include "graphics/support/sample_device.h"

namespace {

using devtest::SampleDevice;
using devtest::SettingsBytes;

TEST(LayoutStateInit, InitLayoutSetsItsDefaults) {
  LayoutState layout;
  std::memset(static_cast<void*>(&layout), 0x5A, sizeof layout);
  InitLayout(&layout, 0);
  EXPECT_EQ(layout.PagesPerSide, 1);
  EXPECT_EQ(layout.PlacementRef, &layout.Placement);
  EXPECT_EQ(layout.ScaleUnit, 1000);
  EXPECT_EQ(layout.InitScale[0], 1000);
  EXPECT_EQ(layout.InitScale[1], 1000);
  EXPECT_EQ(layout.FlagsWord, 0u);
  const BYTE* tiles = reinterpret_cast<const BYTE*>(&layout.PosterTiles);
  for (size_t i = 0; i < sizeof layout.PosterTiles; ++i) ASSERT_EQ(tiles[i], 0) << i;
  InitLayout(&layout, -3);
  EXPECT_EQ(layout.PagesPerSide, -1);
  InitLayout(&layout, 4);
  EXPECT_EQ(layout.PagesPerSide, 4);
}

TEST(LayoutStateInit, CopyPointsThePlacementAtItsOwnRecord) {
  LayoutState a, b;
  InitLayout(&a, 2);
  a.Placement.ScaleX = 500;
  a.FlagsWord = 0x801;
  CopyLayoutState(&b, &a);
  EXPECT_EQ(b.PlacementRef, &b.Placement);
  EXPECT_EQ(b.Placement.ScaleX, 500);
  EXPECT_EQ(b.FlagsWord, 0x801u);
  EXPECT_EQ(
      std::memcmp(&b.LaidOutPages, &a.LaidOutPages, sizeof a - offsetof(LayoutState, LaidOutPages)),
      0);
}

struct KindCase {
  WORD layoutKind;
  WORD optionBitsC;
  LayoutKindRule expected;
};

TEST(LayoutStateKinds, EveryLayoutKindSetting) {
  const KindCase cases[] = {
      {0, 0, {0, 0, 0}},     {3, 0, {3, 0, 0}}, {4, 0, {4, 0, 0}},  {5, 0, {1, 1, 0}},
      {6, 0, {4, 1, 0}},     {7, 0, {7, 0, 0}}, {8, 0, {8, 0, 1}},  {9, 0, {9, 0, 0}},
      {9, 4, {11, 0, 0}},    {9, 1, {9, 0, 0}}, {10, 0, {9, 1, 0}}, {11, 0, {11, 0, 0}},
      {0x105, 0, {1, 1, 0}},  // only the low byte counts
  };
  for (const KindCase& c : cases) {
    SettingsBytes s;
    s.get()->LayoutKind = c.layoutKind;
    s.get()->OptionBitsC = c.optionBitsC;
    const LayoutKindRule r = LayoutKindOf(s.get());
    EXPECT_EQ(r.Kind, c.expected.Kind) << c.layoutKind;
    EXPECT_EQ(r.VariantA, c.expected.VariantA) << c.layoutKind;
    EXPECT_EQ(r.VariantB, c.expected.VariantB) << c.layoutKind;
  }
}

TEST(LayoutStateAngles, QuadrantsAndQuarterTurns) {
  EXPECT_EQ(AngleToQuadrant(-90), 3);
  EXPECT_EQ(AngleToQuadrant(450), 1);
  EXPECT_EQ(AngleToQuadrant(-360), 0);
  EXPECT_EQ(AngleToQuadrant(89), 0);
  EXPECT_EQ(AngleToQuadrant(180), 2);
  const LayoutPoint p{3, 5};
  EXPECT_EQ(RotatePointQuarter(p, 0).x, 3);
  EXPECT_EQ(RotatePointQuarter(p, 1).x, -5);
  EXPECT_EQ(RotatePointQuarter(p, 1).y, 3);
  EXPECT_EQ(RotatePointQuarter(p, 2).x, -3);
  EXPECT_EQ(RotatePointQuarter(p, 2).y, -5);
  EXPECT_EQ(RotatePointQuarter(p, 3).x, 5);
  EXPECT_EQ(RotatePointQuarter(p, 3).y, -3);
}

class LayoutSetup : public SampleDevice {
 protected:
  // A device on `settings`, with its layout set up as at the document start.
  PDEV* SetUpLayout(SettingsBytes& settings, int* result) {
    Store(settings);
    PDEV* pdev = Enable();
    if (pdev == nullptr) return nullptr;
    InitLayout(&pdev->Layout, pdev->Devmode->NupSetting & 0x3F);
    *result = SetupLayout(pdev);
    return pdev;
  }
};

TEST_F(LayoutSetup, OnePageWithoutOptionsIsNoLayout) {
  SettingsBytes settings;
  int result = 0;
  PDEV* pdev = SetUpLayout(settings, &result);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(pdev->Layout.PagesPerSide, -1);
  EXPECT_EQ(pdev->Layout.FlagsWord, 0u);
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
}

// A front cover is an insert sheet of its own: it lays out no page.
TEST_F(LayoutSetup, AFrontCoverLeavesThePagesAsTheyAre) {
  struct Case {
    BYTE pages;
    WORD coverWordA;
    LONG pagesPerSide;
  };
  for (const Case& c : {Case{1, 0x1000, -1}, Case{1, 0x1105, -1}, Case{4, 0x1000, 4}}) {
    SCOPED_TRACE(::testing::Message() << int{c.pages} << " " << c.coverWordA);
    SettingsBytes settings;
    settings.get()->NupSetting = c.pages;
    settings.get()->CoverWordA = c.coverWordA;
    int result = 0;
    PDEV* pdev = SetUpLayout(settings, &result);
    ASSERT_NE(pdev, nullptr);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(pdev->Layout.PagesPerSide, c.pagesPerSide);
    EXPECT_EQ(pdev->Layout.FlagsWord, 0u);
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
  }
}

TEST_F(LayoutSetup, TwoPagesPerSideWithoutKindNeedNoReordering) {
  SettingsBytes settings;
  settings.get()->NupSetting = 2;
  int result = 0;
  PDEV* pdev = SetUpLayout(settings, &result);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(pdev->Layout.PagesPerSide, 2);
  EXPECT_EQ(pdev->Layout.FlagsWord, 0u);
  // The sheet is the page's paper (A4 at 600 dpi), turned to landscape for
  // two cells.
  EXPECT_EQ(pdev->Layout.SheetPaper.PixelWidth, 6766);
  EXPECT_EQ(pdev->Layout.Setup.PaperIndex, devtest::kA4);
  EXPECT_EQ(pdev->Layout.Setup.Orientation, 2);
  EXPECT_EQ(pdev->Layout.Setup.PrintableLeft, 150);
  EXPECT_EQ(pdev->Layout.Setup.PagesPerSide, 2);
  EXPECT_EQ(pdev->Layout.Setup.DuplexAllowed, 0);
  // The record carries no paper size of its own: A4's 5953 x 8419 / 720 inch.
  EXPECT_EQ(pdev->Layout.Setup.PaperWidth, 2100);
  EXPECT_EQ(pdev->Layout.Setup.PaperLength, 2970);
  EXPECT_EQ(pdev->Layout.Setup.SheetPaperBlock[3], 2100);
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
}

TEST_F(LayoutSetup, BookletKindForcesDuplexAndTakesItsOrderFromTheBin) {
  SettingsBytes settings;
  settings.get()->LayoutKind = 5;  // booklet, variant A
  int result = 0;
  PDEV* pdev = SetUpLayout(settings, &result);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(pdev->Layout.PagesPerSide, 2);
  EXPECT_EQ(pdev->Layout.FlagsWord & kLayoutKindMask, 1u);
  EXPECT_EQ(pdev->Layout.VariantA, 1);
  // Long-edge duplex of the portrait pages is the short edge of the
  // landscape sheet that holds two of them.
  EXPECT_EQ(pdev->Layout.Setup.Duplex, 3);
  EXPECT_EQ(pdev->Layout.Setup.DuplexAllowed, 1);
  EXPECT_EQ(pdev->Layout.Sheet.PageFrames, 0);
  // The bin's stapling and stacking decide the two order bits.
  DriverDevmode* s = pdev->Devmode;
  const int fromBottom = IsBinStapleFromBottom(s, s->OutputBinIndex);
  const int reverse = IsBinReverseOrder(s, s->OutputBinIndex);
  EXPECT_EQ((pdev->Layout.FlagsWord & kLayoutReverseSheets) != 0, fromBottom == 0);
  EXPECT_EQ((pdev->Layout.FlagsWord & kLayoutReverseSides) != 0, fromBottom == reverse);
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
}

TEST_F(LayoutSetup, BinderKindAndBlankSidePass) {
  SettingsBytes settings;
  settings.get()->LayoutKind = 9;
  settings.get()->OptionBitsC = 0x4;  // kind 11
  settings.get()->CoverWordB = 0x1100;
  int result = 0;
  PDEV* pdev = SetUpLayout(settings, &result);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(pdev->Layout.FlagsWord & kLayoutKindMask, 11u);
  EXPECT_NE(pdev->Layout.FlagsWord & kLayoutBlankSidePass, 0u);
  EXPECT_EQ(pdev->Layout.PagesPerSide, 1);
  // A4 feeds long edge first: long-edge duplex.
  EXPECT_EQ(pdev->Layout.Setup.Duplex, 2);
  EXPECT_EQ(pdev->Layout.Sheet.BlankSidePass, 1);
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
}

TEST_F(LayoutSetup, SheetMarginsTurnTheLayoutOnAtOnePage) {
  SettingsBytes settings;
  settings.get()->Setting86 = 720;  // one inch left
  settings.get()->Setting89 = 360;
  int result = 0;
  PDEV* pdev = SetUpLayout(settings, &result);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->Layout.PagesPerSide, 1);
  EXPECT_EQ(pdev->Layout.Sheet.Margins[0], 600);
  EXPECT_EQ(pdev->Layout.Sheet.Margins[3], 300);
  EXPECT_EQ(pdev->Layout.Sheet.ZoomPercent, 100);
  EXPECT_EQ(pdev->Layout.Sheet.FillByRows, 1);
  // The page keeps its own size (zoom 100 in units of 100) and is cut to
  // the room the margins leave.
  EXPECT_EQ(pdev->Layout.ScaleUnit, 100);
  EXPECT_EQ(pdev->Layout.Placement.ScaleX, 100);
  EXPECT_EQ(pdev->Layout.Placement.PageWidth, 3988);
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
}

}  // namespace
