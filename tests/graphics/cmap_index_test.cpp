// The character-to-glyph index: format-4 subtables by idDelta and by the
// glyphIdArray, symbol fonts, the ANSI page, and subtables that are not
// usable or not whole.
#include "graphics/text/softfont/cmap_index.h"

#include <gtest/gtest.h>

#include <memory>

#include "graphics/support/truetype_builder.h"

namespace {

using tttest::Bytes;

// Each test builds a font from a recipe, passes it to Index and looks codes up in what
// GetCmapIndex returns. Index first finds the font's tables and then builds the character index,
// which is kept in the PDEV, so a second call in the same test works on the same device record.
// The font is copied into a member first, so its bytes live as long as the table info taken from
// them.
class CmapIndexTest : public ::testing::Test {
 protected:
  bool Index(const Bytes& font) {
    font_ = font;
    if (!IndexTrueTypeTables(font_, 0, &info_)) return false;
    return BuildCmapIndex(pdev_.get(), &info_);
  }
  // The table offset is the third 32-bit field of a directory entry, after tag and checksum, hence
  // + 8.
  size_t CmapAt() const { return tttest::Get32(font_, tttest::EntryOf(font_, 0, "cmap") + 8); }
  std::unique_ptr<PDEV> pdev_ = std::make_unique<PDEV>();
  Bytes font_;
  TrueTypeFontInfo info_;
};

TEST_F(CmapIndexTest, MapsCodesThroughDeltasAndTheGlyphArray) {
  tttest::FontRecipe recipe = tttest::TinyFont();
  recipe.arrayStart = 'a';
  // The array answers for 'a', 'b' and 'c' in turn, and its 0 leaves 'b' without a glyph. 'D' and
  // 'd' lie in no segment and get 0 as well.
  recipe.arrayGlyphs = {3, 0, 2};
  ASSERT_TRUE(Index(tttest::BuildFont(recipe)));
  const CmapIndex index = GetCmapIndex(pdev_.get());
  EXPECT_EQ(index.PlatformId, 3);
  EXPECT_EQ(index.EncodingId, 1);
  EXPECT_EQ(index.Format, 4);
  EXPECT_EQ(index.SegmentCount, 5);
  const std::pair<WORD, WORD> cases[] = {{'A', 1}, {'B', 2}, {'C', 3}, {'D', 0},  {'a', 3},
                                         {'b', 0}, {'c', 2}, {'d', 0}, {0x141, 1}};
  // Only the code's low byte is looked up (0x141 is 'A').
  for (auto [code, glyph] : cases) EXPECT_EQ(CmapCharToGlyph(index, code), glyph) << code;
}

TEST_F(CmapIndexTest, AnsiCodesAreLookedUpAsTheirUnicodeCharacters) {
  tttest::FontRecipe recipe = tttest::TinyFont();
  // The raw code 0x80 is mapped too, to another glyph. Getting 2 and not 1 proves the lookup went
  // through U+20AC.
  recipe.codes = {{0x20AC, 2}, {0x80, 1}};  // the euro sign is 0x80 in the ANSI page
  ASSERT_TRUE(Index(tttest::BuildFont(recipe)));
  EXPECT_EQ(CmapCharToGlyph(GetCmapIndex(pdev_.get()), 0x80), 2);
}

TEST_F(CmapIndexTest, SymbolFontsLookUpTheF000Range) {
  tttest::FontRecipe recipe = tttest::TinyFont();
  recipe.cmapEncoding = 0;
  // 'A' is 0x41 and is found at 0xF000 + 0x41 = 0xF041.
  recipe.codes = {{0xF041, 1}, {0xF042, 2}};
  ASSERT_TRUE(Index(tttest::BuildFont(recipe)));
  const CmapIndex symbol = GetCmapIndex(pdev_.get());
  EXPECT_EQ(symbol.EncodingId, 0);
  EXPECT_EQ(CmapCharToGlyph(symbol, 'A'), 1);
  EXPECT_EQ(CmapCharToGlyph(symbol, 0x42), 2);
  // A symbol-encoded font whose codes start low is looked up by low byte.
  recipe.codes = {{'A', 3}};
  ASSERT_TRUE(Index(tttest::BuildFont(recipe)));
  EXPECT_EQ(CmapCharToGlyph(GetCmapIndex(pdev_.get()), 0x141), 3);
}

TEST_F(CmapIndexTest, UnusableSubtablesGiveNoIndex) {
  {
    tttest::FontRecipe recipe = tttest::TinyFont();
    recipe.cmapFormat = 6;
    EXPECT_FALSE(Index(tttest::BuildFont(recipe)));
  }
  {
    tttest::FontRecipe recipe = tttest::TinyFont();
    recipe.cmapEncoding = 10;
    EXPECT_FALSE(Index(tttest::BuildFont(recipe)));
  }
  {
    tttest::FontRecipe recipe = tttest::TinyFont();
    recipe.withCmap = false;
    EXPECT_FALSE(Index(tttest::BuildFont(recipe)));
  }
  Bytes font = tttest::BuildFont(tttest::TinyFont());
  const size_t cmap = tttest::Get32(font, tttest::EntryOf(font, 0, "cmap") + 8);
  // Offsets follow the cmap layout: the record count at 2, the first record at 4 with its subtable
  // offset at 8, and the subtable at 12 with its doubled segment count 6 bytes in. 0xFFFE there
  // claims 32767 segments.
  const std::pair<const char*, std::pair<size_t, uint32_t>> spoils[] = {
      {"subtable offset past the table", {cmap + 8, 0x7FFFFFFF}},
      {"segments past the subtable", {cmap + 12 + 6, 0xFFFE}},
      {"encoding records past the table", {cmap + 2, 0xFFFF}},
  };
  for (const auto& [what, spoil] : spoils) {
    Bytes bad = font;
    // The subtable offset is a 32-bit field, while the two counts are 16-bit. A wider write would
    // spoil their neighbours too.
    if (spoil.first == cmap + 8)
      tttest::Set32(bad, spoil.first, spoil.second);
    else
      tttest::Set16(bad, spoil.first, spoil.second);
    EXPECT_FALSE(Index(bad)) << what;
    // A refused font must leave no segments behind for later lookups to follow.
    EXPECT_EQ(GetCmapIndex(pdev_.get()).Segments, nullptr) << what;
  }
  EXPECT_FALSE(BuildCmapIndex(pdev_.get(), nullptr));
}

TEST_F(CmapIndexTest, GlyphArrayEntriesOutsideTheSubtableGiveGlyphZero) {
  tttest::FontRecipe recipe = tttest::TinyFont();
  recipe.arrayStart = 'a';
  recipe.arrayGlyphs = {3};
  Bytes font = tttest::BuildFont(recipe);
  ASSERT_TRUE(Index(font));
  // Confirms that 'a' resolves through the array before the damage, so the 0 expected later can be
  // put down to the changed word.
  ASSERT_EQ(CmapCharToGlyph(GetCmapIndex(pdev_.get()), 'a'), 3);
  const size_t sub = CmapAt() + 12;
  // The 'a' segment is the fourth of five: its idRangeOffset word.
  const size_t rangeOffset = sub + 14 + 5 * 2 + 2 + 5 * 2 + 5 * 2 + 3 * 2;
  tttest::Set16(font, rangeOffset, 0x7FFE);
  ASSERT_TRUE(Index(font));
  EXPECT_EQ(CmapCharToGlyph(GetCmapIndex(pdev_.get()), 'a'), 0);
  // The damage is confined to one segment, so codes mapped by delta still resolve.
  EXPECT_EQ(CmapCharToGlyph(GetCmapIndex(pdev_.get()), 'A'), 1);
}

}  // namespace
