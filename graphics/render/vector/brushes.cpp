// Brushes: solid colours as brush sources, patterns realized into a block
// the engine keeps with the brush and downloaded as the printer's temporary
// raster pattern.
#include "graphics/render/vector/brushes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "graphics/render/device/pdev.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "graphics/render/raster/blit_descriptor.h"
#include "graphics/render/raster/image_output.h"
#include "graphics/render/vector/graphics_state.h"
#include "library/system/memblock.h"

namespace {

constexpr BYTE kDepth4Bit = 1, kDepth8Bit = 2;
constexpr BYTE kMappingDirect = 0;
constexpr BYTE kTxTransparent = 1;
// Colours of a two-colour pattern whose palette lacks them.
constexpr ULONG kDefaultColor0 = 0x000000, kDefaultColor1 = 0xFFFFFF;

BYTE* BrushBits(RealizedBrush* r) {
  return reinterpret_cast<BYTE*>(r) + sizeof(RealizedBrush);
}

// The next id for a realized brush: never 0, which means "none yet", nor
// the id of the pattern the printer holds now, should the counter wrap.
WORD TakePatternId(PDEV* pdev) {
  while (pdev->NextPatternId == 0 || pdev->NextPatternId == pdev->LastPatternId)
    pdev->NextPatternId = static_cast<WORD>(pdev->NextPatternId + 1);
  const WORD id = pdev->NextPatternId;
  pdev->NextPatternId = static_cast<WORD>(id + 1);
  return id;
}

// Bytes of one pattern row as sent, for the device's colour kind.
uint64_t SentRowBytes(const RealizedBrush* r, bool color) {
  switch (r->Format) {
    case BMF_1BPP:
      return (uint64_t{r->Width} + 7) / 8;
    case BMF_4BPP:
      return (uint64_t{r->Width} + 1) / 2;
    case BMF_8BPP:
      return r->Width;
    case BMF_24BPP:
      return color ? uint64_t{r->Width} * 3 : r->Width;
    default:
      return 0;
  }
}

// The pattern's palette of `entries` (16 or 256) colours or grays; entries
// past the brush's own count are black.
void SendBrushPalette(PDEV* pdev, const RealizedBrush* r, bool color, DWORD entries,
                      BYTE depthCode) {
  const ULONG* palette = BrushPalette(r);
  BYTE data[256 * 3] = {};
  entries = std::min<DWORD>(entries, 256);
  const DWORD n = std::min(r->PaletteCount, entries);
  if (color) {
    for (DWORD i = 0; i < n; ++i) {
      data[3 * i] = static_cast<BYTE>(palette[i]);
      data[3 * i + 1] = static_cast<BYTE>(palette[i] >> 8);
      data[3 * i + 2] = static_cast<BYTE>(palette[i] >> 16);
    }
    XLSetColorSpacePalette(pdev, kSpaceRGB, depthCode, data, size_t{entries} * 3);
  } else {
    for (DWORD i = 0; i < n; ++i) data[i] = GrayOfColor(pdev, palette[i]);
    XLSetColorSpacePalette(pdev, kSpaceGray, depthCode, data, entries);
  }
}

}  // namespace

const ULONG* BrushPalette(const RealizedBrush* r) {
  if (r == nullptr || r->PaletteCount == 0) return nullptr;
  return reinterpret_cast<const ULONG*>(reinterpret_cast<const BYTE*>(r) + r->PaletteOffset);
}

