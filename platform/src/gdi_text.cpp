// Logical fonts on device contexts, realised by the engine's TrueType font
// objects: one rasteriser for the engine's text and for GDI's glyphs.
#include "winplat/gdi_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "internal/fail.h"
#include "internal/gdi_dc.h"
#include "winplat/engine_freetype.h"
#include "winplat/fontobj.h"
#include "winplat/kernel.h"

#ifndef ERROR_INSUFFICIENT_BUFFER
#define ERROR_INSUFFICIENT_BUFFER 122u
#endif

namespace {

// The em height of a font made without a height.
constexpr LONG kDefaultEmPixels = 16;

// One font handle's state: the request, the engine object made from it, and what came of making
// it. g_fonts owns it and its address is the HFONT, so it must stay at one address for as long as
// the handle is in use.
struct LogicalFont {
  LOGFONTW description{};
  FONTOBJ* realised = nullptr;  // made when first asked for glyphs
  bool failed = false;
  LONG em = 0;  // the realised em height in pixels
  // The number of device contexts holding this font. DeleteObject refuses while it is above zero,
  // so each change to g_selected has to adjust it too.
  int selections = 0;

  ~LogicalFont() {
    if (realised != nullptr) WinPlatDeleteTrueTypeFontObj(realised);
  }
};

// Guards both maps and the fonts they hold, realisation included. Callers check that the device
// context is live before taking it, so this lock and the device context table's lock are not
// nested.
std::mutex g_lock;
std::map<HFONT, std::unique_ptr<LogicalFont>> g_fonts;
// A context with no entry has no font: nothing is selected by default, and glyph and metrics calls
// fail until SelectObject has run.
std::map<HDC, HFONT> g_selected;

// The face name, terminated within its field.
std::u16string FaceName(const LOGFONTW& font) {
  // A name that fills the whole field has no terminator, so the field's size has to end the scan
  // as well.
  size_t n = 0;
  while (n < LF_FACESIZE && font.lfFaceName[n] != 0) ++n;
  return std::u16string(font.lfFaceName, n);
}

FONTOBJ* Make(const std::u16string& face, LONG em, const LOGFONTW& d) {
  // Weight is reduced to two choices, bold from 600 up. GetTextMetricsW uses the same threshold,
  // so the two must change together.
  return WinPlatCreateTrueTypeFontObj(face.c_str(), em, d.lfWeight >= 600 ? TRUE : FALSE,
                                      d.lfItalic != 0 ? TRUE : FALSE, d.lfEscapement);
}

// The engine's font object for a logical font: a negative height is the em
// height, a positive one the face's ascent and descent together.
FONTOBJ* Realise(LogicalFont* font) {
  // Both outcomes are kept: a font that failed once answers null from then on without asking the
  // engine again.
  if (font->realised != nullptr || font->failed) return font->realised;
  const LOGFONTW& d = font->description;
  const std::u16string face = FaceName(d);
  const int64_t height = d.lfHeight;
  // A height of -20 gives an em of 20, and 0 gives the default of 16. The 64-bit type lets the
  // lowest LONG be negated without overflow.
  int64_t em = height < 0 ? -height : kDefaultEmPixels;
  if (height > 0) {
    // The face's units are the same at any size: a small object tells
    // the em of the cell.
    em = 0;
    if (FONTOBJ* probe = Make(face, kDefaultEmPixels, d)) {
      const IFIMETRICS* ifi = WinPlatTrueTypeFontMetrics(probe);
      const int64_t cell =
          ifi == nullptr ? 0 : int64_t{ifi->fwdWinAscender} + ifi->fwdWinDescender;
      // Scales the cell height to the em, rounded to nearest. With 1000 units per em, a cell of
      // 1200 units and a height of 25, (25000 + 600) / 1200 gives 21. If the probe or its metrics
      // fail, em stays 0 and the range check below turns the font down.
      if (cell > 0 && ifi->fwdUnitsPerEm > 0)
        em = std::max<int64_t>(1, (height * ifi->fwdUnitsPerEm + cell / 2) / cell);
      WinPlatDeleteTrueTypeFontObj(probe);
    }
  }
  FONTOBJ* object =
      em >= 1 && em <= WINPLAT_MAX_EM_PIXELS ? Make(face, static_cast<LONG>(em), d) : nullptr;
  font->realised = object;
  font->failed = object == nullptr;
  if (object != nullptr) font->em = static_cast<LONG>(em);
  return object;
}

// The realised font selected into `dc`; null with the error set. Called
// with the lock held.
FONTOBJ* SelectedFont(HDC dc) {
  auto sel = g_selected.find(dc);
  if (sel == g_selected.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto it = g_fonts.find(sel->second);
  // The engine object is made here on first use, so a font that cannot be realised shows its error
  // at a glyph or metrics call, not at creation.
  FONTOBJ* object = it == g_fonts.end() ? nullptr : Realise(it->second.get());
  if (object == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
  return object;
}

bool IsIdentity(const MAT2& m) {
  return m.eM11.value == 1 && m.eM11.fract == 0 && m.eM22.value == 1 && m.eM22.fract == 0 &&
         m.eM12.value == 0 && m.eM12.fract == 0 && m.eM21.value == 0 && m.eM21.fract == 0;
}

WORD GlyphIndex(FONTOBJ* object, UINT ch) {
  // A larger code does not fit one WCHAR and would be cut to a different character. Glyph 0 stands
  // for "no glyph" here and in GetGlyphIndicesW.
  if (ch > 0xFFFF) return 0;
  const WCHAR c = static_cast<WCHAR>(ch);
  HGLYPH glyph = 0;
  POINTL at{};
  // Laying out a single character is the way to its glyph index; the position that comes back is
  // dropped.
  if (WinPlatLayoutTrueTypeText(object, &c, 1, 0, 0, &glyph, &at, nullptr) != 1) return 0;
  return static_cast<WORD>(glyph);
}

SHORT RoundFix(LONGLONG fix28_4) {
  // The input counts sixteenths of a pixel: 168 is 10.5 and rounds to 11, -168 to -11. The clamp
  // comes before the cast because converting an out-of-range double to SHORT is undefined.
  const double v = std::round(static_cast<double>(fix28_4) / 16.0);
  return static_cast<SHORT>(std::clamp(v, -32768.0, 32767.0));
}

}  // namespace

// DeleteDC calls this once the context is gone. Without it the font's count would never drop and
// DeleteObject would keep refusing it, and a new context at the same address would inherit the
// selection.
void winplat::ForgetDeviceContextFont(HDC dc) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto sel = g_selected.find(dc);
  if (sel == g_selected.end()) return;
  auto it = g_fonts.find(sel->second);
  if (it != g_fonts.end()) --it->second->selections;
  g_selected.erase(sel);
}

WINAPI_DECL int GetDeviceCaps(HDC dc, int index) {
  LONG x = 0, y = 0;
  if (!winplat::DeviceContextResolution(dc, &x, &y)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Other indexes answer 0 with no error set, as does a printer whose resolution is unknown.
  return index == LOGPIXELSX ? x : index == LOGPIXELSY ? y : 0;
}

WINAPI_DECL HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto made = std::make_unique<LogicalFont>();
  made->description = *font;
  // Taken before the move below, which leaves the pointer empty.
  HFONT handle = made.get();
  std::lock_guard<std::mutex> guard(g_lock);
  g_fonts.emplace(handle, std::move(made));
  return handle;
}

WINAPI_DECL HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                              DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                              DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                              DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW f{};
  f.lfHeight = height;
  f.lfWidth = width;
  f.lfEscapement = escapement;
  f.lfOrientation = orientation;
  f.lfWeight = weight;
  // Compared with zero before narrowing: a plain cast to BYTE would turn 0x100 into 0.
  f.lfItalic = static_cast<BYTE>(italic != 0);
  f.lfUnderline = static_cast<BYTE>(underline != 0);
  f.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
  f.lfCharSet = static_cast<BYTE>(charSet);
  f.lfOutPrecision = static_cast<BYTE>(outPrecision);
  f.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  f.lfQuality = static_cast<BYTE>(quality);
  f.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // Stops one short of the field, so the last element keeps its zero from initialisation and a
  // longer name is cut.
  for (size_t i = 0; face != nullptr && i + 1 < LF_FACESIZE && face[i] != 0; ++i)
    f.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&f);
}

