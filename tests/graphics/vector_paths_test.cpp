// Paths and rectangles to PCL XL: subpaths, lines, curves and closes to
// their operators, the choice between 8-bit and 16-bit point operators, the
// fill modes and what is handed back to the engine.
#include "graphics/render/vector/vector_paths.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/support/vector_fixture.h"

namespace {

using vectortest::PathHolder;
using vectortest::Pt;

// Draws paths and rectangles through the driver's entry points, then reads the emitted PCL XL back
// as a job and checks its operators. Fill covers the common case and returns the job from Take.
// Reached and Runs look at the same segment operators in two ways: one rebuilds the absolute
// points, the other lists how the points were grouped. A test can therefore require exact geometry
// and the expected grouping separately.
class VectorPathsTest : public vectortest::VectorDevice {
 protected:
  // Fills the path with a black brush and reads the page back.
  pxl::Job Fill(const PathHolder& path, FLONG options = FP_ALTERNATEMODE, MIX mix = 0x0D0D) {
    BRUSHOBJ* brush = WinPlatCreateSolidBrush(0);
    // TRUE is expected even for a mix the driver hands back to the engine. EXPECT is used because
    // ASSERT cannot return from a function that yields a value.
    EXPECT_EQ(HandleFillPath(nullptr, path.get(), nullptr, brush, nullptr, mix, options, pdev()),
              TRUE);
    WinPlatDeleteBrush(brush);
    return Take();
  }
  // The absolute points the segment operators of a job reach, from the
  // SetCursor before them.
  static std::vector<Pt> Reached(const pxl::Job& job) {
    std::vector<Pt> points;
    // The current point carries over from one operator to the next, since the segment operators
    // store only offsets.
    Pt at{0, 0};
    for (const pxl::Item& item : job.items) {
      if (item.kind != pxl::ItemKind::Operator) continue;
      if (item.op == xl::SetCursor) {
        at = {static_cast<LONG>(Attr(&item, xl::Point, 0)),
              static_cast<LONG>(Attr(&item, xl::Point, 1))};
        points.push_back(at);
      }
      if (item.op != xl::LineRelPath && item.op != xl::BezierRelPath) continue;
      const bool wide = Attr(&item, xl::PointType) == 3;
      // A curve segment has three points, all measured from the segment's start, while each line
      // point is measured from the one before it.
      const size_t per = item.op == xl::BezierRelPath ? 3 : 1;
      const size_t n = static_cast<size_t>(Attr(&item, xl::NumberOfPoints));
      // Each point is two coordinates of one or two bytes, so 13 wide points need 52 bytes.
      EXPECT_EQ(item.dataLength, n * (wide ? 4 : 2));
      const uint8_t* d = item.data.data();
      Pt start = at;
      for (size_t i = 0; i < n; ++i) {
        LONG dx, dy;
        if (wide) {
          // Coordinates are little-endian, and the cast restores the sign: bytes 0x7F 0xFF give
          // -129.
          dx = static_cast<int16_t>(d[4 * i] | d[4 * i + 1] << 8);
          dy = static_cast<int16_t>(d[4 * i + 2] | d[4 * i + 3] << 8);
        } else {
          dx = static_cast<int8_t>(d[2 * i]);
          dy = static_cast<int8_t>(d[2 * i + 1]);
        }
        at = {start.x + dx, start.y + dy};
        points.push_back(at);
        // Moves the origin only when a segment is complete. From (10, 10), the offsets (10, 0),
        // (20, 10) and (30, 30) reach (20, 10), (30, 20) and (40, 40), and only then does (40, 40)
        // become the new start.
        if ((i + 1) % per == 0) start = at;
      }
    }
    return points;
  }
  // (points, point type) of each segment operator.
  static std::vector<std::pair<int, int>> Runs(const pxl::Job& job) {
    std::vector<std::pair<int, int>> runs;
    for (const pxl::Item& item : job.items)
      if (item.kind == pxl::ItemKind::Operator &&
          (item.op == xl::LineRelPath || item.op == xl::BezierRelPath))
        runs.push_back({static_cast<int>(Attr(&item, xl::NumberOfPoints)),
                        static_cast<int>(Attr(&item, xl::PointType))});
    return runs;
  }
};

TEST_F(VectorPathsTest, ClosedTriangleIsOneLineOperatorOfSmallPoints) {
  PathHolder triangle(
      {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {{100, 100}, {150, 100}, {150, 180}}}});
  const pxl::Job job = Fill(triangle);
  const std::vector<uint8_t> ops = Ops(job);
  // Only the last five operators belong to the path; those before them set up the page and the
  // graphics state.
  const std::vector<uint8_t> tail(ops.end() - 5, ops.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{xl::NewPath, xl::SetCursor, xl::LineRelPath,
                                        xl::CloseSubPath, xl::PaintPath}));
  const pxl::Item* cursor = job.operators(xl::SetCursor).at(0);
  EXPECT_EQ(Attr(cursor, xl::Point, 0), 100);
  EXPECT_EQ(Attr(cursor, xl::Point, 1), 100);
  const pxl::Item* line = job.operators(xl::LineRelPath).at(0);
  // Three corners need two line points, because the cursor takes the first and CloseSubPath draws
  // the last edge.
  EXPECT_EQ(Attr(line, xl::NumberOfPoints), 2);
  EXPECT_EQ(Attr(line, xl::PointType), 1);
  // The offsets are (50, 0) and (0, 80), one signed byte per coordinate.
  EXPECT_EQ(line->data, (std::vector<uint8_t>{0x32, 0x00, 0x00, 0x50}));
  EXPECT_NE(pdev()->PageFlags & kPageHasMarks, 0);
}

