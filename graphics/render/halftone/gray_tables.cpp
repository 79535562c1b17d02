// Gray tables: plain channel weights, a brightness shift, or a gray curve
// (a power of the level, found through a table of decimal logarithms).
#include "graphics/render/halftone/gray_tables.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "library/system/memblock.h"

namespace {

struct Channel {
  float Weight;
  int LogBase;  // 1000 x log10 of the channel's share, rounded
};
constexpr Channel kChannels[3] = {{0.3001f, -523}, {0.59001f, -229}, {0.11f, -959}};

// The colour record whose brightness applies to gray (kind 3, first).
constexpr int kGrayColorKind = 0;
constexpr int kMaxCurve = 4000;

using LogTable = std::array<int, 256>;

// 1000 x log10(i), rounded; entry 77 is one above its rounding so that the
// red channel's white lands on 76. Entry 0 is each channel's base.
const LogTable& BaseLogTable() {
  static const LogTable table = [] {
    LogTable t{};
    for (int i = 1; i < 256; ++i) t[i] = static_cast<int>(std::lround(1000.0 * std::log10(i)));
    t[77] = 1887;
    return t;
  }();
  return table;
}

BYTE Truncated(float value) {
  return static_cast<BYTE>(std::clamp(value, 0.0f, 255.0f));
}

void CurveGrayChannel(BYTE* table, int base, int curve) {
  // A copy per channel: the base in entry 0 differs by channel, and two
  // documents may build their tables at once.
  LogTable log = BaseLogTable();
  log[0] = base;
  table[0] = 0;
  int j = 1;
  for (int i = 1; i < 256; ++i) {
    const int d = base + 2407 + (log[i] - 2407) * 1000 / curve;
    while (j < 255 && log[j] < d) ++j;
    int entry = j;
    if ((log[j - 1] + log[j]) / 2 >= d) entry -= 1;
    table[i] = static_cast<BYTE>(std::clamp(entry, 0, 255));
  }
}

}  // namespace

int AllocGrayTables(BYTE** red, BYTE** green, BYTE** blue) {
  if (red == nullptr || green == nullptr || blue == nullptr) return 0;
  FreeGrayTables(red, green, blue);
  auto* block = static_cast<BYTE*>(AllocLockedBlock(kGrayTablesSize));
  if (block == nullptr) return 0;
  *red = block;
  *green = block + 256;
  *blue = block + 512;
  return 1;
}

void FreeGrayTables(BYTE** red, BYTE** green, BYTE** blue) {
  if (red != nullptr) *red = static_cast<BYTE*>(FreeLockedBlock(*red));
  if (green != nullptr) *green = nullptr;
  if (blue != nullptr) *blue = nullptr;
}

int BuildGrayTables(const DriverDevmode* settings, BYTE* red, BYTE* green, BYTE* blue) {
  if (settings == nullptr || red == nullptr || green == nullptr || blue == nullptr) return 0;
  if (settings->GrayCurve != 0)
    CurveGrayTables(settings->GrayCurve, red, green, blue);
  else
    BrightnessGrayTables(int{settings->ColorSettings[kGrayColorKind].AdjustA} - 100, red, green,
                         blue);
  return 1;
}

void PlainGrayTables(BYTE* red, BYTE* green, BYTE* blue) {
  BYTE* tables[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i)
      tables[c][i] = Truncated(static_cast<float>(i) * kChannels[c].Weight + 0.5f);
}

void BrightnessGrayTables(int brightness, BYTE* red, BYTE* green, BYTE* blue) {
  brightness = std::clamp(brightness, -100, 100);
  if (brightness == 0) {
    PlainGrayTables(red, green, blue);
    return;
  }
  const float shift = static_cast<float>(brightness) / 200.0f * 255.0f;
  BYTE* tables[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    const float w = kChannels[c].Weight;
    for (int i = 0; i < 256; ++i) {
      const float level = static_cast<float>(i) * w + w * shift;
      if (brightness < 0) {
        const float value = level + 0.5f;
        tables[c][i] = value > 0.0f ? Truncated(value) : 0;
      } else {
        tables[c][i] = Truncated(std::min(level, 255.0f * w) + 0.5f);
      }
    }
  }
}

void CurveGrayTables(int curve, BYTE* red, BYTE* green, BYTE* blue) {
  // The setting is 1 to 4000; anything else from a record is held to that.
  curve = std::clamp(curve, 1, kMaxCurve);
  BYTE* tables[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) CurveGrayChannel(tables[c], kChannels[c].LogBase, curve);
}
