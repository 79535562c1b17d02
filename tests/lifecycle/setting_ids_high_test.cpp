// Identifiers 165 to 258 on the sample model's compiled description and on a
// small model without colour lists. Every case compares the whole 744-byte
// record before and after the call, so a case names every byte that may
// change; the bytes a case does not name are filled with a pattern, so a
// stray write shows up even where it would write a zero.
//
// Sample model facts the cases rely on (samples/SO6000.PDD): four colour
// maps with the fourth ("Gray") marked grayscale, three printer dithers, two
// colour spaces, five input slots, six driver dithers; custom print size
// 144 144 830 1212 points, default 588 x 768, margins 6; custom cover size
// 288 432 842 1224, default 624 x 792, margins 12 and full-bleed margins 0.
#include "library/settings/setting_ids_high.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "library/compiled/description_data.h"
#include "lifecycle/support/process_description.h"

namespace {

using desctest::DescriptionFile;
using desctest::ProcessDescription;

// The answer of a get that has no value to give. A field that holds -1 reads the same, so only the
// found flag tells an unknown identifier from a known one.
constexpr uint32_t kMinusOne = 0xFFFFFFFFu;
// Answers are unsigned 32-bit words, so a negative setting is expected in two's complement:
// Neg(-100) is 0xFFFFFF9C.
constexpr uint32_t Neg(int32_t v) {
  return static_cast<uint32_t>(v);
}

// ---- record images ----

using Image = std::array<uint8_t, DriverDevmodeSize>;

// A run of bytes that replaces what an image holds from the given offset on. Cases are written as
// patches so that they can state a change of any field width in one form.
struct Patch {
  size_t offset;
  std::vector<uint8_t> bytes;
};

// The patch is as wide as T, so the value must already have the type of the field. Passing a plain
// int for a one-byte field would also overwrite the three bytes behind it, which is why AT casts
// first.
template <typename T>
Patch PatchOf(size_t offset, T value) {
  Patch patch{offset, std::vector<uint8_t>(sizeof value)};
  std::memcpy(patch.bytes.data(), &value, sizeof value);
  return patch;
}

// A patch of one record field, the value converted to the field's type.
#define AT(member, value)              \
  PatchOf(                             \
      offsetof(DriverDevmode, member), \
      static_cast<std::remove_cvref_t<decltype(std::declval<DriverDevmode&>().member)>>(value))
// Colour records by slot: slot 0 holds kind 3, slots 1-3 kinds 0-2.
#define COLOR_AT(slot, member, value) AT(ColorSettings[slot].member, value)

// Patches are laid down in order, so a later one wins where two overlap. The bounds check comes
// before the copy, because a patch past the end would write outside the array. A failed ASSERT
// leaves only this function, which must return void for that.
void Apply(Image& image, const std::vector<Patch>& patches) {
  for (const Patch& patch : patches) {
    ASSERT_LE(patch.offset + patch.bytes.size(), image.size());
    std::memcpy(image.data() + patch.offset, patch.bytes.data(), patch.bytes.size());
  }
}

// Copies raw bytes, padding included, so a write that lands between two fields is seen as well.
Image ImageOf(const DriverDevmode& record) {
  Image image;
  std::memcpy(image.data(), &record, image.size());
  return image;
}

// The offsets where two images differ, for a readable failure.
std::string Differences(const Image& actual, const Image& expected) {
  // Stays empty when the images match, so callers compare it with an empty string and a failure
  // prints each offset with both values.
  std::string out;
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    char line[64];
    std::snprintf(line, sizeof line, "[%zu] is %02X, expected %02X; ", i, actual[i], expected[i]);
    out += line;
  }
  return out;
}

