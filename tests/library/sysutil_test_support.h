// A fresh spooler state directory per test, removed afterwards, with the
// stand-in's test controls put back to their defaults.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "winplat/host.h"
#include "winplat/testing.h"

class TempSpoolerState {
 public:
  TempSpoolerState() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sysutil-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    WinPlatTestResetControls();
    ok_ = !path_.empty() && WinPlatSetStateDirectory(path_.c_str()) != FALSE;
  }
  ~TempSpoolerState() {
    WinPlatTestResetControls();
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempSpoolerState(const TempSpoolerState&) = delete;
  TempSpoolerState& operator=(const TempSpoolerState&) = delete;

  bool Ok() const { return ok_; }
  const std::filesystem::path& Path() const { return path_; }
  // The printer-driver directory of the state (level 1).
  std::filesystem::path DriverDirectory() const { return path_ / "drivers" / "x64"; }

 private:
  std::filesystem::path path_;
  bool ok_ = false;
};

// Adds a printer whose description file is `dataFile`.
inline bool AddTestPrinter(const char16_t* name, const char16_t* dataFile) {
  WINPLAT_PRINTER_SPEC spec{};
  spec.pPrinterName = name;
  spec.pPortName = u"FILE:";
  spec.pDriverName = u"Test Driver";
  spec.pDriverPath = u"TORVAqe.DLL";
  spec.pDataFile = dataFile;
  spec.pConfigFile = u"PRANDEqe.DLL";
  spec.cVersion = 3;
  return WinPlatAddPrinter(&spec) != FALSE;
}
