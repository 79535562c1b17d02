// Font matching over the sample model's resident fonts: the mismatch score,
// the exact family match, the substitution table read from printer data, and
// each font mode with the code page 1252 guard, for engine fonts described
// here by IFIMETRICS blocks of their own.
#include "graphics/text/matching/font_matching.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/render/device/pdev.h"
#include "graphics/text/resident/pdev_fonts.h"
#include "interface/driver_devmode.h"
#include "library/settings/font_subst.h"
#include "support/spooler_fixture.h"

namespace {

// An engine font: an IFIMETRICS block with a family name of its own, the
// metrics copied from `like` or zero.
class EngineFont {
 public:
  // The two extra characters stay zero: one ends the name and the other ends the list of names.
  EngineFont(std::u16string family, const IFIMETRICS* like = nullptr) {
    const size_t bytes = sizeof(IFIMETRICS) + (family.size() + 2) * sizeof(char16_t);
    // Counting in 8-byte units, rounded up, keeps the block aligned for IFIMETRICS and never
    // shorter than `bytes`.
    storage_.assign((bytes + 7) / 8, 0);
    if (like != nullptr) std::memcpy(storage_.data(), like, sizeof(IFIMETRICS));
    // The size and the name offset are set after the copy, which would otherwise bring in those of
    // `like`. Its name text is not copied, so the offset must point at the text placed right
    // behind the structure.
    Ifi()->cjThis = ULONG(bytes);
    Ifi()->dpwszFamilyName = sizeof(IFIMETRICS);
    std::memcpy(reinterpret_cast<BYTE*>(storage_.data()) + sizeof(IFIMETRICS), family.data(),
                family.size() * sizeof(char16_t));
  }
  IFIMETRICS* Ifi() { return reinterpret_cast<IFIMETRICS*>(storage_.data()); }

 private:
  std::vector<uint64_t> storage_;
};

class FontMatchingTest : public ::testing::Test {
 protected:
  // Replaces the device's fonts with the first `count` resident ones. Pointers taken from Resident
  // or DeviceFont before the call must not be used after it, as the old records are freed.
  void Load(DWORD count) {
    FreePdevDeviceFonts(pdev_.get());
    pdev_->ResidentFontCount = count;
    ASSERT_EQ(LoadPdevDeviceFonts(pdev_.get()), 1);
  }
  void SetUp() override {
    // The device only points at these settings, so the vector must not be resized while pdev_ uses
    // it.
    settings_.assign(DriverDevmodeSize, 0);
    Devmode()->Public.dmPrintQuality = 600;
    Devmode()->Public.dmYResolution = 600;
    pdev_ = std::make_unique<PDEV>();
    pdev_->Devmode = Devmode();
    Load(45);
  }
  // This also runs after a test has freed the fonts itself, so freeing has to accept an empty
  // table.
  void TearDown() override { FreePdevDeviceFonts(pdev_.get()); }
  DriverDevmode* Devmode() { return reinterpret_cast<DriverDevmode*>(settings_.data()); }
  const IFIMETRICS* Resident(DWORD n) { return DeviceFont(PdevFontTable(*pdev_), n)->Ifi; }
  // Takes the first name only; a font may list several. A font without a readable name makes at()
  // throw.
  std::u16string Family(DWORD n) { return std::u16string(IfiFamilyNames(Resident(n)).at(0)); }

