// The plug-in bridge: finds a printer model's plug-in module (the description
// file's path with "DLL" for its last three characters), binds its entries by
// name (library/plugin/plugin_interface.h) and offers the 34 OEM exports through
// which the printer interface module and the job processor call it.
//
// A plug-in module is loaded once per acquired record and unloaded at the
// record's last release. Only modules inside the printer-driver directory
// (the directory itself or its "3" and "2" folders) are loaded, by name and
// by where the name really leads (links resolved).
#pragma once

#include <cstddef>

#include "interface/driver_devmode.h"
#include "library/plugin/plugin_interface.h"
#include "winplat/types.h"

#pragma pack(push, 8)
// One acquisition of a plug-in module (a locked global block).
struct OemPluginRecord {
  DWORD Size;     // OemPluginRecordSize
  DWORD Version;  // OemPluginRecordVersion
  LONG RefCount;
  DWORD Reserved;
  HMODULE Module;
  HGLOBAL PrinterNameHandle;  // the block holding PrinterName
  WCHAR* PrinterName;         // the name the record was acquired for
  void* Entries[kPluginSlotCount];  // by PluginSlot; null when the module lacks the name
};
#pragma pack(pop)

inline constexpr DWORD OemPluginRecordSize = 344;
inline constexpr DWORD OemPluginRecordVersion = 4;
static_assert(sizeof(OemPluginRecord) == OemPluginRecordSize);
static_assert(offsetof(OemPluginRecord, RefCount) == 8);
static_assert(offsetof(OemPluginRecord, Module) == 16);
static_assert(offsetof(OemPluginRecord, Entries) == 40);

// The typed entry of a slot (null when unbound).
template <typename Fn>
Fn PluginEntry(const OemPluginRecord* record, PluginSlot slot) {
  return reinterpret_cast<Fn>(record->Entries[slot]);
}

// Characters of the buffer GetPluginModulePath fills.
inline constexpr size_t kPluginPathCapacity = 400;

struct FontSubstTable;

// ---- the 34 exports ----
#define OEM_EXPORT extern "C" __attribute__((visibility("default")))
// 744 plus the plug-in's two data sizes; 0 without a plug-in, when either
// size is negative, or when the total can't be a settings record.
OEM_EXPORT int OEMTotalDevmodeSize(const WCHAR* printerName, HANDLE printer);
OEM_EXPORT int OEMGetCustDataSize(const WCHAR* printerName);
OEM_EXPORT int OEMGetCustDataSizeEx(const WCHAR* printerName, HANDLE printer);
OEM_EXPORT int OEMInitCustData(DriverDevmode* record);
OEM_EXPORT int OEMReadCustData(DriverDevmode* record);
OEM_EXPORT int OEMWriteCustData(DriverDevmode* record);
OEM_EXPORT int OEMUpdateCustData(DriverDevmode* record, LONG_PTR value);
// Always -1: the model INI file holds the substitutions.
OEM_EXPORT int OEMReadFontSubs(DriverDevmode* record, FontSubstTable* table);
OEM_EXPORT int OEMWriteFontSubs(DriverDevmode* record, FontSubstTable* table);
// *result is cleared first; the plug-in sets it nonzero when its answer is final.
OEM_EXPORT int OEMDevCaps(HANDLE printer, const WCHAR* deviceName, int capability,
                                                      void* output, DriverDevmode* record, int* result);
OEM_EXPORT int OEMDevInstall(DriverDevmode* record, const WCHAR* printerName,
                                                         HANDLE printer, HMODULE instance);
// Keeps the plug-in record in the settings record's PluginRecord for the
// life of the property sheets (until OEMEndSession).
OEM_EXPORT int OEMGetPropertyPages(DriverDevmode* record, const WCHAR* printerName,
                                                               HMODULE instance, int reason, void** pages,
                                                               int* count);
