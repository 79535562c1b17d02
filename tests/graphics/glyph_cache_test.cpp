// The glyph cache: printer codes of group and slot, the LRU order of the
// groups, and the printer-memory budget, with small budgets forcing runs
// into pieces, groups out of the cache and their characters blanked.
#include "graphics/text/store/glyph_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graphics/support/soft_font_ops_fake.h"

namespace {

using storetest::StoreFixture;

class GlyphCacheTest : public ::testing::Test, public StoreFixture {
 protected:
  void Start(DWORD budget) {
    ASSERT_EQ(CreateSoftFontStoreWithBudget(pdev(), budget), 1);
    font_ = Font("Arial");
    record_ = AddSoftFont(pdev(), font_, kSoftFontOutline);
    ASSERT_NE(record_, nullptr);
  }
  static std::vector<GlyphRunEntry> Run(std::vector<WCHAR> codes) {
    std::vector<GlyphRunEntry> run(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) run[i].Code = codes[i];
    return run;
  }
  static std::vector<WCHAR> Codes(WCHAR first, size_t n) {
    std::vector<WCHAR> c(n);
    for (size_t i = 0; i < n; ++i) c[i] = WCHAR(first + i);
    return c;
  }
  // Prints a run as text output does: every piece's entries are in the
  // printer when the piece is answered. Answers the piece sizes.
  std::vector<size_t> Print(std::vector<GlyphRunEntry>& run) {
    std::vector<size_t> pieces;
    MapGlyphsToCache(pdev(), record_, run.data(), run.size());
    size_t at = 0;
    while (at < run.size()) {
      const size_t d = DownloadGlyphs(pdev(), record_, font_, run.data() + at, run.size() - at);
      EXPECT_GT(d, 0u);
      if (d == 0) break;
      for (size_t i = at; i < at + d; ++i) EXPECT_TRUE(GlyphPresent(run[i])) << i;
      EXPECT_LE(store()->BytesHeld, std::max<DWORD>(store()->Budget, OutlineGlyphCost));
      pieces.push_back(d);
      at += d;
    }
    return pieces;
  }
  // Group indexes from the least recently used to the newest.
  std::vector<int> RingOrder() {
    std::vector<int> order;
    const GlyphGroupNode* g = store()->Head;
    do {
      order.push_back(g->Index);
      g = g->Newer;
    } while (g != store()->Head && order.size() <= kGlyphGroupCount);
    return order;
  }

