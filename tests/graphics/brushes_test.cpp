// Brushes: solid ones as colours, patterns realized with the engine's brush
// and downloaded as the temporary raster pattern once per page for each
// brush, again at every switch between two patterns.
#include "graphics/render/vector/brushes.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/render/vector/vector_paths.h"
#include "graphics/support/vector_fixture.h"

namespace {

// The realize callback's signature has no room for a device, so the device under test is passed
// through this variable. SetUp points it at the fixture's device and TearDown clears it. Realize
// reads it whenever the engine asks for a brush's realized form, which a fill does, or a direct
// BRUSHOBJ_pvGetRbrush call. A brush must therefore be realized while its test is still running.
PDEV* g_device = nullptr;

BOOL Realize(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate,
             ULONG hatch) {
  return RealizeBrushPattern(brush, target, pattern, mask, xlate, hatch, g_device);
}

// A pattern bitmap, its translation object and the brush made of them.
class PatternBrush {
 public:
  PatternBrush(ULONG format, LONG cx, LONG cy, const std::vector<BYTE>& rows, ULONG hatch,
               std::vector<ULONG> palette, bool topDown = true) {
    // The flag decides the sign of lDelta: a bitmap without BMF_TOPDOWN is stored bottom-up and
    // has a negative one, which is why the stride below is taken as an absolute value.
    bitmap_ = EngCreateBitmap({cx, cy}, 0, format, topDown ? BMF_TOPDOWN : 0, nullptr);
    surface_ = EngLockSurface(bitmap_);
    // `rows` are given top row first, each as long as the bitmap's stride.
    const size_t stride =
        static_cast<size_t>(surface_->lDelta < 0 ? -surface_->lDelta : surface_->lDelta);
    // pvScan0 is the top row in either storage order, so adding y * lDelta walks down the picture
    // both ways. A row is copied if `rows` holds all of it: eight rows at stride 4 need 32 bytes.
    for (LONG y = 0; y < cy && (y + 1) * stride <= rows.size(); ++y)
      std::memcpy(static_cast<BYTE*>(surface_->pvScan0) + y * surface_->lDelta,
                  rows.data() + y * stride, stride);
    // The table is moved into the member before xlate_ takes its address, because pulXlate points
    // into this vector's storage. Resizing palette_ later would leave that pointer dangling.
    palette_ = std::move(palette);
    // An empty palette gives a translation object with no table flag and no entries, as the 24-bit
    // tests and the second solid case use it.
    xlate_.flXlate = palette_.empty() ? 0 : XO_TABLE;
    xlate_.cEntries = static_cast<ULONG>(palette_.size());
    xlate_.pulXlate = palette_.data();
    brush_ = WinPlatCreatePatternBrush(Realize, nullptr, surface_, &xlate_, hatch);
  }
  ~PatternBrush() {
    // Teardown runs against the order of construction: the brush was made from the locked surface,
    // and the surface has to be unlocked before its bitmap is deleted.
    WinPlatDeleteBrush(brush_);
    EngUnlockSurface(surface_);
    EngDeleteSurface(bitmap_);
  }
  BRUSHOBJ* get() const { return brush_; }
  SURFOBJ* surface() const { return surface_; }

