// The resident font table and each font's IFIMETRICS block: values worked
// out by hand from the resource bytes for a few fonts, the edge cases of
// the flags, names and widths on small images built here, malformed images
// refused, and the table for each model count.
#include "graphics/text/resident/device_fonts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/support/pfm_fixture.h"
#include "graphics/support/resident_fonts_expected.h"
#include "graphics/text/resident/pfm_view.h"
#include "graphics/text/resources/pfm_resources.h"
#include "winplat/kernel.h"
#include "winplat/testing.h"

namespace {

using pfmfixture::MakePfm;
using pfmfixture::PfmFixture;

// Everything but the two resolution fields stays zero, so a test's results can depend only on
// these two values, which come out again as ptlAspect.x and ptlAspect.y.
DEVMODEW Settings(SHORT quality = 600, SHORT yResolution = 600) {
  DEVMODEW dm;
  std::memset(&dm, 0, sizeof dm);
  dm.dmPrintQuality = quality;
  dm.dmYResolution = yResolution;
  return dm;
}

// The string offsets in IFIMETRICS count bytes from the start of the block, so the offset is added
// to a byte pointer before the cast. The string is read up to its terminator.
std::u16string WideAt(const IFIMETRICS* ifi, PTRDIFF offset) {
  return reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + offset);
}

// The UTF-16 multi-string at the family offset, up to its double terminator.
std::vector<std::u16string> FamilyNames(const IFIMETRICS* ifi) {
  std::vector<std::u16string> out;
  auto* p = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) +
                                              ifi->dpwszFamilyName);
  // An empty string marks the end. Each pass copies one name and steps over its terminator, so the
  // list must have its closing zeros. A family written as a lone face name lacks them, and this
  // loop would run on into the face name that follows it.
  while (*p != 0) {
    out.emplace_back(p);
    p += out.back().size() + 1;
  }
  return out;
}

// Owns one record for a test.
struct Record {
  // The pointer is owned and goes to FreeDeviceFontRecord when the test leaves scope, including an
  // early exit through ASSERT_NE. Don't copy a Record: two destructors would then free the same
  // pointer. Resident returns a temporary, which C++17 builds directly in the caller's variable.
  DeviceFontRecord* r;
  explicit Record(DeviceFontRecord* record) : r(record) {}
  ~Record() { FreeDeviceFontRecord(r); }
  const IFIMETRICS* ifi() const { return r->Ifi; }
};

// The number picks both the resource image and the names built into the record. Tests with images
// of their own pass the number separately, so there it supplies only the names.
Record Resident(DWORD i, const DEVMODEW& settings = Settings()) {
  return Record(CreateDeviceFontRecord(settings, PfmResource(static_cast<int>(i)), i));
}