BOOL RealizeBrushPattern(BRUSHOBJ* brush, SURFOBJ*, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xlate,
                         ULONG hatch, PDEV* pdev) {
  if (brush == nullptr || pattern == nullptr || pdev == nullptr) return FALSE;
  const LONG cx = pattern->sizlBitmap.cx, cy = pattern->sizlBitmap.cy;
  if (cx <= 0 || cy <= 0 || pattern->pvBits == nullptr || pattern->pvScan0 == nullptr) return FALSE;
  const DWORD format = pattern->iBitmapFormat;
  // 16- and 32-bit patterns are kept as 24-bit ones.
  const uint64_t sourcePixelBits = static_cast<uint64_t>(BitsPerPixelOf(format));
  if (sourcePixelBits == 0) return FALSE;
  const bool convert = sourcePixelBits >= 16 && format != BMF_24BPP;
  const uint64_t bitsPerPixel = sourcePixelBits >= 16 ? 24 : sourcePixelBits;
  const uint64_t stride = (uint64_t(cx) * bitsPerPixel + 31) / 32 * 4;
  const uint64_t bitsBytes = std::max<uint64_t>(stride * uint64_t(cy), 4);
  // The surface really holds every row that is read from it.
  const uint64_t sourceStride =
      static_cast<uint64_t>(pattern->lDelta < 0 ? -int64_t{pattern->lDelta} : pattern->lDelta);
  if (sourceStride * 8 < uint64_t(cx) * sourcePixelBits ||
      sourceStride * uint64_t(cy) > pattern->cjBits)
    return FALSE;
  const std::span<const ULONG> table = XlateTable(xlate);
  const uint64_t entries = table.size();
  const uint64_t total = sizeof(RealizedBrush) + bitsBytes + entries * 4;
  if (total > std::numeric_limits<ULONG>::max() || cx > 0xFFFF || cy > 0xFFFF) return FALSE;
  auto* r = static_cast<RealizedBrush*>(BRUSHOBJ_pvAllocRbrush(brush, static_cast<ULONG>(total)));
  if (r == nullptr) return FALSE;
  r->Width = static_cast<DWORD>(cx);
  r->Height = static_cast<DWORD>(cy);
  r->Stride = static_cast<DWORD>(stride);
  r->Format = convert ? BMF_24BPP : format;
  // Each realized brush has an id of its own, so a brush never passes for
  // another that was sent under the temporary pattern.
  r->PatternId = TakePatternId(pdev);
  r->BitmapFlags = pattern->fjBitmap;
  r->PaletteCount = static_cast<DWORD>(entries);
  r->PaletteOffset = static_cast<DWORD>(sizeof(RealizedBrush) + bitsBytes);
  r->Kind = hatch + 7;
  BYTE* bits = BrushBits(r);
  if (entries > 0) std::memcpy(bits + bitsBytes, table.data(), entries * 4);
  const BYTE* scan0 = static_cast<const BYTE*>(pattern->pvScan0);
  if (convert) {
    for (LONG y = 0; y < cy; ++y) {
      const BYTE* row = scan0 + int64_t{y} * pattern->lDelta;
      BYTE* out = bits + uint64_t(y) * stride;
      for (LONG x = 0; x < cx; ++x) {
        ULONG pixel;
        if (format == BMF_16BPP) {
          WORD v;
          std::memcpy(&v, row + 2 * x, 2);
          pixel = v;
        } else {
          std::memcpy(&pixel, row + 4 * x, 4);
        }
        const ULONG c = XLATEOBJ_iXlate(xlate, pixel);
        out[3 * x] = static_cast<BYTE>(c);
        out[3 * x + 1] = static_cast<BYTE>(c >> 8);
        out[3 * x + 2] = static_cast<BYTE>(c >> 16);
      }
    }
    r->BitmapFlags |= BMF_TOPDOWN;
  } else {
    // Rows in the order they lie in memory, so the top-down flag still holds.
    const BYTE* first = static_cast<const BYTE*>(pattern->pvBits);
    const uint64_t copy = std::min(stride, sourceStride);
    for (LONG y = 0; y < cy; ++y)
      std::memcpy(bits + uint64_t(y) * stride, first + uint64_t(y) * sourceStride, copy);
    // Stored 24-bit rows are red first, as the translated ones are, so a
    // colour pattern goes out in RGB order and a gray one weighs each
    // channel rightly, whichever order the engine's bitmap keeps.
    if (format == BMF_24BPP && !XlateRedFirst(xlate)) {
      for (LONG y = 0; y < cy; ++y) {
        BYTE* row = bits + uint64_t(y) * stride;
        for (LONG x = 0; x < cx; ++x) std::swap(row[3 * x], row[3 * x + 2]);
      }
    }
  }
  brush->pvRbrush = r;
  return TRUE;
}

int SelectBrush(PDEV* pdev, BRUSHOBJ* brush) {
  if (brush == nullptr) return 0;
  ULONG color = brush->iSolidColor;
  DWORD kind = kBrushSolid;
  RealizedBrush* r = nullptr;
  if (color == 0xFFFFFFFFu) {
    r = static_cast<RealizedBrush*>(brush->pvRbrush != nullptr ? brush->pvRbrush
                                                               : BRUSHOBJ_pvGetRbrush(brush));
    if (r != nullptr) {
      const ULONG* palette = BrushPalette(r);
      if (r->PaletteCount >= 2) color = palette[1];
      kind = r->Kind;
    } else {
      XLSetTxModes(pdev, pdev->SourceTransparencySent, kTxTransparent);
    }
  }
  const bool colorDevice = IsColorPdev(pdev);
  XLSetColorSpace(pdev, colorDevice ? kSpaceRGB : kSpaceGray);
  if (kind < kBrushFirstHatch || r == nullptr) {
    SetSolidSource(pdev, color, SolidTarget::Brush);
  } else {
    ULONG c0 = 0, c1 = 0;
    DownloadBrushPattern(pdev, r, &c0, &c1);
  }
  return 1;
}

