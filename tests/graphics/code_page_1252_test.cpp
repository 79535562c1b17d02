// The code page 1252 test that guards resident-font substitution: each
// kind of code, the code pages that count, and whole strings.
#include "graphics/text/matching/code_page_1252.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage1252, MapsTheAnsiRepertoireOnly) {
  struct Case {
    ULONG codePage;
    WCHAR code;
    int32_t mapped;
  } cases[] = {
      {1252, u'A', 0x41}, {1252, 0xE9, 0xE9}, {1252, 0x20AC, 0x80}, {1252, 0x0178, 0x9F},
      {1252, 0x81, 0x81}, {1252, 0x85, -1},   {1252, 0x0100, -1},   {42, 0xF041, 0x41},
      {1252, 0xF041, -1}, {0, 0x2122, 0x99},  {932, u'A', -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MapCodeTo1252(c.codePage, c.code, -1), c.mapped) << std::hex << unsigned(c.code);
  }
  const char16_t text[] = u"abc\u2014";
  EXPECT_TRUE(AllCodesIn1252(1252, text, 4));
  EXPECT_FALSE(AllCodesIn1252(1252, u"ab\u0100", 3));
  EXPECT_FALSE(AllCodesIn1252(1252, nullptr, 3));
}

}  // namespace
