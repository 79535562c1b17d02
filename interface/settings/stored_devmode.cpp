// The printer's stored settings record taken into a process.
#include "interface/settings/stored_devmode.h"

#include <cstdint>
#include <cstring>

#include "library/compiled/description_data.h"
#include "library/plugin/oem_bridge.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "library/system/memblock.h"
#include "library/system/sysutil.h"

namespace {

// Limits of a record taken from outside.
constexpr size_t kMinDriverExtra = DriverDevmodeSize - DevmodePublicSize;  // 524
// dmDeviceName has room for 31 characters and its terminator. A 30-character name lives there
// alone, while one of 31 is kept in both places.
constexpr size_t kShortNameChars = 30;         // a longer name gets LongPrinterName
constexpr size_t kMaxPrinterNameChars = 1024;  // beyond any name the spooler keeps

// Without a path, the way every query makes the description current.
int EnsureWithPath(DriverDevmode* record, const WCHAR* descriptionPath) {
  // Both branches answer through the same int, which the attach ignores.
  if (!descriptionPath) return MakeDescriptionCurrent(record);
  return EnsureDescriptionData(record, descriptionPath);
}

// The overloads without an attach argument use this one: description by path where there is one,
// and plug-in data read.
constexpr StoredDevmodeAttach kInterfaceAttach{EnsureWithPath, true};

// Answers `limit` when no terminator lies within the first `limit` characters, so callers can tell
// an unterminated text from a shorter one.
size_t BoundedLength(const WCHAR* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

}  // namespace

void SetPluginDataPointer(DriverDevmode* record) {
  if (!record) return;
  // The address is derived from this block, because a pointer copied along with a record would
  // still name the block it was copied from. An extent of exactly 744 has nothing behind the
  // record and gives null.
  record->PluginData = DevmodeExtent(&record->Public) > DriverDevmodeSize
                           ? reinterpret_cast<BYTE*>(record) + DriverDevmodeSize
                           : nullptr;
}

void ClearDevmodeRuntimeFields(DriverDevmode* record) {
  if (!record) return;
  // Both fields lie inside the range zeroed below, so they are saved first and put back after it.
  const HANDLE printer = record->PrinterHandle;
  DriverDevmode* const commitTarget = record->CommitTarget;
  std::memset(&record->Reserved620, 0,
              offsetof(DriverDevmode, EndHeader) - offsetof(DriverDevmode, Reserved620));
  record->PrinterHandle = printer;
  record->CommitTarget = commitTarget;
  record->FontSubstReady = 0;
  record->SubstPrinterFontCount = 0;
  record->SubstTrueTypeCount = 0;
  record->MonoOverride = 0;
  record->PluginSession = 0;
  record->SavedPluginSession = 0;
}

int StoreLongPrinterName(DriverDevmode* record, const WCHAR* printerName) {
  if (!record) return 0;
  // Nulled before any return, so even a failure leaves no foreign pointer in the field.
  record->LongPrinterName = nullptr;
  if (!printerName) return 1;
  // One character beyond the limit is enough to tell the cases apart: a name of 1024 characters
  // counts 1024 and is kept, a longer one counts 1025 and is refused.
  const size_t chars = BoundedLength(printerName, kMaxPrinterNameChars + 1);
  if (chars > kMaxPrinterNameChars) return 0;
  if (chars <= kShortNameChars) return 1;
  auto* copy = static_cast<WCHAR*>(AllocLockedBlock((chars + 1) * sizeof(WCHAR)));
  if (!copy) return 0;
  std::memcpy(copy, printerName, chars * sizeof(WCHAR));
  copy[chars] = 0;
  record->LongPrinterName = copy;
  return 1;
}

int AttachStoredDevmode(DriverDevmode* record, HANDLE printer, const WCHAR* printerName,
                        const WCHAR* descriptionPath, const StoredDevmodeAttach& attach) {
  // The steps below write up to the end of the 744-byte record, so a shorter extent is refused
  // before anything is touched.
  if (!record || DevmodeExtent(&record->Public) < DriverDevmodeSize) return 0;
  ClearDevmodeRuntimeFields(record);
  // The record came from outside: a commit target in it is another
  // process's address.
  record->CommitTarget = nullptr;
  SetPluginDataPointer(record);
  record->PrinterHandle = printer;
  // The whole field is zeroed and at most 31 characters are copied, so it stays terminated. A
  // 40-character name leaves its first 31 here and all 40 in LongPrinterName.
  std::memset(record->Public.dmDeviceName, 0, sizeof record->Public.dmDeviceName);
  if (printerName) {
    const size_t chars = BoundedLength(printerName, CCHDEVICENAME - 1);
    std::memcpy(record->Public.dmDeviceName, printerName, chars * sizeof(WCHAR));
  }
  if (!StoreLongPrinterName(record, printerName)) return 0;
  // Both hooks run last, when the handle, names and plug-in data pointer already belong to this
  // process.
  if (attach.MakeCurrent) attach.MakeCurrent(record, descriptionPath);
  if (attach.ReadPluginData) OEMReadCustData(record);
  return 1;
}

int AttachStoredDevmode(DriverDevmode* record, HANDLE printer, const WCHAR* printerName,
                        const WCHAR* descriptionPath) {
  return AttachStoredDevmode(record, printer, printerName, descriptionPath, kInterfaceAttach);
}

DriverDevmode* ReadStoredDevmode(HANDLE printer, const WCHAR* descriptionPath,
                                 const StoredDevmodeAttach& attach) {
  LockedBlock info(GetPrinterInfo(printer, 2));
  const auto* printerInfo = info.as<PRINTER_INFO_2W>();
  if (!printerInfo || !printerInfo->pDevMode) return nullptr;

  // The stored record must lie inside the info block it came in.
  const auto base = reinterpret_cast<uintptr_t>(info.get());
  // The size of the global block bounds each pointer the answer carries. If it came back as 0, the
  // range would be empty and the record refused.
  const uintptr_t end = base + GlobalSize(GlobalHandle(info.get()));
  const auto at = reinterpret_cast<uintptr_t>(printerInfo->pDevMode);
  // `at > end` is tested before the subtraction, which would otherwise wrap. Only once 744 bytes
  // are known to be inside may the size fields be read.
  if (at < base || at > end || end - at < DriverDevmodeSize) return nullptr;
  const auto* stored = reinterpret_cast<const DriverDevmode*>(printerInfo->pDevMode);
  // The extent is the record's own claim, so it is checked against the room left before the copy.
  // With dmDriverExtra 1000 it is 1220, of which the last 476 bytes are plug-in data.
  const size_t extent = DevmodeExtent(&stored->Public);
  if (stored->Public.dmSize != DevmodePublicSize ||
      stored->Public.dmDriverExtra < kMinDriverExtra || extent > end - at ||
      stored->PrivateSize != GetDriverDevmodeSize())
    return nullptr;

  auto* copy = static_cast<DriverDevmode*>(AllocLockedBlock(extent));
  if (!copy) return nullptr;
  std::memcpy(copy, stored, extent);
  // The name is the spooler's: a terminated text inside the same block.
  const WCHAR* name = printerInfo->pPrinterName;
  // A name outside the block, or without a terminator before its end, is dropped rather than
  // failing the read. The record then gets an empty dmDeviceName and no LongPrinterName.
  const auto nameAt = reinterpret_cast<uintptr_t>(name);
  if (name &&
      (nameAt < base || nameAt >= end ||
       BoundedLength(name, (end - nameAt) / sizeof(WCHAR)) == (end - nameAt) / sizeof(WCHAR)))
    name = nullptr;
  // The extent was checked above, so only keeping the long name can fail here, and that leaves
  // LongPrinterName null before the copy is freed.
  if (!AttachStoredDevmode(copy, printer, name, descriptionPath, attach)) {
    FreeDevmodeCopy(copy);
    return nullptr;
  }
  return copy;
}

DriverDevmode* ReadStoredDevmode(HANDLE printer, const WCHAR* descriptionPath) {
  return ReadStoredDevmode(printer, descriptionPath, kInterfaceAttach);
}
