// The PCL XL operator writers: one operator with its attribute list each,
// built on the stream writer. Those that keep the last value sent in the
// device write nothing when asked for it again; ResetPageGraphicsState
// forgets those values at every page and band start.
#pragma once

#include <cstddef>

#include "winplat/types.h"

// Declares the PCL XL vocabulary shared by the drawing code: attribute ids, operator bytes, and
// one function for each operator with its attributes. Callers set up state first (transparency
// modes, colour space, clip, cursor) and then draw. Operators that carry bulk data take no bytes
// here: they announce the data, and the caller follows with XLWriteDataLength and the bytes. State
// is remembered in the PDEV, so code that changes the printer's state by another route has to
// correct the cache bytes or validity bits as well. Begin and end operators must be paired by the
// caller.
struct PDEV;

namespace xl {

// Attribute ids.
inline constexpr BYTE PaletteDepth = 2, ColorSpace = 3, NullBrush = 4, NullPen = 5, PaletteData = 6,
                      PatternSelectID = 8, GrayLevel = 9, RGBColor = 11, DeviceMatrix = 33,
                      PageAngle = 41, PageScale = 43, ROP3 = 44, TxMode = 45, BoundingBox = 66,
                      DashOffset = 67, FillMode = 70, LineDashStyle = 74, PenWidth = 75, Point = 76,
                      NumberOfPoints = 77, SolidLine = 78, PointType = 80, ClipRegion = 83,
                      ClipMode = 84, ColorDepth = 98, BlockHeight = 99, ColorMapping = 100,
                      CompressMode = 101, DestinationSize = 103, PatternPersistence = 104,
                      PatternDefineID = 105, SourceHeight = 107, SourceWidth = 108, StartLine = 109,
                      PadBytesMultiple = 110, ColorTreatment = 120, CharAngle = 161, CharCode = 162,
                      CharDataSize = 163, CharScale = 164, CharShear = 165, CharSize = 166,
                      FontHeaderLength = 167, FontName = 168, FontFormat = 169, SymbolSet = 170,
                      TextData = 171, XSpacingData = 175, YSpacingData = 176, CharBoldValue = 177;

// Operator bytes.
inline constexpr BYTE BeginSession = 0x41, EndSession = 0x42, BeginPage = 0x43, EndPage = 0x44,
                      Comment = 0x47, OpenDataSource = 0x48, CloseDataSource = 0x49,
                      BeginFontHeader = 0x4F, ReadFontHeader = 0x50, EndFontHeader = 0x51,
                      BeginChar = 0x52, ReadChar = 0x53, EndChar = 0x54, RemoveFont = 0x55,
                      SetColorTreatment = 0x58, PopGS = 0x60, PushGS = 0x61, SetClipReplace = 0x62,
                      SetBrushSource = 0x63, SetCharAngle = 0x64, SetCharScale = 0x65,
                      SetCharShear = 0x66, SetClipIntersect = 0x67, SetClipRectangle = 0x68,
                      SetClipToPage = 0x69, SetColorSpace = 0x6A, SetCursor = 0x6B,
                      SetHalftoneMethod = 0x6D, SetFillMode = 0x6E, SetFont = 0x6F,
                      SetLineDash = 0x70, SetLineCap = 0x71, SetLineJoin = 0x72,
                      SetMiterLimit = 0x73, SetPageOrigin = 0x75, SetPageRotation = 0x76,
                      SetPageScale = 0x77, SetPaintTxMode = 0x78, SetPenSource = 0x79,
                      SetPenWidth = 0x7A, SetROP = 0x7B, SetSourceTxMode = 0x7C,
                      SetCharBoldValue = 0x7D, SetClipMode = 0x7F, CloseSubPath = 0x84,
                      NewPath = 0x85, PaintPath = 0x86, BezierRelPath = 0x95, LineRelPath = 0x9D,
                      Rectangle = 0xA0, Text = 0xA8, BeginImage = 0xB0, ReadImage = 0xB1,
                      EndImage = 0xB2, BeginRastPattern = 0xB3, ReadRastPattern = 0xB4,
                      EndRastPattern = 0xB5;

}  // namespace xl

