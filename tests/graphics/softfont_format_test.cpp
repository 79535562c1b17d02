// The soft-font bytes: table padding, the bitmap page header, the outline
// header's cut-down TrueType font, and the character heads.
#include "graphics/text/softfont/softfont_format.h"

#include <gtest/gtest.h>

#include "graphics/support/truetype_builder.h"

namespace {

using tttest::Bytes;
using tttest::Get16;
using tttest::Get32;

// Compares the bytes from the soft-font builders with sequences worked out by hand, so a change of
// one byte in the layout fails. The outline cases build a small font, index it with
// IndexTrueTypeTables and pass the resulting info to BuildTrueTypeFontHeader; both calls are
// asserted where later lines read the header. The cases share no state and can run in any order.
TEST(SoftFontFormat, PaddedTableLengthRoundsUpToFour) {
  const std::pair<uint64_t, uint64_t> cases[] = {
      {0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {54, 56}, {0xFFFFFFFDull, 0x100000000ull}};
  // The last case needs the 64-bit result: in 32 bits, 0xFFFFFFFD rounded up would wrap to 0.
  for (auto [in, out] : cases) EXPECT_EQ(PaddedTableLength(in), out) << in;
}

TEST(SoftFontFormat, ZeroFillRangeClearsOnlyTheRange) {
  Bytes b(0x20010, 0xEE);
  // The end is exclusive, and the range starts off a four-byte boundary and is longer than 64 KB,
  // so a 16-bit count would fall short.
  ZeroFillRange(b.data(), 3, 0x20008);
  EXPECT_EQ(b[2], 0xEE);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(b[0x10000 + 5], 0);
  EXPECT_EQ(b[0x20007], 0);
  EXPECT_EQ(b[0x20008], 0xEE);
  ZeroFillRange(b.data(), 9, 9);  // empty
  EXPECT_EQ(b[9], 0);
}

TEST(SoftFontFormat, BitmapPageHeaderIsTwentyFourBytes) {
  const auto h = BuildBitmapFontHeader(3, 600, 1200);
  // Eight fixed bytes, then a BR segment (two-byte tag, four-byte length 4, 600 as 02 58 and 1200
  // as 04 B0), then the FF FF terminator of length 0: 8 + 6 + 4 + 6 = 24.
  const Bytes expected = {0, 3, 0x02, 0x75, 254,  0,    0x10, 0x00, 'B', 'R', 0, 0,
                          0, 4, 0x02, 0x58, 0x04, 0xB0, 0xFF, 0xFF, 0,   0,   0, 0};
  EXPECT_EQ(Bytes(h.begin(), h.end()), expected);
}

TEST(SoftFontFormat, OutlineHeaderWithoutHintTablesHoldsGdirHeadMaxp) {
  const Bytes font = tttest::BuildFont(tttest::TinyFont());
  TrueTypeFontInfo info;
  ASSERT_TRUE(IndexTrueTypeTables(font, 0, &info));
  Bytes header;
  ASSERT_TRUE(BuildTrueTypeFontHeader(info, &header));
  // The 148 is a 12-byte directory header, three 16-byte entries, head padded from 54 to 56, and
  // maxp's 32.
  ASSERT_EQ(header.size(), 8u + 6 + 148 + 6);
  const Bytes fixed = {0, 0, 0x02, 0x75, 1, 0, 0, 4};  // 4 glyphs
  EXPECT_EQ(Bytes(header.begin(), header.begin() + 8), fixed);
  EXPECT_EQ(Get16(header, 8), 'G' << 8 | 'T');
  EXPECT_EQ(Get32(header, 10), 148u);
  // Table offsets count from here, after the 8 fixed bytes and the 6-byte segment head, not from
  // the start of the header.
  const size_t gt = 14;
  EXPECT_EQ(Get32(header, gt), 0x00010000u);
  EXPECT_EQ(Get16(header, gt + 4), 3u);
  // Three tables would give a search range of 2 * 16 = 32, so this value does not follow the
  // reduced table count.
  EXPECT_EQ(Get16(header, gt + 6), 0x80u);  // search fields as they stand
  const struct {
    const char* tag;
    // Offsets advance by padded lengths (60 + 56 = 116) while the entries keep the true length,
    // 54. The gdir entry has no data.
    uint32_t offset, length;
  } entries[] = {{"gdir", 0, 0}, {"head", 60, 54}, {"maxp", 116, 32}};
  for (size_t i = 0; i < 3; ++i) {
    const size_t e = gt + 12 + 16 * i;
    EXPECT_EQ(std::string(header.begin() + e, header.begin() + e + 4), entries[i].tag);
    EXPECT_EQ(Get32(header, e + 8), entries[i].offset) << entries[i].tag;
    EXPECT_EQ(Get32(header, e + 12), entries[i].length) << entries[i].tag;
  }
  // head's checksum is the font's, its bytes the font's first 54 then 2 pad.
  const size_t headEntry = tttest::EntryOf(font, 0, "head");
  EXPECT_EQ(Get32(header, gt + 12 + 16 + 4), Get32(font, headEntry + 4));
  const size_t headAt = Get32(font, headEntry + 8);
  EXPECT_TRUE(
      std::equal(font.begin() + headAt, font.begin() + headAt + 54, header.begin() + gt + 60));
  EXPECT_EQ(Get16(header, gt + 60 + 54), 0u);
  const Bytes terminator = {0xFF, 0xFF, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(header.end() - 6, header.end()), terminator);
}

TEST(SoftFontFormat, OutlineHeaderOrdersAndPadsHintTables) {
  tttest::FontRecipe recipe = tttest::TinyFont();
  // Lengths 3, 5 and 1 make each hint table need padding.
  recipe.cvt = {1, 2, 3};
  recipe.fpgm = {4, 5, 6, 7, 8};
  recipe.prep = {9};
  const Bytes font = tttest::BuildFont(recipe);
  TrueTypeFontInfo info;
  ASSERT_TRUE(IndexTrueTypeTables(font, 0, &info));
  Bytes header;
  ASSERT_TRUE(BuildTrueTypeFontHeader(info, &header));
  const size_t gt = 14;
  const uint32_t first = 12 + 16 * 6;
  const struct {
    const char* tag;
    uint32_t offset, length;
  } entries[] = {
      {"cvt ", first, 3},       {"fpgm", first + 4, 5},        {"gdir", 0, 0},
      {"head", first + 12, 54}, {"maxp", first + 12 + 56, 32}, {"prep", first + 12 + 56 + 32, 1}};
  EXPECT_EQ(Get16(header, gt + 4), 6u);
  for (size_t i = 0; i < 6; ++i) {
    const size_t e = gt + 12 + 16 * i;
    EXPECT_EQ(std::string(header.begin() + e, header.begin() + e + 4), entries[i].tag);
    EXPECT_EQ(Get32(header, e + 8), entries[i].offset) << entries[i].tag;
    EXPECT_EQ(Get32(header, e + 12), entries[i].length) << entries[i].tag;
  }
  // 108 + 4 + 8 + 56 + 32 + 4 = 212; the last table is padded too.
  const uint32_t gtSize = first + 4 + 8 + 56 + 32 + 4;
  EXPECT_EQ(Get32(header, 10), gtSize);
  ASSERT_EQ(header.size(), 14u + gtSize + 6);
  const Bytes cvt = {1, 2, 3, 0, 4, 5, 6, 7, 8, 0, 0, 0};
  EXPECT_EQ(Bytes(header.begin() + gt + first, header.begin() + gt + first + 12), cvt);
  const Bytes prep = {9, 0, 0, 0};
  EXPECT_EQ(Bytes(header.end() - 10, header.end() - 6), prep);
}

TEST(SoftFontFormat, ShortHeadOrMaxpIsNotSentAsOutlines) {
  // One byte short in head, one byte short in maxp, then the 6-byte maxp of version 0.5.
  const std::pair<size_t, size_t> cases[] = {{53, 32}, {54, 31}, {54, 6}};
  for (auto [head, maxp] : cases) {
    tttest::FontRecipe recipe = tttest::TinyFont();
    recipe.headLength = head;
    recipe.maxpLength = maxp;
    const Bytes font = tttest::BuildFont(recipe);
    TrueTypeFontInfo info;
    ASSERT_TRUE(IndexTrueTypeTables(font, 0, &info));
    // Starts non-empty to show that a refusal clears the output.
    Bytes header = {1};
    EXPECT_FALSE(BuildTrueTypeFontHeader(info, &header)) << head << " " << maxp;
    EXPECT_TRUE(header.empty());
  }
}

TEST(SoftFontFormat, CharacterHeadsAndBlanks) {
  std::array<BYTE, kCharHeadSize> head{};
  // The size field counts itself and the six bytes after it: 20 + 8 = 28. Negative values are
  // two's complement, so -30 is FF E2.
  ASSERT_TRUE(BuildTrueTypeCharHead(20, -30, 1200, 0x0102, &head));
  EXPECT_EQ(Bytes(head.begin(), head.end()),
            (Bytes{1, 1, 0, 28, 0xFF, 0xE2, 0x04, 0xB0, 0x01, 0x02}));
  // The size field is 16 bits: 65527 bytes of outline are the most.
  EXPECT_TRUE(BuildTrueTypeCharHead(65527, 0, 0, 1, &head));
  EXPECT_EQ(head[2], 0xFF);
  EXPECT_EQ(head[3], 0xFF);
  // 65528 + 8 = 65536 no longer fits.
  EXPECT_FALSE(BuildTrueTypeCharHead(65528, 0, 0, 1, &head));
  const auto t = BlankTrueTypeChar();
  EXPECT_EQ(Bytes(t.begin(), t.end()), (Bytes{1, 1, 0, 8, 0, 0, 0, 0, 0, 0}));
  const auto b = BlankBitmapChar();
  EXPECT_EQ(Bytes(b.begin(), b.end()), Bytes(10, 0));
}

}  // namespace
