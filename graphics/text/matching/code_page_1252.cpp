// The code page 1252 test that guards every resident-font substitution.
#include "graphics/text/matching/code_page_1252.h"

#include <array>

namespace {

// Code page 1252 at 0x80-0x9F; the bytes it leaves unassigned (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) stand for themselves.
constexpr std::array<WCHAR, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool CodePageCounts(ULONG codePage) {
  return codePage == 0 || codePage == 42 || codePage == 1252;
}

}  // namespace

int32_t MapCodeTo1252(ULONG codePage, WCHAR code, int32_t fallback) {
  if (!CodePageCounts(codePage)) return fallback;
  if (codePage == 42 && code >= 0xF000 && code <= 0xF0FF) return code & 0xFF;
  if (code < 0x100 && (code < 0x80 || code > 0x9F)) return code;
  for (size_t i = 0; i < kHigh1252.size(); ++i) {
    if (kHigh1252[i] == code) return static_cast<int32_t>(0x80 + i);
  }
  return fallback;
}

bool AllCodesIn1252(ULONG codePage, const WCHAR* codes, size_t count) {
  if (codes == nullptr || count == 0) return false;
  for (size_t i = 0; i < count; ++i) {
    if (MapCodeTo1252(codePage, codes[i], -1) == -1) return false;
  }
  return true;
}
