// The built-in threshold matrices. Each is known by its size, its set of
// levels, its kind (dots that grow from a centre, or dispersed Bayer order)
// and its first row; the generator here builds the rest of the matrix from
// those. All of it runs at compile time, so the tables are constants.
//
// Construction of one tile:
//  1. The level set: the first row's values, the range's ends, and further
//     values of the screen's step spread evenly over the range until the set
//     has its number of levels.
//  2. The tile's values: the levels spread evenly over the cells (each level
//     at least once), less one copy of each first-row value.
//  3. The cells after the first row, in the order they turn black (dot
//     centre first, or Bayer order), take those values from the highest
//     down; the first row keeps its given values.
// A tile smaller than the screen repeats across it.
#include "graphics/render/halftone/builtin_screens.h"

#include <algorithm>

namespace {

constexpr int kMaxTileCells = 256;

struct ScreenSpec {
  int ScreenSize;  // 16 or 8
  int TileSize;    // 16 or 8
  int Levels;
  int Low, High, Step;  // the level range and its grid
  bool OffsetGrid;      // levels at Low + k * Step (else Low and multiples of Step)
  bool Dispersed;
  double CentreRow, CentreColumn;  // of the dot, for clustered kinds
  int DotPeriod;                   // cells between dot centres
  int FirstRow[16];
};

// clang-format off
constexpr ScreenSpec kSpecs[kBuiltinScreenCount] = {
    // 0 "KVN_Fine": a full 16 x 16 clustered matrix.
    {16, 16, 201, 1, 254, 1, false, false, 3.5, 1.5, 8,
     {112, 170, 158, 99, 71, 45, 51, 78, 109, 166, 155, 98, 70, 44, 49, 76}},
    // 1 "LJ_HighContrast".
    {16, 8, 63, 1, 252, 4, false, false, 3.5, 7.5, 8, {244, 216, 184, 140, 136, 180, 212, 240}},
    // 2 "MS_None": a plain threshold at mid gray.
    {16, 8, 1, 129, 129, 1, false, false, 3.5, 3.5, 8, {129, 129, 129, 129, 129, 129, 129, 129}},
    // 3 "MS_Coarse".
    {16, 8, 64, 1, 252, 4, false, false, 3.5, 5.0, 8, {104, 88, 96, 120, 148, 164, 156, 132}},
    // 4 "MS_Fine": dispersed.
    {16, 8, 64, 1, 252, 4, false, true, 0, 0, 8, {64, 128, 96, 160, 72, 136, 104, 168}},
    // 5 "MS_LineArt".
    {16, 8, 13, 8, 128, 8, false, false, 3.5, 1.0, 8, {88, 112, 64, 64, 96, 112, 64, 64}},
    // 6 "PS_Cluster": its first row is in Bayer order.
    {16, 8, 56, 3, 255, 4, true, true, 0, 0, 8, {3, 131, 35, 163, 11, 139, 43, 171}},
    // 7 "KVN_Gray64": an 8 x 8 screen.
    {8, 8, 63, 1, 249, 4, true, false, 3.5, 1.0, 8, {161, 177, 169, 129, 89, 73, 81, 113}},
};
// clang-format on

// The Bayer order (0 to 63) of a cell of an 8 x 8 tile; order 0 turns
// black first.
constexpr int BayerIndex(int row, int column) {
  int value = 0;
  for (int bit = 0; bit < 3; ++bit) {
    const int r = (row >> bit) & 1, c = (column >> bit) & 1;
    value |= ((r ^ c) << (2 * (2 - bit) + 1)) | (r << (2 * (2 - bit)));
  }
  return value;
}

// Squared distance to the nearest dot centre on a torus of `period`.
constexpr double DotDistance(const ScreenSpec& s, int row, int column) {
  auto wrap = [&](double d) {
    const double p = s.DotPeriod;
    while (d > p / 2) d -= p;
    while (d < -p / 2) d += p;
    return d;
  };
  const double dr = wrap(row - s.CentreRow), dc = wrap(column - s.CentreColumn);
  return dr * dr + dc * dc;
}

struct Cell {
  double Key;  // smaller turns black earlier
  int Index;
};

constexpr BuiltinMatrix Build(const ScreenSpec& s) {
  const int n = s.TileSize;
  const int cells = n * n;

  // 1. The level set.
  bool inSet[256] = {};
  int setCount = 0;
  auto add = [&](int v) {
    if (!inSet[v]) {
      inSet[v] = true;
      ++setCount;
    }
  };
  for (int c = 0; c < n; ++c) add(s.FirstRow[c]);
  add(s.Low);
  add(s.High);
  int candidates[256] = {};
  int candidateCount = 0;
  // The range's grid: Low, then multiples of the step, or Low + k * step.
  for (int v = s.Low + 1; v < s.High; ++v)
    if (!inSet[v] && (s.OffsetGrid ? (v - s.Low) % s.Step : v % s.Step) == 0)
      candidates[candidateCount++] = v;
  const int wanted = s.Levels - setCount;
  for (int i = 0; i < wanted && candidateCount > 0; ++i)
    add(candidates[(2 * i + 1) * candidateCount / (2 * wanted)]);
  int levels[256] = {};
  int m = 0;
  for (int v = 0; v < 256; ++v)
    if (inSet[v]) levels[m++] = v;

  // 2. The tile's values, less the first row's.
  int pool[kMaxTileCells] = {};
  for (int k = 0; k < cells; ++k) pool[k] = levels[k * m / cells];
  bool used[kMaxTileCells] = {};
  for (int c = 0; c < n; ++c) {
    int at = -1;
    for (int k = 0; k < cells && at < 0; ++k)
      if (!used[k] && pool[k] == s.FirstRow[c]) at = k;
    if (at < 0) {
      // No copy left: take one of the most repeated level instead.
      int best = -1, bestCopies = 0;
      for (int k = 0; k < cells; ++k) {
        if (used[k]) continue;
        int copies = 0;
        for (int j = 0; j < cells; ++j) copies += (!used[j] && pool[j] == pool[k]) ? 1 : 0;
        if (copies > bestCopies) {
          best = k;
          bestCopies = copies;
        }
      }
      at = best;
    }
    used[at] = true;
  }
  int rest[kMaxTileCells] = {};
  int restCount = 0;
  for (int k = 0; k < cells; ++k)
    if (!used[k]) rest[restCount++] = pool[k];
  std::sort(rest, rest + restCount);

  // 3. The cells below the first row in the order they turn black.
  Cell order[kMaxTileCells] = {};
  int orderCount = 0;
  for (int r = 1; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      double key = s.Dispersed ? BayerIndex(r % 8, c % 8) : DotDistance(s, r, c);
      // A 16 x 16 tile holds four dots; they grow in turn.
      if (!s.Dispersed && n == 16) key = key * 4 + ((r / 8) * 2 + (c / 8) + (r / 8)) % 4 * 0.25;
      order[orderCount++] = {key, r * n + c};
    }
  std::sort(order, order + orderCount, [](const Cell& a, const Cell& b) {
    return a.Key < b.Key || (a.Key == b.Key && a.Index < b.Index);
  });

  BuiltinMatrix tile{n, n, {}};
  for (int c = 0; c < n; ++c) tile.Cells[c] = static_cast<uint8_t>(s.FirstRow[c]);
  // The earliest to turn black holds the highest threshold.
  for (int i = 0; i < orderCount; ++i)
    tile.Cells[order[i].Index] = static_cast<uint8_t>(rest[restCount - 1 - i]);

  BuiltinMatrix screen{s.ScreenSize, s.ScreenSize, {}};
  for (int r = 0; r < s.ScreenSize; ++r)
    for (int c = 0; c < s.ScreenSize; ++c)
      screen.Cells[r * s.ScreenSize + c] = tile.Cells[(r % n) * n + (c % n)];
  return screen;
}

constexpr std::array<BuiltinMatrix, kBuiltinScreenCount> kMatrices = {
    Build(kSpecs[0]), Build(kSpecs[1]), Build(kSpecs[2]), Build(kSpecs[3]),
    Build(kSpecs[4]), Build(kSpecs[5]), Build(kSpecs[6]), Build(kSpecs[7])};

}  // namespace

const BuiltinMatrix& BuiltinScreenMatrix(int id) {
  return kMatrices[static_cast<size_t>(std::clamp(id, 0, kBuiltinScreenCount - 1))];
}