// The colour-space cache bytes (PDEV::ColorSpaceCache).
inline constexpr size_t kCachePaletteKind = 0, kCacheColorSpace = 1, kCacheColorMapping = 2,
                        kCachePaletteDepth = 3, kCacheColorDepth = 4;
// Matches no palette depth code. The image code stores it as the palette depth after choosing
// direct colour, so a later comparison with depth 1 or 2 fails and the palette is sent again.
inline constexpr BYTE kCacheNone = 100;
// Brush and pen source kinds.
inline constexpr BYTE kSourceNull = 5, kSourceNoneSent = 6;
// StateValid: the cached CharAngle holds.
inline constexpr DWORD kCharAngleValid = 0x10000;
// Glyph entries of the text code: 32 bytes, the printer code at 6-7.
inline constexpr size_t kGlyphEntrySize = 32;

void XLBeginFontHeader(PDEV* pdev, const BYTE* name, size_t length, BYTE format);
// The length is a WORD, so one call announces at most 65535 bytes, and a longer font header has to
// be spread over several calls.
void XLReadFontHeader(PDEV* pdev, WORD length);
void XLBeginChar(PDEV* pdev, const BYTE* name, size_t length);
// Unlike the font header's length, the size is a DWORD, so a single glyph may exceed 65535 bytes.
void XLReadChar(PDEV* pdev, WORD code, DWORD size);
void XLRemoveFont(PDEV* pdev, const BYTE* name, size_t length);
void XLSetColorTreatment(PDEV* pdev, BYTE treatment);

void XLSetBrushNull(PDEV* pdev);
void XLSetBrushGray(PDEV* pdev, BYTE level, BYTE kind);
void XLSetBrushRGB(PDEV* pdev, BYTE r, BYTE g, BYTE b);
void XLSetBrushPattern(PDEV* pdev, BYTE kind);
void XLSetPenNull(PDEV* pdev);
void XLSetPenGray(PDEV* pdev, BYTE level, BYTE kind);
void XLSetPenRGB(PDEV* pdev, BYTE r, BYTE g, BYTE b);
void XLSetPenPattern(PDEV* pdev, BYTE kind);

// The remembered angle counts only while kCharAngleValid is set in StateValid.
void XLSetCharAngle(PDEV* pdev, LONG angle);
void XLSetCharScale(PDEV* pdev, float x, float y);
void XLSetCharShear(PDEV* pdev, float x, float y);
void XLSetCharBoldValue(PDEV* pdev, float value);

// Works on the current path, which must therefore be built first. Intersecting can only narrow the
// clip, while XLSetClipReplace discards the earlier one.
void XLSetClipIntersect(PDEV* pdev, BYTE region);
void XLSetClipReplace(PDEV* pdev, BYTE region);
// The edges are LONGs, but the stream writer has no box type wider than sint16, so edges outside
// -32768..32767 have no exact encoding.
void XLSetClipRectangle(PDEV* pdev, LONG left, LONG top, LONG right, LONG bottom, BYTE region);
void XLSetClipMode(PDEV* pdev, BYTE mode);

// SelectImageColorSpace follows this call by writing the mapping, colour depth and palette depth
// cache bytes itself; other users of direct colour should check those bytes too.
void XLSetColorSpace(PDEV* pdev, BYTE space);
// The length counts bytes, not entries: the image code passes 16 for a 16-entry gray palette but
// 48 for the same palette in RGB. Its depth codes 0, 1 and 2 go with 2, 16 and 256 entries.
void XLSetColorSpacePalette(PDEV* pdev, BYTE space, BYTE depthCode, const BYTE* data,
                            size_t length);
// A two-entry palette for 1-bit images: colours as 0x00BBGGRR.
void XLSetColorSpaceTwoColors(PDEV* pdev, DWORD a, DWORD b, BYTE space);