  TextFontInfo font_{};
  SoftFontRecord* record_ = nullptr;
};

TEST_F(GlyphCacheTest, CodesAreGroupTimesSixteenPlusSlot) {
  Start(0xFFFFFFFFu);
  auto run = Run(Codes(u'A', 18));
  run[17].Code = u'A';  // the same glyph again shares its code
  EXPECT_EQ(Print(run), std::vector<size_t>{18});
  for (int i = 0; i < 16; ++i) EXPECT_EQ(run[i].PrinterCode, i);
  EXPECT_EQ(run[16].PrinterCode, 16);  // group 1, slot 0
  EXPECT_EQ(run[17].PrinterCode, 0);
  EXPECT_EQ(rec().downloads, 17);
  EXPECT_EQ(store()->GlyphsHeld, 17u);
  EXPECT_EQ(store()->BytesHeld, 17u * 1024);

  // Printed again: found, nothing sent, one piece.
  auto again = Run({u'B', u'Q', u'A'});
  EXPECT_EQ(Print(again), std::vector<size_t>{3});
  EXPECT_EQ(again[1].PrinterCode, 16);
  EXPECT_EQ(rec().downloads, 17);
}

TEST_F(GlyphCacheTest, PresentGlyphsPrintUpToTheFirstMissingOne) {
  Start(0xFFFFFFFFu);
  auto first = Run({u'a', u'b'});
  Print(first);
  auto run = Run({u'a', u'b', u'z', u'a'});
  MapGlyphsToCache(pdev(), record_, run.data(), run.size());
  EXPECT_EQ(run[2].Group, nullptr);
  const int before = rec().downloads;
  EXPECT_EQ(DownloadGlyphs(pdev(), record_, font_, run.data(), run.size()), 2u);
  EXPECT_EQ(rec().downloads, before);
  EXPECT_EQ(DownloadGlyphs(pdev(), record_, font_, run.data() + 2, 2), 2u);
  EXPECT_EQ(rec().downloads, before + 1);
}

TEST_F(GlyphCacheTest, TouchedGroupsBecomeTheNewestInRunOrder) {
  Start(0xFFFFFFFFu);
  auto run = Run(Codes(0x100, 48));  // groups 0, 1, 2
  Print(run);
  std::vector<int> order = RingOrder();
  ASSERT_EQ(order.size(), size_t(kGlyphGroupCount));
  EXPECT_EQ(std::vector<int>(order.end() - 3, order.end()), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(order.front(), 3);

  auto back = Run({0x120, 0x100});  // group 2, then group 0
  Print(back);
  order = RingOrder();
  EXPECT_EQ(std::vector<int>(order.end() - 3, order.end()), (std::vector<int>{1, 2, 0}));

  // The head touched becomes the newest.
  TouchGlyphGroup(store(), store()->Head);
  EXPECT_EQ(RingOrder().back(), 3);
}

TEST_F(GlyphCacheTest, WithoutABudgetTheOldestGroupIsRecycledAfter2048Glyphs) {
  Start(0xFFFFFFFFu);
  auto all = Run(Codes(0x1000, 2048));
  EXPECT_EQ(Print(all), std::vector<size_t>{2048});
  EXPECT_EQ(store()->GlyphsHeld, 2048u);
  EXPECT_EQ(rec().blanks, 0);
  auto more = Run({0x3000});
  EXPECT_EQ(Print(more), std::vector<size_t>{1});
  EXPECT_EQ(more[0].PrinterCode, 0);  // group 0 was the least recently used
  EXPECT_EQ(rec().blanks, 16);
  EXPECT_NE(std::find(rec().events.begin(), rec().events.end(), "blank 100 group 0 x16"),
            rec().events.end());
  EXPECT_EQ(store()->GlyphsHeld, 2048u - 16 + 1);
  // The recycled glyphs are gone from the font.
  EXPECT_EQ(FindGlyphSlot(*record_, 0x1000, nullptr), nullptr);
}

TEST_F(GlyphCacheTest, SmallPrinterMemoryWritesARunInPiecesAndBlanksWhatLeaves) {
  Start(4096);  // four outline glyphs
  auto run = Run(Codes(u'a', 10));
  const std::vector<size_t> pieces = Print(run);
  size_t total = 0;
  for (size_t p : pieces) total += p;
  EXPECT_EQ(total, 10u);
  EXPECT_GT(pieces.size(), 1u);
  EXPECT_EQ(pieces.front(), 4u);
  EXPECT_EQ(rec().downloads, 10);
  EXPECT_EQ(rec().blanks, 8);  // two groups of four left the cache
  EXPECT_LE(store()->BytesHeld, 4096u);
  // Character blocks are balanced and no glyph is sent inside a blank.
  int open = 0;
  for (const std::string& e : rec().events) {
    if (e == "begin") ++open;
    if (e == "end") --open;
    EXPECT_GE(open, 0);
    EXPECT_LE(open, 1);
    if (e.rfind("blank", 0) == 0) {
      EXPECT_EQ(open, 0) << "blank inside a character block";
    }
  }
  EXPECT_EQ(open, 0);
}

TEST_F(GlyphCacheTest, BudgetBelowOneGlyphStillSendsEachGlyph) {
  Start(100);
  auto run = Run(Codes(u'a', 3));
  EXPECT_EQ(Print(run), (std::vector<size_t>{1, 1, 1}));
  EXPECT_EQ(rec().downloads, 3);
  EXPECT_EQ(store()->GlyphsHeld, 1u);
}

TEST_F(GlyphCacheTest, GlyphCountsOnlyOnceItsBytesWereSent) {
  Start(0xFFFFFFFFu);
  rec().glyphBytes = -1;
  auto run = Run({u'x', u'y'});
  MapGlyphsToCache(pdev(), record_, run.data(), run.size());
  EXPECT_EQ(DownloadGlyphs(pdev(), record_, font_, run.data(), run.size()), 0u);
  EXPECT_EQ(store()->GlyphsHeld, 0u);
  EXPECT_FALSE(GlyphPresent(run[0]));
  EXPECT_EQ(run[0].Group, nullptr);
  // The codes handed out went back: the next try starts at slot 0 again.
  EXPECT_EQ(FindGlyphSlot(*record_, u'x', nullptr), nullptr);
  rec().glyphBytes = 500;
  auto retry = Run({u'y'});
  EXPECT_EQ(Print(retry), std::vector<size_t>{1});
  EXPECT_EQ(retry[0].PrinterCode, 0);
  EXPECT_EQ(store()->BytesHeld, 500u);
}

TEST_F(GlyphCacheTest, DownloadCostFollowsTheFontKind) {
  Start(0xFFFFFFFFu);
  TextFontInfo bitmap = Font("Arial", 10, kTextFontRaster);
  bitmap.MaxWidth = 40;  // t = 60: (240 + 124) / 32 = 11 per point
  SoftFontRecord* b = AddSoftFont(pdev(), bitmap, kSoftFontBitmap);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GlyphDownloadCost(*b, bitmap), 110u);
  EXPECT_EQ(GlyphDownloadCost(*record_, font_), OutlineGlyphCost);
  TextFontInfo device = Font("Arial", 10, kTextFontDevice);
  EXPECT_EQ(GlyphDownloadCost(*record_, device), 0u);
}

TEST_F(GlyphCacheTest, GroupsOfTwoFontsAreKeptApart) {
  Start(0xFFFFFFFFu);
  auto a = Run({u'a'});
  Print(a);
  TextFontInfo other = Font("Times");
  SoftFontRecord* second = AddSoftFont(pdev(), other, kSoftFontOutline);
  ASSERT_NE(second, nullptr);
  record_ = &store()->Records[0];
  std::vector<GlyphRunEntry> b = Run({u'a'});
  MapGlyphsToCache(pdev(), second, b.data(), 1);
  EXPECT_EQ(b[0].Group, nullptr);
  EXPECT_EQ(DownloadGlyphs(pdev(), second, other, b.data(), 1), 1u);
  EXPECT_EQ(b[0].PrinterCode, 16);
  EXPECT_TRUE(FontOwnsGlyphGroup(*second, b[0].Group));
  EXPECT_FALSE(FontOwnsGlyphGroup(*record_, b[0].Group));
}

}  // namespace
