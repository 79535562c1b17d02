// GDIINFO and DEVINFO of a device, from its settings record and its paper.
#include "graphics/render/device/device_info.h"

#include <algorithm>
#include <cstring>

#include "graphics/render/device/pdev.h"
#include "graphics/text/resident/pdev_fonts.h"
#include "library/settings/devmode_core.h"

namespace {

constexpr ULONG kTextCaps = 0x19F7;
constexpr FLONG kGraphicsCaps = GCAPS_BEZIERS | GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL |
                                GCAPS_WINDINGFILL | GCAPS_HALFTONE | GCAPS_OPAQUERECT |
                                GCAPS_MONO_DITHER | GCAPS_DONTJOURNAL | GCAPS_ARBRUSHOPAQUE;
// The assert pins the combined mask, so adding or dropping a flag above stops the build until this
// value is changed with it.
static_assert(kGraphicsCaps == 0xA51F);

constexpr WORD kColourLanguage = 0x8000;
constexpr BYTE kNoTextHooks = 0x02;

// The entries are LDECI4 numbers with four implied decimals: 12500 reads 1.25 and 3127 reads
// 0.3127.
constexpr COLORINFO kDeviceColours = {{6380, 3350, 0},
                                      {2345, 6075, 0},
                                      {1410, 932, 0},
                                      {2000, 2450, 0},
                                      {5210, 2100, 0},
                                      {4750, 5100, 0},
                                      {3127, 3290, 0},
                                      12500,
                                      12500,
                                      12500,
                                      585,
                                      120,
                                      0,
                                      0,
                                      0,
                                      10000};

// The field is cleared first because it may hold another name: the "CG Times" font starts as a
// copy of the "Courier" one. Copying stops at LF_FACESIZE - 1 characters, so the last element
// stays zero and a longer name is cut.
void SetFace(LOGFONTW* font, const char16_t* face) {
  std::memset(font->lfFaceName, 0, sizeof font->lfFaceName);
  for (size_t i = 0; face[i] != u'\0' && i + 1 < LF_FACESIZE; ++i) font->lfFaceName[i] = face[i];
}

}  // namespace

// The product is formed in float, so it can't wrap as a 32-bit integer would. A width of 5760 at
// 600 dpi gives 5760 * 600 / 720 = 4800 pixels.
LONG MulDivFloat(LONG a, LONG b, LONG c) {
  const float value = static_cast<float>(a) * static_cast<float>(b) / static_cast<float>(c);
  // Single precision may round past the 32-bit range; the field keeps to it.
  constexpr float kLimit = 2147483520.0f;  // the largest float below 2^31
  // The clamp has to come before the cast, since converting a float outside the range of LONG is
  // undefined.
  return static_cast<LONG>(std::clamp(value, -kLimit, kLimit));
}

// With b units to the inch, a * 2540 / b is hundredths of a millimetre, and adding 50 before the
// division by 100 rounds to the nearest one. For 5760 at 720: 20320, then 20370, then 203.
LONG DotsToMillimeters(LONG a, LONG b) {
  return static_cast<LONG>((static_cast<float>(a) * 2540.0f / static_cast<float>(b) + 50.0f) /
                           100.0f);
}

