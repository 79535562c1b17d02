// The graphics engine's side of a device, shared by the commands that make
// one (`device`, `print`): the application's settings record built from the
// printer's current one with setting changes, and the graphics module
// enabled and its device made on that record, each undone in reverse.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/drvhost/spooler_handles.h"
#include "interface/driver_devmode.h"
#include "winplat/engine.h"

namespace drvhost {

// One setting change: identifier and value, both decimal.
struct Setting {
  DWORD id;
  LONG value;
};
// "ID=VALUE" as --set takes it.
std::optional<Setting> ParseSetting(const std::string& text);
// The two parts apart, as a job script gives them; the value may be negative
// and must fit 32 bits.
std::optional<Setting> ParseSetting(std::string_view id, std::string_view value);

// The printer's current settings record as an application gets it, changed
// through the printer interface module's DDISetDWord as a plug-in's user
// interface changes it.
class ApplicationSettings {
 public:
  // `printer` is the handle the record carries while it is changed; `name`
  // the printer's name for messages and the interface module.
  ApplicationSettings(const std::string& name, HANDLE printer, const DriverFiles& files);
  // Empty when the record is ready, else why not.
  const std::string& error() const { return error_; }
  // Applies one change; false with error() set when the module refuses it.
  bool Change(const Setting& setting);
  // The record handed to the engine as the application's: the interface
  // module's own description handles are taken off (the graphics module
  // finds its own) and the checksums made right again.
  DriverDevmode* Detached();
  DriverDevmode* record() { return reinterpret_cast<DriverDevmode*>(bytes_.data()); }
  const LoadedModule& interfaceModule() const { return iface_; }

 private:
  LoadedModule iface_;
  std::vector<BYTE> bytes_;
  DWORD (*setDWord_)(DriverDevmode*, DWORD, LONG) = nullptr;
  DWORD (*getDWord_)(DriverDevmode*, DWORD) = nullptr;
  std::string error_;
};

// The graphics module loaded and enabled, with a device and its surface,
// as the graphics engine makes them for a device context.
class EngineDevice {
 public:
  EngineDevice() = default;
  ~EngineDevice();
  EngineDevice(const EngineDevice&) = delete;
  EngineDevice& operator=(const EngineDevice&) = delete;

  // DrvEnableDriver, DrvEnablePDEV (with `record` as the application's
  // settings, or none), DrvCompletePDEV, DrvEnableSurface. An empty text
  // when all succeeded, else a message naming the call that failed; what
  // was enabled stays until Disable.
  std::string Enable(const std::u16string& driverPath, HANDLE printer, std::u16string name,
                     DriverDevmode* record);
  // Disables the surface, the device and the driver, as far as they were
  // enabled; an empty text, else a message naming the first refusal.
  std::string Disable();

  // The function of the driver's table at `index`, or null. Table entries
  // are of one type; each is called as its own (through void(*)(), the type
  // every function pointer converts to).
  template <typename Fn>
  Fn Function(ULONG index) const {
    for (ULONG i = 0; i < data_.c; ++i)
      if (data_.pdrvfn[i].iFunc == index)
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(data_.pdrvfn[i].pfn));
    return nullptr;
  }

  const DRVENABLEDATA& data() const { return data_; }
  const GDIINFO& gdi() const { return gdi_; }
  const DEVINFO& dev() const { return dev_; }
  HDEV hdev() const { return hdev_; }
  HSURF surface() const { return surface_; }
  // The surface as the engine hands it to the document and drawing calls.
  SURFOBJ* surfaceObject() const { return object_; }

 private:
  std::optional<LoadedModule> graphics_;
  void (*disableDriver_)() = nullptr;
  DRVENABLEDATA data_{};
  HDEV hdev_ = nullptr;
  DHPDEV pdev_ = nullptr;
  HSURF surface_ = nullptr;
  SURFOBJ* object_ = nullptr;
  GDIINFO gdi_{};
  DEVINFO dev_{};
};

}  // namespace drvhost
