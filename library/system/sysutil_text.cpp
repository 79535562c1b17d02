// Wide text to 8-bit text in the ANSI code page.
#include <algorithm>

#include "library/system/sysutil.h"

namespace {

// Characters of the text with its terminator, cut to the limit when it is
// above 0.
int CharsToConvert(const WCHAR* text, int charLimit) {
  const int n = (text == nullptr ? 0 : lstrlenW(text)) + 1;
  return (charLimit > 0 && n > charLimit) ? charLimit : n;
}

}  // namespace

void WideToAnsi(char* out, const WCHAR* text, int charLimit) {
  if (out == nullptr) return;
  const int n = CharsToConvert(text, charLimit);
  if (text != nullptr) WideCharToMultiByte(CP_ACP, 0, text, n, out, n, nullptr, nullptr);
  out[n - 1] = 0;
}

void WideToAnsiBounded(char* out, const WCHAR* text, int charLimit, int byteLimit) {
  // A limit of 0 would turn the conversion into a size query; nothing fits.
  if (out == nullptr || byteLimit <= 0) return;
  const int n = CharsToConvert(text, charLimit);
  const int converted =
      text == nullptr ? 0
                      : WideCharToMultiByte(CP_ACP, 0, text, n, out, byteLimit, nullptr, nullptr);
  if (converted > 0) {
    out[std::min(converted, byteLimit) - 1] = 0;
  } else {
    // A text too long for the buffer fails the conversion; its terminator
    // still has to land inside the buffer.
    out[std::min(n, byteLimit) - 1] = 0;
  }
}
