// The application's settings record and the device the graphics engine makes
// on it, for the commands that drive the graphics module.
#include "host/drvhost/engine_device.h"

#include <cstdint>

#include "host/drvhost/drvhost.h"
#include "host/drvhost/interface_commands.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "winplat/kernel.h"

namespace drvhost {

namespace {

using DrvEnableDriverFn = BOOL (*)(ULONG, ULONG, DRVENABLEDATA*);
using DrvDisableDriverFn = void (*)();
using DrvEnablePDEVFn = DHPDEV (*)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*,
                                   HDEV, LPWSTR, HANDLE);
using DrvCompletePDEVFn = void (*)(DHPDEV, HDEV);
using DrvDisablePDEVFn = void (*)(DHPDEV);
using DrvEnableSurfaceFn = HSURF (*)(DHPDEV);
using DrvDisableSurfaceFn = void (*)(DHPDEV);
using GetConfigFn = int (*)(DriverDevmode*, LONG_PTR);

// The size test comes first, so an empty text, or a lone "-" with from 1, answers false instead of
// passing as having no wrong character.
bool AllDigits(std::string_view text, size_t from = 0) {
  return text.size() > from && text.find_first_not_of("0123456789", from) == std::string_view::npos;
}

// The engine's handle of the device it makes for the application.
int g_engineDevice;

}  // namespace

// The length limits keep std::stoul and std::stoll from throwing: nine digits of id reach at most
// 999999999, which fits a DWORD. Leading zeros count towards the limits.
std::optional<Setting> ParseSetting(std::string_view id, std::string_view value) {
  if (id.size() > 9 || !AllDigits(id)) return std::nullopt;
  const size_t sign = !value.empty() && value[0] == '-' ? 1 : 0;
  // Ten digits after the sign let "-2147483648" through, but also "2147483648", which only the
  // 32-bit range test below turns away.
  if (value.size() > sign + 10 || !AllDigits(value, sign)) return std::nullopt;
  const long long v = std::stoll(std::string(value));
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return Setting{static_cast<DWORD>(std::stoul(std::string(id))), static_cast<LONG>(v)};
}

// Splits at the first equals sign: "5=-3" gives id 5 and value -3, while "5=1=2" leaves "1=2" as
// the value and is refused for its second sign. An empty id or value is refused too.
std::optional<Setting> ParseSetting(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return ParseSetting(std::string_view(text).substr(0, eq), std::string_view(text).substr(eq + 1));
}

// A failure leaves a constructed object with error_ set, so callers must look at error() before
// using the record. The interface module is loaded before the body runs, but its handle is tested
// only once the record has been read.
ApplicationSettings::ApplicationSettings(const std::string& name, HANDLE printer,
                                         const DriverFiles& files)
    : iface_(files.configFile) {
  {
    // The printer's current settings as an application gets them, through
    // the printer interface module's exports.
    InterfaceModule source(name);
    if (!source.error().empty()) {
      error_ = source.error();
      return;
    }
    std::string why;
    bytes_ = ReadCurrentSettings(source, why);
    // This test must come before the first record(), which merely casts the start of bytes_ and
    // would have nothing behind it for an empty vector.
    if (bytes_.empty()) {
      error_ = "printer '" + name + "' has no current settings: " + why;
      return;
    }
  }
  // A record handed out carries no handle of the process that made it.
  record()->PrinterHandle = printer;
  // The printer interface module attaches its description to the record, so
  // that its settings exports can change it.
  if (iface_.handle == nullptr) {
    error_ = "cannot load the printer interface module '" + Narrow(files.configFile) + "'";
    return;
  }
  auto getConfig = iface_.Get<GetConfigFn>("OEMGetConfig");
  setDWord_ = iface_.Get<DWORD (*)(DriverDevmode*, DWORD, LONG)>("DDISetDWord");
  getDWord_ = iface_.Get<DWORD (*)(DriverDevmode*, DWORD)>("DDIGetDWord");
  if (getConfig == nullptr || setDWord_ == nullptr || getDWord_ == nullptr) {
    error_ = "the printer interface module lacks OEMGetConfig, DDISetDWord or DDIGetDWord";
    return;
  }
  if (getConfig(record(), 0) == 0) error_ = "no compiled description for '" + name + "'";
}

namespace {
constexpr DWORD kCollateSetting = 50;
}  // namespace

// The first error sticks: after one refusal, or a failed construction, later changes answer false
// without reaching the module, and the first message is kept.
bool ApplicationSettings::Change(const Setting& setting) {
  if (!error_.empty()) return false;
  const DWORD result = setDWord_(record(), setting.id, setting.value);
  if (result != 0) return true;
  // Collate answers the value it stored, so turning it off answers 0 too;
  // only a record without the collate field really refuses it.
  if (setting.id == kCollateSetting && setting.value == 0 &&
      (record()->Public.dmFields & DM_COLLATE) != 0 && record()->Public.dmCollate == 0)
    return true;
  // Some setters answer what they stored (the bit fields' new byte, a
  // signed value): storing 0 answers 0. The value read back tells that from
  // a refusal.
  if (setting.value == 0 && getDWord_(record(), setting.id) == 0) return true;
  // A nonzero value that was answered with 0 always ends here, since both exceptions above apply
  // only to storing 0.
  error_ = "setting " + std::to_string(setting.id) + " refused the value " +
           std::to_string(setting.value);
  return false;
}

