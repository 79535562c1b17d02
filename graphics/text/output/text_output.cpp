// Text output: the engine's text call, the font's measurements, and the
// choice between a resident font and a downloaded soft font.
#include "graphics/text/output/text_output.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "graphics/render/device/pdev.h"
#include "graphics/render/layout/layout_state.h"
#include "graphics/render/layout/page_placement.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/vector/graphics_state.h"
#include "graphics/render/vector/vector_paths.h"
#include "graphics/text/matching/font_matching.h"
#include "graphics/text/output/text_state.h"
#include "graphics/text/output/vector_length.h"
#include "graphics/text/resident/pdev_fonts.h"
#include "graphics/text/resident/resident_names.h"
#include "graphics/text/store/soft_font_download.h"
#include "winplat/engine_text.h"
#include "winplat/engine_ttfont.h"
#include "winplat/fontxform.h"
#include "winplat/kernel.h"

namespace {

// Runs one engine text call from font measurement to glyph output. XLTextOut stores the baseline
// angle and measures the font, then looks up a soft font record and asks font matching for a
// resident substitute, which wins when there is one. SelectTextFont settles the choice, and that
// decides whether the glyphs go as bitmaps, which in turn decides the height and page scale used.
// Clip, opaque background, raster operation and colour are set before the glyphs go to
// OutputGlyphRun. The device's text state carries angle, width and symbol set between steps, so
// their order matters.
constexpr WORD kVerticalFace = 0x10;
constexpr ROP4 kOpaqueRop4 = 0xFCFC;
// 252 is 0xFC, the same code that kOpaqueRop4 holds in both of its bytes.
constexpr ULONG kTextRop3 = 252;

// a * b / c rounded half away from zero, in 64 bits; c > 0.
int64_t MulDivRound(int64_t a, int64_t b, int64_t c) {
  const int64_t p = a * b;
  return p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c);
}