WINAPI_DECL HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!winplat::IsLiveDeviceContext(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  auto font = g_fonts.find(object);
  if (font == g_fonts.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HFONT before = nullptr;
  auto sel = g_selected.find(dc);
  if (sel != g_selected.end()) {
    before = sel->second;
    auto old = g_fonts.find(before);
    // The old font is released before the new one is counted, so selecting the same font again
    // goes from 1 to 0 and back to 1.
    if (old != g_fonts.end()) --old->second->selections;
  }
  ++font->second->selections;
  g_selected[dc] = object;
  return before;
}

WINAPI_DECL BOOL DeleteObject(HGDIOBJ object) {
  // Declared outside the locked block so that the engine object is destroyed after the lock is
  // released.
  std::unique_ptr<LogicalFont> gone;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_fonts.find(object);
    if (it == g_fonts.end() || it->second->selections > 0)
      return winplat::FailWith(ERROR_INVALID_HANDLE);
    gone = std::move(it->second);
    g_fonts.erase(it);
  }
  return TRUE;
}

WINAPI_DECL DWORD GetGlyphOutlineW(HDC dc, UINT ch, UINT format, GLYPHMETRICS* metrics,
                                   DWORD bufferSize, LPVOID buffer, const MAT2* matrix) {
  if (!winplat::IsLiveDeviceContext(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GDI_ERROR;
  }
  if ((format != GGO_METRICS && format != GGO_BITMAP) || metrics == nullptr || matrix == nullptr ||
      !IsIdentity(*matrix)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  FONTOBJ* object = SelectedFont(dc);
  if (object == nullptr) return GDI_ERROR;
  const HGLYPH glyph = GlyphIndex(object, ch);
  GLYPHDATA data{};
  // The first call has no buffer and only asks for the size; the second must return that same
  // size. A result smaller than GLYPHBITS is refused, which keeps the header copy below within the
  // buffer.
  const LONG needed = WinPlatTrueTypeGlyph(object, QFD_GLYPHANDBITMAP, glyph, &data, nullptr, 0);
  if (needed == static_cast<LONG>(FD_ERROR) || needed < static_cast<LONG>(sizeof(GLYPHBITS))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  std::vector<BYTE> bits(static_cast<size_t>(needed), 0);
  if (WinPlatTrueTypeGlyph(object, QFD_GLYPHANDBITMAP, glyph, &data, bits.data(),
                           static_cast<ULONG>(bits.size())) != needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  GLYPHBITS head;
  std::memcpy(&head, bits.data(), offsetof(GLYPHBITS, aj));
  const uint64_t width = static_cast<uint64_t>(std::max<LONG>(head.sizlBitmap.cx, 0));
  const uint64_t height = static_cast<uint64_t>(std::max<LONG>(head.sizlBitmap.cy, 0));
  const uint64_t fromRow = (width + 7) / 8;
  // The size in the header is checked against the bytes received before any row is read.
  if (offsetof(GLYPHBITS, aj) + fromRow * height > bits.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  const BYTE* rows = bits.data() + offsetof(GLYPHBITS, aj);
  // A glyph with no set bit, such as a space, is reported as a 1 by 1 box at the origin and has no
  // bitmap bytes.
  const bool ink = std::any_of(rows, rows + fromRow * height, [](BYTE b) { return b != 0; });

  GLYPHMETRICS m{};
  m.gmBlackBoxX = ink ? static_cast<UINT>(width) : 1;
  m.gmBlackBoxY = ink ? static_cast<UINT>(height) : 1;
  m.gmptGlyphOrigin = ink ? POINT{head.ptlOrigin.x, -head.ptlOrigin.y} : POINT{0, 0};
  // The engine's advance is 28.4 in device space, y down.
  m.gmCellIncX = RoundFix(data.ptqD.x >> 32);
  // The upper 32 bits hold the 28.4 value. The sign turns because GDI counts y upwards, as with
  // the glyph origin above.
  m.gmCellIncY = static_cast<SHORT>(-RoundFix(data.ptqD.y >> 32));
  *metrics = m;
  if (format == GGO_METRICS) return 0;

  if (!ink) return 0;
  // The engine pads rows to whole bytes, GDI to four. A width of 10 takes 2 bytes in and 4 out, so
  // 12 rows need 48 bytes.
  const uint64_t toRow = (width + 31) / 32 * 4;
  const uint64_t size = toRow * height;
  // A size this large would be read as the error value or be cut by the DWORD result.
  if (size >= GDI_ERROR) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  // This is the caller's size query. The metrics have been filled in by now, and they also are
  // when the buffer proves too small.
  if (buffer == nullptr || bufferSize == 0) return static_cast<DWORD>(size);
  if (bufferSize < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return GDI_ERROR;
  }
  auto* out = static_cast<BYTE*>(buffer);
  std::memset(out, 0, static_cast<size_t>(size));
  for (uint64_t y = 0; y < height; ++y)
    std::memcpy(out + y * toRow, rows + y * fromRow, static_cast<size_t>(fromRow));
  return static_cast<DWORD>(size);
}

WINAPI_DECL DWORD GetGlyphIndicesW(HDC dc, LPCWSTR text, int count, WORD* indexes, DWORD flags) {
  if (!winplat::IsLiveDeviceContext(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GDI_ERROR;
  }
  if (count < 0 || (count > 0 && (text == nullptr || indexes == nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  FONTOBJ* object = SelectedFont(dc);
  if (object == nullptr) return GDI_ERROR;
  // Each UTF-16 unit is looked up alone, so a surrogate pair gives two results.
  for (int i = 0; i < count; ++i) {
    const WORD glyph = GlyphIndex(object, text[i]);
    indexes[i] = glyph == 0 && (flags & GGI_MARK_NONEXISTING_GLYPHS) != 0 ? 0xFFFF : glyph;
  }
  return static_cast<DWORD>(count);
}

WINAPI_DECL BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics) {
  if (!winplat::IsLiveDeviceContext(dc)) return winplat::FailWith(ERROR_INVALID_HANDLE);
  if (metrics == nullptr) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> guard(g_lock);
  FONTOBJ* object = SelectedFont(dc);
  if (object == nullptr) return FALSE;
  const IFIMETRICS* ifi = WinPlatTrueTypeFontMetrics(object);
  if (ifi == nullptr || ifi->fwdUnitsPerEm <= 0) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  // Neither lookup can throw: SelectedFont has just found both entries under the same lock.
  const LogicalFont* font = g_fonts.at(g_selected.at(dc)).get();
  const double scale = static_cast<double>(font->em) / ifi->fwdUnitsPerEm;
  auto px = [scale](double units) { return static_cast<LONG>(std::lround(units * scale)); };
  TEXTMETRICW tm{};
  tm.tmAscent = px(ifi->fwdWinAscender);
  tm.tmDescent = px(ifi->fwdWinDescender);
  // Summed from the rounded parts so that the three always agree. With an em of 21 and 1000 units
  // per em, 950 and 250 units give 20 and 5, so the height is 25 and the internal leading 4.
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - font->em);
  tm.tmExternalLeading = std::max<LONG>(0, px(ifi->fwdMacLineGap));
  tm.tmAveCharWidth = px(ifi->fwdAveCharWidth);
  tm.tmMaxCharWidth = px(ifi->fwdMaxCharInc);
  tm.tmWeight = font->description.lfWeight >= 600 ? FW_BOLD : FW_NORMAL;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = ifi->wcFirstChar;
  tm.tmLastChar = ifi->wcLastChar;
  tm.tmDefaultChar = ifi->wcDefaultChar;
  tm.tmBreakChar = ifi->wcBreakChar;
  tm.tmItalic = font->description.lfItalic != 0 ? 1 : 0;
  // TMPF_FIXED_PITCH means the reverse of its name: it is set for a variable pitch.
  tm.tmPitchAndFamily = static_cast<BYTE>(TMPF_TRUETYPE | TMPF_VECTOR |
                                          ((ifi->jWinPitchAndFamily & 3) == FIXED_PITCH ? 0 : TMPF_FIXED_PITCH));
  tm.tmCharSet = ifi->jWinCharSet;
  *metrics = tm;
  return TRUE;
}
