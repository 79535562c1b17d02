// Paths and rectangles drawn as PCL XL vector graphics.
#include "graphics/render/vector/vector_paths.h"

#include <algorithm>
#include <vector>

#include "graphics/render/device/pdev.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "graphics/render/vector/graphics_state.h"

namespace {

constexpr BYTE kPoint8 = 1, kPoint16 = 3;
constexpr BYTE kFillWinding = 0, kFillEvenOdd = 1;

// Takes 64 bits so that the difference of two 32-bit coordinates arrives without overflow.
LONG Clamp16(int64_t v) {
  return static_cast<LONG>(std::clamp<int64_t>(v, -32768, 32767));
}

// True when each point of the segment fits a signed byte in both directions. Distances are taken
// from the segment's start, not from the point before: from (100, 100) a point at (227, 100) fits
// and one at (228, 100) doesn't.
bool SegmentIsSmall(const POINTL* seg, int b, const POINTL& ref) {
  for (int i = 0; i < b; ++i) {
    const int64_t dx = int64_t{seg[i].x} - ref.x, dy = int64_t{seg[i].y} - ref.y;
    if (dx < -128 || dx > 127 || dy < -128 || dy > 127) return false;
  }
  return true;
}

// One operator (or more, when the points exceed what its count can say) of
// `segments` segments from `seg`, relative to *ref.
void WriteRun(PDEV* pdev, const POINTL* seg, size_t segments, int b, BYTE type, POINTL* ref,
              SegmentWriter writer) {
  const size_t maxSegments = 0xFFFF / static_cast<size_t>(b);
  const size_t pointBytes = type == kPoint8 ? 2 : 4;
  while (segments > 0) {
    const size_t n = std::min(segments, maxSegments);
    const size_t points = n * static_cast<size_t>(b);
    writer(pdev, static_cast<WORD>(points), type);
    // The length covers all the points of this operator, so the loop below has to write exactly
    // that many bytes, in however many pieces.
    XLWriteDataLength(pdev, static_cast<DWORD>(points * pointBytes));
    BYTE buffer[240];
    size_t fill = 0;
    for (size_t s = 0; s < n; ++s, seg += b) {
      // Control points are all relative to the segment's start, so *ref moves only once the whole
      // segment is written.
      POINTL end = *ref;
      for (int i = 0; i < b; ++i) {
        const LONG dx = Clamp16(int64_t{seg[i].x} - ref->x);
        const LONG dy = Clamp16(int64_t{seg[i].y} - ref->y);
        if (type == kPoint8) {
          buffer[fill++] = static_cast<BYTE>(dx);
          buffer[fill++] = static_cast<BYTE>(dy);
        } else {
          // Deltas go out low byte first: -2 is written as 0xFE, 0xFF.
          buffer[fill++] = static_cast<BYTE>(dx & 0xFF);
          buffer[fill++] = static_cast<BYTE>((dx >> 8) & 0xFF);
          buffer[fill++] = static_cast<BYTE>(dy & 0xFF);
          buffer[fill++] = static_cast<BYTE>((dy >> 8) & 0xFF);
        }
        // Where the printer really is, should a delta have been clamped.
        end = {ref->x + dx, ref->y + dy};
        // Flushes unless another 16-bit point of 4 bytes still fits, so the writes above need no
        // check. 16-bit points flush at 240 bytes, 8-bit ones at 238.
        if (fill + 4 > sizeof buffer) {
          XLWriteDirect(pdev, buffer, static_cast<DWORD>(fill));
          fill = 0;
        }
      }
      *ref = end;
    }
    if (fill > 0) XLWriteDirect(pdev, buffer, static_cast<DWORD>(fill));
    segments -= n;
  }
}

// Engine coordinates carry 4 fraction bits, and the shift rounds down. The added 1 makes right and
// bottom exclusive: an xRight of 40, which is 2.5 pixels, gives 3. SelectClip uses the result to
// see whether a clip is needed.
RECTL PixelBounds(PATHOBJ* path) {
  RECTFX fx{};
  PATHOBJ_vGetBounds(path, &fx);
  return {fx.xLeft >> 4, fx.yTop >> 4, (fx.xRight >> 4) + 1, (fx.yBottom >> 4) + 1};
}

void PaintPath(PDEV* pdev) {
  XLOperator(pdev, xl::PaintPath);
}

constexpr ROP4 kRopXorPattern = 0x5A5A, kRopXorPatternMasked = 0x5AAA;
constexpr int64_t kDefaultScaleUnit = 1000;

// Under a layout's reduction a rectangle narrower or lower than one scaled
// device pixel would vanish from the sheet; it is kept one pixel wide and
// high. Pattern XORs are left as they are, since widening them would
// change what they cancel.
void KeepVisibleUnderLayout(const PDEV* pdev, ROP4 rop4, RECTL* r) {
  const LayoutState& layout = pdev->Layout;
  if (layout.PagesPerSide < 0 || rop4 == kRopXorPattern || rop4 == kRopXorPatternMasked) return;
  const int64_t u = layout.ScaleUnit > 0 ? layout.ScaleUnit : kDefaultScaleUnit;
  const int64_t sx = layout.Placement.ScaleX, sy = layout.Placement.ScaleY;
  if (sx > 0) {
    // The unit divided by the scale, rounded up: with a unit of 1000 and a scale of 300 it is (999
    // + 300) / 300 = 4 device pixels.
    const int64_t least = (u - 1 + sx) / sx;
    // Left and top stay put and the far edge moves, so an empty rectangle grows to the least size
    // too.
    if (int64_t{r->right} - r->left < least) r->right = static_cast<LONG>(r->left + least);
  }
  if (sy > 0) {
    const int64_t least = (u - 1 + sy) / sy;
    if (int64_t{r->bottom} - r->top < least) r->bottom = static_cast<LONG>(r->top + least);
  }
}

BYTE FillModeOf(FLONG options) {
  return (options & FP_WINDINGMODE) != 0 ? kFillWinding : kFillEvenOdd;
}

}  // namespace

