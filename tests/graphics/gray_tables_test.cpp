// The gray tables against values worked out by hand: the gray of a colour
// is R[r] + G[g] + B[b].
#include "graphics/render/halftone/gray_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class GrayTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(static_cast<void*>(&settings_), 0, sizeof settings_); }
  void TearDown() override { FreeGrayTables(&r_, &g_, &b_); }
  // The gray of (v, v, v) after building for the current settings.
  int Gray(int v) { return r_[v] + g_[v] + b_[v]; }
  void Build() {
    ASSERT_EQ(AllocGrayTables(&r_, &g_, &b_), 1);
    ASSERT_EQ(BuildGrayTables(&settings_, r_, g_, b_), 1);
  }
  void Brightness(int b) { settings_.ColorSettings[0].AdjustA = static_cast<BYTE>(b + 100); }

  DriverDevmode settings_;
  BYTE* r_ = nullptr;
  BYTE* g_ = nullptr;
  BYTE* b_ = nullptr;
};

TEST_F(GrayTablesTest, OneBlockOfThreeTables) {
  ASSERT_EQ(AllocGrayTables(&r_, &g_, &b_), 1);
  EXPECT_EQ(g_, r_ + 256);
  EXPECT_EQ(b_, r_ + 512);
  BYTE* first = r_;
  ASSERT_EQ(AllocGrayTables(&r_, &g_, &b_), 1);  // the earlier block is freed first
  (void)first;
  FreeGrayTables(&r_, &g_, &b_);
  EXPECT_EQ(r_, nullptr);
  EXPECT_EQ(g_, nullptr);
  EXPECT_EQ(b_, nullptr);
  EXPECT_EQ(BuildGrayTables(&settings_, nullptr, g_, b_), 0);
}

TEST_F(GrayTablesTest, PlainWeightsAddUpToTheLevel) {
  Brightness(0);
  Build();
  // 255 x 0.3001 = 76.53, x 0.59001 = 150.45, x 0.11 = 28.05, each + 0.5.
  EXPECT_EQ(r_[255], 77);
  EXPECT_EQ(g_[255], 150);
  EXPECT_EQ(b_[255], 28);
  EXPECT_EQ(Gray(255), 255);
  EXPECT_EQ(Gray(128), 128);  // 38 + 76 + 14
  EXPECT_EQ(Gray(0), 0);
}

struct BrightnessCase {
  int brightness;
  int black, white;
};

TEST_F(GrayTablesTest, BrightnessShiftsEveryLevel) {
  // Shift = b / 200 x 255 shared by the weights: +50 gives 19 + 38 + 7 for
  // black; -50 gives 57 + 113 + 21 for white.
  const BrightnessCase cases[] = {
      {50, 64, 255}, {-50, 0, 191}, {100, 127, 255}, {-100, 0, 127}, {150, 127, 255}};
  for (const BrightnessCase& c : cases) {
    Brightness(std::min(c.brightness, 155));
    Build();
    EXPECT_EQ(Gray(0), c.black) << c.brightness;
    EXPECT_EQ(Gray(255), c.white) << c.brightness;
  }
}

struct CurveCase {
  WORD curve;
  int gray128;
};

TEST_F(GrayTablesTest, GrayCurveIsAPowerOfTheLevel) {
  const CurveCase cases[] = {{2000, 181}, {500, 64}, {1000, 127}};
  for (const CurveCase& c : cases) {
    settings_.GrayCurve = c.curve;
    Build();
    EXPECT_EQ(Gray(128), c.gray128) << c.curve;
    EXPECT_EQ(Gray(0), 0) << c.curve;
  }
  // At 1000 white splits 76 / 151 / 28: the log table's 77 is 1887, so red's
  // white falls back to 76.
  settings_.GrayCurve = 1000;
  Build();
  EXPECT_EQ(r_[255], 76);
  EXPECT_EQ(g_[255], 151);
  EXPECT_EQ(b_[255], 28);
}

TEST_F(GrayTablesTest, CurveTablesNeverFallWithTheLevel) {
  for (WORD curve : {1, 250, 1000, 3000, 4000, 65535}) {
    settings_.GrayCurve = curve;
    Build();
    for (int i = 1; i < 256; ++i) {
      ASSERT_GE(r_[i], r_[i - 1]) << curve << " " << i;
      ASSERT_GE(Gray(i), Gray(i - 1)) << curve << " " << i;
    }
    EXPECT_LE(Gray(255), 255);
  }
}

}  // namespace
