// The watermark as the printer receives it: the font header and characters
// once per job, the text placed and turned on every page (or the first
// only), RemoveFont once at the end, and a job whose glyph server fails in
// any way printing as if it had no watermark.
#include "jobproc/watermark/watermark_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "graphics/text/softfont/softfont_format.h"
#include "jobproc/sort/sort_files.h"
#include "support/job_printer.h"
#include "support/test_fonts.h"
#include "tools/pxldump/pxl_job.h"
#include "winplat/gdi_text.h"
#include "winplat/rpc.h"

namespace {

namespace fs = std::filesystem;

// ---- a glyph source of the test's own ----

// Every glyph but the space is 8 by 3 pixels, its rows the code and the row
// number; the cell increment is 10 pixels along the font's escapement.
struct FakeGlyphs {
  int calls = 0;
  LONG_PTR escapement = 0;
  LONG_PTR height = 0;
  int failAtCall = -1;  // this call and every later one answer -1
};
FakeGlyphs g_fake;

bool FakeFails() {
  return g_fake.failAtCall >= 0 && ++g_fake.calls > g_fake.failAtCall;
}

void FakeMetrics(ULONG_PTR code, GlyphMetricsRecord* m) {
  *m = GlyphMetricsRecord{};
  const double a = static_cast<double>(g_fake.escapement % 3600) / 10.0 * M_PI / 180.0;
  m->CellIncX = static_cast<SHORT>(std::lround(10 * std::cos(a)));
  m->CellIncY = static_cast<SHORT>(std::lround(10 * std::sin(a)));
  if (code == u' ') return;
  m->BlackBoxX = 8;
  m->BlackBoxY = 3;
  m->OriginX = 1;
  m->OriginY = 3;
}

LONG_PTR FakeCreateFont(GlyphSource*, LONG_PTR height, LONG_PTR, LONG_PTR escapement, LONG_PTR,
                        ULONG_PTR, const WCHAR*) {
  if (FakeFails()) return -1;
  g_fake.height = height;
  g_fake.escapement = escapement;
  return 1;
}
LONG_PTR FakeTextMetrics(GlyphSource*, GlyphTextMetrics* tm) {
  if (FakeFails()) return -1;
  *tm = GlyphTextMetrics{};
  tm->Height = 20;
  tm->Ascent = 16;
  tm->AveCharWidth = 9;
  return 1;
}
LONG FakeOutline(GlyphSource*, ULONG_PTR code, ULONG_PTR, GlyphMetricsRecord* m, DWORD* size,
                 BYTE** buffer, const GlyphMatrix*) {
  if (FakeFails()) return -1;
  FakeMetrics(code, m);
  const DWORD bytes = code == u' ' ? 0 : 12;
  if (*size == 0 || bytes == 0) {
    *size = 0;
    return static_cast<LONG>(bytes);
  }
  if (*size < bytes) return -1;
  *buffer = static_cast<BYTE*>(RpcUserAlloc(bytes));
  std::memset(*buffer, 0, bytes);
  for (int row = 0; row < 3; ++row) (*buffer)[row * 4] = static_cast<BYTE>(code + row);
  *size = bytes;
  return static_cast<LONG>(bytes);
}
LONG FakeOutlineSize(GlyphSource*, ULONG_PTR code, ULONG_PTR, GlyphMetricsRecord* m,
                     const GlyphMatrix*) {
  if (FakeFails()) return -1;
  FakeMetrics(code, m);
  return code == u' ' ? 0 : 12;
}
void FakeClose(GlyphSource*) {}

// ---- reading the job back ----

struct Op {
  BYTE op;
  const pxl::Item* item;
};

std::vector<Op> Operators(const pxl::Job& job) {
  std::vector<Op> ops;
  for (const pxl::Item& item : job.items)
    if (item.kind == pxl::ItemKind::Operator) ops.push_back(Op{item.op, &item});
  return ops;
}

size_t CountOp(const std::vector<Op>& ops, BYTE op) {
  size_t n = 0;
  for (const Op& o : ops) n += o.op == op ? 1 : 0;
  return n;
}

double Attr(const pxl::Item* item, BYTE id, size_t element = 0) {
  const pxl::Attribute* a = item->find(id);
  return a != nullptr && a->value.size() > element ? a->value[element] : -99999;
}

class WatermarkDrawingTest : public JobPrinterTest {
 protected:
  void SetUp() override {
    JobPrinterTest::SetUp();
    g_fake = FakeGlyphs{};
    plugin_.Answers("OEM_GetWmarkParamsEx", "0");
  }

  fs::path WindowsDir() const { return state_.Path() / "windows"; }
  void WriteIni(const std::string& entries) {
    fs::create_directories(WindowsDir());
    std::ofstream(WindowsDir() / "MODEL.INI", std::ios::trunc) << "[Watermarks]\n" << entries;
  }

  // A job on the printer whose settings select watermark `index` in the
  // output `language`, with the test's glyph source unless told otherwise.
  void Begin(WORD index, WORD language = 4, bool fakeGlyphs = true) {
    StartJob();
    DriverDevmode* s = Context()->Settings;
    s->WatermarkIndex = index;
    s->LanguageWord = language;
    s->Public.dmYResolution = 600;
    s->Public.dmPrintQuality = 600;
    // A page of 8 by 10 inches of printable area.
    Context()->Writer.Paper.PrintableWidth = 5760;
    Context()->Writer.Paper.PrintableHeight = 7200;
    if (!fakeGlyphs) return;
    GlyphSource& g = AsJob(job_)->Watermark->Glyphs;
    g.Bound = 1;
    g.Context = new GlyphContextHandle{};
    g.CreateFont = FakeCreateFont;
    g.TextMetrics = FakeTextMetrics;
    g.Outline = FakeOutline;
    g.OutlineSize = FakeOutlineSize;
    g.Close = FakeClose;
  }

  // `pages` pages and the end of the document; the job as the printer got it.
  pxl::Job Print(int pages) {
    for (int i = 0; i < pages; ++i) {
      EXPECT_TRUE(DrvSplStartPage(job_));
      Context()->Writer.DocumentPageCount = static_cast<DWORD>(i + 1);
      EXPECT_TRUE(DrvSplEndPage(job_));
    }
    EXPECT_TRUE(DrvSplEndDoc(job_));
    bytes_ = Output();
    const std::vector<uint8_t> data(bytes_.begin(), bytes_.end());
    const pxl::CheckResult check = pxl::CheckJob(data);
    EXPECT_TRUE(check.ok) << pxl::FormatFault(check.fault);
    pxl::Job job = pxl::ParseJob(data);
    EXPECT_TRUE(job.ok) << pxl::FormatFault(job.fault);
    return job;
  }

