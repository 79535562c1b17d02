// The graphics-state cache: every graphics-state operator of the drawing
// code goes through here and is written only when the printer's state, as
// the device remembers it, differs from the one asked for.
#include "graphics/render/vector/graphics_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "graphics/render/device/pdev.h"
#include "graphics/render/halftone/halftone_screens.h"
#include "graphics/render/layout/page_placement.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "graphics/render/vector/brushes.h"
#include "graphics/render/vector/vector_paths.h"
#include "library/compiled/description_view.h"
#include "library/settings/setting_access.h"
#include "library/system/memblock.h"

namespace {


// The ROP3 of each ROP2, the pen taken as the pattern; entry 0 unused.
constexpr BYTE kRop2ToRop3[17] = {0x00, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                  0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};
constexpr BYTE kAttrLineCapStyle = 71, kAttrLineJoinStyle = 72, kAttrMiterLength = 73;
constexpr BYTE kClipInterior = 0;
constexpr BYTE kClipEvenOdd = 1;
constexpr BYTE kTxOpaque = 0, kTxTransparent = 1;
constexpr BYTE kDepth1Bit = 0, kDepth8Bit = 2;
constexpr ULONG kMixCopyOnNop = 0x0B0D;

// PCL XL coordinates are 16-bit: one beyond them is clamped, not wrapped.
LONG Clamp16(LONG v) {
  // For example 40000 becomes 32767, where a plain cast to 16 bits would give -25536.
  return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

// A colour is 0x00BBGGRR, so byte 0 is red, 1 green and 2 blue: 0x00336699 gives 0x99, 0x66 and
// 0x33.
BYTE Low(ULONG c, int byte) {
  return static_cast<BYTE>((c >> (8 * byte)) & 0xFF);
}

// The colour settings that serve an object type, or none.
ColorSettingsRecord* ObjectColorSettings(PDEV* pdev, BYTE type) {
  DriverDevmode* settings = pdev->Devmode;
  if (settings == nullptr) return nullptr;
  const bool color = IsColorPdev(pdev);
  // Without a record the caller falls back to the direct 8-bit mapping and sends no halftone
  // method or treatment.
  if (color && (type == 6 || type == 8)) return nullptr;
  // Kind 3 serves all types alike unless PerObjectColor is 1. Then text and 1-bit images take kind
  // 0, the other listed image types kind 2 and the rest kind 1, so a vector object (9) gets 1.
  int kind = 3;
  if (settings->PerObjectColor == 1) {
    if (type == 0 || type == 3)
      kind = 0;
    else if (type == 2 || type == 4 || type == 5 || type == 8)
      kind = 2;
    else
      kind = 1;
  }
  return &ColorSettingsOfKind(settings, kind);
}

// Changes only what the device remembers and writes nothing to the printer; an operator that goes
// with it has to be sent by the caller.
void RecordDirectMapping(PDEV* pdev, BYTE depth) {
  pdev->ColorSpaceCache[kCacheColorMapping] = 0;
  pdev->ColorSpaceCache[kCachePaletteDepth] = depth;
  pdev->ColorSpaceCache[kCacheColorDepth] = depth;
}

// The decimal number of a colour-map value text; none for a text that is
// not one.
std::optional<ULONG> TreatmentNumber(const std::u16string& text) {
  // Nine digits at most keep the value below 1000000000, so the sum can't overflow 32 bits.
  if (text.empty() || text.size() > 9) return std::nullopt;
  ULONG v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + static_cast<ULONG>(c - u'0');
  }
  return v;
}

// Looks up the text at index ColorOption among the description's colour-map values and sends its
// number as the treatment. Each early return leaves the treatment and the remembered mapping as
// they were, save the one for an empty value list.
void SetColorTreatmentFromDescription(PDEV* pdev, const ColorSettingsRecord& record, BYTE type) {
  const BYTE depth = type == kObjectImage1 ? kDepth1Bit : kDepth8Bit;
  bddview::AttachedDescription description(pdev->Devmode, true);
  if (!description) return;
  bddview::MappedArray values(description.record(), BddArrayIndex::ColorMapValues);
  // With no values listed there is nothing to send, but an option below 8 still counts as a direct
  // mapping.
  if (values.count() <= 0) {
    if (record.ColorOption < 8) RecordDirectMapping(pdev, depth);
    return;
  }
  if (!values.mapped()) return;
  const std::optional<std::u16string> text = bddview::WideText(values, record.ColorOption);
  const std::optional<ULONG> v = text ? TreatmentNumber(*text) : std::nullopt;
  // A value whose low byte is 255 leaves the printer's treatment alone.
  if (!v || (*v & 0xFF) == 0xFF) return;
  // The treatment is a single byte, so only the low one goes out: a value of 258 is sent as 2.
  XLSetColorTreatment(pdev, static_cast<BYTE>(*v));
  RecordDirectMapping(pdev, depth);
}

void SetObjectColor(PDEV* pdev, const ColorSettingsRecord* record, BYTE type) {
  XLSetColorSpace(pdev, kSpaceRGB);
  if (record != nullptr) {
    XLSetHalftoneMethod(pdev, 0);
    SetColorTreatmentFromDescription(pdev, *record, type);
  } else {
    RecordDirectMapping(pdev, kDepth8Bit);
  }
  // The flag makes ApplyObjectRendering skip this type next time. Types from 10 up have no flag
  // and are set up on every call that gets here.
  if (type < 10) pdev->ObjectColorFlags[type] = 1;
}

// Returns 1 when the type's rendering is in force. A monochrome device gets a halftone screen, and
// fails without settings, a halftone set or a matching screen. A colour device gets its colour
// settings once per type, until ResetColorTreatmentCache clears the flags.
int ApplyObjectRendering(PDEV* pdev, BYTE type) {
  ColorSettingsRecord* record = ObjectColorSettings(pdev, type);
  if (!IsColorPdev(pdev)) {
    if (record == nullptr || pdev->Halftones == nullptr) return 0;
    return SelectHalftoneScreen(pdev, pdev->Halftones, record->ScreenOption) != nullptr ? 1 : 0;
  }
  if (type < 10 && pdev->ObjectColorFlags[type] != 0) return 1;
  SetObjectColor(pdev, record, type);
  return 1;
}

void SendClipRectangle(PDEV* pdev, const RECTL& r) {
  XLSetClipRectangle(pdev, Clamp16(r.left), Clamp16(r.top), Clamp16(r.right), Clamp16(r.bottom),
                     kClipInterior);
}

// Reads DashArray together with the StyleCount and Flags of LineStyleCopy, so SetLineStyle has to
// fill both before it asks for the styled mode.
void SendLineDash(PDEV* pdev) {
  const WORD* dashes = static_cast<const WORD*>(pdev->DashArray);
  const DWORD count = pdev->LineStyleCopy.StyleCount;
  // ClearLineStyleCopy zeroes the count, so a leftover array with no style behind it is drawn as a
  // solid line.
  if (dashes == nullptr || count == 0) {
    XLSetLineDash(pdev, nullptr, 0, 0, true);
    return;
  }
  const DWORD flags = pdev->LineStyleCopy.Flags;
  if ((flags & LA_ALTERNATE) != 0 || (flags & LA_STARTGAP) == 0 || count < 2)
    XLSetLineDash(pdev, dashes, count, 0, false);
  else
    XLSetLineDash(pdev, dashes + 1, count - 1, dashes[0], false);
}

}  // namespace

