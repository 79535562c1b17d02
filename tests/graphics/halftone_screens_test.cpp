// The halftone set and its screens: the set built from the sample's driver
// dithers, the dithering rule on every built-in screen, the anchoring to
// the page, the handlers a description matrix gets, and the runs.
#include "graphics/render/halftone/halftone_screens.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "graphics/support/sample_device.h"

namespace {

using devtest::SampleDevice;
using devtest::SettingsBytes;

// A prepared copy of a screen, freed at the end.
struct Prepared {
  // Preparation works on the member copy, not on the struct passed in. A constructor cannot return
  // the result, so it is kept in ok, and each test asserts it before it calls a handler.
  explicit Prepared(const HalftoneScreen& from) : screen(from) {
    ok = PrepareHalftoneScreen(&screen);
  }
  ~Prepared() { FreeHalftoneScreen(&screen); }
  HalftoneScreen screen;
  int ok = 0;
};

// Pixels are packed from the top bit down and a set bit is black: x = 10 is read from byte 1 with
// the mask 0x20.
bool Black(const std::vector<BYTE>& bits, int x) {
  return (bits[x / 8] & (0x80 >> (x % 8))) != 0;
}

// The buffer is one byte longer than the packed row and starts as 0xEE, so 16 pixels give three
// bytes. Callers index single bits or drop the spare byte. The check is an EXPECT because a gtest
// ASSERT cannot be used in a function that returns a value.
std::vector<BYTE> Dither(const HalftoneScreen& s, const std::vector<BYTE>& gray, int phase, int y) {
  std::vector<BYTE> out((gray.size() + 7) / 8 + 1, 0xEE);
  EXPECT_EQ(
      s.DitherRow(&s, static_cast<int>(gray.size()), phase, y, out.size(), gray.data(), out.data()),
      1);
  return out;
}

TEST(HalftoneScreens, EveryBuiltinScreenKeepsTheRule) {
  for (int id = 0; id < 8; ++id) {
    SCOPED_TRACE(id);
    Prepared p(BuiltinHalftoneScreen(id));
    ASSERT_EQ(p.ok, 1);
    const HalftoneScreen& s = p.screen;
    EXPECT_NE(s.Flags & kScreenPrepared, 0);
    EXPECT_EQ(s.Flags & kScreenGeneral, 0);
    ASSERT_NE(s.PatternTable, nullptr);
    const int w = s.Width;
    for (int y = 0; y < s.Height; ++y) {
      // A pixel is black when its gray is below the threshold. 255 is below no byte, so white
      // stays clear with any matrix, while 0 turns black only where the threshold is at least 1.
      // The black row thus also proves that the matrix has no zero cell.
      const std::vector<BYTE> white = Dither(s, std::vector<BYTE>(w, 255), 0, y);
      const std::vector<BYTE> black = Dither(s, std::vector<BYTE>(w, 0), 0, y);
      for (int x = 0; x < w; ++x) {
        ASSERT_FALSE(Black(white, x)) << x << "," << y;
        ASSERT_TRUE(Black(black, x)) << x << "," << y;
      }
      // Every pixel against its threshold, at every phase, for a ramp.
      std::vector<BYTE> ramp(w);
      // The values jump by 37 per column and 11 per row and wrap at 256, so neighbouring pixels
      // differ widely: in row 0, x = 6 gives 222 and x = 7 gives 3. A handler that used a
      // neighbour's gray would be caught.
      for (int x = 0; x < w; ++x) ramp[x] = static_cast<BYTE>((x * 37 + y * 11) & 0xFF);
      for (int phase = 0; phase < w; phase += 3) {
        // The row passed in lies two matrix heights further down, while the expected threshold
        // comes from matrix row y. This checks that the handler wraps the page row itself: with a
        // height of 16, row 37 must act as row 5.
        const std::vector<BYTE> bits = Dither(s, ramp, phase, y + 2 * s.Height);
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(Black(bits, x), ramp[x] < s.Matrix[y * w + (x + phase) % w]) << x;
      }
    }
    // Each darker level blackens a superset of the cells of a lighter one.
    for (int v = 1; v < 256; ++v)
      for (size_t i = 0; i < PatternBytes(s); ++i) {
        // The table holds PatternBytes(s) bytes for each gray level, level after level. A bit left
        // in lighter & ~darker would be a cell that is black at v but white at v - 1: 0x88 against
        // 0xA8 leaves nothing, 0x88 against 0xA0 leaves 0x08.
        const BYTE lighter = s.PatternTable[PatternBytes(s) * v + i];
        const BYTE darker = s.PatternTable[PatternBytes(s) * (v - 1) + i];
        ASSERT_EQ(lighter & ~darker, 0) << v;
      }
  }
}

TEST(HalftoneScreens, PlainThresholdAtMidGray) {
  // Black at 128 and white at 129 in all 16 columns and rows means that each threshold met here is
  // 129, since 128 < 129 holds and 129 < 129 does not.
  Prepared p(BuiltinHalftoneScreen(2));
  ASSERT_EQ(p.ok, 1);
  for (int y = 0; y < 16; ++y) {
    const std::vector<BYTE> at128 = Dither(p.screen, std::vector<BYTE>(16, 128), 0, y);
    const std::vector<BYTE> at129 = Dither(p.screen, std::vector<BYTE>(16, 129), 0, y);
    EXPECT_EQ(at128[0], 0xFF);
    EXPECT_EQ(at128[1], 0xFF);
    EXPECT_EQ(at129[0], 0x00);
    EXPECT_EQ(at129[1], 0x00);
  }
}

TEST(HalftoneScreens, ScreenIsAnchoredToThePage) {
  Prepared p(BuiltinHalftoneScreen(0));
  ASSERT_EQ(p.ok, 1);
  std::vector<BYTE> image(40);
  // The largest value is 39 x 6 = 234, so the ramp does not wrap.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i * 6);
  // Drawn at x = 0 and at x = 16 the phase is the same: identical bits.
  EXPECT_EQ(Dither(p.screen, image, 0 % 16, 5), Dither(p.screen, image, 16 % 16, 5));
  // At x = 5 each pixel takes the threshold of its page column.
  const std::vector<BYTE> shifted = Dither(p.screen, image, 5, 5);
  // With phase 5, pixel 12 is compared with matrix column (12 + 5) % 16 = 1.
  for (int x = 0; x < 40; ++x)
    EXPECT_EQ(Black(shifted, x), image[x] < p.screen.Matrix[5 * 16 + (x + 5) % 16]) << x;
}

TEST(HalftoneScreens, RowOfTwentyOnePixelsFillsThreeBytes) {
  Prepared p(BuiltinHalftoneScreen(7));
  ASSERT_EQ(p.ok, 1);
  // 21 pixels need two full bytes and five bits, 11111000 or 0xF8. The handler is told of 3 bytes
  // while the vector has 4, so the fourth shows a write past the row.
  std::vector<BYTE> gray(21, 0);  // all black
  std::vector<BYTE> out(4, 0xEE);
  ASSERT_EQ(p.screen.DitherRow(&p.screen, 21, 0, 0, 3, gray.data(), out.data()), 1);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0xF8);  // five pixels, the rest clear
  EXPECT_EQ(out[3], 0xEE);  // nothing past the row
  // An output shorter than the row is refused.
  EXPECT_EQ(p.screen.DitherRow(&p.screen, 21, 0, 0, 2, gray.data(), out.data()), 0);
}