// Steps to draw and the operators expected for them, each given as a point count and a point type:
// 1 for 8-bit offsets, 3 for 16-bit.
struct RunCase {
  const char* what;
  std::vector<LONG> steps;  // x offsets of successive line points
  std::vector<std::pair<int, int>> runs;
};

// Expands counted groups into single steps, so {{1, 300}, {2, 5}} becomes 300, 5, 5.
std::vector<LONG> Steps(std::initializer_list<std::pair<int, LONG>> groups) {
  std::vector<LONG> steps;
  for (auto [n, step] : groups) steps.insert(steps.end(), static_cast<size_t>(n), step);
  return steps;
}

// The limits follow from byte counts. A small point saves 2 bytes in 8-bit form, and each
// additional operator costs 11: 9 for its two attributes and its code, 2 for the data header.
// Splitting a run out of the middle adds two operators, so 12 small points (24 bytes saved against
// 22) are split off and 11 are not. At either end it adds one, so 6 points (12 against 11) are
// enough and 5 are not.
TEST_F(VectorPathsTest, SegmentsGroupIntoTheShortestOperators) {
  const RunCase cases[] = {
      {"a point 200 pixels away", Steps({{1, 200}}), {{1, 3}}},
      {"long, 11 small, long: one 16-bit operator",
       Steps({{1, 300}, {11, 5}, {1, 300}}),
       {{13, 3}}},
      {"long, 12 small, long: split in three",
       Steps({{1, 300}, {12, 5}, {1, 300}}),
       {{1, 3}, {12, 1}, {1, 3}}},
      {"5 small, long: one 16-bit operator", Steps({{5, 5}, {1, 300}}), {{6, 3}}},
      {"6 small, long: 8-bit then 16-bit", Steps({{6, 5}, {1, 300}}), {{6, 1}, {1, 3}}},
      {"long, 6 small at the end", Steps({{1, 300}, {6, 5}}), {{1, 3}, {6, 1}}},
      {"small only", Steps({{4, -128}}), {{4, 1}}},
      {"-129 is not small", Steps({{1, -129}}), {{1, 3}}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Pt> points{{1000, 1000}};
    // The y step is half the x step with its sign reversed, so x alone decides whether a point
    // fits in 8 bits.
    for (LONG step : c.steps)
      points.push_back({points.back().x + step, points.back().y - step / 2});
    PathHolder path({{PD_BEGINSUBPATH | PD_ENDSUBPATH, points}});
    const pxl::Job job = Fill(path);
    EXPECT_EQ(Runs(job), c.runs);
    const std::vector<Pt> reached = Reached(job);
    // The cursor counts as the first point reached, so however the steps are grouped, the number
    // of points must match the path's.
    ASSERT_EQ(reached.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(reached[i].x, points[i].x) << i;
      EXPECT_EQ(reached[i].y, points[i].y) << i;
    }
  }
}

TEST_F(VectorPathsTest, BeziersAreRelativeToTheirSegmentStart) {
  // The first point becomes the cursor and the other six form two curves. The second record lacks
  // PD_BEGINSUBPATH, so its line goes on from (70, 70) in the same subpath.
  PathHolder path({{PD_BEGINSUBPATH | PD_BEZIERS,
                    {{10, 10}, {20, 10}, {30, 20}, {40, 40}, {50, 40}, {60, 50}, {70, 70}}},
                   {PD_ENDSUBPATH | PD_CLOSEFIGURE, {{10, 70}}}});
  const pxl::Job job = Fill(path);
  const std::vector<uint8_t> ops = Ops(job);
  const std::vector<uint8_t> tail(ops.end() - 6, ops.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{xl::NewPath, xl::SetCursor, xl::BezierRelPath,
                                        xl::LineRelPath, xl::CloseSubPath, xl::PaintPath}));
  const pxl::Item* curve = job.operators(xl::BezierRelPath).at(0);
  EXPECT_EQ(Attr(curve, xl::NumberOfPoints), 6);
  EXPECT_EQ(Attr(curve, xl::PointType), 1);
  // The second curve is measured from (40, 40), where the first one ended, which is why both sets
  // of offsets are equal.
  EXPECT_EQ(curve->data, (std::vector<uint8_t>{10, 0, 20, 10, 30, 30, 10, 0, 20, 10, 30, 30}));
  const pxl::Item* line = job.operators(xl::LineRelPath).at(0);
  EXPECT_EQ(line->data, (std::vector<uint8_t>{static_cast<uint8_t>(-60), 0}));
}