// A device without settings counts as monochrome, and so does a null one.
bool IsColorPdev(const PDEV* pdev) {
  return pdev != nullptr && pdev->Devmode != nullptr &&
         (pdev->Devmode->LanguageWord & kLanguageColorBit) != 0;
}

BYTE GrayOfColor(const PDEV* pdev, ULONG color) {
  const BYTE r = Low(color, 0), g = Low(color, 1), b = Low(color, 2);
  unsigned sum;
  // The tables are used only when all three are there. Their entries are added without weights, so
  // each table has to hold its channel's share of the gray already.
  if (pdev->GrayTables[0] != nullptr && pdev->GrayTables[1] != nullptr &&
      pdev->GrayTables[2] != nullptr)
    sum = unsigned{pdev->GrayTables[0][r]} + pdev->GrayTables[1][g] + pdev->GrayTables[2][b];
  else
    sum = (unsigned{r} * 30 + unsigned{g} * 59 + unsigned{b} * 11 + 50) / 100;
  // The weighted formula can't pass 255, but a sum of three table entries can reach 765 and would
  // wrap.
  return static_cast<BYTE>(sum > 255 ? 255 : sum);
}

// ---- ROP, brush and pen ----

void SetROPCached(PDEV* pdev, ULONG rop, bool rop2Mode) {
  if (rop2Mode) {
    // The table has 17 entries; a larger ROP2 is dropped, leaving both the printer and the cache
    // as they were.
    if (rop > 16) return;
    rop = kRop2ToRop3[rop];
  }
  const BYTE rop3 = static_cast<BYTE>(rop);
  // The value alone isn't enough: after a reset LastROP3 may still hold an old code, and the bit
  // tells whether it counts.
  if (rop3 == pdev->LastROP3 && (pdev->StateValid & kRop3Valid) != 0) return;
  XLSetROP(pdev, rop3);
  pdev->LastROP3 = rop3;
  pdev->StateValid |= kRop3Valid;
}

