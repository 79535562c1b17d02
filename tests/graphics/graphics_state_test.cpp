// The graphics-state cache: nothing sent for a state the printer already
// has, everything again after a page start; ROPs from mixes, solid colours
// on mono and colour devices, line attributes and dash styles, clips, and
// the per-object rendering of a colour device.
#include "graphics/render/vector/graphics_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "graphics/render/halftone/halftone_screens.h"
#include "graphics/render/vector/vector_paths.h"
#include "graphics/support/vector_fixture.h"

namespace {

using vectortest::PathHolder;

// Each test calls the state functions on the fixture's device and then reads what was written.
// Take() parses and drains the output since the last take, so a second Take() shows only what the
// later calls added, while Written() gives the raw bytes still waiting. An operator missing from
// the output means the device's cached state already matched, and a page start makes that cache
// forget what was sent.
class GraphicsStateTest : public vectortest::VectorDevice {
 protected:
  // The mix 0xF0F0 has the pattern-copy ROP in both bytes, so the rectangle is painted with the
  // brush alone. The default null clip leaves the drawing bounded by the page.
  void FillRect(BRUSHOBJ* brush, CLIPOBJ* clip = nullptr, RECTL rect = {10, 10, 20, 20}) {
    EXPECT_EQ(FillRectWithBrush(pdev(), clip, &rect, brush, nullptr, 0xF0F0), TRUE);
  }
  // An absent attribute gives an empty list, so a comparison fails with a readable message instead
  // of reading through null.
  static std::vector<double> Elements(const pxl::Item* item, uint16_t id) {
    const pxl::Attribute* a = item->find(id);
    return a != nullptr ? a->value.elements : std::vector<double>{};
  }
};

TEST_F(GraphicsStateTest, AnUnchangedStateSendsNothingAndAPageStartSendsItAgain) {
  BRUSHOBJ* brush = WinPlatCreateSolidBrush(0x404040);
  FillRect(brush);
  const pxl::Job first = Take();
  EXPECT_EQ(Count(first, xl::SetBrushSource), 1u);
  EXPECT_EQ(Count(first, xl::SetROP), 1u);
  EXPECT_EQ(Count(first, xl::SetColorSpace), 1u);
  EXPECT_EQ(Count(first, xl::SetPenSource), 1u);
  EXPECT_EQ(Count(first, xl::SetClipToPage), 1u) << "a page starts with a clip counted as set";

  // With the same brush, mix and clip, every state operator drops out and only the drawing
  // operator is left.
  FillRect(brush);
  EXPECT_EQ(Ops(Take()), (std::vector<uint8_t>{xl::Rectangle}));

  StartPage();
  FillRect(brush);
  const pxl::Job again = Take();
  EXPECT_EQ(Count(again, xl::SetBrushSource), 1u);
  EXPECT_EQ(Count(again, xl::SetROP), 1u);
  EXPECT_EQ(Count(again, xl::SetColorSpace), 1u);
  EXPECT_EQ(Count(again, xl::SetPenSource), 1u);
  WinPlatDeleteBrush(brush);
}

TEST_F(GraphicsStateTest, MonoSolidColoursBecomeGrayLevels) {
  // The expected gray is the sum of one entry from each of the three tables, indexed by the
  // colour's 0x80 channels and cut to a byte as the device holds it.
  const BYTE mid = static_cast<BYTE>(pdev()->GrayTables[0][0x80] + pdev()->GrayTables[1][0x80] +
                                     pdev()->GrayTables[2][0x80]);
  const struct {
    ULONG color;
    double level;
    // Pure black and pure white are remembered as a kind of their own, apart from the grays
    // between them.
    BYTE kind;
  } cases[] = {{0x00FFFFFF, 255, kSourceBlackWhite},
               {0x00000000, 0, kSourceBlackWhite},
               {0x00808080, static_cast<double>(mid), kSourceGray}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.color);
    // A page start for each case makes the colour space go out again. Without it the later cases
    // would find it already set and at(0) would have no operator to read.
    StartPage();
    SetSolidSource(pdev(), c.color, SolidTarget::Brush);
    const pxl::Job job = Take();
    EXPECT_EQ(Attr(job.operators(xl::SetColorSpace).at(0), xl::ColorSpace), kSpaceGray);
    EXPECT_EQ(Attr(job.operators(xl::SetBrushSource).at(0), xl::GrayLevel), c.level);
    EXPECT_EQ(pdev()->BrushSourceKind, c.kind);
    SetSolidSource(pdev(), c.color, SolidTarget::Brush);
    EXPECT_TRUE(Written().empty());
  }
}