TEST(DeviceFonts, CourierWorkedOutFromItsResource) {
  Record font = Resident(1);
  ASSERT_NE(font.r, nullptr);
  const IFIMETRICS* m = font.ifi();
  // Family: "Courier", "Courier (WN)", "Courier (W1)" = 16 + 26 + 26 + 4
  // bytes; face "Courier" 16, style "Regular" 16: 192 + 72 + 32 + 16.
  EXPECT_EQ(m->cjThis, 312u);
  // The strings follow the fixed 192-byte structure without gaps: family at 192, face at 192 + 72
  // = 264, unique name at 264 + 16 = 280, style at 280 + 16 = 296. The unique name repeats the
  // face text but has a copy of its own.
  EXPECT_EQ(m->dpwszFamilyName, 192);
  EXPECT_EQ(m->dpwszFaceName, 264);
  EXPECT_EQ(m->dpwszUniqueName, 280);
  EXPECT_EQ(m->dpwszStyleName, 296);
  EXPECT_EQ(WideAt(m, m->dpwszFaceName), u"Courier");
  EXPECT_EQ(WideAt(m, m->dpwszUniqueName), u"Courier");
  EXPECT_EQ(WideAt(m, m->dpwszStyleName), u"Regular");
  EXPECT_EQ(FamilyNames(m), (std::vector<std::u16string>{u"Courier", u"Courier (WN)", u"Courier (W1)"}));
  EXPECT_EQ(m->cjIfiExtra, 0u);
  EXPECT_EQ(m->dpFontSim, 0);
  EXPECT_EQ(m->dpCharSets, 0);
  EXPECT_EQ(m->flInfo, 0x8483832u);
  EXPECT_EQ(m->jWinCharSet, 0);
  // FIXED_PITCH (1) with FF_MODERN (0x30). The fixed pitch also shows in the equal average and
  // maximum widths and in the PANOSE proportion of 9 below.
  EXPECT_EQ(m->jWinPitchAndFamily, 0x31);
  EXPECT_EQ(m->usWinWeight, 400);
  EXPECT_EQ(m->fsSelection, 0x40);
  EXPECT_EQ(m->fsType, 2);
  // Resource: dfAscent 1705, dfExternalLeading 0, dfAvgWidth = dfMaxWidth
  // 1229; metrics: master units 2048, min scale 16, cap 1349, x 1082,
  // lowercase descent 386, slant 0, superscript 865 / 1331, subscript
  // 285 / 1331, underline width 84, double lower underline -519, strike-out
  // 530 / 102.
  EXPECT_EQ(m->fwdUnitsPerEm, 2048);
  EXPECT_EQ(m->fwdLowestPPEm, 16);
  EXPECT_EQ(m->fwdWinAscender, 1705);
  // The Windows descender is a positive distance below the baseline, while the Mac and typographic
  // ones hold the same distance as a negative coordinate.
  EXPECT_EQ(m->fwdWinDescender, 386);
  EXPECT_EQ(m->fwdMacAscender, 1705);
  EXPECT_EQ(m->fwdMacDescender, -386);
  EXPECT_EQ(m->fwdTypoAscender, 1705);
  EXPECT_EQ(m->fwdTypoDescender, -386);
  EXPECT_EQ(m->fwdMacLineGap, 0);
  EXPECT_EQ(m->fwdTypoLineGap, 0);
  EXPECT_EQ(m->fwdAveCharWidth, 1229);
  EXPECT_EQ(m->fwdMaxCharInc, 1229);
  EXPECT_EQ(m->fwdCapHeight, 1349);
  EXPECT_EQ(m->fwdXHeight, 1082);
  EXPECT_EQ(m->fwdSubscriptXSize, 0);
  EXPECT_EQ(m->fwdSubscriptYSize, 1331);
  EXPECT_EQ(m->fwdSubscriptXOffset, 0);
  EXPECT_EQ(m->fwdSubscriptYOffset, 285);
  EXPECT_EQ(m->fwdSuperscriptXSize, 0);
  EXPECT_EQ(m->fwdSuperscriptYSize, 1331);
  EXPECT_EQ(m->fwdSuperscriptXOffset, 0);
  EXPECT_EQ(m->fwdSuperscriptYOffset, 865);
  EXPECT_EQ(m->fwdUnderscoreSize, 84);
  // The position is the double underline's lower offset raised by the line's thickness: -519 + 84
  // = -435.
  EXPECT_EQ(m->fwdUnderscorePosition, -519 + 84);
  EXPECT_EQ(m->fwdStrikeoutSize, 102);
  EXPECT_EQ(m->fwdStrikeoutPosition, 530);
  EXPECT_EQ(m->chFirstChar, 0);
  EXPECT_EQ(m->chLastChar, 255);
  EXPECT_EQ(m->chDefaultChar, 0x20);
  EXPECT_EQ(m->chBreakChar, 0x20);
  EXPECT_EQ(m->wcDefaultChar, 0x20);
  EXPECT_EQ(m->wcBreakChar, 0x20);
  // These are the lowest and highest Unicode values that the codes map to, not the values of the
  // first and last codes. Code 255 maps to 0x00FF, but code 0x99 maps to 0x2122, which is higher.
  EXPECT_EQ(m->wcFirstChar, 0x0000);
  EXPECT_EQ(m->wcLastChar, 0x2122);  // the trade mark sign at 0x99
  EXPECT_EQ(m->ptlBaseline.x, 1);
  EXPECT_EQ(m->ptlBaseline.y, 0);
  EXPECT_EQ(m->ptlAspect.x, 600);
  EXPECT_EQ(m->ptlAspect.y, 600);
  EXPECT_EQ(m->lItalicAngle, 0);
  EXPECT_EQ(m->ptlCaret.x, 0);
  EXPECT_EQ(m->ptlCaret.y, 1);
  // The box is put together from values checked above: top is the Windows ascender, right the
  // widest advance, and bottom the descender with its sign turned.
  EXPECT_EQ(m->rclFontBox.left, 0);
  EXPECT_EQ(m->rclFontBox.top, 1705);
  EXPECT_EQ(m->rclFontBox.right, 1229);
  EXPECT_EQ(m->rclFontBox.bottom, -386);
  // The vendor field is four bytes with no room for a terminator, so the length is passed
  // explicitly.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->achVendId), 4), "Unkn");
  EXPECT_EQ(m->cKerningPairs, 0u);
  EXPECT_EQ(m->ulPanoseCulture, 0u);
  // PANOSE is ten single bytes, so it has no padding and memcmp compares it exactly. The third
  // byte, 6, is what WeightToPanose gives for weight 400.
  const PANOSE want = {0, 0, 6, 9, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&m->panose, &want, sizeof want), 0);
  // The record points into the resource, which it never copies.
  EXPECT_EQ(font.r->Pfm, PfmResource(1).data());
  // Since these pointers lead into the image itself, the image must outlive the record. Tests that
  // build their own declare the PfmFixture before the Record, so that the record is destroyed
  // first.
  EXPECT_EQ(font.r->Extension, PfmResource(1).data() + 631);
  EXPECT_EQ(font.r->ExtMetrics, PfmResource(1).data() + 743);
  EXPECT_EQ(font.r->Spare, nullptr);
}

