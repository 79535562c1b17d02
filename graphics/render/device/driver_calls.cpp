// The drawing and font functions of the driver table. Drawing calls reach
// the device's drawing table; the font functions answer as a device without
// fonts does.
#include "graphics/render/device/drawing_table.h"
#include "graphics/render/device/driver_functions.h"
#include "graphics/render/device/pdev.h"

namespace {

// The device of a drawing call's surface, or null with ERROR_INVALID_PARAMETER.
PDEV* DrawingDevice(SURFOBJ* surface) {
  PDEV* pdev = PdevOfSurface(surface);
  if (pdev == nullptr) SetLastError(ERROR_INVALID_PARAMETER);
  return pdev;
}

// The drawing table entry when the device may draw: not after a failed
// write, and not for a language without entries.
template <typename Entry>
Entry EntryOf(PDEV* pdev, Entry DrawingTable::*member) {
  // A null device is accepted so that callers can pass the result of DrawingDevice straight in and
  // test only the entry. No error code is set here: after a failed write, or without a table, the
  // call just returns FALSE and the last error stays as it was.
  if (pdev == nullptr || (pdev->StateFlags & kOutputFailed) != 0 || pdev->Drawing == nullptr)
    return nullptr;
  // The member pointer picks the field and also fixes the return type, so each caller gets a
  // function pointer with that entry's own signature. A field left null comes back as null, and
  // the callers turn that into FALSE.
  return pdev->Drawing->*member;
}

}  // namespace

// Sorts the copy by its source before any device is looked up: a source that is not a bitmap ends
// in an erase of the destination rectangle, which goes through neither EntryOf nor its check for
// failed output. Bitmap sources go on to the drawing table.
BOOL DrvCopyBits(SURFOBJ* destination, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                 RECTL* destinationRect, POINTL* sourcePoint) {
  // Both surfaces are dereferenced below, the source for its type and the destination for its
  // handle, so null has to be refused first.
  if (destination == nullptr || source == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A copy from the device's own surface has nothing to read: the target
  // turns white.
  if (source->iType != STYPE_BITMAP)
    return EngEraseSurface(destination, destinationRect, 0xFFFFFFFFu);
  PDEV* pdev = DrawingDevice(destination);
  if (pdev == nullptr) return FALSE;
  // Finding a device through the destination is not enough: the destination must also be the very
  // surface the device records as its own, or the copy is refused with an error code.
  if (destination->hsurf != pdev->Surface) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // From here on the device is known, so a null entry means failed output, no table or an empty
  // field.
  auto entry = EntryOf(pdev, &DrawingTable::CopyBits);
  return entry != nullptr
             ? entry(destination, source, clip, xlate, destinationRect, sourcePoint, pdev)
             : FALSE;
}

// The target alone decides the device; source, mask and brush are handed on unchecked, so the
// entry has to cope with null ones. A target without a device gives a null entry and so FALSE,
// with the error code already set by DrawingDevice.
BOOL DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
               RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
               POINTL* brushOrigin, ROP4 rop4) {
  PDEV* pdev = DrawingDevice(target);
  auto entry = EntryOf(pdev, &DrawingTable::BitBlt);
  return entry != nullptr ? entry(target, source, mask, clip, xlate, targetRect, sourcePoint,
                                  maskPoint, brush, brushOrigin, rop4, pdev)
                          : FALSE;
}

// Follows the same path as DrvBitBlt, with the device taken from the destination and appended as
// the last argument.
BOOL DrvStretchBlt(SURFOBJ* destination, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                   XLATEOBJ* xlate, COLORADJUSTMENT* adjust, POINTL* halftoneOrigin,
                   RECTL* destinationRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode) {
  PDEV* pdev = DrawingDevice(destination);
  auto entry = EntryOf(pdev, &DrawingTable::StretchBlt);
  return entry != nullptr ? entry(destination, source, mask, clip, xlate, adjust, halftoneOrigin,
                                  destinationRect, sourceRect, maskPoint, mode, pdev)
                          : FALSE;
}

// Uses a table field of its own rather than the StretchBlt one, because the entry also takes the
// brush and the raster operation, placed between the mode and the device.
BOOL DrvStretchBltROP(SURFOBJ* destination, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                      XLATEOBJ* xlate, COLORADJUSTMENT* adjust, POINTL* halftoneOrigin,
                      RECTL* destinationRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode,
                      BRUSHOBJ* brush, DWORD rop4) {
  PDEV* pdev = DrawingDevice(destination);
  auto entry = EntryOf(pdev, &DrawingTable::StretchBltROP);
  return entry != nullptr ? entry(destination, source, mask, clip, xlate, adjust, halftoneOrigin,
                                  destinationRect, sourceRect, maskPoint, mode, brush, rop4, pdev)
                          : FALSE;
}

// The entry's result is returned unchanged, so FALSE can come from the renderer as well as from a
// missing entry.
BOOL DrvStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                   POINTL* brushOrigin, LINEATTRS* line, MIX mix) {
  PDEV* pdev = DrawingDevice(surface);
  auto entry = EntryOf(pdev, &DrawingTable::StrokePath);
  return entry != nullptr ? entry(surface, path, clip, xform, brush, brushOrigin, line, mix, pdev)
                          : FALSE;
}

// The fill options travel after the mix and are not examined here.
BOOL DrvFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                 POINTL* brushOrigin, MIX mix, FLONG options) {
  PDEV* pdev = DrawingDevice(surface);
  auto entry = EntryOf(pdev, &DrawingTable::FillPath);
  return entry != nullptr ? entry(surface, path, clip, brush, brushOrigin, mix, options, pdev)
                          : FALSE;
}

// Stroking and filling go to the renderer as one call with two brushes; it is not split into
// DrvStrokePath and DrvFillPath when the entry is null.
BOOL DrvStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                          BRUSHOBJ* stroke, LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin,
                          MIX mix, FLONG options) {
  PDEV* pdev = DrawingDevice(surface);
  auto entry = EntryOf(pdev, &DrawingTable::StrokeAndFillPath);
  return entry != nullptr ? entry(surface, path, clip, xform, stroke, line, fill, brushOrigin, mix,
                                  options, pdev)
                          : FALSE;
}

// The device comes from the target, the surface the brush will paint on, and not from the pattern
// or mask. The brush stays first in the argument list, unlike in the other calls, where a surface
// leads.
BOOL DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                     XLATEOBJ* xlate, ULONG hatch) {
  PDEV* pdev = DrawingDevice(target);
  auto entry = EntryOf(pdev, &DrawingTable::RealizeBrush);
  return entry != nullptr ? entry(brush, target, pattern, mask, xlate, hatch, pdev) : FALSE;
}

// Text and font must both be present. They are tested before the table is consulted, so a null one
// reports ERROR_INVALID_PARAMETER even on a device whose output has already failed.
BOOL DrvTextOut(SURFOBJ* surface, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                RECTL* opaque, BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin,
                MIX mix) {
  PDEV* pdev = DrawingDevice(surface);
  if (pdev == nullptr) return FALSE;
  if (text == nullptr || font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto entry = EntryOf(pdev, &DrawingTable::TextOut);
  return entry != nullptr ? entry(surface, text, font, clip, extra, opaque, foreground, opaqueBrush,
                                  origin, mix, pdev)
                          : FALSE;
}