TEST_F(VectorPathsTest, FixedPointRoundsDownToWholePixels) {
  // Coordinates are in sixteenths of a pixel. Rounding down turns -1 into pixel -1, where cutting
  // towards zero would give 0; 17 becomes 1, 95 becomes 5 and 120 becomes 7.
  const POINTFIX fix[] = {{-1, 17}, {16 * 5 + 15, 16 * 7 + 8}};
  const PATHDATA record{PD_BEGINSUBPATH | PD_ENDSUBPATH, 2, const_cast<POINTFIX*>(fix)};
  PATHOBJ* path = WinPlatCreatePath(&record, 1);
  ASSERT_NE(path, nullptr);
  EmitPath(pdev(), path, true);
  WinPlatDeletePath(path);
  const pxl::Job job = Take();
  const pxl::Item* cursor = job.operators(xl::SetCursor).at(0);
  EXPECT_EQ(Attr(cursor, xl::Point, 0), -1);
  EXPECT_EQ(Attr(cursor, xl::Point, 1), 1);
  // The offset is taken between the rounded points: 5 - (-1) and 7 - 1.
  EXPECT_EQ(job.operators(xl::LineRelPath).at(0)->data, (std::vector<uint8_t>{6, 6}));
}

TEST_F(VectorPathsTest, CoordinatesBeyond16BitsAreClampedNotWrapped) {
  PathHolder path({{PD_BEGINSUBPATH | PD_ENDSUBPATH, {{40000, -40000}, {40010, -40000}}}});
  const pxl::Job job = Fill(path);
  const pxl::Item* cursor = job.operators(xl::SetCursor).at(0);
  // Keeping only the low 16 bits would turn 40000 into -25536 and put the path on the opposite
  // side of the page.
  EXPECT_EQ(Attr(cursor, xl::Point, 0), 32767);
  EXPECT_EQ(Attr(cursor, xl::Point, 1), -32768);
  BRUSHOBJ* brush = WinPlatCreateSolidBrush(0);
  // Rectangles take a different route from paths, so their limits are checked separately. Only the
  // x edges are out of range; 10 and 20 must come through unchanged.
  RECTL rect{-70000, 10, 70000, 20};
  ASSERT_EQ(FillRectWithBrush(pdev(), nullptr, &rect, brush, nullptr, 0xF0F0), TRUE);
  WinPlatDeleteBrush(brush);
  const pxl::Job rectJob = Take();
  EXPECT_EQ(rectJob.operators(xl::Rectangle).at(0)->find(xl::BoundingBox)->value.elements,
            (std::vector<double>{-32768, 10, 32767, 20}));
}

TEST_F(VectorPathsTest, SecondSubpathStartsWithItsOwnCursor) {
  PathHolder path({{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {{0, 0}, {10, 0}, {10, 10}}},
                   {PD_BEGINSUBPATH | PD_ENDSUBPATH, {{500, 500}, {510, 500}}}});
  const pxl::Job job = Fill(path);
  EXPECT_EQ(Count(job, xl::SetCursor), 2u);
  // Only the first record has PD_CLOSEFIGURE, so the open second subpath must end without a close.
  EXPECT_EQ(Count(job, xl::CloseSubPath), 1u);
  const pxl::Item* second = job.operators(xl::SetCursor).at(1);
  EXPECT_EQ(Attr(second, xl::Point, 0), 500);
}

