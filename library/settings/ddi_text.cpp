// The copy rules of the text exports, the text settings by id and the
// network path of a printer's port.
#include "library/settings/ddi_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "library/compiled/bdd_cache.h"
#include "library/compiled/bdd_format.h"
#include "library/settings/ddi_routines.h"
#include "library/system/memblock.h"
#include "library/system/sysutil.h"
#include "winplat/kernel.h"
#include "winplat/network.h"
#include "winplat/probe.h"
#include "winplat/spooler.h"

namespace {

namespace A = BddArrayIndex;

// Limits
constexpr size_t kModelNameBytes = sizeof(DriverDevmode::ModelName);
constexpr size_t kDeviceNameChars = CCHDEVICENAME;
// A long printer name that is not in a block of its own is read no further.
constexpr size_t kLongNameLimit = 32767;
// The network path call's capacity is a 16-bit count.
constexpr int kNetworkRoomLimit = 0xFFFF;

// Characters before the first zero, at most `limit`.
size_t BoundedLength(const WCHAR* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// The characters that a locked block starting at `text` holds, or `limit`
// when the address is not the start of a block.
size_t BlockRoom(const void* text, size_t limit) {
  HGLOBAL handle = GlobalHandle(text);
  return handle == nullptr ? limit : std::min(limit, GlobalSize(handle) / sizeof(WCHAR));
}

// Writes `text` and a terminator; the caller has checked the room.
void PutTerminated(std::u16string_view text, WCHAR* buffer) {
  std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
  buffer[text.size()] = 0;
}

// The printer name: LongPrinterName when set, else dmDeviceName (not
// terminated when full).
std::u16string PrinterNameOf(const DriverDevmode* record) {
  if (const WCHAR* name = record->LongPrinterName)
    return std::u16string(name, BoundedLength(name, BlockRoom(name, kLongNameLimit)));
  WCHAR device[kDeviceNameChars];
  std::memcpy(device, record->Public.dmDeviceName, sizeof device);
  return std::u16string(device, BoundedLength(device, kDeviceNameChars));
}

// ModelName up to its first zero byte, widened from the ANSI page.
std::u16string ModelNameOf(const DriverDevmode* record) {
  const size_t bytes = strnlen(record->ModelName, kModelNameBytes);
  std::u16string text(bytes, u'\0');
  const int produced =
      bytes == 0 ? 0
                 : MultiByteToWideChar(CP_ACP, 0, record->ModelName, static_cast<int>(bytes),
                                       text.data(), static_cast<int>(bytes));
  text.resize(static_cast<size_t>(std::clamp(produced, 0, static_cast<int>(bytes))));
  return text;
}

// The running job's document name; empty when the record has none.
std::u16string DocumentNameOf(const DriverDevmode* record) {
  HGLOBAL handle = record->DocumentNameHandle;
  if (handle == nullptr) return {};
  const size_t room = GlobalSize(handle) / sizeof(WCHAR);
  const auto* text = static_cast<const WCHAR*>(GlobalLock(handle));
  if (text == nullptr) return {};
  std::u16string name(text, BoundedLength(text, room));
  GlobalUnlock(handle);
  return name;
}

// The port name in full; false when the printer's information can't be had.
bool PortNameOf(const DriverDevmode* record, std::u16string* name) {
  LockedBlock info(GetPrinterInfo(record->PrinterHandle, 5));
  const PRINTER_INFO_5W* printer = info.as<PRINTER_INFO_5W>();
  if (printer == nullptr || printer->pPortName == nullptr) return false;
  *name = std::u16string(printer->pPortName, static_cast<size_t>(lstrlenW(printer->pPortName)));
  return true;
}

std::u16string DriverVersionOf(const DriverDevmode* record) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%d.%d.%04d", int{record->VersionMajor},
                              int{record->VersionMinor}, int{record->VersionBuild});
  return std::u16string(text, text + std::clamp(n, 0, static_cast<int>(sizeof text) - 1));
}

// The path texts (177, 178): a size query answers the fixed room; with a
// buffer the text counts no terminator and is written only when the
// capacity exceeds it. A text that does not fit stores the room it needs.
TextAnswer PathText(DriverDevmode* record, bool fileNameOnly, WCHAR* buffer, int capacity) {
  if (buffer == nullptr) return {true, kPathRoom, true};
  WCHAR path[kPathRoom] = {};
  const std::u16string printerName = PrinterNameOf(record);
  if (!GetDescriptionFilePath(record->PrinterHandle, printerName.c_str(), path, kPathRoom))
    return {true, 0, false};
  std::u16string_view text(path, BoundedLength(path, kPathRoom));
  if (fileNameOnly) {
    const size_t slash = text.find_last_of(u"\\/");
    if (slash != std::u16string_view::npos) text.remove_prefix(slash + 1);
  }
  const int n = static_cast<int>(text.size());
  if (capacity <= n) return {true, n + 1, false};
  PutTerminated(text, buffer);
  return {true, n, true};
}

// The protocol's verdict for the rules whose length counts the terminator.
TextAnswer Measured(int n, const WCHAR* buffer, int capacity) {
  return {true, n, n > 0 && (buffer == nullptr || capacity >= n)};
}

}  // namespace

bool IsWritableTextBuffer(WCHAR* buffer, int64_t chars) {
  if (buffer == nullptr || chars <= 0) return false;
  if (static_cast<uint64_t>(chars) > UINT64_MAX / sizeof(WCHAR)) return false;
  return !IsBadWritePtr(buffer, static_cast<ULONG_PTR>(chars) * sizeof(WCHAR));
}

