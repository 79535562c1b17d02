// The spooler's rule for printer names (winplat/printer_names.h).
#include "winplat/printer_names.h"

#include "winplat/kernel.h"

WINAPI_DECL BOOL WinPlatIsValidPrinterName(LPCWSTR name) {
  bool blank = true;
  DWORD length = 0;
  for (const WCHAR* c = name; c != nullptr && *c != 0; ++c) {
    // Counted as it goes, so a name without its end is never walked past
    // the limit.
    if (++length > WinPlatMaxPrinterNameChars || *c < 0x20 || *c == 0x7F || *c == u'\\' ||
        *c == u',') {
      blank = true;
      length = 0;
      break;
    }
    if (*c != u' ') blank = false;
  }
  if (blank) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  return TRUE;
}