  std::string bytes_;
};

TEST_F(WatermarkDrawingTest, TextIsCentredOnItsPointAndTurnedByItsAngle) {
  // The reference point is the printable area's centre (2400, 3000) moved
  // by the definition's offset; "AB" is 20 pixels long, its baseline 6
  // pixels below the middle of its height.
  struct Case {
    const char* offset;  // x,y in 1/720 inch
    LONG angle;          // tenths of a degree
    LONG firstX, firstY, secondX, secondY;
  };
  const Case cases[] = {
      {"0,0", 0, 2390, 3006, 2400, 3006},
      {"720,-1440", 0, 2990, 1806, 3000, 1806},
      {"0,0", 900, 2406, 3010, 2406, 3000},
      {"0,0", 1800, 2410, 2994, 2400, 2994},
      {"0,0", 2700, 2394, 2990, 2394, 3000},
      // 45 degrees: increments (7, 7), w = 9, cos = sin = 0.7071, rounded.
      {"0,0", 450, 2398, 3011, 2405, 3004},
      {"-360,360", 450, 2098, 3311, 2105, 3304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " angle " << c.angle);
    if (job_ != nullptr) DrvSplClose(job_);
    job_ = nullptr;
    if (docOpen_) EndDocPrinter(printer_);
    std::u16string file = WideText(output_.string());
    DOC_INFO_1W info{nullptr, file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    docOpen_ = true;
    WriteIni(std::string("W=") + c.offset + ",0,0,0,0," + std::to_string(c.angle) +
             ",400,0,12,Arial,AB\n");
    Begin(1);
    const pxl::Job job = Print(1);
    const std::vector<Op> ops = Operators(job);
    std::vector<const pxl::Item*> cursors;
    for (const Op& o : ops)
      if (o.op == xl::SetCursor) cursors.push_back(o.item);
    ASSERT_EQ(cursors.size(), 2u);
    EXPECT_EQ(Attr(cursors[0], xl::Point, 0), c.firstX);
    EXPECT_EQ(Attr(cursors[0], xl::Point, 1), c.firstY);
    EXPECT_EQ(Attr(cursors[1], xl::Point, 0), c.secondX);
    EXPECT_EQ(Attr(cursors[1], xl::Point, 1), c.secondY);
    // The glyphs come turned: the font is made with the angle as its
    // escapement, at 12 points of 600 dpi.
    EXPECT_EQ(g_fake.escapement, c.angle);
    EXPECT_EQ(g_fake.height, 100);
  }
}

TEST_F(WatermarkDrawingTest, ColourAndRopByJobKindAndStyle) {
  // Red text: hue 0, saturation 1 (v 50), lightness 0.5 (v 0).
  WriteIni("W=0,0,0,0,50,0,0,400,0,12,Arial,A\n");
  struct Case {
    WORD language;
    BYTE rop;
    bool pattern;
    double gray;  // the brush's gray level, -1 for a colour brush
  };
  const Case cases[] = {
      {4, 236, false, -2},  // monochrome, merged with the page
      {0x8004, 252, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "language " << c.language);
    if (job_ != nullptr) DrvSplClose(job_);
    job_ = nullptr;
    if (docOpen_) EndDocPrinter(printer_);
    std::u16string file = WideText(output_.string());
    DOC_INFO_1W info{nullptr, file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    docOpen_ = true;
    Begin(1, c.language);
    const pxl::Job job = Print(1);
    const std::vector<Op> ops = Operators(job);
    const pxl::Item* rop = nullptr;
    const pxl::Item* pattern = nullptr;
    const pxl::Item* palette = nullptr;
    for (const Op& o : ops) {
      if (o.op == xl::SetROP) rop = o.item;
      if (o.op == xl::ReadRastPattern) pattern = o.item;
      if (o.op == xl::SetColorSpace && o.item->find(xl::PaletteData) != nullptr) palette = o.item;
    }
    ASSERT_NE(rop, nullptr);
    EXPECT_EQ(Attr(rop, xl::ROP3), c.rop);
    EXPECT_EQ(pattern != nullptr, c.pattern);
    if (c.pattern) {
      // The pattern's 64 bytes: F0F0 0000, E0E0 0000, 0E0F 0000, ...
      ASSERT_EQ(pattern->data.size(), 64u);
      EXPECT_EQ(pattern->data[0], 0xF0);
      EXPECT_EQ(pattern->data[2], 0x00);
      EXPECT_EQ(pattern->data[4], 0xE0);
      EXPECT_EQ(pattern->data[8], 0x0E);
      EXPECT_EQ(pattern->data[9], 0x0F);
      ASSERT_NE(palette, nullptr);
      EXPECT_EQ(palette->find(xl::PaletteData)->value.text(),
                std::string("\xFF\x00\x00\xFF\xFF\xFF", 6));
      EXPECT_EQ(CountOp(ops, xl::SetPaintTxMode), 1u);
      EXPECT_EQ(CountOp(ops, xl::SetSourceTxMode), 1u);
    } else {
      // The job's gray tables turn the red into a gray level.
      bool gray = false;
      for (const Op& o : ops)
        if (o.op == xl::SetBrushSource && o.item->find(xl::GrayLevel) != nullptr) gray = true;
      EXPECT_TRUE(gray);
    }
  }
}

TEST_F(WatermarkDrawingTest, FontAndCharactersOnceOverThreePages) {
  // "ABA B": A and B are downloaded once each, the space not at all.
  WriteIni("W=0,0,0,0,0,0,0,400,0,12,Arial,ABA B\n");
  Begin(1);
  const pxl::Job job = Print(3);
  const std::vector<Op> ops = Operators(job);
  EXPECT_EQ(CountOp(ops, xl::BeginFontHeader), 1u);
  EXPECT_EQ(CountOp(ops, xl::BeginChar), 1u);
  EXPECT_EQ(CountOp(ops, xl::EndChar), 1u);
  EXPECT_EQ(CountOp(ops, xl::RemoveFont), 1u);
  EXPECT_EQ(CountOp(ops, xl::SetFont), 3u);
  // Five characters a page, the space included.
  EXPECT_EQ(CountOp(ops, xl::Text), 15u);

  std::vector<const pxl::Item*> chars;
  const pxl::Item* header = nullptr;
  size_t headerAt = 0, removeAt = 0, lastPage = 0, firstText = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].op == xl::ReadChar) chars.push_back(ops[i].item);
    if (ops[i].op == xl::ReadFontHeader) header = ops[i].item, headerAt = i;
    if (ops[i].op == xl::RemoveFont) removeAt = i;
    if (ops[i].op == xl::EndPage) lastPage = i;
    if (ops[i].op == xl::Text && firstText == 0) firstText = i;
  }
  ASSERT_NE(header, nullptr);
  EXPECT_LT(headerAt, firstText);
  // Removed after the last page, before the session ends.
  EXPECT_GT(removeAt, lastPage);
  // The bitmap header: 256 characters at 600 by 600 dpi.
  const std::vector<uint8_t> h = header->data;
  ASSERT_EQ(h.size(), 24u);
  const std::vector<uint8_t> expected = {0, 0, 0x02, 0x75, 254,  0,    0x01, 0x00, 'B', 'R', 0, 0,
                                         0, 4, 0x02, 0x58, 0x02, 0x58, 0xFF, 0xFF, 0,   0,   0, 0};
  EXPECT_EQ(h, expected);
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(Attr(chars[0], xl::CharCode), 'A');
  EXPECT_EQ(Attr(chars[1], xl::CharCode), 'B');
  EXPECT_EQ(Attr(chars[0], xl::CharDataSize), 13);
  // Class 0: left 1, top 3, 8 by 3, one byte a row.
  const std::vector<uint8_t> a = {0, 0, 0, 1, 0, 3, 0, 8, 0, 3, 'A', 'A' + 1, 'A' + 2};
  EXPECT_EQ(chars[0]->data, a);
  // The font name of every font operator.
  for (const Op& o : ops)
    if (o.op == xl::BeginFontHeader || o.op == xl::BeginChar || o.op == xl::SetFont ||
        o.op == xl::RemoveFont) {
      EXPECT_EQ(o.item->find(xl::FontName)->value.text(), "WaterMarkFnt0000");
    }
}