// A usable record: pattern bytes, the driver's mark and sizes, attached to
// `description` (null: no description).
DriverDevmode PatternRecord(HGLOBAL description) {
  DriverDevmode record;
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  // Multiplying by the odd number 29 runs through all 256 byte values before the pattern repeats,
  // so neighbouring bytes differ: the first three are A5, B8 and 9F. This must come before the
  // assignments below, which overwrite the few fields that need real values.
  for (size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<uint8_t>(0xA5 ^ (i * 29));
  // The two sizes add up to exactly DriverDevmodeSize, the smallest total that passes as usable;
  // with the mark of 744 the pattern bytes elsewhere do not matter.
  record.Public.dmSize = DevmodePublicSize;
  record.Public.dmDriverExtra = DriverDevmodeSize - DevmodePublicSize;
  record.PrivateSize = 744;
  record.DescriptionHandle = description;
  return record;
}

// One read: the patches in start are laid over the pattern record, then the identifier is asked
// for and must answer result. There is no list of changes because a get may not alter a single
// byte.
struct GetCase {
  const char* name;
  uint32_t id;
  std::vector<Patch> start;
  uint32_t result;
};

// One write. The result is what the setter answers, which for some identifiers is the stored value
// instead of 1 or 0. The changes are relative to the start image, so an empty list means that the
// record must stay as it was, whether the value was refused or just ignored.
struct SetCase {
  const char* name;
  uint32_t id;
  std::vector<Patch> start;
  int32_t value;
  uint32_t result;
  std::vector<Patch> changes;
};

// Sample model values in 1/720 inch.
constexpr uint32_t kPrintMinW = 1440, kPrintMinH = 1440, kPrintMaxW = 8300, kPrintMaxH = 12120;
// The description gives points and the record holds tenths of a point, so 288 becomes 2880 and
// 1224 becomes 12240. A set outside the limits is moved to the nearer one, not refused: a print
// width of 9000 is stored as 8300 and a cover width of 100 as 2880.
constexpr uint32_t kCoverMinW = 2880, kCoverMinH = 4320, kCoverMaxW = 8420, kCoverMaxH = 12240;
// These serve as the first refused value of a list, with the count minus 1 as the last accepted
// one. SampleModelLists checks them against the compiled description, so a changed sample fails
// there by name and not only in the tables.
constexpr int kColorMaps = 4, kPrinterDithers = 3, kColorSpaces = 2, kSlots = 5, kDriverDithers = 6;

// Starts each test with the sample model loaded; a test that needs another model calls Load again
// and from then on block() gives the new one. The two runners take the handle as an argument, so
// the same kind of table can also be run with no description at all.
class SettingIdsHigh : public ::testing::Test {
 protected:
  void SetUp() override { Load(desctest::SampleModelPath()); }

  // The old description is destroyed before the new one is built, so two never exist at once. A
  // handle taken from block() before this call must not be used afterwards.
  void Load(const std::string& path) {
    description_.reset();
    description_.emplace(path);
    ASSERT_TRUE(description_->compiled()) << path;
  }
  HGLOBAL block() const { return description_->block(); }

  // Each case gets a fresh record, so cases neither depend on their order nor see each other's
  // writes. The patches go onto the byte image first and are then copied back, which leaves an
  // exact picture of the record before the call to compare with.
  void RunGets(const std::vector<GetCase>& cases, HGLOBAL attached) {
    for (const GetCase& c : cases) {
      SCOPED_TRACE(c.name);
      DriverDevmode record = PatternRecord(attached);
      Image image = ImageOf(record);
      Apply(image, c.start);
      std::memcpy(&record, image.data(), image.size());
      const SettingAnswer answer = GetHighSetting(&record, c.id);
      EXPECT_TRUE(answer.found);
      EXPECT_EQ(answer.value, c.result);
      // The image still holds the state from before the call, so any write made by a get shows
      // here.
      EXPECT_EQ(Differences(ImageOf(record), image), "");
    }
  }

  // Builds the record as RunGets does, then predicts the result by laying the changes over the
  // start image. Comparing all bytes checks two things at once: the named fields have their new
  // values and nothing else moved.
  void RunSets(const std::vector<SetCase>& cases, HGLOBAL attached) {
    for (const SetCase& c : cases) {
      SCOPED_TRACE(c.name);
      DriverDevmode record = PatternRecord(attached);
      Image image = ImageOf(record);
      Apply(image, c.start);
      std::memcpy(&record, image.data(), image.size());
      // The value is a signed 32-bit number even where the field is smaller, so the tables can
      // pass negative and oversized values and pin down whether they are refused, cut or clamped.
      const SettingAnswer answer = SetHighSetting(&record, c.id, c.value);
      EXPECT_TRUE(answer.found);
      EXPECT_EQ(answer.value, c.result);
      Image expected = image;
      Apply(expected, c.changes);
      EXPECT_EQ(Differences(ImageOf(record), expected), "");
    }
  }

  // Optional because the description is built in SetUp, where a failure to compile can be
  // asserted, and because Load has to replace it in the middle of a test.
  std::optional<ProcessDescription> description_;
};

// The facts of the sample model that the tables below are built on.
TEST_F(SettingIdsHigh, SampleModelLists) {
  const BddHeader* header = LockDescriptionData(block());
  ASSERT_NE(header, nullptr);
  // Reads through the locked header, so it may only be called before the unlock at the end of the
  // test.
  const auto count = [header](int k) -> int32_t { return header->Arrays[k].Count; };
  EXPECT_EQ(count(BddArrayIndex::ColorMapDisplayNames), kColorMaps);
  EXPECT_EQ(count(BddArrayIndex::PrinterDitherDisplayNames), kPrinterDithers);
  EXPECT_EQ(count(BddArrayIndex::ColorSpaceDisplayNames), kColorSpaces);
  EXPECT_EQ(count(BddArrayIndex::SlotBinCodes), kSlots);
  EXPECT_EQ(count(BddArrayIndex::DitherIds), kDriverDithers);
  UnlockDescriptionData(block());
}

// Some answers are worked out and not just read. AdjustA and AdjustB are stored 100 higher, so 0
// reads -100 and 200 reads 100. Identifiers 185 to 187 answer 1 only if bit 0x400000 is set too:
// 0x80000 alone reads 0, 0x480000 reads 1. Identifier 226 swaps stored 1 and 2, keeps 3 and reads
// 0 for the higher values tried. Bit fields are shifted down: for 224, 0x85 >> 6 is 2; for 252,
// bits 1 to 3 of 0xFFFD give 6. With colour maps in the model, 166 answers -1 whatever the byte
// holds.
TEST_F(SettingIdsHigh, GetsReadTheirOwnField) {
  // Distinct bytes in the four colour records show which kind each id reads.
  const std::vector<Patch> colors = {
      COLOR_AT(0, ColorOption, 10),     COLOR_AT(1, ColorOption, 11),
      COLOR_AT(2, ColorOption, 12),     COLOR_AT(3, ColorOption, 13),
      COLOR_AT(0, ScreenOption, 20),    COLOR_AT(1, ScreenOption, 21),
      COLOR_AT(2, ScreenOption, 22),    COLOR_AT(3, ScreenOption, 23),
      COLOR_AT(0, AdjustA, 0),          COLOR_AT(0, AdjustB, 200),
      COLOR_AT(1, AdjustA, 50),         COLOR_AT(0, ColorSpaceOption, 1),
      COLOR_AT(1, ColorSpaceOption, 0), COLOR_AT(2, ColorSpaceOption, 0),
      COLOR_AT(3, ColorSpaceOption, 0)};
  // Widths are 1000 plus the slot and heights 2000 plus the slot, so an answer names the exact
  // element it came from: 238 must give 1001 and 251 must give 2002. A wrong slot or a swapped
  // dimension cannot pass by chance.
  const std::vector<Patch> slots = {AT(SizeSlots.Width[0], 1000),  AT(SizeSlots.Width[1], 1001),
                                    AT(SizeSlots.Width[2], 1002),  AT(SizeSlots.Width[3], 1003),
                                    AT(SizeSlots.Width[4], 1004),  AT(SizeSlots.Height[0], 2000),
                                    AT(SizeSlots.Height[1], 2001), AT(SizeSlots.Height[2], 2002),
                                    AT(SizeSlots.Height[3], 2003), AT(SizeSlots.Height[4], 2004)};
  // The alternating signs check the index and the sign extension together: -3 must read 0xFFFFFFFD
  // and not 0xFFFD. The first margin of -1 reads the same as a missing value, yet the runner still
  // expects found to be true.
  const std::vector<Patch> margins = {AT(SheetMargins[0], -1), AT(SheetMargins[1], 2),
                                      AT(SheetMargins[2], -3), AT(SheetMargins[3], 4)};
  // Different digits show that 209 and 210 do not read each other's byte. Both accept 0 to 9 only;
  // a stored 10 or 0xFF answers -1.
  const std::vector<Patch> sheetDigits = {AT(Setting209, 3), AT(Setting210, 7)};
  // clang-format off
  RunGets(
      {
          {"165 PerObjectColor", 165, {AT(PerObjectColor, 1)}, 1},
          {"166 with colour maps", 166, colors, kMinusOne},
          {"167 kind 3 screen", 167, colors, 20},
          {"170 kind 3 screen", 170, colors, 20},
          {"168 kind 3 AdjustA", 168, colors, Neg(-100)},
          {"169 kind 3 AdjustB", 169, colors, 100},
          {"171 fixed", 171, {}, 0x20007},
          {"172 kind 3 colour map", 172, colors, 10},
          {"173 kind 0 colour map", 173, colors, 11},
          {"174 kind 1 colour map", 174, colors, 12},
          {"175 kind 2 colour map", 175, colors, 13},
          {"176 first grayscale map", 176, {}, 3},
          {"179 kind 3 printer dither", 179, colors, 20},
          {"180 kind 0 printer dither", 180, colors, 21},
          {"181 kind 1 printer dither", 181, colors, 22},
          {"182 kind 2 printer dither", 182, colors, 23},
          {"184 set", 184, {AT(FeatureFlags, 0x40000)}, 1},
          {"184 clear", 184, {AT(FeatureFlags, ~0x40000u)}, 0},
          {"185 without group bit", 185, {AT(FeatureFlags, 0x80000)}, 0},
          {"185 with group bit", 185, {AT(FeatureFlags, 0x480000)}, 1},
          {"185 group bit alone", 185, {AT(FeatureFlags, 0x400000)}, 0},
          {"186 with group bit", 186, {AT(FeatureFlags, 0x500000)}, 1},
          {"187 with group bit", 187, {AT(FeatureFlags, 0x600000)}, 1},
          {"187 other bits", 187, {AT(FeatureFlags, 0x5FFFFF)}, 0},
          {"188 group bit", 188, {AT(FeatureFlags, 0x400000)}, 1},
          {"188 clear", 188, {AT(FeatureFlags, ~0x400000u)}, 0},
          {"189 kind 3 colour space", 189, colors, 1},
          {"190 fixed", 190, {}, 1},
          {"191 fixed", 191, {}, 0},
          {"194 fixed", 194, {}, 0},
          {"198 fixed", 198, {}, 0},
          {"199 SignatureSheets", 199, {AT(SignatureSheets, 0xFE)}, 0xFE},
          {"201 full-bleed margins", 201, {AT(FeatureFlags, 0x2000000)}, 1},
          {"202", 202, {AT(FeatureFlags, 0x4000000)}, 1},
          {"202 clear", 202, {AT(FeatureFlags, ~0x4000000u)}, 0},
          {"208", 208, {AT(FeatureFlags, 0x10000000)}, 1},
          {"213", 213, {AT(FeatureFlags, 0x40000000)}, 1},
          {"214", 214, {AT(FeatureFlags, 0x80000000)}, 1},
          {"214 clear", 214, {AT(FeatureFlags, 0x7FFFFFFF)}, 0},
          {"203 signed", 203, {AT(Setting203, -2)}, Neg(-2)},
          {"204 signed", 204, {AT(Setting204, 0x7FFF)}, 0x7FFF},
          {"205 32-bit", 205, {AT(Setting205, 0x89ABCDEF)}, 0x89ABCDEF},
          {"206 signed", 206, {AT(Setting206, -32768)}, Neg(-32768)},
          {"207 zero", 207, {AT(Setting207, 0)}, 0},
          {"207 one", 207, {AT(Setting207, 1)}, 1},
          {"207 two", 207, {AT(Setting207, 2)}, kMinusOne},
          {"207 negative", 207, {AT(Setting207, -1)}, kMinusOne},
          {"209 nine", 209, {AT(Setting209, 9)}, 9},
          {"209 ten", 209, {AT(Setting209, 10)}, kMinusOne},
          {"209 own byte", 209, sheetDigits, 3},
          {"210 own byte", 210, sheetDigits, 7},
          {"210 above nine", 210, {AT(Setting210, 0xFF)}, kMinusOne},
          {"211 BlankSheetSlot", 211, {AT(BlankSheetSlot, 4)}, 4},
          {"212 unsigned", 212, {AT(Setting212, 0xFFFF)}, 0xFFFF},
          {"215 first margin", 215, margins, Neg(-1)},
          {"216 second margin", 216, margins, 2},
          {"217 third margin", 217, margins, Neg(-3)},
          {"218 fourth margin", 218, margins, 4},
          {"220 AutoRotate", 220, {AT(LayoutOptionBits, 0x85)}, 1},
          {"221 LockOrient", 221, {AT(LayoutOptionBits, 0x85)}, 0},
          {"222 Use270Rot", 222, {AT(LayoutOptionBits, 0x85)}, 1},
          {"223 UseBestFit", 223, {AT(LayoutOptionBits, 0x85)}, 0},
          {"224 LayoutOrient", 224, {AT(LayoutOptionBits, 0x85)}, 2},
          {"225 SubpgBinding", 225, {AT(LayoutOptionBits2, 0x0101)}, 1},
          {"258 ScaleDownToFit clear", 258, {AT(LayoutOptionBits2, 0x0101)}, 0},
          {"258 ScaleDownToFit", 258, {AT(LayoutOptionBits2, 0x0002)}, 1},
          {"226 stored 0", 226, {AT(OptionWordB, 0xFFFFFF00)}, 0},
          {"226 stored 1", 226, {AT(OptionWordB, 0xFFFFFF01)}, 2},
          {"226 stored 2", 226, {AT(OptionWordB, 0xFFFFFF02)}, 1},
          {"226 stored 3", 226, {AT(OptionWordB, 0xFFFFFF03)}, 3},
          {"226 stored 4", 226, {AT(OptionWordB, 0xFFFFFF04)}, 0},
          {"226 stored 5", 226, {AT(OptionWordB, 0xFFFFFF05)}, 0},
          {"226 stored 7", 226, {AT(OptionWordB, 0xFFFFFF07)}, 0},
          {"227 bits 8-15", 227, {AT(OptionWordB, 0x12AB34)}, 0xAB},
          {"228 print min width", 228, {AT(FeatureFlags, 0)}, kPrintMinW},
          {"229 print min height", 229, {AT(FeatureFlags, 0)}, kPrintMinH},
          {"230 print max width", 230, {AT(FeatureFlags, 0)}, kPrintMaxW},
          {"231 print max height", 231, {AT(FeatureFlags, 0)}, kPrintMaxH},
          {"232 print default width", 232, {AT(FeatureFlags, 0)}, 5880},
          {"233 print default height", 233, {AT(FeatureFlags, 0)}, 7680},
          {"234 print left", 234, {AT(FeatureFlags, 0)}, 60},
          {"237 print bottom", 237, {AT(FeatureFlags, 0)}, 60},
          {"234 print left, area B", 234, {AT(FeatureFlags, 0x2000000)}, 0},
          {"240 cover min width", 240, {AT(FeatureFlags, 0)}, kCoverMinW},
          {"241 cover min height", 241, {AT(FeatureFlags, 0)}, kCoverMinH},
          {"242 cover max width", 242, {AT(FeatureFlags, 0)}, kCoverMaxW},
          {"243 cover max height", 243, {AT(FeatureFlags, 0)}, kCoverMaxH},
          {"244 cover default width", 244, {AT(FeatureFlags, 0)}, 6240},
          {"245 cover default height", 245, {AT(FeatureFlags, 0)}, 7920},
          {"246 cover left", 246, {AT(FeatureFlags, 0)}, 120},
          {"249 cover bottom", 249, {AT(FeatureFlags, 0)}, 120},
          {"249 cover bottom, area B", 249, {AT(FeatureFlags, 0x2000000)}, 0},
          {"238 slot 1 width", 238, slots, 1001},
          {"239 slot 1 height", 239, slots, 2001},
          {"250 slot 2 width", 250, slots, 1002},
          {"251 slot 2 height", 251, slots, 2002},
          {"252 bits 1-3", 252, {AT(OptionBitsC, 0xFFFD)}, 6},
          {"253 32-bit", 253, {AT(Setting253, 0xDEADBEEF)}, 0xDEADBEEF},
          {"254 CoverLocation", 254, {AT(BinderOptionBits, 0x5)}, 1},
          {"255 BindingEdge", 255, {AT(BinderOptionBits, 0x5)}, 0},
          {"256 CoverAlignment", 256, {AT(BinderOptionBits, 0x5)}, 1},
          {"257 bit 0", 257, {AT(OptionBitsE, 0xFFFE)}, 0},
          {"257 bit 0 set", 257, {AT(OptionBitsE, 0x0001)}, 1},
      },
      block());
  // clang-format on
}

// An answer of 0 does not always mean refused: 203, 204 and 206 answer the stored 16-bit value, so
// 203 set to 0 answers 0 and 65535 answers -1. Identifiers 220 to 225 and 258 answer the whole new
// option word: 0x0F with 220 set to 2 gives 0x0E, since only the low bit of the value counts.
// Fields such as 212 and 218 keep the low 16 bits, so 0x12345 is stored as 0x2345. A custom length
// whose low 16 bits are zero answers 1 and writes nothing, so 0x10000 acts like 0.
TEST_F(SettingIdsHigh, SetsChangeOnlyTheirField) {
  // The mode word of colour record slot 0-3.
  const auto mode = [](int slot, int value) {
    // The offset is computed by hand because the slot is known only at run time, which offsetof
    // does not portably allow. A screening set replaces just the low four bits of this word: 179
    // to 182 put 6 there, so 0xABC5 becomes 0xABC6. With LanguageWord 0x8004, 167 puts A there and
    // takes values up to 4; with 0x0004, 170 puts 5 there and takes values below the number of
    // driver dithers.
    return PatchOf(offsetof(DriverDevmode, ColorSettings) + slot * sizeof(ColorSettingsRecord) +
                       offsetof(ColorSettingsRecord, ModeWord),
                   static_cast<WORD>(value));
  };
  // clang-format off
  RunSets(
      {
          {"165 one", 165, {AT(PerObjectColor, 0)}, 1, 1, {AT(PerObjectColor, 1)}},
          {"165 zero", 165, {AT(PerObjectColor, 1)}, 0, 1, {AT(PerObjectColor, 0)}},
          {"165 two refused", 165, {AT(PerObjectColor, 0)}, 2, 0, {}},
          {"165 negative refused", 165, {AT(PerObjectColor, 0)}, -1, 0, {}},
          {"166 with colour maps", 166, {}, 3, kMinusOne, {}},
          {"167 colour screening", 167, {AT(LanguageWord, 0x8004), mode(0, 0xABC3)},
           4, 1, {COLOR_AT(0, ScreenOption, 4), mode(0, 0xABCA)}},
          {"167 colour screening 5", 167, {AT(LanguageWord, 0x8004)}, 5, 0, {}},
          {"170 driver dither", 170, {AT(LanguageWord, 0x0004), mode(0, 0x1230)},
           kDriverDithers - 1, 1, {COLOR_AT(0, ScreenOption, kDriverDithers - 1), mode(0, 0x1235)}},
          {"170 driver dither count", 170, {AT(LanguageWord, 0x0004)}, kDriverDithers, 0, {}},
          {"170 negative", 170, {AT(LanguageWord, 0x0004)}, -1, 0, {}},
          {"168 minimum", 168, {}, -100, 1, {COLOR_AT(0, AdjustA, 0)}},
          {"168 above range", 168, {}, 101, 0, {}},
          {"169 maximum", 169, {}, 100, 1, {COLOR_AT(0, AdjustB, 200)}},
          {"172 last map", 172, {}, kColorMaps - 1, 1, {COLOR_AT(0, ColorOption, kColorMaps - 1)}},
          {"172 map count", 172, {}, kColorMaps, 0, {}},
          {"172 negative", 172, {}, -1, 0, {}},
          {"173 kind 0", 173, {}, 0, 1, {COLOR_AT(1, ColorOption, 0)}},
          {"174 kind 1", 174, {}, 1, 1, {COLOR_AT(2, ColorOption, 1)}},
          {"175 kind 2", 175, {}, 2, 1, {COLOR_AT(3, ColorOption, 2)}},
          {"179 kind 3 printer dither", 179, {mode(0, 0xABC5)},
           2, 1, {COLOR_AT(0, ScreenOption, 2), mode(0, 0xABC6)}},
          {"179 dither count", 179, {}, kPrinterDithers, 0, {}},
          {"180 kind 0", 180, {mode(1, 0xFFFF)},
           0, 1, {COLOR_AT(1, ScreenOption, 0), mode(1, 0xFFF6)}},
          {"182 kind 2", 182, {mode(3, 0)}, 1, 1, {COLOR_AT(3, ScreenOption, 1), mode(3, 6)}},
          {"182 negative", 182, {}, -1, 0, {}},
          {"184 nonzero sets", 184, {AT(FeatureFlags, 0)}, 7, 1, {AT(FeatureFlags, 0x40000)}},
          {"184 zero clears", 184, {AT(FeatureFlags, ~0u)}, 0, 1, {AT(FeatureFlags, ~0x40000u)}},
          {"185 group bit clear", 185, {AT(FeatureFlags, 0)}, 1, 0, {}},
          {"185 group bit set", 185, {AT(FeatureFlags, 0x400000)},
           1, 1, {AT(FeatureFlags, 0x480000)}},
          {"185 two refused", 185, {AT(FeatureFlags, 0x400000)}, 2, 0, {}},
          {"186 zero clears", 186, {AT(FeatureFlags, 0x7FFFFF)},
           0, 1, {AT(FeatureFlags, 0x6FFFFF)}},
          {"187 group bit clear keeps bit", 187, {AT(FeatureFlags, 0x200000)}, 0, 0, {}},
          {"189 all four records", 189, {},
           1,
           1,
           {COLOR_AT(0, ColorSpaceOption, 1), COLOR_AT(1, ColorSpaceOption, 1),
            COLOR_AT(2, ColorSpaceOption, 1), COLOR_AT(3, ColorSpaceOption, 1)}},
          {"189 space count", 189, {}, kColorSpaces, 0, {}},
          {"190 ignored", 190, {}, 5, 1, {}},
          {"191 ignored", 191, {}, -5, 1, {}},
          {"198 ignored", 198, {}, 0, 1, {}},
          {"199 low byte", 199, {}, 0x1FF, 1, {AT(SignatureSheets, 0xFF)}},
          {"201 sets", 201, {AT(FeatureFlags, 0)}, 1, 1, {AT(FeatureFlags, 0x2000000)}},
          {"202 clears", 202, {AT(FeatureFlags, ~0u)}, 0, 1, {AT(FeatureFlags, ~0x4000000u)}},
          {"208 sets", 208, {AT(FeatureFlags, 0)}, -1, 1, {AT(FeatureFlags, 0x10000000)}},
          {"213 sets", 213, {AT(FeatureFlags, 0)}, 1, 1, {AT(FeatureFlags, 0x40000000)}},
          {"214 sets", 214, {AT(FeatureFlags, 0)}, 1, 1, {AT(FeatureFlags, 0x80000000)}},
          {"203 65537", 203, {}, 65537, 1, {AT(Setting203, 1)}},
          {"203 65535", 203, {}, 65535, kMinusOne, {AT(Setting203, -1)}},
          {"203 zero", 203, {AT(Setting203, 9)}, 0, 0, {AT(Setting203, 0)}},
          {"204 negative", 204, {}, -5, Neg(-5), {AT(Setting204, -5)}},
          {"206 low 16 bits", 206, {}, 0x12345, 0x2345, {AT(Setting206, 0x2345)}},
          {"205 any value", 205, {}, -2147483647, 0x80000001, {AT(Setting205, 0x80000001)}},
          {"207 one", 207, {AT(Setting207, 0)}, 1, 1, {AT(Setting207, 1)}},
          {"207 two refused", 207, {}, 2, 0, {}},
          {"207 negative refused", 207, {}, -1, 0, {}},
          {"209 nine", 209, {}, 9, 1, {AT(Setting209, 9)}},
          {"209 ten refused", 209, {}, 10, 0, {}},
          {"209 negative refused", 209, {}, -1, 0, {}},
          {"210 zero", 210, {AT(Setting210, 5)}, 0, 1, {AT(Setting210, 0)}},
          {"211 last slot", 211, {}, kSlots - 1, 1, {AT(BlankSheetSlot, kSlots - 1)}},
          {"211 slot count", 211, {}, kSlots, 0, {}},
          {"212 low 16 bits", 212, {}, 0x12345, 1, {AT(Setting212, 0x2345)}},
          {"215 negative", 215, {}, -7, 1, {AT(SheetMargins[0], -7)}},
          {"218 low 16 bits", 218, {}, 0x10005, 1, {AT(SheetMargins[3], 5)}},
          {"220 two clears", 220, {AT(LayoutOptionBits, 0x0F)},
           2, 0x0E, {AT(LayoutOptionBits, 0x0E)}},
          {"220 one on zero", 220, {AT(LayoutOptionBits, 0)}, 1, 1, {AT(LayoutOptionBits, 1)}},
          {"223 one", 223, {AT(LayoutOptionBits, 0x40)}, 1, 0x48, {AT(LayoutOptionBits, 0x48)}},
          {"224 three", 224, {AT(LayoutOptionBits, 0x01)}, 3, 0xC1, {AT(LayoutOptionBits, 0xC1)}},
          {"224 low two bits", 224, {AT(LayoutOptionBits, 0xFF)},
           6, 0xBF, {AT(LayoutOptionBits, 0xBF)}},
          {"225 high byte dropped", 225, {AT(LayoutOptionBits2, 0xAB00)},
           1, 1, {AT(LayoutOptionBits2, 0x0001)}},
          {"258 one", 258, {AT(LayoutOptionBits2, 0x0001)}, 1, 3, {AT(LayoutOptionBits2, 0x0003)}},
          {"258 zero", 258, {AT(LayoutOptionBits2, 0x0103)}, 0, 1, {AT(LayoutOptionBits2, 0x0001)}},
          {"226 one stores two", 226, {AT(OptionWordB, 0xFFFFFFF8)},
           1, 1, {AT(OptionWordB, 0xFFFFFFFA)}},
          {"226 two stores one", 226, {AT(OptionWordB, 0x00000007)}, 2, 1, {AT(OptionWordB, 0x1)}},
          {"226 four refused", 226, {}, 4, 0, {}},
          {"226 negative refused", 226, {}, -1, 0, {}},
          {"227 low 8 bits", 227, {AT(OptionWordB, 0x12345678)},
           0x1AB, 1, {AT(OptionWordB, 0x1234AB78)}},
          {"238 above maximum", 238, {}, 9000, 1, {AT(SizeSlots.Width[1], kPrintMaxW)}},
          {"238 below minimum", 238, {}, 100, 1, {AT(SizeSlots.Width[1], kPrintMinW)}},
          {"238 inside", 238, {}, 3000, 1, {AT(SizeSlots.Width[1], 3000)}},
          {"238 low 16 bits", 238, {}, 0x10000 + 3000, 1, {AT(SizeSlots.Width[1], 3000)}},
          {"238 zero", 238, {}, 0, 1, {}},
          {"238 zero low 16 bits", 238, {}, 0x10000, 1, {}},
          {"239 above maximum", 239, {}, 20000, 1, {AT(SizeSlots.Height[1], kPrintMaxH)}},
          {"250 below minimum", 250, {}, 100, 1, {AT(SizeSlots.Width[2], kCoverMinW)}},
          {"251 above maximum", 251, {}, 13000, 1, {AT(SizeSlots.Height[2], kCoverMaxH)}},
          {"251 below minimum", 251, {}, 1, 1, {AT(SizeSlots.Height[2], kCoverMinH)}},
          {"252 one", 252, {AT(OptionBitsC, 0x000D)}, 1, 1, {AT(OptionBitsC, 0x0003)}},
          {"252 zero", 252, {AT(OptionBitsC, 0xFFFF)}, 0, 1, {AT(OptionBitsC, 0xFFF1)}},
          {"252 two refused", 252, {}, 2, 0, {}},
          {"253 any value", 253, {}, -1, 1, {AT(Setting253, 0xFFFFFFFF)}},
          {"254 one", 254, {AT(BinderOptionBits, 0)}, 1, 1, {AT(BinderOptionBits, 1)}},
          {"254 two clears", 254, {AT(BinderOptionBits, 7)}, 2, 1, {AT(BinderOptionBits, 6)}},
          {"255 one", 255, {AT(BinderOptionBits, 0)}, 1, 1, {AT(BinderOptionBits, 2)}},
          {"256 one", 256, {AT(BinderOptionBits, 0)}, 1, 1, {AT(BinderOptionBits, 4)}},
          {"257 three", 257, {AT(OptionBitsE, 0)}, 3, 1, {AT(OptionBitsE, 1)}},
      },
      block());
  // clang-format on
}

// A set followed by a get answers what the set stored.
TEST_F(SettingIdsHigh, SetThenGet) {
  // One record goes through all the pairs below, so each set also has to work on what the earlier
  // ones left behind.
  DriverDevmode record = PatternRecord(block());
  // Without this bit the set of 185 would be refused with 0 and the get would answer 0 as well.
  record.FeatureFlags = 0x400000;  // as the printer interface leaves it on capable models
  EXPECT_EQ(SetHighSetting(&record, 185, 1).value, 1u);
  EXPECT_EQ(GetHighSetting(&record, 185).value, 1u);
  // The value 1 is stored as 2 and turned back on reading. If only one of the two directions
  // swapped, this pair would answer 2.
  EXPECT_EQ(SetHighSetting(&record, 226, 1).value, 1u);
  EXPECT_EQ(GetHighSetting(&record, 226).value, 1u);
  // The get reads three bits, so the set must clear all of them before it stores 1; bits left over
  // from the pattern would otherwise show in the answer.
  EXPECT_EQ(SetHighSetting(&record, 252, 1).value, 1u);
  EXPECT_EQ(GetHighSetting(&record, 252).value, 1u);
  // The set writes the colour space into all four colour records, while the get looks only at the
  // one for kind 3.
  EXPECT_EQ(SetHighSetting(&record, 189, 1).value, 1u);
  EXPECT_EQ(GetHighSetting(&record, 189).value, 1u);
  // 5000 lies between the cover width limits of 2880 and 8420, so it comes back unclamped.
  EXPECT_EQ(SetHighSetting(&record, 250, 5000).value, 1u);
  EXPECT_EQ(GetHighSetting(&record, 250).value, 5000u);
  // Only 16 bits are kept, and 65535 in a signed 16-bit field is -1, so both calls answer the
  // sign-extended word.
  EXPECT_EQ(SetHighSetting(&record, 206, 65535).value, kMinusOne);
  EXPECT_EQ(GetHighSetting(&record, 206).value, kMinusOne);
}

// Settings that need a list or a size block answer -1 to a get and refuse a set, while those held
// in the record alone, such as 165 and 184, work as usual. Identifier 239 refuses even 0, which
// with a description is accepted and ignored. Identifier 170 is the exception: in the monochrome
// case it still takes 0, and only 0, and turns the mode word 0x1230 into 0x1235.
TEST_F(SettingIdsHigh, WithoutDescription) {
  // Both bytes hold values that would be plausible answers. Identifier 166 does return its 2, but
  // 172 reads the same byte and must answer -1, because without a list an index means nothing.
  const std::vector<Patch> colors = {COLOR_AT(0, ColorOption, 2), COLOR_AT(0, ColorSpaceOption, 1)};
  // clang-format off
  RunGets(
      {
          {"166 answers the byte", 166, colors, 2},
          {"172 missing", 172, colors, kMinusOne},
          {"176 missing", 176, {}, kMinusOne},
          {"189 missing", 189, colors, kMinusOne},
          {"228 missing", 228, {}, kMinusOne},
          {"237 missing", 237, {}, kMinusOne},
          {"240 missing", 240, {}, kMinusOne},
          {"165 record only", 165, {AT(PerObjectColor, 1)}, 1},
      },
      nullptr);
  // clang-format on
  // clang-format off
  RunSets(
      {
          {"172 refused", 172, {}, 0, 0, {}},
          {"179 refused", 179, {}, 0, 0, {}},
          {"189 refused", 189, {}, 0, 0, {}},
          {"211 refused", 211, {}, 0, 0, {}},
          {"238 refused", 238, {}, 3000, 0, {}},
          {"239 refused even for 0", 239, {}, 0, 0, {}},
          {"250 refused", 250, {}, 3000, 0, {}},
          {"170 monochrome, no dithers: only 0", 170,
           {AT(LanguageWord, 4), COLOR_AT(0, ModeWord, 0x1230)},
            0, 1, {COLOR_AT(0, ScreenOption, 0), COLOR_AT(0, ModeWord, 0x1235)}},
          {"170 monochrome, no dithers: 1 refused", 170, {AT(LanguageWord, 4)}, 1, 0, {}},
          {"184 record only", 184, {AT(FeatureFlags, 0)}, 1, 1, {AT(FeatureFlags, 0x40000)}},
      },
      nullptr);
  // clang-format on
}

// A model without colour maps, printer dithers or colour spaces, whose
// custom print size has four distinct margins and full-bleed margins, and
// which has no custom cover size (a block of zeros: no limits).
TEST_F(SettingIdsHigh, ModelWithoutColourLists) {
  // The numbers are points and come back times ten, so a minimum width of 100 reads 1000. The
  // margins are in the order left, top, right, bottom: the first four answer 234 to 237 normally,
  // the last four when flag 0x2000000 is set. Left is therefore 10 or 50. Eight different values
  // make any mix-up visible.
  DescriptionFile file(desctest::MinimalDescription("Plain Model") +
                       "*CustomPrintSize CustomPrint/Print Area: \"100 200 700 900\"\r\n"
                       "*DefaultCustomPrintSize: 500 600\r\n"
                       "*CustomPrintMargins: 1 2 3 4 5 6 7 8\r\n");
  // Replaces the sample model that SetUp loaded; the block() calls below give this description.
  Load(file.path());
  // Two kinds with different bytes: 166 must answer the 6 of kind 3 and not the 5 of kind 0. In
  // this model 166 can also be set, to a built-in mode from 0 to 7, whereas 172 refuses even 0
  // because there is no list to index. A cover size block of zeros sets no limits, so 250 stores
  // 100 and 251 stores 65535 unchanged.
  const std::vector<Patch> colors = {COLOR_AT(0, ColorOption, 6), COLOR_AT(1, ColorOption, 5)};
  // clang-format off
  RunGets(
      {
          {"166 answers the built-in mode", 166, colors, 6},
          {"172 without colour maps", 172, colors, kMinusOne},
          {"173 without colour maps", 173, colors, kMinusOne},
          {"176 without colour maps", 176, {}, kMinusOne},
          {"189 without colour spaces", 189, colors, kMinusOne},
          {"228 min width", 228, {AT(FeatureFlags, 0)}, 1000},
          {"229 min height", 229, {AT(FeatureFlags, 0)}, 2000},
          {"230 max width", 230, {AT(FeatureFlags, 0)}, 7000},
          {"231 max height", 231, {AT(FeatureFlags, 0)}, 9000},
          {"232 default width", 232, {AT(FeatureFlags, 0)}, 5000},
          {"233 default height", 233, {AT(FeatureFlags, 0)}, 6000},
          {"234 left", 234, {AT(FeatureFlags, 0)}, 10},
          {"235 top", 235, {AT(FeatureFlags, 0)}, 20},
          {"236 right", 236, {AT(FeatureFlags, 0)}, 30},
          {"237 bottom", 237, {AT(FeatureFlags, 0)}, 40},
          {"234 left, area B", 234, {AT(FeatureFlags, 0x2000000)}, 50},
          {"235 top, area B", 235, {AT(FeatureFlags, 0x2000000)}, 60},
          {"236 right, area B", 236, {AT(FeatureFlags, 0x2000000)}, 70},
          {"237 bottom, area B", 237, {AT(FeatureFlags, 0x2000000)}, 80},
          {"240 no cover size", 240, {AT(FeatureFlags, 0)}, 0},
          {"242 no cover size", 242, {AT(FeatureFlags, 0)}, 0},
      },
      block());
  // clang-format on
  // clang-format off
  RunSets(
      {
          {"166 built-in mode 7", 166, {}, 7, 1, {COLOR_AT(0, ColorOption, 7)}},
          {"166 mode 8 refused", 166, {}, 8, 0, {}},
          {"166 negative refused", 166, {}, -1, 0, {}},
          {"172 no colour maps", 172, {}, 0, 0, {}},
          {"179 no printer dithers", 179, {}, 0, 0, {}},
          {"189 no colour spaces", 189, {}, 0, 0, {}},
          {"211 one slot", 211, {}, 0, 1, {AT(BlankSheetSlot, 0)}},
          {"211 second slot refused", 211, {}, 1, 0, {}},
          {"238 above maximum", 238, {}, 7001, 1, {AT(SizeSlots.Width[1], 7000)}},
          {"239 below minimum", 239, {}, 1999, 1, {AT(SizeSlots.Height[1], 2000)}},
          {"250 no limits", 250, {}, 100, 1, {AT(SizeSlots.Width[2], 100)}},
          {"251 no limits", 251, {}, 65535, 1, {AT(SizeSlots.Height[2], 65535)}},
      },
      block());
  // clang-format on
}

// Which identifiers exist for a get and for a set, across the whole range
// and beyond it.
TEST_F(SettingIdsHigh, DefinedIdentifiers) {
  // Both ends of a range are included, so a single identifier would be written with the same
  // number twice.
  const auto inRanges = [](uint32_t id,
                           std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
    for (const auto& [low, high] : ranges)
      if (id >= low && id <= high) return true;
    return false;
  };
  // Runs from 0 to 300, well past both ends of the handled range, so the gaps and the borders are
  // all visited.
  for (uint32_t id = 0; id <= 300; ++id) {
    SCOPED_TRACE(id);
    // The gaps for reading are 177, 178, 183, 200 and 219. Identifiers that can be read but not
    // set are 171, 176, 188, 228 to 237 and 240 to 249: a fixed answer, the grayscale map, the
    // group bit and the custom size limits.
    const bool readable =
        inRanges(id, {{165, 176}, {179, 182}, {184, 199}, {201, 218}, {220, 258}});
    const bool writable = inRanges(id, {{165, 170},
                                        {172, 175},
                                        {179, 182},
                                        {184, 187},
                                        {189, 199},
                                        {201, 218},
                                        {220, 227},
                                        {238, 239},
                                        {250, 258}});
    // A new record for each identifier, so that a set from an earlier round cannot influence this
    // one.
    DriverDevmode record = PatternRecord(block());
    record.FeatureFlags = 0x400000;
    const SettingAnswer get = GetHighSetting(&record, id);
    EXPECT_EQ(get.found, readable);
    if (!get.found) {
      // An unknown identifier answers -1 to a get but 0 to a set, the same values as a missing
      // setting and a refused one. Callers have to look at found to tell these apart.
      EXPECT_EQ(get.value, kMinusOne);
    }
    // Taken after the get and before the set, so the comparison below covers the set alone.
    const Image before = ImageOf(record);
    const SettingAnswer set = SetHighSetting(&record, id, 1);
    EXPECT_EQ(set.found, writable);
    if (!set.found) {
      EXPECT_EQ(set.value, 0u);
      EXPECT_EQ(Differences(ImageOf(record), before), "");
    }
  }
  // Values far outside the range, among them the largest signed and unsigned ones, would expose a
  // lookup that subtracts a base or converts to int without checking both ends.
  for (uint32_t id : {1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    DriverDevmode record = PatternRecord(block());
    EXPECT_FALSE(GetHighSetting(&record, id).found);
    EXPECT_FALSE(SetHighSetting(&record, id, 1).found);
  }
}

// A record without the driver's mark, or shorter than the driver's part by
// its own sizes, is neither read nor written; nor is a missing record.
TEST_F(SettingIdsHigh, UnusableRecords) {
  // A defect of the record header, given as patches over a record that is otherwise usable.
  struct BadRecord {
    const char* name;
    std::vector<Patch> start;
  };
  // Each entry breaks one condition only. The first two spoil the mark while the sizes stay right;
  // the others keep the mark but make the sizes add up to less than 744, the third by a single
  // byte: 220 + 523 = 743. The description handle stays valid throughout, so it cannot be the
  // cause of a refusal.
  const std::vector<BadRecord> bad = {
      {"PrivateSize 743", {AT(PrivateSize, 743)}},
      {"PrivateSize 0", {AT(PrivateSize, 0)}},
      {"dmDriverExtra short", {AT(Public.dmDriverExtra, 523)}},
      {"dmSize and dmDriverExtra 0", {AT(Public.dmSize, 0), AT(Public.dmDriverExtra, 0)}},
  };
  for (const BadRecord& b : bad) {
    SCOPED_TRACE(b.name);
    DriverDevmode record = PatternRecord(block());
    // With the group bit set, 185 to 187 would accept a 1 on a usable record, so their refusal
    // here comes from the bad header.
    record.FeatureFlags = 0x400000;
    Image image = ImageOf(record);
    Apply(image, b.start);
    std::memcpy(&record, image.data(), image.size());
    // The loop includes identifiers that need no field at all: 190 normally answers 1 to a get and
    // to a set, yet on such a record it must answer -1 and 0 like the rest. Only the values are
    // compared, since the gaps in the range are visited too.
    for (uint32_t id = kFirstHighSettingId; id <= kLastHighSettingId; ++id) {
      SCOPED_TRACE(id);
      const SettingAnswer get = GetHighSetting(&record, id);
      EXPECT_EQ(get.value, kMinusOne);
      // Small values are used because many identifiers would accept 0 or 1 on a good record, so an
      // answer of 0 is not simply a range check at work.
      for (int32_t value : {0, 1, 2}) EXPECT_EQ(SetHighSetting(&record, id, value).value, 0u);
    }
    // One comparison after all identifiers and values is enough, because the record is never reset
    // in between and a stray write would remain visible.
    EXPECT_EQ(Differences(ImageOf(record), image), "");
  }
  // A null record must give the same two answers for the whole range, including the identifiers
  // whose answer is fixed.
  for (uint32_t id = kFirstHighSettingId; id <= kLastHighSettingId; ++id) {
    EXPECT_EQ(GetHighSetting(nullptr, id).value, kMinusOne);
    EXPECT_EQ(SetHighSetting(nullptr, id, 1).value, 0u);
  }
}

}  // namespace
