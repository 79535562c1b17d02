// Printer data values: one file per value in the printer's "data" folder,
// holding the value's real name, its type and its bytes.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "internal/controls.h"
#include "internal/disk_faults.h"
#include "internal/text.h"
#include "spooler_store.h"
#include "winplat/host.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace winplat {
namespace {

// Handed to both the writer and the reader of a value record, so the two must keep using the same
// tag.
constexpr std::string_view kValueTag = "VAL1";
// Larger than any value the driver keeps (its compiled description is the
// largest, tens of kilobytes).
constexpr DWORD kMaxValueSize = 16u * 1024 * 1024;

struct StoredValue {
  std::u16string name;
  DWORD type = 0;
  Bytes data;
};

// The fields are read in the order SetPrinterDataW writes them: name, type, bytes. The three
// results are dereferenced on the strength of AtEnd alone, so AtEnd has to be false after a failed
// read as well as when bytes are left over.
std::optional<StoredValue> ParseValue(std::span<const uint8_t> bytes) {
  RecordReader in(bytes, kValueTag);
  auto name = in.Text();
  auto type = in.Number();
  auto data = in.Raw();
  if (!in.AtEnd()) return std::nullopt;
  return StoredValue{*name, *type, Bytes(data->begin(), data->end())};
}

// The value name is escaped to form the file name; the real name is kept inside the record.
std::string ValuePath(std::u16string_view printer, std::u16string_view value) {
  return PrinterDataFolder(printer) + "/" + EscapeName(value);
}

// The value of that name (case-insensitive) of a printer; caller holds the lock.
std::optional<StoredValue> LoadValue(std::u16string_view printer, std::u16string_view name) {
  auto bytes = ReadWholeFile(ValuePath(printer, name));
  if (!bytes) return std::nullopt;
  auto value = ParseValue(*bytes);
  // The name in the record decides, not the file name. A damaged record or one carrying another
  // name counts as no value.
  if (!value || !EqualNoCase(value->name, name)) return std::nullopt;
  return value;
}

}  // namespace

// Only builds the path. The folder is created when SetPrinterDataW stores a value.
std::string PrinterDataFolder(std::u16string_view printer) {
  return PrinterFolder(printer) + "/data";
}

}  // namespace winplat

using namespace winplat;

// Returns its error code directly instead of setting the last error. Type and length are filled in
// before the size check, so a call with size 0 asks for the length: a 10-byte value with size 4
// gives needed 10 and ERROR_MORE_DATA, and data stays untouched.
WINAPI_DECL DWORD GetPrinterDataW(HANDLE printer, LPCWSTR name, LPDWORD type, LPBYTE data,
                                  DWORD size, LPDWORD needed) {
  auto handle = FindHandle(printer);
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  if (name == nullptr) return ERROR_INVALID_PARAMETER;
  std::optional<StoredValue> value;
  {
    StateLock lock(StateLock::Mode::Shared);
    if (!LoadPrinter(handle->name)) return ERROR_INVALID_PRINTER_NAME;
    // The value is copied out under the lock, so the rest of the call works without holding it.
    value = LoadValue(handle->name, WideView(name));
  }
  if (!value) return ERROR_FILE_NOT_FOUND;
  DWORD length = static_cast<DWORD>(value->data.size());
  if (type != nullptr) *type = value->type;
  if (needed != nullptr) *needed = length;
  if (size < length) return ERROR_MORE_DATA;
  // An empty value succeeds even with a null data pointer, as there is nothing to copy.
  if (length > 0) {
    if (data == nullptr) return ERROR_INVALID_PARAMETER;
    std::memcpy(data, value->data.data(), length);
  }
  return ERROR_SUCCESS;
}

WINAPI_DECL DWORD SetPrinterDataW(HANDLE printer, LPCWSTR name, DWORD type, const BYTE* data,
                                  DWORD size) {
  auto handle = FindHandle(printer);
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  if (DWORD refusal = PrinterDataRefusal(); refusal != 0) return refusal;
  if (!HasAdminAccess(*handle)) return ERROR_ACCESS_DENIED;
  // Null data is accepted with size 0, which stores an empty value.
  if (name == nullptr || (data == nullptr && size > 0) || size > kMaxValueSize)
    return ERROR_INVALID_PARAMETER;
  // The record is built before the lock is taken, so other users of the state do not wait for the
  // copying.
  Bytes encoded = RecordWriter(kValueTag)
                      .Text(WideView(name))
                      .Number(type)
                      .Raw({data, size})
                      .Data();
  StateLock lock(StateLock::Mode::Exclusive);
  if (!lock.Held()) return lock.Error();
  // Checked under the lock, so that creating the data folder does not bring back the folder of a
  // printer that is gone.
  if (!LoadPrinter(handle->name)) return ERROR_INVALID_PRINTER_NAME;
  if (!MakeDirectories(PrinterDataFolder(handle->name))) return StoreError();
  if (!WriteFileAtomic(ValuePath(handle->name, WideView(name)), encoded)) return StoreError();
  return ERROR_SUCCESS;
}

WINAPI_DECL DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR name) {
  auto handle = FindHandle(printer);
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  if (!HasAdminAccess(*handle)) return ERROR_ACCESS_DENIED;
  if (name == nullptr) return ERROR_INVALID_PARAMETER;
  StateLock lock(StateLock::Mode::Exclusive);
  if (!lock.Held()) return lock.Error();
  if (!LoadPrinter(handle->name)) return ERROR_INVALID_PRINTER_NAME;
  // A value that cannot be loaded is reported as not found and its file stays, so only a record
  // that really carries this name is deleted.
  if (!LoadValue(handle->name, WideView(name))) return ERROR_FILE_NOT_FOUND;
  if (DiskUnlink(ValuePath(handle->name, WideView(name)).c_str()) != 0)
    return StoreErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

WINAPI_DECL DWORD WinPlatEnumPrinterData(LPCWSTR printer, LPWSTR buffer, DWORD capacity) {
  std::vector<std::u16string> names;
  {
    StateLock lock(StateLock::Mode::Shared);
    auto record = LoadPrinter(WideView(printer));
    if (!record) {
      // The result is a DWORD from WriteNameList, so a failure is told through the last error with
      // 0 returned.
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return 0;
    }
    std::string folder = PrinterDataFolder(record->name);
    for (const std::string& entry : ListDirectory(folder)) {
      auto bytes = ReadWholeFile(folder + "/" + entry);
      // An unreadable or damaged file is passed over, so one bad value does not hide the others.
      if (!bytes) continue;
      auto value = ParseValue(*bytes);
      // Lists a value only if its file has the name that ValuePath would build from the record. A
      // file under another name could be listed but not fetched by GetPrinterDataW.
      if (value && EscapeName(value->name) == entry) names.push_back(std::move(value->name));
    }
  }
  // Ordered without regard to case: "alpha" comes before "Beta", although a plain comparison would
  // put the capital first.
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return FoldCase(a) < FoldCase(b); });
  return WriteNameList(names, buffer, capacity);
}
