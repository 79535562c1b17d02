// The raster entries: ROP4 classes, and the geometry each entry hands to the
// image output.
#include "graphics/render/raster/raster_dispatch.h"

#include <algorithm>
#include <cstdint>

#include "graphics/render/device/drawing_table.h"
#include "graphics/render/device/pdev.h"
#include "graphics/render/raster/image_output.h"
#include "graphics/render/raster/raster_seams.h"
#include "winplat/engine_handback.h"

namespace {

// Turns the engine's bitmap transfers into image output, rectangle fills or calls back into the
// engine. HandleBitBlt and HandleStretchBltROP choose by the class from ClassifyROP4, while
// HandleCopyBits and HandleStretchBlt take the operation as a plain source copy. A transfer drawn
// as an image fills the device's one blit descriptor, sets the ROP3, works out its rectangles in
// 64 bits and ends in EmitImage. The order matters: PrepareDescriptor clears the descriptor, so it
// has to run before StretchToImage turns the row direction in it.
constexpr ROP4 kSourceCopyRops[] = {0x1111, 0x2222, 0x3333, 0x4444, 0x6666, 0x7777,
                                    0x8888, 0x9999, 0xBBBB, 0xCCCC, 0xDDDD, 0xEEEE};
constexpr ROP4 kPatternRops[] = {0x5A5A, 0x5AAA, 0xA0A0, 0xF0AA, 0xF0F0, 0xFAFA};
constexpr ROP4 kFillRops[] = {0x0000, 0x00AA, 0xFFAA, 0xFFFF};
constexpr ROP4 kNoMaskRops[] = {0xB8B8, 0xBABA, 0xE2E2};
constexpr ROP4 kLeaveDestination = 0xAAAA;
constexpr BYTE kSourceCopy3 = 0xCC;

template <size_t N>
bool In(const ROP4 (&set)[N], ROP4 v) {
  return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

// The low byte applies where the mask is 1 and the high byte where it is 0. For 0xCCAA the low
// byte is 0xAA and the high byte doubled gives 0xCCCC, which is in the set, so it belongs here;
// 0xAAAA doubles to itself, is not in the set and stays a no-op.
bool IsSourceCopyFamily(ROP4 rop4) {
  if (In(kSourceCopyRops, rop4)) return true;
  // The same operations where the mask is 1 leave the destination (0xAA).
  return (rop4 & 0xFF) == 0xAA && In(kSourceCopyRops, (rop4 & 0xFF00) | (rop4 >> 8));
}

// Passes `c` through when both surfaces exist. ClassifyROP4 also calls it with RopError, just to
// have the last error set.
Rop4Class NeedBoth(SURFOBJ* source, SURFOBJ* target, Rop4Class c) {
  if (source == nullptr || target == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return Rop4Class::RopError;
  }
  return c;
}

bool RefusedSource(const SURFOBJ* source) {
  // Run-length formats (BMF_4RLE 7, BMF_8RLE 8) and negative heights.
  return source == nullptr || source->iBitmapFormat == 7 || source->iBitmapFormat == 8 ||
         source->sizlBitmap.cy < 0;
}

// The descriptor belongs to the device and is shared by successive images, so it is cleared before
// it is filled. `source` must not be null, since its flags are read here.
BlitDescriptor* PrepareDescriptor(PDEV* pdev, SURFOBJ* source, XLATEOBJ* xlate) {
  BlitDescriptor* blit = GetBlitDescriptor(pdev);
  if (blit == nullptr) return nullptr;
  *blit = BlitDescriptor{};
  blit->Source = source;
  blit->BitmapFlags = source->fjBitmap;
  blit->Xlate = xlate;
  return blit;
}

// The image of a stretch: the source rectangle as given, the target with
// its rows turned when it is upside down and never mirrored.
int StretchToImage(PDEV* pdev, CLIPOBJ* clip, BRUSHOBJ* brush, const RECTL& target,
                   const RECTL& source, BlitDescriptor* blit) {
  // Two LONG edges can lie further apart than a LONG can hold, so the differences are taken in 64
  // bits.
  const int64_t sw = int64_t{source.right} - source.left;
  const int64_t sh = int64_t{source.bottom} - source.top;
  const int64_t dx = std::min(target.left, target.right);
  const int64_t dw = std::abs(int64_t{target.right} - target.left);
  int64_t dy = target.top, dh = int64_t{target.bottom} - target.top;
  // With top 100 and bottom 40 the image starts at row 40 and is 60 rows high; toggling the flag
  // makes the rows be read from the other end.
  if (target.bottom < target.top) {
    dy = target.bottom;
    dh = -dh;
    blit->BitmapFlags ^= BMF_TOPDOWN;
  }
  auto fit = [](int64_t v) {
    return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return EmitImage(pdev, clip, brush, source.left, source.top, fit(dx), fit(dy), fit(sw), fit(sh),
                   fit(dw), fit(dh), blit, true);
}

}  // namespace

Rop4Class ClassifyROP4(SURFOBJ* source, SURFOBJ* target, ROP4* rop4) {
  // These two are rewritten before the lookup because the pattern set holds them only in their
  // rewritten form. The caller's value changes too, so the fill or engine call that follows gets
  // the new code.
  if (*rop4 == 0xAAA0) *rop4 = 0xA0A0;
  if (*rop4 == 0xAAF0) *rop4 = 0xF0F0;
  const ROP4 r = *rop4;
  if (IsSourceCopyFamily(r)) {
    if (source == nullptr || target == nullptr)
      return NeedBoth(source, target, Rop4Class::RopError);
    // Codes with 0xAA in the low byte depend on the mask, and a source that is not a plain bitmap
    // has no bits to read here, so both go to the engine.
    if (source->iType == STYPE_BITMAP && (r & 0xFF) != 0xAA) return Rop4Class::RopSrcCopy;
    return Rop4Class::RopPunt;
  }
  if (In(kNoMaskRops, r)) return NeedBoth(source, target, Rop4Class::RopSrcCopyNoMask);
  // Pattern, no-op and fill codes read no source, so a null source is accepted for them.
  if (In(kPatternRops, r)) return Rop4Class::RopPatCopy;
  if (r == kLeaveDestination) return Rop4Class::RopNoOp;
  if (In(kFillRops, r)) return Rop4Class::RopRectFill;
  return NeedBoth(source, target, Rop4Class::RopPunt);
}

// Draws without scaling. Answers 0 without a target rectangle, -1 without a descriptor, 1 when
// nothing overlaps, and otherwise what EmitImage answers.
int BitBltToImage(PDEV* pdev, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                  BRUSHOBJ* brush, ROP4 rop4, POINTL* sourcePoint) {
  if (targetRect == nullptr) return 0;
  BlitDescriptor* blit = PrepareDescriptor(pdev, source, xlate);
  if (blit == nullptr) return -1;
  CurrentRasterSeams().SetROP3(pdev, static_cast<BYTE>(rop4));
  int64_t sx = sourcePoint != nullptr ? sourcePoint->x : 0;
  int64_t sy = sourcePoint != nullptr ? sourcePoint->y : 0;
  int64_t dx = targetRect->left, dy = targetRect->top;
  int64_t dw = int64_t{targetRect->right} - targetRect->left;
  int64_t dh = int64_t{targetRect->bottom} - targetRect->top;
  // A source point left of or above the bitmap moves the target with the
  // part that exists.
  if (sx < 0) dx -= sx, dw += sx, sx = 0;
  // A source y of -5 with target top 100 and height 50 becomes source y 0, top 105 and height 45.
  if (sy < 0) dy -= sy, dh += sy, sy = 0;
  // A bitmap 30 wide read from x 10 into a target 50 wide gives 20 columns. A start past the edge
  // gives zero or less, which the next test catches.
  const int64_t sw = std::min<int64_t>(source->sizlBitmap.cx - sx, dw);
  const int64_t sh = std::min<int64_t>(source->sizlBitmap.cy - sy, dh);
  // Nothing of the source inside the target: done, nothing to draw.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 1;
  // Values beyond the LONG range stick at its ends instead of wrapping to the other sign.
  auto fit = [](int64_t v) {
    return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  };
  // One to one: what lies past the source's edge is not drawn.
  return EmitImage(pdev, clip, brush, fit(sx), fit(sy), fit(dx), fit(dy), fit(sw), fit(sh), fit(sw),
                   fit(sh), blit, false);
}

BOOL HandleBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                  RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
                  POINTL* brushOrigin, ROP4 rop4, PDEV* pdev) {
  // Set before the class is known, so a no-op or a failed transfer marks the page as well.
  pdev->PageFlags |= kPageHasMarks;
  switch (ClassifyROP4(source, target, &rop4)) {
    case Rop4Class::RopError:
      return FALSE;
    case Rop4Class::RopRectFill: {
      // 0xFFFF and 0xFFAA fill with white; the other two fill codes, 0x0000 and 0x00AA, fill with
      // black.
      const ULONG colour = rop4 == 0xFFFF || rop4 == 0xFFAA ? 0xFFFFFF : 0;
      return CurrentRasterSeams().FillSolidRect(pdev, clip, targetRect, colour, brushOrigin, rop4);
    }
    case Rop4Class::RopPatCopy:
      if (pdev->Drawing == nullptr || pdev->Drawing->FillRect == nullptr) return FALSE;
      return pdev->Drawing->FillRect(pdev, clip, targetRect, brush, brushOrigin, rop4);
    case Rop4Class::RopNoOp:
      return TRUE;
    case Rop4Class::RopSrcCopy:
    case Rop4Class::RopSrcCopyNoMask:
      // Both 0 and negative answers become FALSE; a source that misses the target answers 1 and so
      // counts as drawn.
      return BitBltToImage(pdev, source, clip, xlate, targetRect, brush, rop4, sourcePoint) > 0
                 ? TRUE
                 : FALSE;
    case Rop4Class::RopPunt:
    default: {
      const BOOL done = EngBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint,
                                  maskPoint, brush, brushOrigin, rop4);
      // The engine's answer for a source copy through a mask is not the
      // page's: the module counts it drawn.
      return rop4 == 0xCCAA ? TRUE : done;
    }
  }
}

