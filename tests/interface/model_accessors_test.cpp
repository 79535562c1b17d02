/*
 * Checks the functions that answer questions about a printer model from its compiled description:
 * capability bits, default fonts, custom paper limits, bin and paper lookup, and size-checked
 * copies. The fixture compiles the sample description into the process block first and then builds
 * a device mode record. Most accessors take that record, while the paper search and the array
 * copies take the description block itself. Tests that need another model compile a second
 * description in a local scope, and the accessors then answer from that one.
 */
#include "interface/caps/model_accessors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/caps/model_lists.h"
#include "interface/support/sample_record.h"
#include "lifecycle/support/process_description.h"
#include "winplat/kernel.h"

namespace {

using ifacetest::Dm;

// The sample model compiled into the process block, and a record of it.
class ModelAccessors : public ::testing::Test {
 protected:
  // The description has to be compiled before the record is built, so a failed compile ends the
  // set-up here.
  void SetUp() override {
    ASSERT_TRUE(description_.compiled());
    bytes_ = ifacetest::SampleRecord(u"Sample", 1);
    record_ = Dm(bytes_);
  }
  // Declared first, so it is constructed before the record's bytes and destroyed after them.
  desctest::ProcessDescription description_;
  std::vector<BYTE> bytes_;
  // Taken from bytes_ and not freed here; bytes_ has to stay unchanged while this is in use.
  DriverDevmode* record_ = nullptr;
};

TEST_F(ModelAccessors, CapabilityFlags) {
  const struct {
    DWORD mask;
    int answer;
  } cases[] = {{0, 0},       {0x40, 1},    {0x80, 1},    {0x4000, 0}, {0x4000 | 0x8000, 1},
               {0x40000, 1}, {0x800000, 0}, {0x4000000, 1}};
  // One matching bit is enough: 0x4000 alone gives 0, but 0x4000 | 0x8000 gives 1. An empty mask
  // matches nothing.
  for (const auto& c : cases) EXPECT_EQ(TestModelCapability(record_, c.mask), c.answer) << c.mask;
  // Unlike the mask test above, an argument of 0 is answered with 1 here.
  EXPECT_EQ(TestModelCapabilityPair(record_, 0), 1);
  EXPECT_EQ(TestModelCapabilityPair(record_, 7), 1);
  // The lock flags: booklet, zoom, fit to size, binding margins (off), n-up.
  const int locks[] = {1, 1, 1, 0, 1, 0, 0};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(TestModelCapabilityByIndex(record_, k), locks[k]) << k;
  // Indexes on either side of 0 to 4 answer 0 instead of reading past the flags.
  EXPECT_EQ(TestModelCapabilityByIndex(record_, 5), 0);
  EXPECT_EQ(TestModelCapabilityByIndex(record_, -1), 0);
}

TEST_F(ModelAccessors, HeaderValues) {
  EXPECT_EQ(IsColorModel(record_), 1);
  // PCL XL (4), colour, class 2.1 dropped, a renderer named.
  EXPECT_EQ(GetModelLanguageWord(record_), 0xC004);
  EXPECT_EQ(GetDefaultFontSize(record_), 10);
  EXPECT_EQ(GetDefaultFontMode(record_), 0);        // AutoMatchROM
  EXPECT_EQ(GetDefaultSoftFontFormat(record_), 1);  // Outline
  EXPECT_EQ(GetPrintRateCapability(record_), 40);
  EXPECT_EQ(GetPersonalityCapability(record_), -1);
  // These read the attached description only: the record is attached now.
  EXPECT_EQ(GetPrintRate(record_), 40);
  EXPECT_EQ(IsStapleCapable(record_), 1);
  EXPECT_EQ(IsColorDevice(record_), 1);
}

// The fixture's description is compiled here too, so a null record alone is enough to get the
// empty answer. That answer is 0 except for GetPrintRateCapability, which gives -1 where
// GetPrintRate gives 0.
TEST_F(ModelAccessors, WithoutADescriptionEveryAnswerIsZero) {
  EXPECT_EQ(GetDefaultFontMode(nullptr), 0);
  EXPECT_EQ(GetDefaultSoftFontFormat(nullptr), 0);
  EXPECT_EQ(IsStapleCapable(nullptr), 0);
  EXPECT_EQ(GetPrintRate(nullptr), 0);
  EXPECT_EQ(GetPrintRateCapability(nullptr), -1);
  EXPECT_EQ(TestModelCapability(nullptr, 0x40), 0);
  EXPECT_EQ(GetModelLanguageWord(nullptr), 0);
  EXPECT_EQ(GetPaperList(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(GetCustomSizeRecord(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(ModelAccessors, CustomSizeBlocks) {
  const struct {
    int kind;
    LONG values[6];
  } cases[] = {
      {0, {2160, 3600, 8420, 12240, 6120, 7920}},
      {1, {1440, 1440, 8300, 12120, 5880, 7680}},
      {2, {2880, 4320, 8420, 12240, 6240, 7920}},
  };
  for (const auto& c : cases) {
    // Starting from -1 shows up any output the call fails to write.
    LONG v[6] = {-1, -1, -1, -1, -1, -1};
    ASSERT_EQ(GetCustomSizeRecord(record_, c.kind, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 1);
    EXPECT_EQ(std::vector<LONG>(v, v + 6), std::vector<LONG>(c.values, c.values + 6)) << c.kind;
  }
  LONG width = 0;
  // Outputs may be null one by one; the third is still filled, with the same 8420 as in the first
  // row above.
  EXPECT_EQ(GetCustomSizeRecord(record_, 0, nullptr, nullptr, &width, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(width, 8420);
}

// The return value stays 1 and all six outputs are overwritten with 0, so a caller can't tell from
// the result alone that the paper is absent.
TEST_F(ModelAccessors, CustomSizeBlockWithoutItsPaperIsZero) {
  desctest::DescriptionFile file(desctest::MinimalDescription("Sample Office 6000"));
  // Replaces the fixture's description as the source of answers: record_ was built under the
  // sample model, yet kind 0 no longer yields 2160, 3600 and so on.
  desctest::ProcessDescription plain(file.path());
  ASSERT_TRUE(plain.compiled());
  LONG v[6] = {-1, -1, -1, -1, -1, -1};
  ASSERT_EQ(GetCustomSizeRecord(record_, 0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 1);
  EXPECT_EQ(std::vector<LONG>(v, v + 6), std::vector<LONG>(6, 0));
}

TEST_F(ModelAccessors, FindingBinsAndPapers) {
  // The bin codes are 7, 1, 2, 4, 256, so code 7 is at index 0 and code 4 at index 3. The unknown
  // code 99 also gives 0, the same as the first bin, whereas a paper that isn't found gives -1.
  EXPECT_EQ(FindBinIndex(record_, 7), 0);
  EXPECT_EQ(FindBinIndex(record_, 4), 3);
  EXPECT_EQ(FindBinIndex(record_, 99), 0);
  void* description = description_.block();
  EXPECT_EQ(FindModelPaperIndex(description, u"Letter 8.5 x 11 in"), 1);
  EXPECT_EQ(FindModelPaperIndex(description, u"Letter"), -1) << "the whole text counts";
  EXPECT_EQ(FindModelPaperIndex(description, u"Letter 8.5 x 11 in and more"), -1);
  EXPECT_EQ(FindModelPaperIndex(nullptr, u"Letter 8.5 x 11 in"), -1);
  EXPECT_TRUE(IsCustomPaperId(256));
  EXPECT_FALSE(IsCustomPaperId(257));
}

TEST_F(ModelAccessors, BoundedCopies) {
  void* description = description_.block();
  // Array 8: five 16-bit bin codes.
  WORD codes[6] = {0, 0, 0, 0, 0, 0xBEEF};
  // Size and result are in bytes: five codes of 2 bytes make 10. The sixth word is a guard that
  // must keep 0xBEEF.
  EXPECT_EQ(CopyDescriptionArray(description, BddArrayIndex::SlotBinCodes, codes, 10), 10u);
  EXPECT_EQ(std::vector<WORD>(codes, codes + 6), (std::vector<WORD>{7, 1, 2, 4, 256, 0xBEEF}));
  WORD small[4] = {};
  // Eight bytes would hold four codes, but the copy is all or nothing.
  EXPECT_EQ(CopyDescriptionArray(description, BddArrayIndex::SlotBinCodes, small, 8), 0u);
  EXPECT_EQ(std::vector<WORD>(small, small + 4), std::vector<WORD>(4, 0)) << "nothing when short";
  EXPECT_EQ(CopyDescriptionArray(description, 53, codes, sizeof codes), 0u);
  // Each element into a 4-byte slot: the first two characters of each name.
  std::vector<BYTE> slots(5 * 4 + 4, 0xA5);
  // The result counts elements, not bytes. Slot k starts at byte 4 * k, so the second name begins
  // at byte 4, and byte 20 is the first one past the five slots.
  EXPECT_EQ(CopyDescriptionElements(description, BddArrayIndex::SlotDisplayNames, slots.data(), 4, 5), 5);
  EXPECT_EQ(slots[0], 'A');
  EXPECT_EQ(slots[2], 'u');
  EXPECT_EQ(slots[4], 'T');
  EXPECT_EQ(slots[20], 0xA5);
  HGLOBAL block = GlobalAlloc(GHND, 8);
  BYTE bytes[16] = {};
  EXPECT_EQ(CopyLockedBytes(bytes, block, 8), 8u);
  // The destination has room for 16 bytes, so it is the 8-byte block that limits the copy.
  EXPECT_EQ(CopyLockedBytes(bytes, block, 16), 0u) << "more than the block holds";
  GlobalFree(block);
}

// The default font mode and download method of small models: the
// description's default entry when it lists any, else the language decides.
TEST(ModelAccessorsDefaults, FontModeAndSoftFontFormatFollowTheDescription) {
  // Both GDI variants expect font mode 4 when no mapping is listed, so colour makes no difference
  // there.
  const std::string xl = "*PrinterLanguage: pclxl\r\n*LanguageLevel: xlc21\r\n";
  const std::string gdi = "*PrinterLanguage: gdi\r\n*LanguageLevel: 1x1\r\n";
  const std::string gdiColor = "*PrinterLanguage: gdi\r\n*LanguageLevel: 3x8\r\n";
  const std::string mappings = "*FontMapping: ForceROM/F\r\n*FontMapping: UserSub/U\r\n";
  const std::string methods = "*DownloadMethod: Bitmap/B\r\n*DownloadMethod: Outline/O\r\n";
  const struct {
    const char* what;
    std::string lines;
    int fontMode, softFontFormat;
  } cases[] = {
      {"PCL XL without lists", xl, 0, 0},
      {"GDI without lists: the host's fonts", gdi, 4, 0},
      {"colour GDI without lists", gdiColor, 4, 0},
      {"the named default mapping", xl + mappings + "*DefaultFontMapping: UserSub\r\n", 3, 0},
      {"a mapping list wins over the language", gdi + mappings + "*DefaultFontMapping: ForceROM\r\n",
       2, 0},
      {"no default mapping named: the first", xl + mappings, 2, 0},
      {"outline named", xl + methods + "*DefaultDownloadMethod: Outline\r\n", 0, 1},
      {"bitmap named", xl + methods + "*DefaultDownloadMethod: Bitmap\r\n", 0, 0},
      {"no default method named: the first", xl + "*DownloadMethod: Outline/O\r\n*DownloadMethod: Bitmap/B\r\n", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The extra lines go ahead of the minimal description. Being locals, the description is
    // destroyed before its file on each turn, and the next row starts with its own pair.
    desctest::DescriptionFile file(c.lines + desctest::MinimalDescription("Small"));
    desctest::ProcessDescription description(file.path());
    ASSERT_TRUE(description.compiled());
    std::vector<BYTE> bytes = ifacetest::SampleRecord(u"Small", 1);
    EXPECT_EQ(GetDefaultFontMode(Dm(bytes)), c.fontMode);
    // The last row lists Outline first and still expects 1, as when Outline is named from second
    // place, so the number follows the method and not its position. Bitmap and an absent list both
    // give 0.
    EXPECT_EQ(GetDefaultSoftFontFormat(Dm(bytes)), c.softFontFormat);
  }
}

}  // namespace