  std::vector<BYTE> settings_;
  std::unique_ptr<PDEV> pdev_;
};

TEST_F(FontMatchingTest, FamilyNamesAreReadWithinTheBlock) {
  EXPECT_EQ(Family(36), u"Arial");
  EngineFont ok(u"Arial");
  ASSERT_EQ(IfiFamilyNames(ok.Ifi()).size(), 1u);
  EngineFont outside(u"Arial");
  // The offset is checked against the block's own cjThis, so a bad one gives no names instead of a
  // read outside the block.
  outside.Ifi()->dpwszFamilyName = 4096;  // beyond cjThis
  EXPECT_TRUE(IfiFamilyNames(outside.Ifi()).empty());
  EngineFont unterminated(u"Arial");
  unterminated.Ifi()->cjThis = sizeof(IFIMETRICS) + 4;  // "Ar" and no terminator
  EXPECT_TRUE(IfiFamilyNames(unterminated.Ifi()).empty());
  EXPECT_TRUE(IfiFamilyNames(nullptr).empty());
}

TEST_F(FontMatchingTest, ScoreAddsEachPenalty) {
  const DeviceFontRecord& arial = *DeviceFont(PdevFontTable(*pdev_), 36);
  // Each case starts from Arial's own metrics and changes one thing, or one pair of fields, so the
  // score is that penalty alone. A zero family kind or zero weight in the engine font costs
  // nothing, while an empty name costs as much as a wrong one.
  struct Case {
    const char* what;
    void (*change)(IFIMETRICS*);
    std::u16string family;
    DWORD score;
  } cases[] = {
      {"same", [](IFIMETRICS*) {}, u"Arial", 0},
      {"case ignored", [](IFIMETRICS*) {}, u"ARIAL", 0},
      {"char set", [](IFIMETRICS* f) { f->jWinCharSet ^= 2; }, u"Arial", 0x8000},
      {"pitch", [](IFIMETRICS* f) { f->jWinPitchAndFamily = (f->jWinPitchAndFamily & 0xF0) | 1; },
       u"Arial", 0x2000},
      {"family kind", [](IFIMETRICS* f) { f->jWinPitchAndFamily ^= 0x30; }, u"Arial", 0x1000},
      {"family zero", [](IFIMETRICS* f) { f->jWinPitchAndFamily &= 0x0F; }, u"Arial", 0},
      {"name", [](IFIMETRICS*) {}, u"Verdana", 0x4000},
      {"no name", [](IFIMETRICS*) {}, u"", 0x4000},
      {"widths",
       [](IFIMETRICS* f) {
         // One unit of difference is enough for a penalty; 0xC0 is the sum for the two widths.
         f->fwdAveCharWidth += 1;
         f->fwdMaxCharInc += 1;
       },
       u"Arial", 0xC0},
      {"italic", [](IFIMETRICS* f) { f->fsSelection ^= 1; }, u"Arial", 0x200},
      {"weight", [](IFIMETRICS* f) { f->usWinWeight = 100; }, u"Arial", 0x800},
      {"weight zero", [](IFIMETRICS* f) { f->usWinWeight = 0; }, u"Arial", 0},
      {"heights",
       [](IFIMETRICS* f) {
         // Both heights differ here, and 0x30 is again the sum of their two penalties.
         f->fwdCapHeight += 1;
         f->fwdXHeight += 1;
       },
       u"Arial", 0x30},
  };
  for (const Case& c : cases) {
    EngineFont engine(c.family, arial.Ifi);
    c.change(engine.Ifi());
    // With kNoScore as the best so far there is nothing to beat, so the scoring runs through every
    // penalty.
    EXPECT_EQ(ScoreDeviceFont(arial, *engine.Ifi(), c.family, kNoScore), c.score) << c.what;
  }
  // Past the best so far after the character set: nothing more is added.
  EngineFont symbol(u"Verdana", arial.Ifi);
  symbol.Ifi()->jWinCharSet = 2;
  symbol.Ifi()->fsSelection ^= 1;
  // The character set costs 0x8000, already above the best of 0x100, so the score is returned as
  // it stands. The full sum below adds 0x4000 for the name and 0x200 for italic: 0xC200.
  EXPECT_EQ(ScoreDeviceFont(arial, *symbol.Ifi(), u"Verdana", 0x100), 0x8000u);
  EXPECT_EQ(ScoreDeviceFont(arial, *symbol.Ifi(), u"Verdana", kNoScore), 0xC200u);
}

TEST_F(FontMatchingTest, ForceRomTakesArialAtOnceAndSymbolForSymbolText) {
  Devmode()->FontMode = kFontModeForceROM;
  EngineFont arial(u"Arial", Resident(36));
  // The last argument is the mode: 2 takes the nearest resident font, 3 goes through the
  // substitution table and 4 wants a matching family name.
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, arial.Ifi(), 1252, 2), 36u);

  EngineFont symbol(u"Some Symbols", Resident(40));
  // With a foreign name and a changed width the score is no longer 0, yet font 40 must still come
  // out nearest.
  symbol.Ifi()->fwdAveCharWidth += 7;
  EXPECT_EQ(Resident(40)->jWinCharSet, 2);
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, symbol.Ifi(), 0, 2), 40u);

  // Other code pages, device fonts and an empty table give none.
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, arial.Ifi(), 932, 2), 0u);
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_DEVICE, arial.Ifi(), 1252, 2), 0u);
  // Zero metrics and no name match nothing well, but this mode has no limit on the score and still
  // picks some font.
  EngineFont nothingAlike(u"");
  EXPECT_GE(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, nothingAlike.Ifi(), 1252, 2), 1u);
  FreePdevDeviceFonts(pdev_.get());
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, arial.Ifi(), 1252, 2), 0u);
}