int DownloadBrushPattern(PDEV* pdev, RealizedBrush* r, ULONG* color0, ULONG* color1) {
  if (pdev == nullptr || r == nullptr) return 0;
  const bool color = IsColorPdev(pdev);
  const uint64_t g = SentRowBytes(r, color);
  if (g == 0 || r->Width == 0 || r->Height == 0) return 0;
  const uint64_t p = (4 - g % 4) % 4;
  const uint64_t total = (g + p) * r->Height;
  if (total > std::numeric_limits<DWORD>::max() || r->Width > 0xFFFF || r->Height > 0xFFFF)
    return 0;
  const bool download = pdev->LastPatternId == 0 || pdev->LastPatternId != r->PatternId;
  if (!download && pdev->BrushSourceKind == kSourcePattern) return 1;
  // The row buffer comes first, so a failure leaves no pattern half begun.
  BYTE* row = nullptr;
  if (download) {
    row = static_cast<BYTE*>(AllocLockedBlock(static_cast<size_t>(g + p)));
    if (row == nullptr) return 0;
  }
  const ULONG* palette = BrushPalette(r);
  switch (r->Format) {
    case BMF_1BPP: {
      const ULONG c0 = r->PaletteCount >= 1 ? palette[0] : kDefaultColor0;
      const ULONG c1 = r->PaletteCount >= 2 ? palette[1] : kDefaultColor1;
      if (color0 != nullptr) *color0 = c0;
      if (color1 != nullptr) *color1 = c1;
      if (color)
        XLSetColorSpaceTwoColors(pdev, c0, c1, kSpaceRGB);
      else
        XLSetColorSpaceTwoColors(pdev, GrayOfColor(pdev, c0), GrayOfColor(pdev, c1), kSpaceGray);
      break;
    }
    case BMF_4BPP:
      // Sent as a 4-bit image is: indices into a palette of 16.
      SelectObjectRendering(pdev, kObjectImage4);
      SendBrushPalette(pdev, r, color, 16, kDepth4Bit);
      break;
    case BMF_8BPP:
      SelectObjectRendering(pdev, kObjectImage8);
      SendBrushPalette(pdev, r, color, 256, kDepth8Bit);
      break;
    default:  // 24-bit
      pdev->ColorSpaceCache[kCacheColorMapping] = kMappingDirect;
      pdev->ColorSpaceCache[kCacheColorDepth] = kDepth8Bit;
      pdev->ColorSpaceCache[kCachePaletteDepth] = kCacheNone;
      break;
  }
  if (download) {
    if (r->PatternId == 0) r->PatternId = TakePatternId(pdev);
    pdev->LastPatternId = r->PatternId;
    const bool hatch = r->Kind >= kBrushFirstHatch && r->Kind <= kBrushLastHatch;
    const uint64_t dw = hatch ? r->Width : uint64_t{r->Width} * 4;
    const uint64_t dh = hatch ? r->Height : uint64_t{r->Height} * 4;
    XLBeginRastPattern(pdev, static_cast<WORD>(r->Width), static_cast<WORD>(r->Height),
                       static_cast<WORD>(dw > 0xFFFF ? 0xFFFF : dw),
                       static_cast<WORD>(dh > 0xFFFF ? 0xFFFF : dh), kTemporaryPattern, 0);
    XLReadRastPattern(pdev, 0, static_cast<WORD>(r->Height), 0);
    XLWriteDataLength(pdev, static_cast<DWORD>(total));
    const BYTE* bits = BrushBits(r);
    const bool topDown = (r->BitmapFlags & BMF_TOPDOWN) != 0;
    for (DWORD y = 0; y < r->Height; ++y) {
      const DWORD stored = topDown ? y : r->Height - 1 - y;
      const BYTE* src = bits + uint64_t{stored} * r->Stride;
      std::memset(row, 0, static_cast<size_t>(g + p));
      if (r->Format == BMF_24BPP && !color) {
        for (DWORD x = 0; x < r->Width; ++x) {
          const BYTE* px = src + 3 * uint64_t{x};
          row[x] = GrayOfColor(pdev, ULONG{px[0]} | ULONG{px[1]} << 8 | ULONG{px[2]} << 16);
        }
      } else {
        std::memcpy(row, src, static_cast<size_t>(g));
      }
      XLWriteDirect(pdev, row, static_cast<DWORD>(g + p));
    }
    XLOperator(pdev, xl::EndRastPattern);
    FreeLockedBlock(row);
  }
  XLSetBrushPattern(pdev, kSourcePattern);
  return 1;
}
