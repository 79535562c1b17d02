// Nearest-pixel scaling of 1-bit bitmaps (glyph images) to the page
// layout's size.
#pragma once

#include <cstdint>
#include <span>

#include "winplat/types.h"

struct PDEV;

// The layout-scaled extent of `extent` device pixels across (vertical
// false) or down; the text output passes the page placement's scaling.
using LayoutExtentFn = LONG (*)(const PDEV* pdev, LONG extent, bool vertical);

// A `width` x `height` bitmap of (width + 7) / 8 byte rows, scaled to
// newWidth x newHeight (each at least 1): a new locked block of
// (newWidth + 7) / 8 byte rows owned by the caller, or null when memory
// fails or `bits` is shorter than its rows.
BYTE* ScaleMonoBits(std::span<const BYTE> bits, uint32_t width, uint32_t height, uint32_t newWidth,
                    uint32_t newHeight);

// Scales a glyph bitmap by the layout (`scale`; none keeps the size) and
// replaces width and height by the new ones; null as ScaleMonoBits.
BYTE* ScaleMonoBitmap(PDEV* pdev, std::span<const BYTE> bits, uint32_t* width, uint32_t* height,
                      LayoutExtentFn scale);
