// Paper geometry from the description's paper areas and the settings
// record's custom sizes.
#include "graphics/render/layout/paper_geometry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "library/compiled/description_queries.h"

namespace {

// The custom sizes a slot names: 0 the page size, 1 to 4 SizeSlots entries.
constexpr int kLastSlot = 4;
// Slot 3 is always printed to the paper's edges.
constexpr int kEdgeToEdgeSlot = 3;

}  // namespace

int ComputePaperGeometry(DriverDevmode* settings, PaperGeometry* out, int paperIndex, int paperId,
                         int orientation) {
  return ComputePaperGeometryEx(settings, out, paperIndex, paperId, orientation, 0);
}

// The record is built in a local copy, so a paper that can't be found or a custom size that is
// refused leaves `out` as it was. A failure of the page pixels comes too late for that: `out`
// still takes the new sizes, and the answer is 0.
int ComputePaperGeometryEx(DriverDevmode* settings, PaperGeometry* out, int paperIndex, int paperId,
                           int orientation, int slot) {
  if (settings == nullptr || out == nullptr) return 0;
  if (paperId != 0)
    paperIndex = FindPaperIndex(settings, paperId);
  else
    paperId = GetPaperId(settings, paperIndex);

  PaperGeometry g{};
  if (IsCustomPaperIndex(settings, paperIndex) == 0) {
    if (GetPaperArea(settings, paperIndex, &g.Width, &g.Height, &g.PrintableWidth,
                     &g.PrintableHeight, &g.Left, &g.Top, orientation) == 0)
      return 0;
    // Sides handed back as 6120 by 7920 leave here as 7920 by 6120. Custom papers take the other
    // branch because ComputeCustomPaperGeometry turns its own sizes; a second exchange would put
    // them back upright.
    if (orientation == kLandscape) {
      std::swap(g.Width, g.Height);
      std::swap(g.PrintableWidth, g.PrintableHeight);
      std::swap(g.Left, g.Top);
    }
  } else if (ComputeCustomPaperGeometry(settings, &g, orientation, slot) == 0) {
    return 0;
  }
  const int result =
      GetPagePixelSize(settings, paperIndex, &g.PixelWidth, &g.PixelHeight, orientation);
  std::memcpy(out, &g, sizeof g);
  return result;
}

int ComputeCustomPaperGeometry(DriverDevmode* settings, PaperGeometry* out, int orientation,
                               int slot) {
  if (settings == nullptr || out == nullptr || slot < 0 || slot > kLastSlot) return 0;
  LONG a = slot == 0 ? settings->CustomHeight : settings->SizeSlots.Height[slot];
  LONG b = slot == 0 ? settings->CustomWidth : settings->SizeSlots.Width[slot];
  LONG width = std::min(a, b), height = std::max(a, b);

  LONG left = 0, top = 0, right = 0, bottom = 0;
  if (slot != kEdgeToEdgeSlot && GetPaperMargins(settings, slot, &left, &top, &right, &bottom) == 0)
    return 0;
  if (orientation == kLandscape) {
    std::swap(width, height);
    std::swap(left, top);
    std::swap(right, bottom);
  }
  // Margins come from the description: ones that meet or cross leave no
  // page to print on.
  const int64_t printableWidth = int64_t{width} - right - left;
  const int64_t printableHeight = int64_t{height} - bottom - top;
  if (left < 0 || top < 0 || right < 0 || bottom < 0 || printableWidth <= 0 || printableHeight <= 0)
    return 0;

  PaperGeometry g{};
  // Starting from the caller's record keeps its pixel sizes and reserved bytes; the six fields set
  // below are the ones replaced.
  std::memcpy(&g, out, sizeof g);
  g.Width = width;
  g.Height = height;
  g.PrintableWidth = static_cast<LONG>(printableWidth);
  g.PrintableHeight = static_cast<LONG>(printableHeight);
  g.Left = left;
  g.Top = top;
  std::memcpy(out, &g, sizeof g);
  return 1;
}

int IsCustomPaper(DriverDevmode* settings, int paperIndex, int paperId) {
  if (settings == nullptr) return 0;
  if (paperIndex == 0) paperIndex = FindPaperIndex(settings, paperId);
  return IsCustomPaperIndex(settings, paperIndex) != 0 ? 1 : 0;
}

WORD GetCurrentPaperIndex(DriverDevmode* settings) {
  if (settings == nullptr) return 0;
  const int index = settings->PaperIndex;
  if (GetPaperId(settings, index) == settings->Public.dmPaperSize) return static_cast<WORD>(index);
  return static_cast<WORD>(FindPaperIndex(settings, settings->Public.dmPaperSize));
}
