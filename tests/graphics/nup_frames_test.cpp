// Page frames as PCL XL: the operator sequence and its values on mono and
// colour devices, the page transform undone and put back around them, and
// the caches left as the printer holds them.
#include "graphics/render/layout/nup_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/support/sample_device.h"
#include "graphics/support/xl_capture.h"

namespace {

// Devmode points into settings_, so a test can change a setting after SetUp and the device sees it
// at once. The base class captures what the device writes, and ReadBack() parses it into operators
// with their attributes.
class NupFramesTest : public xltest::WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    pdev()->Devmode = settings_.get();
    // InitLayout sets the scale unit of 1000 that makes the 500 below mean one half.
    InitLayout(&pdev()->Layout, 2);
    PagePlacement& pl = pdev()->Layout.Placement;
    pl.ScaleX = pl.ScaleY = 500;  // half size, unit 1000
    ResetPageGraphicsState(pdev());
  }
  // The two shadows form an L, 5 wide on the right and 2 high at the bottom, and both end at
  // (1095, 702). Only the rotation to undo differs between tests.
  NupFrameShapes Shapes(LONG undoRotation) {
    NupFrameShapes s{};
    s.Frame = {110, 210, 1090, 700};
    s.RightShadow = {1090, 212, 1095, 702};
    s.BottomShadow = {115, 700, 1095, 702};
    s.UndoRotation = undoRotation;
    return s;
  }
  devtest::SettingsBytes settings_;
};

// Keeps the operators in stream order and drops the other items, so a whole sequence can be
// compared at once.
std::vector<BYTE> Ops(const pxl::Job& job) {
  std::vector<BYTE> ops;
  for (const pxl::Item& item : job.items)
    if (item.kind == pxl::ItemKind::Operator) ops.push_back(item.op);
  return ops;
}

TEST_F(NupFramesTest, OperatorsOfAFrameOnMonoAndColourDevices) {
  struct Case {
    WORD language;
    BYTE space;
    uint16_t colourAttribute;
  };
  for (const Case& c : {Case{4, 1, xl::GrayLevel}, Case{0x8004, 2, xl::RGBColor}}) {
    SCOPED_TRACE(c.language);
    // The cases share one device and one capture; without clearing, the second would read back the
    // first case's stream too.
    pieces_.clear();
    settings_.get()->LanguageWord = c.language;
    ResetPageGraphicsState(pdev());
    // 0xFF differs from the opaque mode 0, so both transparency operators have to be sent. The
    // cached-state test stores 0 instead and expects neither.
    pdev()->SourceTransparencySent = pdev()->PaintTransparencySent = 0xFF;
    ASSERT_EQ(WriteNupFrames(pdev(), Shapes(-90)), 1);
    const pxl::Job job = ReadBack();
    ASSERT_TRUE(job.ok) << job.fault.message;
    EXPECT_EQ(Ops(job),
              (std::vector<BYTE>{xl::SetSourceTxMode, xl::SetPaintTxMode, xl::SetColorSpace,
                                 xl::SetPenSource, xl::SetClipToPage, xl::SetPageRotation,
                                 xl::SetPageScale, xl::SetBrushSource, xl::Rectangle,
                                 xl::SetPenSource, xl::SetBrushSource, xl::Rectangle, xl::Rectangle,
                                 xl::SetPageScale, xl::SetPageRotation}));
    // The pointers refer into job.items, so job has to outlive them. An index here is the
    // operator's position in the sequence checked above.
    std::vector<const pxl::Item*> items;
    for (const pxl::Item& item : job.items)
      if (item.kind == pxl::ItemKind::Operator) items.push_back(&item);
    // Opaque transparency, the device's space, a black pen.
    EXPECT_EQ(items[0]->find(xl::TxMode)->value[0], 0);
    EXPECT_EQ(items[1]->find(xl::TxMode)->value[0], 0);
    EXPECT_EQ(items[2]->find(xl::ColorSpace)->value[0], c.space);
    const pxl::Attribute* pen = items[3]->find(c.colourAttribute);
    ASSERT_NE(pen, nullptr);
    // Looping over the elements covers one grey level as well as three RGB components.
    for (double v : pen->value.elements) EXPECT_EQ(v, 0);
    // The page's rotation and scale undone, then put back in reverse order.
    EXPECT_EQ(items[5]->find(xl::PageAngle)->value[0], -90);
    // Undoing 500/1000 takes the inverse, 1000/500 = 2.0; the later SetPageScale restores 0.5,
    // checked on the second component.
    EXPECT_EQ(items[6]->find(xl::PageScale)->value[0], 2.0);
    EXPECT_EQ(items[13]->find(xl::PageScale)->value[1], 0.5);
    EXPECT_EQ(items[14]->find(xl::PageAngle)->value[0], 90);
    // The frame with a null brush, the shadow with a null pen and black.
    EXPECT_NE(items[7]->find(xl::NullBrush), nullptr);
    const pxl::Value& frame = items[8]->find(xl::BoundingBox)->value;
    EXPECT_EQ(frame.elements, (std::vector<double>{110, 210, 1090, 700}));
    EXPECT_NE(items[9]->find(xl::NullPen), nullptr);
    EXPECT_NE(items[10]->find(c.colourAttribute), nullptr);
    EXPECT_EQ(items[11]->find(xl::BoundingBox)->value.elements,
              (std::vector<double>{1090, 212, 1095, 702}));
    EXPECT_EQ(items[12]->find(xl::BoundingBox)->value.elements,
              (std::vector<double>{115, 700, 1095, 702}));
    // What the printer now holds.
    EXPECT_EQ(pdev()->PenSourceKind, kSourceNull);
    EXPECT_EQ(pdev()->BrushSourceKind, c.space == 1 ? 3 : 0);
    EXPECT_EQ(pdev()->BrushColor, 0u);
    EXPECT_EQ(pdev()->StateValid & 0x10u, 0u);
  }
}

TEST_F(NupFramesTest, CachedStateIsNotSentAgain) {
  pdev()->SourceTransparencySent = pdev()->PaintTransparencySent = 0;
  // 1 is the colour space the mono case sends. With it and both transparency modes cached, the pen
  // is the first thing left to write.
  pdev()->ColorSpaceCache[kCacheColorSpace] = 1;
  ASSERT_EQ(WriteNupFrames(pdev(), Shapes(0)), 1);
  const std::vector<BYTE> ops = Ops(ReadBack());
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.front(), xl::SetPenSource);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), xl::SetColorSpace), 0);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), xl::Rectangle), 3);
}

TEST_F(NupFramesTest, NoScaleNoFrame) {
  // One zero scale is enough: its inverse does not exist, so the call must give up before the
  // first operator rather than leave a half-written sequence.
  pdev()->Layout.Placement.ScaleY = 0;
  EXPECT_EQ(WriteNupFrames(pdev(), Shapes(0)), 0);
  EXPECT_TRUE(Written().empty());
}

}  // namespace