// Rounds to the nearest integer and clamps to the LONG range, because converting an out-of-range
// double is undefined in C++. Infinities and NaN become 0.
LONG ToLong(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::round(v);
  if (v > std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
  if (v < std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::min();
  return LONG(v);
}

// The engine font's metrics; a device font's are the ones this module gave
// the engine, when the engine hands none with the object.
const IFIMETRICS* EngineFontMetrics(const PDEV* pdev, FONTOBJ* font) {
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  if (ifi != nullptr || font == nullptr || (font->flFontType & FO_TYPE_DEVICE) == 0) return ifi;
  const DeviceFontRecord* r = DeviceFont(PdevFontTable(*pdev), font->iFace);
  return r != nullptr ? r->Ifi : nullptr;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The vertical-face and download-mode test mirrors the one in FindSoftFontForText, which picks a
// bitmap record in the same cases; the two must change together. A resident font has neither type
// bit and gives false.
bool IsBitmapText(const TextFontInfo& info, const SoftFontRecord* record, bool device) {
  const DWORD type = info.EffectiveType;
  if ((type & kTextFontTrueType) != 0 &&
      ((info.FaceFlags & kVerticalFace) != 0 || info.DownloadMode == 0))
    return true;
  if ((type & kTextFontRaster) != 0 && (type & kTextFontTrueType) == 0) return true;
  // An outline font that could not be downloaded prints from the engine's
  // bitmaps, which already carry its bold and italic.
  return !device && record != nullptr && SoftFontPrintsAsBitmaps(*record);
}

// Tries the outline header of a soft font before its text is set up, so a
// font whose outlines cannot be sent is known to print from bitmaps before
// any character attribute is chosen for it.
void PrepareOutlineFont(PDEV* pdev, SoftFontRecord* record, TextFontInfo* info) {
  // Bitmap records, and fonts whose header has already been sent, need no trial.
  if (record == nullptr || record->Kind != kSoftFontOutline || record->GlyphState == nullptr ||
      record->GlyphState->TrueTypeHeaderSent != 0)
    return;
  const SoftFontDownloadOps& ops = CurrentSoftFontDownloadOps();
  if (ops.SelectSoftFontForGlyph == nullptr) return;
  GlyphRunEntry probe{};
  ops.SelectSoftFontForGlyph(pdev, DeviceSoftFontStore(pdev), record, info, &probe, TRUE);
}

// The glyphs of the string: its whole array, or batch by batch.
BOOL OutputGlyphs(PDEV* pdev, STROBJ* text, FONTOBJ* font, TextCallFlags flags,
                  SoftFontRecord* record, TextFontInfo* info) {
  const WCHAR* codes = text->pwszOrg;
  // When the engine supplies the whole glyph array, no enumeration is needed.
  if (text->pgp != nullptr)
    return OutputGlyphRun(pdev, LONG(text->cGlyphs), text->pgp, font, text, flags, codes, record,
                          info);
  STROBJ_vEnumStart(text);
  for (;;) {
    ULONG count = 0;
    GLYPHPOS* positions = nullptr;
    // DDI_ERROR is nonzero and would pass for a promise of more, so it is tested separately.
    const BOOL more = STROBJ_bEnum(text, &count, &positions);
    // An enumeration that hands out nothing yet promises more would never end.
    if (more == BOOL(DDI_ERROR) || (more && count == 0)) return FALSE;
    if (count != 0 &&
        !OutputGlyphRun(pdev, LONG(count), positions, font, text, flags, codes, record, info))
      return FALSE;
    // The characters run parallel to the glyphs, so the pointer moves on by the batch just
    // written.
    if (codes != nullptr) codes += count;
    if (!more) return TRUE;
  }
}

}  // namespace

// Works on the last two digits: 1237 becomes 1225, 1238 becomes 1250 and 1288 becomes 1300. A
// negative value comes back unchanged.
LONG RoundToQuarter(LONG v) {
  const LONG r = v % 100;
  LONG q = r;
  if (r >= 0) q = r < 13 ? 0 : r < 38 ? 25 : r < 63 ? 50 : r < 88 ? 75 : 100;
  return LONG(int64_t(v / 100) * 100 + q);
}

// Sends the em square through the font's transform and measures both sides. With 2048 units per em
// and a vertical factor of 0.048828125 the height is 100 pixels, which at 600 dpi is 100 * 7200 /
// 600 = 1200, or 12 points. It also leaves the width in the text state.
LONG GetFontHeight(PDEV* pdev, FONTOBJ* font, DWORD* exact) {
  // Cleared first, so a failing call leaves 0 here.
  if (exact != nullptr) *exact = 0;
  if (pdev == nullptr || pdev->Devmode == nullptr || font == nullptr) return -1;
  XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
  const IFIMETRICS* ifi = EngineFontMetrics(pdev, font);
  XFORML m{};
  if (xform == nullptr || ifi == nullptr || XFORMOBJ_iGetXform(xform, &m) == 0xFFFFFFFFu) return -1;
  const LONG xRes = pdev->Devmode->Public.dmPrintQuality;
  const LONG yRes = pdev->Devmode->Public.dmYResolution;
  if (xRes <= 0 || yRes <= 0) return -1;
  const double em = ifi->fwdUnitsPerEm;
  // The first matrix row carries the baseline direction, the second the height; taking lengths
  // makes both independent of rotation.
  const LONG w = VectorLength(ToLong(em * m.eM11), ToLong(em * m.eM12));
  const LONG h = VectorLength(ToLong(em * m.eM21), ToLong(em * m.eM22));
  const int64_t height = MulDivRound(h, 7200, yRes);
  const int64_t width = MulDivRound(w, 7200, xRes);
  if (height > std::numeric_limits<LONG>::max() || width > std::numeric_limits<LONG>::max())
    return -1;
  if (TextOutputState* ts = DeviceTextState(pdev)) {
    // SetCharAttributes later reads these two to stretch or narrow the characters.
    ts->Anisotropic = h != w ? 1 : 0;
    ts->FontWidth = DWORD(width);
  }
  if (exact != nullptr) *exact = DWORD(height);
  LONG result = RoundToQuarter(LONG(height));
  // Scaling can leave the quarter-point grid, so the result is rounded again. The exact height
  // stays unscaled.
  if (LaysOutPages(pdev->Layout)) result = RoundToQuarter(LayoutScaleY(pdev, result));
  return result;
}

// Transforms a horizontal vector and takes its direction; a font without a usable transform counts
// as horizontal.
LONG FontAngle(FONTOBJ* font) {
  XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
  POINTL p{1000, 0};
  if (xform == nullptr || !XFORMOBJ_bApplyXform(xform, XF_LTOL, 1, &p, &p)) return 0;
  // Device y grows downward, so the sign is turned to make angles run counterclockwise.
  const LONG x = p.x, a = -p.y;
  if (a == 0) return x >= 0 ? 0 : 180;
  if (x == 0) return a > 0 ? 90 : 270;
  // The arctangent covers only half the circle, and the signs pick the rest: x -707 with a 707
  // gives -45 + 180 = 135, and x 707 with a -707 gives -45 + 360 = 315.
  float t = std::atan(float(a) / float(x)) * 180.0f / 3.1415927f;
  if (x < 0)
    t += 180.0f;
  else if (a < 0)
    t += 360.0f;
  const LONG angle = LONG(t + 0.5f);
  // Rounding can lift 359.6 to 360, which is the same as 0.
  return angle >= 360 ? angle - 360 : angle;
}

void FaceNameOf(const IFIMETRICS* ifi, char (&face)[32]) {
  std::memset(face, 0, sizeof face);
  if (ifi == nullptr || ifi->dpwszFaceName <= 0 || ULONG(ifi->dpwszFaceName) >= ifi->cjThis) return;
  const auto* text = reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName;
  const size_t room = (ifi->cjThis - ULONG(ifi->dpwszFaceName)) / 2;
  WCHAR wide[32] = {};
  size_t n = 0;
  for (; n < room; ++n) {
    WCHAR c;
    std::memcpy(&c, text + n * 2, sizeof c);
    if (c == 0) break;
    // The scan goes on past 31 characters, because the terminator must still be found inside the
    // block; the excess is dropped.
    if (n < 31) wide[n] = c;
  }
  if (n == room) return;  // not terminated inside the block
  const int chars = int(n < 31 ? n : 31);
  if (chars == 0) return;
  const int made = WideCharToMultiByte(CP_ACP, 0, wide, chars, face, 31, nullptr, nullptr);
  // A failed conversion returns 0, which leaves an empty name.
  face[made > 0 && made < 32 ? made : 0] = 0;
}

// ExactHeight must already be set, since the point heights come from it: 1250 gives 12, with the
// fraction dropped.
void FillTextFontInfo(PDEV* pdev, const IFIMETRICS* ifi, FONTOBJ* font, const STROBJ* text,
                      TextFontInfo* info) {
  if (info == nullptr || font == nullptr) return;
  info->FontType = WORD(font->flFontType & (FO_TYPE_RASTER | FO_TYPE_DEVICE | FO_TYPE_TRUETYPE));
  info->HeightPoints = WORD(info->ExactHeight / 100);
  info->HeightPoints2 = info->HeightPoints;
  info->Reserved = 0;
  if (ifi != nullptr) {
    info->ItalicAngle = BYTE(ifi->lItalicAngle);
    info->Weight = ifi->usWinWeight;
    info->CharSet = ifi->jWinCharSet;
    info->AverageWidth = WORD(ifi->fwdAveCharWidth);
    info->MaxWidth = WORD(ifi->fwdMaxCharInc);
  }
  info->FontNumber = font->iFace;
  info->Simulations = font->flFontType & (FO_SIM_BOLD | FO_SIM_ITALIC);
  // Starts equal to the engine's type. A resident substitute later changes this field alone, and
  // FontType keeps what the engine supplied.
  info->EffectiveType = info->FontType;
  info->TextFlags = text != nullptr ? text->flAccel : 0;
  info->FontUniq = font->iUniq;
  info->TrueTypeUniq = font->iTTUniq;
  info->DownloadMode =
      pdev != nullptr && pdev->Devmode != nullptr ? pdev->Devmode->DownloadMode : 0;
  info->LayoutQuarterTurns =
      pdev != nullptr && LaysOutPages(pdev->Layout) ? WORD(AngleToQuadrant(-pdev->Layout.Placement.Rotation)) : 0;
  info->Font = font;
  info->Ifi = const_cast<IFIMETRICS*>(ifi);
}

SoftFontRecord* FindSoftFontForText(PDEV* pdev, FONTOBJ* font, const TextFontInfo& info) {
  const DWORD type = info.FontType;
  if ((type & kTextFontDevice) != 0) return nullptr;
  if ((type & kTextFontTrueType) != 0) {
    // FaceFlags must be set by now, or a vertical face would be given an outline record.
    if ((info.FaceFlags & kVerticalFace) == 0 && info.DownloadMode != 0) {
      SoftFontRecord* record = FindOrAddOutlineSoftFont(pdev, info, nullptr);
      if (record != nullptr) {
        ULONG size = 0;
        // The file pointer is taken again on each call from the font object at hand; its size is
        // kept only with a valid pointer.
        record->TrueTypeFile = FONTOBJ_pvTrueTypeFontFile(font, &size);
        record->TrueTypeFileSize = record->TrueTypeFile != nullptr ? size : 0;
      }
      return record;
    }
    return FindOrAddBitmapSoftFont(pdev, info);
  }
  if ((type & kTextFontRaster) != 0) return FindOrAddBitmapSoftFont(pdev, info);
  return nullptr;
}

// A symbol set is its number times 32 plus the letter's place in the alphabet, so 19U is 19 * 32 +
// 21 = 629.
WORD DeviceFontSymbolSet(DWORD n) {
  switch (n) {
    case 40:
    case 75:
      return 19 * 32 + ('M' - 64);  // 19M
    case 45:
      return 579 * 32 + ('L' - 64);  // 579L
    case 76:
      return 14 * 32 + ('L' - 64);  // 14L
    default:
      return 19 * 32 + ('U' - 64);  // 19U
  }
}

// Sends SetFont for resident font n, counted from 1. The symbol set is read from the text state,
// so the caller must store it first.
int SelectDeviceFont(PDEV* pdev, DWORD exactHeight, DWORD n, SoftFontRecord*) {
  TextOutputState* ts = DeviceTextState(pdev);
  if (ts == nullptr || n == 0 || n > pdev->ResidentFontCount || n > kResidentFontCount ||
      pdev->Devmode == nullptr)
    return 0;
  const float size = float(exactHeight) * float(pdev->Devmode->Public.dmYResolution) / 7200.0f;
  XLSetFont(pdev, reinterpret_cast<const BYTE*>(ResidentFontXLNames[n - 1]), kResidentXLNameLength,
            size, ts->ResidentSymbolSet);
  ts->CharSizeHeight = exactHeight;
  return 1;
}

// Returns the soft font record unchanged, or null for a resident font. Null has two meanings: with
// *device true the resident font is selected, with *device false the selection failed.
SoftFontRecord* SelectTextFont(PDEV* pdev, FONTOBJ*, const TextFontInfo& info,
                               SoftFontRecord* record, bool* device) {
  if (device != nullptr) *device = false;
  if ((info.EffectiveType & kTextFontDevice) == 0) return record;
  TextOutputState* ts = DeviceTextState(pdev);
  const DWORD n = info.FontNumber;
  if (ts == nullptr || n == 0 || n > pdev->ResidentFontCount || n > kResidentFontCount)
    return nullptr;
  const WORD symbolSet = DeviceFontSymbolSet(n);
  ts->ResidentSymbolSet = symbolSet;
  ts->CharSizeHeight = info.ExactHeight;
  const ResidentSelection now = GetResidentSelection(pdev);
  // SetFont is skipped when font, symbol set and height all match the last selection.
  if (now.Selected != 1 || now.Font != LONG(n) || now.SymbolSet != LONG(symbolSet) ||
      now.Height != LONG(info.ExactHeight)) {
    if (!SelectDeviceFont(pdev, info.ExactHeight, n, record)) return nullptr;
    // Recorded after the selection succeeded, so a failure is not mistaken for a selected font
    // later.
    SetResidentSelection(pdev, {1, LONG(n), LONG(symbolSet), LONG(info.ExactHeight)});
  }
  if (device != nullptr) *device = true;
  // Makes SelectSoftFontForChunk send SetFont again when soft-font text follows.
  pdev->CurrentSoftFont = -1;
  return nullptr;
}

BOOL XLTextOut(SURFOBJ*, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL*, RECTL* opaque,
               BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL*, MIX, PDEV* pdev) {
  if (pdev == nullptr || pdev->Devmode == nullptr || text == nullptr || font == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  // An empty string succeeds at once, without filling the opaque rectangle.
  if (text->cGlyphs == 0) return TRUE;
  const DeviceFontTable table = PdevFontTable(*pdev);
  const bool deviceFont = (font->flFontType & FO_TYPE_DEVICE) != 0;
  if (deviceFont && (font->iFace == 0 || font->iFace > table.ResidentCount + table.ExtraCount))
    return Fail(ERROR_INVALID_PARAMETER);
  TextOutputState* ts = DeviceTextState(pdev);
  if (ts == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  ts->CharAngle = FontAngle(font);

  const IFIMETRICS* ifi = EngineFontMetrics(pdev, font);
  if (ifi == nullptr) return FALSE;
  TextFontInfo info{};
  FaceNameOf(ifi, info.Face);

  DWORD exact = 0;
  const LONG height = GetFontHeight(pdev, font, &exact);
  if (height < 0 || exact == 0) return FALSE;
  info.CharSizeHeight = DWORD(height);
  info.ExactHeight = exact;
  FillTextFontInfo(pdev, ifi, font, text, &info);
  // An at sign before the face name marks the vertical variant in Windows.
  if (info.Face[0] == '@') info.FaceFlags |= kVerticalFace;

  // Saved so that both exits below can put the device mode back as it was.
  const BYTE downloadMode = pdev->Devmode->DownloadMode;
  // Looked up before the substitute, because the record supplies the place for its
  // ResidentSubstitute.
  SoftFontRecord* record = FindSoftFontForText(pdev, font, info);
  // Every font mode substitutes only text whose characters all have codes
  // in a resident font.
  const DWORD substitute =
      ChooseResidentSubstitute(pdev, font->flFontType, ifi, text, STROBJ_dwGetCodePage(text),
                               record != nullptr ? &record->ResidentSubstitute : nullptr);
  // From here on the call is treated as resident-font text, although the engine's font object
  // stays the same.
  if (substitute > 0) {
    info.FontNumber = substitute;
    info.EffectiveType = kTextFontDevice;
  }

  bool device = false;
  record = SelectTextFont(pdev, font, info, record, &device);
  // Neither a soft font nor a resident one could be had, so nothing is drawn.
  if (record == nullptr && !device) {
    pdev->Devmode->DownloadMode = downloadMode;
    return FALSE;
  }
  if (!device) PrepareOutlineFont(pdev, record, &info);
  // Evaluated after the trial header above, whose outcome can turn an outline font into bitmap
  // text.
  const TextCallFlags flags{substitute > 0, IsBitmapText(info, record, device)};
  // Other text takes the exact height, unscaled like the stored FontWidth it is compared with.
  // Bitmap text keeps the height already scaled for the layout.
  if (!flags.BitmapText) info.CharSizeHeight = info.ExactHeight;

  // A brush without a solid colour carries 0xFFFFFFFF; its text is drawn in colour 0.
  const ULONG color =
      foreground != nullptr && foreground->iSolidColor != 0xFFFFFFFFu ? foreground->iSolidColor : 0;
  SelectClip(pdev, clip, &text->rclBkGround, nullptr);
  // The background is filled before the text settings below are made, so the glyphs land on top of
  // it with their own raster operation.
  if (opaque != nullptr) FillRectWithBrush(pdev, clip, opaque, opaqueBrush, nullptr, kOpaqueRop4);
  SelectObjectRendering(pdev, kObjectText);
  SetROPCached(pdev, kTextRop3, false);
  XLSetTxModes(pdev, 1, 0);
  SetBrushColor(pdev, color);

  // Bitmap glyphs are made at the device's resolution: the layout's page
  // scale must not shrink them again.
  FrameScale undo{};
  const bool unscaled = flags.BitmapText && LaysOutPages(pdev->Layout) && SetFrameScale(pdev, 1, &undo) != 0;
  if (unscaled) {
    XLSetPageScale(pdev, undo.X, undo.Y);
    XLSetPageScale(pdev, 1.0f, 1.0f);
  }
  const BOOL result = OutputGlyphs(pdev, text, font, flags, record, &info);
  FrameScale redo{};
  // Runs whatever the result was, so a failed string does not leave the page unscaled for later
  // objects.
  if (unscaled && SetFrameScale(pdev, 0, &redo) != 0) XLSetPageScale(pdev, redo.X, redo.Y);
  pdev->Devmode->DownloadMode = downloadMode;
  return result;
}
