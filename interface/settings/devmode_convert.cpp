// Conversion of settings records between device-mode versions.
#include "interface/settings/devmode_convert.h"

#include <algorithm>
#include <cstring>

#include "interface/settings/stored_devmode.h"
#include "library/plugin/oem_bridge.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "winplat/kernel.h"
#include "winplat/printer_events.h"
#include "winplat/spooler.h"

namespace {

// Limits of records from outside.
constexpr size_t kSizeFieldsEnd =
    offsetof(DEVMODEW, dmFields);  // dmSize and dmDriverExtra end here
constexpr size_t kMinDriverExtra = DriverDevmodeSize - DevmodePublicSize;  // 524
constexpr size_t kDm320Size = 188;
constexpr size_t kDm400Size = 212;
constexpr WORD kDm320Version = 0x320;
constexpr WORD kDm351DriverVersion = 0x350;

bool HasWholePrivatePart(const DEVMODEW* dm) {
  return dm->dmSize == DevmodePublicSize && dm->dmDriverExtra >= kMinDriverExtra;
}

// An open printer for one scope.
class OpenedPrinter {
 public:
  explicit OpenedPrinter(const WCHAR* name) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!name || !OpenPrinterW(name, &handle_, &defaults)) handle_ = nullptr;
  }
  ~OpenedPrinter() {
    if (handle_) ClosePrinter(handle_);
  }
  OpenedPrinter(const OpenedPrinter&) = delete;
  OpenedPrinter& operator=(const OpenedPrinter&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

BOOL Refuse(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The CDM_CONVERT351 record: the first 188 bytes of the input's public
// part as a version-0x320 device mode, with the input's private part right
// behind it, as a device mode of that version carries its driver's data.
// Exactly `needed` bytes are written.
void WriteConvert351(const DEVMODEW* input, DEVMODEW* output, size_t needed) {
  auto* out = reinterpret_cast<BYTE*>(output);
  const auto* in = reinterpret_cast<const BYTE*>(input);
  const WORD extra = input->dmDriverExtra;
  std::memmove(out, in, kDm320Size);
  std::memmove(out + kDm320Size, in + input->dmSize, needed - kDm320Size);
  output->dmSpecVersion = kDm320Version;
  output->dmDriverVersion = kDm351DriverVersion;
  output->dmSize = static_cast<WORD>(kDm320Size);
  output->dmDriverExtra = extra;
}

// A record handed to a caller leaves the process: none of its addresses or
// handles go with it. The room up to the end header is the caller's (744
// bytes at least, checked by the callers).
// The session values and font-substitution state of block 0 are this
// process's too.
void ScrubRuntimeFields(DriverDevmode* record) {
  ClearDevmodeRuntimeFields(record);
  record->PrinterHandle = nullptr;
  record->CommitTarget = nullptr;
  UpdateDevmodeChecksums(record);
}

}  // namespace

WORD GetDevmodeSpecVersion(const DEVMODEW* dm) {
  if (!dm) return 0;
  switch (dm->dmSize) {
    case kDm320Size:
      return kDm320Version;
    case kDm400Size:
      return 0x400;
    case DevmodePublicSize:
      return DM_SPECVERSION;
    default:
      return dm->dmSpecVersion;
  }
}

int ConvertDevmode(const DEVMODEW* source, DEVMODEW* target) {
  if (!source || !target || source == target) return -1;
  if (source->dmSize < kSizeFieldsEnd || target->dmSize < kSizeFieldsEnd) return -1;
  const WORD sourceVersion = GetDevmodeSpecVersion(source);
  const WORD targetVersion = GetDevmodeSpecVersion(target);
  if (sourceVersion == 0 || targetVersion == 0) return -1;
  const WORD driverVersion = target->dmDriverVersion;
  const WORD driverExtra = target->dmDriverExtra;
  const WORD size = target->dmSize;
  const size_t copied = std::min(source->dmSize, size);
  std::memmove(target, source, copied);
  target->dmDriverVersion = driverVersion;
  target->dmDriverExtra = driverExtra;
  target->dmSize = size;
  target->dmSpecVersion = targetVersion;
  auto* targetRecord = reinterpret_cast<DriverDevmode*>(target);
  if (HasWholePrivatePart(source) && HasWholePrivatePart(target)) {
    MergePrivateBlocks(targetRecord, reinterpret_cast<const DriverDevmode*>(source));
    UpdateDevmodeChecksums(targetRecord);
  }
  return static_cast<int>(copied + driverExtra);
}

int CopyDevmodeToCaller(const DriverDevmode* working, const DEVMODEW* input, DEVMODEW* output,
                        size_t outputBytes) {
  if (!working || !output) return 0;
  const size_t workingExtent = DevmodeExtent(&working->Public);
  if (workingExtent < DriverDevmodeSize) return 0;
  if (!input) {
    if (outputBytes < workingExtent) return 0;
    CopyDevmode(reinterpret_cast<DriverDevmode*>(output), working, workingExtent);
    ScrubRuntimeFields(reinterpret_cast<DriverDevmode*>(output));
    return 1;
  }
  const DEVMODEW& w = working->Public;
  const bool smallerSize = input->dmSize != 0 && input->dmSize < w.dmSize;
  const bool smallerExtra = input->dmDriverExtra != 0 && input->dmDriverExtra < w.dmDriverExtra;
  const WORD specVersion = smallerSize ? input->dmSpecVersion : w.dmSpecVersion;
  const WORD size = smallerSize ? input->dmSize : w.dmSize;
  const WORD driverVersion = smallerExtra ? input->dmDriverVersion : w.dmDriverVersion;
  const WORD driverExtra = smallerExtra ? input->dmDriverExtra : w.dmDriverExtra;
  const size_t extent = size_t{size} + driverExtra;
  if (size < kSizeFieldsEnd || outputBytes < std::max(extent, DriverDevmodeSize)) return 0;
  output->dmSpecVersion = specVersion;
  output->dmSize = size;
  output->dmDriverVersion = driverVersion;
  output->dmDriverExtra = driverExtra;
  // The private header follows the public part, whatever its length.
  if (size < DevmodeFirstBlockOffset &&
      w.dmSize + (DevmodeFirstBlockOffset - size) <= workingExtent)
    std::memmove(reinterpret_cast<BYTE*>(output) + size,
                 reinterpret_cast<const BYTE*>(working) + w.dmSize, DevmodeFirstBlockOffset - size);
  auto* record = reinterpret_cast<DriverDevmode*>(output);
  InitPrivateBlockTable(record);
  // The end block covers the plug-in data this record really holds: a
  // caller's record with less room behind the private part than the
  // working record's claims no data beyond its end (such a record could
  // never be read back).
  const size_t held = driverExtra > kMinDriverExtra ? driverExtra - kMinDriverExtra : 0;
  const size_t pluginBytes = std::min<size_t>(working->PluginDataSize, held);
  // (The private header sits behind a shorter public part elsewhere.)
  if (size == DevmodePublicSize) record->PluginDataSize = static_cast<DWORD>(pluginBytes);
  record->EndHeader.DataLength = static_cast<WORD>(pluginBytes);
  const int written = ConvertDevmode(&working->Public, output);
  ScrubRuntimeFields(record);
  return written > 0 ? 1 : 0;
}

BOOL ConvertDevModeRequest(const WCHAR* printerName, const DEVMODEW* input, DEVMODEW* output,
                           LONG* size, DWORD mode) {
  if (!size) return Refuse(ERROR_INVALID_PARAMETER);
  switch (mode) {
    case CDM_CONVERT: {
      if (!input || !output || *size < 0 || static_cast<size_t>(*size) < kSizeFieldsEnd)
        return Refuse(ERROR_INVALID_PARAMETER);
      const size_t extent = DevmodeExtent(output);
      if (static_cast<size_t>(*size) < extent || ConvertDevmode(input, output) < 0)
        return Refuse(ERROR_INVALID_PARAMETER);
      *size = static_cast<LONG>(extent);
      return TRUE;
    }
    case CDM_CONVERT351: {
      if (!input || input->dmSize < kDm320Size) return Refuse(ERROR_INVALID_PARAMETER);
      const size_t inputExtent = DevmodeExtent(input);
      if (inputExtent < kDm320Size + kConvert351Shrink) return Refuse(ERROR_INVALID_PARAMETER);
      const size_t needed = inputExtent - kConvert351Shrink;
      if (!output || *size < 0 || static_cast<size_t>(*size) < needed) {
        *size = static_cast<LONG>(needed);
        return Refuse(ERROR_INSUFFICIENT_BUFFER);
      }
      if (input->dmSize != DevmodePublicSize) return Refuse(ERROR_INVALID_PARAMETER);
      WriteConvert351(input, output, needed);
      *size = static_cast<LONG>(needed);
      return TRUE;
    }
    case CDM_DRIVER_DEFAULT: {
      const int total = OEMTotalDevmodeSize(printerName, nullptr);
      if (total < static_cast<int>(DriverDevmodeSize)) return Refuse(ERROR_INVALID_PARAMETER);
      if (!output || *size < total) {
        *size = total;
        return Refuse(ERROR_INSUFFICIENT_BUFFER);
      }
      *size = total;
      OpenedPrinter printer(printerName);
      if (!printer.get()) return FALSE;
      DriverDevmode* settings = GetPrinterDevmode(printer.get(), nullptr, printerName);
      if (!settings) return FALSE;
      const size_t extent = DevmodeExtent(&settings->Public);
      BOOL done = FALSE;
      if (extent <= static_cast<size_t>(total)) {
        // The caller's copy leaves the process: no address of this one.
        DriverDevmode* out = reinterpret_cast<DriverDevmode*>(output);
        CopyDevmode(out, settings, extent);
        ScrubRuntimeFields(out);
        done = TRUE;
      }
      FreeDevmodeCopy(settings);
      return done;
    }
    default:
      return FALSE;
  }
}

BOOL DrvConvertDevMode(const WCHAR* printerName, DEVMODEW* input, DEVMODEW* output, LONG* size,
                       DWORD mode) {
  return ConvertDevModeRequest(printerName, input, output, size, mode);
}