// Images don't call this directly but through SetImageCursor, which also drops the remembered text
// position. The image code keeps x and y within -32768..32767 before it gets here.
void XLSetCursor(PDEV* pdev, LONG x, LONG y);
void XLSetHalftoneMethod(PDEV* pdev, BYTE matrix);
void XLSetFillMode(PDEV* pdev, BYTE mode);
void XLSetFont(PDEV* pdev, const BYTE* name, size_t length, float size, WORD symbolSet);
void XLSetLineDash(PDEV* pdev, const WORD* values, size_t count, WORD offset, bool solid);
void XLSetPageRotation(PDEV* pdev, SHORT angle);
// The scale belongs to the graphics state, so EmitImage brackets it with PushGS and PopGS to keep
// it from reaching later drawing.
void XLSetPageScale(PDEV* pdev, float x, float y);
void XLSetPaintTxMode(PDEV* pdev, BYTE mode);
void XLSetSourceTxMode(PDEV* pdev, BYTE mode);
// Each mode only when it differs from the one last sent.
void XLSetTxModes(PDEV* pdev, BYTE sourceMode, BYTE paintMode);
void XLSetPenWidth(PDEV* pdev, WORD width);
void XLSetROP(PDEV* pdev, BYTE rop3);

// Only announces the points; their coordinates follow as embedded data in the format pointType
// names. Each curve takes three points, so two curves need a count of 6.
void XLBezierRelPath(PDEV* pdev, WORD count, BYTE pointType);
void XLLineRelPath(PDEV* pdev, WORD count, BYTE pointType);
void XLRectangle(PDEV* pdev, LONG left, LONG top, LONG right, LONG bottom);

// The TextData value of `count` glyph entries (kGlyphEntrySize bytes each).
void XLTextData(PDEV* pdev, const BYTE* entries, size_t count);
void XLTextSingle(PDEV* pdev, const BYTE* entry);
// Takes one distance per glyph. PCL XL spacing arrays hold values of at most 16 bits, so larger
// LONGs can't be expressed.
void XLTextXSpacing(PDEV* pdev, const BYTE* entries, size_t count, const LONG* x);
void XLTextYSpacing(PDEV* pdev, const BYTE* entries, size_t count, const LONG* y);
void XLTextXYSpacing(PDEV* pdev, const BYTE* entries, size_t count, const LONG* x, const LONG* y);

// Opens an image at the cursor in the current colour space, so both must be set before. The source
// size describes the rows that will be sent and the destination size the area they fill; when they
// differ, the printer scales. An EndImage operator must close it.
void XLBeginImage(PDEV* pdev, WORD sourceWidth, WORD sourceHeight, WORD destinationWidth,
                  WORD destinationHeight);
// Announces one block of rows, counted from the top of the open image. The block's data length and
// bytes must come straight after, each row filled up to a multiple of pad bytes.
void XLReadImage(PDEV* pdev, WORD startLine, WORD blockHeight, BYTE compression, BYTE pad);
void XLBeginRastPattern(PDEV* pdev, WORD sourceWidth, WORD sourceHeight, WORD destinationWidth,
                        WORD destinationHeight, SHORT patternId, BYTE persistence);
// Has no pad argument; a caller that must state its row padding uses XLReadRastPatternPadded.
void XLReadRastPattern(PDEV* pdev, WORD startLine, WORD blockHeight, BYTE compression);
void XLReadRastPatternPadded(PDEV* pdev, WORD startLine, WORD blockHeight, BYTE compression,
                             BYTE pad);

// Builds "<prefix><number>" in FontNameBuffer from its second byte, padded
// with '0' to 16 characters when shorter; answers the name's length.
size_t FormatXLFontName(PDEV* pdev, const char* prefix, DWORD number);

// Forgets the page's cached graphics state.
void ResetPageGraphicsState(PDEV* pdev);
