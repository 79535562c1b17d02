// What a drvhost command holds while it runs: an open printer, a loaded
// module, each closed when the command is done; and the files of a printer's
// driver as the spooler names them.
#pragma once

#include <optional>
#include <string>

#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace drvhost {

struct OpenedPrinter {
  HANDLE handle = nullptr;
  explicit OpenedPrinter(const std::u16string& name, DWORD access = PRINTER_ALL_ACCESS);
  ~OpenedPrinter();
  OpenedPrinter(const OpenedPrinter&) = delete;
  OpenedPrinter& operator=(const OpenedPrinter&) = delete;
};

struct LoadedModule {
  HMODULE handle = nullptr;
  explicit LoadedModule(const std::u16string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  template <typename Fn>
  Fn Get(const char* name) const {
    return handle != nullptr ? reinterpret_cast<Fn>(GetProcAddress(handle, name)) : nullptr;
  }
};

struct DriverFiles {
  std::u16string driverPath;  // the graphics module
  std::u16string dataFile;    // the description file
  std::u16string configFile;  // the printer interface module
};

// The driver files of an open printer (DRIVER_INFO_2); none when the spooler
// does not answer or names no description or printer interface module.
std::optional<DriverFiles> ReadDriverFiles(HANDLE printer);

}  // namespace drvhost