TEST(DeviceFonts, WidthsOfALoadedFontComeFromItsTable) {
  Record arial = Resident(36);
  ASSERT_NE(arial.r, nullptr);
  EXPECT_EQ(DeviceFontWidth(*arial.r, 'A'), 1366);
  EXPECT_EQ(DeviceFontWidth(*arial.r, ' '), 569);
  EXPECT_EQ(DeviceFontWidth(*arial.r, 256), 0);
  // The fixture gives code c the width 100 + c, so 'A' (65) is 165. With a table that starts at
  // code 32, the lookup must subtract the first code to find the right entry. Codes 31 and 127,
  // just outside the range, give 0 instead of reading beyond the table.
  PfmFixture f = MakePfm(32, 126);
  Record narrow(CreateDeviceFontRecord(Settings(), f.bytes, 9));
  ASSERT_NE(narrow.r, nullptr);
  EXPECT_EQ(DeviceFontWidth(*narrow.r, 'A'), 165);
  EXPECT_EQ(DeviceFontWidth(*narrow.r, 31), 0);
  EXPECT_EQ(DeviceFontWidth(*narrow.r, 127), 0);
  // The extended metrics the record points to are the resource's (at an odd
  // offset, so they are copied out before being read as a record).
  EXTTEXTMETRIC etm;
  std::memcpy(&etm, arial.r->ExtMetrics, sizeof etm);
  EXPECT_EQ(etm.etmSize, 52);
  EXPECT_EQ(etm.etmMasterUnits, 2048);
  EXPECT_EQ(etm.etmLowerCaseDescent, 431);
}