 private:
  HBITMAP bitmap_ = nullptr;
  SURFOBJ* surface_ = nullptr;
  std::vector<ULONG> palette_;
  XLATEOBJ xlate_{};
  BRUSHOBJ* brush_ = nullptr;
};

// Eight rows of a one-bit 8 x 8 pattern, each padded to 4 bytes.
std::vector<BYTE> OneBitRows() {
  std::vector<BYTE> rows(32, 0);
  // Even rows get 0x81. Odd rows get 0x81 << 1 = 0x102, which the cast cuts to 0x02. The three
  // bytes after each are padding and stay zero.
  for (int y = 0; y < 8; ++y) rows[4 * y] = static_cast<BYTE>(0x81 << (y % 2));
  // The first row is unlike all the others, so a pattern sent upside down or starting at the wrong
  // row can't compare equal.
  rows[0] = 0xF0;
  return rows;
}

class BrushesTest : public vectortest::VectorDevice {
 protected:
  void SetUp() override {
    // The base class goes first, since pdev() is read right after it.
    VectorDevice::SetUp();
    g_device = pdev();
  }
  void TearDown() override {
    // The failure switch lives outside the fixture, so it is turned off here, where it is reached
    // even if a test stops at a failed assertion. Left on, it would make later tests' brushes fail
    // to realize.
    WinPlatFailBrushAllocations(FALSE);
    g_device = nullptr;
    VectorDevice::TearDown();
  }
  // Paints a 100 x 100 square with the brush alone: 0xF0F0 is PATCOPY for both halves of the ROP4,
  // so no source is needed. A failed ASSERT here ends this helper but not the test that called it.
  void Fill(BRUSHOBJ* brush) {
    RECTL rect{0, 0, 100, 100};
    ASSERT_EQ(FillRectWithBrush(pdev(), nullptr, &rect, brush, nullptr, 0xF0F0), TRUE);
  }
};

TEST_F(BrushesTest, OneBitPatternOnAColourDevice) {
  MakeColor();
  PatternBrush brush(BMF_1BPP, 8, 8, OneBitRows(), 6, {0x000000, 0xFFFFFF});
  Fill(brush.get());
  const pxl::Job job = Take();
  const std::vector<uint8_t> ops = Ops(job);
  const std::vector<uint8_t> expected{xl::SetColorSpace, xl::BeginRastPattern, xl::ReadRastPattern,
                                      xl::EndRastPattern, xl::SetBrushSource};
  // The five operators must follow one another without a gap, but anything may come before or
  // after them, so the run is searched for instead of comparing the whole stream.
  auto at = std::search(ops.begin(), ops.end(), expected.begin(), expected.end());
  ASSERT_NE(at, ops.end());
  const pxl::Item* space = job.operators(xl::SetColorSpace).back();
  EXPECT_EQ(Attr(space, xl::ColorSpace), kSpaceRGB);
  EXPECT_EQ(space->find(xl::PaletteData)->value.elements,
            (std::vector<double>{0, 0, 0, 255, 255, 255}));
  const pxl::Item* begin = job.operators(xl::BeginRastPattern).at(0);
  EXPECT_EQ(Attr(begin, xl::SourceWidth), 8);
  EXPECT_EQ(Attr(begin, xl::SourceHeight), 8);
  // With hatch 6, eight source pixels cover 32 device units, four to a pixel.
  // StandardHatchKeepsItsSize draws the same bitmap with hatch 2 and gets 8.
  EXPECT_EQ(Attr(begin, xl::DestinationSize, 0), 32);
  EXPECT_EQ(Attr(begin, xl::DestinationSize, 1), 32);
  // The id defined here has to be the one SetBrushSource selects at the end, or the fill would
  // refer to a pattern the printer doesn't have.
  EXPECT_EQ(Attr(begin, xl::PatternDefineID), 2);
  EXPECT_EQ(Attr(begin, xl::PatternPersistence), 0);
  // Mapping 1 means indexed pixels and depth 0 one bit each, so the bits select between the two
  // palette colours checked above.
  EXPECT_EQ(Attr(begin, xl::ColorMapping), 1);
  EXPECT_EQ(Attr(begin, xl::ColorDepth), 0);
  const pxl::Item* read = job.operators(xl::ReadRastPattern).at(0);
  EXPECT_EQ(Attr(read, xl::BlockHeight), 8);
  EXPECT_EQ(Attr(read, xl::CompressMode), 0);
  EXPECT_EQ(read->find(xl::PadBytesMultiple), nullptr);
  EXPECT_EQ(read->data, OneBitRows());
  EXPECT_EQ(Attr(job.operators(xl::SetBrushSource).back(), xl::PatternSelectID), 2);
  EXPECT_EQ(pdev()->BrushSourceKind, kSourcePattern);
}

// The same picture is stored with a negative lDelta. The expected bytes are still OneBitRows
// unchanged, so the realization has to follow lDelta and not the order in memory.
TEST_F(BrushesTest, BottomUpPatternsAreSentTopRowFirst) {
  PatternBrush brush(BMF_1BPP, 8, 8, OneBitRows(), 6, {0x000000, 0xFFFFFF}, false);
  Fill(brush.get());
  const pxl::Job job = Take();
  EXPECT_EQ(job.operators(xl::ReadRastPattern).at(0)->data, OneBitRows());
}

TEST_F(BrushesTest, StandardHatchKeepsItsSize) {
  PatternBrush brush(BMF_1BPP, 8, 8, OneBitRows(), 2, {0x000000, 0xFFFFFF});
  Fill(brush.get());
  const pxl::Job job = Take();
  const pxl::Item* begin = job.operators(xl::BeginRastPattern).at(0);
  EXPECT_EQ(Attr(begin, xl::DestinationSize, 0), 8);
  EXPECT_EQ(Attr(begin, xl::DestinationSize, 1), 8);
}

TEST_F(BrushesTest, APatternIsDownloadedOncePerPageAndRealizedOnce) {
  PatternBrush brush(BMF_1BPP, 8, 8, OneBitRows(), 6, {0x000000, 0xFFFFFF});
  Fill(brush.get());
  Fill(brush.get());
  const pxl::Job page = Take();
  EXPECT_EQ(Count(page, xl::BeginRastPattern), 1u);
  // Two rectangles against one download show that the second fill did draw and merely reused the
  // pattern.
  EXPECT_EQ(Count(page, xl::Rectangle), 2u);
  StartPage();
  Fill(brush.get());
  // A new page needs the pattern again, yet the realize count below stays at 1: the download is
  // forgotten with the page, while the realized form stays with the brush.
  EXPECT_EQ(Count(Take(), xl::BeginRastPattern), 1u);
  EXPECT_EQ(WinPlatBrushRealizeCount(brush.get()), 1u);
}

TEST_F(BrushesTest, SwitchingPatternsDownloadsAtEverySwitch) {
  PatternBrush a(BMF_1BPP, 8, 8, OneBitRows(), 6, {0x000000, 0xFFFFFF});
  PatternBrush b(BMF_1BPP, 8, 8, std::vector<BYTE>(32, 0x55), 6, {0x000000, 0xFFFFFF});
  // Both realized before either is drawn: each still keeps an id of its own.
  ASSERT_NE(BRUSHOBJ_pvGetRbrush(a.get()), nullptr);
  ASSERT_NE(BRUSHOBJ_pvGetRbrush(b.get()), nullptr);
  const auto* ra = static_cast<const RealizedBrush*>(a.get()->pvRbrush);
  const auto* rb = static_cast<const RealizedBrush*>(b.get()->pvRbrush);
  EXPECT_NE(ra->PatternId, rb->PatternId);
  EXPECT_NE(ra->PatternId, 0);
  // The order a, b, a, b makes each fill a switch, hence four downloads for two brushes. Index 2
  // below is the return to the first brush, which must be sent again in full.
  for (BRUSHOBJ* brush : {a.get(), b.get(), a.get(), b.get()}) Fill(brush);
  const pxl::Job job = Take();
  ASSERT_EQ(Count(job, xl::ReadRastPattern), 4u);
  // One byte a row, then zero padding whatever the bitmap's own padding holds.
  std::vector<BYTE> second(32, 0);
  for (int y = 0; y < 8; ++y) second[4 * y] = 0x55;
  EXPECT_EQ(job.operators(xl::ReadRastPattern)[1]->data, second);
  EXPECT_EQ(job.operators(xl::ReadRastPattern)[2]->data, OneBitRows());
}

TEST_F(BrushesTest, SixteenBitPatternsAreStoredAs24BitThroughTheTranslation) {
  MakeColor();
  // Two 16-bit pixels a row: indices 0 and 1 of the table.
  std::vector<BYTE> rows{0, 0, 1, 0, 1, 0, 0, 0};
  // Table entries hold red in the low byte, so 0x00332211 goes out as 11 22 33. Row 0 is indices
  // 0, 1 and row 1 is 1, 0. Two pixels of three bytes make 6, padded to 8.
  PatternBrush brush(BMF_16BPP, 2, 2, rows, 6, {0x00332211, 0x00665544});
  Fill(brush.get());
  const auto* r = static_cast<const RealizedBrush*>(brush.get()->pvRbrush);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Format, BMF_24BPP);
  EXPECT_NE(r->BitmapFlags & BMF_TOPDOWN, 0u);
  const pxl::Job job = Take();
  const pxl::Item* begin = job.operators(xl::BeginRastPattern).at(0);
  // Mapping 0 is direct colour and depth 2 is eight bits per component, so no palette is needed
  // once the translation has been applied.
  EXPECT_EQ(Attr(begin, xl::ColorMapping), 0);
  EXPECT_EQ(Attr(begin, xl::ColorDepth), 2);
  EXPECT_EQ(job.operators(xl::ReadRastPattern).at(0)->data,
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0, 0x44, 0x55, 0x66, 0x11,
                                  0x22, 0x33, 0, 0}));
}

