// Watermark drawing. Every glyph-server call a page needs (the font, the
// glyph bitmaps, the text's metrics) is made before anything of that page's
// watermark is written: a server that fails, hangs or answers nonsense part
// way leaves no half-defined font and no stray operators in the job, only a
// page without its watermark.
#include "jobproc/watermark/watermark_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "graphics/render/layout/layout_state.h"
#include "graphics/render/layout/page_placement.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "graphics/render/vector/graphics_state.h"
#include "graphics/text/softfont/softfont_format.h"
#include "jobproc/job/output_sink.h"
#include "jobproc/sort/sort_files.h"
#include "jobproc/watermark/truetype_watermark.h"
#include "library/compiled/description_queries.h"
#include "library/system/memblock.h"
#include "winplat/gdi.h"
#include "winplat/gdi_text.h"
#include "winplat/kernel.h"
#include "winplat/profile.h"

namespace {

constexpr WORD kLanguageDeviceRecordBit = 0x4000;
constexpr WORD kLanguageColourBit = 0x8000;
constexpr BYTE kRopSolid = 252;
constexpr BYTE kRopMerge = 236;
constexpr BYTE kPatternId = 2;
constexpr DWORD kWhite = 0xFFFFFF;

// The first two bytes of each four-byte row; the other two are zero.
constexpr WORD kPatternRows[16] = {0xF0F0, 0xE0E0, 0x0E0F, 0x0F0F, 0x0F0F, 0x0E0E, 0xF0F0, 0xF0F0,
                                   0xF0F0, 0xE0E0, 0x0F0F, 0x0F0F, 0x0F0F, 0x0E0E, 0xF0F0, 0xF0F0};

const GlyphMatrix kIdentityMatrix{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

WatermarkTrueTypeDownload g_trueTypeDownload = DownloadWatermarkTrueTypeFont;

PDEV* Writer(JobContext* context) {
  return &context->Writer;
}

bool IsColourJob(const DriverDevmode* settings) {
  return (settings->LanguageWord & kLanguageColourBit) != 0;
}

LONG ClampLong(int64_t v) {
  return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// a * b / c in 64 bits; 0 for a zero divisor.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  return c == 0 ? 0 : a * b / c;
}

bool Recording(const JobContext* context) {
  return SortWord(context) != 0 && context->SortFiles != nullptr &&
         (context->SortFiles->SortFlags & SortRecording) != 0;
}

void Tag(JobContext* context, int32_t type, int32_t value) {
  if (!Recording(context)) return;
  FlushJobWriter(context);
  SortJobContext sort{context->SortFiles, &context->Layout, nullptr, context, context};
  WriteTagValue(&sort, type, value);
}

WatermarkGeometryKey CurrentKey(const JobContext* context) {
  const PagePlacement& p = context->Layout.Placement;
  return WatermarkGeometryKey{p.ScaleX, p.ScaleY, p.Rotation};
}

bool SameKey(const WatermarkGeometryKey& a, const WatermarkGeometryKey& b) {
  return a.ScaleX == b.ScaleX && a.ScaleY == b.ScaleY && a.Rotation == b.Rotation;
}

// The layout's scale x and y over its unit; a layout without a usable scale
// counts as unscaled.
bool LayoutScale(const JobContext* context, int64_t* sx, int64_t* sy, int64_t* unit) {
  const LayoutState& l = context->Layout;
  if (!LaysOutPages(context->Layout) || l.ScaleUnit <= 0 || l.Placement.ScaleX <= 0 || l.Placement.ScaleY <= 0)
    return false;
  *sx = l.Placement.ScaleX;
  *sy = l.Placement.ScaleY;
  *unit = l.ScaleUnit;
  return true;
}

bool IsScaled(JobContext* context, bool bitmap) {
  int64_t sx, sy, unit;
  return bitmap && LayoutScale(context, &sx, &sy, &unit);
}

void SetFontName(JobContext* context) {
  std::memcpy(context->WatermarkFontName, kWatermarkFontName, kWatermarkFontNameLength);
  context->WatermarkFontName[kWatermarkFontNameLength] = 0;
}

const BYTE* FontName(const JobContext* context) {
  return context->WatermarkFontName;
}

size_t TextLength(const WatermarkDefinition& d) {
  size_t n = 0;
  while (n < kWatermarkTextChars && d.Text[n] != 0) ++n;
  return n;
}

// The distinct character codes of the text, ascending, at most 256.
std::vector<WORD> DistinctCodes(const WatermarkDefinition& d) {
  std::vector<WORD> codes(d.Text, d.Text + TextLength(d));
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  if (codes.size() > kWatermarkBitmapChars) codes.resize(kWatermarkBitmapChars);
  return codes;
}

// ---- what the glyph server gives a page ----

// One glyph as a PCL XL class-0 character: the head's values and the rows,
// each (width + 7) / 8 bytes. An empty glyph (a space) has no character.
struct BitmapChar {
  WORD Code = 0;
  bool Empty = true;
  SHORT Left = 0, Top = 0;
  WORD Width = 0, Height = 0;
  std::vector<BYTE> Rows;
};

// The text laid out: where the first character starts and each
// character's code and cell increments.
struct TextLayout {
  LONG StartX = 0, StartY = 0;
  std::vector<WORD> Codes;
  std::vector<LONG> IncX, IncY;
};

// The size in points at `dpi`, at the layout's scale of y when scaled.
LONG FontHeightAt(JobContext* context, const WatermarkDefinition& d, bool scaled, int64_t dpi) {
  int64_t height = int64_t{d.Size} * dpi / 72;
  int64_t sx, sy, unit;
  if (scaled && LayoutScale(context, &sx, &sy, &unit)) height = MulDiv(height, sy, unit);
  return ClampLong(height);
}

LONG FontHeight(JobContext* context, const WatermarkDefinition& d, bool scaled) {
  return FontHeightAt(context, d, scaled, context->Settings->Public.dmYResolution);
}

// Creates the watermark font on the glyph server twice, the second time with
// the average width its first metrics give.
bool OpenGlyphFont(JobContext* context, WatermarkContext* wm, bool scaled) {
  GlyphSource* source = &wm->Glyphs;
  source->InProcess = 0;
  wm->InProcess = 0;
  const WatermarkDefinition& d = wm->Definition;
  const LONG height = FontHeight(context, d, scaled);
  const ULONG_PTR italic = d.Italic != 0 ? 1 : 0;
  if (GlyphCreateFont(source, height, 0, d.Angle, d.Weight, italic, d.Face) < 0) return false;
  GlyphTextMetrics tm{};
  if (GlyphGetTextMetrics(source, &tm) < 0) return false;
  return GlyphCreateFont(source, height, tm.AveCharWidth, d.Angle, d.Weight, italic, d.Face) >= 0;
}

// The glyph of `code` as a character. The glyph is already turned by the
// font's escapement, so it is asked for untransformed.
bool FetchBitmapChar(GlyphSource* source, WORD code, BitmapChar* out) {
  out->Code = code;
  GlyphMetricsRecord probe{};
  DWORD size = 0;
  BYTE* bits = nullptr;
  const LONG needed = GlyphGetGlyphOutline(source, code, kGlyphFormatBitmap, &probe, &size, &bits,
                                           &kIdentityMatrix);
  if (needed < 0) return false;
  if (needed == 0 || probe.BlackBoxX == 0 || probe.BlackBoxY == 0) return true;
  GlyphMetricsRecord m{};
  size = static_cast<DWORD>(needed);
  const LONG got =
      GlyphGetGlyphOutline(source, code, kGlyphFormatBitmap, &m, &size, &bits, &kIdentityMatrix);
  if (got < 0 || bits == nullptr) {
    RpcUserFree(bits);
    return false;
  }
  const uint64_t width = m.BlackBoxX, height = m.BlackBoxY;
  const uint64_t source_row = GlyphRowBytes(width);
  const uint64_t row = (width + 7) / 8;
  // The character head holds 16-bit sizes and offsets.
  const bool fits = width <= 0xFFFF && height <= 0xFFFF && source_row * height <= size &&
                    m.OriginX >= INT16_MIN && m.OriginX <= INT16_MAX && m.OriginY >= INT16_MIN &&
                    m.OriginY <= INT16_MAX;
  if (!fits) {
    RpcUserFree(bits);
    return false;
  }
  if (width != 0 && height != 0) {
    out->Empty = false;
    out->Left = static_cast<SHORT>(m.OriginX);
    out->Top = static_cast<SHORT>(m.OriginY);
    out->Width = static_cast<WORD>(width);
    out->Height = static_cast<WORD>(height);
    out->Rows.resize(row * height);
    for (uint64_t y = 0; y < height; ++y)
      std::memcpy(out->Rows.data() + y * row, bits + y * source_row, row);
  }
  RpcUserFree(bits);
  return true;
}

bool FetchBitmapChars(GlyphSource* source, const std::vector<WORD>& codes,
                      std::vector<BitmapChar>* out) {
  out->assign(codes.size(), BitmapChar{});
  for (size_t i = 0; i < codes.size(); ++i)
    if (!FetchBitmapChar(source, codes[i], &(*out)[i])) return false;
  return true;
}

// The start of the text from its summed increments and its font's height
// and ascent: centred on the reference point, turned by the angle.
void CentreText(const WatermarkDefinition& d, int64_t sumX, int64_t sumY, LONG height, LONG ascent,
                TextLayout* layout) {
  const double a = (d.Angle % 3600) / 10.0 * M_PI / 180.0;
  const double w = std::trunc(std::hypot(static_cast<double>(sumX), static_cast<double>(sumY)) / 2);
  const double v = height / 2 - ascent;
  // Rounded: a right angle's cosine is not quite 0 in binary.
  layout->StartX = ClampLong(std::llround(-(std::cos(a) * w + std::sin(a) * v)));
  layout->StartY = ClampLong(std::llround(-(std::cos(a) * v - std::sin(a) * w)));
}

// The text laid out with the glyph server's metrics.
bool LayOutText(WatermarkContext* wm, TextLayout* layout) {
  const WatermarkDefinition& d = wm->Definition;
  GlyphSource* source = &wm->Glyphs;
  const size_t n = TextLength(d);
  int64_t sumX = 0, sumY = 0;
  for (size_t i = 0; i < n; ++i) {
    GlyphMetricsRecord m{};
    if (GlyphGetGlyphOutlineSize(source, d.Text[i], kGlyphFormatBitmap, &m, &kIdentityMatrix) < 0)
      return false;
    layout->Codes.push_back(d.Text[i]);
    layout->IncX.push_back(m.CellIncX);
    layout->IncY.push_back(m.CellIncY);
    sumX += m.CellIncX;
    sumY += m.CellIncY;
  }
  GlyphTextMetrics tm{};
  if (GlyphGetTextMetrics(source, &tm) < 0) return false;
  CentreText(d, sumX, sumY, tm.Height, tm.Ascent, layout);
  return true;
}

// The text of an outline watermark laid out with the advances of its own
// font file, for a job without the glyph server: the printer scales the
// outlines to the character size, so the file's metrics are the drawing's.
bool LayOutTrueTypeText(JobContext* context, const WatermarkDefinition& definition,
                        TextLayout* layout) {
  WatermarkDefinition d = definition;
  WCHAR path[kFontPathChars];
  FontSearchRecord search{};
  if (!FindTrueTypeFontFile(context, path, &d, &search)) return false;
  TrueTypeFile file{};
  CmapSegments cmap{};
  if (!OpenTrueTypeFile(&file, path, search.FontOffset)) return false;
  const std::span<const BYTE> head = file.Info.table(kTTHead);
  const std::span<const BYTE> hhea = file.Info.table(kTTHhea);
  bool ok = false;
  if (head.size() >= kHeadCopySize && hhea.size() >= kHheaCopySize &&
      TTU16(head.data() + 18) != 0) {
    ReadCmapFormat4(&file, &cmap);
    const double em = static_cast<double>(context->Settings->Public.dmYResolution) * d.Size / 72.0;
    const double scale = em / TTU16(head.data() + 18);
    const double a = (d.Angle % 3600) / 10.0 * M_PI / 180.0;
    int64_t sumX = 0, sumY = 0;
    for (size_t i = 0; i < TextLength(d); ++i) {
      const char16_t c = d.Text[i];
      char ansi[2] = {};
      BOOL usedDefault = FALSE;
      const int bytes = WideCharToMultiByte(CP_ACP, 0, &c, 1, ansi, 2, nullptr, &usedDefault);
      WORD advance = 0;
      SHORT bearing = 0;
      if (bytes > 0) {
        const WORD glyph =
            MapCharToGlyph(&cmap, reinterpret_cast<const BYTE*>(ansi), static_cast<size_t>(bytes));
        if (!TrueTypeGlyphMetrics(file.Info, glyph, &bearing, &advance)) advance = 0;
      }
      const LONG incX = ClampLong(std::llround(advance * scale * std::cos(a)));
      const LONG incY = ClampLong(std::llround(advance * scale * std::sin(a)));
      layout->Codes.push_back(c);
      layout->IncX.push_back(incX);
      layout->IncY.push_back(incY);
      sumX += incX;
      sumY += incY;
    }
    const double ascender = static_cast<SHORT>(TTU16(hhea.data() + 4));
    const double descender = static_cast<SHORT>(TTU16(hhea.data() + 6));
    CentreText(d, sumX, sumY, ClampLong(std::llround((ascender - descender) * scale)),
               ClampLong(std::llround(ascender * scale)), layout);
    ok = true;
  }
  CloseTrueTypeFile(&file, &cmap);
  return ok;
}

// ---- writing ----

void PutBE16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}

void WriteBitmapFontHeader(JobContext* context) {
  PDEV* w = Writer(context);
  BYTE orientation = 0;
  if (LaysOutPages(context->Layout))
    orientation = static_cast<BYTE>(AngleToQuadrant(-context->Layout.Placement.Rotation));
  const DriverDevmode* s = context->Settings;
  std::array<BYTE, kBitmapFontHeaderSize> header =
      BuildBitmapFontHeader(orientation, static_cast<WORD>(s->Public.dmPrintQuality),
                            static_cast<WORD>(s->Public.dmYResolution));
  // The watermark's one page of codes.
  PutBE16(header.data() + 6, kWatermarkBitmapChars);
  XLBeginFontHeader(w, FontName(context), kWatermarkFontNameLength, 0);
  XLReadFontHeader(w, static_cast<WORD>(header.size()));
  XLWriteEmbeddedData(w, header.data(), static_cast<DWORD>(header.size()));
  XLOperator(w, xl::EndFontHeader);
}

void WriteCharData(JobContext* context, WORD code, const BitmapChar& c) {
  PDEV* w = Writer(context);
  const DWORD size = static_cast<DWORD>(kCharHeadSize + c.Rows.size());
  XLReadChar(w, code, size);
  BYTE head[kCharHeadSize] = {0, 0};
  PutBE16(head + 2, static_cast<WORD>(c.Left));
  PutBE16(head + 4, static_cast<WORD>(c.Top));
  PutBE16(head + 6, c.Width);
  PutBE16(head + 8, c.Height);
  XLWriteDataLength(w, size);
  XLWriteDirect(w, head, sizeof head);
  if (!c.Rows.empty()) XLWriteDirect(w, c.Rows.data(), static_cast<DWORD>(c.Rows.size()));
}

// BeginChar before the first non-empty character, EndChar after the last.
void WriteBitmapChars(JobContext* context, const std::vector<BitmapChar>& chars, bool slot) {
  PDEV* w = Writer(context);
  bool begun = false;
  for (const BitmapChar& c : chars) {
    if (c.Empty) continue;
    if (!begun) XLBeginChar(w, FontName(context), kWatermarkFontNameLength);
    begun = true;
    WriteCharData(context, slot ? kWatermarkPageSlotCode : c.Code, c);
  }
  if (begun) XLOperator(w, xl::EndChar);
}

// The slot's character made empty again.
void WriteEmptySlotChar(JobContext* context) {
  PDEV* w = Writer(context);
  XLBeginChar(w, FontName(context), kWatermarkFontNameLength);
  XLReadChar(w, kWatermarkPageSlotCode, kCharHeadSize);
  const std::array<BYTE, kCharHeadSize> blank = BlankBitmapChar();
  XLWriteEmbeddedData(w, blank.data(), static_cast<DWORD>(blank.size()));
  XLOperator(w, xl::EndChar);
}

void WriteRawColorSpace(PDEV* w, BYTE space) {
  XLAttrUByte(w, space, xl::ColorSpace);
  XLOperator(w, xl::SetColorSpace);
}

void WriteClipToPage(PDEV* w) {
  XLOperator(w, xl::SetClipToPage);
}

void WriteText(PDEV* w, WORD code) {
  if (code <= 0xFF) {
    const BYTE b = static_cast<BYTE>(code);
    XLUByteArray(w, &b, 1);
  } else {
    XLUInt16Array(w, &code, 1);
  }
  XLAttrId(w, xl::TextData);
  XLOperator(w, xl::Text);
}

void WriteWatermarkPageScale(PDEV* w, int64_t sx, int64_t sy, int64_t unit) {
  XLSetPageScale(w, static_cast<float>(unit) / static_cast<float>(sx),
                 static_cast<float>(unit) / static_cast<float>(sy));
  XLSetPageScale(w, 1.0f, 1.0f);
}

void WriteRestoredPageScale(PDEV* w, int64_t sx, int64_t sy, int64_t unit) {
  XLSetPageScale(w, static_cast<float>(sx) / static_cast<float>(unit),
                 static_cast<float>(sy) / static_cast<float>(unit));
}

void WritePattern(PDEV* w) {
  BYTE rows[kWatermarkPatternBytes];
  WatermarkPatternRows(rows);
  XLAttrUByte(w, 1, xl::ColorMapping);
  XLAttrUByte(w, 0, xl::ColorDepth);
  XLAttrUInt16(w, 16, xl::SourceWidth);
  XLAttrUInt16(w, 16, xl::SourceHeight);
  XLAttrUInt16XY(w, 16, 16, xl::DestinationSize);
  XLAttrSInt16(w, kPatternId, xl::PatternDefineID);
  XLAttrUByte(w, 0, xl::PatternPersistence);
  XLOperator(w, xl::BeginRastPattern);
  XLReadRastPattern(w, 0, 16, 0);
  XLWriteEmbeddedData(w, rows, sizeof rows);
  XLOperator(w, xl::EndRastPattern);
  XLSetBrushPattern(w, kSourcePattern);
}

DWORD WatermarkColour(const WatermarkDefinition& d) {
  return static_cast<DWORD>(d.Red & 0xFF) | static_cast<DWORD>(d.Green & 0xFF) << 8 |
         static_cast<DWORD>(d.Blue & 0xFF) << 16;
}

BYTE GrayOf(JobContext* context, const WatermarkDefinition& d) {
  const DWORD colour = WatermarkColour(d);
  if (colour == kWhite) return 255;
  if (colour == 0) return 0;
  if (context->GrayTableR == nullptr || context->GrayTableG == nullptr ||
      context->GrayTableB == nullptr)
    return 0;
  const int sum = context->GrayTableR[d.Red & 0xFF] + context->GrayTableG[d.Green & 0xFF] +
                  context->GrayTableB[d.Blue & 0xFF];
  return static_cast<BYTE>(std::min(sum, 255));
}

// The clip of the page's printable area (the cell's part of it with a
// layout), in device pixels.
void WriteWatermarkClip(JobContext* context) {
  PDEV* w = Writer(context);
  if (!LaysOutPages(context->Layout)) {
    WriteClipToPage(w);
    return;
  }
  const DriverDevmode* s = context->Settings;
  const int64_t dx = s->Public.dmPrintQuality, dy = s->Public.dmYResolution;
  const PaperGeometry& paper = w->Paper;
  RECTL printable{ClampLong(int64_t{paper.Left} * dx / 720),
                  ClampLong(int64_t{paper.Top} * dy / 720),
                  ClampLong((int64_t{paper.Left} + paper.PrintableWidth) * dx / 720),
                  ClampLong((int64_t{paper.Top} + paper.PrintableHeight) * dy / 720)};
  // The layout's cell clip works on a device state; the job's layout copy
  // stands in for the device's.
  auto view = std::make_unique<PDEV>();
  std::memset(view.get(), 0, sizeof(PDEV));
  view->Devmode = context->Settings;
  CopyLayoutState(&view->Layout, &context->Layout);
  RECTL clip = printable;
  RECTL cell{};
  if (ClipToLayoutCell(view.get(), &cell, &printable) != 0) clip = cell;
  XLSetClipRectangle(w, clip.left, clip.top, clip.right, clip.bottom, 0);
}

// The whole watermark text of a page, from the reference point.
void DrawWatermarkText(JobContext* context, WatermarkContext* wm, bool bitmap, bool scaled, LONG x,
                       LONG y, const TextLayout& layout, const std::vector<BitmapChar>* slotChars) {
  PDEV* w = Writer(context);
  const DriverDevmode* s = context->Settings;
  const WatermarkDefinition& d = wm->Definition;
  const bool fontsPerPage =
      (s->FeatureFlags & kWatermarkFontsPerPage) != 0 && bitmap && slotChars != nullptr;
  int64_t sx = 0, sy = 0, unit = 0;
  const bool haveScale = LayoutScale(context, &sx, &sy, &unit);
  const DWORD savedBrush = w->BrushColor;

  WriteWatermarkClip(context);
  if (scaled && haveScale) WriteWatermarkPageScale(w, sx, sy, unit);

  BYTE rop;
  if (IsColourJob(s)) {
    rop = kRopSolid;
    if ((wm->Style & 1) != 0) {
      WriteRawColorSpace(w, kSpaceRGB);
      XLSetBrushRGB(w, static_cast<BYTE>(d.Red), static_cast<BYTE>(d.Green),
                    static_cast<BYTE>(d.Blue));
    } else {
      w->ColorSpaceCache[kCachePaletteKind] = kCacheNone;
      XLSetColorSpaceTwoColors(w, WatermarkColour(d), kWhite, kSpaceRGB);
      const bool patternScale = LaysOutPages(context->Layout) && !scaled && haveScale;
      if (patternScale) WriteWatermarkPageScale(w, sx, sy, unit);
      WritePattern(w);
      if (patternScale) WriteRestoredPageScale(w, sx, sy, unit);
      XLSetPaintTxMode(w, 1);
      XLSetSourceTxMode(w, 1);
    }
  } else {
    WriteRawColorSpace(w, kSpaceGray);
    XLSetBrushGray(w, GrayOf(context, d), kSourceGray);
    rop = (wm->Style & 1) != 0 ? kRopSolid : kRopMerge;
  }
  XLSetROP(w, rop);
  if (!bitmap) {
    XLAttrSInt16(w, static_cast<SHORT>((d.Angle % 3600) / 10), xl::CharAngle);
    XLOperator(w, xl::SetCharAngle);
  }
  XLSetFont(w, FontName(context), kWatermarkFontNameLength,
            static_cast<float>(int64_t{s->Public.dmYResolution} * d.Size) / 72.0f,
            kWatermarkSymbolSet);

  // Each character's position, from the start along the increments (the
  // increments count upwards; the page's y runs down).
  const size_t n = layout.Codes.size();
  std::vector<LONG> px(n), py(n);
  int64_t cx = int64_t{x} + layout.StartX, cy = int64_t{y} + layout.StartY;
  for (size_t i = 0; i < n; ++i) {
    px[i] = ClampLong(cx);
    py[i] = ClampLong(cy);
    cx += layout.IncX[i];
    cy -= layout.IncY[i];
  }
  std::vector<bool> drawn(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (drawn[i]) continue;
    const WORD code = layout.Codes[i];
    WORD sent = code;
    if (fontsPerPage) {
      sent = kWatermarkPageSlotCode;
      auto it = std::find_if(slotChars->begin(), slotChars->end(),
                             [code](const BitmapChar& c) { return c.Code == code; });
      if (it != slotChars->end()) WriteBitmapChars(context, std::vector<BitmapChar>{*it}, true);
    }
    for (size_t j = i; j < n; ++j) {
      if (drawn[j] || layout.Codes[j] != code) continue;
      XLSetCursor(w, px[j], py[j]);
      WriteText(w, sent);
      drawn[j] = true;
    }
  }
  if (fontsPerPage) WriteEmptySlotChar(context);

  if (IsColourJob(s)) {
    WriteRawColorSpace(w, kSpaceRGB);
    if (savedBrush != WatermarkColour(d))
      XLSetBrushRGB(w, static_cast<BYTE>(savedBrush), static_cast<BYTE>(savedBrush >> 8),
                    static_cast<BYTE>(savedBrush >> 16));
  } else {
    WriteRawColorSpace(w, kSpaceGray);
    XLSetBrushGray(w, 0, kSourceGray);
  }
  if (LaysOutPages(context->Layout) && scaled && haveScale) WriteRestoredPageScale(w, sx, sy, unit);
  if (LaysOutPages(context->Layout)) WriteClipToPage(w);
  // The printer's state is the watermark's now: whatever the page sends
  // next is sent again.
  ResetPageGraphicsState(w);
  w->ColorSpaceCache[kCachePaletteKind] = kCacheNone;
  w->ColorSpaceCache[kCacheColorSpace] = kCacheNone;
}

// The reference point: the printable area's centre moved by the
// definition's offset, at the layout's scale when scaled.
void ReferencePoint(JobContext* context, const WatermarkDefinition& d, bool scaled, LONG* x,
                    LONG* y) {
  const DriverDevmode* s = context->Settings;
  const int64_t dx = s->Public.dmPrintQuality, dy = s->Public.dmYResolution;
  const PaperGeometry& paper = context->Writer.Paper;
  int64_t rx = int64_t{paper.PrintableWidth} * dx / 1440 + int64_t{d.X} * dx / 720;
  int64_t ry = int64_t{paper.PrintableHeight} * dy / 1440 + int64_t{d.Y} * dy / 720;
  int64_t sx, sy, unit;
  if (scaled && LayoutScale(context, &sx, &sy, &unit)) {
    rx = MulDiv(rx, sx, unit);
    ry = MulDiv(ry, sy, unit);
  }
  *x = ClampLong(rx);
  *y = ClampLong(ry);
}

bool ShouldDrawText(const JobContext* context, const WatermarkDefinition& d) {
  if (TextLength(d) == 0) return false;
  return context->Writer.DocumentPageCount <= 1 || context->Settings->Setting73 == 0;
}

// What a page of a PCL or PCL XL watermark needs from the glyph server:
// for a definition, the font and (unless sent per page) its characters;
// for the drawing, the layout and, sent per page, the characters again.
struct PagePlan {
  bool Bitmap = false;
  bool Define = false;
  bool Draw = false;
  std::vector<BitmapChar> DefineChars;
  std::vector<BitmapChar> SlotChars;
  TextLayout Layout;
};

bool FetchDefinition(JobContext* context, WatermarkContext* wm, PagePlan* plan) {
  const bool scaled = IsScaled(context, plan->Bitmap);
  if (!plan->Bitmap) return true;
  if (!OpenGlyphFont(context, wm, scaled)) return false;
  if ((context->Settings->FeatureFlags & kWatermarkFontsPerPage) != 0) return true;
  return FetchBitmapChars(&wm->Glyphs, DistinctCodes(wm->Definition), &plan->DefineChars);
}

bool FetchDrawing(JobContext* context, WatermarkContext* wm, PagePlan* plan) {
  const bool scaled = IsScaled(context, plan->Bitmap);
  if (!plan->Bitmap) {
    // Outlines need no glyph server; its metrics are taken when it has them.
    plan->Draw = ShouldDrawText(context, wm->Definition);
    if (!plan->Draw) return true;
    plan->Layout = TextLayout{};
    if (OpenGlyphFont(context, wm, scaled) && LayOutText(wm, &plan->Layout)) return true;
    plan->Layout = TextLayout{};
    return LayOutTrueTypeText(context, wm->Definition, &plan->Layout);
  }
  if (!OpenGlyphFont(context, wm, scaled)) return false;
  if (!ShouldDrawText(context, wm->Definition)) return true;
  plan->Draw = true;
  if (!LayOutText(wm, &plan->Layout)) return false;
  if (plan->Bitmap && (context->Settings->FeatureFlags & kWatermarkFontsPerPage) != 0)
    return FetchBitmapChars(&wm->Glyphs, DistinctCodes(wm->Definition), &plan->SlotChars);
  return true;
}

// A font of the job's that is still in the printer goes before another
// one of the same name is defined.
void RemoveDownloadedFont(JobContext* context, WatermarkContext* wm) {
  if (wm->FontDownloaded == 0) return;
  XLRemoveFont(Writer(context), FontName(context), kWatermarkFontNameLength);
  wm->FontDownloaded = 0;
}

// Writes the definition the plan fetched; 1 when defined.
int WriteDefinition(JobContext* context, WatermarkContext* wm, WatermarkPersonality personality,
                    const PagePlan& plan) {
  Tag(context, TagWatermarkHeader, wm->GeometryId);
  int defined = 0;
  if (personality == WatermarkPersonality::PclXL) {
    RemoveDownloadedFont(context, wm);
    SetFontName(context);
    if (plan.Bitmap) {
      WriteBitmapFontHeader(context);
      wm->FontDownloaded = 1;
      WriteBitmapChars(context, plan.DefineChars, false);
      defined = 1;
    } else if (g_trueTypeDownload(context, &wm->Definition) != 0) {
      wm->FontDownloaded = 1;
      defined = 1;
    }
  } else {
    // PCL: the characters without a header, under the name the job holds.
    if (plan.Bitmap) {
      WriteBitmapChars(context, plan.DefineChars, false);
      defined = 1;
    } else {
      defined = g_trueTypeDownload(context, &wm->Definition) != 0 ? 1 : 0;
    }
  }
  Tag(context, TagEndOfSection, 0);
  return defined;
}

void AppendGeometry(WatermarkContext* wm) {
  wm->LookupKey = wm->LastKey;
  LONG id = 1;
  WatermarkGeometryNode** tail = &wm->Geometries;
  for (WatermarkGeometryNode* node = wm->Geometries; node != nullptr; node = node->Next) {
    if (SameKey(node->Key, wm->LookupKey)) {
      wm->GeometryId = node->Id;
      return;
    }
    id = node->Id + 1;
    tail = &node->Next;
  }
  auto* node = static_cast<WatermarkGeometryNode*>(AllocLockedBlock(sizeof(WatermarkGeometryNode)));
  if (node == nullptr) {
    wm->GeometryId = 0;
    return;
  }
  node->Id = id;
  node->Key = wm->LookupKey;
  node->Next = nullptr;
  *tail = node;
  wm->GeometryId = id;
}

bool FetchParameters(JobContext* context, WatermarkContext* wm) {
  wm->Style = 0;
  // The plug-in may ask the settings about the job they belong to.
  context->Settings->OwnerContext = context;
  return GetWatermarkParams(context->Settings, &wm->Definition, &wm->Style) != 0;
}

}  // namespace

