// The 34 OEM exports of the plug-in bridge: each acquires the plug-in record
// of the printer (by the settings record's printer name where it takes one),
// opens a plug-in session where the call needs one, calls the entry and
// releases the record again, except where a record is kept in the settings
// record's PluginRecord across calls (document, property sheets).
#include <cstdint>
#include <mutex>
#include <vector>

#include "library/compiled/bdd_cache.h"
#include "library/compiled/description_data.h"
#include "library/system/memblock.h"
#include "library/plugin/oem_bridge.h"
#include "winplat/kernel.h"

namespace {

// The largest settings record the spooler stores (64 KiB in all).
constexpr long long kMaxDevmodeTotal = 64 * 1024;

bool IsOwnRecord(const DriverDevmode* record) {
  return record != nullptr && record->PrivateSize == DriverDevmodeSize;
}

// One reference on a plug-in record, released at the end of the call.
class HeldRecord {
 public:
  explicit HeldRecord(OemPluginRecord* record) : record_(record) {}
  HeldRecord(const HeldRecord&) = delete;
  HeldRecord& operator=(const HeldRecord&) = delete;
  ~HeldRecord() { ReleasePluginRecord(record_, 0); }
  OemPluginRecord* get() const { return record_; }
  explicit operator bool() const { return record_ != nullptr; }
  template <typename Fn>
  Fn entry(PluginSlot slot) const {
    return PluginEntry<Fn>(record_, slot);
  }