// The engine's own 24-bit bitmaps keep blue first: a colour pattern still
// goes out red first, and a mono device weighs each channel as its own.
TEST_F(BrushesTest, TwentyFourBitPatternsGoOutInRgbOrder) {
  // One row of two pixels, blue first: pure red, then pure blue.
  const std::vector<BYTE> rows{0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0, 0};
  {
    MakeColor();
    PatternBrush brush(BMF_24BPP, 2, 1, rows, 6, {});
    Fill(brush.get());
    const pxl::Job job = Take();
    EXPECT_EQ(job.operators(xl::ReadRastPattern).at(0)->data,
              (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0, 0}));
  }
  // Without the 0x8000 bit that FourBitPatternsCarryASixteenEntryPalette sets for colour, the
  // device is a mono one. The page is started after the change so that it is drawn wholly in the
  // new mode.
  Settings()->LanguageWord = 4;
  StartPage();
  PatternBrush brush(BMF_24BPP, 2, 1, rows, 6, {});
  Fill(brush.get());
  const pxl::Job job = Take();
  const BYTE red = GrayOfColor(pdev(), 0x0000FF), blue = GrayOfColor(pdev(), 0xFF0000);
  // If both grays were equal, swapped channels would pass the next check unnoticed.
  ASSERT_NE(red, blue);
  EXPECT_EQ(job.operators(xl::ReadRastPattern).at(0)->data,
            (std::vector<uint8_t>{red, blue, 0, 0}));
}

