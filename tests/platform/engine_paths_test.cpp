// The engine's paths, clip regions, brushes and path hand-backs as a driver
// sees them: enumeration in order, bounds in 28.4, rectangles in pieces that
// fit the caller's buffer, brushes realized once through their callback.
#include "winplat/engine_paths.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(EnginePaths, RecordsEnumerateInOrderWithTheirBounds) {
  // Coordinates are in 28.4 fixed point, sixteen units to a pixel: 16 is 1, -48 is -3 and 160 is
  // 10.
  POINTFIX first[] = {{16, 32}, {-48, 64}};
  POINTFIX second[] = {{160, -16}};
  const PATHDATA records[] = {{PD_BEGINSUBPATH, 2, first},
                              {PD_ENDSUBPATH | PD_CLOSEFIGURE, 1, second}};
  PATHOBJ* path = WinPlatCreatePath(records, 2);
  ASSERT_NE(path, nullptr);
  PATHOBJ_vEnumStart(path);
  PATHDATA data{};
  EXPECT_EQ(PATHOBJ_bEnum(path, &data), TRUE);
  EXPECT_EQ(data.flags, FLONG{PD_BEGINSUBPATH});
  ASSERT_EQ(data.count, 2u);
  EXPECT_EQ(data.pptfx[1].x, -48);
  // The return value tells whether more records follow, not whether this one is valid. The last
  // record arrives together with FALSE, so a loop must use the data before it tests the result.
  // One call further, FALSE comes with a count of 0.
  EXPECT_EQ(PATHOBJ_bEnum(path, &data), FALSE) << "the last record";
  EXPECT_EQ(data.count, 1u);
  EXPECT_EQ(PATHOBJ_bEnum(path, &data), FALSE);
  EXPECT_EQ(data.count, 0u);
  RECTFX bounds{};
  PATHOBJ_vGetBounds(path, &bounds);
  // The bounds span both records: the left edge -48 and the bottom 64 come from the second point
  // of the first record, the top -16 and the right edge 160 from the single point of the second.
  EXPECT_EQ(bounds.xLeft, -48);
  EXPECT_EQ(bounds.yTop, -16);
  EXPECT_EQ(bounds.xRight, 160);
  EXPECT_EQ(bounds.yBottom, 64);
  WinPlatDeletePath(path);

  // A record that claims three points but has no point array makes the whole creation fail.
  const PATHDATA broken{PD_BEGINSUBPATH, 3, nullptr};
  EXPECT_EQ(WinPlatCreatePath(&broken, 1), nullptr);
}

TEST(EnginePaths, ClipRectanglesComeInPiecesThatFitTheBuffer) {
  const RECTL rects[] = {{0, 0, 10, 10}, {10, 0, 20, 5}, {0, 10, 5, 20}};
  CLIPOBJ* clip = WinPlatCreateClip(DC_COMPLEX, nullptr, rects, 3, nullptr, 0);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->iDComplexity, DC_COMPLEX);
  // No bounds were passed, so they are the union of the rectangles: right 20 comes from the second
  // and bottom 20 from the third.
  EXPECT_EQ(clip->rclBounds.right, 20);
  EXPECT_EQ(clip->rclBounds.bottom, 20);
  EXPECT_NE(clip->iUniq, 0u);
  // With a limit of 0 the answer is the full number of rectangles, 3.
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, TRUE, CT_RECTANGLES, CD_ANY, 0), 3u);
  // The output layout is a count followed by the rectangles. This one has room for two, so three
  // rectangles come as a piece of two with TRUE, then a piece of one with FALSE. As with paths,
  // the last piece comes with FALSE and must still be used.
  struct {
    ULONG c;
    RECTL arcl[2];
  } buffer{};
  EXPECT_EQ(CLIPOBJ_bEnum(clip, sizeof buffer, reinterpret_cast<ULONG*>(&buffer)), TRUE);
  EXPECT_EQ(buffer.c, 2u);
  EXPECT_EQ(buffer.arcl[1].left, 10);
  EXPECT_EQ(CLIPOBJ_bEnum(clip, sizeof buffer, reinterpret_cast<ULONG*>(&buffer)), FALSE);
  EXPECT_EQ(buffer.c, 1u);
  EXPECT_EQ(buffer.arcl[0].top, 10);
  EXPECT_EQ(CLIPOBJ_ppoGetPath(clip), nullptr) << "no outline was given";
  WinPlatDeleteClip(clip);

  // Each creation lacks something: a complex clip without rectangles, a rectangular clip without
  // bounds, and 2, which is not one of the DC_ complexity values.
  EXPECT_EQ(WinPlatCreateClip(DC_COMPLEX, nullptr, nullptr, 0, nullptr, 0), nullptr);
  EXPECT_EQ(WinPlatCreateClip(DC_RECT, nullptr, nullptr, 0, nullptr, 0), nullptr);
  EXPECT_EQ(WinPlatCreateClip(2, nullptr, nullptr, 0, nullptr, 0), nullptr);
}

TEST(EnginePaths, AComplexClipsOutlineIsAPathOfItsOwn) {
  const RECTL rects[] = {{0, 0, 10, 10}};
  POINTFIX outline[] = {{0, 0}, {160, 0}, {160, 160}};
  const PATHDATA record{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, 3, outline};
  CLIPOBJ* clip = WinPlatCreateClip(DC_COMPLEX, nullptr, rects, 1, &record, 1);
  // The live count is compared with its value before the call, so paths alive from elsewhere do
  // not disturb the check.
  const ULONG before = WinPlatLiveClipPaths();
  PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(WinPlatLiveClipPaths(), before + 1);
  PATHOBJ_vEnumStart(path);
  PATHDATA data{};
  PATHOBJ_bEnum(path, &data);
  EXPECT_EQ(data.count, 3u);
  // The path handed out belongs to the caller, who must give it back with EngDeletePath; until
  // then it counts as live. It is released here while its clip still exists.
  EngDeletePath(path);
  EXPECT_EQ(WinPlatLiveClipPaths(), before);
  WinPlatDeleteClip(clip);
}

