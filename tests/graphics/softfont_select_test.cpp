// Choosing the downloaded font of a glyph: outline fonts by their header,
// bitmap pages with their headers sent once, the fall back to bitmaps of a
// font whose file cannot be sent as outlines, and text chunks by page.
#include "graphics/text/softfont/softfont_select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "graphics/support/truetype_builder.h"
#include "graphics/support/xl_capture.h"
#include "graphics/text/softfont/cmap_index.h"
#include "graphics/text/softfont/softfont_download.h"
#include "winplat/engine_ttfont.h"
#include "winplat/fontxform.h"

namespace {

using tttest::Bytes;

class SoftFontSelectTest : public xltest::WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    devmode_ = std::make_unique<DriverDevmode>();
    devmode_->Public.dmPrintQuality = devmode_->Public.dmYResolution = 300;
    pdev()->Devmode = devmode_.get();
    font_ = WinPlatCreateFontObj(0, FO_TYPE_TRUETYPE, nullptr);
    metrics_.ifi.cjThis = sizeof metrics_;
    metrics_.ifi.dpwszFaceName = offsetof(Metrics, face);
    std::memcpy(metrics_.face, u"Tiny Sans", 10 * sizeof(char16_t));
  }
  void TearDown() override {
    WinPlatDeleteFontObj(font_);
    pdev()->Devmode = nullptr;
    WriterTest::TearDown();
  }
  void Attach(const Bytes& file) {
    ASSERT_TRUE(WinPlatSetFontObjTrueTypeFile(font_, file.data(), static_cast<ULONG>(file.size())));
  }
  // The names of the font headers written since the last call.
  std::vector<std::string> Headers() {
    const pxl::Job job = ReadBack();
    pieces_.clear();
    std::vector<std::string> names;
    for (const pxl::Item* item : job.operators(0x4F))
      names.push_back(item->find(168)->value.text());
    return names;
  }
  std::string Current(const SoftFontDownloadState& s) {
    return std::string(reinterpret_cast<const char*>(s.CurrentName), s.CurrentNameLength);
  }
  struct Metrics {
    IFIMETRICS ifi;
    char16_t face[16];
  };
  std::unique_ptr<DriverDevmode> devmode_;
  FONTOBJ* font_ = nullptr;
  Metrics metrics_{};
};

TEST_F(SoftFontSelectTest, OutlineFontSendsItsHeaderOnce) {
  Attach(tttest::BuildFont(tttest::TinyFont()));
  SoftFontDownloadState s;
  s.Kind = kSoftFontOutline;
  s.Id = 100;
  EXPECT_EQ(SelectSoftFontForGlyph(pdev(), &s, font_, &metrics_.ifi, 0x1A5, 0, false), 100);
  EXPECT_TRUE(s.OutlineHeaderSent);
  EXPECT_EQ(s.NumGlyphs, 4);
  EXPECT_EQ(Current(s), "OTT1000000000000");
  EXPECT_EQ(Headers(), std::vector<std::string>{"OTT1000000000000"});
  BuildCmapIndex(pdev(), nullptr);
  EXPECT_EQ(SelectSoftFontForGlyph(pdev(), &s, font_, &metrics_.ifi, 7, 0, false), 100);
  EXPECT_TRUE(Headers().empty());
  // The font's cmap is indexed again for the glyphs that follow.
  EXPECT_EQ(CmapCharToGlyph(GetCmapIndex(pdev()), 'B'), 2);
  EXPECT_TRUE(SameSoftFontPage(s, 0, 0x7FF));
  SetCurrentSoftFontId(pdev(), s, 0x7FF);
  EXPECT_EQ(pdev()->CurrentSoftFont, 100);
}

TEST_F(SoftFontSelectTest, FontThatCannotGoAsOutlinesFallsBackToBitmapPages) {
  tttest::FontRecipe recipe = tttest::TinyFont();
  recipe.withHmtx = false;
  Attach(tttest::BuildFont(recipe));
  SoftFontDownloadState s;
  s.Kind = kSoftFontOutline;
  s.Id = 108;
  EXPECT_EQ(SelectSoftFontForGlyph(pdev(), &s, font_, &metrics_.ifi, 0x1A5, 1, false), 109);
  EXPECT_EQ(s.Kind, kSoftFontBitmap);
  EXPECT_TRUE(s.FellBack);
  EXPECT_FALSE(s.OutlineHeaderSent);
  EXPECT_EQ(s.PagesSent, 0x02);
  EXPECT_EQ(Current(s), "BTT1090000000000");
  // Only the bitmap page's header reached the printer.
  EXPECT_EQ(Headers(), std::vector<std::string>{"BTT1090000000000"});
  // Found again as a bitmap font: no second attempt at the outline header.
  EXPECT_EQ(SelectSoftFontForGlyph(pdev(), &s, font_, &metrics_.ifi, 0x1A6, 1, false), 109);
  EXPECT_TRUE(Headers().empty());
}

TEST_F(SoftFontSelectTest, BitmapPagesAndPeeking) {
  SoftFontDownloadState s;
  s.Kind = kSoftFontBitmap;
  s.Id = 116;
  EXPECT_EQ(SelectSoftFontForGlyph(pdev(), &s, font_, &metrics_.ifi, 0x7FF, 0, true), 123);
  EXPECT_EQ(s.PagesSent, 0);  // peeking sends no page header
  EXPECT_EQ(Current(s), "BTT1230000000000");
  EXPECT_TRUE(Headers().empty());
  EXPECT_FALSE(SameSoftFontPage(s, 0x7F0, 0x7FF));  // header not sent yet
  SelectGlyphSoftFontName(pdev(), &s, 0x7F0, 0);
  EXPECT_EQ(s.PagesSent, 0x80);
  EXPECT_EQ(Headers(), std::vector<std::string>{"BTT1230000000000"});
  const struct {
    WORD chunk, code;
    bool same;
  } cases[] = {{0x7F0, 0x7FF, true}, {0x7F0, 0x6FF, false}, {0x7F0, 0x700, true}};
  for (auto c : cases) EXPECT_EQ(SameSoftFontPage(s, c.chunk, c.code), c.same) << c.code;
  SetCurrentSoftFontId(pdev(), s, 0x100);
  EXPECT_EQ(pdev()->CurrentSoftFont, 117);
  SelectGlyphSoftFontName(pdev(), &s, 0x7F1, 0);
  EXPECT_TRUE(Headers().empty());
}

}  // namespace