OEM_EXPORT int OEMEndSession(DriverDevmode* record);
OEM_EXPORT int OEMBidiGetPrinterData(DriverDevmode* record, LONG_PTR value);
// Resets and loads the process description for the record; the only way
// the job processor and printer interface modules load one.
OEM_EXPORT int OEMGetConfig(DriverDevmode* record, LONG_PTR value);
OEM_EXPORT int OEMGetConfigEx(DriverDevmode* record, LONG_PTR value);
OEM_EXPORT int OEMPJLCustJobHeader(DriverDevmode* record);
OEM_EXPORT int OEMPDLCustJobHeader(DriverDevmode* record);
OEM_EXPORT int OEMPDLCustPageHeader(DriverDevmode* record);
OEM_EXPORT int OEMPJLCustJobFooter(DriverDevmode* record);
// Opens the document's session and keeps the plug-in record in PluginRecord
// until OEMEndDoc or OEMAbortDoc. Answers the plug-in's 16-bit answer,
// sign-extended.
OEM_EXPORT int OEMStartDoc(DriverDevmode* record, const WCHAR* documentName);
OEM_EXPORT int OEMEndDoc(DriverDevmode* record);
OEM_EXPORT int OEMAbortDoc(DriverDevmode* record);
// 1 when the plug-in has OEM_GetPropertyPages.
OEM_EXPORT int OEMQuorbixUI(const WCHAR* printerName);
// The plug-in's own sheet functions. Each open sheet holds one reference
// on its printer's plug-in record from its INIT to its DESTROY (sheets of one
// printer share the record), so no sheet unloads another's plug-in.
OEM_EXPORT LONG OEMDocPropSheets(void* info, LONG_PTR parameter);
OEM_EXPORT LONG OEMDevPropSheets(void* info, LONG_PTR parameter);
OEM_EXPORT int OEMGetWmarkParams(DriverDevmode* record, int number, WCHAR* text,
                                                             WCHAR* face, int* flags, int* weight, int* size,
                                                             int* angle, int* red, int* green, int* blue,
                                                             int* x, int* y, int* style);
OEM_EXPORT int OEMGetIPPInfo(DriverDevmode* record, int enumeration, int* page,
                                                         int* tray, int* option, int* count);
OEM_EXPORT int OEMGetDiskFontList(DriverDevmode* record, void* list);
// A new record for the printer into *record: 1, or 0 without a plug-in.
OEM_EXPORT int OEMEnable(const WCHAR* printerName, OemPluginRecord** record);
// Releases *record with force and clears it: 1, or 0 when there is none.
OEM_EXPORT int OEMDisable(OemPluginRecord** record);
// The plug-in's answer in 16 bits, sign-extended.
OEM_EXPORT int OEMDocumentEvent(HANDLE printer, HDC dc, int escape, DWORD inputSize,
                                                            void* input, DWORD outputSize, void* output,
                                                            const WCHAR* printerName);
OEM_EXPORT int OEMDevDelete(const WCHAR* printerName, int event, DWORD flags,
                                                        LONG_PTR value);
OEM_EXPORT int OEMSetQZVList(DriverDevmode* record, void* list);

// A module that exports the bridge places this table once, so that the
// linker takes all 34 exports from the library archive.
#define OEM_BRIDGE_EXPORT_TABLE \
  [[gnu::used]] static const void* const kOemBridgeExports[] = { \
      reinterpret_cast<const void*>(&OEMTotalDevmodeSize), \
      reinterpret_cast<const void*>(&OEMGetCustDataSize), \
      reinterpret_cast<const void*>(&OEMGetCustDataSizeEx), \
      reinterpret_cast<const void*>(&OEMInitCustData), \
      reinterpret_cast<const void*>(&OEMReadCustData), \
      reinterpret_cast<const void*>(&OEMWriteCustData), \
      reinterpret_cast<const void*>(&OEMUpdateCustData), \
      reinterpret_cast<const void*>(&OEMReadFontSubs), \
      reinterpret_cast<const void*>(&OEMWriteFontSubs), \
      reinterpret_cast<const void*>(&OEMDevCaps), \
      reinterpret_cast<const void*>(&OEMDevInstall), \
      reinterpret_cast<const void*>(&OEMGetPropertyPages), \
      reinterpret_cast<const void*>(&OEMEndSession), \
      reinterpret_cast<const void*>(&OEMBidiGetPrinterData), \
      reinterpret_cast<const void*>(&OEMGetConfig), \
      reinterpret_cast<const void*>(&OEMGetConfigEx), \
      reinterpret_cast<const void*>(&OEMPJLCustJobHeader), \
      reinterpret_cast<const void*>(&OEMPDLCustJobHeader), \
      reinterpret_cast<const void*>(&OEMPDLCustPageHeader), \
      reinterpret_cast<const void*>(&OEMPJLCustJobFooter), \
      reinterpret_cast<const void*>(&OEMStartDoc), \
      reinterpret_cast<const void*>(&OEMEndDoc), \
      reinterpret_cast<const void*>(&OEMAbortDoc), \
      reinterpret_cast<const void*>(&OEMQuorbixUI), \
      reinterpret_cast<const void*>(&OEMDocPropSheets), \
      reinterpret_cast<const void*>(&OEMDevPropSheets), \
      reinterpret_cast<const void*>(&OEMGetWmarkParams), \
      reinterpret_cast<const void*>(&OEMGetIPPInfo), \
      reinterpret_cast<const void*>(&OEMGetDiskFontList), \
      reinterpret_cast<const void*>(&OEMEnable), \
      reinterpret_cast<const void*>(&OEMDisable), \
      reinterpret_cast<const void*>(&OEMDocumentEvent), \
      reinterpret_cast<const void*>(&OEMDevDelete), \
      reinterpret_cast<const void*>(&OEMSetQZVList), \
  };

