// The font functions of the driver table: each checks its device, answers
// nothing once the device's output has failed or when the settings ask for
// no device fonts (language bit 0x4000), and hands the question to the font
// code.
#include "graphics/render/device/driver_functions.h"
#include "graphics/render/device/pdev.h"
#include "graphics/text/queries/font_queries.h"

namespace {

constexpr WORD kNoDeviceFontQueries = 0x4000;

PDEV* FontDevice(DHPDEV handle) {
  auto* pdev = reinterpret_cast<PDEV*>(handle);
  if (!IsValidPDEV(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return pdev;
}

bool OutputFailed(const PDEV* pdev) {
  return (pdev->StateFlags & kOutputFailed) != 0;
}

// Whether the device answers questions about its fonts at all.
bool AnswersFonts(const PDEV* pdev) {
  return !OutputFailed(pdev) && pdev->Devmode != nullptr &&
         (pdev->Devmode->LanguageWord & kNoDeviceFontQueries) == 0;
}

}  // namespace

IFIMETRICS* DrvQueryFont(DHPDEV handle, ULONG_PTR file, ULONG face, ULONG_PTR* id) {
  PDEV* pdev = FontDevice(handle);
  if (pdev == nullptr || !AnswersFonts(pdev)) return nullptr;
  return PDLQueryFont(pdev, file, face, id);
}

PVOID DrvQueryFontTree(DHPDEV handle, ULONG_PTR file, ULONG face, ULONG mode, ULONG_PTR* id) {
  PDEV* pdev = FontDevice(handle);
  if (pdev == nullptr || !AnswersFonts(pdev)) return nullptr;
  return PDLQueryFontTree(pdev, file, face, mode, id);
}

LONG DrvQueryFontData(DHPDEV handle, FONTOBJ* font, ULONG mode, HGLYPH glyph, GLYPHDATA* data,
                      PVOID buffer, ULONG size) {
  PDEV* pdev = FontDevice(handle);
  if (pdev == nullptr || !AnswersFonts(pdev)) return static_cast<LONG>(FD_ERROR);
  return PDLQueryFontData(pdev, font, mode, glyph, data, buffer, size);
}

ULONG DrvFontManagement(SURFOBJ* surface, FONTOBJ* font, ULONG mode, ULONG inputSize, PVOID input,
                        ULONG outputSize, PVOID output) {
  PDEV* pdev = nullptr;
  if (surface != nullptr) {
    pdev = PdevOfSurface(surface);
    if (pdev == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (!AnswersFonts(pdev)) return 0;
  }
  return PDLFontManagement(surface, font, mode, inputSize, input, outputSize, output, pdev);
}

BOOL DrvQueryAdvanceWidths(DHPDEV handle, FONTOBJ* font, ULONG mode, HGLYPH* glyphs, PVOID widths,
                           ULONG count) {
  PDEV* pdev = FontDevice(handle);
  if (pdev == nullptr || OutputFailed(pdev)) return FALSE;
  return PDLQueryAdvanceWidths(pdev, font, mode, glyphs, widths, count);
}

ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) {
  return FO_HGLYPHS;
}