// Mix 0x0B0D in ROP2 mode has the high byte 11, which maps to 0xAA, so the low byte 13 is
// returned, and SetROPCached turns that into 0xF0. Outside ROP2 mode 0xF0F0 simply gives 0xF0.
ULONG RopOfMix(ULONG mix, bool rop2Mode) {
  const ULONG high = (mix >> 8) & 0xFF;
  if (rop2Mode && high <= 16 && kRop2ToRop3[high] == 0xAA) return mix & 0xFF;
  return high;
}

int SelectBrushAndROP(PDEV* pdev, ULONG mix, POINTL*, BRUSHOBJ* brush, bool rop2Mode) {
  // Tested before anything is written, so the caller can still hand the drawing to the engine.
  if (rop2Mode && ((mix >> 8) & 0xFF) > 16) return 0;
  // This mix copies with its low byte and leaves the destination alone with its high byte. The ROP
  // sent below covers only the copy, so the transparent mode has to stand for the other half.
  if (rop2Mode && (mix & 0xFFFF) == kMixCopyOnNop)
    XLSetTxModes(pdev, kTxOpaque, kTxTransparent);
  else
    XLSetTxModes(pdev, kTxOpaque, kTxOpaque);
  SetROPCached(pdev, RopOfMix(mix, rop2Mode), rop2Mode);
  SelectBrush(pdev, brush);
  return 1;
}

int SetPenAndROP(PDEV* pdev, ULONG mix, POINTL*, BRUSHOBJ* pen, bool rop2Mode) {
  // SelectBrushAndROP may have left a transparent mode behind, which would carry over to the
  // stroke.
  XLSetTxModes(pdev, kTxOpaque, kTxOpaque);
  SetROPCached(pdev, RopOfMix(mix, rop2Mode), rop2Mode);
  // An iSolidColor of all ones marks a brush without a solid colour; a missing pen is treated the
  // same way.
  ULONG color = pen != nullptr ? pen->iSolidColor : 0xFFFFFFFFu;
  if (color == 0xFFFFFFFFu) color = kUnrealizedPenColor;
  SetSolidSource(pdev, color, SolidTarget::Pen);
  return 1;
}