TEST_F(WatermarkDrawingTest, RepeatedLettersAreDrawnRightAfterTheFirst) {
  WriteIni("W=0,0,0,0,0,0,0,400,0,12,Arial,ABA\n");
  Begin(1);
  const pxl::Job job = Print(1);
  const std::vector<Op> ops = Operators(job);
  std::vector<std::pair<double, std::string>> drawn;
  double x = 0;
  for (const Op& o : ops) {
    if (o.op == xl::SetCursor) x = Attr(o.item, xl::Point, 0);
    if (o.op == xl::Text) drawn.emplace_back(x, o.item->find(xl::TextData)->value.text());
  }
  // "ABA" is 30 pixels long from 2385: A at 2385 and 2405, B at 2395.
  const std::vector<std::pair<double, std::string>> expected = {
      {2385, "A"}, {2405, "A"}, {2395, "B"}};
  EXPECT_EQ(drawn, expected);
}

TEST_F(WatermarkDrawingTest, FirstPageOnlyKeepsTheFontDefined) {
  WriteIni("W=0,0,0,0,0,0,0,400,0,12,Arial,AB\n");
  Begin(1);
  Context()->Settings->Setting73 = 1;
  const pxl::Job job = Print(3);
  const std::vector<Op> ops = Operators(job);
  EXPECT_EQ(CountOp(ops, xl::BeginFontHeader), 1u);
  EXPECT_EQ(CountOp(ops, xl::Text), 2u);
  EXPECT_EQ(CountOp(ops, xl::RemoveFont), 1u);
  size_t firstEnd = 0;
  for (size_t i = 0; i < ops.size(); ++i)
    if (ops[i].op == xl::EndPage) {
      firstEnd = i;
      break;
    }
  for (size_t i = firstEnd; i < ops.size(); ++i) EXPECT_NE(ops[i].op, xl::Text);
}

TEST_F(WatermarkDrawingTest, FontsPerPageGoThroughOneSlot) {
  WriteIni("W=0,0,0,0,0,0,0,400,0,12,Arial,ABA\n");
  Begin(1);
  Context()->Settings->FeatureFlags |= kWatermarkFontsPerPage;
  const pxl::Job job = Print(2);
  const std::vector<Op> ops = Operators(job);
  // The header once; each page: A and B into code 65, then 65 emptied.
  EXPECT_EQ(CountOp(ops, xl::BeginFontHeader), 1u);
  EXPECT_EQ(CountOp(ops, xl::ReadChar), 6u);
  for (const Op& o : ops) {
    if (o.op == xl::ReadChar) {
      EXPECT_EQ(Attr(o.item, xl::CharCode), kWatermarkPageSlotCode);
    }
    if (o.op == xl::Text) {
      EXPECT_EQ(o.item->find(xl::TextData)->value.text(), "A");
    }
  }
  std::vector<size_t> sizes;
  for (const Op& o : ops)
    if (o.op == xl::ReadChar) sizes.push_back(static_cast<size_t>(Attr(o.item, xl::CharDataSize)));
  EXPECT_EQ(sizes, (std::vector<size_t>{13, 13, 10, 13, 13, 10}));
}

TEST_F(WatermarkDrawingTest, NothingWithoutASelectionOrForAnotherOutput) {
  WriteIni("W=0,0,0,0,0,0,0,400,0,12,Arial,AB\n");
  struct Case {
    WORD index;
    WORD language;
  };
  const Case cases[] = {{0, 4}, {2, 4}, {1, 16}, {1, 0x8010}, {1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " language " << c.language);
    if (job_ != nullptr) DrvSplClose(job_);
    job_ = nullptr;
    if (docOpen_) EndDocPrinter(printer_);
    std::u16string file = WideText(output_.string());
    DOC_INFO_1W info{nullptr, file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    docOpen_ = true;
    Begin(c.index, c.language);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(DrvSplStartPage(job_));
      ASSERT_TRUE(DrvSplEndPage(job_));
    }
    ASSERT_TRUE(DrvSplEndDoc(job_));
    const std::string out = Output();
    EXPECT_EQ(out.find("WaterMarkFnt"), std::string::npos);
    EXPECT_EQ(g_fake.height, 0);
  }
}