// Splits a run of relative segments between 16-bit and 8-bit operators so that fewer bytes are
// written. It compares two costs as it goes: everything pending in one 16-bit operator (single),
// or a 16-bit run followed by an 8-bit one (split). On return *last is the position the printer
// has reached, ready for the next call.
void WritePathPoints(PDEV* pdev, const POINTL* points, size_t count, POINTL* last,
                     SegmentWriter writer, int overhead, int perSegment) {
  if (pdev == nullptr || points == nullptr || last == nullptr || perSegment <= 0) return;
  const int64_t A = overhead, b = perSegment;
  // Points that don't fill a whole segment are dropped: 7 Bézier points make 2 segments.
  const size_t segments = count / static_cast<size_t>(perSegment);
  POINTL ref = *last;      // reference while classifying
  POINTL written = *last;  // reference at the first pending segment
  // The pending segments start at `first`: n16 of them go as 16-bit, and the nSmall after those
  // could go as 8-bit.
  size_t first = 0, n16 = 0, nSmall = 0;
  int64_t single = A, split = A;
  bool prev16 = false;
  auto flushSplit = [&]() {
    // The 16-bit run has to go first, because it comes first in the path and `written` is carried
    // from one run into the next.
    if (n16 > 0) WriteRun(pdev, points + first * b, n16, perSegment, kPoint16, &written, writer);
    if (nSmall > 0)
      WriteRun(pdev, points + (first + n16) * b, nSmall, perSegment, kPoint8, &written, writer);
    first += n16 + nSmall;
    n16 = nSmall = 0;
  };
  for (size_t s = 0; s < segments; ++s) {
    const POINTL* seg = points + s * static_cast<size_t>(perSegment);
    const bool small = SegmentIsSmall(seg, perSegment, ref);
    if (small) {
      // The first small segment after a large one would open another operator, so its overhead is
      // added to the split cost.
      if (prev16) split += A;
      split += 2 * b;
      single += 4 * b;
      ++nSmall;
    } else {
      if (nSmall > 0) {
        // A large segment after small ones would need yet another operator. With an overhead of 10
        // and single-point lines, one large and 11 small ones cost 56 split against 58 together,
        // so they are flushed; with 10 small ones it is 54 to 54, and they are merged.
        split += A;
        if (split < single) {
          flushSplit();
          single = split = A;
        } else {
          // The small segments join the 16-bit run, and both costs start level again.
          n16 += nSmall;
          nSmall = 0;
          split = single;
        }
      }
      split += 4 * b;
      single += 4 * b;
      ++n16;
    }
    prev16 = !small;
    ref = seg[perSegment - 1];
  }
  // No further operator follows at the end, so no extra overhead is added here and a shorter small
  // run already pays: with an overhead of 10, six small lines after a large one cost 36 against
  // 38.
  if (split < single) {
    flushSplit();
  } else if (n16 + nSmall > 0) {
    WriteRun(pdev, points + first * b, n16 + nSmall, perSegment, kPoint16, &written, writer);
  }
  *last = written;
}

int EmitPath(PDEV* pdev, PATHOBJ* path, bool stroke) {
  pdev->PageFlags |= kPageHasMarks;
  // Starts from an empty path, so a clip that is itself sent as a path has to be finished before
  // the drawing's own path is emitted.
  XLOperator(pdev, xl::NewPath);
  PATHOBJ_vEnumStart(path);
  std::vector<POINTL> pixels;
  // Kept across records, since a record that doesn't begin a subpath continues from the end of the
  // one before.
  POINTL last{0, 0};
  bool firstRecord = true;
  BOOL more;
  do {
    PATHDATA data{};
    more = PATHOBJ_bEnum(path, &data);
    // An empty record is passed over; `continue` still goes to the loop's condition, so
    // enumeration carries on while there is more.
    if (data.count == 0 || data.pptfx == nullptr) continue;
    pixels.resize(data.count);
    for (ULONG i = 0; i < data.count; ++i) pixels[i] = {data.pptfx[i].x >> 4, data.pptfx[i].y >> 4};
    size_t from = 0;
    const bool begins = (data.flags & PD_BEGINSUBPATH) != 0;
    const bool beziers = (data.flags & PD_BEZIERS) != 0;
    // The first point becomes the cursor when a subpath begins. A fill's first record of lines is
    // treated so even without the flag, since there is no earlier position to continue from.
    if (begins || (!beziers && !stroke && firstRecord)) {
      // PCL XL points are 16-bit: a point beyond them is clamped, not wrapped.
      last = {Clamp16(pixels[0].x), Clamp16(pixels[0].y)};
      XLSetCursor(pdev, last.x, last.y);
      from = 1;
    }
    if (beziers)
      WritePathPoints(pdev, pixels.data() + from, pixels.size() - from, &last, XLBezierRelPath,
                      kPathOperatorOverhead, 3);
    else
      WritePathPoints(pdev, pixels.data() + from, pixels.size() - from, &last, XLLineRelPath,
                      kPathOperatorOverhead, 1);
    if ((data.flags & PD_CLOSEFIGURE) != 0) XLOperator(pdev, xl::CloseSubPath);
    firstRecord = false;
  } while (more != FALSE);
  return 1;
}