// Sends a solid colour for brush or pen unless the colour space, the source kind and the colour
// all match what is remembered. The space is shared by both, so a change made for one makes the
// other be sent again.
void SetSolidSource(PDEV* pdev, ULONG color, SolidTarget target) {
  const bool mono = !IsColorPdev(pdev);
  const BYTE space = mono ? kSpaceGray : kSpaceRGB;
  const ULONG rgb = color & 0xFFFFFF;
  // Black and white have a kind of their own on a monochrome device, so they go out as exactly 0
  // or 255 and bypass the gray tables.
  const BYTE kind =
      !mono ? kSourceRGB : (rgb == 0 || rgb == 0xFFFFFF ? kSourceBlackWhite : kSourceGray);
  // A reference, so the assignment at the end updates the brush's or the pen's memory, whichever
  // was asked for.
  DWORD& cached = target == SolidTarget::Brush ? pdev->BrushColor : pdev->PenColor;
  const BYTE cachedKind =
      target == SolidTarget::Brush ? pdev->BrushSourceKind : pdev->PenSourceKind;
  // Black and white are remembered without the top byte, so colours that differ only there share
  // one entry. Other kinds keep the full value.
  const ULONG remembered = kind == kSourceBlackWhite ? rgb : color;
  if (pdev->ColorSpaceCache[kCacheColorSpace] == space && cached == remembered &&
      cachedKind == kind)
    return;
  XLSetColorSpace(pdev, space);
  const bool brush = target == SolidTarget::Brush;
  switch (kind) {
    case kSourceGray: {
      const BYTE level = GrayOfColor(pdev, color);
      brush ? XLSetBrushGray(pdev, level, kind) : XLSetPenGray(pdev, level, kind);
      break;
    }
    case kSourceBlackWhite: {
      const BYTE level = rgb == 0 ? 0 : 255;
      brush ? XLSetBrushGray(pdev, level, kind) : XLSetPenGray(pdev, level, kind);
      break;
    }
    default:
      brush ? XLSetBrushRGB(pdev, Low(color, 0), Low(color, 1), Low(color, 2))
            : XLSetPenRGB(pdev, Low(color, 0), Low(color, 1), Low(color, 2));
      break;
  }
  cached = remembered;
}

// The brush-only counterpart of SetSolidSource, sharing the same cache fields. On a monochrome
// device it remembers the colour without its top byte for grays too, so a value the two hold
// differently merely costs a repeated operator.
void SetBrushColor(PDEV* pdev, ULONG color) {
  if (!IsColorPdev(pdev)) {
    const ULONG b = color & 0xFFFFFF;
    const BYTE kind = b == 0 || b == 0xFFFFFF ? kSourceBlackWhite : kSourceGray;
    if (pdev->ColorSpaceCache[kCacheColorSpace] == kSpaceGray && pdev->BrushColor == b &&
        pdev->BrushSourceKind == kind)
      return;
    XLSetColorSpace(pdev, kSpaceGray);
    const BYTE level = b == 0xFFFFFF ? 255 : b == 0 ? 0 : GrayOfColor(pdev, color);
    XLSetBrushGray(pdev, level, kind);
    pdev->BrushColor = b;
    return;
  }
  if (pdev->ColorSpaceCache[kCacheColorSpace] == kSpaceRGB && pdev->BrushColor == color &&
      pdev->BrushSourceKind == kSourceRGB)
    return;
  XLSetColorSpace(pdev, kSpaceRGB);
  XLSetBrushRGB(pdev, Low(color, 0), Low(color, 1), Low(color, 2));
  pdev->BrushColor = color;
}

// ---- line attributes ----

void SetLineCap(PDEV* pdev, BYTE cap) {
  if (cap == pdev->LineCap && (pdev->StateValid & kLineCapValid) != 0) return;
  // In PCL XL the attribute comes first and the operator then consumes it, so these two writes
  // can't be swapped.
  XLAttrUByte(pdev, cap, kAttrLineCapStyle);
  XLOperator(pdev, xl::SetLineCap);
  pdev->LineCap = cap;
  pdev->StateValid |= kLineCapValid;
}

void SetLineJoin(PDEV* pdev, BYTE join) {
  if (join == pdev->LineJoin && (pdev->StateValid & kLineJoinValid) != 0) return;
  XLAttrUByte(pdev, join, kAttrLineJoinStyle);
  XLOperator(pdev, xl::SetLineJoin);
  pdev->LineJoin = join;
  pdev->StateValid |= kLineJoinValid;
}

void SetMiterLimit(PDEV* pdev, LONG limit) {
  // A limit of zero or less isn't sent, and the one in force stays.
  if (limit <= 0) return;
  const BYTE kept = static_cast<BYTE>(limit);
  if (kept == pdev->MiterLimit && (pdev->StateValid & kMiterLimitValid) != 0) return;
  XLAttrUInt16(pdev, static_cast<WORD>(limit > 0xFFFF ? 0xFFFF : limit), kAttrMiterLength);
  XLOperator(pdev, xl::SetMiterLimit);
  pdev->MiterLimit = kept;
  pdev->StateValid |= kMiterLimitValid;
}