TEST_F(VectorPathsTest, FillModeFollowsTheFillOptions) {
  const struct {
    FLONG options;
    // Options of 0 count as alternate filling.
    double mode;
  } cases[] = {{FP_WINDINGMODE, 0}, {FP_ALTERNATEMODE, 1}, {0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // A new page forgets the fill mode already sent. Without it the third case, which repeats mode
    // 1, would find no SetFillMode in its job.
    StartPage();
    PathHolder path({{PD_BEGINSUBPATH | PD_ENDSUBPATH, {{0, 0}, {10, 0}, {10, 10}}}});
    const pxl::Job job = Fill(path, c.options);
    ASSERT_EQ(Count(job, xl::SetFillMode), 1u);
    EXPECT_EQ(Attr(job.operators(xl::SetFillMode)[0], xl::FillMode), c.mode);
    // PaintPath also strokes with the current pen, so a plain fill has to switch the pen off.
    EXPECT_EQ(Count(job, xl::SetPenSource), 1u) << "null pen";
    EXPECT_NE(job.operators(xl::SetPenSource)[0]->find(xl::NullPen), nullptr);
  }
}

TEST_F(VectorPathsTest, StrokeSetsPenLineAttributesAndNullBrush) {
  // The pen must arrive as RGBColor; on the fixture's default device a solid brush is sent as a
  // GrayLevel.
  MakeColor();
  PathHolder path({{PD_BEGINSUBPATH | PD_ENDSUBPATH, {{0, 0}, {100, 0}}}});
  // A COLORREF keeps red in its lowest byte, so red is 0x11 and blue is 0x33.
  BRUSHOBJ* pen = WinPlatCreateSolidBrush(0x00332211);
  LINEATTRS line{};
  line.iEndCap = ENDCAP_SQUARE;
  line.iJoin = JOIN_BEVEL;
  line.elWidth.l = 3;
  ASSERT_EQ(
      HandleStrokePath(nullptr, path.get(), nullptr, nullptr, pen, nullptr, &line, 0x0D0D, pdev()),
      TRUE);
  WinPlatDeleteBrush(pen);
  const pxl::Job job = Take();
  ASSERT_EQ(Count(job, xl::SetPenSource), 1u);
  const pxl::Item* penSource = job.operators(xl::SetPenSource)[0];
  EXPECT_EQ(Attr(penSource, xl::RGBColor, 0), 0x11);
  EXPECT_EQ(Attr(penSource, xl::RGBColor, 2), 0x33);
  EXPECT_NE(job.operators(xl::SetBrushSource).at(0)->find(xl::NullBrush), nullptr);
  // The engine numbers a square cap and a bevel join 1, while PCL XL numbers both 2, so passing
  // the values through unchanged would fail here.
  EXPECT_EQ(Attr(job.operators(xl::SetLineCap).at(0), 71), 2);
  EXPECT_EQ(Attr(job.operators(xl::SetLineJoin).at(0), 72), 2);
  EXPECT_EQ(Attr(job.operators(xl::SetPenWidth).at(0), xl::PenWidth), 3);
  // Mix code 0x0D, copy pen, corresponds to ROP3 0xF0, pattern copy.
  EXPECT_EQ(Attr(job.operators(xl::SetROP).at(0), xl::ROP3), 0xF0);
  EXPECT_EQ(Ops(job).back(), xl::PaintPath);
}

TEST_F(VectorPathsTest, StrokeAndFillTakesBothBrushes) {
  PathHolder path(
      {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, {{0, 0}, {10, 0}, {10, 10}}}});
  BRUSHOBJ* pen = WinPlatCreateSolidBrush(0);
  BRUSHOBJ* fill = WinPlatCreateSolidBrush(0xFFFFFF);
  LINEATTRS line{};
  line.elWidth.l = 1;
  ASSERT_EQ(HandleStrokeAndFillPath(nullptr, path.get(), nullptr, nullptr, pen, &line, fill,
                                    nullptr, 0x0D0D, FP_WINDINGMODE, pdev()),
            TRUE);
  WinPlatDeleteBrush(pen);
  WinPlatDeleteBrush(fill);
  const pxl::Job job = Take();
  // The two brushes differ in gray, so swapping pen and fill would be noticed.
  EXPECT_EQ(Attr(job.operators(xl::SetPenSource).at(0), xl::GrayLevel), 0);
  EXPECT_EQ(Attr(job.operators(xl::SetBrushSource).at(0), xl::GrayLevel), 255);
  EXPECT_EQ(Attr(job.operators(xl::SetFillMode).at(0), xl::FillMode), 0);
  // One PaintPath both fills and strokes; painting twice would mark the path a second time.
  EXPECT_EQ(Count(job, xl::PaintPath), 1u);
}

