// The default raster seams: the cached ROP3 and brush colour, and an engine
// brush record of the engine's layout for the solid fills.
#include "graphics/render/raster/raster_seams.h"

#include <cstring>

#include "graphics/render/device/drawing_table.h"
#include "graphics/render/device/pdev.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/raster/scanline_converters.h"

namespace {

void DefaultSetROP3(PDEV* pdev, BYTE rop3) {
  if (pdev->LastROP3 == rop3) return;
  XLSetROP(pdev, rop3);
  pdev->LastROP3 = rop3;
}

void DefaultSetBrushColor(PDEV* pdev, ULONG colour) {
  const auto value = static_cast<LONG>(colour & 0xFFFFFF);
  if (pdev->BrushColorSet == value) return;
  const BYTE r = static_cast<BYTE>(colour), g = static_cast<BYTE>(colour >> 8),
             b = static_cast<BYTE>(colour >> 16);
  // A gray device's colour space takes gray levels only.
  if (RenderModeOf(pdev) == RenderMode::Colour)
    XLSetBrushRGB(pdev, r, g, b);
  else
    XLSetBrushGray(pdev, GrayOf(pdev, r, g, b), 0);
  pdev->BrushColorSet = value;
}

void DefaultSelectClip(PDEV*, CLIPOBJ*) {}

void DefaultSelectObjectRendering(PDEV* pdev, BYTE objectType) {
  pdev->ObjectType = objectType;
}

// The engine's brush object starts with its solid colour (ULONG), then the
// realized brush pointer and the colour-type flags.
struct EngineBrushLayout {
  ULONG iSolidColor;
  void* pvRbrush;
  ULONG flColorType;
};
static_assert(sizeof(EngineBrushLayout) == 24);

LONG DefaultSolidColorOf(BRUSHOBJ* brush) {
  if (brush == nullptr) return -1;
  ULONG colour;
  std::memcpy(&colour, brush, sizeof colour);
  return static_cast<LONG>(colour);
}

BOOL DefaultFillSolidRect(PDEV* pdev, CLIPOBJ* clip, RECTL* rect, ULONG colour, POINTL* brushOrigin,
                          ROP4 rop4) {
  if (pdev->Drawing == nullptr || pdev->Drawing->FillRect == nullptr) return FALSE;
  EngineBrushLayout brush{colour, nullptr, 0};
  return pdev->Drawing->FillRect(pdev, clip, rect, reinterpret_cast<BRUSHOBJ*>(&brush), brushOrigin,
                                 rop4);
}

constexpr RasterSeams kDefaults = {DefaultSetROP3,      DefaultSetBrushColor,
                                   DefaultSelectClip,   DefaultSelectObjectRendering,
                                   DefaultSolidColorOf, DefaultFillSolidRect};
RasterSeams g_seams = kDefaults;

}  // namespace

const RasterSeams& CurrentRasterSeams() {
  return g_seams;
}

RasterSeams SetRasterSeams(const RasterSeams* seams) {
  const RasterSeams previous = g_seams;
  g_seams = seams != nullptr ? *seams : kDefaults;
  return previous;
}