void SetPenWidthCached(PDEV* pdev, LONG width) {
  // Width is compared by its low 16 bits, kept signed: 40000 is remembered as -25536, and the cast
  // to WORD below sends it as 40000 again.
  const LONG w = static_cast<SHORT>(width);
  if (w == pdev->PenWidth && (pdev->StateValid & kPenWidthValid) != 0) return;
  XLSetPenWidth(pdev, static_cast<WORD>(w));
  pdev->PenWidth = w;
  pdev->StateValid |= kPenWidthValid;
}

void SetLineDashMode(PDEV* pdev, LONG mode) {
  // Only a repeated solid request is skipped. A styled one is always sent, because the mode
  // doesn't say which dash array it meant.
  if ((pdev->StateValid & kDashModeValid) != 0 && mode == kDashSolid &&
      pdev->DashMode == kDashSolid)
    return;
  if (mode == kDashSolid)
    XLSetLineDash(pdev, nullptr, 0, 0, true);
  else
    SendLineDash(pdev);
  pdev->DashMode = mode;
  pdev->StateValid |= kDashModeValid;
}

namespace {

// A width as a whole number, held to the 32-bit range: converting a float
// beyond it (or not a number) has no defined result.
LONG WholeWidth(double v) {
  // This has to come first: clamping passes a NaN through unchanged, and the cast would then be
  // undefined.
  if (std::isnan(v)) return 0;
  return static_cast<LONG>(std::clamp(v, double{INT32_MIN}, double{INT32_MAX}));
}

}  // namespace

// Scales a width to device units and drops the fraction, so a thin line can come out as 0.
// SetLineStyle raises such results to 1 for dash lengths.
LONG TransformedWidth(XFORMOBJ* xform, float width) {
  XFORML m{};
  // No transform (or one the engine doesn't know) leaves the width as it is.
  const ULONG kind = xform != nullptr ? XFORMOBJ_iGetXform(xform, &m) : GX_IDENTITY;
  switch (kind) {
    case GX_SCALE:
      // Only the vertical factor counts, and its sign is dropped for mirrored transforms: 2.5
      // under eM22 = -4 gives 10.
      return WholeWidth(double{width} * std::fabs(m.eM22));
    case GX_GENERAL: {
      // The scale is the length of the vector (eM21, eM22), rounded up to hundredths. With both at
      // 1 it is 141.42, rounded up to 142, so a width of 10 gives 14.2 and is returned as 14.
      const double a = std::fabs(m.eM21) * 100.0, b = std::fabs(m.eM22) * 100.0;
      const double scaled = std::ceil(std::sqrt(a * a + b * b));
      return WholeWidth(scaled * width / 100.0);
    }
    default:
      return WholeWidth(width);
  }
}

void ClearLineStyleCopy(PDEV* pdev) {
  FreeLockedBlock(pdev->LineStyleCopy.Styles);
  // Zeroing drops the freed pointer, so it can't be freed twice or compared against later.
  // DashArray is a separate block and is not released here.
  std::memset(&pdev->LineStyleCopy, 0, sizeof pdev->LineStyleCopy);
}

void SetLineAttributes(PDEV* pdev, const LINEATTRS* line, XFORMOBJ* xform) {
  // A null record leaves all the attributes as they are.
  if (line == nullptr) return;
  SetLineCap(pdev, line->iEndCap == ENDCAP_ROUND ? 1 : line->iEndCap == ENDCAP_SQUARE ? 2 : 0);
  SetLineJoin(pdev, line->iJoin == JOIN_ROUND ? 1 : line->iJoin == JOIN_BEVEL ? 2 : 0);
  const bool geometric = (line->fl & LA_GEOMETRIC) != 0;
  // The limit matters only where corners are mitred, and a cosmetic line doesn't set it.
  if (geometric && line->iJoin == JOIN_MITER) {
    const float limit =
        line->eMiterLimit < 1.0f || std::isnan(line->eMiterLimit) ? 1.0f : line->eMiterLimit;
    // Capped before the cast, since converting a float beyond the range of LONG is undefined.
    SetMiterLimit(pdev, limit > 65535.0f ? 65535 : static_cast<LONG>(limit));
  }
  // elWidth is a union: a geometric line holds a float in world units, a cosmetic one whole
  // pixels, which no transform touches.
  const LONG width = geometric ? TransformedWidth(xform, line->elWidth.e)
                               : static_cast<LONG>(line->elWidth.l & 0xFFFF);
  SetPenWidthCached(pdev, width);
  if (line->cstyle > 0 && line->pstyle != nullptr) {
    SetLineStyle(pdev, line, xform);
  } else {
    // Clearing the copy is what makes a later identical style go out again; otherwise SetLineStyle
    // would find it unchanged and return while the printer still draws solid lines.
    ClearLineStyleCopy(pdev);
    SetLineDashMode(pdev, kDashSolid);
  }
}

