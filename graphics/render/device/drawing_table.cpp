// The drawing table of a device and the PCL XL drawing entries it holds.
// The path, brush and text renderers are not part of the module yet: until
// they are, each of their entries declines the call, so the engine's drawing call
// fails without drawing, as for a language the module does not draw.
#include "graphics/render/device/drawing_table.h"

#include <cstring>

#include "graphics/render/device/pdev.h"
#include "graphics/render/raster/raster_dispatch.h"

namespace {

BOOL HandleStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX,
                      PDEV*) {
  return FALSE;
}
BOOL HandleFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG, PDEV*) {
  return FALSE;
}
BOOL HandleStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*,
                             BRUSHOBJ*, POINTL*, MIX, FLONG, PDEV*) {
  return FALSE;
}
BOOL RealizeBrushPattern(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG, PDEV*) {
  return FALSE;
}
BOOL XLTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
               MIX, PDEV*) {
  return FALSE;
}
BOOL FillRectWithBrush(PDEV*, CLIPOBJ*, RECTL*, BRUSHOBJ*, POINTL*, ROP4) {
  return FALSE;
}

constexpr DrawingTable kPclXlTable = {HandleCopyBits,      HandleBitBlt,   HandleStretchBlt,
                                      HandleStrokePath,    HandleFillPath, HandleStrokeAndFillPath,
                                      RealizeBrushPattern, XLTextOut,      FillRectWithBrush,
                                      HandleStretchBltROP};

}  // namespace

int FillDrawingTable(PDEV* pdev, DrawingTable* table) {
  if (pdev == nullptr || pdev->Devmode == nullptr || table == nullptr) return 0;
  switch (pdev->Devmode->LanguageWord & ~WORD{0x4000}) {
    case 0x0004:
    case 0x8004:
      std::memcpy(table, &kPclXlTable, sizeof *table);
      return 1;
    case 0x0001:
    case 0x0002:
    case 0x0008:
    case 0x8001:
    case 0x8002:
    case 0x8008:
      return 1;
    default:
      return 0;
  }
}
