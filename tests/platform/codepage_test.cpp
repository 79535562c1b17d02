/*
 * Checks the text conversion, length and comparison calls of the winplat layer on literal input,
 * with no state shared between the tests. Conversions run through the ANSI, OEM and UTF-8 pages;
 * the return value gives the size, and a zero return plus the last error gives the failure. The
 * comparison checks rely on the sign of the result, or on zero for equality, and not on an exact
 * value.
 */
#include <gtest/gtest.h>

#include <string>

#include "winplat/kernel.h"

namespace {

TEST(CodepageTest, AnsiPageTable) {
  struct Case {
    unsigned char byte;
    char16_t wide;
  } cases[] = {{0x41, u'A'},    {0x80, 0x20AC}, {0x8A, 0x0160}, {0x92, 0x2019},
               {0x9F, 0x0178},  {0x81, 0x0081}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}};
  for (const Case& c : cases) {
    char in = static_cast<char>(c.byte);
    WCHAR out = 0;
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, &in, 1, &out, 1), 1);
    EXPECT_EQ(out, c.wide) << int(c.byte);
    char back = 0;
    // Starts as TRUE so that the check below proves the call cleared it.
    BOOL used = TRUE;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, &out, 1, &back, 1, nullptr, &used), 1);
    EXPECT_EQ(static_cast<unsigned char>(back), c.byte);
    EXPECT_FALSE(used);
  }
}

TEST(CodepageTest, UnmappedCharactersUseDefault) {
  const WCHAR text[] = {u'a', 0x0100, 0x4E2D, 0xD83D, 0xDE00, u'z', 0};
  char out[16];
  BOOL used = FALSE;
  // The letter a, three question marks, z and the terminator make 6 bytes.
  EXPECT_EQ(WideCharToMultiByte(CP_OEMCP, 0, text, -1, out, 16, nullptr, &used), 6);
  EXPECT_STREQ(out, "a???z");  // a surrogate pair is one character
  EXPECT_TRUE(used);
  // A count of 3 stops before the surrogate pair and writes no terminator, so the result is read
  // by length.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, 3, out, 16, "*", nullptr), 3);
  EXPECT_EQ(std::string(out, 3), "a**");
}

TEST(CodepageTest, SizeQueriesTerminatorsAndShortBuffers) {
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);  // with terminator
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
  WCHAR w[3] = {u'#', u'#', u'#'};
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, w, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MultiByteToWideChar(1250, 0, "abc", 3, w, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // The euro sign takes three bytes in UTF-8 and -1 adds the terminator, so 4. Even without the
  // terminator, 3 bytes do not fit the 2-byte buffer below.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", -1, nullptr, 0, nullptr, nullptr), 4);
  char b[2];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, b, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  BOOL used;
  // With UTF-8 a used-default pointer is refused, even for one byte that would fit.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, b, 2, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodepageTest, Utf8RoundTripAndInvalidBytes) {
  const char text[] = "\xE2\x82\xAC \xF0\x9F\x98\x80";
  WCHAR w[8];
  // Euro sign, space, two surrogates and the terminator make 5 units.
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, w, 8), 5);
  EXPECT_EQ(w[0], 0x20AC);
  EXPECT_EQ(w[2], 0xD83D);
  EXPECT_EQ(w[3], 0xDE00);
  char back[16];
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, w, -1, back, 16, nullptr, nullptr), 9);
  EXPECT_STREQ(back, text);

  const char bad[] = "a\xC3(\xC0\xAF";  // cut sequence, overlong form
  // 0xC3 lacks its second byte and becomes one 0xFFFD without swallowing the bracket; 0xC0 and
  // 0xAF yield one unit each, which gives 5.
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, bad, 5, w, 8), 5);
  EXPECT_EQ(w[1], 0xFFFD);
  EXPECT_EQ(w[2], u'(');
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bad, 5, w, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodepageTest, StringComparisons) {
  EXPECT_EQ(lstrlenW(u"abc"), 3);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrcmpiW(u"Model.PDD", u"model.pdd"), 0);
  EXPECT_EQ(lstrcmpiW(u"\u00C9T\u00C9", u"\u00E9t\u00E9"), 0);  // Latin-1 letters
  EXPECT_LT(lstrcmpiW(u"abc", u"ABD"), 0);
  EXPECT_GT(lstrcmpiW(u"b", u"A"), 0);
  EXPECT_LT(lstrcmpiW(nullptr, u"a"), 0);
  EXPECT_LT(lstrcmpiW(u"_", u"a"), 0);
  EXPECT_EQ(lstrcmpW(u"abc", u"abc"), 0);
  EXPECT_GT(lstrcmpW(u"B", u"a"), 0);  // word order, not code order
  EXPECT_LT(lstrcmpW(u"a", u"A"), 0);
  EXPECT_EQ(lstrcmpiA("Lumatrix.INI", "LUMATRIX.ini"), 0);
  EXPECT_EQ(lstrcmpiA("\xC9", "\xE9"), 0);
}

}  // namespace
