// The text state a device keeps between text calls: the angle and font
// measurements of the current call, the last glyph origin, the symbol set
// and character size of the last resident-font selection, and the cache
// that spares a second SetFont of the same resident font.
#pragma once

#include "winplat/types.h"

struct PDEV;

struct TextOutputState {
  LONG CharAngle;          // degrees 0-359 of the current call
  WORD ResidentSymbolSet;  // of the last resident font chosen
  DWORD CharSizeHeight;    // 1/7200 inch, of the last SetFont
  DWORD FontWidth;         // 1/7200 inch, of the last measured engine font
  DWORD Anisotropic;       // that font's width differs from its height
  LONG LastOriginX;        // device pixels
  LONG LastOriginY;
};

// The device's text state, made (zeroed) on first use; null when memory
// runs out. It lives in the device's text block and goes with the device.
TextOutputState* DeviceTextState(PDEV* pdev);

// The resident-font selection cache: Selected is 1 after a resident
// SetFont, 0 after a soft-font SetFont or a font header, -1 after the soft
// fonts were removed; the others are -1 when unknown. A page start forgets
// it with the rest of the page's graphics state.
struct ResidentSelection {
  LONG Selected;
  LONG Font;
  LONG SymbolSet;
  LONG Height;
};
ResidentSelection GetResidentSelection(const PDEV* pdev);
void SetResidentSelection(PDEV* pdev, const ResidentSelection& selection);
// Selected 0, the rest unknown: the printer's current font is a soft one.
void ClearResidentSelection(PDEV* pdev);
// Selected -1: fonts left the printer.
void ForgetResidentSelection(PDEV* pdev);