TEST_F(BrushesTest, EightBitPatternsCarryTheirPalette) {
  std::vector<ULONG> palette(256, 0);
  palette[1] = 0x00FFFFFF;
  PatternBrush brush(BMF_8BPP, 2, 2, std::vector<BYTE>{0, 1, 0, 0, 1, 0, 0, 0}, 6, palette);
  Fill(brush.get());
  const pxl::Job job = Take();
  const pxl::Item* space = job.operators(xl::SetColorSpace).back();
  EXPECT_EQ(Attr(space, xl::ColorSpace), kSpaceGray);
  ASSERT_NE(space->find(xl::PaletteData), nullptr);
  // MakeColor isn't called, so the palette is gray, with one element per entry: 256 and not 768.
  // White at index 1 becomes 255.
  EXPECT_EQ(space->find(xl::PaletteData)->value.size(), 256u);
  EXPECT_EQ(space->find(xl::PaletteData)->value[1], 255);
  EXPECT_EQ(Attr(job.operators(xl::BeginRastPattern).at(0), xl::ColorMapping), 1);
  EXPECT_EQ(job.operators(xl::ReadRastPattern).at(0)->data,
            (std::vector<uint8_t>{0, 1, 0, 0, 1, 0, 0, 0}));
}

TEST_F(BrushesTest, SolidKindBrushesUseTheirSecondPaletteEntry) {
  MakeColor();
  // Hatch 0xFFFFFFFF marks the brush as solid, so its bitmap is never downloaded. The colour is
  // entry 1 of the table, 0x00443322 giving 22 33 44, and white when there is no table.
  const struct {
    std::vector<ULONG> palette;
    std::vector<double> rgb;
  } cases[] = {{{0x000000, 0x00443322}, {0x22, 0x33, 0x44}}, {{}, {255, 255, 255}}};
  for (const auto& c : cases) {
    StartPage();
    PatternBrush brush(BMF_1BPP, 8, 8, OneBitRows(), 0xFFFFFFFFu, c.palette);
    Fill(brush.get());
    const pxl::Job job = Take();
    EXPECT_EQ(Count(job, xl::BeginRastPattern), 0u);
    EXPECT_EQ(job.operators(xl::SetBrushSource).at(0)->find(xl::RGBColor)->value.elements, c.rgb);
  }
}

