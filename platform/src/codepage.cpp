// Code-page conversion with Windows' size rules (the ANSI and OEM pages are
// both Windows-1252 here) and the lstr* string functions.
#include <cstring>
#include <string>

#include "internal/text.h"
#include "winplat/kernel.h"

namespace winplat {
namespace {

// 0x80-0x9F of Windows-1252. The five bytes the page leaves undefined map to
// the C1 control of the same value, so every byte survives a round trip.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80-0x9F go through the table; other bytes are already their own code point. So 0x80 reads
// entry 0 and gives U+20AC, while 0xE9 gives U+00E9.
char16_t ByteToWide(unsigned char b) {
  return (b >= 0x80 && b <= 0x9F) ? kHigh1252[b - 0x80] : static_cast<char16_t>(b);
}

// The byte of a character, or -1 when the page lacks it.
int WideToByte(char16_t c) {
  // U+0080-U+009F are left out of this shortcut because the page gives most of those bytes to
  // other characters. U+0081 is still found in the table at index 1, but U+0080 is not there and
  // ends as -1.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  // The position in the table is the byte's offset from 0x80: U+2022 stands at index 21, so it
  // becomes 0x95.
  for (int i = 0; i < 32; ++i)
    if (kHigh1252[i] == c) return 0x80 + i;
  return -1;
}

bool IsAnsiPage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP ||
         codePage == 1252;
}

// Strict UTF-8 decoding (no overlongs, no surrogates); false at the first
// malformed sequence when `strict`, else U+FFFD for it.
bool DecodeUtf8(std::string_view in, bool strict, std::u16string* out) {
  // Decoded text is appended to `*out`, which is not cleared first. After a strict failure it
  // still holds what came before the bad sequence, so a caller must discard it.
  size_t i = 0;
  while (i < in.size()) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      *out += b;
      ++i;
      continue;
    }
    // C0, C1 and F5-FF never start a valid sequence.
    size_t len = (b == 0xC0 || b == 0xC1 || b >= 0xF5)  ? 0
                 : (b & 0xE0) == 0xC0                   ? 2
                 : (b & 0xF0) == 0xE0                   ? 3
                 : (b & 0xF8) == 0xF0                   ? 4
                                                        : 0;
    // The payload bits of the lead byte. With `len` 0 the value means nothing, which is harmless
    // because `valid` tests `len` first.
    uint32_t c = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    size_t k = 1;
    // Stops at the end of the input or at the first byte that is not a continuation, leaving `k`
    // as the number of bytes that belong to this sequence. A truncated sequence therefore ends
    // with `k` below `len`.
    for (; len != 0 && k < len && i + k < in.size(); ++k) {
      unsigned char cb = static_cast<unsigned char>(in[i + k]);
      if ((cb & 0xC0) != 0x80) break;
      c = (c << 6) | (cb & 0x3F);
    }
    // Smallest code point that needs each length, indexed by `len`. The bytes E0 80 80 decode to
    // 0, below 0x800, and are refused as overlong.
    constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    bool valid = len != 0 && k == len && c >= kMinimum[len] && c <= 0x10FFFF &&
                 !(c >= 0xD800 && c <= 0xDFFF);
    if (!valid) {
      if (strict) return false;
      *out += u'\uFFFD';
      // Skips the bytes already taken but not the one that broke the sequence. E2 82 41 stops with
      // `k` at 2, gives one U+FFFD, and the next turn reads 41 as "A". A bad lead byte must count
      // as 1, or the loop would never move on.
      i += len == 0 ? 1 : k;
      continue;
    }
    // Beyond 16 bits the character becomes a surrogate pair. U+1F600 less 0x10000 is 0xF600, whose
    // upper ten bits give 0xD83D and lower ten 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      *out += static_cast<char16_t>(0xD800 + (c >> 10));
      *out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return true;
}

bool EncodeUtf8(std::u16string_view in, bool strict, std::string* out) {
  for (size_t i = 0; i < in.size(); ++i) {
    bool high = in[i] >= 0xD800 && in[i] <= 0xDBFF;
    bool paired = high && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF;
    // An unpaired surrogate, high or low, fails a strict conversion. Otherwise it goes to ToUtf8
    // alone, as a one-unit view.
    if (strict && in[i] >= 0xD800 && in[i] <= 0xDFFF && !paired) return false;
    *out += ToUtf8(in.substr(i, paired ? 2 : 1));
    // The low half was encoded together with its high half; without this step it would be met
    // again as unpaired.
    if (paired) ++i;
  }
  return true;
}