WatermarkPersonality WatermarkPersonalityOf(const DriverDevmode* settings) {
  if (settings == nullptr) return WatermarkPersonality::None;
  switch (settings->LanguageWord & static_cast<WORD>(~kLanguageDeviceRecordBit)) {
    case 1:
    case 2:
    case 0x8001:
    case 0x8002:
      return WatermarkPersonality::Pcl;
    case 4:
    case 0x8004:
      return WatermarkPersonality::PclXL;
    case 8:
    case 0x8008:
      return WatermarkPersonality::RecordStream;
    case 16:
    case 0x8010:
      return WatermarkPersonality::PostScript;
    default:
      return WatermarkPersonality::None;
  }
}

bool HasWatermark(const JobContext* context) {
  return context != nullptr && context->Settings != nullptr &&
         context->Settings->WatermarkIndex != 0;
}

bool UsesBitmapGlyphs(JobContext* context, const WatermarkDefinition& definition) {
  if (definition.Face[0] == u'@') return true;
  const int type = GetWatermarkDownloadMode(context->Settings);
  if (type == 0) return true;
  return !(type == 1 || (context->Settings->DownloadMode & 1) != 0);
}

int WatermarkGeometryChanged(JobContext* context, WatermarkContext* watermark) {
  if (!LaysOutPages(context->Layout)) return 0;
  const WatermarkGeometryKey key = CurrentKey(context);
  const int changed = SameKey(key, watermark->LastKey) ? 0 : 1;
  watermark->LastKey = key;
  return changed;
}