// ---- copy rules ----

int WideCopy(std::optional<std::u16string_view> text, WCHAR* buffer, int capacity) {
  if (capacity < 0 || !text || text->empty()) return 0;
  const int64_t n = static_cast<int64_t>(text->size()) + 1;
  if (capacity == 0) return static_cast<int>(std::min<int64_t>(n, INT32_MAX));
  if (buffer == nullptr) return 0;
  const int m = static_cast<int>(std::min<int64_t>(n, capacity));
  PutTerminated(text->substr(0, static_cast<size_t>(m - 1)), buffer);
  return m;
}

int AnsiCopy(std::optional<std::string_view> text, WCHAR* buffer, int capacity) {
  if (capacity < 0 || !text) return 0;
  const int64_t n = static_cast<int64_t>(text->size()) + 1;
  if (capacity == 0) return static_cast<int>(std::min<int64_t>(n, INT32_MAX));
  if (buffer == nullptr) return 0;
  const int m = static_cast<int>(std::min<int64_t>(n, capacity));
  // Windows-1252 gives one character per byte; the last place is the
  // terminator, so only the bytes before it are converted.
  const int bytes = m - 1;
  const int produced =
      bytes == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, text->data(), bytes, buffer, bytes);
  buffer[std::clamp(produced, 0, bytes)] = 0;
  return m;
}

int WholeCopy(std::u16string_view text, WCHAR* buffer, int capacity) {
  const int64_t n = static_cast<int64_t>(text.size()) + 1;
  if (n > INT32_MAX) return 0;
  if (buffer != nullptr && capacity >= n) PutTerminated(text, buffer);
  return static_cast<int>(n);
}

// ---- the port ----

int GetPrinterPortName(HANDLE printer, WCHAR* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  buffer[0] = 0;
  LockedBlock info(GetPrinterInfo(printer, 5));
  const PRINTER_INFO_5W* printerInfo = info.as<PRINTER_INFO_5W>();
  if (printerInfo == nullptr || printerInfo->pPortName == nullptr) return 0;
  const size_t length = BoundedLength(printerInfo->pPortName, capacity);
  if (length >= capacity) return 0;
  PutTerminated(std::u16string_view(printerInfo->pPortName, length), buffer);
  return 1;
}

int GetPortNetworkPath(DriverDevmode* record, WCHAR* buffer, int capacity) {
  if (record == nullptr) return 0;
  if (buffer != nullptr && capacity <= 0) return 0;
  const int room = buffer == nullptr ? 0 : std::min(capacity, kNetworkRoomLimit);
  if (buffer != nullptr && !IsWritableTextBuffer(buffer, room)) return 0;
  WCHAR port[kPathRoom];
  if (!GetPrinterPortName(record->PrinterHandle, port, kPathRoom)) return 0;
  const std::u16string_view name(port, BoundedLength(port, kPathRoom));
  if (name.starts_with(u"\\\\")) {
    const int n = static_cast<int>(name.size()) + 1;
    if (buffer != nullptr && n <= room) PutTerminated(name, buffer);
    return n;
  }
  WCHAR query[kPathRoom];
  WCHAR* target = buffer != nullptr ? buffer : query;
  DWORD size = buffer != nullptr ? static_cast<DWORD>(room) : kPathRoom;
  if (WNetGetConnectionW(port, target, &size) != ERROR_SUCCESS) return 0;
  const size_t limit = buffer != nullptr ? static_cast<size_t>(room) : kPathRoom;
  const size_t length = BoundedLength(target, limit);
  if (length >= limit) return 0;
  return static_cast<int>(length) + 1;
}

// ---- text settings ----

TextAnswer ProduceText(DriverDevmode* record, DWORD id, WCHAR* buffer, int capacity) {
  switch (id) {
    case kTextNone:
      return Measured(0, buffer, capacity);
    case kTextPrinterName: {
      const std::u16string name = PrinterNameOf(record);
      return Measured(WideCopy(std::u16string_view(name), buffer, capacity), buffer, capacity);
    }
    case kTextPdlModule:
      return Measured(GetOptionString(record, 0, buffer, capacity, 0, A::PluginModule), buffer,
                      capacity);
    case kTextProduct:
      return Measured(GetOptionString(record, 1, buffer, capacity, 0, A::ProductName), buffer,
                      capacity);
    case kTextModelName: {
      const std::u16string model = ModelNameOf(record);
      return Measured(WideCopy(std::u16string_view(model), buffer, capacity), buffer, capacity);
    }
    case kTextDocumentName: {
      const std::u16string document = DocumentNameOf(record);
      return Measured(WideCopy(std::u16string_view(document), buffer, capacity), buffer,
                      capacity);
    }
    case kTextPortName: {
      std::u16string port;
      if (!PortNameOf(record, &port)) return Measured(0, buffer, capacity);
      return Measured(WholeCopy(port, buffer, capacity), buffer, capacity);
    }
    case kTextPortNetworkPath:
      return Measured(GetPortNetworkPath(record, buffer, capacity), buffer, capacity);
    case kTextDriverVersion:
      return Measured(WholeCopy(DriverVersionOf(record), buffer, capacity), buffer, capacity);
    case kTextFileVersion:
      return Measured(GetOptionString(record, 1, buffer, capacity, 0, A::FileVersion), buffer,
                      capacity);
    case kTextDescriptionFileName:
      return PathText(record, true, buffer, capacity);
    case kTextDescriptionPath:
      return PathText(record, false, buffer, capacity);
    default:
      return {false, 0, false};
  }
}