 private:
  OemPluginRecord* record_;
};

// Opens a session for `reason`. A saved session first moves an open one to
// SavedPluginSession and puts it back when the plug-in refuses. False: the
// plug-in refused, the call must not go on. A plug-in without
// OEM_BeginSession runs without sessions.
bool OpenSession(DriverDevmode* record, const OemPluginRecord* plugin, HMODULE instance,
                 int reason, bool saved) {
  const auto begin = PluginEntry<OemBeginSessionFn>(plugin, kSlotBeginSession);
  if (begin == nullptr) return true;
  if (saved && record->PluginSession != 0) record->SavedPluginSession = record->PluginSession;
  const LONG session = begin(record, instance, plugin->PrinterName, 0, reason);
  if (session == 0) {
    if (saved) {
      record->PluginSession = record->SavedPluginSession;
      record->SavedPluginSession = 0;
    }
    return false;
  }
  record->PluginSession = session;
  return true;
}

// Whether the plug-in runs with sessions at all: one without
// OEM_BeginSession never began one, so it is never asked to end one.
bool HasSessions(const OemPluginRecord* plugin) {
  return PluginEntry<OemBeginSessionFn>(plugin, kSlotBeginSession) != nullptr;
}

// Ends the plug-in's session when one began.
void EndPluginSession(DriverDevmode* record, const OemPluginRecord* plugin) {
  if (!HasSessions(plugin)) return;
  if (const auto end = PluginEntry<OemEndSessionFn>(plugin, kSlotEndSession)) end(record);
}

// Ends a saved session: the outer session value comes back.
void CloseSession(DriverDevmode* record, const OemPluginRecord* plugin) {
  if (!HasSessions(plugin)) return;
  EndPluginSession(record, plugin);
  record->PluginSession = record->SavedPluginSession;
  record->SavedPluginSession = 0;
}

// The plug-in's answer counts in 16 bits.
int Answer16(int answer) { return static_cast<int16_t>(static_cast<uint16_t>(answer)); }

// A call of a record entry inside a saved session: `missing` when the entry
// is absent, 0 when the session is refused.
template <typename Fn, typename... Args>
int CallInSavedSession(DriverDevmode* record, PluginSlot slot, int reason, int missing,
                       Args... args) {
  HeldRecord plugin(AcquirePluginRecord(record, nullptr, nullptr));
  if (!plugin) return 0;
  const auto fn = plugin.entry<Fn>(slot);
  if (fn == nullptr) return missing;
  if (!OpenSession(record, plugin.get(), LibraryModuleInstance(), reason, true)) return 0;
  const int answer = fn(record, args...);
  CloseSession(record, plugin.get());
  return answer;
}

// A header hook: the new entry, else the older one streamed.
int CallHeaderHook(DriverDevmode* record, PluginSlot slot, PluginSlot oldSlot) {
  if (record == nullptr) return 0;
  HeldRecord plugin(AcquirePluginRecord(record, nullptr, nullptr));
  if (!plugin) return 0;
  if (const auto fn = plugin.entry<OemCustHeaderFn>(slot))
    return fn(record, record->HeaderHookValue, record->PluginData);
  if (const auto old = plugin.entry<OemLegacyHeaderFn>(oldSlot))
    return StreamLegacyHeader(record, old);
  return 0;
}

// Ends the document's kept session and record (OEMEndDoc, OEMAbortDoc).
int EndDocument(DriverDevmode* record, PluginSlot slot) {
  if (record == nullptr || !IsPluginRecord(record->PluginRecord)) return 0;
  OemPluginRecord* plugin = record->PluginRecord;
  const auto fn = PluginEntry<OemEndDocFn>(plugin, slot);
  const int answer = fn != nullptr ? Answer16(fn(record)) : 1;
  CloseSession(record, plugin);
  ReleasePluginRecord(plugin, 1);
  record->PluginRecord = nullptr;
  return answer;
}

// The property-sheet call's info (PROPSHEETUI_INFO) and the property header
// its initial parameter points to; only these fields are read.
struct SheetInfo {
  WORD cbSize;
  WORD Version;
  WORD Flags;
  WORD Reason;
  HANDLE hComPropSheet;
  void* pfnComPropSheet;
  LONG_PTR lParamInit;
  ULONG_PTR UserData;
  ULONG_PTR Result;
};
static_assert(offsetof(SheetInfo, Reason) == 6);
static_assert(offsetof(SheetInfo, lParamInit) == 24);
struct PropertyHeader {
  WORD cbSize;
  WORD Flags;
  HANDLE hPrinter;
  const WCHAR* pszPrinterName;
};
static_assert(offsetof(PropertyHeader, pszPrinterName) == 16);

// The number of whole property pages the plug-in's block really holds: never
// more than it said, none when the pages are not in a global block.
constexpr size_t kPropertyPageSize = 88;
int CheckedPageCount(void* pages, int count) {
  if (pages == nullptr || count <= 0) return 0;
  HGLOBAL block = GlobalHandle(pages);
  if (block == nullptr) return 0;
  const size_t whole = GlobalSize(block) / kPropertyPageSize;
  return static_cast<size_t>(count) > whole ? static_cast<int>(whole) : count;
}

constexpr WORD kSheetReasonInit = 0;
constexpr WORD kSheetReasonDestroy = 2;

// The plug-in references of the open sheets of one forwarder: one per sheet,
// taken at its INIT and given back at its DESTROY. A sheet is known by its
// info block, which the sheet host hands to every call of that sheet. Sheets
// of one printer share a record (each with its own reference); a record is
// never released for another sheet's sake, so a sheet's later calls always
// find its plug-in loaded.
struct SheetReference {
  const void* sheet;
  OemPluginRecord* record;
};
struct SheetReferences {
  std::mutex lock;
  std::vector<SheetReference> open;
};
SheetReferences g_docSheets;
SheetReferences g_devSheets;

// One more reference on the record an open sheet of `name` holds (the
// sheet's own first), else a record of its own.
OemPluginRecord* TakeSheetReference(SheetReferences& sheets, const void* sheet, const WCHAR* name) {
  {
    std::lock_guard guard(sheets.lock);
    OemPluginRecord* shared = nullptr;
    for (const SheetReference& open : sheets.open) {
      if (!IsPluginRecord(open.record) || !IsSamePrinterName(open.record, name)) continue;
      if (open.sheet == sheet || shared == nullptr) shared = open.record;
    }
    // A held record stays live while the lock is held: only a DESTROY,
    // under the lock, gives a sheet's reference back.
    if (shared != nullptr) return AcquirePluginRecord(nullptr, name, shared);
  }
  return GetPluginRecord(nullptr, name);
}

// Keeps `record` as the sheet's reference until its DESTROY. A sheet that
// is opened again without having been closed gives its old one back.
void KeepSheetReference(SheetReferences& sheets, const void* sheet, OemPluginRecord* record) {
  OemPluginRecord* previous = nullptr;
  {
    std::lock_guard guard(sheets.lock);
    for (SheetReference& open : sheets.open) {
      if (open.sheet != sheet) continue;
      previous = open.record;
      open.record = record;
      break;
    }
    if (previous == nullptr) sheets.open.push_back({sheet, record});
  }
  ReleasePluginRecord(previous, 0);
}

// Gives the sheet's reference back (DESTROY).
void DropSheetReference(SheetReferences& sheets, const void* sheet) {
  OemPluginRecord* record = nullptr;
  {
    std::lock_guard guard(sheets.lock);
    for (auto it = sheets.open.begin(); it != sheets.open.end(); ++it) {
      if (it->sheet != sheet) continue;
      record = it->record;
      sheets.open.erase(it);
      break;
    }
  }
  ReleasePluginRecord(record, 0);
}

LONG ForwardPropertySheets(PluginSlot slot, SheetReferences& sheets, void* info,
                           LONG_PTR parameter) {
  const auto* sheet = static_cast<const SheetInfo*>(info);
  const auto* header = reinterpret_cast<const PropertyHeader*>(
      sheet != nullptr ? sheet->lParamInit : parameter);
  const WCHAR* name = header != nullptr ? header->pszPrinterName : nullptr;
  if (name == nullptr || name[0] == 0) return -1;
  // The call's own reference; without a sheet nothing is kept.
  OemPluginRecord* plugin =
      sheet != nullptr ? TakeSheetReference(sheets, sheet, name) : GetPluginRecord(nullptr, name);
  const WORD reason = sheet != nullptr ? sheet->Reason : 0xFFFF;
  const auto fn =
      plugin != nullptr ? PluginEntry<PluginDocumentPropertySheetsFn>(plugin, slot) : nullptr;
  LONG answer = -1;
  if (fn != nullptr) answer = fn(info, parameter);
  if (sheet != nullptr && reason == kSheetReasonInit && fn != nullptr) {
    // The sheet's reference, until DESTROY (which the host calls after a
    // failed INIT too).
    KeepSheetReference(sheets, sheet, plugin);
    return answer;
  }
  ReleasePluginRecord(plugin, 0);
  if (sheet != nullptr && reason == kSheetReasonDestroy) DropSheetReference(sheets, sheet);
  return answer;
}

}  // namespace

