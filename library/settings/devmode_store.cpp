// Copying, freeing and storing settings records, and the registration of the
// spooler-side module.
#include "library/settings/devmode_store.h"

#include <cstring>

#include "library/compiled/description_queries.h"
#include "library/settings/devmode_core.h"
#include "library/system/memblock.h"
#include "library/plugin/oem_bridge.h"
#include "library/system/sysutil.h"

namespace {

constexpr size_t kModuleNameChars = 64;
constexpr WORD kRegisterModuleBit = 0x10;
constexpr DWORD kFirstStubDriverVersion = 3;

size_t BoundedLength(const WCHAR* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

// The stored value equals the `chars` characters of `name`, ignoring case,
// with a terminator and nothing more.
bool StoredValueMatches(HANDLE printer, const WCHAR* name, size_t chars) {
  DWORD type = 0, size = 0;
  LockedBlock stored(ReadPrinterDataValue(printer, kJobProcessorValueName, &type, &size));
  if (!stored || size != 2 * (chars + 1)) return false;
  WCHAR copy[kModuleNameChars + 1] = {};
  std::memcpy(copy, stored.get(), 2 * chars);
  WCHAR wanted[kModuleNameChars + 1] = {};
  std::memcpy(wanted, name, 2 * chars);
  return BoundedLength(copy, chars) == chars && lstrcmpiW(copy, wanted) == 0;
}

// The record as it may leave the process: every run-time field of block 3
// (handles and addresses of this process) zeroed and the checksums redone.
// Null when the record is shorter than its private part or memory is short.
void* StoredCopy(const DriverDevmode* record) {
  const size_t extent = DevmodeExtent(&record->Public);
  if (extent < DriverDevmodeSize) return nullptr;
  auto* copy = static_cast<DriverDevmode*>(AllocLockedBlock(extent));
  if (!copy) return nullptr;
  std::memcpy(copy, record, extent);
  std::memset(&copy->Reserved620, 0,
              offsetof(DriverDevmode, EndHeader) - offsetof(DriverDevmode, Reserved620));
  UpdateDevmodeChecksums(copy);
  return copy;
}

}  // namespace

void CopyDevmode(DriverDevmode* target, const void* source, size_t length) {
  if (!target || !source) return;
  std::memmove(target, source, length);
  UpdateDevmodeChecksums(target);
}

DriverDevmode* FreeDevmodeCopy(DriverDevmode* record) {
  if (!record) return nullptr;
  if (record->LongPrinterName) {
    FreeLockedBlock(record->LongPrinterName);
    record->LongPrinterName = nullptr;
  }
  FreeLockedBlock(record);
  return nullptr;
}

int WriteJobProcessorValue(HANDLE printer, DriverDevmode* record, const WCHAR* name, int always) {
  WCHAR own[kModuleNameChars + 1] = {};
  if (!name) {
    int n = GetJobProcessorModuleName(record, own);
    if (n <= 0) return 0;
    own[kModuleNameChars] = 0;
    name = own;
  }
  const size_t chars = BoundedLength(name, kModuleNameChars);
  if (chars == 0) return 0;
  WCHAR value[kModuleNameChars + 1] = {};
  std::memcpy(value, name, 2 * chars);
  if (!always && StoredValueMatches(printer, value, chars)) return 1;
  DWORD status = WritePrinterDataIfChanged(printer, kJobProcessorValueName, REG_SZ, value,
                                           static_cast<DWORD>(2 * (chars + 1)));
  return status == ERROR_SUCCESS || status == ERROR_ACCESS_DENIED;
}

int RegisterJobProcessor(HANDLE printer, DriverDevmode* record, int always) {
  LockedBlock info(GetPrinterDriverInfo(printer, 2));
  const auto* driver = info.as<DRIVER_INFO_2W>();
  // The final name is chosen before anything is written: the stub, unless
  // the language word asks for the description's module (null here) in its
  // place. One write then, skipped when the stored value already serves, so
  // a failure never leaves a name behind that was not meant to stay.
  const bool stub = driver != nullptr && driver->cVersion >= kFirstStubDriverVersion &&
                    !(record != nullptr && (record->LanguageWord & kRegisterModuleBit) != 0);
  return WriteJobProcessorValue(printer, record, stub ? kStubModuleName : nullptr, always);
}

int SavePrinterDefaultDevmode(HANDLE printer, DriverDevmode* record) {
  UpdateDevmodeChecksums(record);
  if (record) {
    LockedBlock info(GetPrinterInfo(printer, 2));
    LockedBlock stored(StoredCopy(record));
    auto* printerInfo = info.as<PRINTER_INFO_2W>();
    if (printerInfo && stored) {
      printerInfo->pDevMode = stored.as<DEVMODEW>();
      SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(printerInfo), 0);
    }
    OEMWriteCustData(record);
  }
  return RegisterJobProcessor(printer, record, 1);
}

int SaveDefaultDevmodeForPlugin(DriverDevmode* record) {
  if (!record) return 0;
  return SavePrinterDefaultDevmode(record->PrinterHandle, record);
}