TEST_F(VectorPathsTest, RectangleFillIsOneRectangle) {
  BRUSHOBJ* brush = WinPlatCreateSolidBrush(0);
  RECTL rect{10, 20, 300, 40};
  ASSERT_EQ(FillRectWithBrush(pdev(), nullptr, &rect, brush, nullptr, 0xF0F0), TRUE);
  WinPlatDeleteBrush(brush);
  const pxl::Job job = Take();
  ASSERT_EQ(Count(job, xl::Rectangle), 1u);
  const pxl::Item* r = job.operators(xl::Rectangle)[0];
  // Box elements run left, top, right, bottom, and keep the engine's exclusive right and bottom
  // edges.
  EXPECT_EQ(Attr(r, xl::BoundingBox, 0), 10);
  EXPECT_EQ(Attr(r, xl::BoundingBox, 2), 300);
  EXPECT_EQ(Attr(r, xl::BoundingBox, 3), 40);
  EXPECT_EQ(Attr(job.operators(xl::SetROP).at(0), xl::ROP3), 0xF0);
}

// At 500 per mille a one-pixel rectangle covers half a pixel and could vanish, so it grows to two.
// Pattern XOR, 0x5A in the high byte, keeps its size, and without a layout the scale has no
// effect.
TEST_F(VectorPathsTest, ThinRectanglesStayVisibleUnderALayoutsReduction) {
  const struct {
    const char* what;
    LONG pagesPerSide;
    LONG scale;
    ROP4 rop;
    std::vector<double> box;
  } cases[] = {
      {"no layout", -1, 500, 0xF0F0, {10, 10, 11, 11}},
      {"2-up at 500 per mille", 2, 500, 0xF0F0, {10, 10, 12, 12}},
      {"2-up pattern XOR", 2, 500, 0x5A5A, {10, 10, 11, 11}},
      {"2-up masked pattern XOR", 2, 500, 0x5AAA, {10, 10, 11, 11}},
      {"1-up: an empty rectangle gets one pixel", 1, 1000, 0xF0F0, {10, 10, 11, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartPage();
    pdev()->Layout.PagesPerSide = c.pagesPerSide;
    pdev()->Layout.ScaleUnit = 1000;
    pdev()->Layout.Placement.ScaleX = pdev()->Layout.Placement.ScaleY = c.scale;
    BRUSHOBJ* brush = WinPlatCreateSolidBrush(0);
    // The full-size case starts from an empty rectangle, which still has to come out one pixel
    // wide and high.
    RECTL rect = c.scale == 1000 ? RECTL{10, 10, 10, 10} : RECTL{10, 10, 11, 11};
    ASSERT_EQ(FillRectWithBrush(pdev(), nullptr, &rect, brush, nullptr, c.rop), TRUE);
    WinPlatDeleteBrush(brush);
    const pxl::Job job = Take();
    EXPECT_EQ(job.operators(xl::Rectangle).at(0)->find(xl::BoundingBox)->value.elements, c.box);
  }
}

TEST_F(VectorPathsTest, AMixWithoutAPrinterRopIsHandedBack) {
  PathHolder path({{PD_BEGINSUBPATH | PD_ENDSUBPATH, {{0, 0}, {10, 0}, {10, 10}}}});
  // The high byte of the mix, 0x11, is 17 and lies beyond the sixteen raster operation codes, so
  // the path is not painted by the printer.
  const pxl::Job job = Fill(path, FP_WINDINGMODE, 0x110D);
  EXPECT_EQ(Count(job, xl::PaintPath), 0u);
  // There is room for two entries, so a path handed back twice would show in the count.
  WinPlatPathHandBack back[2]{};
  ASSERT_EQ(WinPlatPathHandBacks(back, 2), 1u);
  EXPECT_EQ(back[0].call, 2u);
  EXPECT_EQ(back[0].points, 3u);
  EXPECT_EQ(back[0].mix, 0x110Du);
  EXPECT_EQ(back[0].options, FLONG{FP_WINDINGMODE});
}

}  // namespace