TEST_F(BrushesTest, ABrushWithoutMemoryPaintsTransparentWhite) {
  MakeColor();
  PatternBrush brush(BMF_1BPP, 8, 8, OneBitRows(), 6, {0x000000, 0xFFFFFF});
  // Switched on after the brush exists, so that the failure hits its realization during the fill
  // and not its creation.
  WinPlatFailBrushAllocations(TRUE);
  Fill(brush.get());
  const pxl::Job job = Take();
  EXPECT_EQ(Count(job, xl::BeginRastPattern), 0u);
  // TxMode 1 is transparent: together with the white source below, a failed realization still
  // counts as a successful fill, as Fill demands TRUE.
  EXPECT_EQ(Attr(job.operators(xl::SetPaintTxMode).back(), xl::TxMode), 1);
  EXPECT_EQ(job.operators(xl::SetBrushSource).at(0)->find(xl::RGBColor)->value.elements,
            (std::vector<double>{255, 255, 255}));
}

// A 4-bit pattern goes as a 4-bit image does: indices into a palette of
// 16 colours (grays on a mono device), the entries it lacks black.
TEST_F(BrushesTest, FourBitPatternsCarryASixteenEntryPalette) {
  // Three pixels a row (two bytes, the last nibble a pad), two rows.
  const std::vector<BYTE> rows{0x12, 0x30, 0xAA, 0xAA, 0x21, 0x00, 0xAA, 0xAA};
  const std::vector<ULONG> palette{0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "mono");
    Settings()->LanguageWord = colour ? 0x8004 : 4;
    StartPage();
    PatternBrush brush(BMF_4BPP, 3, 2, rows, 6, palette);
    Fill(brush.get());
    const pxl::Job job = Take();
    const pxl::Item* space = job.operators(xl::SetColorSpace).back();
    EXPECT_EQ(Attr(space, xl::ColorSpace), colour ? kSpaceRGB : kSpaceGray);
    ASSERT_NE(space->find(xl::PaletteData), nullptr);
    const std::vector<double>& data = space->find(xl::PaletteData)->value.elements;
    // Sixteen entries take 48 elements as RGB and 16 as gray. Elements 3 to 5 are entry 1 (red)
    // and 9 to 11 are entry 3 (blue). The palette given has four entries, so the last three
    // elements come from the black filling in both modes.
    ASSERT_EQ(data.size(), colour ? 48u : 16u);
    if (colour) {
      EXPECT_EQ(std::vector<double>(data.begin() + 3, data.begin() + 6),
                (std::vector<double>{255, 0, 0}));
      EXPECT_EQ(std::vector<double>(data.begin() + 9, data.begin() + 12),
                (std::vector<double>{0, 0, 255}));
    } else {
      EXPECT_EQ(data[2], GrayOfColor(pdev(), 0x00FF00));
    }
    EXPECT_EQ(std::vector<double>(data.end() - 3, data.end()), (std::vector<double>{0, 0, 0}));
    const pxl::Item* begin = job.operators(xl::BeginRastPattern).at(0);
    EXPECT_EQ(Attr(begin, xl::ColorMapping), 1);
    EXPECT_EQ(Attr(begin, xl::ColorDepth), 1);
    EXPECT_EQ(Attr(begin, xl::SourceWidth), 3);
    EXPECT_EQ(job.operators(xl::ReadRastPattern).at(0)->data,
              (std::vector<uint8_t>{0x12, 0x30, 0, 0, 0x21, 0x00, 0, 0}));
    EXPECT_EQ(Count(job, xl::SetBrushSource), 1u);
  }
}