TEST_F(WatermarkDrawingTest, AGlyphFailureAtAnyCallLeavesThePageUntouched) {
  WriteIni("W=0,0,0,0,0,0,0,400,0,12,Arial,AB\n");
  // Without a watermark.
  Begin(0);
  Print(2);
  const std::string plain = bytes_;
  // The first page makes 13 glyph calls: font (3), two characters (4), the
  // font again (3), two metrics and the text metrics (3).
  for (int fail = 0; fail < 13; ++fail) {
    SCOPED_TRACE(testing::Message() << "failing from call " << fail);
    DrvSplClose(job_);
    job_ = nullptr;
    std::u16string file = WideText(output_.string());
    DOC_INFO_1W info{nullptr, file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    docOpen_ = true;
    Begin(1);
    g_fake = FakeGlyphs{};
    g_fake.failAtCall = fail;
    Print(2);
    EXPECT_EQ(bytes_, plain);
  }
}

int KeepBytes(void*, const BYTE*, DWORD) {
  return 1;
}

TEST_F(WatermarkDrawingTest, RecordedJobBracketsTheDefinitionWithTags) {
  WriteIni("W=0,0,0,0,0,0,0,400,0,12,Arial,AB\n");
  Begin(1);
  JobContext* context = Context();
  WatermarkContext* wm = AsJob(job_)->Watermark;
  // A job recorded for reordering, its watermark drawn page by page.
  context->Layout.FlagsWord = 1;
  SortJobContext sort{context->SortFiles, &context->Layout, KeepBytes, context, context};
  ASSERT_EQ(OpenSortFiles(&sort), 1);
  WatermarkEndPage(context, wm);
  WatermarkEndPage(context, wm);
  UndefineWatermark(context, wm);
  // Undefined twice: the second time there is nothing to remove.
  UndefineWatermark(context, wm);
  std::string path;
  for (const WCHAR* p = context->SortFiles->IndexPath; *p != 0; ++p)
    path += *p == u'\\' ? '/' : static_cast<char>(*p);
  std::ifstream in(path, std::ios::binary);
  const std::string index{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  CloseSortFiles(&sort);
  context->Layout.FlagsWord = 0;
  ASSERT_EQ(index.size() % sizeof(TagRecord), 0u);
  std::vector<std::pair<int32_t, int32_t>> tags;
  for (size_t at = 0; at < index.size(); at += sizeof(TagRecord)) {
    TagRecord r;
    std::memcpy(&r, index.data() + at, sizeof r);
    tags.emplace_back(r.TagType, r.Value);
  }
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {TagWatermarkHeader, 1}, {TagEndOfSection, 0},    {TagWatermarkHeader, 1},
      {TagEndOfSection, 0},    {TagWatermarkFooter, 1}, {TagEndOfSection, 0}};
  EXPECT_EQ(tags, expected);
  EXPECT_EQ(wm->Defined, 0);
  EXPECT_EQ(wm->FontDownloaded, 0);
}

TEST_F(WatermarkDrawingTest, AChangedGeometryRemovesTheFontAndTakesTheNextId) {
  WriteIni("W=0,0,0,0,0,0,0,400,0,12,Arial,AB\n");
  Begin(1);
  JobContext* context = Context();
  WatermarkContext* wm = AsJob(job_)->Watermark;
  // A page layout: scale 1000 of 1000, then 707, then 1000 again.
  const LONG scales[] = {1000, 707, 1000};
  const LONG ids[] = {1, 2, 1};
  // Bitmap glyphs are made at the page's scale: 100 pixels at 707/1000.
  const LONG heights[] = {100, 70, 100};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(DrvSplStartPage(job_));
    // The job keeps its pages per side across the snapshots.
    AsJob(job_)->SavedPagesPerSide = 1;
    context->Layout.ScaleUnit = 1000;
    context->Layout.Placement.ScaleX = scales[i];
    context->Layout.Placement.ScaleY = scales[i];
    ASSERT_TRUE(DrvSplEndPage(job_));
    EXPECT_EQ(wm->GeometryId, ids[i]);
    EXPECT_EQ(wm->Defined, 1);
    EXPECT_EQ(g_fake.height, heights[i]);
  }
  ASSERT_TRUE(DrvSplEndDoc(job_));
  const std::string out = Output();
  const std::vector<uint8_t> data(out.begin(), out.end());
  const pxl::CheckResult check = pxl::CheckJob(data);
  EXPECT_TRUE(check.ok) << pxl::FormatFault(check.fault);
  const pxl::Job job = pxl::ParseJob(data);
  const std::vector<Op> ops = Operators(job);
  EXPECT_EQ(CountOp(ops, xl::BeginFontHeader), 3u);
  EXPECT_EQ(CountOp(ops, xl::RemoveFont), 3u);
  // Every header after the first comes after a RemoveFont.
  int defined = 0;
  for (const Op& o : ops) {
    if (o.op == xl::BeginFontHeader) {
      EXPECT_EQ(defined, 0);
      ++defined;
    }
    if (o.op == xl::RemoveFont) --defined;
  }
}

TEST_F(WatermarkDrawingTest, GeometryOnlyCountsWithALayout) {
  Begin(0);
  JobContext* context = Context();
  WatermarkContext* wm = AsJob(job_)->Watermark;
  context->Layout.PagesPerSide = -1;
  context->Layout.Placement.ScaleX = 500;
  EXPECT_EQ(WatermarkGeometryChanged(context, wm), 0);
  context->Layout.PagesPerSide = 2;
  EXPECT_EQ(WatermarkGeometryChanged(context, wm), 1);
  EXPECT_EQ(WatermarkGeometryChanged(context, wm), 0);
  context->Layout.Placement.Rotation = 90;
  EXPECT_EQ(WatermarkGeometryChanged(context, wm), 1);
  EXPECT_EQ(wm->LastKey.ScaleX, 500);
  EXPECT_EQ(wm->LastKey.Rotation, 90);
}

