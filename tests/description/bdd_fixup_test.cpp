// Fix-ups of the compiled description: widening of 8-bit texts, the marks
// RunBddFixup clears, and the copy of one array.
#include "library/compiled/bdd_fixup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "library/system/memblock.h"
#include "winplat/testing.h"

// Packed record fields are compared by value: gtest binds references, and a
// packed field's address need not be aligned for its type.
#define BYVAL(field) (static_cast<std::remove_cvref_t<decltype(field)>>(field))

namespace {

// An array of `count` elements of `elementSize` bytes over a block of its
// own, its narrow texts written as given.
class TextArray {
 public:
  TextArray(int elementSize, const std::vector<std::string>& texts, int32_t fixup) {
    const size_t total = static_cast<size_t>(elementSize) * texts.size();
    block_ = LockedBlock(total);
    array_.Count = static_cast<int32_t>(texts.size());
    array_.ElementSize = elementSize;
    array_.TotalBytes = static_cast<int32_t>(total);
    array_.PendingFixup = fixup;
    array_.Data = block_.get();
    for (size_t i = 0; i < texts.size(); ++i)
      std::memcpy(bytes() + i * static_cast<size_t>(elementSize), texts[i].data(), texts[i].size());
  }
  BddArray* get() { return &array_; }
  uint8_t* bytes() { return block_.as<uint8_t>(); }
  std::vector<uint8_t> Element(int i) const {
    const auto* start = block_.as<uint8_t>() + static_cast<size_t>(i) * array_.ElementSize;
    return {start, start + array_.ElementSize};
  }

