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
#include "tools/pxldump/pxl_job.h"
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