// Stands for the outline font: a header the stream reader accepts, under
// the watermark font's name.
int g_outlineDownloads = 0;
int FakeOutlineDownload(JobContext* context, WatermarkDefinition*) {
  ++g_outlineDownloads;
  std::memcpy(context->WatermarkFontName, kWatermarkFontName, kWatermarkFontNameLength);
  const std::array<BYTE, kBitmapFontHeaderSize> header = BuildBitmapFontHeader(0, 600, 600);
  XLBeginFontHeader(&context->Writer, context->WatermarkFontName, kWatermarkFontNameLength, 0);
  XLReadFontHeader(&context->Writer, static_cast<WORD>(header.size()));
  XLWriteEmbeddedData(&context->Writer, header.data(), static_cast<DWORD>(header.size()));
  XLOperator(&context->Writer, xl::EndFontHeader);
  return 1;
}

TEST_F(WatermarkDrawingTest, OutlineFontIsTurnedByTheCharacterAngle) {
  WriteIni("W=0,0,0,0,0,0,450,400,0,12,Arial,AB\n");
  Begin(1);
  Context()->Settings->DownloadMode = 1;
  g_outlineDownloads = 0;
  const WatermarkTrueTypeDownload before = SetWatermarkTrueTypeDownload(FakeOutlineDownload);
  const pxl::Job job = Print(3);
  SetWatermarkTrueTypeDownload(before);
  const std::vector<Op> ops = Operators(job);
  // The outline font is downloaded once and removed once; no characters
  // come from the glyph server.
  EXPECT_EQ(g_outlineDownloads, 1);
  EXPECT_EQ(CountOp(ops, xl::BeginFontHeader), 1u);
  EXPECT_EQ(CountOp(ops, xl::ReadChar), 0u);
  EXPECT_EQ(CountOp(ops, xl::RemoveFont), 1u);
  size_t angles = 0;
  for (const Op& o : ops)
    if (o.op == xl::SetCharAngle) {
      ++angles;
      EXPECT_EQ(Attr(o.item, xl::CharAngle), 45);
    }
  EXPECT_EQ(angles, 3u);
  EXPECT_EQ(CountOp(ops, xl::Text), 6u);
  // Outlines are not made at the glyph server: the font is asked for with
  // the angle only for its metrics.
  EXPECT_EQ(g_fake.escapement, 450);
}

TEST_F(WatermarkDrawingTest, AnOutlineFontThatCannotBeSentIsNotDrawn) {
  WriteIni("W=0,0,0,0,0,0,450,400,0,12,Arial,AB\n");
  Begin(0);
  Print(2);
  const std::string plain = bytes_;
  DrvSplClose(job_);
  job_ = nullptr;
  std::u16string file = WideText(output_.string());
  DOC_INFO_1W info{nullptr, file.data(), nullptr};
  ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
  docOpen_ = true;
  Begin(1);
  Context()->Settings->DownloadMode = 1;
  const WatermarkTrueTypeDownload before =
      SetWatermarkTrueTypeDownload([](JobContext*, WatermarkDefinition*) { return 0; });
  Print(2);
  SetWatermarkTrueTypeDownload(before);
  EXPECT_EQ(bytes_, plain);
}

TEST_F(WatermarkDrawingTest, BitmapGlyphsUnlessTheModelAsksForOutlines) {
  Begin(0);
  WatermarkDefinition d{};
  d.Face[0] = u'A';
  // This model's description names no watermark font type: bitmaps unless
  // the settings download outlines.
  EXPECT_TRUE(UsesBitmapGlyphs(Context(), d));
  Context()->Settings->DownloadMode = 1;
  EXPECT_FALSE(UsesBitmapGlyphs(Context(), d));
  d.Face[0] = u'@';
  EXPECT_TRUE(UsesBitmapGlyphs(Context(), d));
}

}  // namespace

