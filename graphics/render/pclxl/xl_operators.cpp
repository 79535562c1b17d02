// The PCL XL operator writers. Every value is sent in its shortest form
// that holds it: ubyte (or ubyte_xy, ubyte_box) when it fits a byte, else
// the 16-bit form.
#include "graphics/render/pclxl/xl_operators.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/render/device/pdev.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "library/system/memblock.h"

namespace {

bool FitsByte(LONG v) {
  return v >= 0 && v <= 255;
}

// A value taken as 16 bits, as ubyte below 256, else as uint16.
void AttrUByteOrUInt16(PDEV* pdev, DWORD value, BYTE id) {
  const auto v = static_cast<WORD>(value & 0xFFFF);
  if (v < 256)
    XLAttrUByte(pdev, static_cast<BYTE>(v), id);
  else
    XLAttrUInt16(pdev, v, id);
}

// A coordinate outside the 16-bit field is held at its edge: a wrapped one
// would land on the other side of the page.
SHORT Short(LONG v) {
  return static_cast<SHORT>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

void AttrPoint(PDEV* pdev, LONG x, LONG y, BYTE id) {
  // Both coordinates share one type, so a single one outside 0 to 255 moves the pair to the 16-bit
  // form: (10, 300) and (-1, 5) both go out as sint16.
  if (FitsByte(x) && FitsByte(y))
    XLAttrUByteXY(pdev, static_cast<BYTE>(x), static_cast<BYTE>(y), id);
  else
    XLAttrSInt16XY(pdev, Short(x), Short(y), id);
}

void AttrBox(PDEV* pdev, LONG a, LONG b, LONG c, LONG d, BYTE id) {
  // Each side is held at the field's edge on its own, so a box beyond the field shrinks to an
  // empty one: left 40000 and right 50000 both become 32767.
  if (FitsByte(a) && FitsByte(b) && FitsByte(c) && FitsByte(d))
    XLAttrUByteBox(pdev, static_cast<BYTE>(a), static_cast<BYTE>(b), static_cast<BYTE>(c),
                   static_cast<BYTE>(d), id);
  else
    XLAttrSInt16Box(pdev, Short(a), Short(b), Short(c), Short(d), id);
}

void AttrName(PDEV* pdev, const BYTE* name, size_t length) {
  // In PCL XL an attribute's value comes before its id, and the operator comes after its
  // attributes; the writers below keep that order.
  XLUByteArray(pdev, name, length);
  XLAttrId(pdev, xl::FontName);
}

void AttrRGB(PDEV* pdev, BYTE r, BYTE g, BYTE b) {
  const BYTE rgb[3] = {r, g, b};
  XLUByteArray(pdev, rgb, 3);
  XLAttrId(pdev, xl::RGBColor);
}

void Spacing(PDEV* pdev, const LONG* values, size_t count, BYTE id) {
  XLSInt16Array(pdev, values, count);
  XLAttrId(pdev, id);
}

BYTE* Cache(PDEV* pdev) {
  return pdev->ColorSpaceCache;
}

}  // namespace

void XLBeginFontHeader(PDEV* pdev, const BYTE* name, size_t length, BYTE format) {
  AttrName(pdev, name, length);
  XLAttrUByte(pdev, format, xl::FontFormat);
  XLOperator(pdev, xl::BeginFontHeader);
}

void XLReadFontHeader(PDEV* pdev, WORD length) {
  XLAttrUInt16(pdev, length, xl::FontHeaderLength);
  XLOperator(pdev, xl::ReadFontHeader);
}

void XLBeginChar(PDEV* pdev, const BYTE* name, size_t length) {
  AttrName(pdev, name, length);
  XLOperator(pdev, xl::BeginChar);
}

void XLReadChar(PDEV* pdev, WORD code, DWORD size) {
  AttrUByteOrUInt16(pdev, code, xl::CharCode);
  if (size <= 0xFFFF)
    XLAttrUInt16(pdev, static_cast<WORD>(size), xl::CharDataSize);
  else
    XLAttrUInt32(pdev, size, xl::CharDataSize);
  XLOperator(pdev, xl::ReadChar);
}

void XLRemoveFont(PDEV* pdev, const BYTE* name, size_t length) {
  AttrName(pdev, name, length);
  XLOperator(pdev, xl::RemoveFont);
}

void XLSetColorTreatment(PDEV* pdev, BYTE treatment) {
  XLAttrUByte(pdev, treatment, xl::ColorTreatment);
  XLOperator(pdev, xl::SetColorTreatment);
}

void XLSetBrushNull(PDEV* pdev) {
  // Null has no colour to compare, so the kind alone tells that a repeat is needless. The other
  // brush setters send each time, because the record holds their kind and not the level or colour.
  // The pen setters work the same way on a record of their own.
  if (pdev->BrushSourceKind == kSourceNull) return;
  XLAttrUByte(pdev, 0, xl::NullBrush);
  XLOperator(pdev, xl::SetBrushSource);
  pdev->BrushSourceKind = kSourceNull;
}

void XLSetBrushGray(PDEV* pdev, BYTE level, BYTE kind) {
  XLAttrUByte(pdev, level, xl::GrayLevel);
  XLOperator(pdev, xl::SetBrushSource);
  // `kind` is the caller's label for what was sent. Passing kSourceNull would make the next
  // XLSetBrushNull skip its operator while the printer still paints gray.
  pdev->BrushSourceKind = kind;
}

void XLSetBrushRGB(PDEV* pdev, BYTE r, BYTE g, BYTE b) {
  AttrRGB(pdev, r, g, b);
  XLOperator(pdev, xl::SetBrushSource);
  pdev->BrushSourceKind = 0;
}

void XLSetBrushPattern(PDEV* pdev, BYTE kind) {
  // Selects the pattern defined under id 2, which must have been defined through
  // XLBeginRastPattern first. The pen selects id 1, so a brush and a pen pattern can be in force
  // side by side.
  XLAttrSInt16(pdev, 2, xl::PatternSelectID);
  XLOperator(pdev, xl::SetBrushSource);
  pdev->BrushSourceKind = kind;
}

void XLSetPenNull(PDEV* pdev) {
  if (pdev->PenSourceKind == kSourceNull) return;
  XLAttrUByte(pdev, 0, xl::NullPen);
  XLOperator(pdev, xl::SetPenSource);
  pdev->PenSourceKind = kSourceNull;
}

void XLSetPenGray(PDEV* pdev, BYTE level, BYTE kind) {
  XLAttrUByte(pdev, level, xl::GrayLevel);
  XLOperator(pdev, xl::SetPenSource);
  pdev->PenSourceKind = kind;
}

void XLSetPenRGB(PDEV* pdev, BYTE r, BYTE g, BYTE b) {
  AttrRGB(pdev, r, g, b);
  XLOperator(pdev, xl::SetPenSource);
  pdev->PenSourceKind = 0;
}

void XLSetPenPattern(PDEV* pdev, BYTE kind) {
  XLAttrSInt16(pdev, 1, xl::PatternSelectID);
  XLOperator(pdev, xl::SetPenSource);
  pdev->PenSourceKind = kind;
}

void XLSetCharAngle(PDEV* pdev, LONG angle) {
  // The flag is needed because 0 or any other number may be a real angle, which leaves no value to
  // mean that none was sent. Clearing kCharAngleValid forces the next call to send. The record
  // holds the angle as asked for, before Short limits it.
  if ((pdev->StateValid & kCharAngleValid) != 0 && pdev->CharAngleSent == angle) return;
  XLAttrSInt16(pdev, Short(angle), xl::CharAngle);
  XLOperator(pdev, xl::SetCharAngle);
  pdev->CharAngleSent = angle;
  pdev->StateValid |= kCharAngleValid;
}

void XLSetCharScale(PDEV* pdev, float x, float y) {
  // The exact comparison errs towards sending: a scale that differs in its last bit goes out
  // again. ResetPageGraphicsState leaves the scale, shear and bold records alone, so code that
  // returns the printer to its defaults must set these records to match.
  if (pdev->CharScale[0] == x && pdev->CharScale[1] == y) return;
  XLAttrReal32XY(pdev, x, y, xl::CharScale);
  XLOperator(pdev, xl::SetCharScale);
  pdev->CharScale[0] = x;
  pdev->CharScale[1] = y;
}

void XLSetCharShear(PDEV* pdev, float x, float y) {
  if (pdev->CharShear[0] == x && pdev->CharShear[1] == y) return;
  XLAttrReal32XY(pdev, x, y, xl::CharShear);
  XLOperator(pdev, xl::SetCharShear);
  pdev->CharShear[0] = x;
  pdev->CharShear[1] = y;
}

void XLSetCharBoldValue(PDEV* pdev, float value) {
  if (pdev->CharBold == value) return;
  XLAttrReal32(pdev, value, xl::CharBoldValue);
  XLOperator(pdev, xl::SetCharBoldValue);
  pdev->CharBold = value;
}

void XLSetClipIntersect(PDEV* pdev, BYTE region) {
  // The clip operators keep no record and go out on each call, since their effect depends on the
  // path and the clip already in force.
  XLAttrUByte(pdev, region, xl::ClipRegion);
  XLOperator(pdev, xl::SetClipIntersect);
}

void XLSetClipReplace(PDEV* pdev, BYTE region) {
  XLAttrUByte(pdev, region, xl::ClipRegion);
  XLOperator(pdev, xl::SetClipReplace);
}

void XLSetClipRectangle(PDEV* pdev, LONG left, LONG top, LONG right, LONG bottom, BYTE region) {
  AttrBox(pdev, left, top, right, bottom, xl::BoundingBox);
  XLAttrUByte(pdev, region, xl::ClipRegion);
  XLOperator(pdev, xl::SetClipRectangle);
}

void XLSetClipMode(PDEV* pdev, BYTE mode) {
  if (pdev->ClipModeSent == mode) return;
  XLAttrUByte(pdev, mode, xl::ClipMode);
  XLOperator(pdev, xl::SetClipMode);
  pdev->ClipModeSent = mode;
}

void XLSetColorSpace(PDEV* pdev, BYTE space) {
  BYTE* cache = Cache(pdev);
  if (cache[kCacheColorSpace] != space) {
    XLAttrUByte(pdev, space, xl::ColorSpace);
    XLOperator(pdev, xl::SetColorSpace);
    cache[kCacheColorSpace] = space;
  }
  // Runs even when the space was unchanged, so the palette and depth that went with it are
  // forgotten. With the mapping at kCacheNone, XLSetColorSpaceTwoColors no longer matches its
  // record and sends its palette again.
  cache[kCacheColorMapping] = kCacheNone;
  cache[kCachePaletteDepth] = kCacheNone;
  cache[kCacheColorDepth] = kCacheNone;
}

void XLSetColorSpacePalette(PDEV* pdev, BYTE space, BYTE depthCode, const BYTE* data,
                            size_t length) {
  XLAttrUByte(pdev, space, xl::ColorSpace);
  XLAttrUByte(pdev, 2, xl::PaletteDepth);
  XLUByteArray(pdev, data, length);
  XLAttrId(pdev, xl::PaletteData);
  XLOperator(pdev, xl::SetColorSpace);
  BYTE* cache = Cache(pdev);
  // `depthCode` is not sent here. It is kept for XLBeginImage and XLBeginRastPattern, which send
  // the cached mapping and depth as their own attributes, so this call has to come before the
  // image it serves. Kind 2 keeps this palette from passing for the two-colour one, which is kind
  // 3.
  cache[kCacheColorSpace] = space;
  cache[kCachePaletteDepth] = depthCode;
  cache[kCacheColorDepth] = depthCode;
  cache[kCacheColorMapping] = 1;
  cache[kCachePaletteKind] = 2;
}

void XLSetColorSpaceTwoColors(PDEV* pdev, DWORD a, DWORD b, BYTE space) {
  BYTE* cache = Cache(pdev);
  const auto la = static_cast<LONG>(a), lb = static_cast<LONG>(b);
  // Drawing again in the same two colours sends nothing. The order counts: swapping a and b makes
  // a new palette, because an index picks its entry by position. Whole DWORDs are compared, so a
  // difference in the unsent top byte also sends the palette again.
  if (cache[kCacheColorMapping] == 1 && cache[kCachePaletteDepth] == 0 &&
      cache[kCachePaletteKind] == 3 && cache[kCacheColorSpace] == space &&
      pdev->PaletteColors[0] == la && pdev->PaletteColors[1] == lb)
    return;
  constexpr BYTE kRGB = 2;
  XLAttrUByte(pdev, space, xl::ColorSpace);
  XLAttrUByte(pdev, 2, xl::PaletteDepth);
  // The array header is written by hand: the array type, the type of the length, then the length.
  // Two entries of three bytes make 6 in RGB, two single bytes make 2 otherwise.
  XLPutByte(pdev, kXLUByteArray);
  XLPutByte(pdev, kXLUByte);
  XLPutByte(pdev, space == kRGB ? 6 : 2);
  if (space == kRGB) {
    // The lowest byte goes first, so 0x00030201 is sent as 1, 2, 3. Any other space takes the low
    // byte alone as its level.
    const BYTE bytes[6] = {static_cast<BYTE>(a),       static_cast<BYTE>(a >> 8),
                           static_cast<BYTE>(a >> 16), static_cast<BYTE>(b),
                           static_cast<BYTE>(b >> 8),  static_cast<BYTE>(b >> 16)};
    XLWriteDirect(pdev, bytes, 6);
  } else {
    const BYTE bytes[2] = {static_cast<BYTE>(a), static_cast<BYTE>(b)};
    XLWriteDirect(pdev, bytes, 2);
  }
  XLAttrId(pdev, xl::PaletteData);
  XLOperator(pdev, xl::SetColorSpace);
  cache[kCacheColorSpace] = space;
  cache[kCachePaletteDepth] = 0;
  cache[kCacheColorDepth] = 0;
  cache[kCacheColorMapping] = 1;
  pdev->PaletteColors[0] = la;
  pdev->PaletteColors[1] = lb;
  cache[kCachePaletteKind] = 3;
}

void XLSetCursor(PDEV* pdev, LONG x, LONG y) {
  AttrPoint(pdev, x, y, xl::Point);
  XLOperator(pdev, xl::SetCursor);
}

void XLSetHalftoneMethod(PDEV* pdev, BYTE matrix) {
  XLAttrUByte(pdev, matrix, xl::DeviceMatrix);
  XLOperator(pdev, xl::SetHalftoneMethod);
}

void XLSetFillMode(PDEV* pdev, BYTE mode) {
  if (pdev->FillModeSent == mode) return;
  XLAttrUByte(pdev, mode, xl::FillMode);
  XLOperator(pdev, xl::SetFillMode);
  pdev->FillModeSent = mode;
}

void XLSetFont(PDEV* pdev, const BYTE* name, size_t length, float size, WORD symbolSet) {
  AttrName(pdev, name, length);
  XLAttrReal32(pdev, size, xl::CharSize);
  XLAttrUInt16(pdev, symbolSet, xl::SymbolSet);
  XLOperator(pdev, xl::SetFont);
}

void XLSetLineDash(PDEV* pdev, const WORD* values, size_t count, WORD offset, bool solid) {
  // A solid line reads none of `values`, `count` and `offset`, so they may be empty.
  if (solid) {
    XLAttrUByte(pdev, 0, xl::SolidLine);
  } else {
    XLUInt16Array(pdev, values, count);
    XLAttrId(pdev, xl::LineDashStyle);
    AttrUByteOrUInt16(pdev, offset, xl::DashOffset);
  }
  XLOperator(pdev, xl::SetLineDash);
}

void XLSetPageRotation(PDEV* pdev, SHORT angle) {
  // PCL XL rotates and scales relative to the coordinate system in force, so a repeat is not idle:
  // scaling by 2 twice gives 4. Neither this writer nor XLSetPageScale may therefore skip an equal
  // value, and undoing one takes its inverse.
  XLAttrSInt16(pdev, angle, xl::PageAngle);
  XLOperator(pdev, xl::SetPageRotation);
}

void XLSetPageScale(PDEV* pdev, float x, float y) {
  XLAttrReal32XY(pdev, x, y, xl::PageScale);
  XLOperator(pdev, xl::SetPageScale);
}

void XLSetPaintTxMode(PDEV* pdev, BYTE mode) {
  XLAttrUByte(pdev, mode, xl::TxMode);
  XLOperator(pdev, xl::SetPaintTxMode);
}

void XLSetSourceTxMode(PDEV* pdev, BYTE mode) {
  XLAttrUByte(pdev, mode, xl::TxMode);
  XLOperator(pdev, xl::SetSourceTxMode);
}

void XLSetTxModes(PDEV* pdev, BYTE sourceMode, BYTE paintMode) {
  // Each mode is compared on its own, so changing one sends one operator. XLSetSourceTxMode and
  // XLSetPaintTxMode don't keep these records, so they are set here; a direct call to either
  // leaves them as they were.
  if (pdev->SourceTransparencySent != sourceMode) {
    XLSetSourceTxMode(pdev, sourceMode);
    pdev->SourceTransparencySent = sourceMode;
  }
  if (pdev->PaintTransparencySent != paintMode) {
    XLSetPaintTxMode(pdev, paintMode);
    pdev->PaintTransparencySent = paintMode;
  }
}

void XLSetPenWidth(PDEV* pdev, WORD width) {
  AttrUByteOrUInt16(pdev, width, xl::PenWidth);
  XLOperator(pdev, xl::SetPenWidth);
}

void XLSetROP(PDEV* pdev, BYTE rop3) {
  XLAttrUByte(pdev, rop3, xl::ROP3);
  XLOperator(pdev, xl::SetROP);
}

void XLBezierRelPath(PDEV* pdev, WORD count, BYTE pointType) {
  // In PCL XL the points follow the operator as embedded data, so the caller must write `count`
  // points in the form `pointType` names straight after this. XLLineRelPath works the same way.
  AttrUByteOrUInt16(pdev, count, xl::NumberOfPoints);
  XLAttrUByte(pdev, pointType, xl::PointType);
  XLOperator(pdev, xl::BezierRelPath);
}

void XLLineRelPath(PDEV* pdev, WORD count, BYTE pointType) {
  AttrUByteOrUInt16(pdev, count, xl::NumberOfPoints);
  XLAttrUByte(pdev, pointType, xl::PointType);
  XLOperator(pdev, xl::LineRelPath);
}

void XLRectangle(PDEV* pdev, LONG left, LONG top, LONG right, LONG bottom) {
  AttrBox(pdev, left, top, right, bottom, xl::BoundingBox);
  XLOperator(pdev, xl::Rectangle);
}

void XLTextData(PDEV* pdev, const BYTE* entries, size_t count) {
  // Writes the attribute without an operator, so that spacing arrays can follow before Text. Null
  // entries give an empty array. The count is capped before the header goes out, which keeps the
  // header and the codes in step.
  if (entries == nullptr) count = 0;
  if (count > kXLMaxArray) count = kXLMaxArray;
  XLPutByte(pdev, kXLUInt16Array);
  if (count < 256) {
    XLPutByte(pdev, kXLUByte);
    XLPutByte(pdev, static_cast<BYTE>(count));
  } else {
    XLPutByte(pdev, kXLUInt16);
    XLPutUInt16(pdev, static_cast<WORD>(count));
  }
  for (size_t i = 0; i < count; ++i) {
    const BYTE* entry = entries + i * kGlyphEntrySize;
    // Bytes 6 and 7 of an entry hold the code that is sent, low byte first: 0x41, 0x01 gives
    // 0x0141.
    XLPutUInt16(pdev, static_cast<WORD>(entry[6] | (entry[7] << 8)));
  }
  XLAttrId(pdev, xl::TextData);
}

void XLTextSingle(PDEV* pdev, const BYTE* entry) {
  XLTextData(pdev, entry, 1);
  XLOperator(pdev, xl::Text);
}

void XLTextXSpacing(PDEV* pdev, const BYTE* entries, size_t count, const LONG* x) {
  XLTextData(pdev, entries, count);
  // `x` needs one value for each entry, because PCL XL pairs each spacing with the character at
  // the same position.
  Spacing(pdev, x, count, xl::XSpacingData);
  XLOperator(pdev, xl::Text);
}

void XLTextYSpacing(PDEV* pdev, const BYTE* entries, size_t count, const LONG* y) {
  XLTextData(pdev, entries, count);
  Spacing(pdev, y, count, xl::YSpacingData);
  XLOperator(pdev, xl::Text);
}

void XLTextXYSpacing(PDEV* pdev, const BYTE* entries, size_t count, const LONG* x, const LONG* y) {
  XLTextData(pdev, entries, count);
  Spacing(pdev, x, count, xl::XSpacingData);
  Spacing(pdev, y, count, xl::YSpacingData);
  XLOperator(pdev, xl::Text);
}

void XLBeginImage(PDEV* pdev, WORD sourceWidth, WORD sourceHeight, WORD destinationWidth,
                  WORD destinationHeight) {
  // Mapping and depth come from the cache and not from the caller. The two palette writers fill
  // both, while XLSetColorSpace leaves kCacheNone in them, so after it they must be set before an
  // image begins.
  XLAttrUByte(pdev, Cache(pdev)[kCacheColorMapping], xl::ColorMapping);
  XLAttrUByte(pdev, Cache(pdev)[kCacheColorDepth], xl::ColorDepth);
  XLAttrUInt16(pdev, sourceWidth, xl::SourceWidth);
  XLAttrUInt16(pdev, sourceHeight, xl::SourceHeight);
  XLAttrUInt16XY(pdev, destinationWidth, destinationHeight, xl::DestinationSize);
  XLOperator(pdev, xl::BeginImage);
}

void XLReadImage(PDEV* pdev, WORD startLine, WORD blockHeight, BYTE compression, BYTE pad) {
  XLAttrUInt16(pdev, startLine, xl::StartLine);
  XLAttrUInt16(pdev, blockHeight, xl::BlockHeight);
  XLAttrUByte(pdev, compression, xl::CompressMode);
  // 4 is the multiple PCL XL assumes when the attribute is missing, so leaving it out changes
  // nothing. The rows must be padded to match: with 4, a row of 10 bytes takes 12.
  if (pad != 4) XLAttrUByte(pdev, pad, xl::PadBytesMultiple);
  XLOperator(pdev, xl::ReadImage);
}

void XLBeginRastPattern(PDEV* pdev, WORD sourceWidth, WORD sourceHeight, WORD destinationWidth,
                        WORD destinationHeight, SHORT patternId, BYTE persistence) {
  XLAttrUByte(pdev, Cache(pdev)[kCacheColorMapping], xl::ColorMapping);
  XLAttrUByte(pdev, Cache(pdev)[kCacheColorDepth], xl::ColorDepth);
  XLAttrUInt16(pdev, sourceWidth, xl::SourceWidth);
  XLAttrUInt16(pdev, sourceHeight, xl::SourceHeight);
  XLAttrUInt16XY(pdev, destinationWidth, destinationHeight, xl::DestinationSize);
  // This id is what the pattern setters select later: 2 in XLSetBrushPattern, 1 in
  // XLSetPenPattern.
  XLAttrSInt16(pdev, patternId, xl::PatternDefineID);
  XLAttrUByte(pdev, persistence, xl::PatternPersistence);
  XLOperator(pdev, xl::BeginRastPattern);
}

void XLReadRastPattern(PDEV* pdev, WORD startLine, WORD blockHeight, BYTE compression) {
  XLAttrUInt16(pdev, startLine, xl::StartLine);
  XLAttrUInt16(pdev, blockHeight, xl::BlockHeight);
  XLAttrUByte(pdev, compression, xl::CompressMode);
  XLOperator(pdev, xl::ReadRastPattern);
}

void XLReadRastPatternPadded(PDEV* pdev, WORD startLine, WORD blockHeight, BYTE compression,
                             BYTE pad) {
  XLAttrUInt16(pdev, startLine, xl::StartLine);
  XLAttrUInt16(pdev, blockHeight, xl::BlockHeight);
  XLAttrUByte(pdev, compression, xl::CompressMode);
  // With `pad` 4 this writes the same sequence as XLReadRastPattern.
  if (pad != 4) XLAttrUByte(pdev, pad, xl::PadBytesMultiple);
  XLOperator(pdev, xl::ReadRastPattern);
}

size_t FormatXLFontName(PDEV* pdev, const char* prefix, DWORD number) {
  constexpr size_t kPadded = 16;
  // The name starts at the buffer's second byte and keeps its terminator
  // inside the buffer however long the prefix is.
  char* name = reinterpret_cast<char*>(pdev->FontNameBuffer + 1);
  const size_t capacity = sizeof pdev->FontNameBuffer - 1;
  const int made = std::snprintf(name, capacity, "%s%u", prefix != nullptr ? prefix : "",
                                 static_cast<unsigned>(number));
  // snprintf answers the length the whole name would have had, not what fitted, so a long name is
  // cut back to leave room for the terminator. A failure counts as an empty name.
  size_t length = made < 0 ? 0 : std::min(static_cast<size_t>(made), capacity - 1);
  name[length] = '\0';
  if (length < kPadded) {
    std::memset(name + length, '0', kPadded - length);
    length = kPadded;
    name[length] = '\0';
  }
  return length;
}

void ResetPageGraphicsState(PDEV* pdev) {
  BYTE* cache = Cache(pdev);
  // Nothing goes to the stream here. The records take values that stand for nothing sent, so the
  // next fill mode, clip mode, colour space or null source writes its operator even when the page
  // before used the same one.
  cache[kCachePaletteKind] = 0;
  cache[kCacheColorSpace] = cache[kCacheColorMapping] = kCacheNone;
  cache[kCachePaletteDepth] = cache[kCacheColorDepth] = kCacheNone;
  pdev->BrushColor = pdev->PenColor = 0;
  pdev->PaletteColors[0] = pdev->PaletteColors[1] = -1;
  pdev->BrushSourceKind = pdev->PenSourceKind = kSourceNoneSent;
  pdev->FillModeSent = pdev->ClipModeSent = 0xFF;
  // The resident-font selection words: 352, 360, 364, 368 forgotten, 356 0.
  const LONG none = -1, zero = 0;
  // Offsets count from 352, so 0, 8, 12 and 16 are the four words to forget, and 4 is the one at
  // 356. Copying as bytes asks no alignment of the array.
  for (size_t at : {0u, 8u, 12u, 16u}) std::memcpy(pdev->TextSelection + at, &none, 4);
  std::memcpy(pdev->TextSelection + 4, &zero, 4);
  pdev->ClipId = 0;
  pdev->BrushState = 0xFF;
  // The dash array is freed and not merely forgotten, and the pointer takes FreeLockedBlock's
  // answer.
  pdev->DashArray = FreeLockedBlock(pdev->DashArray);
  pdev->ImageBlocks[0] = pdev->ImageBlocks[1] = nullptr;
  pdev->ImageCounter416 = pdev->ImageCounter428 = 0;
  pdev->ImageCounter432 = pdev->ImageCounter434 = 0;
  std::memset(pdev->ImageState, 0, 4);
  pdev->LastPatternId = 0;
  pdev->ObjectType = 0xFF;
  pdev->CurrentSoftFont = -1;
  pdev->SoftFontName[0] = 0;
  std::memset(pdev->PageCache, 0, sizeof pdev->PageCache);
  std::memset(pdev->ObjectColorFlags, 0, sizeof pdev->ObjectColorFlags);
}