TEST_F(BrushesTest, AWrappedIdCounterSkipsNoneAndThePatternHeld) {
  // The counter holds the id to be given next. The first brush takes 0xFFFF, and the counter then
  // wraps: 0 means no id, and 1 is the pattern held as LastPatternId, so the second brush gets 2.
  // The order of the two realizations below matters.
  pdev()->NextPatternId = 0xFFFF;
  pdev()->LastPatternId = 1;
  PatternBrush a(BMF_1BPP, 8, 8, OneBitRows(), 6, {0, 0xFFFFFF});
  PatternBrush b(BMF_1BPP, 8, 8, OneBitRows(), 6, {0, 0xFFFFFF});
  ASSERT_NE(BRUSHOBJ_pvGetRbrush(a.get()), nullptr);
  ASSERT_NE(BRUSHOBJ_pvGetRbrush(b.get()), nullptr);
  EXPECT_EQ(static_cast<const RealizedBrush*>(a.get()->pvRbrush)->PatternId, 0xFFFF);
  EXPECT_EQ(static_cast<const RealizedBrush*>(b.get()->pvRbrush)->PatternId, 2);
}

TEST_F(BrushesTest, PatternSurfacesThatDontHoldTheirRowsAreRefused) {
  BYTE bits[32] = {};
  // Each case breaks one rule. Eight rows of 4 bytes need 32, not 28. Eight 8-bit pixels need 8
  // bytes, as do two 32-bit ones, against a stride of 4. In those two stride cases the byte count
  // is large enough, so the stride itself has to be checked.
  const struct {
    const char* what;
    ULONG format;
    LONG cx, cy, delta;
    ULONG bytes;
  } cases[] = {
      {"fewer bytes than rows", BMF_1BPP, 8, 8, 4, 28},
      {"a stride shorter than a row", BMF_8BPP, 8, 4, 4, 32},
      {"a 32-bit row longer than the stride", BMF_32BPP, 2, 2, 4, 32},
      {"no width", BMF_1BPP, 0, 8, 4, 32},
      {"negative height", BMF_1BPP, 8, -1, 4, 32},
      {"a compressed format", 7, 8, 8, 4, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SURFOBJ pattern{};
    pattern.sizlBitmap = {c.cx, c.cy};
    pattern.iBitmapFormat = c.format;
    pattern.pvBits = pattern.pvScan0 = bits;
    pattern.lDelta = c.delta;
    pattern.cjBits = c.bytes;
    pattern.fjBitmap = BMF_TOPDOWN;
    BRUSHOBJ* brush = WinPlatCreatePatternBrush(Realize, nullptr, &pattern, nullptr, 6);
    // Called directly, not through the engine, so the return value can be seen. A refusal must
    // also leave nothing attached to the brush.
    EXPECT_EQ(RealizeBrushPattern(brush, nullptr, &pattern, nullptr, nullptr, 6, pdev()), FALSE);
    EXPECT_EQ(brush->pvRbrush, nullptr);
    WinPlatDeleteBrush(brush);
  }
}

TEST_F(BrushesTest, RealizedBlockHoldsHeaderBitsAndPalette) {
  PatternBrush brush(BMF_1BPP, 8, 8, OneBitRows(), 3, {0x000010, 0x000020, 0x000030});
  ASSERT_NE(BRUSHOBJ_pvGetRbrush(brush.get()), nullptr);
  const auto* r = static_cast<const RealizedBrush*>(brush.get()->pvRbrush);
  EXPECT_EQ(r->Width, 8u);
  EXPECT_EQ(r->Height, 8u);
  EXPECT_EQ(r->Stride, 4u);
  EXPECT_EQ(r->Kind, 10u);
  EXPECT_EQ(r->PaletteCount, 3u);
  // The block is laid out as header, then bits, then palette: eight rows of stride 4 put the
  // palette 32 bytes after the header. All three colours are kept, although one-bit pixels can
  // reach just two.
  EXPECT_EQ(r->PaletteOffset, sizeof(RealizedBrush) + 32);
  EXPECT_EQ(BrushPalette(r)[2], 0x30u);
  // As the counter names the next id, 1001 after a single realization means that this brush took
  // 1000.
  EXPECT_EQ(pdev()->NextPatternId, 1001);
}

}  // namespace
