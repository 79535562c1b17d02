// The store's download functions over the soft-font download code: a
// record's state handed over and kept, blanks sent to the page font of
// their own group, glyphs sent or replaced by blanks, and the removal of a
// font giving its printer memory back.
#include "graphics/text/output/download_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/support/text_fixture.h"
#include "graphics/text/output/text_state.h"
#include "graphics/text/store/glyph_cache.h"

namespace {

// Drives the download functions against a test device and checks both the bookkeeping they leave
// in the record and store and the PCL XL they write. Most tests add a bitmap font, put its page
// flags, current name or glyph counts into a known state by hand, call through
// SoftFontDownloadFunctions(), and then read the output with Take(). Take() hands over what was
// written since the previous Take(), so a call to it just before the tested function discards
// earlier output. The last test needs no device and covers only the installing of the function
// table.
class DownloadAdapterTest : public texttest::TextDeviceTest {
 protected:
  SoftFontRecord* AddBitmapFont() {
    TextFontInfo info{};
    info.FontType = kTextFontTrueType;
    info.HeightPoints = 12;
    info.MaxWidth = 20;
    return AddSoftFont(pdev(), info, kSoftFontBitmap);
  }
};

TEST_F(DownloadAdapterTest, StateGoesOverAndComesBack) {
  SoftFontRecord* record = AddBitmapFont();
  ASSERT_NE(record, nullptr);
  // Page flags become a bit mask in the handed-over state: index 2 turns into 1 << 2 = 0x04.
  record->GlyphState->PageHeaderSent[2] = 1;
  std::strcpy(record->CurrentName, "BTT1020000000000");
  SoftFontDownloadState s = DownloadStateOf(*record);
  EXPECT_EQ(s.Kind, kSoftFontBitmap);
  EXPECT_EQ(s.Id, 100u);
  EXPECT_EQ(s.PagesSent, 0x04);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.CurrentName), s.CurrentNameLength),
            "BTT1020000000000");

  // 0x81 is bits 0 and 7. Page 2 is missing from it, so its flag has to be cleared: the mask
  // replaces the old flags and is not merged into them.
  s.PagesSent = 0x81;
  std::strcpy(reinterpret_cast<char*>(s.CurrentName), "BTT1070000000000");
  // Counts the characters without the terminating zero.
  s.CurrentNameLength = 16;
  KeepDownloadState(pdev(), record, s);
  EXPECT_EQ(record->GlyphState->PageHeaderSent[0], 1u);
  EXPECT_EQ(record->GlyphState->PageHeaderSent[2], 0u);
  EXPECT_EQ(record->GlyphState->PageHeaderSent[7], 1u);
  EXPECT_STREQ(record->CurrentName, "BTT1070000000000");

  // An outline font the download code turned into bitmaps stays one.
  TextFontInfo info = record->Info;
  SoftFontRecord* outline = AddSoftFont(pdev(), info, kSoftFontOutline);
  ASSERT_NE(outline, nullptr);
  SoftFontDownloadState o = DownloadStateOf(*outline);
  EXPECT_EQ(o.Kind, kSoftFontOutline);
  // Kind and FellBack are set together, as after a fallback; both must reach the record, since
  // later glyphs depend on what it says about its kind.
  o.Kind = kSoftFontBitmap;
  o.FellBack = true;
  o.PagesSent = 1;
  KeepDownloadState(pdev(), outline, o);
  EXPECT_EQ(outline->Kind, kSoftFontBitmap);
  EXPECT_EQ(outline->FellBackToBitmaps, 1u);
  EXPECT_EQ(outline->GlyphState->PageHeaderSent[0], 1u);
  EXPECT_TRUE(SoftFontPrintsAsBitmaps(*outline));
}

TEST_F(DownloadAdapterTest, BlanksGoToThePageFontOfTheirGroup) {
  SoftFontRecord* record = AddBitmapFont();
  ASSERT_NE(record, nullptr);
  std::strcpy(record->CurrentName, "BTT1000000000000");             // page 0 is current
  // Groups hold 16 codes, so group 17 starts at 17 * 16 = 272, and 272 / 256 gives page 1. The
  // record's current name is for page 0, so the blanks must not simply go to the current font.
  GlyphGroupNode& group = DeviceSoftFontStore(pdev())->Groups[17];  // codes 272..287: page 1
  group.Downloaded = 3;
  Take();
  SoftFontDownloadFunctions().DownloadPlaceholderChars(pdev(), record, &group);
  const pxl::Job job = Take();
  // One BeginChar and one EndChar enclose all three blanks; the page digits "01" in the name show
  // which font was chosen.
  auto begins = job.operators(xl::BeginChar);
  ASSERT_EQ(begins.size(), 1u);
  EXPECT_EQ(Name(begins[0]), "BTT1010000000000");
  auto chars = job.operators(xl::ReadChar);
  ASSERT_EQ(chars.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Elements(chars[i], xl::CharCode), std::vector<double>{double(272 + i)});
    // A blank is only the ten-byte character head, all zero: width 0, height 0 and no rows after
    // it.
    EXPECT_EQ(chars[i]->data, std::vector<uint8_t>(10, 0));
  }
  EXPECT_EQ(Count(job, xl::EndChar), 1u);

  // A group with nothing in the printer sends nothing.
  group.Downloaded = 0;
  SoftFontDownloadFunctions().DownloadPlaceholderChars(pdev(), record, &group);
  EXPECT_TRUE(Ops(Take()).empty());
}