TEST(HalftoneScreens, RunsGiveTheSameBitsAsTheRow) {
  for (int id : {0, 7}) {
    Prepared p(BuiltinHalftoneScreen(id));
    ASSERT_EQ(p.ok, 1);
    // The runs add up to 40 pixels, exactly 5 bytes. They start at 0, 3, 13, 14 and 33, so each
    // run after the first begins inside a byte and has to be merged with the bits already there.
    const int lengths[] = {3, 10, 1, 19, 7};
    const BYTE values[] = {0, 200, 77, 128, 255};
    std::vector<BYTE> gray;
    for (int i = 0; i < 5; ++i) gray.insert(gray.end(), lengths[i], values[i]);
    const int width = static_cast<int>(gray.size());
    for (int phase : {0, 3, 9}) {
      std::vector<BYTE> fromRuns((width + 7) / 8);
      ASSERT_EQ(p.screen.RunHandler(&p.screen, width, phase, 6, fromRuns.size(), fromRuns.data(),
                                    lengths, values, 5, nullptr),
                1);
      std::vector<BYTE> fromRow = Dither(p.screen, gray, phase, 6);
      // Dither returns one spare byte after the row, here 6 bytes for 5, and the vectors compare
      // equal only with the same length.
      fromRow.pop_back();
      EXPECT_EQ(fromRuns, fromRow) << id << " " << phase;
    }
  }
}