TEST(DeviceFonts, ArialWorkedOutFromItsResource) {
  // dfAscent 1854 plus dfExternalLeading 67; lowercase descent 431;
  // dfAvgWidth 904, dfMaxWidth 2079; underline -292 + 150.
  Record font = Resident(36);
  ASSERT_NE(font.r, nullptr);
  const IFIMETRICS* m = font.ifi();
  EXPECT_EQ(m->fwdWinAscender, 1921);
  EXPECT_EQ(m->fwdWinDescender, 431);
  EXPECT_EQ(m->fwdAveCharWidth, 904);
  EXPECT_EQ(m->fwdMaxCharInc, 2079);
  EXPECT_EQ(m->fwdUnderscorePosition, -142);
  EXPECT_EQ(m->rclFontBox.top, 1921);
  EXPECT_EQ(m->rclFontBox.right, 2079);
  EXPECT_EQ(m->rclFontBox.bottom, -431);
  EXPECT_EQ(m->jWinPitchAndFamily, 0x22);
  // This differs from Courier's 0x8483832 by 0x401000, the constant-width and
  // optically-fixed-pitch bits, which a proportional font must not have.
  EXPECT_EQ(m->flInfo, 0x8082832u);
  // The serif style goes with the family: fonts marked FF_SWISS (0x20) get 11, here as in the flag
  // cases below, and the roman, script and modern ones there get 0.
  EXPECT_EQ(m->panose.bSerifStyle, 11);
  EXPECT_EQ(m->panose.bProportion, 0);
  EXPECT_EQ(FamilyNames(m), (std::vector<std::u16string>{u"Arial", u"M Arial (WN)"}));
  EXPECT_EQ(WideAt(m, m->dpwszFaceName), u"Arial");
}

TEST(DeviceFonts, FlagsOfTheBoldItalicAndScriptFaces) {
  struct Case {
    DWORD font;
    USHORT selection;
    BYTE pitchAndFamily;
    BYTE serifStyle;
    BYTE panoseWeight;
    // In tenths of a degree, negative for a lean to the right, so -120 is 12 degrees.
    LONG italicAngle;
    LONG caretX, caretY;
    BYTE charSet;
  };
  // The regular bit 0x40 follows the weight and not the slant, so Coronet, italic at 400, has
  // 0x41. Weight 600 already counts as bold (0x20), and weight 300 sets neither bit. Both slanted
  // faces get the caret direction 1, 2 although their angles differ, so the caret is not worked
  // out from the angle.
  const Case cases[] = {
      {4, 0x21, 0x31, 0, 8, -120, 1, 2, 0},    // Courier Bold Italic
      {23, 0x41, 0x42, 0, 6, -140, 1, 2, 0},   // Coronet: italic at weight 400
      {9, 0x40, 0x22, 11, 6, 0, 0, 1, 0},      // Univers Medium
      {40, 0x40, 0x12, 0, 6, 0, 0, 1, 2},      // Symbol
      {60, 0x20, 0x22, 11, 7, 0, 0, 1, 0},     // Avant Garde Demi, weight 600
      {62, 0x00, 0x12, 0, 3, 0, 0, 1, 0},      // Bookman Light, weight 300
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    Record font = Resident(c.font);
    ASSERT_NE(font.r, nullptr);
    const IFIMETRICS* m = font.ifi();
    EXPECT_EQ(m->fsSelection, c.selection);
    EXPECT_EQ(m->jWinPitchAndFamily, c.pitchAndFamily);
    EXPECT_EQ(m->panose.bSerifStyle, c.serifStyle);
    EXPECT_EQ(m->panose.bWeight, c.panoseWeight);
    EXPECT_EQ(m->lItalicAngle, c.italicAngle);
    EXPECT_EQ(m->ptlCaret.x, c.caretX);
    EXPECT_EQ(m->ptlCaret.y, c.caretY);
    EXPECT_EQ(m->jWinCharSet, c.charSet);
  }
}

TEST(DeviceFonts, UniversFamilyStringIsItsListWithTwoExtraZeros) {
  Record font = Resident(9);
  ASSERT_NE(font.r, nullptr);
  const IFIMETRICS* m = font.ifi();
  const std::u16string names[] = {u"Univers", u"Univers (WN)", u"Univers (W1)",
                                  u"Swiss",   u"MS Sans Serif", u"Universe"};
  // The names are walked by hand to show that they lie back to back from offset 192 and that both
  // closing zeros are there. They take 16 + 26 + 26 + 12 + 28 + 18 = 126 bytes, and the zeros
  // bring the list to 130.
  auto* p = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(m) + 192);
  size_t bytes = 0;
  for (const auto& name : names) {
    EXPECT_EQ(std::u16string(p), name);
    p += name.size() + 1;
    bytes += name.size() * 2 + 2;
  }
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0);
  bytes += 4;
  EXPECT_EQ(static_cast<size_t>(m->dpwszFaceName - m->dpwszFamilyName), bytes);
  EXPECT_EQ(WideAt(m, m->dpwszFamilyName), u"Univers");
  EXPECT_EQ(WideAt(m, m->dpwszFaceName), u"Univers Medium");
  // 192 + 130 + 2 * 30 + 16 = 398, rounded up to 400.
  EXPECT_EQ(m->cjThis, 400u);
  // The allocation has the rounded length too, so the padding up to cjThis lies inside the block.
  EXPECT_EQ(GlobalSize(GlobalHandle(m)), 400u);
}

