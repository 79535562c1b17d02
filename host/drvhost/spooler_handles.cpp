// The handles a drvhost command holds, and a printer's driver files.
#include "host/drvhost/spooler_handles.h"

#include <cstdint>
#include <vector>

namespace drvhost {

// Ties each handle to an object's lifetime, with null standing for a failed open or load, which
// callers must test for. ReadDriverFiles borrows an open printer handle and queries the spooler
// twice, for the size and then for the record.
OpenedPrinter::OpenedPrinter(const std::u16string& name, DWORD access) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  if (!OpenPrinterW(name.c_str(), &handle, &defaults)) handle = nullptr;
}

OpenedPrinter::~OpenedPrinter() {
  if (handle != nullptr) ClosePrinter(handle);
}

LoadedModule::LoadedModule(const std::u16string& path) : handle(LoadLibraryW(path.c_str())) {}

LoadedModule::~LoadedModule() {
  if (handle != nullptr) FreeLibrary(handle);
}

std::optional<DriverFiles> ReadDriverFiles(HANDLE printer) {
  DWORD needed = 0;
  // The sizing call is expected to fail with a short buffer; any other outcome gives no usable
  // size.
  if (GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(DRIVER_INFO_2W))
    return std::nullopt;
  // Kept 8-byte aligned: the record holds pointers into the same buffer.
  std::vector<uint64_t> buffer((needed + 7) / 8);
  if (!GetPrinterDriverW(printer, nullptr, 2, reinterpret_cast<LPBYTE>(buffer.data()),
                         static_cast<DWORD>(buffer.size() * 8), &needed))
    return std::nullopt;
  const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
  if (info->pDataFile == nullptr || info->pConfigFile == nullptr) return std::nullopt;
  // The names are copied into strings because the record's pointers die with `buffer`.
  return DriverFiles{info->pDriverPath != nullptr ? info->pDriverPath : u"", info->pDataFile,
                     info->pConfigFile};
}

}  // namespace drvhost