namespace {

// The definition of a watermark that is not defined yet, by personality;
// for PCL and PCL XL only once `plan` holds what the drawing needs too.
int DefineWithPlan(JobContext* context, WatermarkContext* watermark, PagePlan* plan) {
  const WatermarkPersonality personality = WatermarkPersonalityOf(context->Settings);
  switch (personality) {
    case WatermarkPersonality::Pcl:
    case WatermarkPersonality::PclXL: {
      if (!FetchParameters(context, watermark)) return 0;
      plan->Bitmap = UsesBitmapGlyphs(context, watermark->Definition);
      if (!FetchDefinition(context, watermark, plan) || !FetchDrawing(context, watermark, plan))
        return 0;
      return WriteDefinition(context, watermark, personality, *plan);
    }
    case WatermarkPersonality::RecordStream:
      return FetchParameters(context, watermark) ? 1 : 0;
    case WatermarkPersonality::PostScript:
      return 1;
    case WatermarkPersonality::None:
      break;
  }
  return 0;
}

void DrawWithPlan(JobContext* context, WatermarkContext* watermark, const PagePlan& plan) {
  if (!plan.Draw) return;
  const bool scaled = IsScaled(context, plan.Bitmap);
  LONG x = 0, y = 0;
  ReferencePoint(context, watermark->Definition, scaled, &x, &y);
  DrawWatermarkText(context, watermark, plan.Bitmap, scaled, x, y, plan.Layout, &plan.SlotChars);
}

bool IsTextPersonality(const JobContext* context) {
  const WatermarkPersonality p = WatermarkPersonalityOf(context->Settings);
  return p == WatermarkPersonality::Pcl || p == WatermarkPersonality::PclXL;
}

}  // namespace

