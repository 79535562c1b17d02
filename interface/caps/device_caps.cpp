// The device capabilities of the printer interface module.
#include "interface/caps/device_caps.h"

#include <cstring>

#include "interface/caps/model_accessors.h"
#include "interface/caps/model_lists.h"
#include "interface/settings/devmode_merge.h"
#include "library/compiled/description_data.h"
#include "library/plugin/oem_bridge.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "library/system/memblock.h"

namespace {

// Serves one capability query per call. The entry point merges the caller's device mode into a
// settings record it owns, makes that record's model description current and offers the query to
// the plug-in. When the plug-in leaves it unhandled, a switch answers from the merged record, from
// constants or from the model accessors and lists. List answers follow a two-step pattern: a null
// output yields the count, a second call fills the entries. The record must outlive all of this,
// so it is freed last.
constexpr DWORD kUnsupported = 0xFFFFFFFFu;
constexpr int kMergeForCaller = 2;
constexpr DWORD kTrueTypeAnswer = 6;  // download and device-font substitution
constexpr DWORD kOrientationAngle = 90;
constexpr DWORD kMaxCopies = 9999;
constexpr DWORD kPagesPerMinute = 1;

// A size in 1/720 inch in 0.1 mm, truncated.
LONG ToTenthsOfMillimetre(LONG value) { return static_cast<LONG>(int64_t{value} * 254 / 720); }

// A model query's -1 turns into 0xFFFFFFFF, the same value as kUnsupported, so such results need
// no separate test.
DWORD Answer(int value) { return static_cast<DWORD>(value); }

// DC_PAPERSIZE: the sizes into a scratch block first, since the caller's
// output holds one POINT per paper, not the count query's room.
DWORD PaperSizes(DriverDevmode* settings, void* output) {
  const int count = GetPaperList(settings, nullptr, nullptr, nullptr, nullptr);
  if (count <= 0 || output == nullptr) return Answer(count);
  LockedBlock sizes(size_t(count) * 2 * sizeof(LONG));
  if (!sizes) return kUnsupported;
  // The list is read anew here, so its count is compared again; on a mismatch the caller's output
  // is still untouched.
  if (GetPaperList(settings, nullptr, sizes.as<LONG>(), nullptr, nullptr) != count)
    return kUnsupported;
  auto* out = static_cast<LONG*>(output);
  // Width and height alternate as in a POINT. A 6120 by 7920 paper (8.5 by 11 inches) becomes 2159
  // by 2794.
  for (int i = 0; i < 2 * count; ++i) out[i] = ToTenthsOfMillimetre(sizes.as<LONG>()[i]);
  return Answer(count);
}

DWORD Capability(HANDLE printer, WORD capability, void* output, DriverDevmode* settings,
                 int pluginAnswer) {
  const DEVMODEW& dm = settings->Public;
  switch (capability) {
    case DC_FIELDS: return dm.dmFields;
    case DC_PAPERS:
      return Answer(GetPaperList(settings, static_cast<WORD*>(output), nullptr, nullptr, nullptr));
    case DC_PAPERSIZE: return PaperSizes(settings, output);
    case DC_MINEXTENT:
    case DC_MAXEXTENT: return GetFormExtent(settings, printer, capability);
    case DC_BINS: return Answer(GetBinList(settings, static_cast<WORD*>(output), nullptr, nullptr));
    case DC_DUPLEX: return dm.dmDuplex != 0 ? 1 : 0;
    case DC_SIZE: return dm.dmSize;
    case DC_EXTRA: return dm.dmDriverExtra;
    case DC_VERSION: return dm.dmSpecVersion;
    case DC_DRIVER: return dm.dmDriverVersion;
    case DC_BINNAMES:
      return Answer(GetBinList(settings, nullptr, static_cast<WCHAR*>(output), nullptr));
    case DC_ENUMRESOLUTIONS:
      return Answer(GetResolutionList(settings, static_cast<LONG*>(output), nullptr, nullptr));
    case DC_FILEDEPENDENCIES:
      // The dependency list is empty: the output gets just a terminator and the count is 0.
      if (output != nullptr) *static_cast<WCHAR*>(output) = 0;
      return 0;
    case DC_TRUETYPE: return (dm.dmFields & DM_TTOPTION) != 0 ? kTrueTypeAnswer : 0;
    case DC_PAPERNAMES:
    // Ready media are answered with the model's full paper name list, not with what is loaded.
    case DC_MEDIAREADY:
      return Answer(GetPaperList(settings, nullptr, nullptr, static_cast<WCHAR*>(output), nullptr));
    case DC_ORIENTATION: return kOrientationAngle;
    case DC_COPIES: return kMaxCopies;
    case DC_COLLATE: return dm.dmCollate == 1 ? 1 : 0;
    case DC_PERSONALITY: return Answer(GetPersonalityCapability(settings));
    case DC_PRINTRATE:
    case DC_PRINTRATEPPM: return Answer(GetPrintRateCapability(settings));
    // The unit is reported just when there is a rate, in step with the -1 that the rate queries
    // give for a rate of 0.
    case DC_PRINTRATEUNIT: return GetPrintRate(settings) != 0 ? kPagesPerMinute : kUnsupported;
    // Uses the plug-in's return value even though it did not mark the query as handled.
    case DC_PRINTERMEM: return Answer(pluginAnswer);
    // This query, the colour query and the print rate read the description as attached, so they
    // rely on the entry point having made it current.
    case DC_STAPLE: return Answer(IsStapleCapable(settings));
    case DC_COLORDEVICE: return Answer(IsColorDevice(settings));
    case DC_NUP: return Answer(GetNupList(settings, static_cast<DWORD*>(output)));
    default: return kUnsupported;
  }
}

}  // namespace

DWORD DrvDeviceCapabilities(HANDLE printer, const WCHAR* deviceName, WORD capability, void* output,
                            DEVMODEW* devmode) {
  DriverDevmode* settings = MergeDevmode(devmode, printer, deviceName, kMergeForCaller, nullptr);
  if (settings == nullptr) return kUnsupported;
  // Points into the record's own block, just behind the driver's part, so it is valid only until
  // the record is freed. It is set before the plug-in receives the record.
  settings->PluginData = DevmodeExtent(&settings->Public) > DriverDevmodeSize
                             ? reinterpret_cast<BYTE*>(settings) + DriverDevmodeSize
                             : nullptr;
  // The answers read the model's description; the plug-in may read it too.
  MakeDescriptionCurrent(settings);
  // Starts at 0 so that a plug-in which leaves it alone falls through to the driver's own answer.
  int handled = 0;
  const int pluginAnswer = OEMDevCaps(nullptr, deviceName, capability, output, settings, &handled);
  const DWORD answer = handled != 0 ? Answer(pluginAnswer)
                                    : Capability(printer, capability, output, settings, pluginAnswer);
  FreeDevmodeCopy(settings);
  return answer;
}