 private:
  LockedBlock block_;
  BddArray array_{};
};

std::vector<uint8_t> Utf16Bytes(std::u16string text, size_t elementSize) {
  std::vector<uint8_t> out(elementSize, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return out;
}

TEST(BddFixupTest, WidenConvertsWindows1252InPlace) {
  // Longest text 3 bytes: element size (3 + 1) * 2.
  TextArray array(8, {"ab", "\xE9\x80x", ""}, BddFixupWidenTexts);
  ASSERT_EQ(WidenArrayStrings(array.get()), 1);
  EXPECT_EQ(array.Element(0), (std::vector<uint8_t>{'a', 0, 'b', 0, 0, 0, 0, 0}));
  EXPECT_EQ(array.Element(1), (std::vector<uint8_t>{0xE9, 0x00, 0xAC, 0x20, 'x', 0, 0, 0}));
  EXPECT_EQ(array.Element(2), std::vector<uint8_t>(8, 0));
}

TEST(BddFixupTest, WidenCutsATextThatCannotFitItsElement) {
  // A stored image may hold a narrow text longer than half its element.
  TextArray array(6, {"abcde"}, BddFixupWidenTexts);
  array.bytes()[5] = 'f';  // and no terminator at all
  ASSERT_EQ(WidenArrayStrings(array.get()), 1);
  EXPECT_EQ(array.Element(0), (std::vector<uint8_t>{'a', 0, 'b', 0, 0, 0}));
}

TEST(BddFixupTest, WidenTakesAScratchBlockForLargeElements) {
  const std::string longText(150, '\xE9');
  TextArray array(302, {longText, "z"}, BddFixupWidenTexts);
  ASSERT_EQ(WidenArrayStrings(array.get()), 1);
  EXPECT_EQ(array.Element(0), Utf16Bytes(std::u16string(150, u'\u00E9'), 302));
  EXPECT_EQ(array.Element(1), Utf16Bytes(u"z", 302));

  TextArray refused(302, {longText}, BddFixupWidenTexts);
  WinPlatTestFailAllocationAfter(0);
  EXPECT_EQ(WidenArrayStrings(refused.get()), 0);
  WinPlatTestResetControls();
  EXPECT_EQ(refused.bytes()[0], 0xE9);
  EXPECT_EQ(refused.bytes()[1], 0xE9);  // left narrow
}

TEST(BddFixupTest, WidenStopsAtTheEndOfTheBlock) {
  TextArray array(4, {"a", "b"}, BddFixupWidenTexts);
  array.get()->Count = 5;  // more elements than the block holds
  ASSERT_EQ(WidenArrayStrings(array.get()), 1);
  EXPECT_EQ(array.Element(1), (std::vector<uint8_t>{'b', 0, 0, 0}));
}

struct MarkCase {
  int32_t fixup;
  int32_t markAfter;
  bool widened;
};

TEST(BddFixupTest, RunBddFixupClearsEveryKind) {
  const MarkCase cases[] = {
      {BddFixupNone, BddFixupNone, false},
      {BddFixupWidenTexts, BddFixupNone, true},
      // Without a record there are no papers to number; the mark goes all
      // the same.
      {BddFixupPaperIds, BddFixupNone, false},
      {7, BddFixupNone, false},
  };
  for (const MarkCase& c : cases) {
    TextArray array(6, {"qr"}, c.fixup);
    RunBddFixup(array.get(), nullptr, nullptr);
    EXPECT_EQ(BYVAL(array.get()->PendingFixup), c.markAfter) << c.fixup;
    EXPECT_EQ(array.Element(0), c.widened ? (std::vector<uint8_t>{'q', 0, 'r', 0, 0, 0})
                                          : (std::vector<uint8_t>{'q', 'r', 0, 0, 0, 0}))
        << c.fixup;
  }
}

TEST(BddFixupTest, CloneCopiesDescriptorAndDataAndWidensOnlyTheCopy) {
  // Longest text 8 bytes: element size (8 + 1) * 2.
  TextArray array(18, {"Letter", "Lettre \xE9"}, BddFixupWidenTexts);
  array.get()->DefaultIndex = 1;
  const std::vector<uint8_t> before(array.bytes(), array.bytes() + 36);

  BddArray* clone = CloneBddArray(array.get(), nullptr, nullptr);
  ASSERT_NE(clone, nullptr);
  const auto* block = reinterpret_cast<const uint8_t*>(clone);
  EXPECT_EQ(BYVAL(clone->Count), 2);
  EXPECT_EQ(BYVAL(clone->ElementSize), 18);
  EXPECT_EQ(BYVAL(clone->TotalBytes), 36);
  EXPECT_EQ(BYVAL(clone->DefaultIndex), 1);
  EXPECT_EQ(BYVAL(clone->PendingFixup), BddFixupNone);
  EXPECT_EQ(BYVAL(clone->Handle), nullptr);
  EXPECT_EQ(BYVAL(clone->Data), block + sizeof(BddArray));
  const std::vector<uint8_t> second(block + 37 + 18, block + 37 + 36);
  EXPECT_EQ(second, (std::vector<uint8_t>{'L', 0, 'e', 0, 't', 0, 't', 0, 'r', 0, 'e', 0, ' ', 0,
                                          0xE9, 0, 0, 0}));
  const std::vector<uint8_t> first(block + 37, block + 37 + 18);
  EXPECT_EQ(first, Utf16Bytes(u"Letter", 18));

  EXPECT_EQ(BYVAL(array.get()->PendingFixup), BddFixupWidenTexts);
  EXPECT_EQ(std::vector<uint8_t>(array.bytes(), array.bytes() + 36), before);
  FreeBddArrayClone(clone);
}

TEST(BddFixupTest, CloneRefusesUnmappedDataAndShortMemory) {
  TextArray array(4, {"x"}, BddFixupWidenTexts);
  BddArray unmapped = *array.get();
  unmapped.Data = nullptr;
  EXPECT_EQ(CloneBddArray(&unmapped, nullptr, nullptr), nullptr);

  BddArray negative = *array.get();
  negative.TotalBytes = -1;
  EXPECT_EQ(CloneBddArray(&negative, nullptr, nullptr), nullptr);

  WinPlatTestFailAllocationAfter(0);
  EXPECT_EQ(CloneBddArray(array.get(), nullptr, nullptr), nullptr);
  WinPlatTestResetControls();

  // An empty array clones to a bare descriptor.
  BddArray empty{};
  BddArray* clone = CloneBddArray(&empty, nullptr, nullptr);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(BYVAL(clone->TotalBytes), 0);
  FreeBddArrayClone(clone);
}

}  // namespace