int DefineWatermarkForPage(JobContext* context, WatermarkContext* watermark) {
  AppendGeometry(watermark);
  if (watermark->Defined == 0) {
    PagePlan plan;
    watermark->Defined = DefineWithPlan(context, watermark, &plan);
    return watermark->Defined;
  }
  Tag(context, TagWatermarkHeader, watermark->GeometryId);
  Tag(context, TagEndOfSection, 0);
  return watermark->Defined;
}

int PlaceWatermarkText(JobContext* context, WatermarkContext* watermark) {
  PagePlan plan;
  plan.Bitmap = UsesBitmapGlyphs(context, watermark->Definition);
  if (!FetchDrawing(context, watermark, &plan)) return 0;
  DrawWithPlan(context, watermark, plan);
  return 1;
}

namespace {

// ---- the record-stream watermark ----

// A device record's fields are little-endian.
void PutLE32(std::vector<BYTE>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<BYTE>(v >> (8 * i));
}
void PutLE16(std::vector<BYTE>* out, size_t at, uint16_t v) {
  (*out)[at] = static_cast<BYTE>(v);
  (*out)[at + 1] = static_cast<BYTE>(v >> 8);
}

// The largest record body WriteDeviceRecord can frame.
constexpr uint64_t kMaxDeviceRecordBody = uint64_t{UINT32_MAX} - 6;
constexpr size_t kDevicesEntryChars = 256;

// The device context of the job's printer, made through the profile's
// "devices" entry for the settings' device name ("driver,port").
class PrinterDc {
 public:
  explicit PrinterDc(const DriverDevmode* s) {
    WCHAR device[CCHDEVICENAME + 1] = {};
    for (size_t i = 0; i < CCHDEVICENAME && s->Public.dmDeviceName[i] != 0; ++i)
      device[i] = s->Public.dmDeviceName[i];
    if (device[0] == 0) return;
    WCHAR entry[kDevicesEntryChars] = {};
    const DWORD got = GetProfileStringW(u"devices", device, u"", entry, kDevicesEntryChars);
    // An entry that fills the buffer may have been cut: not used.
    if (got == 0 || got + 1 >= kDevicesEntryChars) return;
    std::u16string driver, port;
    size_t i = 0;
    for (; i < got && entry[i] != u','; ++i) driver += entry[i];
    if (i >= got || driver.empty()) return;
    for (++i; i < got && entry[i] != u','; ++i) port += entry[i];
    dc_ = CreateDCW(driver.c_str(), device, port.c_str(), &s->Public);
  }
  ~PrinterDc() {
    if (dc_ != nullptr) DeleteDC(dc_);
    if (font_ != nullptr) DeleteObject(font_);
  }
  PrinterDc(const PrinterDc&) = delete;
  PrinterDc& operator=(const PrinterDc&) = delete;