BOOL HandleCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                    RECTL* targetRect, POINTL* sourcePoint, PDEV* pdev) {
  (void)target;
  pdev->PageFlags |= kPageHasMarks;
  if (RefusedSource(source) || targetRect == nullptr) return -1;
  if (GetBlitDescriptor(pdev) == nullptr) return -1;
  // BitBltToImage uses just the low byte of the ROP4, so the plain ROP3 0xCC is enough here.
  const int result =
      BitBltToImage(pdev, source, clip, xlate, targetRect, nullptr, kSourceCopy3, sourcePoint);
  // A result of 0 is turned into -1, so this entry never answers 0.
  return result != 0 ? result : -1;
}

BOOL HandleStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                      XLATEOBJ* xlate, COLORADJUSTMENT* adjust, POINTL* halftoneOrigin,
                      RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode,
                      PDEV* pdev) {
  pdev->PageFlags |= kPageHasMarks;
  if (RefusedSource(source)) return -1;
  auto engine = [&] {
    return EngStretchBlt(target, source, mask, clip, xlate, adjust, halftoneOrigin, targetRect,
                         sourceRect, maskPoint, mode);
  };
  BlitDescriptor* blit = PrepareDescriptor(pdev, source, xlate);
  if (blit == nullptr) return -1;
  // The image path takes no mask and needs both rectangles, so other cases go back to the engine
  // with the arguments as they came.
  if (mask != nullptr || targetRect == nullptr || sourceRect == nullptr) return engine();
  CurrentRasterSeams().SetROP3(pdev, kSourceCopy3);
  const int result = StretchToImage(pdev, clip, nullptr, *targetRect, *sourceRect, blit);
  // Only 0 falls back to the engine; a negative result is passed on, so a failed image is not
  // drawn a second time.
  return result != 0 ? result : engine();
}

