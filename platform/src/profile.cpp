// The user's profile: win.ini, with the spooler answering its "devices"
// section from the installed printers.
#include "winplat/profile.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "internal/text.h"
#include "spooler_store.h"
#include "winplat/host.h"
#include "winplat/kernel.h"

namespace {

// One text with Windows' rule: cut to size - 1 and terminated.
DWORD CopyText(std::u16string_view text, LPWSTR buffer, DWORD size) {
  const size_t n = text.size() < size ? text.size() : size - 1;
  if (n > 0) std::memcpy(buffer, text.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
  return static_cast<DWORD>(n);
}

// The printer names, each terminated and one more terminator; a list that
// does not fit is cut so that it still ends in two terminators.
DWORD CopyPrinterNames(LPWSTR buffer, DWORD size) {
  std::vector<WCHAR> names(WinPlatEnumPrinters(nullptr, 0) + 1, 0);
  const DWORD chars = WinPlatEnumPrinters(names.data(), static_cast<DWORD>(names.size()));
  // Without the final terminator: the characters the list answers.
  const DWORD length = chars > 0 ? chars - 1 : 0;
  if (length + 1 <= size) {
    std::memcpy(buffer, names.data(), length * sizeof(WCHAR));
    buffer[length] = 0;
    if (length == 0 && size > 1) buffer[1] = 0;
    return length;
  }
  if (size <= 2) {
    buffer[0] = 0;
    if (size == 2) buffer[1] = 0;
    return 0;
  }
  std::memcpy(buffer, names.data(), (size - 2) * sizeof(WCHAR));
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  SetLastError(ERROR_MORE_DATA);
  return size - 2;
}

std::optional<std::u16string> DeviceEntry(std::u16string_view printer) {
  winplat::StateLock lock(winplat::StateLock::Mode::Shared);
  if (!lock.Held() || printer.empty()) return std::nullopt;
  std::optional<winplat::PrinterRecord> record = winplat::LoadPrinter(printer);
  if (!record) return std::nullopt;
  return u"winspool," + record->port;
}

}  // namespace

WINAPI_DECL DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText,
                                    LPWSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!winplat::EqualFolded(winplat::WideView(section), u"devices"))
    return GetPrivateProfileStringW(section, key, defaultText, buffer, size, u"win.ini");
  if (key == nullptr) return CopyPrinterNames(buffer, size);
  if (std::optional<std::u16string> entry = DeviceEntry(winplat::WideView(key)))
    return CopyText(*entry, buffer, size);
  return CopyText(winplat::WideView(defaultText), buffer, size);
}
