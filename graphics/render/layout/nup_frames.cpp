// The page frames of a laid-out sheet as PCL XL operators.
//
// The frame is drawn at the page's end, when the page's own drawing has
// left whatever clip, colours and transparency modes it used: each of them
// is set here to what a frame needs, and the operator caches are kept
// true so the next page's drawing compares against what the printer holds.
#include "graphics/render/layout/nup_frames.h"

#include "graphics/render/device/pdev.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/pclxl/xl_writer.h"

namespace {

constexpr WORD kColourLanguage = 0x8000;
constexpr BYTE kGraySpace = 1, kRGBSpace = 2;
// Black or white as a gray level, as the colour code remembers it.
constexpr BYTE kBlackOrWhite = 3;
// StateValid: a clip may be set on the printer.
constexpr DWORD kClipSet = 0x10;

bool IsColour(const PDEV* device) {
  return (device->Devmode->LanguageWord & kColourLanguage) != 0;
}

// A solid black source for the pen or the brush, in the device's space.
void SetBlackSource(PDEV* device, bool pen) {
  if (IsColour(device)) {
    XLSetColorSpace(device, kRGBSpace);
    pen ? XLSetPenRGB(device, 0, 0, 0) : XLSetBrushRGB(device, 0, 0, 0);
  } else {
    XLSetColorSpace(device, kGraySpace);
    pen ? XLSetPenGray(device, 0, kBlackOrWhite) : XLSetBrushGray(device, 0, kBlackOrWhite);
  }
  (pen ? device->PenColor : device->BrushColor) = 0;
}

// The frame goes around the cell, outside any clip the page drew with;
// the page-start state says a clip may be set, so the printer's is
// dropped whatever the page did.
void ClearPageClip(PDEV* device) {
  device->StateValid |= kClipSet;
  XLOperator(device, xl::SetClipToPage);
  device->StateValid &= ~kClipSet;
}

void Rectangle(PDEV* device, const RECTL& r) {
  XLRectangle(device, r.left, r.top, r.right, r.bottom);
}

SHORT Degrees(LONG angle) {
  return static_cast<SHORT>(angle % 360);
}

}  // namespace

int WriteNupFrames(PDEV* device, const NupFrameShapes& shapes) {
  FrameScale undo{}, redo{};
  if (SetFrameScale(device, 1, &undo) == 0 || SetFrameScale(device, 0, &redo) == 0) return 0;
  XLFlush(device);
  XLSetTxModes(device, 0, 0);
  SetBlackSource(device, true);
  ClearPageClip(device);

  // The page's rotation is undone first and its scale second; both are
  // put back in the reverse order, so the page's transform comes back
  // exactly, whatever the two scales.
  XLSetPageRotation(device, Degrees(shapes.UndoRotation));
  XLSetPageScale(device, undo.X, undo.Y);

  XLSetBrushNull(device);
  Rectangle(device, shapes.Frame);
  XLSetPenNull(device);
  SetBlackSource(device, false);
  Rectangle(device, shapes.RightShadow);
  Rectangle(device, shapes.BottomShadow);

  XLSetPageScale(device, redo.X, redo.Y);
  XLSetPageRotation(device, Degrees(-shapes.UndoRotation));
  return 1;
}
