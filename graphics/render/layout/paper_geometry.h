// A paper's size and printable area in 1/720 inch and its page in device
// pixels, in the orientation of the page. The record lies in the device
// state and in the layout record, which both travel to the job processor as
// bytes, so its layout is fixed.
#pragma once

#include <cstddef>

#include "interface/driver_devmode.h"

inline constexpr int kPortrait = 1;
inline constexpr int kLandscape = 2;

struct PaperGeometry {
  LONG Width;  // 1/720 inch, in the page's orientation
  LONG Height;
  LONG PrintableWidth;
  LONG PrintableHeight;
  LONG Left;  // left edge of the printable area
  LONG Top;
  LONG PixelWidth;  // the page in device pixels
  LONG PixelHeight;
  BYTE Reserved[8];
};
static_assert(sizeof(PaperGeometry) == 40);
static_assert(offsetof(PaperGeometry, PrintableWidth) == 8);
static_assert(offsetof(PaperGeometry, Left) == 16);
static_assert(offsetof(PaperGeometry, PixelWidth) == 24);
static_assert(offsetof(PaperGeometry, Reserved) == 32);

// ComputePaperGeometryEx with custom slot 0.
int ComputePaperGeometry(DriverDevmode* settings, PaperGeometry* out, int paperIndex, int paperId,
                         int orientation);
// The geometry of a description paper (a nonzero id overrides the index) or
// of the custom paper from custom slot `slot`; 1, or 0 when the paper or its
// page pixels can't be had.
int ComputePaperGeometryEx(DriverDevmode* settings, PaperGeometry* out, int paperIndex, int paperId,
                           int orientation, int slot);
// The custom size of slot 0 (CustomWidth/CustomHeight) or of SizeSlots entry
// 1..4, the smaller side as the width, with its margins (none for slot 3).
// 0 when the margins can't be had or leave no printable area.
int ComputeCustomPaperGeometry(DriverDevmode* settings, PaperGeometry* out, int orientation,
                               int slot);
// 1 when the paper is the description's custom paper or its alias; an index
// of 0 finds the paper by its id first.
int IsCustomPaper(DriverDevmode* settings, int paperIndex, int paperId);
// PaperIndex while it still names dmPaperSize, else the index of dmPaperSize.
WORD GetCurrentPaperIndex(DriverDevmode* settings);
