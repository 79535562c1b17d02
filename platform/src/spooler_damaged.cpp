// Printers whose stored record is damaged: their folder holds the name, so
// they are listed as damaged, removed like any printer, and their name is
// refused for a new printer until they are removed.
#include <algorithm>
#include <vector>

#include "internal/text.h"
#include "spooler_store.h"
#include "winplat/kernel.h"
#include "winplat/spooler_state.h"

namespace winplat {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The name a printer folder stands for, as far as the folder tells: the
// escaped name decoded, a shortened one marked with "...".
std::u16string NameOfEntry(const std::string& entry) {
  if (entry == "-") return u"-";  // the empty name, which no printer has
  const size_t dash = entry.find('-');
  std::string hex = entry.substr(0, dash);
  if (dash != std::string::npos) hex.resize(hex.size() & ~size_t{1});  // shortened anywhere
  std::string utf8;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return FromUtf8(entry);  // not one of ours: its own name
    utf8 += static_cast<char>(high << 4 | low);
  }
  if (hex.size() % 2 != 0) return FromUtf8(entry);
  if (dash == std::string::npos) return FromUtf8(utf8);
  // A shortened name may end inside a character: that part is dropped.
  while (!utf8.empty() && (static_cast<unsigned char>(utf8.back()) & 0xC0) == 0x80) utf8.pop_back();
  if (!utf8.empty() && static_cast<unsigned char>(utf8.back()) >= 0xC0) utf8.pop_back();
  return FromUtf8(utf8) + u"...";
}

}  // namespace

bool IsDamagedPrinter(std::u16string_view name) {
  if (name.empty()) return false;
  const std::string entry = EscapeName(name);
  return PathExists(PrintersDirectory() + "/" + entry) && !LoadPrinter(name);
}

}  // namespace winplat

using namespace winplat;

WINAPI_DECL DWORD WinPlatEnumDamagedPrinters(LPWSTR buffer, DWORD capacity) {
  std::vector<std::u16string> names;
  {
    StateLock lock(StateLock::Mode::Shared);
    for (const std::string& entry : ListDirectory(PrintersDirectory())) {
      if (!LoadPrinterEntry(entry)) names.push_back(NameOfEntry(entry));
    }
  }
  std::sort(names.begin(), names.end());
  return WriteNameList(names, buffer, capacity);
}

WINAPI_DECL BOOL WinPlatIsPrinterDamaged(LPCWSTR name) {
  StateLock lock(StateLock::Mode::Shared);
  return IsDamagedPrinter(WideView(name)) ? TRUE : FALSE;
}
