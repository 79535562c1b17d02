// The sample model installed as a printer of this driver in a fresh spooler
// state: its description and include in the driver directory's "3" folder
// beside a plug-in module named after it (the sample's own, or the
// scriptable test plug-in), and the printer opened with administration
// rights.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "interface/driver_devmode.h"
#include "library/compiled/description_data.h"
#include "support/spooler_fixture.h"
#include "winplat/host.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace ifacetest {

namespace fs = std::filesystem;

inline std::u16string Wide(const std::string& text) {
  return {text.begin(), text.end()};
}

enum class Plugin { Sample, Scripted, None };

// The scriptable plug-in's controls, bound from the module the bridge loads.
struct PluginControls {
  HMODULE module = nullptr;
  void (*reset)() = nullptr;
  void (*answers)(const char* entry, const char* values) = nullptr;
  const char* (*log)() = nullptr;
  std::string Log() const { return log ? log() : ""; }
};

class SampleInstall {
 public:
  // The sample model, or (with `text`) a description of the test's own as
  // MODEL.PDD; without a plug-in when `plugin` is None.
  explicit SampleInstall(Plugin plugin = Plugin::Sample, const std::string& text = {}) {
    ok_ = state_.Ok();
    const fs::path dir = state_.DriverDirectory() / "3";
    const std::string stem = text.empty() ? "SO6000" : "MODEL";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (text.empty()) {
      for (const char* name : {"SO6000.PDD", "COMMON.PDD"})
        fs::copy_file(std::string(DRV_SOURCE_DIR) + "/samples/" + name, dir / name,
                      fs::copy_options::overwrite_existing, ec);
    } else {
      std::ofstream(dir / (stem + ".PDD"), std::ios::binary) << "*PDD-KVN: 1.0\r\n" << text;
    }
    description_ = (dir / (stem + ".PDD")).string();
    pluginPath_ = (dir / (stem + ".DLL")).string();
    if (plugin != Plugin::None) {
      const std::string module =
          plugin == Plugin::Sample
              ? std::string(DRV_BUILD_DIR) + "/samples/SO6000.DLL"
              : std::string(DRV_BUILD_DIR) + "/tests/fixtures/plugin/FULLPLUG.DLL";
      fs::copy_file(module, pluginPath_, fs::copy_options::overwrite_existing, ec);
      ok_ = ok_ && fs::exists(pluginPath_);
    }
    ok_ = ok_ && fs::exists(description_);
    // Two of the spooler's own forms, as a real spooler always has some:
    // the papers' ids are numbered against them.
    for (auto [formName, width, height] :
         {std::tuple{u"Letter", 215900, 279400}, std::tuple{u"A4", 210000, 297000}}) {
      FORM_INFO_1W form{
          FORM_BUILTIN, const_cast<LPWSTR>(formName), {width, height}, {0, 0, width, height}};
      ok_ = ok_ && WinPlatAddForm(&form);
    }
    if (plugin == Plugin::Scripted && ok_) BindControls();
  }
  ~SampleInstall() {
    for (HANDLE h : printers_) ClosePrinter(h);
    // The next test starts from an empty process description.
    ReleaseDescriptionData(nullptr, 1);
    DropCachedDescriptionNames();
    if (controls_.module) FreeLibrary(controls_.module);
  }
  SampleInstall(const SampleInstall&) = delete;
  SampleInstall& operator=(const SampleInstall&) = delete;

  bool ok() const { return ok_; }
  const std::string& description() const { return description_; }
  const PluginControls& controls() const { return controls_; }
  const TempSpoolerState& state() const { return state_; }

  // Adds printer `name` of the model and opens it; null on failure.
  HANDLE AddPrinter(const std::u16string& name) {
    if (!AddTestPrinter(name.c_str(), Wide(description_).c_str(), 3, u"LPT1:", u"Sample Driver"))
      return nullptr;
    HANDLE h = nullptr;
    if (!OpenTestPrinter(name.c_str(), &h)) return nullptr;
    printers_.push_back(h);
    return h;
  }

 private:
  void BindControls() {
    controls_.module = LoadLibraryW(Wide(pluginPath_).c_str());
    if (!controls_.module) return;
    controls_.reset =
        reinterpret_cast<void (*)()>(GetProcAddress(controls_.module, "TestPluginReset"));
    controls_.answers = reinterpret_cast<void (*)(const char*, const char*)>(
        GetProcAddress(controls_.module, "TestPluginAnswers"));
    controls_.log =
        reinterpret_cast<const char* (*)()>(GetProcAddress(controls_.module, "TestPluginLog"));
    if (controls_.reset) controls_.reset();
  }

  TempSpoolerState state_;
  std::string description_, pluginPath_;
  PluginControls controls_;
  std::vector<HANDLE> printers_;
  bool ok_ = false;
};

// Packed record fields compared by value.
template <typename T>
T Val(const T& field) {
  return field;
}

// The printer's stored record as bytes (empty when there is none).
inline std::vector<BYTE> StoredRecord(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<BYTE> info(needed);
  if (!GetPrinterW(printer, 2, info.data(), needed, &needed)) return {};
  const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
  if (!dm) return {};
  const auto* bytes = reinterpret_cast<const BYTE*>(dm);
  return {bytes, bytes + dm->dmSize + dm->dmDriverExtra};
}

// Stores `record` as the printer's default.
inline bool StoreRecord(HANDLE printer, std::vector<BYTE>& record) {
  PRINTER_INFO_2W info{};
  info.pDevMode = reinterpret_cast<DEVMODEW*>(record.data());
  return SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(&info), 0) != FALSE;
}

// The text field of `chars` characters at `offset` of a record, up to its
// first terminator.
inline std::u16string TextAt(const void* record, size_t offset, size_t chars) {
  std::u16string out(chars, u'\0');
  std::memcpy(out.data(), static_cast<const BYTE*>(record) + offset, chars * sizeof(WCHAR));
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}
inline std::u16string DeviceName(const DriverDevmode* r) {
  return TextAt(r, offsetof(DEVMODEW, dmDeviceName), CCHDEVICENAME);
}
inline std::u16string FormName(const DriverDevmode* r) {
  return TextAt(r, offsetof(DEVMODEW, dmFormName), CCHFORMNAME);
}

}  // namespace ifacetest