TEST(DeviceFonts, EveryResidentFontGetsItsNamesAndValues) {
  for (const auto& want : residentfonts::kExpectedFonts) {
    SCOPED_TRACE(want.FullName);
    Record font = Resident(want.Number);
    ASSERT_NE(font.r, nullptr);
    const IFIMETRICS* m = font.ifi();
    EXPECT_EQ(m->cjThis % 4, 0u);
    // Widening byte by byte gives the right UTF-16 only for ASCII names, so the expected names
    // have to stay ASCII.
    std::u16string full(want.FullName, want.FullName + std::strlen(want.FullName));
    std::u16string style(want.StyleName, want.StyleName + std::strlen(want.StyleName));
    std::u16string face(want.Face, want.Face + std::strlen(want.Face));
    EXPECT_EQ(WideAt(m, m->dpwszFaceName), full);
    EXPECT_EQ(WideAt(m, m->dpwszStyleName), style);
    // Reading one string at the family offset yields the first name of the list, which must be the
    // face itself, with its aliases after it.
    EXPECT_EQ(WideAt(m, m->dpwszFamilyName), face);
    EXPECT_NE(m->flInfo & FM_INFO_FAMILY_EQUIV, 0u);
    EXPECT_EQ(m->usWinWeight, want.Weight);
    EXPECT_EQ((m->fsSelection & FM_SEL_ITALIC) != 0, want.Italic != 0);
    EXPECT_EQ(m->jWinCharSet, want.CharSet);
    EXPECT_EQ(m->fwdUnitsPerEm, 2048);
    EXPECT_EQ(m->fwdLowestPPEm, want.Number >= 46 && want.Number <= 76 ? 4 : 16);
    EXPECT_GT(m->fwdWinDescender, 0);
    EXPECT_LT(m->rclFontBox.bottom, 0);
    // Holds even where the header's maximum is too small, because the maximum is raised to the
    // average. The next test forces that case.
    EXPECT_GE(m->fwdMaxCharInc, m->fwdAveCharWidth);
  }
}

TEST(DeviceFonts, AverageWidthZeroIsTheRoundedMeanOfTheTable) {
  PfmFixture f = MakePfm();
  f.Put16(91, 0);    // dfAvgWidth
  f.Put16(93, 100);  // dfMaxWidth, below the mean
  // Widths 100..355 for codes 0..255: (58240 + 128) / 256 = 228.
  Record font(CreateDeviceFontRecord(Settings(), f.bytes, 9));
  // Without the added 128, half the divisor, the mean of 227.5 would be cut to 227. The stored
  // maximum of 100 lies below the average and is raised to 228.
  ASSERT_NE(font.r, nullptr);
  EXPECT_EQ(font.ifi()->fwdAveCharWidth, 228);
  EXPECT_EQ(font.ifi()->fwdMaxCharInc, 228);
}