// ---- data sizes and the plug-in's data ----

int OEMGetCustDataSize(const WCHAR* printerName) {
  HeldRecord plugin(GetPluginRecord(nullptr, printerName));
  if (!plugin) return -1;
  const auto fn = plugin.entry<OemGetCustDataSizeFn>(kSlotGetCustDataSize);
  return fn != nullptr ? fn() : 0;
}

int OEMGetCustDataSizeEx(const WCHAR* printerName, HANDLE printer) {
  HeldRecord plugin(GetPluginRecord(nullptr, printerName));
  if (!plugin) return -1;
  const auto fn = plugin.entry<OemGetCustDataSizeExFn>(kSlotGetCustDataSizeEx);
  return fn != nullptr ? fn(printerName, printer) : 0;
}

int OEMTotalDevmodeSize(const WCHAR* printerName, HANDLE printer) {
  const int size = OEMGetCustDataSize(printerName);
  if (size < 0) return 0;
  const int sizeEx = OEMGetCustDataSizeEx(printerName, printer);
  if (sizeEx < 0) return 0;
  const long long total = static_cast<long long>(DriverDevmodeSize) + size + sizeEx;
  return total > kMaxDevmodeTotal ? 0 : static_cast<int>(total);
}

int OEMInitCustData(DriverDevmode* record) {
  if (!IsOwnRecord(record)) return 0;
  HeldRecord plugin(AcquirePluginRecord(record, nullptr, nullptr));
  if (!plugin) return 0;
  AttachDescriptionData(record);
  if (const auto ex = plugin.entry<OemInitCustDataExFn>(kSlotInitCustDataEx))
    return ex(record, LibraryModuleInstance());
  if (const auto init = plugin.entry<OemInitCustDataFn>(kSlotInitCustData)) return init(record);
  return 1;
}

int OEMReadCustData(DriverDevmode* record) {
  if (!IsOwnRecord(record)) return 0;
  return CallInSavedSession<OemReadCustDataFn>(record, kSlotReadCustData, kSessionReadData, 1);
}

int OEMWriteCustData(DriverDevmode* record) {
  if (!IsOwnRecord(record)) return 0;
  return CallInSavedSession<OemWriteCustDataFn>(record, kSlotWriteCustData, kSessionWriteData, 1);
}