void SetLineStyle(PDEV* pdev, const LINEATTRS* line, XFORMOBJ* xform) {
  LineStyleRecord& copy = pdev->LineStyleCopy;
  // A dash array longer than PCL XL's array length can describe is cut there.
  const DWORD count = line->pstyle != nullptr ? line->cstyle : 0;
  const DWORD kept = count > kXLMaxArray - 1 ? static_cast<DWORD>(kXLMaxArray - 1) : count;
  const bool geometric = (line->fl & LA_GEOMETRIC) != 0;
  // The session measures the page in device pixels (its units per measure
  // are the resolution), and so do path coordinates: a cosmetic style's
  // pixel lengths go as they are. A length past the 16-bit field is held at
  // its largest value rather than wrapping to a short dash.
  std::vector<WORD> converted(kept);
  for (DWORD i = 0; i < kept; ++i) {
    int64_t v;
    if (geometric) {
      v = TransformedWidth(xform, line->pstyle[i].e);
      // A dash scaled down to nothing is kept one unit long, so 0.3 becomes 0 and then 1.
      if (v < 1) v = 1;
    } else {
      v = line->pstyle[i].l;
    }
    // The sign is dropped and the length capped: -8 goes out as 8, 70000 as 65535.
    converted[i] = static_cast<WORD>(std::min<int64_t>(std::llabs(v), 0xFFFF));
  }
  // The same entries under other flags or another transform are another
  // dash pattern, so the flags and the converted lengths count too.
  const auto* sent = static_cast<const WORD*>(pdev->DashArray);
  // Entries are compared as raw 32-bit values, which serves both members of the union.
  if (copy.Styles != nullptr && kept > 0 && copy.StyleCount == kept && copy.Flags == line->fl &&
      std::memcmp(copy.Styles, line->pstyle, size_t{kept} * sizeof(DWORD)) == 0 &&
      sent != nullptr && std::memcmp(sent, converted.data(), size_t{kept} * sizeof(WORD)) == 0)
    return;
  ClearLineStyleCopy(pdev);
  pdev->DashArray = FreeLockedBlock(pdev->DashArray);
  auto* styles =
      kept > 0 ? static_cast<DWORD*>(AllocLockedBlock(size_t{kept} * sizeof(DWORD))) : nullptr;
  auto* dashes =
      kept > 0 ? static_cast<WORD*>(AllocLockedBlock((size_t{kept} + 1) * sizeof(WORD))) : nullptr;
  // Reached when there are no entries or when either allocation fails. Whichever block was
  // obtained is released, the copy stays empty and the line is drawn solid.
  if (styles == nullptr || dashes == nullptr) {
    FreeLockedBlock(styles);
    FreeLockedBlock(dashes);
    SetLineDashMode(pdev, kDashSolid);
    return;
  }
  std::memcpy(styles, line->pstyle, size_t{kept} * sizeof(DWORD));
  std::memcpy(dashes, converted.data(), size_t{kept} * sizeof(WORD));
  copy.Flags = line->fl;
  copy.Join = line->iJoin;
  copy.EndCap = line->iEndCap;
  // Copied bit by bit, because the field may hold either a float or an integer.
  std::memcpy(&copy.Width, &line->elWidth, sizeof(DWORD));
  std::memcpy(&copy.MiterLimit, &line->eMiterLimit, sizeof(DWORD));
  copy.StyleCount = kept;
  copy.Styles = styles;
  std::memcpy(&copy.StyleState, &line->elStyleState, sizeof(DWORD));
  // From here the device owns both blocks; the next differing style frees them. They have to be in
  // place before SetLineDashMode, which sends from them.
  pdev->DashArray = dashes;
  pdev->StateValid &= ~kDashModeValid;
  SetLineDashMode(pdev, kDashStyled);
}