TEST(DeviceFonts, HeaderFlagsAndOddValues) {
  struct Case {
    const char* name;
    std::function<void(PfmFixture&)> set;
    std::function<void(const IFIMETRICS&)> check;
  };
  // The offsets are those of the PFM header: 74 ascent, 78 external leading, 81 underline, 82
  // strike-out, 83 weight, 85 character set, 98 break character. Ascent plus leading, 60000, must
  // stop at 32767, since wrapping to 16 bits would give -5536. The break code is stored relative
  // to the first code, which is 0 here, so a stored 0 means code 0.
  const Case cases[] = {
      {"charset 200 reads as ANSI", [](PfmFixture& f) { f.bytes[85] = 200; },
       [](const IFIMETRICS& m) { EXPECT_EQ(m.jWinCharSet, 0); }},
      {"underline and strike-out", [](PfmFixture& f) { f.bytes[81] = 1; f.bytes[82] = 1; },
       [](const IFIMETRICS& m) { EXPECT_EQ(m.fsSelection, 0x40 | 0x02 | 0x10); }},
      {"weight above 900", [](PfmFixture& f) { f.Put16(83, 950); },
       [](const IFIMETRICS& m) {
         // A weight outside 100 to 900 is reported as 400, and the PANOSE weight follows the
         // replacement. The selection bits are still taken from the stored value, so the two can
         // disagree.
         EXPECT_EQ(m.usWinWeight, 400);
         EXPECT_EQ(m.fsSelection, 0x20);  // the raw weight is bold
         EXPECT_EQ(m.panose.bWeight, 6);
       }},
      {"weight below 100", [](PfmFixture& f) { f.Put16(83, 50); },
       [](const IFIMETRICS& m) {
         EXPECT_EQ(m.usWinWeight, 400);
         // The stored 50 is neither bold nor 400, so the regular bit stays clear although the
         // reported weight is 400.
         EXPECT_EQ(m.fsSelection, 0);
       }},
      {"descent stored negative", [](PfmFixture& f) { f.PutEtm(pfm::etmLowerCaseDescent, -400); },
       [](const IFIMETRICS& m) {
         // The magnitude is used whichever sign the resource stores, so the signs of the derived
         // fields come out the same as for a positive descent.
         EXPECT_EQ(m.fwdWinDescender, 400);
         EXPECT_EQ(m.fwdMacDescender, -400);
         EXPECT_EQ(m.rclFontBox.bottom, -400);
       }},
      {"ascent and leading beyond 16 bits",
       [](PfmFixture& f) { f.Put16(74, 30000); f.Put16(78, 30000); },
       [](const IFIMETRICS& m) { EXPECT_EQ(m.fwdWinAscender, 32767); }},
      {"break code relative to the first code",
       [](PfmFixture& f) { f.bytes[98] = 0; },
       [](const IFIMETRICS& m) { EXPECT_EQ(m.chBreakChar, 0); }},
      {"kerning pairs", [](PfmFixture& f) { f.PutEtm(pfm::etmKernPairs, 321); },
       [](const IFIMETRICS& m) { EXPECT_EQ(m.cKerningPairs, 321u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh image for each case keeps one case's edits out of the next.
    PfmFixture f = MakePfm();
    c.set(f);
    Record font(CreateDeviceFontRecord(Settings(), f.bytes, 9));
    ASSERT_NE(font.r, nullptr);
    c.check(*font.ifi());
  }
}

TEST(DeviceFonts, AFaceWithoutAliasListIsItsOwnFamily) {
  PfmFixture f = MakePfm(0, 255, "Nonesuch");
  Record font(CreateDeviceFontRecord(Settings(), f.bytes, 9));
  ASSERT_NE(font.r, nullptr);
  const IFIMETRICS* m = font.ifi();
  EXPECT_EQ(m->flInfo & FM_INFO_FAMILY_EQUIV, 0u);
  // The face alone, without the list's closing zeros.
  EXPECT_EQ(WideAt(m, m->dpwszFamilyName), u"Nonesuch");
  EXPECT_EQ(m->dpwszFaceName - m->dpwszFamilyName, 18);  // 8 characters and a terminator
  // With an empty block nothing is written and the return value is the size needed in bytes, so a
  // caller can measure first and allocate afterwards.
  EXPECT_EQ(BuildFamilyAliasList({}, "Nonesuch"), 18u);
  EXPECT_EQ(BuildFamilyAliasList({}, "Univers"), 130u);
}

TEST(DeviceFonts, FamilyListRefusesABlockTooSmall) {
  // One byte less than the 130 that the Univers list needs. A refusal returns 0 and must leave the
  // flags untouched.
  std::vector<BYTE> block(sizeof(IFIMETRICS) + 129, 0);
  auto* ifi = reinterpret_cast<IFIMETRICS*>(block.data());
  // The function writes at the offset it finds in the block, so the caller has to set this before
  // the call.
  ifi->dpwszFamilyName = sizeof(IFIMETRICS);
  EXPECT_EQ(BuildFamilyAliasList(block, "Univers"), 0u);
  EXPECT_EQ(ifi->flInfo, 0u);
  block.push_back(0);
  // push_back may move the vector's storage, so the pointer has to be taken again. The family
  // offset set earlier moves along with the bytes.
  ifi = reinterpret_cast<IFIMETRICS*>(block.data());
  EXPECT_EQ(BuildFamilyAliasList(block, "Univers"), 130u);
  EXPECT_EQ(ifi->flInfo, FM_INFO_FAMILY_EQUIV);
}

TEST(DeviceFonts, AspectIsSignExtendedFromTheSettings) {
  // Negative print qualities are legal: the DMRES constants are, and -4 is DMRES_HIGH. Widening
  // without the sign would turn it into 65532.
  Record font = Resident(1, Settings(-4, 1200));
  ASSERT_NE(font.r, nullptr);
  EXPECT_EQ(font.ifi()->ptlAspect.x, -4);
  EXPECT_EQ(font.ifi()->ptlAspect.y, 1200);
}

TEST(DeviceFonts, WeightToPanoseTable) {
  // The mapping is not monotonic, as 100 gives 4 but 200 gives 2, so it can't be replaced by a
  // formula on the weight. Values between the hundreds or outside 100 to 900 give 0.
  const std::pair<unsigned, BYTE> cases[] = {{100, 4}, {200, 2}, {300, 3}, {400, 6}, {500, 6},
                                             {600, 7}, {700, 8}, {800, 9}, {900, 10}, {0, 0},
                                             {450, 0}, {1000, 0}};
  for (auto [weight, panose] : cases) EXPECT_EQ(WeightToPanose(weight), panose) << weight;
}

TEST(DeviceFonts, MalformedImagesMakeNoRecord) {
  std::vector<std::vector<BYTE>> images;
  images.push_back({});
  PfmFixture cut = MakePfm();
  cut.bytes.resize(700);
  images.push_back(cut.bytes);
  PfmFixture metrics = MakePfm();
  // This and the face offset set below are read from the image, so they must be checked against
  // its size before being followed.
  metrics.Put32(metrics.ExtensionAt() + 2, 0x7FFFFFFF);
  images.push_back(metrics.bytes);
  PfmFixture face = MakePfm();
  face.Put32(105, 0x10000);
  images.push_back(face.bytes);
  for (const auto& image : images) {
    // Clearing the error first makes sure the code checked below comes from this call and not from
    // the previous image.
    SetLastError(0);
    EXPECT_EQ(CreateDeviceFontRecord(Settings(), image, 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  }
  // A number without names makes no record either.
  PfmFixture good = MakePfm();
  SetLastError(0);
  // The image is good here, so the separate error code tells a caller that the number was wrong
  // and not the file. The names end at 80.
  EXPECT_EQ(CreateDeviceFontRecord(Settings(), good.bytes, 81), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(DeviceFonts, TableForEachModelCount) {
  struct Case {
    BYTE fontMode;
    DWORD count;
    DWORD resident;
    DWORD engine;
  };
  // Font mode 1 loads no fonts whatever the count, while modes 0 and 2 load the whole count. The
  // engine is told of 4 fonts even when 12, 45 or 80 are loaded, so ResidentCount and the engine's
  // count must not be used for each other.
  const Case cases[] = {{0, 0, 0, 0}, {1, 80, 0, 0}, {0, 4, 4, 4},
                        {0, 12, 12, 4}, {0, 45, 45, 4}, {0, 80, 80, 4}, {2, 80, 80, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.fontMode} << " count " << c.count);
    DeviceFontTable table{};
    ASSERT_TRUE(BuildDeviceFontTable(&table, Settings(), c.fontMode, c.count));
    EXPECT_EQ(table.ResidentCount, c.resident);
    EXPECT_EQ(table.ExtraCount, 0u);
    EXPECT_EQ(DeviceFontCountForEngine(table), c.engine);
    if (c.resident == 0) {
      EXPECT_EQ(table.Records, nullptr);  // nothing allocated
    } else {
      // The array takes 8 bytes per font, so 80 fonts need 640.
      EXPECT_EQ(GlobalSize(GlobalHandle(table.Records)), c.resident * 8);
      for (DWORD n = 1; n <= c.resident; ++n) {
        DeviceFontRecord* record = DeviceFont(table, n);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Pfm, PfmResource(static_cast<int>(n)).data());
      }
      // The last one loaded is the last of the prefix.
      std::u16string last = WideAt(DeviceFont(table, c.resident)->Ifi,
                                   DeviceFont(table, c.resident)->Ifi->dpwszFaceName);
      // Font numbers start at 1 but the expected array at 0, hence the - 1.
      const char* name = residentfonts::kExpectedFonts[c.resident - 1].FullName;
      EXPECT_EQ(last, std::u16string(name, name + std::strlen(name)));
    }
    SetLastError(0);
    // Number 0 and the one after the last are the two edges. For an empty table the second is font
    // 1, which must be refused without reading the null Records.
    EXPECT_EQ(DeviceFont(table, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(DeviceFont(table, c.resident + 1), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    FreeDeviceFontTable(&table);
    EXPECT_EQ(table.Records, nullptr);
    EXPECT_EQ(table.ResidentCount, 0u);
  }
}

TEST(DeviceFonts, ACountBeyondTheResourcesFailsTheTable) {
  DeviceFontTable table{};
  // One more than the 80 resources. The build is all or nothing: the caller gets an empty table,
  // not the fonts that could be loaded.
  EXPECT_FALSE(BuildDeviceFontTable(&table, Settings(), 0, 81));
  EXPECT_EQ(table.Records, nullptr);
  EXPECT_EQ(table.ResidentCount, 0u);
}

TEST(DeviceFonts, LoadDeviceFontNumbers) {
  // Four resident and two extra fonts: numbers 1 to 4 load from resources, 5 and 6 are the extra
  // range, and 7 is past the end. Records can be null because loading goes by the counts and the
  // resources, not by the array.
  DeviceFontTable table{nullptr, 4, 2};
  SetLastError(0);
  EXPECT_EQ(LoadDeviceFont(table, Settings(), 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_EQ(LoadDeviceFont(table, Settings(), 7), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The extra range answers none without an error.
  SetLastError(0);
  EXPECT_EQ(LoadDeviceFont(table, Settings(), 5), nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  // The loaded record is not entered in the table, so the caller owns it and must free it.
  Record font(LoadDeviceFont(table, Settings(), 4));
  ASSERT_NE(font.r, nullptr);
  EXPECT_EQ(WideAt(font.ifi(), font.ifi()->dpwszFaceName), u"Courier Bold Italic");
}

TEST(DeviceFonts, AFailedAllocationFreesWhatWasBuilt) {
  // Every allocation point of a 12-font table fails in turn; each leaves an
  // empty table and nothing behind (the leak checker sees to the latter).
  for (LONG after = 0; after < 2 * 12 + 1; ++after) {
    SCOPED_TRACE(after);
    DeviceFontTable table{};
    WinPlatTestFailAllocationAfter(after);
    SetLastError(0);
    BOOL built = BuildDeviceFontTable(&table, Settings(), 0, 12);
    // -1 switches the failure off again. It must come before the expectations and the next pass,
    // or later allocations would fail too.
    WinPlatTestFailAllocationAfter(-1);
    EXPECT_FALSE(built);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(table.Records, nullptr);
    EXPECT_EQ(table.ResidentCount, 0u);
  }
  DeviceFontTable table{};
  // With 25 allocations allowed the build succeeds, which shows that the loop above covered them
  // all. If the builder gains an allocation, this fails and both counts need to change.
  WinPlatTestFailAllocationAfter(1 + 2 * 12);
  EXPECT_TRUE(BuildDeviceFontTable(&table, Settings(), 0, 12));
  WinPlatTestFailAllocationAfter(-1);
  FreeDeviceFontTable(&table);
}

}  // namespace