int OEMUpdateCustData(DriverDevmode* record, LONG_PTR value) {
  if (record == nullptr) return 0;
  HeldRecord plugin(AcquirePluginRecord(record, nullptr, nullptr));
  if (!plugin) return 0;
  const auto fn = plugin.entry<OemUpdateCustDataFn>(kSlotUpdateCustData);
  if (fn == nullptr) return 0;
  // The session stays open: its value remains in PluginSession.
  if (!OpenSession(record, plugin.get(), LibraryModuleInstance(), kSessionReadData, false))
    return 0;
  return fn(record, value);
}

int OEMReadFontSubs(DriverDevmode*, FontSubstTable*) { return -1; }
int OEMWriteFontSubs(DriverDevmode*, FontSubstTable*) { return -1; }

// ---- capabilities, installation, deletion ----

int OEMDevCaps(HANDLE printer, const WCHAR* deviceName, int capability, void* output,
               DriverDevmode* record, int* result) {
  if (result != nullptr) *result = 0;
  if (record == nullptr || result == nullptr) return -1;
  HeldRecord plugin(AcquirePluginRecord(record, nullptr, nullptr));
  if (!plugin) return -1;
  const auto fn = plugin.entry<OemDevCapsFn>(kSlotDevCaps);
  if (fn == nullptr) return -1;
  return fn(printer, deviceName, static_cast<WORD>(capability), output, record, result);
}

int OEMDevInstall(DriverDevmode* record, const WCHAR* printerName, HANDLE, HMODULE instance) {
  if (record == nullptr) return 0;
  HeldRecord plugin(AcquirePluginRecord(record, printerName, nullptr));
  if (!plugin) return 0;
  const auto fn = plugin.entry<OemDevInstallFn>(kSlotDevInstall);
  if (fn == nullptr) return 1;
  // The installation session stays open.
  if (!OpenSession(record, plugin.get(), instance, kSessionInstall, false)) return 0;
  return fn(record, 0, plugin.get()->PrinterName, 0, 0, 0);
}

int OEMDevDelete(const WCHAR* printerName, int event, DWORD flags, LONG_PTR value) {
  HeldRecord plugin(GetPluginRecord(nullptr, printerName));
  if (!plugin) return 0;
  const auto fn = plugin.entry<OemDevDeleteFn>(kSlotDevDelete);
  return fn != nullptr ? fn(printerName, event, flags, value) : 1;
}

// ---- property sheets ----

int OEMQuorbixUI(const WCHAR* printerName) {
  HeldRecord plugin(GetPluginRecord(nullptr, printerName));
  if (!plugin) return 0;
  return plugin.entry<OemGetPropertyPagesFn>(kSlotGetPropertyPages) != nullptr ? 1 : 0;
}

int OEMGetPropertyPages(DriverDevmode* record, const WCHAR* printerName, HMODULE instance,
                        int reason, void** pages, int* count) {
  if (record == nullptr || pages == nullptr || count == nullptr) return 0;
  *pages = nullptr;
  *count = 0;
  OemPluginRecord* plugin = AcquirePluginRecord(record, printerName, record->PluginRecord);
  if (plugin == nullptr) return 0;
  record->PluginRecord = plugin;
  if (!OpenSession(record, plugin, instance, reason, false)) {
    ReleasePluginRecord(plugin, 1);
    record->PluginRecord = nullptr;
    return 0;
  }
  if (const auto initUi = PluginEntry<OemInitUIDataFn>(plugin, kSlotInitUIData)) initUi(record);
  int answer = 0;
  if (const auto fn = PluginEntry<OemGetPropertyPagesFn>(plugin, kSlotGetPropertyPages))
    answer = fn(record, pages, count);
  *count = CheckedPageCount(*pages, *count);
  // Pages that are no global block are not handed on: the caller frees what
  // it is given through its handle.
  if (*count == 0 && *pages != nullptr && GlobalHandle(*pages) == nullptr) *pages = nullptr;
  const auto end = PluginEntry<OemEndSessionFn>(plugin, kSlotEndSession);
  if (end == nullptr || (answer != 0 && *count > 0)) return answer;
  EndPluginSession(record, plugin);
  record->PluginSession = 0;
  ReleasePluginRecord(plugin, 1);
  record->PluginRecord = nullptr;
  // No pages are handed on, so none are left for the caller to free.
  if (*pages != nullptr && GlobalHandle(*pages) != nullptr) FreeLockedBlock(*pages);
  *pages = nullptr;
  *count = 0;
  return 0;
}

