// What the image output and the raster dispatch need from the graphics-state
// cache, the brush code and the rectangle fill, as one table of calls. The
// defaults below serve until those renderers replace them with
// SetRasterSeams; tests replace them to see each call.
#pragma once

#include "winplat/engine.h"

struct PDEV;

struct RasterSeams {
  // The ROP3 of the next drawing operation, sent when it changes.
  void (*SetROP3)(PDEV* pdev, BYTE rop3);
  // The brush colour (0x00BBGGRR) the image combines with.
  void (*SetBrushColor)(PDEV* pdev, ULONG colour);
  // The clip region of `clip` (none: the page).
  void (*SelectClip)(PDEV* pdev, CLIPOBJ* clip);
  // The object type the printer renders next (2 direct image, 3 1-bit,
  // 4 4-bit, 5 8-bit image).
  void (*SelectObjectRendering)(PDEV* pdev, BYTE objectType);
  // The solid colour of an engine brush, or -1 when it has none (a pattern).
  LONG (*SolidColorOf)(BRUSHOBJ* brush);
  // Fills the rectangle with a solid brush of `colour`: builds the engine
  // brush and calls the device's rectangle fill with it.
  BOOL (*FillSolidRect)
  (PDEV* pdev, CLIPOBJ* clip, RECTL* rect, ULONG colour, POINTL* brushOrigin, ROP4 rop4);
};

const RasterSeams& CurrentRasterSeams();
// Installs `seams` (null: the defaults) and answers the previous table.
RasterSeams SetRasterSeams(const RasterSeams* seams);