// Answers Windows' result for a converted text of `needed` units.
template <typename Unit>
int Deliver(const std::basic_string<Unit>& converted, Unit* out, int outSize) {
  int needed = static_cast<int>(converted.size());
  // Size 0 asks for the length, so `out` is not touched and may be null here.
  if (outSize == 0) return needed;
  // A short buffer is still filled with as many units as fit, then the call fails: 5 units into a
  // buffer of 3 stores three and returns 0. No terminator is added; one is present only if the
  // input included it.
  if (needed > outSize) {
    std::memcpy(out, converted.data(), static_cast<size_t>(outSize) * sizeof(Unit));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, converted.data(), static_cast<size_t>(needed) * sizeof(Unit));
  return needed;
}

}  // namespace

std::u16string AnsiToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out += ByteToWide(static_cast<unsigned char>(c));
  return out;
}

// `*usedDefault` is set to true on a replacement but never reset, so the caller must start it at
// false. The result can be shorter than `text`, since a surrogate pair shrinks to one byte.
std::string WideToAnsi(std::u16string_view text, char defaultChar, bool* usedDefault) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int b = WideToByte(text[i]);
    if (b < 0) {
      if (usedDefault != nullptr) *usedDefault = true;
      out += defaultChar;
      // A surrogate pair is one character and gets one default character.
      if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF)
        ++i;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace winplat

WINAPI_DECL int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes,
                                    LPWSTR out, int outChars) {
  if (text == nullptr || bytes == 0 || bytes < -1 || outChars < 0 ||
      (outChars > 0 && out == nullptr) ||
      (out != nullptr && static_cast<const void*>(out) == static_cast<const void*>(text))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is converted and counted too: "abc" gives 4 and the output is
  // terminated. An explicit count is taken as given, embedded zeros included.
  size_t length = bytes == -1 ? std::strlen(text) + 1 : static_cast<size_t>(bytes);
  std::string_view in(text, length);
  std::u16string converted;
  if (winplat::IsAnsiPage(codePage)) {
    converted = winplat::AnsiToWide(in);
  } else if (codePage == CP_UTF8) {
    // Without the flag malformed bytes become U+FFFD and the call succeeds. On failure the partial
    // text stays in the local string, so the caller's buffer is unchanged.
    if (!winplat::DecodeUtf8(in, (flags & MB_ERR_INVALID_CHARS) != 0, &converted)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return winplat::Deliver(converted, out, outChars);
}

WINAPI_DECL int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int chars, LPSTR out,
                                    int outBytes, LPCSTR defaultChar, BOOL* usedDefault) {
  if (text == nullptr || chars == 0 || chars < -1 || outBytes < 0 ||
      (outBytes > 0 && out == nullptr) ||
      (out != nullptr && static_cast<const void*>(out) == static_cast<const void*>(text))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = chars == -1 ? winplat::WideLength(text) + 1 : static_cast<size_t>(chars);
  std::u16string_view in(text, length);
  std::string converted;
  if (winplat::IsAnsiPage(codePage)) {
    bool used = false;
    converted = winplat::WideToAnsi(in, defaultChar != nullptr ? *defaultChar : '?', &used);
    if (usedDefault != nullptr) *usedDefault = used ? TRUE : FALSE;
  } else if (codePage == CP_UTF8) {
    // UTF-8 can encode every character, so a default character or a request to report its use is
    // refused rather than ignored.
    if (defaultChar != nullptr || usedDefault != nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (!winplat::EncodeUtf8(in, (flags & WC_ERR_INVALID_CHARS) != 0, &converted)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return winplat::Deliver(converted, out, outBytes);
}

WINAPI_DECL int lstrlenW(LPCWSTR text) { return static_cast<int>(winplat::WideLength(text)); }

// Word order approximated: letters compare without regard to case first;
// between texts that differ only in case, lowercase sorts first.
WINAPI_DECL int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  std::u16string_view x = winplat::WideView(a), y = winplat::WideView(b);
  int folded = winplat::CompareFolded(x, y);
  if (folded != 0) return folded;
  // Reached when folding finds no difference. The first unit that differs decides, and the text
  // whose unit already equals its folded form sorts first.
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i]) return winplat::FoldCase(x[i]) == x[i] ? -1 : 1;
  return 0;
}

WINAPI_DECL int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  return winplat::CompareFolded(winplat::WideView(a), winplat::WideView(b));
}

WINAPI_DECL int lstrcmpiA(LPCSTR a, LPCSTR b) {
  // A null text compares as an empty one. Widening first lets the ANSI and wide versions share one
  // folding rule, accented letters included.
  return winplat::CompareFolded(winplat::AnsiToWide(a != nullptr ? a : ""),
                                winplat::AnsiToWide(b != nullptr ? b : ""));
}