// Call this after the last Change, because it takes away the description the settings exports work
// with. The checksums come last so that they match the cleared record. The pointer leads into
// bytes_ and is good only while this object lives.
DriverDevmode* ApplicationSettings::Detached() {
  DriverDevmode* r = record();
  r->DescriptionHandle = nullptr;
  r->PluginRecord = nullptr;
  UpdateDevmodeChecksums(r);
  return r;
}

// The message from Disable is lost here; a caller that wants to report a refusal calls Disable
// itself first, which leaves nothing for this second call to do.
EngineDevice::~EngineDevice() {
  Disable();
}

// Each stage is stored in its member as soon as it succeeds, which is how Disable knows how far to
// undo after an early return. The name is taken by value because DrvEnablePDEV wants a writable
// string.
std::string EngineDevice::Enable(const std::u16string& driverPath, HANDLE printer,
                                 std::u16string name, DriverDevmode* record) {
  graphics_.emplace(driverPath);
  if (graphics_->handle == nullptr)
    return "cannot load the graphics module '" + Narrow(driverPath) + "'";
  auto enableDriver = graphics_->Get<DrvEnableDriverFn>("DrvEnableDriver");
  auto disableDriver = graphics_->Get<DrvDisableDriverFn>("DrvDisableDriver");
  if (enableDriver == nullptr || disableDriver == nullptr)
    return "the graphics module lacks DrvEnableDriver or DrvDisableDriver";
  if (!enableDriver(DDI_DRIVER_VERSION_NT5, sizeof data_, &data_))
    return "DrvEnableDriver failed (" + std::to_string(GetLastError()) + ")";
  // Stored only after DrvEnableDriver succeeded, so that Disable doesn't call DrvDisableDriver on
  // a driver that refused.
  disableDriver_ = disableDriver;
  auto enablePdev = Function<DrvEnablePDEVFn>(INDEX_DrvEnablePDEV);
  auto completePdev = Function<DrvCompletePDEVFn>(INDEX_DrvCompletePDEV);
  auto enableSurface = Function<DrvEnableSurfaceFn>(INDEX_DrvEnableSurface);
  // The two disable functions aren't called here, but Disable calls them straight from the table
  // without a null test, so a driver lacking them is turned away before a device exists.
  if (enablePdev == nullptr || completePdev == nullptr || enableSurface == nullptr ||
      Function<DrvDisablePDEVFn>(INDEX_DrvDisablePDEV) == nullptr ||
      Function<DrvDisableSurfaceFn>(INDEX_DrvDisableSurface) == nullptr)
    return "the driver's function table lacks a device function";

  // Just a non-null address to serve as the handle; every EngineDevice passes the same one.
  hdev_ = reinterpret_cast<HDEV>(&g_engineDevice);
  pdev_ =
      enablePdev(record != nullptr ? &record->Public : nullptr, nullptr, 0, nullptr, sizeof gdi_,
                 reinterpret_cast<ULONG*>(&gdi_), sizeof dev_, &dev_, hdev_, name.data(), printer);
  if (pdev_ == nullptr) return "DrvEnablePDEV failed (" + std::to_string(GetLastError()) + ")";
  // DrvCompletePDEV returns nothing, so the last error is the only sign of a refusal and has to be
  // cleared of older values first.
  SetLastError(0);
  completePdev(pdev_, hdev_);
  if (GetLastError() != 0) return "DrvCompletePDEV refused the device";
  surface_ = enableSurface(pdev_);
  if (surface_ == nullptr)
    return "DrvEnableSurface failed (" + std::to_string(GetLastError()) + ")";
  object_ = EngLockSurface(surface_);
  if (object_ == nullptr) return "the device surface can't be locked";
  return {};
}

// Undoes Enable from the last stage to the first. A refusal doesn't stop the rest, and each member
// is reset once undone, so calling it again is harmless.
std::string EngineDevice::Disable() {
  std::string failure;
  if (object_ != nullptr) EngUnlockSurface(object_);
  object_ = nullptr;
  if (surface_ != nullptr) {
    SetLastError(0);
    Function<DrvDisableSurfaceFn>(INDEX_DrvDisableSurface)(pdev_);
    if (GetLastError() != 0) failure = "DrvDisableSurface refused the device";
    surface_ = nullptr;
  }
  if (pdev_ != nullptr) {
    SetLastError(0);
    Function<DrvDisablePDEVFn>(INDEX_DrvDisablePDEV)(pdev_);
    // An earlier surface failure is kept, as the first refusal is the one reported.
    if (GetLastError() != 0 && failure.empty()) failure = "DrvDisablePDEV refused the device";
    pdev_ = nullptr;
  }
  // Has to run before graphics_.reset(), since the function lies in the module that is released
  // there.
  if (disableDriver_ != nullptr) disableDriver_();
  disableDriver_ = nullptr;
  graphics_.reset();
  return failure;
}

}  // namespace drvhost