TEST_F(DownloadAdapterTest, AGlyphWithoutAPositionIsABlankStill) {
  SoftFontRecord* record = AddBitmapFont();
  ASSERT_NE(record, nullptr);
  // Position stays null from the zero initialisation, which is what turns this glyph into a blank.
  GlyphRunEntry entry{};
  entry.PrinterCode = 5;
  TextFontInfo info = record->Info;
  const LONG bytes = SoftFontDownloadFunctions().DownloadGlyph(pdev(), &info, &entry, record);
  // The result counts bitmap bytes, so a blank returns 0 although a character was sent. Only the
  // missing entry further down returns -1.
  EXPECT_EQ(bytes, 0);
  const pxl::Job job = Take();
  auto chars = job.operators(xl::ReadChar);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(Elements(chars[0], xl::CharCode), std::vector<double>{5});
  EXPECT_EQ(chars[0]->data, std::vector<uint8_t>(10, 0));
  EXPECT_EQ(SoftFontDownloadFunctions().DownloadGlyph(pdev(), &info, nullptr, record), -1);
}

TEST_F(DownloadAdapterTest, RemovingAFontGivesItsMemoryBack) {
  SoftFontRecord* record = AddBitmapFont();
  ASSERT_NE(record, nullptr);
  SoftFontStore* store = DeviceSoftFontStore(pdev());
  // Two page fonts count as sent, so two RemoveFont operators are expected, in rising page order;
  // pages never sent must not be named.
  record->GlyphState->PageHeaderSent[0] = 1;
  record->GlyphState->PageHeaderSent[3] = 1;
  GlyphRunEntry entry{};
  entry.Code = u'q';
  GlyphGroupNode* g = AllocGlyphSlot(pdev(), store, record, &entry, nullptr, nullptr);
  ASSERT_NE(g, nullptr);
  // The slot's counts and the store's totals are set by hand to agree: one glyph of 40 bytes.
  // Removal has to take the same amounts off both, which brings the totals to exactly zero.
  g->Downloaded = 1;
  g->Bytes = 40;
  store->GlyphsHeld = 1;
  store->BytesHeld = 40;
  // A selection is in place beforehand so that the -1 checked at the end shows it was dropped
  // along with the font.
  SetResidentSelection(pdev(), {1, 36, 629, 1200});
  Take();
  SoftFontDownloadFunctions().RemoveSoftFont(pdev(), record, record->GlyphState);
  const pxl::Job job = Take();
  std::vector<std::string> removed;
  for (const pxl::Item* r : job.operators(xl::RemoveFont)) removed.push_back(Name(r));
  EXPECT_EQ(removed, (std::vector<std::string>{"BTT1000000000000", "BTT1030000000000"}));
  EXPECT_EQ(store->GlyphsHeld, 0u);
  EXPECT_EQ(store->BytesHeld, 0u);
  EXPECT_EQ(g->Downloaded, 0u);
  EXPECT_EQ(record->GlyphState->PageHeaderSent[3], 0u);
  EXPECT_EQ(GetResidentSelection(pdev()).Selected, -1);
  EXPECT_EQ(pdev()->CurrentSoftFont, -1);
}

TEST_F(DownloadAdapterTest, UnderAScaledLayoutABitmapGlyphIsScaledWithThePage) {
  SoftFontRecord* record = AddBitmapFont();
  ASSERT_NE(record, nullptr);
  pdev()->Layout.PagesPerSide = 2;
  // The scale is a fraction of this unit: 500 / 1000 halves the glyph in both directions.
  pdev()->Layout.ScaleUnit = 1000;
  pdev()->Layout.Placement.ScaleX = pdev()->Layout.Placement.ScaleY = 500;
  Settings()->FeatureFlags |= 0x8000;  // layout scaling
  texttest::EngineFont font(texttest::FontSpec{});
  GLYPHPOS pos{};
  pos.hg = 'a';
  GlyphRunEntry entry{};
  // With a position and a font to draw from, the real glyph is sent instead of a blank.
  entry.Position = &pos;
  entry.PrinterCode = 9;
  TextFontInfo info = record->Info;
  info.Font = font.get();
  const LONG bytes = SoftFontDownloadFunctions().DownloadGlyph(pdev(), &info, &entry, record);
  EXPECT_EQ(bytes, 5);  // 8 x 10 became 4 x 5, one byte a row
  const pxl::Job job = Take();
  auto chars = job.operators(xl::ReadChar);
  ASSERT_EQ(chars.size(), 1u);
  // Ten bytes of head plus the five bitmap bytes. Each row is 0xF0 because only the leftmost four
  // bits belong to the glyph.
  EXPECT_EQ(Elements(chars[0], xl::CharDataSize), std::vector<double>{15});
  // Class 0 head: left 0, top 5, width 4, height 5.
  EXPECT_EQ(chars[0]->data,
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 5, 0, 4, 0, 5, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}));
}

// The installed table is global to the process, so the earlier one is saved first and put back
// last to keep other tests unaffected. With nothing installed, the current table can still be
// read, but its entries are null.
TEST(DownloadAdapter, InstalledAtModuleStartAndTakenOutAtItsEnd) {
  const SoftFontDownloadOps* before = SetSoftFontDownloadOps(nullptr);
  InstallSoftFontDownloadOps();
  EXPECT_EQ(&CurrentSoftFontDownloadOps(), &SoftFontDownloadFunctions());
  EXPECT_NE(CurrentSoftFontDownloadOps().DownloadGlyph, nullptr);
  RemoveSoftFontDownloadOps();
  EXPECT_EQ(CurrentSoftFontDownloadOps().DownloadGlyph, nullptr);
  SetSoftFontDownloadOps(before);
}

}  // namespace
