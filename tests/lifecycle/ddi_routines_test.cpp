// The routines behind the settings exports on the sample model: option
// texts, counts and defaults, raw elements, the papers' names and geometry,
// bin codes and the reserved hooks.
#include "library/settings/ddi_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lifecycle/support/ddi_fixture.h"

namespace {

namespace A = BddArrayIndex;
using dditest::Expected;
using dditest::MarkedBuffer;
using dditest::TextOf;

// Adds nothing to SampleFixture beyond a suite name. Tests change record_ in place and often do
// not restore it, which works because GoogleTest builds a new fixture object for each test.
class DdiRoutinesTest : public dditest::SampleFixture {};

TEST_F(DdiRoutinesTest, OptionStringsByArrayAndIndex) {
  // Positions are looked up by name or property, so the table does not depend on the order of the
  // sample model. The asserts stop the test before a failed lookup of -1 could pass as a
  // deliberate bad index.
  const int a4 = IndexOf(A::PaperNames, u"A4"), blockless = ArrayWithoutBlock();
  ASSERT_GE(a4, 0);
  ASSERT_GE(blockless, 0);
  // Answers count the terminator: "A4 210 x 297 mm" is 15 characters, so the answer is 16. With
  // capacity 3 the same text is cut to "A4" plus its terminator, and the answer is 3.
  const struct {
    const char* name;
    int narrow, array, index, capacity;
    int answer;
    std::u16string text;
  } cases[] = {
      {"paper display text", 0, A::PaperDisplayNames, a4, 20, 16, u"A4 210 x 297 mm"},
      {"cut to the capacity", 0, A::PaperDisplayNames, a4, 3, 3, u"A4"},
      {"slot name", 0, A::SlotNames, 1, 20, 6, u"Upper"},
      {"product as 8-bit text", 1, A::ProductName, 0, 30, 19, u"Sample Office 6000"},
      {"version as 8-bit text", 1, A::FileVersion, 0, 30, 5, u"2.10"},
      {"index equal to the count", 0, A::SlotNames, 5, 20, 0, u""},
      {"negative index", 0, A::SlotNames, -1, 20, 0, u""},
      {"array out of range", 0, 53, 0, 20, 0, u""},
      {"array without a block", 0, blockless, 0, 20, 0, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 32 characters exceed every capacity in the table, so a write past the stated capacity would
    // disturb a mark.
    std::vector<WCHAR> buffer = MarkedBuffer(32);
    EXPECT_EQ(GetOptionString(record_.get(), c.narrow, buffer.data(), c.capacity, c.index,
                              c.array),
              c.answer);
    // An answer of 0 must leave the buffer exactly as it was, without even a terminator written.
    EXPECT_EQ(buffer, c.answer > 0 ? Expected(c.text, 32) : MarkedBuffer(32));
  }
  // With no buffer and capacity 0 the routine reports the room needed: "Upper" is 5 characters
  // plus the terminator, so 6.
  EXPECT_EQ(GetWideOptionString(record_.get(), nullptr, 0, 1, A::SlotNames), 6) << "size query";
}

TEST_F(DdiRoutinesTest, OptionStringsNeedRecordAndDescription) {
  std::vector<WCHAR> buffer = MarkedBuffer(8);
  EXPECT_EQ(GetWideOptionString(nullptr, buffer.data(), 8, 0, A::SlotNames), 0);
  // The record itself is valid now, so this second refusal can only come from the missing
  // description.
  record_->DescriptionHandle = nullptr;
  EXPECT_EQ(GetWideOptionString(record_.get(), buffer.data(), 8, 0, A::SlotNames), 0);
  EXPECT_EQ(buffer, MarkedBuffer(8));
}

TEST_F(DdiRoutinesTest, CountsAndDefaults) {
  // The paper row takes its expected count from GetPaperCount, so it only proves that the two
  // routines agree. The separate lower bound of 12 after the loop keeps them from agreeing on an
  // empty list.
  const struct {
    int array, count, defaultIndex;
  } cases[] = {
      {A::ResolutionDisplayNames, 3, 0},
      {A::SlotDisplayNames, 5, 0},
      {A::BinDisplayNames, 4, 0},
      {A::MediaDisplayNames, 8, 0},
      {A::PaperDisplayNames, GetPaperCount(record_.get()), IndexOf(A::PaperNames, u"A4")},
      {A::PrinterDitherDisplayNames, 3, 0},
      {A::ColorMapDisplayNames, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.array);
    EXPECT_EQ(GetOptionCount(record_.get(), c.array), c.count);
    EXPECT_EQ(GetDefaultOption(record_.get(), c.array), c.defaultIndex);
  }
  EXPECT_GE(GetPaperCount(record_.get()), 12);
  EXPECT_EQ(GetOptionCount(record_.get(), 53), 0);
  // Refusals differ by routine: a count falls back to 0, but a default falls back to -1, because 0
  // is a valid index.
  EXPECT_EQ(GetDefaultOption(record_.get(), -1), -1);
  EXPECT_EQ(GetOptionCount(nullptr, A::SlotNames), 0);
  EXPECT_EQ(GetDefaultOption(nullptr, A::SlotNames), -1);
  EXPECT_EQ(GetPaperCount(nullptr), 0);
  // This must stay after the checks above, since the valid arrays are read through this handle.
  record_->DescriptionHandle = nullptr;
  EXPECT_EQ(GetOptionCount(record_.get(), A::SlotNames), 0);
  EXPECT_EQ(GetDefaultOption(record_.get(), A::SlotNames), -1);
  EXPECT_EQ(GetPaperCount(record_.get()), 0);
}

TEST_F(DdiRoutinesTest, ReadArrayElementCopiesOnlyWholeValidElements) {
  // Length is in bytes and may be shorter than the element but not longer. A resolution takes 8
  // bytes: 4 copies its first half, 8 copies all of it, and 9 is refused rather than trimmed.
  const struct {
    const char* name;
    int array, index, length;
    bool withDest;
    int answer;
  } cases[] = {
      {"second resolution", A::Resolutions, 1, 8, true, 1},
      {"first half of it", A::Resolutions, 1, 4, true, 1},
      {"longer than the element", A::Resolutions, 1, 9, true, 0},
      {"zero length", A::Resolutions, 1, 0, true, 0},
      {"negative length", A::Resolutions, 1, -4, true, 0},
      {"no destination", A::Resolutions, 1, 8, false, 0},
      {"index equal to the count", A::Resolutions, 3, 8, true, 0},
      {"negative index", A::Resolutions, -1, 8, true, 0},
      {"array 53", 53, 0, 8, true, 0},
      {"negative array", -1, 0, 8, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 4 bytes beyond an 8-byte element act as guards, and the comparison below covers them as
    // well.
    std::vector<uint8_t> dest(12, 0xEE);
    EXPECT_EQ(ReadArrayElement(record_.get(), c.array, c.index,
                               c.withDest ? dest.data() : nullptr, c.length),
              c.answer);
    std::vector<uint8_t> expected(12, 0xEE);
    // Only accepted rows overlay the value, and only for the requested length. With length 4,
    // bytes 4 to 11 must still hold 0xEE.
    if (c.answer == 1) {
      const BddResolution dpi{1200, 1200};
      std::memcpy(expected.data(), &dpi, static_cast<size_t>(c.length));
    }
    EXPECT_EQ(dest, expected);
  }
  // One byte from element 0 is a valid request, so only the null record can cause the refusal.
  uint8_t byte = 0;
  EXPECT_EQ(ReadArrayElement(nullptr, A::Resolutions, 0, &byte, 1), 0);
}

TEST_F(DdiRoutinesTest, PaperDisplayNameIsTheWideCopyOfArrayZero) {
  std::vector<WCHAR> buffer = MarkedBuffer(24);
  const int letter = IndexOf(A::PaperNames, u"Letter");
  ASSERT_GE(letter, 0);
  // "Letter 8.5 x 11 in" is 18 characters, and the answer adds the terminator.
  EXPECT_EQ(GetPaperDisplayName(record_.get(), buffer.data(), 24, letter), 19);
  EXPECT_EQ(buffer, Expected(u"Letter 8.5 x 11 in", 24));
  EXPECT_EQ(GetPaperDisplayName(record_.get(), buffer.data(), 24, GetPaperCount(record_.get())),
            0);
}

TEST_F(DdiRoutinesTest, PaperGeometryOfPlainPapers) {
  // The defaulted comparison lets one EXPECT_EQ check all seven outputs, so a value written to the
  // wrong field is caught.
  struct Geometry {
    LONG width, height, printableWidth, printableHeight, left, top, feed;
    bool operator==(const Geometry&) const = default;
  };
  auto read = [&](int paper, Geometry* g) {
    return GetPaperRecordGeometry(record_.get(), paper, &g->width, &g->height,
                                  &g->printableWidth, &g->printableHeight, &g->left, &g->top,
                                  &g->feed);
  };
  const int letterIndex = IndexOf(A::PaperNames, u"Letter"),
            legalIndex = IndexOf(A::PaperNames, u"Legal");
  ASSERT_GE(letterIndex, 0);
  ASSERT_GE(legalIndex, 0);
  // Results are in tenths of a point. The printable width is (600 - 12) * 10 = 5880, the height
  // (780 - 12) * 10 = 7680, and the top margin (792 - 780) * 10 = 120.
  Geometry letter{};
  ASSERT_EQ(read(letterIndex, &letter), 1);
  // 612 x 792 points, printable from 12, 12 to 600, 780; long edge first.
  EXPECT_EQ(letter, (Geometry{6120, 7920, 5880, 7680, 120, 120, 1}));
  Geometry legal{};
  ASSERT_EQ(read(legalIndex, &legal), 1);
  EXPECT_EQ(legal.height, 10080);
  EXPECT_EQ(legal.feed, 0) << "short edge first";

  // Landscape does not swap width and height. Only the printable area changes: 144 on each side
  // leaves 6120 - 288 = 5832.
  record_->Public.dmOrientation = 2;
  Geometry turned{};
  ASSERT_EQ(read(letterIndex, &turned), 1);
  // The landscape record: the Letter.land area, the same sheet size, and
  // the feed of the portrait record.
  EXPECT_EQ(turned, (Geometry{6120, 7920, 5832, 7680, 144, 120, 1}));

  // Back to portrait, so that the margin flag is the only difference from the first Letter
  // reading. Full bleed makes the printable area equal the sheet and both offsets zero.
  record_->Public.dmOrientation = 1;
  record_->FeatureFlags = kFeatureFullBleedMargins;
  Geometry bleed{};
  ASSERT_EQ(read(letterIndex, &bleed), 1);
  EXPECT_EQ(bleed, (Geometry{6120, 7920, 6120, 7920, 0, 0, 1}));

  // Each output is optional, and a valid paper still answers 1 when none is wanted.
  EXPECT_EQ(GetPaperRecordGeometry(record_.get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
            1);
  // One zeroed structure serves both refused calls, so the later comparison shows that neither
  // wrote anything.
  Geometry none{};
  EXPECT_EQ(read(GetPaperCount(record_.get()), &none), 0);
  EXPECT_EQ(read(-1, &none), 0);
  EXPECT_EQ(none, Geometry{});
  EXPECT_EQ(GetPaperRecordGeometry(nullptr, 0, &none.width, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
            0);
}

TEST_F(DdiRoutinesTest, CustomPaperFillsOnlyTheUnsetCustomSize) {
  // The custom paper's index comes from the description header. Only this integer is needed, so
  // the block is unlocked again before the geometry call.
  BddHeader* header = LockDescriptionData(description_.block());
  ASSERT_NE(header, nullptr);
  const int custom = header->CustomPage.PaperIndex;
  UnlockDescriptionData(description_.block());
  ASSERT_GE(custom, 0);

  // Only the height is set, leaving the width for the routine to fill. The snapshot follows this
  // assignment so that the height does not count as a change made by the call.
  record_->CustomHeight = 9000;
  const std::vector<uint8_t> before = record_.Bytes();
  LONG width = 0, height = 0, printableWidth = 0, printableHeight = 0, left = 0, top = 0;
  ASSERT_EQ(GetPaperRecordGeometry(record_.get(), custom, &width, &height, &printableWidth,
                                   &printableHeight, &left, &top, nullptr),
            1);
  // The call writes to the record as well as to its outputs: the width it chose is stored in
  // CustomWidth, and no other byte may change.
  EXPECT_EQ(dditest::ChangedOffsets(before, record_.Bytes()), DDI_FIELD(CustomWidth));
  EXPECT_EQ(LONG{record_->CustomWidth}, width);
  EXPECT_GT(width, 0);
  EXPECT_EQ(height, 9000);
  // The page's custom margins: 12 points all round.
  EXPECT_EQ(left, 120);
  EXPECT_EQ(top, 120);
  // Two margins of 120 come off each dimension, so the printable height is 9000 - 240 = 8760.
  EXPECT_EQ(printableWidth, width - 240);
  EXPECT_EQ(printableHeight, 9000 - 240);
}

TEST_F(DdiRoutinesTest, BinNamesMapToTheirCodes) {
  // Letter case is ignored, but the whole name must match: "uppe" is too short and "Upper Tray"
  // too long, so both give 256, the answer for an unknown name. Different names may share a code,
  // as "Upper" and "ONLYONE" do.
  const struct {
    const char16_t* name;
    WORD code;
  } cases[] = {
      {u"Upper", 1},        {u"ONLYONE", 1},         {u"manual feed", 4}, {u"Manual", 4},
      {u"casette", 14},     {u"Large Capacity", 11}, {u"FormSource", 15}, {u"uppe", 256},
      {u"Upper Tray", 256}, {u"", 256},              {u"HCI3000", 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    EXPECT_EQ(BinNameToCode(c.name), c.code);
  }
  EXPECT_EQ(BinNameToCode(nullptr), 256);
}

TEST_F(DdiRoutinesTest, ReservedHooksAndTheDescriptionHandle) {
  // The setter answers 1 whatever it is given, even a null record, and the getter answers 0.
  // Callers can learn nothing from either result.
  EXPECT_EQ(SetReservedSetting(record_.get(), 5), 1);
  EXPECT_EQ(SetReservedSetting(nullptr, -1), 1);
  EXPECT_EQ(GetReservedSetting(record_.get()), 0);
  // The handle comes back as the very block attached to the record, not as a duplicate.
  EXPECT_EQ(GetDescriptionDataHandle(record_.get()), description_.block());
  EXPECT_EQ(GetDescriptionDataHandle(nullptr), nullptr);
}

}  // namespace
