// The resident fonts' static name tables: full and style names, PCL XL
// names and typefaces row by row, and the family alias lists keyed by the
// faces of the metric resources.
#include "graphics/text/resident/resident_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "graphics/support/resident_fonts_expected.h"
#include "graphics/text/resources/pfm_resources.h"

namespace {

using residentfonts::kExpectedFonts;

// Walks strings laid end to end, each closed by its own NUL, and stops at the empty string that
// ends the list. The step of strlen + 1 lands on the next name.
std::vector<std::string> Entries(const char* multi) {
  std::vector<std::string> out;
  for (const char* p = multi; *p != '\0'; p += std::strlen(p) + 1) out.emplace_back(p);
  return out;
}

TEST(ResidentNames, EveryRowNamesItsFont) {
  for (const auto& want : kExpectedFonts) {
    SCOPED_TRACE(want.FullName);
    // Font numbers start at 1: the two lookup functions take the number itself, while the XL name
    // and typeface arrays are indexed with the number less one.
    DWORD i = want.Number;
    EXPECT_STREQ(ResidentFontFullName(i), want.FullName);
    EXPECT_STREQ(ResidentFontStyleName(i), want.StyleName);
    EXPECT_EQ(std::string(ResidentFontXLNames[i - 1], 16), want.XLName);
    EXPECT_EQ(ResidentFontTypefaces[i - 1], want.Typeface);
  }
}

// The second half repeats the first 82 entries further on: 80 names, then two empty strings.
// Styles therefore fill 82 to 161, and their empty pair is 162 and 163.
TEST(ResidentNames, TableLayoutHasTwoEmptyEntriesAfterEachHalf) {
  EXPECT_STREQ(ResidentFontNames[80], "");
  EXPECT_STREQ(ResidentFontNames[81], "");
  EXPECT_STREQ(ResidentFontNames[82], "Regular");
  EXPECT_STREQ(ResidentFontNames[82 + 53], "Roman");  // Palatino
  EXPECT_STREQ(ResidentFontNames[162], "");
  EXPECT_STREQ(ResidentFontNames[163], "");
  // 0 and 81 lie just outside the valid numbers. The lookups must answer null for them and not
  // hand out a neighbouring table entry.
  EXPECT_EQ(ResidentFontFullName(0), nullptr);
  EXPECT_EQ(ResidentFontFullName(81), nullptr);
  EXPECT_EQ(ResidentFontStyleName(81), nullptr);
}

TEST(ResidentNames, XLNamesAreSixteenCharactersBlankPadded) {
  for (const auto& name : ResidentFontXLNames) {
    // A length of exactly 16 also shows that a terminator follows the name, so it can be read as a
    // C string.
    EXPECT_EQ(std::strlen(name), 16u) << name;
    EXPECT_NE(name[0], ' ') << name;
  }
}

TEST(ResidentNames, EveryResourceFaceHasItsAliasList) {
  std::set<std::string> faces;
  for (const auto& want : kExpectedFonts) {
    std::span<const BYTE> b = PfmResource(static_cast<int>(want.Number));
    // The offset of the face name is stored low byte first at an unaligned position, so it is put
    // together byte by byte. The top byte is made unsigned before the shift, which could otherwise
    // reach the sign bit.
    uint32_t at = b[105] | b[106] << 8 | b[107] << 16 | static_cast<uint32_t>(b[108]) << 24;
    faces.insert(reinterpret_cast<const char*>(b.data() + at));
  }
  // Fonts that share a face collapse in the set. With equal counts and a list found for each face,
  // no alias list is left without a font.
  EXPECT_EQ(faces.size(), kFamilyAliasListCount);
  for (const std::string& face : faces) {
    const FamilyAliasList* list = FindFamilyAliasList(face);
    ASSERT_NE(list, nullptr) << face;
    // The first entry is the family name, which is the face.
    EXPECT_EQ(Entries(list->Names).front(), face);
  }
}

TEST(ResidentNames, AliasListsAsWritten) {
  struct Case {
    const char* face;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"Univers", {"Univers", "Univers (WN)", "Univers (W1)", "Swiss", "MS Sans Serif", "Universe"}},
      {"Garamond",
       {"Garamond", "Garmond (WN)", "Garmond (W1)", "ITC Garamond", "Garamond (US)", "Garamond (R8)",
        "Garamond (E1)", "AGaramond"}},
      {"Times New Roman",
       {"Times New Roman", "M Times New (WN)", "Dutch", "MS Serif", "Varitimes", "Times New"}},
      {"Times", {"Times", "Tms Roman", "Times Rmn", "TmsRmn", "TimesRoman"}},
      {"CourierPS", {"CourierPS"}},
      {"ITC Zapf Dingbats", {"ITC Zapf Dingbats", "ZapfDingbats"}},
  };
  for (const Case& c : cases) {
    const FamilyAliasList* list = FindFamilyAliasList(c.face);
    ASSERT_NE(list, nullptr) << c.face;
    // Order and length count in this comparison, so an alias that is moved, added or dropped fails
    // its case.
    EXPECT_EQ(Entries(list->Names), c.names) << c.face;
  }
}

TEST(ResidentNames, FaceLookupIsExactAndCaseSensitive) {
  EXPECT_EQ(FindFamilyAliasList("univers"), nullptr);
  EXPECT_EQ(FindFamilyAliasList("Univers "), nullptr);
  EXPECT_EQ(FindFamilyAliasList(""), nullptr);
  // The longer face must find its own list and not the one of the shorter name it begins with.
  ASSERT_NE(FindFamilyAliasList("Univers Condensed"), nullptr);
  EXPECT_STREQ(FindFamilyAliasList("Univers Condensed")->Face, "Univers Condensed");
}

}  // namespace
