// The driver INI file and the model INI file of each printer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "library/system/memblock.h"
#include "library/system/sysutil.h"

namespace {

// A bare name without a directory, which the private-profile functions look for in the Windows
// directory.
constexpr const WCHAR* DriverIniFile = u"Lumatrix.INI";
constexpr size_t IniNameCapacity = 260;
// Room for a description file's full path while the INI name is derived.
constexpr size_t DataFileCapacity = 4 * MAX_PATH;

bool HasText(const WCHAR* text) {
  return text != nullptr && text[0] != 0;
}

size_t TextLength(const WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

UINT GetDebugFlag(const WCHAR* section, const WCHAR* key, INT defaultValue) {
  return GetPrivateProfileIntW(section, key, defaultValue, DriverIniFile);
}

// Builds a bare file name, not a path: a data file of "C:\drv\3\ABC.GPD" has length 16, start 9
// and stem 12, so "ABC" is kept and the result is "ABC.INI". The caller owns the block.
WCHAR* GetPrinterIniPath(const WCHAR* printerName) {
  if (!HasText(printerName)) return nullptr;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr) || printer == nullptr) return nullptr;
  LockedBlock path(DataFileCapacity * sizeof(WCHAR));
  const bool haveFile =
      path && GetDriverDataFile(printer, path.as<WCHAR>(), DataFileCapacity) != FALSE;
  // Closed before the result is tested, so that neither outcome leaks the printer handle.
  ClosePrinter(printer);
  if (!haveFile) return nullptr;

  const WCHAR* full = path.as<WCHAR>();
  const size_t length = TextLength(full);
  size_t start = length;
  while (start > 0 && full[start - 1] != u'\\' && full[start - 1] != u'/') --start;
  // The extension is looked for in the file name only, so that a dot in a
  // directory name is never taken for it; a name without one gains ".INI".
  size_t stem = length;
  // Scanning from the end makes the last dot count: "a.b.gpd" becomes "a.b.INI".
  for (size_t i = length; i > start; --i) {
    if (full[i - 1] == u'.') {
      stem = i - 1;
      break;
    }
  }
  constexpr WCHAR Extension[] = u".INI";
  const size_t extensionLength = std::size(Extension) - 1;
  // start equals length when the path is empty or ends in a separator, which leaves no name. The
  // >= keeps room for the terminator: a stem of 255 characters gives 259 and fits, 256 gives 260
  // and is refused.
  if (start == length || stem - start + extensionLength >= IniNameCapacity) return nullptr;

  LockedBlock name(IniNameCapacity * sizeof(WCHAR));
  if (!name) return nullptr;
  WCHAR* out = name.as<WCHAR>();
  std::memcpy(out, full + start, (stem - start) * sizeof(WCHAR));
  // sizeof counts the terminator too, so this copy also ends the string.
  std::memcpy(out + (stem - start), Extension, sizeof Extension);
  return static_cast<WCHAR*>(name.release());
}

DWORD ReadPrinterIniString(const WCHAR* printerName, const WCHAR* section, const WCHAR* key,
                           const WCHAR* defaultText, WCHAR* buffer, DWORD capacity) {
  LockedBlock ini(HasText(printerName) ? GetPrinterIniPath(printerName) : nullptr);
  if (ini) {
    const DWORD read =
        GetPrivateProfileStringW(section, key, defaultText, buffer, capacity, ini.as<WCHAR>());
    // Keeps the answer within the characters the buffer can hold beside its terminator.
    return (capacity > 0 && read >= capacity) ? capacity - 1 : read;
  }
  // As the private-profile function would: the default cut to the buffer with
  // its terminator.
  if (defaultText == nullptr || buffer == nullptr || capacity == 0) return 0;
  // Capacity is at least 1 here, so the subtraction can't wrap. With capacity 4, "ABCDE" is cut to
  // "ABC" and 3 is returned.
  const size_t length = std::min<size_t>(TextLength(defaultText), capacity - 1);
  std::memcpy(buffer, defaultText, length * sizeof(WCHAR));
  buffer[length] = 0;
  return static_cast<DWORD>(length);
}

UINT ReadPrinterIniInt(const WCHAR* printerName, const WCHAR* section, const WCHAR* key,
                       INT defaultValue) {
  LockedBlock ini(HasText(printerName) ? GetPrinterIniPath(printerName) : nullptr);
  // A negative default comes back as its unsigned equivalent, -1 as 4294967295; callers cast it
  // back.
  if (!ini) return static_cast<UINT>(defaultValue);
  return GetPrivateProfileIntW(section, key, defaultValue, ini.as<WCHAR>());
}

// A null text deletes the key and a null key deletes the whole section, as the system call defines
// it.
BOOL WritePrinterIniString(const WCHAR* printerName, const WCHAR* section, const WCHAR* key,
                           const WCHAR* text) {
  LockedBlock ini(HasText(printerName) ? GetPrinterIniPath(printerName) : nullptr);
  if (!ini) return FALSE;
  return WritePrivateProfileStringW(section, key, text, ini.as<WCHAR>());
}

BOOL WritePrinterIniInt(const WCHAR* printerName, const WCHAR* section, const WCHAR* key,
                        int value) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", value);
  WCHAR text[16];
  // Running through n copies the terminator as well. The longest value, -2147483648, needs 12 of
  // the 16 places. Digits and sign are ASCII, so widening each byte is enough.
  for (int i = 0; i <= n; ++i) text[i] = static_cast<unsigned char>(digits[i]);
  return WritePrinterIniString(printerName, section, key, text);
}