// The realize callback has a fixed signature with no room for a context pointer, so it counts its
// calls in this global. A test that reads the count must reset it first.
int g_realizeCalls = 0;
// Stands in for a driver's realize function: it takes a four-byte block from the brush, stores the
// hatch number in it and publishes it in pvRbrush. A hatch of 99 is this function's signal to
// fail, and a failed allocation ends the same way.
BOOL RealizeFour(BRUSHOBJ* brush, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG hatch) {
  ++g_realizeCalls;
  if (hatch == 99) return FALSE;
  auto* block = static_cast<ULONG*>(BRUSHOBJ_pvAllocRbrush(brush, 4));
  if (block == nullptr) return FALSE;
  *block = hatch;
  brush->pvRbrush = block;
  return TRUE;
}

TEST(EnginePaths, ABrushIsRealizedOnceThroughItsCallback) {
  g_realizeCalls = 0;
  BRUSHOBJ* brush = WinPlatCreatePatternBrush(RealizeFour, nullptr, nullptr, nullptr, 7);
  ASSERT_NE(brush, nullptr);
  // 0xFFFFFFFF in iSolidColor marks a brush that is not a solid colour and has to be realized.
  EXPECT_EQ(brush->iSolidColor, 0xFFFFFFFFu);
  auto* block = static_cast<ULONG*>(BRUSHOBJ_pvGetRbrush(brush));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(*block, 7u);
  // The second request must return the same block without running the callback again, which is why
  // the counter stays at 1.
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(brush), block);
  EXPECT_EQ(g_realizeCalls, 1);
  EXPECT_EQ(WinPlatBrushRealizeCount(brush), 1u);
  WinPlatDeleteBrush(brush);

  BRUSHOBJ* failing = WinPlatCreatePatternBrush(RealizeFour, nullptr, nullptr, nullptr, 99);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(failing), nullptr);
  WinPlatDeleteBrush(failing);

  BRUSHOBJ* starved = WinPlatCreatePatternBrush(RealizeFour, nullptr, nullptr, nullptr, 3);
  // The switch is not tied to one brush, so it is turned off again before other brushes are used.
  // The callback gets null from its allocation, returns FALSE, and the caller sees null.
  WinPlatFailBrushAllocations(TRUE);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(starved), nullptr);
  WinPlatFailBrushAllocations(FALSE);
  WinPlatDeleteBrush(starved);

  BRUSHOBJ* solid = WinPlatCreateSolidBrush(0x123456);
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(solid), 0x123456u);
  // A solid brush has no callback and so nothing to realize; its colour is the whole answer.
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(solid), nullptr);
  WinPlatDeleteBrush(solid);
}

TEST(EnginePaths, TranslationGoesThroughTheTableInsideItsCount) {
  ULONG table[] = {0x10, 0x20};
  // The table holds two entries. Index 1 maps to 0x20, while index 2 lies past the count and comes
  // back unchanged instead of reading beyond the array.
  XLATEOBJ xlate{0, XO_TABLE, 0, 0, 2, table};
  EXPECT_EQ(XLATEOBJ_iXlate(&xlate, 1), 0x20u);
  EXPECT_EQ(XLATEOBJ_iXlate(&xlate, 2), 2u);
  // The flags decide, not the presence of a table: with XO_TRIVIAL the same table is ignored and 1
  // stays 1. A null object also passes the index through.
  XLATEOBJ trivial{0, XO_TRIVIAL, 0, 0, 2, table};
  EXPECT_EQ(XLATEOBJ_iXlate(&trivial, 1), 1u);
  EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 5), 5u);
}

TEST(EnginePaths, HandBacksAreRecorded) {
  // Recorded hand-backs are kept outside any one test, so the list is emptied first to make the
  // count of 3 below exact.
  WinPlatClearPathHandBacks();
  POINTFIX points[] = {{0, 0}, {16, 16}};
  const PATHDATA record{PD_BEGINSUBPATH | PD_ENDSUBPATH, 2, points};
  PATHOBJ* path = WinPlatCreatePath(&record, 1);
  EXPECT_EQ(EngStrokePath(nullptr, path, nullptr, nullptr, nullptr, nullptr, nullptr, 0x0D0D),
            TRUE);
  EXPECT_EQ(EngFillPath(nullptr, path, nullptr, nullptr, nullptr, 0x0B0B, FP_WINDINGMODE), TRUE);
  EXPECT_EQ(EngStrokeAndFillPath(nullptr, path, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, 0x0101, FP_ALTERNATEMODE),
            TRUE);
  std::vector<WinPlatPathHandBack> backs(4);
  // The buffer has room for four, yet the return value is the number recorded, in call order:
  // stroke, fill, then stroke and fill.
  ASSERT_EQ(WinPlatPathHandBacks(backs.data(), 4), 3u);
  EXPECT_EQ(backs[0].call, 1u);
  EXPECT_EQ(backs[0].points, 2u);
  EXPECT_EQ(backs[1].options, FLONG{FP_WINDINGMODE});
  EXPECT_EQ(backs[2].mix, 0x0101u);
  WinPlatClearPathHandBacks();
  EXPECT_EQ(WinPlatPathHandBacks(nullptr, 0), 0u);
  WinPlatDeletePath(path);
}

}  // namespace