TEST_F(FontMatchingTest, ExactMatchNeedsOneOfTheNamesAndASymbolFamilyForCodePage42) {
  // Font 46 lies beyond the 45 fonts that SetUp loads.
  Load(80);
  EngineFont helv(u"Helv");
  EXPECT_EQ(Family(46), u"Helvetica");
  // The font is found as Helv although its first name is Helvetica.
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, helv.Ifi(), 1252, 4), 46u);
  EngineFont arial(u"Arial", Resident(36));
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, arial.Ifi(), 1252, 4), 36u);
  // Code page 42 is the symbol code page, so even a perfect match with a text family is turned
  // down; the score below shows this as kNoScore.
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, arial.Ifi(), 42, 4), 0u);
  EXPECT_EQ(ScoreDeviceFontExact(*DeviceFont(PdevFontTable(*pdev_), 36), *arial.Ifi(), u"Arial",
                                 kNoScore, 42),
            kNoScore);
  // The lower-case name shows that the exact match ignores letter case, as the plain score does.
  EngineFont symbol(u"symbol", Resident(40));
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, symbol.Ifi(), 42, 4), 40u);
  EngineFont unknown(u"Verdana");
  // Unlike mode 2, an unknown family gives 0 here and not the nearest font.
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, unknown.Ifi(), 1252, 4), 0u);
  // Bold against a regular font of the family: the bold one scores lower.
  EngineFont bold(u"CG Times", Resident(7));
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, bold.Ifi(), 1252, 4), 7u);
  EXPECT_EQ(ScoreDeviceFontExact(*DeviceFont(PdevFontTable(*pdev_), 5), *bold.Ifi(), u"CG Times",
                                 kNoScore, 1252),
            0xC00u);
}

// Substitution table records as the library writes them.
class SubstTableTest : public FontMatchingTest {
 protected:
  void SetUp() override {
    FontMatchingTest::SetUp();
    ASSERT_TRUE(state_.Ok());
    ASSERT_TRUE(AddTestPrinter(u"Office", u"MODEL.PDD"));
    ASSERT_TRUE(OpenTestPrinter(u"Office", &printer_));
    // The matching reads the substitution table through this handle, so it must be the printer
    // that Store writes to.
    pdev_->PrinterHandle = printer_;
    Devmode()->FontMode = kFontModeUserSub;
  }
  void TearDown() override {
    // The handle is closed while state_, which is destroyed only after TearDown, still holds the
    // temporary spooler data.
    ClosePrinter(printer_);
    FontMatchingTest::TearDown();
  }
  // Lays the names out in two flat arrays with kFontNameChars characters for each name, the rest
  // zero. A longer name would run into the next slot.
  void Store(std::vector<std::pair<std::u16string, std::u16string>> pairs) {
    // The one extra character keeps data() usable when there are no pairs.
    std::vector<WCHAR> tt(pairs.size() * kFontNameChars + 1), pr(pairs.size() * kFontNameChars + 1);
    for (size_t i = 0; i < pairs.size(); ++i) {
      std::memcpy(&tt[i * kFontNameChars], pairs[i].first.data(), pairs[i].first.size() * 2);
      std::memcpy(&pr[i * kFontNameChars], pairs[i].second.data(), pairs[i].second.size() * 2);
    }
    ASSERT_EQ(WriteTTSubstTable(printer_, int(pairs.size()),
                                reinterpret_cast<const WCHAR(*)[kFontNameChars]>(tt.data()),
                                reinterpret_cast<const WCHAR(*)[kFontNameChars]>(pr.data())),
              1);
  }
  TempSpoolerState state_;
  HANDLE printer_ = nullptr;
};

