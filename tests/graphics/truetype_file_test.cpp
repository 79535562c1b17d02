// Reading the engine's TrueType file: the table directory, collections by
// member name, and files whose offsets or lengths leave the file.
#include "graphics/text/softfont/truetype_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "graphics/support/truetype_builder.h"

namespace {

using tttest::Bytes;

// Feeds fonts and collections built in memory to the reader and checks which tables and members it
// finds. CheckTrueTypeCollection turns a face name into the offset of one font in the file, and
// IndexTrueTypeTables takes that offset and fills a TrueTypeFontInfo. The malformed cases spoil
// one field of a sound file and expect a refusal, and the last two tests limit how much of a huge
// collection a search may read.
TEST(TrueTypeFile, IndexesTheTablesOfASingleFont) {
  tttest::FontRecipe recipe = tttest::TinyFont();
  recipe.cvt = {1, 2};
  const Bytes font = tttest::BuildFont(recipe);
  TrueTypeFontInfo info;
  ASSERT_TRUE(IndexTrueTypeTables(font, 0, &info));
  for (TrueTypeTableSlot t :
       {kTTCmap, kTTCvt, kTTGlyf, kTTHead, kTTHhea, kTTHmtx, kTTLoca, kTTMaxp, kTTName})
    EXPECT_TRUE(info.has(t)) << t;
  for (TrueTypeTableSlot t : {kTTFpgm, kTTPrep, kTTOS2}) EXPECT_FALSE(info.has(t)) << t;
  EXPECT_EQ(info.lengths[kTTCvt], 2u);
  EXPECT_EQ(info.table(kTTCvt)[1], 2);
  // A version 1.0 maxp table is 32 bytes long, and its big-endian glyph count sits at offset 4.
  EXPECT_EQ(tttest::Get16(Bytes(info.maxp, info.maxp + 32), 4), 4u);
  // The loca format is a big-endian 16-bit field at offset 50, so byte 51 holds its low half.
  EXPECT_EQ(info.head[51], 0);  // short loca
}

TEST(TrueTypeFile, FindsTheCollectionMemberByFullName) {
  tttest::FontRecipe first = tttest::TinyFont(), second = tttest::TinyFont();
  first.fullName = u"Tiny Sans";
  second.fullName = u"Tiny Sans Bold";
  // The extra glyph gives the second member five glyphs instead of four, so maxp shows which font
  // was really indexed.
  second.glyphs.push_back(tttest::SimpleGlyph(8, 0xCC));
  const Bytes ttc = tttest::BuildCollection({first, second});
  uint64_t offset = 1;
  ASSERT_TRUE(CheckTrueTypeCollection(ttc, u"Tiny Sans Bold", &offset));
  // Member offsets follow the 12-byte collection header, four bytes each: member 0 at 12, member 1
  // at 16.
  EXPECT_EQ(offset, tttest::Get32(ttc, 16));
  TrueTypeFontInfo info;
  ASSERT_TRUE(IndexTrueTypeTables(ttc, offset, &info));
  EXPECT_EQ(tttest::Get16(Bytes(info.maxp, info.maxp + 32), 4), 5u);
  ASSERT_TRUE(CheckTrueTypeCollection(ttc, u"Tiny Sans", &offset));
  EXPECT_EQ(offset, tttest::Get32(ttc, 12));
  // Names compare case-sensitively and on their whole length.
  for (const char16_t* face : {u"tiny sans", u"Tiny", u"Tiny Sans Bolder", u""})
    EXPECT_FALSE(CheckTrueTypeCollection(ttc, face, &offset)) << std::u16string(face).size();
  // A single font is used whatever its name.
  const Bytes single = tttest::BuildFont(first);
  ASSERT_TRUE(CheckTrueTypeCollection(single, u"Other", &offset));
  EXPECT_EQ(offset, 0u);
}

// One way to damage a file: the edit works in place and may also shorten the bytes, and the label
// names the case when it fails.
struct Spoil {
  const char* what;
  std::function<void(Bytes&)> apply;
};

// Values near the top of 32 bits catch sums done too narrowly: 0xFFFFFFF0 + 0x20 would wrap to
// 0x10 and look as if it lay inside the file.
TEST(TrueTypeFile, MalformedDirectoriesAreNotIndexed) {
  const Spoil cases[] = {
      {"offset table cut", [](Bytes& f) { f.resize(10); }},
      {"directory past the end", [](Bytes& f) { tttest::Set16(f, 4, 0xFFFF); }},
      {"table offset past the end",
       [](Bytes& f) { tttest::Set32(f, tttest::EntryOf(f, 0, "glyf") + 8, 0xFFFFFFF0); }},
      {"table length past the end",
       [](Bytes& f) { tttest::Set32(f, tttest::EntryOf(f, 0, "loca") + 12, 0xFFFFFFFF); }},
      {"table one byte too long",
       [](Bytes& f) {
         const size_t e = tttest::EntryOf(f, 0, "hmtx");
         // A directory entry holds its offset at +8 and its length at +12. For a table at 200 in a
         // 1000-byte file this writes 801, one more than fits.
         tttest::Set32(f, e + 12, static_cast<uint32_t>(f.size() - tttest::Get32(f, e + 8) + 1));
       }},
  };
  for (const Spoil& c : cases) {
    Bytes font = tttest::BuildFont(tttest::TinyFont());
    c.apply(font);
    TrueTypeFontInfo info;
    EXPECT_FALSE(IndexTrueTypeTables(font, 0, &info)) << c.what;
    // A refused font must not leave head marked as present, even where only the glyf, loca or hmtx
    // entry was damaged.
    EXPECT_FALSE(info.has(kTTHead)) << c.what;
  }
  Bytes font = tttest::BuildFont(tttest::TinyFont());
  TrueTypeFontInfo info;
  // Four bytes are left here, fewer than the 12 of an offset table.
  EXPECT_FALSE(IndexTrueTypeTables(font, font.size() - 4, &info));
  // Adding 12 to this offset wraps 64 bits round to 9, so a check on the sum alone would accept
  // it.
  EXPECT_FALSE(IndexTrueTypeTables(font, ~uint64_t{0} - 2, &info));
}

TEST(TrueTypeFile, MalformedCollectionsFindNoMember) {
  // A count of 0x40000000 times four bytes is exactly 2^32, which becomes 0 in 32-bit arithmetic.
  const Spoil cases[] = {
      {"member count beyond the file", [](Bytes& c) { tttest::Set32(c, 8, 0x40000000); }},
      {"member offset beyond the file", [](Bytes& c) { tttest::Set32(c, 12, 0xFFFFFFF0); }},
      {"name record beyond its table",
       [](Bytes& c) {
         const size_t base = tttest::Get32(c, 12);
         const size_t name = tttest::Get32(c, tttest::EntryOf(c, base, "name") + 8);
         // Skips the 6-byte name header and goes 10 bytes into the first record, where the offset
         // of its string is kept.
         tttest::Set16(c, name + 6 + 10, 0x7FF0);
       }},
      {"name count beyond its table",
       [](Bytes& c) {
         const size_t base = tttest::Get32(c, 12);
         const size_t name = tttest::Get32(c, tttest::EntryOf(c, base, "name") + 8);
         tttest::Set16(c, name + 2, 0xFFFF);
       }},
      {"header cut", [](Bytes& c) { c.resize(10); }},
  };
  for (const Spoil& c : cases) {
    // With a single member, no intact font can supply the name in place of the damaged one.
    Bytes ttc = tttest::BuildCollection({tttest::TinyFont()});
    c.apply(ttc);
    uint64_t offset = 7;
    EXPECT_FALSE(CheckTrueTypeCollection(ttc, u"Tiny Sans", &offset)) << c.what;
  }
}

// A collection of `heavy` members that all point at one font of 65535
// directory entries (none a table the reader knows), then Tiny Sans.
Bytes HeavyCollection(uint32_t heavy) {
  Bytes c;
  tttest::Put32(c, 0x74746366);
  tttest::Put32(c, 0x00010000);
  tttest::Put32(c, heavy + 1);
  const size_t heavyAt = 12 + 4 * (size_t{heavy} + 1);
  // Sharing one directory keeps the file near 2 MB, while 1 << 18 members still ask for about 17
  // billion entry reads.
  for (uint32_t i = 0; i < heavy; ++i) tttest::Put32(c, static_cast<uint32_t>(heavyAt));
  tttest::Put32(c, 0);  // Tiny Sans, set below
  tttest::Put32(c, 0x00010000);
  tttest::Put16(c, 0xFFFF);
  // Six bytes finish the offset table, then come the 16-byte entries, whose zero tags match no
  // table.
  c.resize(c.size() + 6 + 0xFFFF * 16, 0);
  while (c.size() % 4 != 0) c.push_back(0);
  const uint32_t tinyAt = static_cast<uint32_t>(c.size());
  tttest::Set32(c, 12 + 4 * size_t{heavy}, tinyAt);
  // Table offsets in a collection count from the start of the whole file, so the builder is told
  // where the font will sit.
  const Bytes tiny = tttest::BuildFont(tttest::TinyFont(), tinyAt);
  c.insert(c.end(), tiny.begin(), tiny.end());
  return c;
}

// A collection of `heavy` members that all point at one font whose only
// table is a name table of 65535 records (none the full name), then Tiny
// Sans.
Bytes ManyNamesCollection(uint32_t heavy) {
  Bytes c;
  tttest::Put32(c, 0x74746366);
  tttest::Put32(c, 0x00010000);
  tttest::Put32(c, heavy + 1);
  const size_t heavyAt = 12 + 4 * (size_t{heavy} + 1);
  for (uint32_t i = 0; i < heavy; ++i) tttest::Put32(c, static_cast<uint32_t>(heavyAt));
  tttest::Put32(c, 0);  // Tiny Sans, set below
  tttest::Put32(c, 0x00010000);
  tttest::Put16(c, 1);
  c.resize(c.size() + 6, 0);
  // The 16 bytes added are the directory entry still to be written. With three heavy members the
  // entry starts at 40 and the table at 56.
  const uint32_t nameAt = static_cast<uint32_t>(c.size() + 16);
  const uint32_t nameLength = 6 + 0xFFFF * 12;
  c.insert(c.end(), {'n', 'a', 'm', 'e'});
  tttest::Put32(c, 0);
  tttest::Put32(c, nameAt);
  tttest::Put32(c, nameLength);
  tttest::Put16(c, 0);
  tttest::Put16(c, 0xFFFF);
  tttest::Put16(c, nameLength);
  // Zeroed records carry name ID 0, while a full name has ID 4.
  c.resize(c.size() + 0xFFFF * 12, 0);
  while (c.size() % 4 != 0) c.push_back(0);
  const uint32_t tinyAt = static_cast<uint32_t>(c.size());
  tttest::Set32(c, 12 + 4 * size_t{heavy}, tinyAt);
  const Bytes tiny = tttest::BuildFont(tttest::TinyFont(), tinyAt);
  c.insert(c.end(), tiny.begin(), tiny.end());
  return c;
}

TEST(TrueTypeFile, CollectionSearchReadsABoundedNumberOfNameRecords) {
  const Bytes few = ManyNamesCollection(3);
  uint64_t offset = 0;
  ASSERT_TRUE(CheckTrueTypeCollection(few, u"Tiny Sans", &offset));
  EXPECT_EQ(offset, tttest::Get32(few, 12 + 4 * 3));
  // Tiny Sans is still in the file as its last member, so a failure here comes from the limit on
  // the search and not from a missing face.
  const Bytes many = ManyNamesCollection(1u << 18);
  offset = 7;
  EXPECT_FALSE(CheckTrueTypeCollection(many, u"Tiny Sans", &offset));
  EXPECT_FALSE(FindCollectionMemberByName(many, u"tiny sans", &offset, true));
}

TEST(TrueTypeFile, CollectionSearchReadsABoundedNumberOfDirectoryEntries) {
  // A few large members before the face are searched through.
  const Bytes few = HeavyCollection(3);
  uint64_t offset = 0;
  ASSERT_TRUE(CheckTrueTypeCollection(few, u"Tiny Sans", &offset));
  EXPECT_EQ(offset, tttest::Get32(few, 12 + 4 * 3));
  // Members enough to read their directories for hours are not: the
  // search gives up (the face is not found) instead of stalling the job.
  const Bytes many = HeavyCollection(1u << 18);
  offset = 7;
  EXPECT_FALSE(CheckTrueTypeCollection(many, u"Tiny Sans", &offset));
  EXPECT_FALSE(FindCollectionMemberByName(many, u"tiny sans", &offset, true));
}

}  // namespace