TEST(HalftoneScreens, DescriptionMatricesGetTheirHandlers) {
  std::vector<BYTE> cells(12 * 6);
  // The thresholds run from 1 to 1 + 71 x 3 = 214, so none is zero and none wraps in a byte.
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<BYTE>(1 + i * 3);
  HalftoneScreen general{};
  ASSERT_EQ(BuildMatrixScreen(&general, 12, 6, cells.data()), 1);
  EXPECT_EQ(general.Flags, kScreenOwnsMatrix | kScreenGeneral);
  EXPECT_EQ(general.DitherRow, &ScreenDitherMatrix);
  ASSERT_EQ(PrepareHalftoneScreen(&general), 1);
  // A general screen is prepared with work rows in place of the pattern table that the 8 x 8
  // screen below receives.
  EXPECT_EQ(general.PatternTable, nullptr);
  EXPECT_NE(general.WorkRows, nullptr);
  // A width that is not a multiple of 8 still keeps the rule per pixel.
  std::vector<BYTE> ramp(30);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<BYTE>(i * 7);
  // Row 8 wraps to matrix row 2, and with phase 4 pixel 10 uses column 14 % 12 = 2. That is cell
  // 26 with threshold 79, so the pixel's gray of 70 comes out black.
  const std::vector<BYTE> bits = Dither(general, ramp, 4, 8);
  for (int x = 0; x < 30; ++x)
    EXPECT_EQ(Black(bits, x), ramp[x] < cells[(8 % 6) * 12 + (x + 4) % 12]) << x;
  // The screen is freed while cells lives on: the 8 x 8 screen below is built from the first 64
  // values of the same vector.
  FreeHalftoneScreen(&general);
  EXPECT_EQ(general.Matrix, nullptr);

  HalftoneScreen eight{};
  ASSERT_EQ(BuildMatrixScreen(&eight, 8, 8, cells.data()), 1);
  EXPECT_EQ(eight.Flags, kScreenOwnsMatrix);
  EXPECT_EQ(eight.DitherRow, &ScreenDither8);
  ASSERT_EQ(PrepareHalftoneScreen(&eight), 1);
  EXPECT_NE(eight.PatternTable, nullptr);
  EXPECT_EQ(eight.RowBytes, 16);
  FreeHalftoneScreen(&eight);

  HalftoneScreen refused{};
  EXPECT_EQ(BuildMatrixScreen(&refused, 0, 8, cells.data()), 0);
  // cells has only 72 values, so a width of 300 must be refused before the matrix is read.
  EXPECT_EQ(BuildMatrixScreen(&refused, 300, 1, cells.data()), 0);
}

class HalftoneSetTest : public SampleDevice {
 protected:
  // The handle is set on each call, so the settings name the fixture's printer whichever call
  // comes first.
  DriverDevmode* Settings() {
    settings_.get()->PrinterHandle = printer_.handle();
    return settings_.get();
  }
  SettingsBytes settings_;
};

