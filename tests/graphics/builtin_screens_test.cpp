// The built-in threshold matrices keep everything their screens are known
// by: size, first row, number and range of levels, tile repetition and kind.
#include "graphics/render/halftone/builtin_screens.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

struct Known {
  int size;
  int tile;
  std::vector<int> firstRow;
  size_t levels;
  int low, high;
};

const Known kKnown[kBuiltinScreenCount] = {
    {16, 16, {112, 170, 158, 99, 71, 45, 51, 78, 109, 166, 155, 98, 70, 44, 49, 76}, 201, 1, 254},
    {16, 8, {244, 216, 184, 140, 136, 180, 212, 240}, 63, 1, 252},
    {16, 8, {129, 129, 129, 129, 129, 129, 129, 129}, 1, 129, 129},
    {16, 8, {104, 88, 96, 120, 148, 164, 156, 132}, 64, 1, 252},
    {16, 8, {64, 128, 96, 160, 72, 136, 104, 168}, 64, 1, 252},
    {16, 8, {88, 112, 64, 64, 96, 112, 64, 64}, 13, 8, 128},
    {16, 8, {3, 131, 35, 163, 11, 139, 43, 171}, 56, 3, 255},
    {8, 8, {161, 177, 169, 129, 89, 73, 81, 113}, 63, 1, 249},
};

int At(const BuiltinMatrix& m, int row, int column) {
  return m.Cells[row * m.Width + column];
}

TEST(BuiltinScreens, SizeFirstRowLevelsAndRange) {
  for (int id = 0; id < kBuiltinScreenCount; ++id) {
    SCOPED_TRACE(id);
    const BuiltinMatrix& m = BuiltinScreenMatrix(id);
    const Known& k = kKnown[id];
    ASSERT_EQ(m.Width, k.size);
    ASSERT_EQ(m.Height, k.size);
    for (int c = 0; c < m.Width; ++c) EXPECT_EQ(At(m, 0, c), k.firstRow[c % k.firstRow.size()]);
    std::set<int> levels;
    for (int i = 0; i < m.Width * m.Height; ++i) levels.insert(m.Cells[i]);
    EXPECT_EQ(levels.size(), k.levels);
    EXPECT_EQ(*levels.begin(), k.low);
    EXPECT_EQ(*levels.rbegin(), k.high);
    // The tile repeats across the screen.
    for (int r = 0; r < m.Height; ++r)
      for (int c = 0; c < m.Width; ++c)
        ASSERT_EQ(At(m, r, c), At(m, r % k.tile, c % k.tile)) << r << "," << c;
  }
}

TEST(BuiltinScreens, LevelGrids) {
  auto levels = [](int id) {
    const BuiltinMatrix& m = BuiltinScreenMatrix(id);
    return std::set<int>(m.Cells.begin(), m.Cells.begin() + m.Width * m.Height);
  };
  // 1, then multiples of 4 up to 252: each level of the 64 exactly.
  for (int id : {3, 4}) {
    std::set<int> expected{1};
    for (int v = 4; v <= 252; v += 4) expected.insert(v);
    EXPECT_EQ(levels(id), expected) << id;
  }
  for (int v : levels(5)) EXPECT_EQ(v % 8, 0);
  for (int v : levels(6)) EXPECT_EQ((v - 3) % 4, 0);
  std::set<int> gray64;
  for (int v = 1; v <= 249; v += 4) gray64.insert(v);
  EXPECT_EQ(levels(7), gray64);
}

// The share of neighbouring cells (right and below, wrapping) that differ
// when the screen is halfway filled: small for dots that grow from a
// centre, large for a dispersed order.
double Disagreement(const BuiltinMatrix& m) {
  std::vector<int> sorted(m.Cells.begin(), m.Cells.begin() + m.Width * m.Height);
  std::sort(sorted.begin(), sorted.end());
  const int median = sorted[sorted.size() / 2];
  int differ = 0, pairs = 0;
  for (int r = 0; r < m.Height; ++r)
    for (int c = 0; c < m.Width; ++c) {
      const bool black = At(m, r, c) >= median;
      differ += black != (At(m, r, (c + 1) % m.Width) >= median);
      differ += black != (At(m, (r + 1) % m.Height, c) >= median);
      pairs += 2;
    }
  return double(differ) / pairs;
}

TEST(BuiltinScreens, ClusteredAndDispersedKinds) {
  EXPECT_LT(Disagreement(BuiltinScreenMatrix(0)), 0.35);  // clustered
  EXPECT_GT(Disagreement(BuiltinScreenMatrix(4)), 0.65);  // dispersed
}

}  // namespace