  HDC get() const { return dc_; }
  // The font made and selected; whether the machine has its face shows
  // when its metrics are asked for.
  bool Select(const LOGFONTW& font) {
    font_ = CreateFontIndirectW(&font);
    if (font_ == nullptr) return false;
    SelectObject(dc_, font_);
    return true;
  }

 private:
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
};

// One glyph of the text as the device context renders it.
struct GdiGlyph {
  WORD Code = 0;
  WORD Index = 0;
  LONG IncX = 0, IncY = 0;
  LONG Left = 0, Top = 0;  // the bitmap's top left from the pen, y up
  std::vector<BYTE> Record;  // the 130 record's body; empty without a bitmap
};

const MAT2 kIdentityMat2{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// The glyph of `code`: its increments and, when it has ink that a record
// can carry, its record. False when the context cannot answer.
bool RenderGdiGlyph(HDC dc, WORD code, GdiGlyph* out) {
  out->Code = code;
  WORD index = 0;
  const WCHAR c = code;
  if (GetGlyphIndicesW(dc, &c, 1, &index, 0) != 1) return false;
  out->Index = index;
  GLYPHMETRICS gm{};
  const DWORD size = GetGlyphOutlineW(dc, code, GGO_BITMAP, &gm, 0, nullptr, &kIdentityMat2);
  if (size == GDI_ERROR) return false;
  out->IncX = gm.gmCellIncX;
  out->IncY = gm.gmCellIncY;
  out->Left = gm.gmptGlyphOrigin.x;
  out->Top = gm.gmptGlyphOrigin.y;
  if (size == 0) return true;
  const uint64_t width = (uint64_t{gm.gmBlackBoxX} + 7) / 8 * 8;
  const uint64_t height = gm.gmBlackBoxY;
  const uint64_t fromRow = (uint64_t{gm.gmBlackBoxX} + 31) / 32 * 4;
  const uint64_t rowBytes = width / 8;
  const uint64_t data = rowBytes * height;
  // A bitmap the record cannot carry, or one whose rows the answer does
  // not hold, is left out; the pen still moves.
  if (width == 0 || height == 0 || width > UINT32_MAX || fromRow * height > size ||
      kWatermarkGlyphHeadBytes + data > kMaxDeviceRecordBody)
    return true;
  std::vector<BYTE> bits(size);
  GLYPHMETRICS again{};
  if (GetGlyphOutlineW(dc, code, GGO_BITMAP, &again, size, bits.data(), &kIdentityMat2) != size)
    return false;
  std::vector<BYTE>& r = out->Record;
  r.assign(static_cast<size_t>(kWatermarkGlyphHeadBytes + data), 0);
  PutLE32(&r, 4, static_cast<uint32_t>(data));
  PutLE16(&r, 12, code);
  PutLE32(&r, 14, index);
  PutLE32(&r, 18, static_cast<uint32_t>(width));
  PutLE32(&r, 22, static_cast<uint32_t>(height));
  for (uint64_t y = 0; y < height; ++y)
    std::memcpy(r.data() + kWatermarkGlyphHeadBytes + y * rowBytes, bits.data() + y * fromRow,
                static_cast<size_t>(rowBytes));
  return true;
}

// Everything the records of one page need, made before any is written.
bool RenderGdiText(JobContext* context, const WatermarkDefinition& d, HDC dc, PrinterDc* owner,
                   std::vector<GdiGlyph>* glyphs, TextLayout* layout) {
  // The size in points at the device context's resolution (the job's when
  // the context does not know its own), at the layout's scale.
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  const LONG height =
      FontHeightAt(context, d, true, dpi > 0 ? dpi : context->Settings->Public.dmYResolution);
  if (height <= 0) return false;
  LOGFONTW font{};
  font.lfHeight = -height;
  font.lfEscapement = d.Angle;
  font.lfOrientation = d.Angle;
  font.lfWeight = FW_NORMAL;
  for (size_t i = 0; i + 1 < LF_FACESIZE && i < kWatermarkFaceChars && d.Face[i] != 0; ++i)
    font.lfFaceName[i] = d.Face[i];
  if (!owner->Select(font)) return false;
  TEXTMETRICW tm{};
  if (GetTextMetricsW(dc, &tm) == 0) return false;
  const size_t n = TextLength(d);
  int64_t sumX = 0, sumY = 0;
  glyphs->assign(n, GdiGlyph{});
  for (size_t i = 0; i < n; ++i) {
    if (!RenderGdiGlyph(dc, d.Text[i], &(*glyphs)[i])) return false;
    sumX += (*glyphs)[i].IncX;
    sumY += (*glyphs)[i].IncY;
  }
  CentreText(d, sumX, sumY, tm.tmHeight, tm.tmAscent, layout);
  return true;
}

int WriteGdiRecords(JobContext* context, WatermarkContext* wm) {
  const WatermarkDefinition& d = wm->Definition;
  if (!ShouldDrawText(context, d)) return 1;
  PrinterDc dc(context->Settings);
  if (dc.get() == nullptr) return 0;
  std::vector<GdiGlyph> glyphs;
  TextLayout layout;
  if (!RenderGdiText(context, d, dc.get(), &dc, &glyphs, &layout)) return 0;
  LONG x = 0, y = 0;
  ReferencePoint(context, d, true, &x, &y);

  std::vector<BYTE> colour(kWatermarkColourRecordBytes, 0);
  PutLE32(&colour, 0, kWatermarkColourFlags);
  PutLE32(&colour, 8, WatermarkColour(d));
  if (WriteDeviceRecord(context, colour.data(), kWatermarkColourRecordBytes,
                        kWatermarkColourRecord) == 0)
    return 0;

  // The pen runs from the start along the increments (y up); each bitmap
  // is placed by its top left on the page (y down).
  const int64_t startX = int64_t{x} + layout.StartX, startY = int64_t{y} + layout.StartY;
  int64_t penX = startX, penY = startY;
  std::vector<BYTE> text(12, 0);
  uint32_t count = 0;
  for (const GdiGlyph& g : glyphs) {
    if (!g.Record.empty()) {
      if (WriteDeviceRecord(context, g.Record.data(), static_cast<DWORD>(g.Record.size()),
                            kWatermarkGlyphRecord) == 0)
        return 0;
      const size_t at = text.size();
      text.resize(at + 12, 0);
      PutLE32(&text, at, static_cast<uint32_t>(ClampLong(penX + g.Left)));
      PutLE32(&text, at + 4, static_cast<uint32_t>(ClampLong(penY - g.Top)));
      PutLE32(&text, at + 8, g.Index);
      ++count;
    }
    penX += g.IncX;
    penY -= g.IncY;
  }
  PutLE32(&text, 0, static_cast<uint32_t>(ClampLong(startX)));
  PutLE32(&text, 4, static_cast<uint32_t>(ClampLong(startY)));
  PutLE32(&text, 8, count);
  return WriteDeviceRecord(context, text.data(), static_cast<DWORD>(text.size()),
                           kWatermarkTextRecord) != 0
             ? 1
             : 0;
}

}  // namespace

int DrawGdiWatermark(JobContext* context, WatermarkContext* watermark) {
  // Without a sink no one could take the records: the job's bytes are
  // plain printer bytes then, and a record among them would spoil them.
  if (!UsesDeviceRecords(context)) return 0;
  Tag(context, TagWatermarkHeader, watermark->GeometryId);
  const int drawn = WriteGdiRecords(context, watermark);
  Tag(context, TagEndOfSection, 0);
  return drawn;
}

int DrawWatermarkForPage(JobContext* context, WatermarkContext* watermark) {
  if (watermark->Defined == 0) return 0;
  switch (WatermarkPersonalityOf(context->Settings)) {
    case WatermarkPersonality::Pcl:
    case WatermarkPersonality::PclXL:
      return PlaceWatermarkText(context, watermark);
    case WatermarkPersonality::RecordStream:
      return DrawGdiWatermark(context, watermark);
    case WatermarkPersonality::PostScript:
      return 1;
    default:
      return 0;
  }
}

void WatermarkEndPage(JobContext* context, WatermarkContext* watermark) {
  if (WatermarkGeometryChanged(context, watermark) != 0) UndefineWatermark(context, watermark);
  if (watermark->Defined != 0) {
    DefineWatermarkForPage(context, watermark);
    DrawWatermarkForPage(context, watermark);
    return;
  }
  // A page that defines the watermark draws it from the same fetch: a
  // server lost between the two leaves neither.
  AppendGeometry(watermark);
  PagePlan plan;
  watermark->Defined = DefineWithPlan(context, watermark, &plan);
  if (watermark->Defined == 0) return;
  if (IsTextPersonality(context))
    DrawWithPlan(context, watermark, plan);
  else
    DrawWatermarkForPage(context, watermark);
}

int UndefineWatermark(JobContext* context, WatermarkContext* watermark) {
  if (watermark->Defined == 0 && watermark->FontDownloaded == 0) {
    watermark->Defined = 0;
    return 1;
  }
  watermark->Defined = 0;
  Tag(context, TagWatermarkFooter, watermark->GeometryId);
  if (WatermarkPersonalityOf(context->Settings) == WatermarkPersonality::PclXL)
    RemoveDownloadedFont(context, watermark);
  watermark->FontDownloaded = 0;
  Tag(context, TagEndOfSection, 0);
  return 1;
}

void CloseWatermarkGlyphs(WatermarkContext* watermark) {
  if (watermark != nullptr) GlyphClose(&watermark->Glyphs);
}

void FreeWatermarkContext(WatermarkContext* watermark) {
  if (watermark == nullptr) return;
  CloseWatermarkGlyphs(watermark);
  WatermarkGeometryNode* node = watermark->Geometries;
  while (node != nullptr) {
    WatermarkGeometryNode* next = node->Next;
    FreeLockedBlock(node);
    node = next;
  }
  watermark->Geometries = nullptr;
  FreeLockedBlock(watermark);
}

void WatermarkPatternRows(BYTE (&rows)[kWatermarkPatternBytes]) {
  std::memset(rows, 0, sizeof rows);
  for (size_t i = 0; i < 16; ++i) PutBE16(rows + i * 4, kPatternRows[i]);
}

WatermarkTrueTypeDownload SetWatermarkTrueTypeDownload(WatermarkTrueTypeDownload download) {
  WatermarkTrueTypeDownload before = g_trueTypeDownload;
  g_trueTypeDownload = download != nullptr ? download : DownloadWatermarkTrueTypeFont;
  return before;
}