// The brush is selected again after the pen to show that the pen did not overwrite what is
// remembered for the brush. The colour space is common to both, so one operator serves all three
// calls.
TEST_F(GraphicsStateTest, ColourDeviceSendsRgbAndPenAndBrushAreApart) {
  MakeColor();
  SetSolidSource(pdev(), 0x00112233, SolidTarget::Brush);
  SetSolidSource(pdev(), 0x00112233, SolidTarget::Pen);
  SetSolidSource(pdev(), 0x00112233, SolidTarget::Brush);
  const pxl::Job job = Take();
  // A colour value keeps red in its low byte, so 0x00112233 is sent as red 0x33, green 0x22, blue
  // 0x11.
  EXPECT_EQ(Elements(job.operators(xl::SetBrushSource).at(0), xl::RGBColor),
            (std::vector<double>{0x33, 0x22, 0x11}));
  EXPECT_EQ(Count(job, xl::SetBrushSource), 1u);
  EXPECT_EQ(Count(job, xl::SetPenSource), 1u);
  EXPECT_EQ(Count(job, xl::SetColorSpace), 1u);
}

TEST_F(GraphicsStateTest, RopsComeFromTheMix) {
  // With the last argument true, the mix holds a foreground ROP2 in its low byte and a background
  // ROP2 in its high byte. 0x0B0D is copy pen (13) over nop (11): 13 becomes ROP3 0xF0 and the nop
  // background makes the paint transparent. With false the low byte is already a ROP3, so 0xCCCC
  // sends 0xCC. The pen case has a nop background too, yet its paint mode stays 0.
  const struct {
    const char* what;
    // The brush and pen functions take the same arguments, so the wrapper lets one table drive
    // both.
    std::function<int(PDEV*, BRUSHOBJ*)> call;
    int result;
    double rop;
    double paintMode;
  } cases[] = {
      {"copy pen on nop: transparent paint, the pen as the pattern",
       [](PDEV* p, BRUSHOBJ* b) { return SelectBrushAndROP(p, 0x0B0D, nullptr, b, true); }, 1, 0xF0,
       1},
      {"black on black",
       [](PDEV* p, BRUSHOBJ* b) { return SelectBrushAndROP(p, 0x0101, nullptr, b, true); }, 1, 0x00,
       0},
      {"a ROP4 outside ROP2 mode",
       [](PDEV* p, BRUSHOBJ* b) { return SelectBrushAndROP(p, 0xCCCC, nullptr, b, false); }, 1,
       0xCC, 0},
      {"pen mix", [](PDEV* p, BRUSHOBJ* b) { return SetPenAndROP(p, 0x0B06, nullptr, b, true); }, 1,
       0x55, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Three cases in a row expect paint mode 0, which would be sent just once if the page start
    // did not clear the remembered mode.
    StartPage();
    BRUSHOBJ* brush = WinPlatCreateSolidBrush(0);
    EXPECT_EQ(c.call(pdev(), brush), c.result);
    WinPlatDeleteBrush(brush);
    const pxl::Job job = Take();
    EXPECT_EQ(Attr(job.operators(xl::SetROP).at(0), xl::ROP3), c.rop);
    EXPECT_EQ(Attr(job.operators(xl::SetPaintTxMode).at(0), xl::TxMode), c.paintMode);
  }
}

TEST_F(GraphicsStateTest, ABackgroundRop2Beyond16IsRefused) {
  BRUSHOBJ* brush = WinPlatCreateSolidBrush(0);
  // ROP2 codes run from 1 to 16. The foreground 0x0D is valid here, so the refusal comes from the
  // background 0x11 (17) alone, and it must come before anything is written.
  EXPECT_EQ(SelectBrushAndROP(pdev(), 0x110D, nullptr, brush, true), 0);
  WinPlatDeleteBrush(brush);
  EXPECT_TRUE(Written().empty());
}

// The flag tells whether the number is a ROP2 to be translated or a finished ROP3. Of the four
// calls the second is a repeat and the third is out of range, which leaves two operators: 0xCC,
// then 13 translated to 0xF0.
TEST_F(GraphicsStateTest, RepeatedRopIsSentOnce) {
  SetROPCached(pdev(), 0xCC, false);
  SetROPCached(pdev(), 0xCC, false);
  SetROPCached(pdev(), 17, true);  // not a ROP2: ignored
  SetROPCached(pdev(), 13, true);
  const pxl::Job job = Take();
  ASSERT_EQ(Count(job, xl::SetROP), 2u);
  EXPECT_EQ(Attr(job.operators(xl::SetROP)[1], xl::ROP3), 0xF0);
}

TEST_F(GraphicsStateTest, LineAttributesAreSentWhenTheyChange) {
  LINEATTRS line{};
  line.fl = LA_GEOMETRIC;
  line.iJoin = JOIN_MITER;
  line.iEndCap = ENDCAP_ROUND;
  // A geometric line has its width in the float member of the union. The cosmetic lines in the
  // dash tests use the integer member instead.
  line.elWidth.e = 300.0f;
  line.eMiterLimit = 0.5f;
  SetLineAttributes(pdev(), &line, nullptr);
  const pxl::Job job = Take();
  // The engine and the printer number these styles differently: ENDCAP_ROUND is 0 and goes out as
  // 1, JOIN_MITER is 2 and goes out as 0.
  EXPECT_EQ(Attr(job.operators(xl::SetLineCap).at(0), 71), 1);
  EXPECT_EQ(Attr(job.operators(xl::SetLineJoin).at(0), 72), 0);
  EXPECT_EQ(Attr(job.operators(xl::SetMiterLimit).at(0), 73), 1) << "at least 1";
  const pxl::Item* width = job.operators(xl::SetPenWidth).at(0);
  EXPECT_EQ(Attr(width, xl::PenWidth), 300);
  // Attr compares the value alone, so the field's type is checked separately.
  EXPECT_EQ(width->find(xl::PenWidth)->value.tag, kXLUInt16);
  EXPECT_NE(job.operators(xl::SetLineDash).at(0)->find(xl::SolidLine), nullptr);

  SetLineAttributes(pdev(), &line, nullptr);
  EXPECT_TRUE(Written().empty());

  // Each attribute is compared on its own, so a new cap does not drag the join, width or dash
  // along.
  line.iEndCap = ENDCAP_BUTT;
  SetLineAttributes(pdev(), &line, nullptr);
  EXPECT_EQ(Ops(Take()), (std::vector<uint8_t>{xl::SetLineCap}));
}

TEST_F(GraphicsStateTest, DashStylesInDeviceUnits) {
  // No page start separates these cases. Each style differs from the one before it, which is why
  // each sends exactly one dash operator.
  const struct {
    const char* what;
    FLONG flags;
    std::vector<LONG> entries;
    std::vector<double> dashes;
    // The offset makes up for a dropped start gap: {2, 4, 6} begins with a gap of 2, so the
    // pattern sent is {4, 6} with offset 2. With the alternate flag set as well, nothing is
    // dropped and the offset stays 0.
    double offset;
  } cases[] = {
      {"cosmetic (3, 1) at 600 dpi", 0, {3, 1}, {3, 1}, 0},
      {"start gap: from the second entry, offset the first", LA_STARTGAP, {2, 4, 6}, {4, 6}, 2},
      {"alternate with a start gap: every entry",
       LA_STARTGAP | LA_ALTERNATE,
       {2, 4, 6},
       {2, 4, 6},
       0},
      {"negative entries as their size", 0, {-1, 2}, {1, 2}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FLOAT_LONG> style(c.entries.size());
    for (size_t i = 0; i < style.size(); ++i) style[i].l = c.entries[i];
    LINEATTRS line{};
    line.fl = c.flags;
    line.elWidth.l = 1;
    line.cstyle = static_cast<ULONG>(style.size());
    // The style array lives only for this pass of the loop, so the pointer must not be relied on
    // by a later call.
    line.pstyle = style.data();
    SetLineAttributes(pdev(), &line, nullptr);
    const pxl::Job job = Take();
    ASSERT_EQ(Count(job, xl::SetLineDash), 1u);
    const pxl::Item* dash = job.operators(xl::SetLineDash)[0];
    EXPECT_EQ(Elements(dash, xl::LineDashStyle), c.dashes);
    EXPECT_EQ(Attr(dash, xl::DashOffset), c.offset);
    SetLineAttributes(pdev(), &line, nullptr);
    EXPECT_TRUE(Written().empty()) << "the same style again";
  }
  // Going back to a line without a style must send the solid-line form and also release the kept
  // copy of the dashes, or the next styled line would be compared with a stale one.
  LINEATTRS solid{};
  solid.elWidth.l = 1;
  SetLineAttributes(pdev(), &solid, nullptr);
  const pxl::Job job = Take();
  ASSERT_EQ(Count(job, xl::SetLineDash), 1u);
  EXPECT_NE(job.operators(xl::SetLineDash)[0]->find(xl::SolidLine), nullptr);
  EXPECT_EQ(pdev()->LineStyleCopy.Styles, nullptr);
}

// The session's units per measure are the resolution, as the path
// coordinates are pixels: a cosmetic dash keeps its pixel lengths at every
// resolution, and one past the 16-bit field is held at its largest value.
TEST_F(GraphicsStateTest, CosmeticDashesAreInThePagesUnits) {
  const struct {
    const char* what;
    short dpi;
    std::vector<LONG> entries;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"(3, 1) at 600 dpi",
       600,
       {3, 1},
       {0xC8, 0xC0, 0x02, 0x03, 0x01, 0xF8, 74, 0xC0, 0x00, 0xF8, 67, 0x70}},
      {"(3, 1) at 300 dpi",
       300,
       {3, 1},
       {0xC8, 0xC0, 0x02, 0x03, 0x01, 0xF8, 74, 0xC0, 0x00, 0xF8, 67, 0x70}},
      {"(300, 20) at 300 dpi",
       300,
       {300, 20},
       {0xC9, 0xC0, 0x02, 0x2C, 0x01, 0x14, 0x00, 0xF8, 74, 0xC0, 0x00, 0xF8, 67, 0x70}},
      {"(70000, 65536) held at 65535",
       600,
       {70000, 65536},
       {0xC9, 0xC0, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 74, 0xC0, 0x00, 0xF8, 67, 0x70}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings()->Public.dmPrintQuality = c.dpi;
    StartPage();
    std::vector<FLOAT_LONG> style(c.entries.size());
    for (size_t i = 0; i < style.size(); ++i) style[i].l = c.entries[i];
    LINEATTRS line{};
    line.elWidth.l = 1;
    line.cstyle = static_cast<ULONG>(style.size());
    line.pstyle = style.data();
    // Cap, join and width first; the dash operator ends the bytes.
    SetLineAttributes(pdev(), &line, nullptr);
    const std::vector<BYTE> written = Written();
    // This must stop the test when too little was written, as the subtraction below would
    // otherwise step before the start of the vector.
    ASSERT_GE(written.size(), c.bytes.size());
    EXPECT_EQ(std::vector<BYTE>(written.end() - static_cast<ptrdiff_t>(c.bytes.size()),
                                written.end()),
              c.bytes);
    // Nothing in this loop calls Take(), so the collected output is dropped by hand before the
    // next case.
    pieces_.clear();
    // The first two cases have the same style, and a copy left from the first could make the
    // second look unchanged.
    ClearLineStyleCopy(pdev());
  }
}

// Results are whole pixels, with the fraction of 7.9 cut to 7. Offsets have no effect. With plain
// scaling only the size of the y factor counts, so 5 times -3 gives 15 and the x factor 2 is
// ignored. In the general case a width of 10 along y becomes the vector (6, 8), whose length is
// 10. A product of 1e12 is held at the largest LONG, and a NaN gives 0.
TEST_F(GraphicsStateTest, TransformedWidths) {
  const struct {
    const char* what;
    XFORML matrix;
    float width;
    LONG expected;
  } cases[] = {
      {"identity", {1, 0, 0, 1, 0, 0}, 7.9f, 7},
      {"offset", {1, 0, 0, 1, 5, 5}, 4.0f, 4},
      {"scale: the y factor's size", {2, 0, 0, -3, 0, 0}, 5.0f, 15},
      {"general: ceil(sqrt(60^2 + 80^2)) = 100", {1, 0.5f, 0.6f, 0.8f, 0, 0}, 10.0f, 10},
      {"scaled past 32 bits: held", {1e6f, 0, 0, 1e6f, 0, 0}, 1e6f, 0x7FFFFFFF},
      {"not a number: none", {1, 0, 0, 1, 0, 0}, std::nanf(""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The engine's transform objects come with its font objects.
    FONTOBJ* font = WinPlatCreateFontObj(1, 0, &c.matrix);
    // The transform belongs to the font object, so the font is deleted only after the call.
    EXPECT_EQ(TransformedWidth(FONTOBJ_pxoGetXform(font), c.width), c.expected);
    WinPlatDeleteFontObj(font);
  }
  // A null transform counts as identity, with the same cut to whole pixels.
  EXPECT_EQ(TransformedWidth(nullptr, 6.5f), 6);
}

TEST_F(GraphicsStateTest, ARectangleClipThatHoldsTheDrawingSendsNoClip) {
  const RECTL bounds{0, 0, 1000, 1000};
  CLIPOBJ* clip = WinPlatCreateClip(DC_RECT, &bounds, nullptr, 0, nullptr, 0);
  const RECTL inside{10, 10, 20, 20};
  // The result tells whether a clip is in force. The drawing lies wholly within the bounds, so the
  // clip would change nothing and the page clip is used instead.
  EXPECT_EQ(SelectClip(pdev(), clip, &inside, nullptr), 0);
  const pxl::Job job = Take();
  EXPECT_EQ(Count(job, xl::SetClipRectangle), 0u);
  EXPECT_EQ(Count(job, xl::SetClipToPage), 1u);
  EXPECT_EQ(Attr(job.operators(xl::SetClipMode).at(0), xl::ClipMode), 1);

  // This drawing passes the clip's edge at 1000, so the clip is needed. Its own bounds are sent,
  // not the part it shares with the drawing, which lets later drawings use it too.
  const RECTL across{900, 900, 1100, 1100};
  EXPECT_EQ(SelectClip(pdev(), clip, &across, nullptr), 1);
  const pxl::Job set = Take();
  ASSERT_EQ(Count(set, xl::SetClipRectangle), 1u);
  EXPECT_EQ(Elements(set.operators(xl::SetClipRectangle)[0], xl::BoundingBox),
            (std::vector<double>{0, 0, 1000, 1000}));
  EXPECT_EQ(Count(set, xl::SetClipMode), 0u) << "the clip mode is already even-odd";

  // Dropping the clip resets the printer to the page once; the repeat finds that already done.
  EXPECT_EQ(SelectClip(pdev(), nullptr, &across, nullptr), 0);
  EXPECT_EQ(Ops(Take()), (std::vector<uint8_t>{xl::SetClipToPage}));
  EXPECT_EQ(SelectClip(pdev(), nullptr, &across, nullptr), 0);
  EXPECT_TRUE(Written().empty());
  WinPlatDeleteClip(clip);
}

TEST_F(GraphicsStateTest, TheSameComplexClipIsSentOnce) {
  const RECTL rects[] = {{0, 0, 100, 50}, {0, 50, 50, 100}};
  // Path points are in sixteenths of a pixel, so 1600 is 100 and 800 is 50. The outline is the
  // same L shape that the two rectangles above describe.
  const POINTFIX outline[] = {{0, 0}, {1600, 0}, {1600, 800}, {800, 800}, {800, 1600}, {0, 1600}};
  const PATHDATA record{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, 6,
                        const_cast<POINTFIX*>(outline)};
  CLIPOBJ* clip = WinPlatCreateClip(DC_COMPLEX, nullptr, rects, 2, &record, 1);
  ASSERT_NE(clip, nullptr);
  const RECTL bounds{0, 0, 10, 10};
  bool sent = false;
  EXPECT_EQ(SelectClip(pdev(), clip, &bounds, &sent), 1);
  EXPECT_TRUE(sent);
  const pxl::Job job = Take();
  // The order matters: the mode comes first, then the path is built and closed, and only a
  // finished path can become the clip.
  EXPECT_EQ(Ops(job),
            (std::vector<uint8_t>{xl::SetClipMode, xl::NewPath, xl::SetCursor, xl::LineRelPath,
                                  xl::CloseSubPath, xl::SetClipReplace}));
  EXPECT_EQ(Attr(job.operators(xl::SetClipReplace)[0], xl::ClipRegion), 0);
  EXPECT_EQ(WinPlatLiveClipPaths(), 0u) << "the clip's path is deleted";

  sent = false;
  // The second call still answers 1 because the clip remains in force; the sent flag is what shows
  // that nothing was written. It is cleared beforehand so that an old true cannot remain.
  EXPECT_EQ(SelectClip(pdev(), clip, &bounds, &sent), 1);
  EXPECT_FALSE(sent);
  EXPECT_TRUE(Written().empty());
  WinPlatDeleteClip(clip);
}

TEST_F(GraphicsStateTest, UnderALayoutEveryClipKeepsToThePagesCell) {
  LayoutState& layout = pdev()->Layout;
  layout.PagesPerSide = 2;
  layout.ScaleUnit = 1000;
  layout.Placement.ScaleX = layout.Placement.ScaleY = 500;
  layout.Placement.PageWidth = 500;
  layout.Placement.PageHeight = 600;
  layout.TileOriginX = 100;
  layout.TileOriginY = 200;
  // The cell starts at the tile origin (100, 200). Scale 500 of unit 1000 halves the page, so its
  // 500 by 600 size covers 1000 by 1200 units of the logical page, which ends at (1100, 1400).
  const std::vector<double> cell{100, 200, 1100, 1400};
  const RECTL inside{300, 300, 310, 310};

  // Even without a clip object, and with the drawing well inside the cell, the cell is set as the
  // clip and the answer is 1.
  EXPECT_EQ(SelectClip(pdev(), nullptr, &inside, nullptr), 1);
  pxl::Job job = Take();
  EXPECT_EQ(Elements(job.operators(xl::SetClipRectangle).at(0), xl::BoundingBox), cell);

  const RECTL bounds{0, 0, 500, 500};
  CLIPOBJ* rect = WinPlatCreateClip(DC_RECT, &bounds, nullptr, 0, nullptr, 0);
  // The drawing is inside this clip, which would need no clip rectangle on an ordinary page. Here
  // the clip is cut to the cell: {0, 0, 500, 500} becomes {100, 200, 500, 500}.
  EXPECT_EQ(SelectClip(pdev(), rect, &inside, nullptr), 1) << "the cell, not the clip, decides";
  job = Take();
  EXPECT_EQ(Elements(job.operators(xl::SetClipRectangle).at(0), xl::BoundingBox),
            (std::vector<double>{100, 200, 500, 500}));
  WinPlatDeleteClip(rect);

  const RECTL rects[] = {{0, 0, 100, 50}};
  const POINTFIX outline[] = {{0, 0}, {1600, 0}, {1600, 800}};
  const PATHDATA record{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, 3,
                        const_cast<POINTFIX*>(outline)};
  CLIPOBJ* complex = WinPlatCreateClip(DC_COMPLEX, nullptr, rects, 1, &record, 1);
  // The cell goes out first as a rectangle and the path is then intersected with it. Replacing the
  // clip, as happens without a layout, would throw the cell's limits away.
  EXPECT_EQ(SelectClip(pdev(), complex, &inside, nullptr), 1);
  job = Take();
  const std::vector<uint8_t> ops = Ops(job);
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops.front(), xl::SetClipRectangle);
  EXPECT_EQ(ops.back(), xl::SetClipIntersect);
  EXPECT_EQ(Elements(job.operators(xl::SetClipRectangle).at(0), xl::BoundingBox), cell);
  WinPlatDeleteClip(complex);
}

TEST_F(GraphicsStateTest, AComplexClipWithoutAPathSetsNothing) {
  const RECTL rects[] = {{0, 0, 100, 50}};
  CLIPOBJ* clip = WinPlatCreateClip(DC_COMPLEX, nullptr, rects, 1, nullptr, 0);
  ASSERT_NE(clip, nullptr);
  bool sent = false;
  // The clip has a rectangle but no path, and the rectangle is not used in its place. The
  // remembered id stays 0, so a later call cannot take this clip for the one in force.
  EXPECT_EQ(SelectClip(pdev(), clip, nullptr, &sent), 0);
  EXPECT_EQ(pdev()->ClipId, 0u);
  EXPECT_EQ(Count(Take(), xl::SetClipReplace), 0u);
  WinPlatDeleteClip(clip);
}

// The settings are remembered per object type, so returning to direct images switches the current
// type without sending anything: three calls, two halftone operators. The page start clears the
// flags, and the same type sends again.
TEST_F(GraphicsStateTest, ColourDeviceSendsEachObjectTypesSettingsOncePerPage) {
  MakeColor();
  EXPECT_EQ(SelectObjectRendering(pdev(), kObjectImageDirect), 1);
  EXPECT_EQ(SelectObjectRendering(pdev(), kObjectVector), 1);
  EXPECT_EQ(SelectObjectRendering(pdev(), kObjectImageDirect), 1);
  EXPECT_EQ(Count(Take(), xl::SetHalftoneMethod), 2u);
  EXPECT_EQ(pdev()->ObjectType, kObjectImageDirect);

  StartPage();
  EXPECT_EQ(pdev()->ObjectColorFlags[kObjectImageDirect], 0u);
  EXPECT_EQ(SelectObjectRendering(pdev(), kObjectImageDirect), 1);
  EXPECT_EQ(Count(Take(), xl::SetHalftoneMethod), 1u);
}

TEST_F(GraphicsStateTest, MonoDeviceSelectsEachObjectTypesScreen) {
  // One screen, index 0, already current: a screen option beyond it has none.
  HalftoneScreen screens[1] = {BuiltinHalftoneScreen(0)};
  // The set and its screens are locals that the device only points to, which is why the pointer is
  // cleared at the end of the test.
  HalftoneSet set{1, screens, 0, &screens[0]};
  pdev()->Halftones = &set;
  DriverDevmode* s = Settings();
  s->PerObjectColor = 1;
  // Kinds 3, 0, 1, 2 are stored in that order.
  s->ColorSettings[1].ScreenOption = 0;  // kind 0: text and 1-bit images
  s->ColorSettings[2].ScreenOption = 5;  // kind 1: vector drawing and the rest
  s->ColorSettings[3].ScreenOption = 0;  // kind 2: other images
  // The cases run in order on one device. A refused type answers 0 and leaves the type of the last
  // success standing, so vector drawing still shows text, and type 6 still shows the 8-bit image.
  // Both use kind 1, whose option 5 is beyond the single screen.
  const struct {
    BYTE type;
    int result;
    BYTE objectType;
  } cases[] = {{kObjectText, 1, kObjectText},
               {kObjectVector, 0, kObjectText},
               {kObjectImageDirect, 1, kObjectImageDirect},
               {kObjectImage1, 1, kObjectImage1},
               {kObjectImage8, 1, kObjectImage8},
               {6, 0, kObjectImage8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.type});
    EXPECT_EQ(SelectObjectRendering(pdev(), c.type), c.result);
    EXPECT_EQ(pdev()->ObjectType, c.objectType);
  }
  // With per-object settings off, vector drawing no longer meets option 5. It takes the first
  // stored entry, whose option 0 exists, and succeeds.
  s->PerObjectColor = 0;
  s->ColorSettings[0].ScreenOption = 0;  // kind 3 serves every type
  EXPECT_EQ(SelectObjectRendering(pdev(), kObjectVector), 1);
  EXPECT_TRUE(Written().empty()) << "a mono screen is the host's, nothing is sent";
  pdev()->Halftones = nullptr;
}

TEST_F(GraphicsStateTest, MonoDeviceWithoutScreensKeepsTheOldObjectType) {
  // Without a halftone set there is no screen to choose, so the call answers 0 and the object type
  // keeps its starting value of 0xFF.
  EXPECT_EQ(SelectObjectRendering(pdev(), kObjectVector), 0);
  EXPECT_EQ(pdev()->ObjectType, 0xFF);
}

}  // namespace