// ---- records ----

// The plug-in module path of a printer: its description file's path with
// the last three characters replaced by "DLL", in `buffer` (capacity
// kPluginPathCapacity). 1 done, 0 when the printer or its data file can't
// be had.
int GetPluginModulePath(const WCHAR* printerName, WCHAR* buffer);

// 1 when `path` names a file directly inside the printer-driver directory or
// its "3" or "2" folder (either separator, any letter case) with no "." or
// ".." component; 0 otherwise.
int IsDriverDirectoryModulePath(const WCHAR* path);

// A record for the printer name (else the settings' printer name): `cached`
// with one more reference when it is a valid record for the same name, else
// a new one (the module loaded, the entries bound, one reference). A valid
// cached record for another name is released with force. Null when there is
// no name or no loadable plug-in module.
OemPluginRecord* AcquirePluginRecord(DriverDevmode* settings, const WCHAR* printerName,
                                     OemPluginRecord* cached);
// A new record on every call (the module loaded again).
OemPluginRecord* GetPluginRecord(DriverDevmode* settings, const WCHAR* printerName);
// One reference less; at the last one, or with `force`, the module is
// unloaded and the record freed. Null and records this bridge did not make
// are ignored.
void ReleasePluginRecord(OemPluginRecord* record, int force);
// 1 when `record` is a live record of this bridge with its size, version
// and module.
int IsPluginRecord(const OemPluginRecord* record);
// Exact comparison of the record's printer name with `name`.
int IsSamePrinterName(const OemPluginRecord* record, const WCHAR* name);
// Binds the entries of the record's module (old names where the new ones are
// missing).
void BindPluginEntries(OemPluginRecord* record);

// The settings record's printer name (LongPrinterName, else dmDeviceName)
// into `buffer`, terminated; its length. A name that does not fit whole is
// never cut: the buffer is left empty and the answer is 0.
size_t GetSettingsPrinterName(const DriverDevmode* settings, WCHAR* buffer, size_t capacity);

// DescriptionHandle := the process's compiled description.
void AttachDescriptionData(DriverDevmode* settings);

// ---- PDLDeviceWrite of the module the description's PlugIn keyword names ----

// The bound PDLDeviceWrite (binding it on first use), or null.
PdlDeviceWriteFn BindPdlWriter(DriverDevmode* settings);
// The same for a module given by its bare file name, loaded from the
// printer-driver directory's folders by the rule of LoadDriverModule.
PdlDeviceWriteFn BindPdlWriterModule(const WCHAR* moduleName);
// Writes through the bound entry: its answer, or 0 when nothing is bound or
// the arguments are incomplete.
int WriteThroughPdlWriter(DriverDevmode* record, const BYTE* bytes, int count);
void UnloadPdlWriter();

// Runs an older header hook until it answers 0, writing each chunk through
// PDLDeviceWrite (unloaded again afterwards); answers the bytes produced.
// A chunk counts in 16 bits and never beyond the buffer. Answers that give
// no bytes (negative, or 0 in 16 bits) write nothing; after
// kLegacyHeaderMaxRefusals of them, or kLegacyHeaderMaxCalls calls in all,
// the hook is given up.
int StreamLegacyHeader(DriverDevmode* record, OemLegacyHeaderFn entry);
inline constexpr int kLegacyHeaderMaxRefusals = 64;
inline constexpr int kLegacyHeaderMaxCalls = 65536;

// ---- the module that carries the library ----
void SetLibraryModuleInstance(HMODULE module);
HMODULE LibraryModuleInstance();