int OEMEndSession(DriverDevmode* record) {
  if (record == nullptr) return 0;
  OemPluginRecord* kept = IsPluginRecord(record->PluginRecord) ? record->PluginRecord : nullptr;
  HeldRecord held(kept == nullptr ? AcquirePluginRecord(record, nullptr, nullptr) : nullptr);
  const OemPluginRecord* plugin = kept != nullptr ? kept : held.get();
  // A session began only when its value is still there.
  if (plugin != nullptr && record->PluginSession != 0) EndPluginSession(record, plugin);
  record->PluginSession = 0;
  ReleasePluginRecord(kept, 1);
  record->PluginRecord = nullptr;
  return plugin != nullptr ? 1 : 0;
}

LONG OEMDocPropSheets(void* info, LONG_PTR parameter) {
  return ForwardPropertySheets(kSlotDocumentPropertySheets, g_docSheets, info, parameter);
}

LONG OEMDevPropSheets(void* info, LONG_PTR parameter) {
  return ForwardPropertySheets(kSlotDevicePropertySheets, g_devSheets, info, parameter);
}

// ---- description ----

namespace {

// The description load and the plug-in's own OEMGetConfig.
int LoadConfig(DriverDevmode* record, LONG_PTR value) {
  if (record == nullptr) return 0;
  HeldRecord plugin(AcquirePluginRecord(record, nullptr, nullptr));
  if (!plugin) return 0;
  WCHAR name[MAX_PATH + 1];
  if (GetSettingsPrinterName(record, name, MAX_PATH + 1) == 0) return 0;
  HGLOBAL block = ResetDescriptionData();
  const int loaded =
      block != nullptr ? LoadDescription(block, record->PrinterHandle, name, &record->CacheFlags) : 0;
  record->DescriptionHandle = block;
  // A failed load is never reported as a loaded description, whatever the
  // plug-in would say.
  if (!loaded) return 0;
  const auto fn = plugin.entry<OemGetConfigFn>(kSlotGetConfig);
  return fn != nullptr ? fn(record, value) : 1;
}

}  // namespace

int OEMGetConfig(DriverDevmode* record, LONG_PTR value) {
  const int answer = LoadConfig(record, value);
  // A description that was built but could not be stored leaves the reason
  // as the last error, past the plug-in and the record's release.
  if (const DWORD storeError = LastDescriptionStoreError(); answer == 1 && storeError != 0)
    SetLastError(storeError);
  return answer;
}

int OEMGetConfigEx(DriverDevmode*, LONG_PTR) { return 0; }

int OEMBidiGetPrinterData(DriverDevmode* record, LONG_PTR value) {
  if (record == nullptr) return 0;
  HeldRecord plugin(AcquirePluginRecord(record, nullptr, nullptr));
  if (!plugin) return 0;
  const auto fn = plugin.entry<OemBidiGetPrinterDataFn>(kSlotBidiGetPrinterData);
  return fn != nullptr ? fn(record, value) : 0;
}

// ---- job headers ----

int OEMPJLCustJobHeader(DriverDevmode* record) {
  return CallHeaderHook(record, kSlotPJLCustJobHeader, kSlotPJLCustJobHeaderOld);
}
int OEMPDLCustJobHeader(DriverDevmode* record) {
  return CallHeaderHook(record, kSlotPDLCustJobHeader, kSlotPCLCustJobHeaderOld);
}
int OEMPDLCustPageHeader(DriverDevmode* record) {
  return CallHeaderHook(record, kSlotPDLCustPageHeader, kSlotPCLCustPageHeaderOld);
}
int OEMPJLCustJobFooter(DriverDevmode* record) {
  return CallHeaderHook(record, kSlotPJLCustJobFooter, kSlotPJLCustJobFooterOld);
}

// ---- the document ----

int OEMStartDoc(DriverDevmode* record, const WCHAR* documentName) {
  if (record == nullptr) return 0;
  OemPluginRecord* plugin = AcquirePluginRecord(record, nullptr, record->PluginRecord);
  if (plugin == nullptr) return 0;
  record->PluginRecord = plugin;
  if (!OpenSession(record, plugin, LibraryModuleInstance(), kSessionStartDoc, true)) {
    ReleasePluginRecord(plugin, 1);
    record->PluginRecord = nullptr;
    return 0;
  }
  const auto fn = PluginEntry<OemStartDocFn>(plugin, kSlotStartDoc);
  return fn != nullptr ? Answer16(fn(record, documentName)) : 1;
}