TEST_F(SubstTableTest, TableNamesTheFamilyAndTheStylePicksTheFont) {
  Store({{u"Garamond", u"CG Times"}, {u"Book Antiqua", u"Univers"}});
  EngineFont regular(u"Garamond");
  // The table gives only the family, CG Times; its regular font is 5 and its bold italic one is 8.
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, regular.Ifi(), 1252, 3), 5u);
  // The engine's simulation flags count as style: the metrics say regular, but the bold italic
  // font is chosen.
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE | FO_SIM_BOLD | FO_SIM_ITALIC,
                            regular.Ifi(), 1252, 3),
            8u);
  EngineFont boldItalic(u"Garamond");
  // 0x21 is italic (0x01) plus bold (0x20), so the style can come from the metrics just as well as
  // from the flags.
  boldItalic.Ifi()->fsSelection = 0x21;
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, boldItalic.Ifi(), 0, 3), 8u);
  // The name is compared with its letter case; code page 42 is not served.
  EngineFont lower(u"garamond");
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, lower.Ifi(), 1252, 3), 0u);
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, regular.Ifi(), 42, 3), 0u);
}

TEST_F(SubstTableTest, TableSubstitutesOnlyTextOfCodePage1252) {
  Store({{u"Garamond", u"CG Times"}});
  EngineFont garamond(u"Garamond");
  // U+00E9 exists in code page 1252 and U+0141 does not; one such character is enough to keep the
  // whole string from being substituted.
  std::u16string ansi = u"caf\u00E9", beyond = u"\u0141odz";
  STROBJ text{};
  auto choose = [&](std::u16string& s) {
    text.cGlyphs = ULONG(s.size());
    // The string object only points at the text, so `s` must outlive the call.
    text.pwszOrg = s.data();
    return ChooseResidentSubstitute(pdev_.get(), FO_TYPE_TRUETYPE, garamond.Ifi(), &text, 1252,
                                    nullptr);
  };
  EXPECT_EQ(choose(ansi), 5u);
  EXPECT_EQ(choose(beyond), 0u);
}

TEST_F(SubstTableTest, FamilyMissingFromTheModelOrTableGivesNone) {
  // The table does name a family, but no loaded font carries it, and no similar font is taken in
  // its place.
  Store({{u"Garamond", u"Palatino"}});
  EngineFont garamond(u"Garamond");
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, garamond.Ifi(), 1252, 3), 0u);
  EngineFont other(u"Verdana");
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, other.Ifi(), 1252, 3), 0u);
  Store({});  // saving no pairs ends the table at once
  EXPECT_EQ(MatchDeviceFont(pdev_.get(), FO_TYPE_TRUETYPE, garamond.Ifi(), 1252, 3), 0u);
}

TEST_F(SubstTableTest, ReadsTheWholeValueAndNothingWhenMissing) {
  // Nothing has been stored yet, so a missing value is told apart from an empty one by the
  // optional.
  EXPECT_FALSE(ReadTTSubstTable(printer_).has_value());
  EXPECT_FALSE(ReadDriverPrinterData(printer_, 4).has_value());
  Store({{u"Garamond", u"CG Times"}});
  const auto value = ReadTTSubstTable(printer_);
  ASSERT_TRUE(value.has_value());
  // One pair is exactly one record: no closing empty record is stored, so readers must stop at the
  // end of the data.
  EXPECT_EQ(value->size(), sizeof(TTSubstRecord));
}