// ---- clips ----

void ClearClip(PDEV* pdev) {
  // Without a clip in force there is nothing to undo, so no operator is written.
  if ((pdev->StateValid & kClipSet) == 0) return;
  XLOperator(pdev, xl::SetClipToPage);
  pdev->StateValid &= ~kClipSet;
}

// Sets the clip in one of three ways: none, a rectangle, or a path for complex regions. ClipId
// remembers the complex clip last sent and is 0 after a rectangle.
int SelectClip(PDEV* pdev, CLIPOBJ* clip, const RECTL* bounds, bool* complexSent) {
  // Under an N-up layout the drawing also keeps to the page's cell.
  RECTL cellRect{};
  const bool cell = ClipToLayoutCell(pdev, &cellRect, nullptr) != 0;
  const BYTE complexity = clip != nullptr ? clip->iDComplexity : DC_TRIVIAL;
  if (complexity == DC_TRIVIAL && !cell) {
    pdev->ClipId = 0;
    ClearClip(pdev);
    return 0;
  }
  if (complexity == DC_COMPLEX) {
    XLSetClipMode(pdev, kClipEvenOdd);
    // An iUniq of 0 means the engine gives no identity to compare, so such a clip is sent every
    // time.
    if (clip->iUniq != 0 && clip->iUniq == pdev->ClipId) return 1;
    if (complexSent != nullptr) *complexSent = true;
    PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
    if (path == nullptr) return 0;
    // The cell goes out first and the path is then intersected with it. Without a cell the path
    // replaces the old clip, so nothing of that one remains.
    if (cell) SendClipRectangle(pdev, cellRect);
    EmitPath(pdev, path, false);
    if (cell)
      XLSetClipIntersect(pdev, kClipInterior);
    else
      XLSetClipReplace(pdev, kClipInterior);
    pdev->StateValid |= kClipSet;
    pdev->ClipId = clip->iUniq;
    // The path from CLIPOBJ_ppoGetPath belongs to the driver, which has to delete it.
    EngDeletePath(path);
    return 1;
  }
  if (complexity != DC_RECT && complexity != DC_TRIVIAL) {
    ClearClip(pdev);
    return 0;
  }
  XLSetClipMode(pdev, kClipEvenOdd);
  RECTL r = complexity == DC_RECT ? clip->rclBounds : cellRect;
  if (complexity == DC_RECT && cell) r = IntersectRect(r, cellRect);
  // A drawing wholly inside the rectangle needs no clip. With bounds 10 to 50 inside a clip of 0
  // to 100 on both axes, any clip in force is lifted instead. A layout cell is always sent.
  if (!cell && bounds != nullptr && bounds->left >= r.left && bounds->top >= r.top &&
      bounds->right <= r.right && bounds->bottom <= r.bottom) {
    pdev->ClipId = 0;
    ClearClip(pdev);
    return 0;
  }
  SendClipRectangle(pdev, r);
  pdev->StateValid |= kClipSet;
  // The rectangle has replaced any complex clip, so its id is forgotten and the same region is
  // sent again when it returns.
  pdev->ClipId = 0;
  return 1;
}

// ---- object rendering ----

int SelectObjectRendering(PDEV* pdev, BYTE type) {
  if (type == pdev->ObjectType) return 1;
  // On failure ObjectType keeps its old value, so the next request for this type tries again.
  if (ApplyObjectRendering(pdev, type) == 0) return 0;
  pdev->ObjectType = type;
  return 1;
}

// Makes ApplyObjectRendering send each type's colour settings again. ObjectType is separate and
// isn't touched here.
void ResetColorTreatmentCache(PDEV* pdev) {
  std::memset(pdev->ObjectColorFlags, 0, sizeof pdev->ObjectColorFlags);
}
