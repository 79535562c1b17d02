// The bodies of the driver's font queries over the device's resident font
// table, with every position worked out through the font's transform.
#include "graphics/text/queries/font_queries.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "graphics/render/device/pdev.h"
#include "graphics/text/output/vector_length.h"
#include "graphics/text/resident/pdev_fonts.h"
#include "winplat/fontxform.h"

namespace {

// A single set serves every device in the process. PDLQueryFontTree hands out this pointer itself,
// not a copy, so the set has to outlive any use of an answer it gave. Nothing here counts users or
// takes a lock.
FD_GLYPHSET* g_deviceGlyphSet = nullptr;

// Tested as a single bit, so any family value that contains 0x10 takes the Roman leading in
// MaxExtents, before the Swiss test is tried.
constexpr BYTE kRomanFamilyBit = 0x10;
constexpr BYTE kSwissFamilyBit = 0x20;
// The unit vector along the baseline is measured on 4096 font units so the
// 28.4 length keeps 12 bits of fraction for the advances.
constexpr LONG kAdvanceUnits = 4096;
// Must stay the base-2 logarithm of kAdvanceUnits: the shift undoes the 4096 that the measured
// vector was scaled by.
constexpr int kAdvanceShift = 12;

// Saturates instead of wrapping, so an oversized product keeps its sign.
LONG Clamp32(int64_t v) {
  return static_cast<LONG>(
      std::clamp<int64_t>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// The nearest whole pixel of a 28.4 value.
LONG Round16(int64_t v) {
  // The result is still 28.4, with its four fraction bits cleared. 24 (1.5 pixels) becomes 32 and
  // 23 becomes 16; halves go up, so -24 becomes -16.
  return Clamp32((v + 8) & ~int64_t{15});
}

// A device font and its transform, as every query needs them.
struct QueriedFont {
  // Both pointers are borrowed: the record belongs to the device's font table, and the transform
  // comes from the font object.
  const DeviceFontRecord* record = nullptr;
  XFORMOBJ* xform = nullptr;
};

// The record of the font object's font number, or null with last error
// invalid parameter.
const DeviceFontRecord* RecordOf(const PDEV* pdev, const FONTOBJ* font) {
  if (pdev == nullptr || font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // For a number outside the table DeviceFont has already set the last error, so its null is
  // passed on as it is.
  const DeviceFontRecord* record = DeviceFont(PdevFontTable(*pdev), font->iFace);
  // Refusing a record without metrics here lets the callers dereference Ifi without a check of
  // their own.
  if (record != nullptr && record->Ifi == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return record;
}

// The mode picks the units of the result: XF_LTOFX gives 28.4 and XF_LTOL whole device units.
bool Apply(XFORMOBJ* xform, ULONG mode, LONG x, LONG y, POINTL* out) {
  POINTL in{x, y};
  return XFORMOBJ_bApplyXform(xform, mode, 1, &in, out) != FALSE;
}

// (x, y) in font units to device space in 28.4.
bool ToFix(XFORMOBJ* xform, LONG x, LONG y, POINTL* out) {
  return Apply(xform, XF_LTOFX, x, y, out);
}
// (x, y) in font units to device units.
bool ToDevice(XFORMOBJ* xform, LONG x, LONG y, POINTL* out) {
  return Apply(xform, XF_LTOL, x, y, out);
}

// Length of the transformed (x, y) in 28.4; -1 when it can't be worked out.
LONG FixLength(XFORMOBJ* xform, LONG x, LONG y) {
  // VectorLength never answers a negative number, so -1 can't be mistaken for a length.
  POINTL p{};
  return ToFix(xform, x, y, &p) ? VectorLength(p.x, p.y) : -1;
}

// a * b / c rounded to the nearest, halves away from zero.
int64_t MulDivRound(int64_t a, int64_t b, int64_t c) {
  const int64_t product = a * b;
  const int64_t half = c / 2;
  return (product >= 0) == (c > 0) ? (product + (product >= 0 ? half : -half)) / c
                                   : (product - (product >= 0 ? half : -half)) / c;
}

// The ink extents come from the font box, so every glyph of a font reports the same top and
// bottom; only the advance depends on the glyph.
LONG GlyphAndBitmap(const QueriedFont& f, HGLYPH glyph, GLYPHDATA* data) {
  if (data == nullptr) return 0;
  const IFIMETRICS& ifi = *f.record->Ifi;
  const LONG top = ifi.rclFontBox.top, bottom = ifi.rclFontBox.bottom;
  // A length has no sign. The signs of the box edges are put back when the ink fields are stored.
  const LONG inkBottom = FixLength(f.xform, 0, bottom);
  const LONG inkTop = FixLength(f.xform, 0, top);
  const LONG d = FixLength(f.xform, kAdvanceUnits, 0);
  POINTL base{};
  if (inkBottom < 0 || inkTop < 0 || d < 0 || !ToFix(f.xform, kAdvanceUnits, 0, &base))
    return static_cast<LONG>(FD_ERROR);
  // Held in 64 bits so that the products with d and base can't overflow. With w = 601 and d =
  // 8192, w * d >> 12 is 1202, which Round16 makes 1200, or 75 pixels.
  const int64_t w = DeviceFontWidth(*f.record, glyph);
  data->fxInkBottom = Round16(bottom < 0 ? -int64_t{inkBottom} : inkBottom);
  data->fxInkTop = Round16(top < 0 ? -int64_t{inkTop} : inkTop);
  data->fxD = Round16((w * d) >> kAdvanceShift);
  // With no left bearing and fxAB equal to fxD, the glyph is reported as filling its whole
  // advance.
  data->fxA = 0;
  data->fxAB = data->fxD;
  // The rounded 28.4 value goes in the upper 32 bits of the coordinate. Unlike fxD this is a
  // vector, so rotated text advances in both x and y.
  data->ptqD.x = LONGLONG{Round16((base.x * w) >> kAdvanceShift)} * (LONGLONG{1} << 32);
  data->ptqD.y = LONGLONG{Round16((base.y * w) >> kAdvanceShift)} * (LONGLONG{1} << 32);
  data->hg = glyph;
  return 0;
}

LONG MaxExtents(const PDEV* pdev, const QueriedFont& f, GLYPHDATA* data, PVOID output) {
  const IFIMETRICS& ifi = *f.record->Ifi;
  // Must be positive, as it is a divisor in the leading calculation below.
  const LONG em = ifi.fwdUnitsPerEm;
  POINTL base{}, side{};
  if (em <= 0 || !ToFix(f.xform, em, 0, &base) || !ToFix(f.xform, 0, -em, &side))
    return static_cast<LONG>(FD_ERROR);
  const LONG baseLength = VectorLength(base.x, base.y);
  const LONG sideLength = VectorLength(side.x, side.y);
  // A transform that flattens the font has no directions to report.
  if (baseLength == 0 || sideLength == 0) return static_cast<LONG>(FD_ERROR);

  // The caller's other fields stay as they are; the block need not be
  // aligned.
  FD_DEVICEMETRICS m;
  std::memcpy(&m, output, sizeof m);
  m.flRealizedType = 0;
  // The lengths are rounded up, so no component of these unit vectors exceeds 1 in size.
  m.pteBase = {static_cast<FLOATL>(base.x) / static_cast<FLOATL>(baseLength),
               static_cast<FLOATL>(base.y) / static_cast<FLOATL>(baseLength)};
  m.pteSide = {static_cast<FLOATL>(side.x) / static_cast<FLOATL>(sideLength),
               static_cast<FLOATL>(side.y) / static_cast<FLOATL>(sideLength)};

  const BYTE pitchAndFamily = ifi.jWinPitchAndFamily;
  const bool fixedPitch = (pitchAndFamily & FIXED_PITCH) != 0;
  const int64_t top = ifi.rclFontBox.top, bottom = ifi.rclFontBox.bottom;
  // Here `data` is just a switch: nothing is written to it, and without it the external leading
  // keeps the caller's value.
  if (data != nullptr) {
    // dmPrintQuality can also hold a negative quality code instead of a resolution, and that can't
    // be used as a divisor.
    const int64_t dpi = pdev->Devmode != nullptr ? pdev->Devmode->Public.dmPrintQuality : 0;
    if (dpi <= 0) return static_cast<LONG>(FD_ERROR);
    // sideLength is the em height in 28.4, so dividing by 16 leaves whole pixels.
    const int64_t pixels = std::llabs(int64_t{sideLength} / 16);
    // At 600 dpi, 105 pixels give (7560 + 300) / 600 = 13 points, which selects a Swiss leading of
    // 3.
    const int64_t points = MulDivRound(pixels, 72, dpi);
    int64_t leadingPoints = 0;
    if ((pitchAndFamily & kRomanFamilyBit) != 0)
      leadingPoints = 2;
    else if ((pitchAndFamily & kSwissFamilyBit) != 0)
      leadingPoints = points <= 12 ? 2 : points == 13 ? 3 : 4;
    else
      leadingPoints = points * 196 / 1000;
    const int64_t internal = std::max<int64_t>((top - bottom) * pixels / em, 0);
    const int64_t external = (leadingPoints * dpi / 72 - internal) * 16;
    // The value was scaled by 16 to 28.4. Negative results and fixed-pitch fonts report no
    // external leading.
    m.lNonLinearExtLeading = external < 0 || fixedPitch ? 0 : Clamp32(external);
    if (fixedPitch) m.lNonLinearIntLeading = 0;
  }

  POINTL maxInc{};
  // Measured in whole device units, unlike the 28.4 lengths around it, because cxMax and lD are
  // stored that way.
  if (!ToDevice(f.xform, ifi.fwdMaxCharInc, 0, &maxInc)) return static_cast<LONG>(FD_ERROR);
  const LONG cxMax = VectorLength(maxInc.x, maxInc.y);
  m.cxMax = static_cast<ULONG>(cxMax);
  // A nonzero lD states one advance for all glyphs, so a variable-pitch font must report 0.
  m.lD = fixedPitch ? cxMax : 0;
  const LONG ascender = FixLength(f.xform, 0, static_cast<LONG>(top));
  const LONG descender = FixLength(f.xform, 0, static_cast<LONG>(std::llabs(bottom)));
  if (ascender < 0 || descender < 0) return static_cast<LONG>(FD_ERROR);
  m.fxMaxAscender = Round16(ascender);
  m.fxMaxDescender = Round16(descender);
  if (!ToDevice(f.xform, 0, -LONG{ifi.fwdUnderscorePosition}, &m.ptlUnderline1) ||
      !ToDevice(f.xform, 0, -LONG{ifi.fwdStrikeoutPosition}, &m.ptlStrikeOut) ||
      !ToDevice(f.xform, 0, ifi.fwdUnderscoreSize, &m.ptlULThickness))
    return static_cast<LONG>(FD_ERROR);
  m.ptlSOThickness = m.ptlULThickness;
  // The caller's block changes only here, so each failure above leaves it untouched.
  std::memcpy(output, &m, sizeof m);
  return kDeviceMetricsSize;
}

}  // namespace

IFIMETRICS* PDLQueryFont(PDEV* pdev, ULONG_PTR, ULONG n, ULONG_PTR* id) {
  if (id != nullptr) *id = 0;
  if (pdev == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const DeviceFontRecord* record = DeviceFont(PdevFontTable(*pdev), n);
  // The block still belongs to the font's record and goes when the table is freed.
  return record != nullptr ? record->Ifi : nullptr;
}

// The font and mode are checked before the calls that only ask for a size, so those need a valid
// font too. The transform is fetched last because they do without it.
LONG PDLQueryFontData(PDEV* pdev, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data,
                      PVOID output, ULONG outputSize) {
  QueriedFont f;
  f.record = RecordOf(pdev, font);
  if (f.record == nullptr) return static_cast<LONG>(FD_ERROR);
  if (mode != QFD_GLYPHANDBITMAP && mode != QFD_MAXEXTENTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<LONG>(FD_ERROR);
  }
  if (mode == QFD_GLYPHANDBITMAP && data == nullptr) return 0;
  if (mode == QFD_MAXEXTENTS && output == nullptr) return kDeviceMetricsSize;
  if (mode == QFD_MAXEXTENTS && outputSize < static_cast<ULONG>(kDeviceMetricsSize)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<LONG>(FD_ERROR);
  }
  f.xform = FONTOBJ_pxoGetXform(font);
  if (f.xform == nullptr) return static_cast<LONG>(FD_ERROR);
  return mode == QFD_GLYPHANDBITMAP ? GlyphAndBitmap(f, glyph, data)
                                    : MaxExtents(pdev, f, data, output);
}

BOOL PDLQueryAdvanceWidths(PDEV* pdev, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, PVOID widths,
                           ULONG count) {
  if (count == 0) return TRUE;
  const DeviceFontRecord* record = RecordOf(pdev, font);
  if (record == nullptr) return FALSE;
  if ((mode != QAW_GETWIDTHS && mode != QAW_GETEASYWIDTHS) || glyphs == nullptr ||
      widths == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
  if (xform == nullptr) return FALSE;
  // The baseline is transformed once for the whole run; each glyph then costs one multiplication.
  const LONG d = FixLength(xform, kAdvanceUnits, 0);
  if (d < 0) return FALSE;
  auto* out = static_cast<BYTE*>(widths);
  for (ULONG i = 0; i < count; ++i) {
    const int64_t w = DeviceFontWidth(*record, glyphs[i]);
    // Adding 8 and masking rounds to a whole pixel as Round16 does, so 1202 becomes 1200. Sixteen
    // bits have room for 4095 whole pixels.
    const auto width = static_cast<USHORT>((((w * d) >> kAdvanceShift) + 8) & 0xFFF0);
    std::memcpy(out + size_t{i} * sizeof width, &width, sizeof width);
  }
  return TRUE;
}

PVOID PDLQueryFontTree(PDEV* pdev, ULONG_PTR, ULONG n, ULONG mode, ULONG_PTR* id) {
  if (id != nullptr) *id = 0;
  // The number is checked even though neither answer depends on the font.
  if (pdev == nullptr || DeviceFont(PdevFontTable(*pdev), n) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (mode) {
    case QFT_KERNPAIRS:
      // Null without a last error means no pairs, which sets it apart from the unknown mode below.
      return nullptr;
    case QFT_GLYPHSET:
      return g_deviceGlyphSet;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

ULONG PDLFontManagement(SURFOBJ*, FONTOBJ* font, ULONG mode, ULONG inputSize, PVOID input,
                        ULONG outputSize, PVOID output, PDEV* pdev) {
  // Answered before the font is looked up, so this query works without a device or font.
  if (mode == QUERYESCSUPPORT) {
    ULONG escape = 0;
    if (input == nullptr || inputSize < sizeof escape) return 0;
    std::memcpy(&escape, input, sizeof escape);
    return escape == QUERYESCSUPPORT || escape == GETEXTENDEDTEXTMETRICS ? 1 : 0;
  }
  if (mode != GETEXTENDEDTEXTMETRICS) return 0;
  const DeviceFontRecord* record = RecordOf(pdev, font);
  if (record == nullptr) return 0;
  // A short output gets nothing rather than part of the metrics.
  if (output == nullptr || outputSize < sizeof(EXTTEXTMETRIC)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(output, record->ExtMetrics, sizeof(EXTTEXTMETRIC));
  // 1 reports success; it is not a byte count.
  return 1;
}

BOOL CreateDeviceGlyphSet() {
  // A repeated call keeps the existing set. There is no use count, so one FreeDeviceGlyphSet ends
  // it for all.
  if (g_deviceGlyphSet == nullptr) g_deviceGlyphSet = EngComputeGlyphSet(0, 0, 256);
  return g_deviceGlyphSet != nullptr ? TRUE : FALSE;
}

void FreeDeviceGlyphSet() {
  if (g_deviceGlyphSet != nullptr) GlobalFree(g_deviceGlyphSet);
  // Clearing the pointer makes a second free do nothing and lets CreateDeviceGlyphSet build a new
  // set.
  g_deviceGlyphSet = nullptr;
}

const FD_GLYPHSET* DeviceGlyphSet() {
  return g_deviceGlyphSet;
}