int OEMEndDoc(DriverDevmode* record) { return EndDocument(record, kSlotEndDoc); }
int OEMAbortDoc(DriverDevmode* record) { return EndDocument(record, kSlotAbortDoc); }

int OEMDocumentEvent(HANDLE printer, HDC dc, int escape, DWORD inputSize, void* input,
                     DWORD outputSize, void* output, const WCHAR* printerName) {
  // The settings record of the event: the one handed to the application
  // (pre events) or handed before (post events).
  DriverDevmode* record = nullptr;
  if (escape == 1 || escape == 3) record = static_cast<DriverDevmode*>(output);
  if (escape == 2 || escape == 4) record = static_cast<DriverDevmode*>(input);
  if (!IsOwnRecord(record)) record = nullptr;
  if (record == nullptr && (printerName == nullptr || printerName[0] == 0)) return 0;
  OemPluginRecord* plugin = record != nullptr ? AcquirePluginRecord(record, nullptr, nullptr)
                                              : GetPluginRecord(nullptr, printerName);
  if (plugin == nullptr) return 0;
  const auto fn = PluginEntry<OemDocumentEventFn>(plugin, kSlotDocumentEvent);
  int answer = 0;
  if (fn != nullptr) {
    if (record == nullptr) {
      answer = Answer16(fn(printer, dc, escape, inputSize, input, outputSize, output));
    } else {
      record->PluginRecord = plugin;
      if (OpenSession(record, plugin, LibraryModuleInstance(), kSessionStartDoc, true)) {
        answer = Answer16(fn(printer, dc, escape, inputSize, input, outputSize, output));
        CloseSession(record, plugin);
      }
    }
  }
  ReleasePluginRecord(plugin, 0);
  if (record != nullptr) record->PluginRecord = nullptr;
  return answer;
}

int OEMEnable(const WCHAR* printerName, OemPluginRecord** record) {
  if (record == nullptr) return 0;
  *record = GetPluginRecord(nullptr, printerName);
  return *record != nullptr ? 1 : 0;
}

int OEMDisable(OemPluginRecord** record) {
  if (record == nullptr || *record == nullptr) return 0;
  ReleasePluginRecord(*record, 1);
  *record = nullptr;
  return 1;
}

// ---- watermarks, insert pages and the rest ----

int OEMGetWmarkParams(DriverDevmode* record, int number, WCHAR* text, WCHAR* face, int* flags,
                      int* weight, int* size, int* angle, int* red, int* green, int* blue,
                      int* x, int* y, int* style) {
  if (record == nullptr || number == 0) return 0;
  HeldRecord plugin(AcquirePluginRecord(record, nullptr, nullptr));
  if (!plugin) return 0;
  int answer = 0;
  if (const auto ex = plugin.entry<OemGetWmarkParamsExFn>(kSlotGetWmarkParamsEx)) {
    answer = ex(record, number, text, face, flags, weight, size, angle, red, green, blue, x, y,
                style);
  } else if (const auto old = plugin.entry<OemGetWmarkParamsFn>(kSlotGetWmarkParams)) {
    answer = old(record, number, text, face, flags, size, angle, red, green, blue, x, y, style);
    if (weight != nullptr) *weight = -1;  // the older entry knows no weight
  } else {
    return 0;
  }
  // The texts stay terminated within their buffers whatever the plug-in wrote.
  if (text != nullptr) text[50] = 0;
  if (face != nullptr) face[32] = 0;
  return answer;
}

int OEMGetIPPInfo(DriverDevmode* record, int enumeration, int* page, int* tray, int* option,
                  int* count) {
  if (record == nullptr) return 0;
  HeldRecord plugin(AcquirePluginRecord(record, nullptr, nullptr));
  if (!plugin) return 0;
  const auto fn = plugin.entry<OemGetIPPInfoFn>(kSlotGetIPPInfo);
  return fn != nullptr ? fn(record, enumeration, page, tray, option, count) : 0;
}

int OEMGetDiskFontList(DriverDevmode*, void*) { return 0; }
int OEMSetQZVList(DriverDevmode*, void*) { return 1; }