BOOL HandleStretchBltROP(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                         XLATEOBJ* xlate, COLORADJUSTMENT* adjust, POINTL* halftoneOrigin,
                         RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode,
                         BRUSHOBJ* brush, DWORD rop4, PDEV* pdev) {
  pdev->PageFlags |= kPageHasMarks;
  // A local copy, because ClassifyROP4 may rewrite it; the engine call below sends the rewritten
  // value.
  ROP4 rop = rop4;
  const Rop4Class c = ClassifyROP4(source, target, &rop);
  if (c == Rop4Class::RopError) return FALSE;
  auto engine = [&] {
    return EngStretchBltROP(target, source, mask, clip, xlate, adjust, halftoneOrigin, targetRect,
                            sourceRect, maskPoint, mode, brush, rop);
  };
  // Unlike HandleBitBlt, fills, patterns and no-ops also go to the engine here. The source is
  // checked after this test, since those classes may come without one.
  if (c != Rop4Class::RopSrcCopy && c != Rop4Class::RopSrcCopyNoMask) return engine();
  if (RefusedSource(source)) return -1;
  BlitDescriptor* blit = PrepareDescriptor(pdev, source, xlate);
  if (blit == nullptr) return -1;
  if (mask != nullptr || targetRect == nullptr || sourceRect == nullptr) return engine();
  CurrentRasterSeams().SetROP3(pdev, static_cast<BYTE>(rop));
  const int result = StretchToImage(pdev, clip, brush, *targetRect, *sourceRect, blit);
  return result != 0 ? result : engine();
}
