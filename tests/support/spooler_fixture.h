// The spooler stand-in set up for one test: a fresh state directory of its
// own (ctest runs tests in parallel processes), a test printer in it, and
// handles opened on that printer.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/temp_dir.h"
#include "winplat/host.h"
#include "winplat/spooler.h"
#include "winplat/testing.h"

// A fresh temporary folder chosen as the state directory, with the
// stand-in's test controls at their defaults. At the end the controls are
// put back, the stand-in lets go of the folder and the folder is removed.
class TempSpoolerState {
 public:
  TempSpoolerState() {
    path_ = drvtest::MakeTempDir("spooler_state");
    WinPlatTestResetControls();
    ok_ = !path_.empty() && WinPlatSetStateDirectory(path_.c_str()) != FALSE;
  }
  ~TempSpoolerState() {
    WinPlatTestResetControls();
    if (ok_) WinPlatSetStateDirectory(nullptr);
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempSpoolerState(const TempSpoolerState&) = delete;
  TempSpoolerState& operator=(const TempSpoolerState&) = delete;

  bool Ok() const { return ok_; }
  const std::filesystem::path& Path() const { return path_; }
  // The printer-driver directory (level 1) as the stand-in lays out its state.
  std::filesystem::path DriverDirectory() const { return path_ / "drivers" / "x64"; }

 private:
  std::filesystem::path path_;
  bool ok_ = false;
};

// Adds a printer of our modules (TORVAqe.DLL, PRANDEqe.DLL) whose
// description file is `dataFile`.
inline bool AddTestPrinter(const char16_t* name, const char16_t* dataFile, DWORD driverVersion = 3,
                           const char16_t* port = u"LPT1:",
                           const char16_t* driverName = u"Test Driver") {
  const WINPLAT_PRINTER_SPEC spec{
      name, port, driverName, u"TORVAqe.DLL", dataFile, u"PRANDEqe.DLL", driverVersion};
  return WinPlatAddPrinter(&spec) != FALSE;
}

// Opens printer `name` into *printer asking for `access`; administration
// rights unless told, since most tests write printer data or settings.
inline bool OpenTestPrinter(const char16_t* name, HANDLE* printer,
                            DWORD access = PRINTER_ALL_ACCESS) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  return OpenPrinterW(name, printer, &defaults) != FALSE;
}

// The printer-driver directory (level 1) as the spooler answers it, narrowed
// unit by unit (the temporary paths are ASCII); empty when it can't be had.
inline std::string PrinterDriverDirectory() {
  WCHAR directory[MAX_PATH];
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(directory),
                                  sizeof directory, &needed))
    return {};
  return std::string(directory, directory + std::char_traits<char16_t>::length(directory));
}