BOOL HandleStrokePath(SURFOBJ*, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* pen,
                      POINTL* brushOrigin, LINEATTRS* line, MIX mix, PDEV* pdev) {
  if (pdev == nullptr || path == nullptr) return FALSE;
  SelectObjectRendering(pdev, kObjectVector);
  SetPenAndROP(pdev, mix, brushOrigin, pen, true);
  // PaintPath both fills and strokes, so the brush is switched off to leave only the outline.
  XLSetBrushNull(pdev);
  SetLineAttributes(pdev, line, xform);
  const RECTL bounds = PixelBounds(path);
  // The clip comes before EmitPath because a complex one uses the printer's current path to define
  // itself and would replace the drawing's path.
  SelectClip(pdev, clip, &bounds, nullptr);
  EmitPath(pdev, path, true);
  PaintPath(pdev);
  return TRUE;
}

BOOL HandleFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                    POINTL* brushOrigin, MIX mix, FLONG options, PDEV* pdev) {
  if (pdev == nullptr || path == nullptr) return FALSE;
  SelectObjectRendering(pdev, kObjectVector);
  // A mix the printer has no ROP for is the engine's to draw.
  if (SelectBrushAndROP(pdev, mix, brushOrigin, brush, true) == 0)
    return EngFillPath(surface, path, clip, brush, brushOrigin, mix, options);
  // Without this the pen of an earlier stroke would outline the filled area.
  XLSetPenNull(pdev);
  XLSetFillMode(pdev, FillModeOf(options));
  const RECTL bounds = PixelBounds(path);
  SelectClip(pdev, clip, &bounds, nullptr);
  EmitPath(pdev, path, false);
  PaintPath(pdev);
  return TRUE;
}

BOOL HandleStrokeAndFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                             BRUSHOBJ* pen, LINEATTRS* line, BRUSHOBJ* fill, POINTL* brushOrigin,
                             MIX mix, FLONG options, PDEV* pdev) {
  if (pdev == nullptr || path == nullptr) return FALSE;
  SelectObjectRendering(pdev, kObjectVector);
  ULONG penColor = pen != nullptr ? pen->iSolidColor : 0xFFFFFFFFu;
  if (penColor == 0xFFFFFFFFu) penColor = kUnrealizedPenColor;
  // Only the pen's colour is set here; the ROP and transparency modes come from SelectBrushAndROP
  // and serve both the outline and the fill.
  SetSolidSource(pdev, penColor, SolidTarget::Pen);
  if (SelectBrushAndROP(pdev, mix, brushOrigin, fill, true) == 0)
    return EngStrokeAndFillPath(surface, path, clip, xform, pen, line, fill, brushOrigin, mix,
                                options);
  XLSetFillMode(pdev, FillModeOf(options));
  SetLineAttributes(pdev, line, xform);
  const RECTL bounds = PixelBounds(path);
  SelectClip(pdev, clip, &bounds, nullptr);
  EmitPath(pdev, path, false);
  PaintPath(pdev);
  return TRUE;
}

BOOL FillRectWithBrush(PDEV* pdev, CLIPOBJ* clip, RECTL* rect, BRUSHOBJ* brush, POINTL* brushOrigin,
                       ROP4 rop4) {
  if (pdev == nullptr || rect == nullptr) return FALSE;
  SelectClip(pdev, clip, rect, nullptr);
  SelectObjectRendering(pdev, kObjectVector);
  // The ROP4 isn't in ROP2 mode, so its high byte is used directly as the ROP3, and the call can't
  // refuse the mix.
  SelectBrushAndROP(pdev, rop4, brushOrigin, brush, false);
  XLSetPenNull(pdev);
  // A copy is widened, so the caller's rectangle stays as it was.
  RECTL r = *rect;
  KeepVisibleUnderLayout(pdev, rop4, &r);
  pdev->PageFlags |= kPageHasMarks;
  XLRectangle(pdev, Clamp16(r.left), Clamp16(r.top), Clamp16(r.right), Clamp16(r.bottom));
  return TRUE;
}