TEST(FindTTSubstitute, WalksWholeRecordsToTheEndOfTheData) {
  // Two whole records of 128 bytes and a tail of 40. Each record holds the replaced name at offset
  // 0 and the printer family at offset 64.
  std::vector<BYTE> bytes(2 * sizeof(TTSubstRecord) + 40, 0);
  auto put = [&](size_t at, std::u16string_view s) {
    std::memcpy(&bytes[at], s.data(), s.size() * 2);
  };
  put(0, u"Garamond");
  put(64, u"CG Times");
  put(128, u"Book Antiqua");  // the last whole record is not empty
  put(192, u"Univers");
  put(256, u"Verdana");  // a short tail is no record
  EXPECT_EQ(FindTTSubstitute(bytes, u"Book Antiqua"), u"Univers");
  // The name itself fits in the tail, but the record is incomplete and must not be read.
  EXPECT_EQ(FindTTSubstitute(bytes, u"Verdana"), u"");
  EXPECT_EQ(FindTTSubstitute(bytes, u"garamond"), u"");
  EXPECT_EQ(FindTTSubstitute({}, u"Garamond"), u"");
  // A name of 32 units compares by its 32 units.
  std::vector<BYTE> full(sizeof(TTSubstRecord), 0);
  // 32 characters fill the 64-byte field and leave no room for a terminator, so the comparison has
  // to stop at the field's end.
  const std::u16string longName(32, u'A');
  std::memcpy(full.data(), longName.data(), 64);
  std::memcpy(full.data() + 64, u"Arial", 10);
  // The searched name has 34 characters and still matches, because only its first 32 are compared.
  EXPECT_EQ(FindTTSubstitute(full, longName + u"BC"), u"Arial");
}

// Each font mode through the choice text output makes, and the code page
// 1252 guard on every mode that substitutes.
TEST_F(FontMatchingTest, EachFontModeAndTheCodePageGuard) {
  EngineFont arial(u"Arial", Resident(36));
  // The euro sign is U+20AC but is part of code page 1252, so the guard cannot simply compare with
  // 0xFF; U+0100 in the next string is outside it.
  std::u16string ansi = u"Price: \u20AC10";
  std::u16string beyond = u"\u0100bc";
  STROBJ text{};
  // `cache` holds the result of an earlier match: -1 for not matched yet, 0 for no match,
  // otherwise the font number.
  auto choose = [&](BYTE mode, const std::u16string& s, LONG* cache, FLONG flags = 0) {
    Devmode()->FontMode = mode;
    text.cGlyphs = ULONG(s.size());
    text.pwszOrg = const_cast<char16_t*>(s.data());
    text.flAccel = flags;
    return ChooseResidentSubstitute(pdev_.get(), FO_TYPE_TRUETYPE, arial.Ifi(), &text, 1252, cache);
  };
  LONG cache = -1;
  EXPECT_EQ(choose(0, ansi, &cache), 36u);
  EXPECT_EQ(cache, 36);
  // The guard runs for each text, even when the font comes from the cache.
  EXPECT_EQ(choose(0, beyond, &cache), 0u);
  EXPECT_EQ(cache, 36);  // the match stays cached; only this text is downloaded
  // Mode 0 substitutes only when it is given a cache; modes 2 and 4 below do without one.
  EXPECT_EQ(choose(0, ansi, nullptr), 0u);
  EXPECT_EQ(choose(2, ansi, nullptr), 36u);
  EXPECT_EQ(choose(2, beyond, nullptr), 0u);
  EXPECT_EQ(choose(4, ansi, nullptr), 36u);
  EXPECT_EQ(choose(4, beyond, nullptr), 0u);
  // Modes 1 and 5 substitute nothing, even for text that would pass the guard.
  EXPECT_EQ(choose(1, ansi, nullptr), 0u);
  EXPECT_EQ(choose(5, ansi, nullptr), 0u);
  // Either flag on the string is enough to stop a substitution that mode 2 made above.
  EXPECT_EQ(choose(2, ansi, nullptr, kSoDoNotSubstituteDeviceFont), 0u);
  EXPECT_EQ(choose(2, ansi, nullptr, kSoGlyphIndexTextOut), 0u);
  // A cached "no match" is not computed again.
  cache = 0;
  // The same call gave 36 when the cache began at -1, so the 0 can only come from the cache.
  EXPECT_EQ(choose(0, ansi, &cache), 0u);
}

}  // namespace