namespace {

// ---- the glyph server stand-in ----

// How the server behaves and what the job's stream then is: the plain
// stream of the job without a watermark, or the one a well-behaved server
// gives.
struct ServerCase {
  const char* name;
  bool installed;
  const char* control;
  bool watermarked;
};

void PrintTo(const ServerCase& c, std::ostream* os) {
  *os << c.name;
}

class WatermarkServerTest : public WatermarkDrawingTest,
                            public ::testing::WithParamInterface<ServerCase> {
 protected:
  void TearDown() override {
    ::unsetenv("GLYPHSRV_CONTROL");
    WatermarkDrawingTest::TearDown();
    if (module_ != nullptr) FreeLibrary(module_);
  }
  static bool HaveLiberation() {
    return fs::exists("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
  }
  // A job processor module (the fixture module under our name) with the
  // server beside it when asked for: the job starts the server from there.
  void InstallServer(bool withServer, const char* control) {
    if (control != nullptr)
      ::setenv("GLYPHSRV_CONTROL", control, 1);
    else
      ::unsetenv("GLYPHSRV_CONTROL");
    fs::path dir = state_.Path() / "jobdriver";
    fs::create_directories(dir);
    fs::copy_file(fs::path(DRV_BUILD_DIR) / "tests/fixtures/FIXTUREqe.DLL", dir / "MELSKOqe.DLL");
    if (withServer)
      fs::copy_file(fs::path(DRV_BUILD_DIR) / "modules/KVWMRK__.DLL", dir / "KVWMRK__.DLL");
    module_ = LoadLibraryW(WideText((dir / "MELSKOqe.DLL").string()).c_str());
    ASSERT_NE(module_, nullptr);
    SetLibraryModuleInstance(module_);
  }
  // A fresh job on the same printer, into a fresh output.
  void Again() {
    DrvSplClose(job_);
    job_ = nullptr;
    std::u16string file = WideText(output_.string());
    DOC_INFO_1W info{nullptr, file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    docOpen_ = true;
  }
  HMODULE module_ = nullptr;
};

TEST_P(WatermarkServerTest, JobPrintsWhateverTheServerDoes) {
  const ServerCase& c = GetParam();
  if (!HaveLiberation()) GTEST_SKIP() << "fonts-liberation is not installed";
  WriteIni("W=0,0,0,0,0,0,450,700,0,36,Arial,AB A\n");
  // The stream without a watermark.
  Begin(0, 4, false);
  Print(3);
  const std::string plain = bytes_;

  InstallServer(c.installed, c.control);
  Again();
  Begin(1, 4, false);
  const pxl::Job job = Print(3);
  const std::vector<Op> ops = Operators(job);
  if (!c.watermarked) {
    EXPECT_EQ(bytes_, plain);
    return;
  }
  EXPECT_NE(bytes_, plain);
  EXPECT_EQ(CountOp(ops, xl::BeginFontHeader), 1u);
  EXPECT_EQ(CountOp(ops, xl::RemoveFont), 1u);
  // Each distinct character once, in ascending order (the server gives
  // the space a blank pixel); four characters on each of three pages.
  std::vector<double> codes;
  for (const Op& o : ops)
    if (o.op == xl::ReadChar) codes.push_back(Attr(o.item, xl::CharCode));
  EXPECT_EQ(codes, (std::vector<double>{' ', 'A', 'B'}));
  EXPECT_EQ(CountOp(ops, xl::Text), 12u);
  // The server's glyphs: a 36-point A at 600 dpi is some 250 pixels across
  // its box, turned 45 degrees.
  for (const Op& o : ops)
    if (o.op == xl::ReadChar && Attr(o.item, xl::CharCode) == 'A') {
      ASSERT_GE(o.item->data.size(), 10u);
      const int width = o.item->data[6] << 8 | o.item->data[7];
      const int height = o.item->data[8] << 8 | o.item->data[9];
      EXPECT_GT(width, 150);
      EXPECT_GT(height, 150);
    }
}

const ServerCase kServers[] = {
    {"Serves", true, nullptr, true},
    {"ListensLateButInTime", true, "late=900", true},
    {"Absent", false, nullptr, false},
    {"NeverListens", true, "nolisten", false},
    {"RefusesOpen", true, "refuse-open", false},
    {"DiesAtOpen", true, "die=0", false},
    {"DiesAtCreateFont", true, "die=1", false},
    {"DiesAtTheFirstGlyph", true, "die=4", false},
    {"DiesAtTheLayout", true, "die=10", false},
    {"HangsInCreateFont", true, "hang=1", false},
    {"HangsInGlyphOutline", true, "hang=3", false},
    {"HangsInTheLayout", true, "hang=4", false},
    {"ShortByteCount", true, "hostile=short", false},
    {"MoreThanTheBuffer", true, "hostile=long", false},
    {"HugeWidth", true, "hostile=wide", false},
    {"NegativeMetrics", true, "hostile=negative", false},
};

INSTANTIATE_TEST_SUITE_P(Servers, WatermarkServerTest, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// ---- the record-stream watermark ----

namespace {

// A sink that keeps the device records it is given.
struct RecordSink {
  std::vector<BYTE> bytes;
  static BOOL Take(ULONG_PTR user, const BYTE* data, DWORD count, DWORD* taken) {
    auto* sink = reinterpret_cast<RecordSink*>(user);
    sink->bytes.insert(sink->bytes.end(), data, data + count);
    *taken = count;
    return TRUE;
  }
};

struct DeviceRecordRead {
  WORD kind;
  std::vector<BYTE> body;
};

uint32_t LE32(const std::vector<BYTE>& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
         static_cast<uint32_t>(b[at + 3]) << 24;
}
int32_t SLE32(const std::vector<BYTE>& b, size_t at) {
  return static_cast<int32_t>(LE32(b, at));
}

std::vector<DeviceRecordRead> Records(const std::vector<BYTE>& bytes) {
  std::vector<DeviceRecordRead> out;
  size_t at = 0;
  while (at + 6 <= bytes.size()) {
    const WORD kind = static_cast<WORD>(bytes[at] | bytes[at + 1] << 8);
    const uint32_t length = LE32(bytes, at + 2);
    EXPECT_LE(at + 6 + length, bytes.size());
    if (at + 6 + length > bytes.size()) break;
    out.push_back({kind, std::vector<BYTE>(bytes.begin() + at + 6,
                                           bytes.begin() + at + 6 + length)});
    at += 6 + length;
  }
  EXPECT_EQ(at, bytes.size());
  return out;
}

constexpr const char* kLiberationSans =
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
const MAT2 kUnturned{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

class WatermarkDrawingGdiTest : public WatermarkDrawingTest {
 protected:
  void SetUp() override {
    WatermarkDrawingTest::SetUp();
    std::ifstream in(kLiberationSans, std::ios::binary);
    const std::vector<uint8_t> face{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(face.size(), 1000u) << "fonts-liberation is not installed";
    ASSERT_TRUE(fonts_.Ok());
    fonts_.Add("liberation/LiberationSans-Regular.ttf", face);
  }
  void TearDown() override {
    if (job_ != nullptr) AsJob(job_)->Sink = nullptr;
    WatermarkDrawingTest::TearDown();
  }
  // A record-stream job with device records going to `sink_`.
  void BeginRecords(const std::string& ini, bool withSink = true) {
    WriteIni(ini);
    Begin(1, 0x4008, false);
    if (withSink) AsJob(job_)->Sink = &sinkRecord_;
  }

  // The glyph of `c` as a device context of the printer renders it at
  // `em` pixels turned by `angle`.
  struct Glyph {
    GLYPHMETRICS metrics{};
    std::vector<BYTE> bits;
    WORD index = 0;
  };
  static Glyph Render(char16_t c, LONG em, LONG angle, TEXTMETRICW* tm) {
    Glyph g;
    HDC dc = CreateDCW(u"winspool", u"P", nullptr, nullptr);
    EXPECT_NE(dc, nullptr);
    HFONT font = CreateFontW(-em, 0, angle, angle, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0,
                             u"Arial");
    SelectObject(dc, font);
    const DWORD size = GetGlyphOutlineW(dc, c, GGO_BITMAP, &g.metrics, 0, nullptr, &kUnturned);
    EXPECT_NE(size, GDI_ERROR);
    g.bits.resize(size);
    if (size != 0) {
      EXPECT_EQ(GetGlyphOutlineW(dc, c, GGO_BITMAP, &g.metrics, size, g.bits.data(), &kUnturned),
                size);
    }
    const WCHAR text[1] = {c};
    GetGlyphIndicesW(dc, text, 1, &g.index, 0);
    if (tm != nullptr) GetTextMetricsW(dc, tm);
    DeleteDC(dc);
    DeleteObject(font);
    return g;
  }

  fonttest::FontFolder fonts_;
  RecordSink sink_;
  OutputSink sinkRecord_{reinterpret_cast<ULONG_PTR>(&sink_), RecordSink::Take};
};

TEST_F(WatermarkDrawingGdiTest, ColourGlyphsAndPositionsCentredAndTurned) {
  // Red "A B" of 12 points at 600 dpi: an em of 100 pixels; the space has
  // no bitmap but moves the pen.
  for (LONG angle : {0, 450}) {
    SCOPED_TRACE(angle);
    if (job_ != nullptr) {
      AsJob(job_)->Sink = nullptr;
      DrvSplClose(job_);
    }
    job_ = nullptr;
    sink_.bytes.clear();
    BeginRecords("W=0,0,0,0,50,0," + std::to_string(angle) + ",700,1,12,Arial,A B\n");
    WatermarkEndPage(Context(), AsJob(job_)->Watermark);
    const std::vector<DeviceRecordRead> records = Records(sink_.bytes);
    ASSERT_EQ(records.size(), 4u);

    // The colour: red in the low byte.
    EXPECT_EQ(records[0].kind, kWatermarkColourRecord);
    ASSERT_EQ(records[0].body.size(), 88u);
    EXPECT_EQ(LE32(records[0].body, 0), 0x8800u);
    EXPECT_EQ(LE32(records[0].body, 4), 0u);
    EXPECT_EQ(LE32(records[0].body, 8), 0x0000FFu);
    for (size_t i = 12; i < 88; ++i) EXPECT_EQ(records[0].body[i], 0) << i;

    // Normal weight, upright, whatever the definition's weight and italic.
    TEXTMETRICW tm{};
    const Glyph a = Render(u'A', 100, angle, &tm);
    const Glyph space = Render(u' ', 100, angle, nullptr);
    const Glyph b = Render(u'B', 100, angle, nullptr);
    const Glyph* drawn[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const DeviceRecordRead& r = records[1 + i];
      const Glyph& g = *drawn[i];
      EXPECT_EQ(r.kind, kWatermarkGlyphRecord);
      const uint32_t width = (g.metrics.gmBlackBoxX + 7) / 8 * 8;
      const uint32_t height = g.metrics.gmBlackBoxY;
      const uint32_t data = width / 8 * height;
      ASSERT_EQ(r.body.size(), 26u + data);
      EXPECT_EQ(LE32(r.body, 0), 0u);
      EXPECT_EQ(LE32(r.body, 4), data);
      EXPECT_EQ(LE32(r.body, 8), 0u);
      EXPECT_EQ(r.body[12] | r.body[13] << 8, i == 0 ? 'A' : 'B');
      EXPECT_EQ(LE32(r.body, 14), g.index);
      EXPECT_EQ(LE32(r.body, 18), width);
      EXPECT_EQ(LE32(r.body, 22), height);
      const uint32_t from = (g.metrics.gmBlackBoxX + 31) / 32 * 4;
      for (uint32_t y = 0; y < height; ++y)
        EXPECT_EQ(std::memcmp(r.body.data() + 26 + y * (width / 8), g.bits.data() + y * from,
                              width / 8),
                  0)
            << "row " << y;
    }

    // The start: the text's middle on the page centre (2400, 3000), its
    // start turned by the angle; each bitmap placed by its top left.
    const DeviceRecordRead& t = records[3];
    EXPECT_EQ(t.kind, kWatermarkTextRecord);
    ASSERT_EQ(t.body.size(), 12u + 24u);
    const double rad = angle / 10.0 * M_PI / 180.0;
    const double sumX = a.metrics.gmCellIncX + space.metrics.gmCellIncX + b.metrics.gmCellIncX;
    const double sumY = a.metrics.gmCellIncY + space.metrics.gmCellIncY + b.metrics.gmCellIncY;
    const double w = std::trunc(std::hypot(sumX, sumY) / 2);
    const double v = tm.tmHeight / 2 - tm.tmAscent;
    const LONG startX = 2400 + std::lround(-(std::cos(rad) * w + std::sin(rad) * v));
    const LONG startY = 3000 + std::lround(-(std::cos(rad) * v - std::sin(rad) * w));
    if (angle == 0) {
      // Liberation Sans: 'A', ' ' and 'B' advance 67, 28 and 67 pixels;
      // ascent 91, descent 21.
      EXPECT_EQ(startX, 2400 - 81);
      EXPECT_EQ(startY, 3000 + 35);
    }
    EXPECT_EQ(SLE32(t.body, 0), startX);
    EXPECT_EQ(SLE32(t.body, 4), startY);
    EXPECT_EQ(LE32(t.body, 8), 2u);
    const LONG bPenX = startX + a.metrics.gmCellIncX + space.metrics.gmCellIncX;
    const LONG bPenY = startY - a.metrics.gmCellIncY - space.metrics.gmCellIncY;
    EXPECT_EQ(SLE32(t.body, 12), startX + a.metrics.gmptGlyphOrigin.x);
    EXPECT_EQ(SLE32(t.body, 16), startY - a.metrics.gmptGlyphOrigin.y);
    EXPECT_EQ(LE32(t.body, 20), a.index);
    EXPECT_EQ(SLE32(t.body, 24), bPenX + b.metrics.gmptGlyphOrigin.x);
    EXPECT_EQ(SLE32(t.body, 28), bPenY - b.metrics.gmptGlyphOrigin.y);
    EXPECT_EQ(LE32(t.body, 32), b.index);
    if (angle == 450) {
      // Turned: the pen climbs as it goes right.
      EXPECT_GT(a.metrics.gmCellIncY, 40);
      EXPECT_LT(SLE32(t.body, 28), SLE32(t.body, 16));
    }
  }
  // Nothing of it reached the printer's bytes.
  DrvSplEndDoc(job_);
  EXPECT_EQ(Output().find("\x7a\x00\x58", 0, 3), std::string::npos);
}

TEST_F(WatermarkDrawingGdiTest, ALayoutThatScalesPagesScalesTheFaceAndThePoint) {
  BeginRecords("W=0,0,0,0,0,0,0,400,0,12,Arial,AB\n");
  JobContext* context = Context();
  // Two pages a side at half size: the face at 50 pixels, the centre at
  // (1200, 1500).
  context->Layout.PagesPerSide = 2;
  context->Layout.ScaleUnit = 1000;
  context->Layout.Placement.ScaleX = 500;
  context->Layout.Placement.ScaleY = 500;
  WatermarkEndPage(context, AsJob(job_)->Watermark);
  context->Layout.PagesPerSide = -1;
  const std::vector<DeviceRecordRead> records = Records(sink_.bytes);
  ASSERT_EQ(records.size(), 4u);
  TEXTMETRICW tm{};
  const Glyph a = Render(u'A', 50, 0, &tm);
  const Glyph b = Render(u'B', 50, 0, nullptr);
  EXPECT_EQ(LE32(records[1].body, 18), (a.metrics.gmBlackBoxX + 7) / 8 * 8);
  EXPECT_EQ(LE32(records[1].body, 22), a.metrics.gmBlackBoxY);
  const DeviceRecordRead& t = records[3];
  ASSERT_EQ(t.body.size(), 36u);
  const LONG half = (a.metrics.gmCellIncX + b.metrics.gmCellIncX) / 2;
  EXPECT_EQ(SLE32(t.body, 0), 1200 - half);
  EXPECT_EQ(SLE32(t.body, 4), 1500 - (tm.tmHeight / 2 - tm.tmAscent));
}

TEST_F(WatermarkDrawingGdiTest, EveryPageEndDrawsItAndNothingReachesThePrinter) {
  // Two pages; with the first-page-only switch the second has none.
  for (const bool firstOnly : {false, true}) {
    SCOPED_TRACE(firstOnly);
    if (job_ != nullptr) {
      AsJob(job_)->Sink = nullptr;
      DrvSplClose(job_);
    }
    job_ = nullptr;
    sink_.bytes.clear();
    if (docOpen_) EndDocPrinter(printer_);
    std::u16string file = WideText(output_.string());
    DOC_INFO_1W info{nullptr, file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    docOpen_ = true;
    BeginRecords("W=0,0,0,0,0,0,0,400,0,12,Arial,AB\n");
    Context()->Settings->Setting73 = firstOnly ? 1 : 0;
    for (int page = 1; page <= 2; ++page) {
      ASSERT_TRUE(DrvSplStartPage(job_));
      Context()->Writer.DocumentPageCount = static_cast<DWORD>(page);
      ASSERT_TRUE(DrvSplEndPage(job_));
    }
    std::vector<WORD> kinds;
    for (const DeviceRecordRead& r : Records(sink_.bytes)) kinds.push_back(r.kind);
    std::vector<WORD> expected = {122, 130, 130, 131};
    if (!firstOnly) expected.insert(expected.end(), {122, 130, 130, 131});
    EXPECT_EQ(kinds, expected);
    ASSERT_TRUE(DrvSplEndDoc(job_));
    EXPECT_EQ(Output().find("\x7a\x00\x58", 0, 3), std::string::npos);
  }
}

TEST_F(WatermarkDrawingGdiTest, ARecordedJobBracketsTheRecordsWithTags) {
  BeginRecords("W=0,0,0,0,0,0,0,400,0,12,Arial,AB\n");
  JobContext* context = Context();
  WatermarkContext* wm = AsJob(job_)->Watermark;
  context->Layout.FlagsWord = 1;
  SortJobContext sort{context->SortFiles, &context->Layout, KeepBytes, context, context};
  ASSERT_EQ(OpenSortFiles(&sort), 1);
  WatermarkEndPage(context, wm);
  std::string path;
  for (const WCHAR* p = context->SortFiles->IndexPath; *p != 0; ++p)
    path += *p == u'\\' ? '/' : static_cast<char>(*p);
  std::ifstream in(path, std::ios::binary);
  const std::string index{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  CloseSortFiles(&sort);
  context->Layout.FlagsWord = 0;
  ASSERT_EQ(index.size(), 2 * sizeof(TagRecord));
  TagRecord tags[2];
  std::memcpy(tags, index.data(), sizeof tags);
  EXPECT_EQ(tags[0].TagType, TagWatermarkHeader);
  EXPECT_EQ(tags[0].Value, 1);
  EXPECT_EQ(tags[1].TagType, TagEndOfSection);
  std::vector<WORD> kinds;
  for (const DeviceRecordRead& r : Records(sink_.bytes)) kinds.push_back(r.kind);
  EXPECT_EQ(kinds, (std::vector<WORD>{122, 130, 130, 131}));
}

TEST_F(WatermarkDrawingGdiTest, NothingIsWrittenWithoutPrinterFaceOrSink) {
  struct Case {
    const char* name;
    const char* ini;
    const char16_t* device;  // null: the printer's own
    SHORT resolution;
    bool sink;
  };
  const Case cases[] = {
      {"no devices entry", "W=0,0,0,0,0,0,0,400,0,12,Arial,AB\n", u"Nobody", 600, true},
      {"no such face", "W=0,0,0,0,0,0,0,400,0,12,No Such Face,AB\n", nullptr, 600, true},
      // 999 points at 30000 dpi: beyond any face the machine makes.
      {"huge size", "W=0,0,0,0,0,0,0,400,0,999,Arial,AB\n", nullptr, 30000, true},
      {"no sink", "W=0,0,0,0,0,0,0,400,0,12,Arial,AB\n", nullptr, 600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (job_ != nullptr) {
      AsJob(job_)->Sink = nullptr;
      DrvSplClose(job_);
    }
    job_ = nullptr;
    sink_.bytes.clear();
    BeginRecords(c.ini, c.sink);
    DriverDevmode* s = Context()->Settings;
    s->Public.dmYResolution = c.resolution;
    WatermarkContext* wm = AsJob(job_)->Watermark;
    WatermarkEndPage(Context(), wm);
    // The watermark is defined: only the drawing finds nothing to draw with.
    EXPECT_EQ(wm->Defined, 1);
    if (c.device != nullptr) {
      EXPECT_FALSE(sink_.bytes.empty());
      sink_.bytes.clear();
      std::memset(s->Public.dmDeviceName, 0, sizeof s->Public.dmDeviceName);
      std::memcpy(s->Public.dmDeviceName, c.device,
                  std::char_traits<char16_t>::length(c.device) * sizeof(WCHAR));
    }
    EXPECT_TRUE(sink_.bytes.empty());
    EXPECT_EQ(DrawGdiWatermark(Context(), wm), 0);
    EXPECT_TRUE(sink_.bytes.empty());
  }
  DrvSplEndDoc(job_);
  EXPECT_EQ(Output().find("\x7a\x00\x58", 0, 3), std::string::npos);
}

}  // namespace