TEST_F(HalftoneSetTest, SampleDithersBecomeItsScreens) {
  // The description has to be loaded into the settings first, since the set is created from those
  // same settings.
  ASSERT_EQ(LoadPrinterDescription(Settings(), path_.c_str()), 1);
  HalftoneSet* set = CreateHalftoneSet(Settings());
  ASSERT_NE(set, nullptr);
  // Four standard dithers, then the 8 x 8 and 4 x 4 matrices.
  ASSERT_EQ(set->Count, 6);
  EXPECT_EQ(set->Current, 0);
  EXPECT_EQ(set->CurrentScreen, &set->Screens[0]);
  EXPECT_NE(set->Screens[0].Flags & kScreenPrepared, 0);
  // Matrix is a pointer, so the loop compares addresses: the standard dithers share the built-in
  // tables instead of holding copies.
  const int builtinIds[] = {0, 3, 5, 7};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(set->Screens[i].Matrix, BuiltinHalftoneScreen(builtinIds[i]).Matrix) << i;
  EXPECT_EQ(set->Screens[4].Width, 8);
  EXPECT_EQ(set->Screens[4].Flags & kScreenGeneral, 0);
  EXPECT_EQ(set->Screens[5].Width, 4);
  EXPECT_NE(set->Screens[5].Flags & kScreenGeneral, 0);
  // Screens are prepared when first made current.
  EXPECT_EQ(set->Screens[5].Flags & kScreenPrepared, 0);
  // Selecting a screen also prepares it if needed. Valid indices run from 0 to Count - 1, so 6 and
  // -1 both give a null pointer.
  EXPECT_EQ(SelectHalftoneScreen(nullptr, set, 5), &set->Screens[5]);
  EXPECT_NE(set->Screens[5].Flags & kScreenPrepared, 0);
  EXPECT_EQ(SelectHalftoneScreen(nullptr, set, 6), nullptr);
  EXPECT_EQ(SelectHalftoneScreen(nullptr, set, -1), nullptr);
  FreeHalftoneSet(set);
}

TEST_F(HalftoneSetTest, DescriptionWithoutDriverDithersHasTheDefaultScreen) {
  // The sample without its driver dithers, compiled and stored again.
  std::vector<uint8_t> bytes = bddtest::ReadAll(printer_.description());
  std::string text(bytes.begin(), bytes.end());
  // The two optional groups cover four keywords, with or without Default and with or without
  // Custom. Each match runs through the line's newline, so no blank lines are left behind.
  text = std::regex_replace(text, std::regex(R"(\*(Default)?(Custom)?DriverDither[^\n]*\n)"), "");
  bddtest::WriteAll(printer_.description(), {text.begin(), text.end()});
  {
    // The edited text is compiled into the record and the record written for the printer before
    // the description is loaded again. The inner block ends the record's life before that load.
    bddtest::OwnRecord record;
    ASSERT_EQ(BuildCompiledDescription(printer_.handle(), record.get(), path_.c_str()), 1);
    ASSERT_EQ(WriteBddPrinterData(printer_.handle(), record.get(), printer_.description().c_str()),
              1);
  }
  ASSERT_EQ(LoadPrinterDescription(Settings(), path_.c_str()), 1);
  HalftoneSet* set = CreateHalftoneSet(Settings());
  ASSERT_NE(set, nullptr);
  // With no dithers named, the set still has one usable screen, built-in 0, so index 0 works and
  // index 1 is already out of range.
  ASSERT_EQ(set->Count, 1);
  EXPECT_EQ(set->Screens[0].Width, 16);
  EXPECT_EQ(set->Screens[0].Matrix, BuiltinHalftoneScreen(0).Matrix);
  EXPECT_EQ(SelectHalftoneScreen(nullptr, set, 1), nullptr);
  FreeHalftoneSet(set);
}

}  // namespace