// Paper lengths are in 1/720 inch, hence the constant 720 in the conversions. The structure is
// built in a zeroed local, so fields not set here reach the caller as 0.
void FillGdiInfo(PDEV* pdev, ULONG size, void* out) {
  if (pdev == nullptr || pdev->Devmode == nullptr || out == nullptr) return;
  const DriverDevmode* s = pdev->Devmode;
  const LONG dpiX = s->Public.dmPrintQuality, dpiY = s->Public.dmYResolution;
  const PaperGeometry& p = pdev->Paper;
  GDIINFO g{};
  g.ulVersion = GetDevmodeDriverVersion();
  g.ulTechnology = DT_RASPRINTER;
  g.ulHorzSize = static_cast<ULONG>(DotsToMillimeters(p.PrintableWidth, 720));
  g.ulVertSize = static_cast<ULONG>(DotsToMillimeters(p.PrintableHeight, 720));
  g.ulHorzRes = static_cast<ULONG>(MulDivFloat(p.PrintableWidth, dpiX, 720));
  g.ulVertRes = static_cast<ULONG>(MulDivFloat(p.PrintableHeight, dpiY, 720));
  g.cBitsPixel = (s->LanguageWord & kColourLanguage) != 0 ? 24 : 8;
  g.cPlanes = 1;
  g.ulNumColors = 8;
  g.ulLogPixelsX = static_cast<ULONG>(dpiX);
  g.ulLogPixelsY = static_cast<ULONG>(dpiY);
  g.flTextCaps = (s->HookFlags & kNoTextHooks) != 0 ? 0 : kTextCaps;
  g.ulAspectX = static_cast<ULONG>(dpiX);
  g.ulAspectY = static_cast<ULONG>(dpiY);
  // The diagonal is the horizontal resolution times about the square root of 2, in whole numbers:
  // 600 * 1414 / 1000 = 848.
  g.ulAspectXY = static_cast<ULONG>(dpiX) * 1414u / 1000u;
  g.xStyleStep = 1;
  g.yStyleStep = 1;
  g.denStyleStep = dpiX / 25;
  g.ptlPhysOffset = {MulDivFloat(p.Left, dpiX, 720), MulDivFloat(p.Top, dpiY, 720)};
  g.szlPhysSize = {MulDivFloat(p.Width, dpiX, 720), MulDivFloat(p.Height, dpiY, 720)};
  g.ciDevice = kDeviceColours;
  // A colour device has its pattern size worked out from both resolutions; otherwise the code
  // stored in the settings record is passed on.
  g.ulHTPatternSize = (s->LanguageWord & kColourLanguage) != 0
                          ? static_cast<ULONG>(HalftonePatternSize(static_cast<DWORD>(dpiX),
                                                                   static_cast<DWORD>(dpiY), 0))
                          : s->HalftonePatternCode;
  g.ulHTOutputFormat = HT_FORMAT_24BPP;
  g.ulPanningHorzRes = g.ulHorzRes;
  g.ulPanningVertRes = g.ulVertRes;
  std::memcpy(out, &g, std::min<size_t>(size, sizeof g));
}

int FillDevInfo(PDEV* pdev, ULONG size, DEVINFO* out) {
  if (pdev == nullptr || pdev->Devmode == nullptr) return 0;
  const DriverDevmode* s = pdev->Devmode;
  DEVINFO d{};
  d.flGraphicsCaps = kGraphicsCaps;
  LOGFONTW& font = d.lfDefaultFont;
  // Points become pixels, and the minus sign asks for character height rather than cell height: 12
  // points at 600 dpi give -(600 * 12) / 72 = -100.
  font.lfHeight = -(LONG{s->Public.dmYResolution} * LONG{s->DefaultPitch}) / 72;
  font.lfWeight = 400;
  font.lfPitchAndFamily = 0x31;
  SetFace(&font, u"Courier");
  d.lfAnsiVarFont = font;
  d.lfAnsiVarFont.lfPitchAndFamily = 0x12;
  SetFace(&d.lfAnsiVarFont, u"CG Times");
  d.lfAnsiFixFont = font;
  d.cFonts = DeviceFontCountForEngine(PdevFontTable(*pdev));
  d.iDitherFormat = BMF_24BPP;

  // A palette from an earlier call is deleted first, so the device holds one at most. When
  // creation fails the field is null, and the caller's cleanup has nothing to delete twice.
  if (pdev->Palette != nullptr) EngDeletePalette(pdev->Palette);
  pdev->Palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  if (pdev->Palette == nullptr) return 0;
  d.hpalDefault = pdev->Palette;
  if (out != nullptr) std::memcpy(out, &d, std::min<size_t>(size, sizeof d));
  return 1;
}
