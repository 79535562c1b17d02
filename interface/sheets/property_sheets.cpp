// The document and device property sheets.
#include "interface/sheets/property_sheets.h"

#include <algorithm>
#include <cstring>

#include "interface/events/printer_events.h"
#include "interface/settings/devmode_convert.h"
#include "interface/settings/devmode_merge.h"
#include "interface/settings/stored_devmode.h"
#include "library/plugin/oem_bridge.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "library/system/memblock.h"
#include "library/system/sysutil.h"

namespace {

constexpr LONG kFailed = -1;
// Kind 2 of MergeDevmode: the caller's private part is merged as well as the public one.
constexpr int kMergeForCaller = 2;
constexpr int kModeNormal = 0;
constexpr int kModeDefaults = 4;
constexpr int kModeDevice = 1;
constexpr int kOsKindWindows2000 = 8;
// The device sheet compares the whole DialogState with this value, while the document sheet tests
// only the bit below. A document sheet in defaults mode also carries 0x8000, so its committed
// state is 0x8001 and would fail a plain comparison with 1.
constexpr LONG kDialogCommitted = 1;
constexpr LONG kDialogCommittedBit = 0x1;
constexpr LONG kDialogEditModeBit = 0x8000;
constexpr WORD kHeaderFlags = PSUIHDRF_PROPTITLE | PSUIHDRF_NOAPPLYNOW;
constexpr size_t kPageSize = sizeof(PROPSHEETPAGEW);
constexpr size_t kNameChars = MAX_PATH + 1;
constexpr WCHAR kShellName[] = u"Explorer.exe";

// The printer name of the handle the sheet was opened for, one buffer per
// sheet kind: the title and the plug-in's name point into it while the sheet
// is open.
WCHAR g_documentPrinterName[kNameChars];
WCHAR g_devicePrinterName[kNameChars];

// `buffer` must hold kNameChars characters. The last one is forced to zero, so the text is
// terminated whatever the call wrote, and an empty name counts as a failure.
bool ReadPrinterName(HANDLE printer, WCHAR* buffer) {
  buffer[0] = 0;
  if (!GetPrinterNameFromHandle(printer, buffer, kNameChars)) return false;
  buffer[kNameChars - 1] = 0;
  return buffer[0] != 0;
}

size_t Extent(const DriverDevmode* record) { return DevmodeExtent(&record->Public); }

// A byte range within DriverDevmode, counted from the start of the record.
struct RuntimeRange {
  size_t offset, size;
};
// Run-time fields: the font-substitution state, the mono override, the
// plug-in session values and the whole run-time block.
constexpr RuntimeRange kRuntimeRanges[] = {
    {offsetof(DriverDevmode, FontSubstReady), 1},
    {offsetof(DriverDevmode, SubstPrinterFontCount), 4},
    {offsetof(DriverDevmode, MonoOverride), 1},
    {offsetof(DriverDevmode, PluginSession), 8},
    {offsetof(DriverDevmode, Reserved620),
     offsetof(DriverDevmode, EndHeader) - offsetof(DriverDevmode, Reserved620)},
};

// ---- document sheets ----

// Whether the header's output record can take the working record: its
// stated room, or its own sizes when no room is stated.
size_t OutputRoom(const DOCUMENTPROPERTYHEADER* header) {
  if (header->pdmOut == nullptr) return 0;
  return header->cbOut != 0 ? header->cbOut : DevmodeExtent(header->pdmOut);
}

// The call without a sheet. With a mode and an output record it merges the input and copies the
// result out, answering 1. Otherwise it is a size query, answered both as the return value and in
// cbOut. A mode such as DM_MODIFY alone still merges, which checks that settings can be had, but
// writes nothing.
LONG DocumentPropertiesWithoutUI(DOCUMENTPROPERTYHEADER* header, const WCHAR* name) {
  if (header->fMode != 0 && header->pdmOut != nullptr) {
    DriverDevmode* working = GetDocumentSheetDevmode(header->hPrinter, header->pdmIn, name);
    if (working == nullptr) return kFailed;
    LONG answer = 1;
    // Only within the room the caller states: an output smaller than the
    // record gets nothing rather than a part.
    if ((header->fMode & (DM_UPDATE | DM_COPY)) != 0 &&
        !CopyDevmodeToCaller(working, nullptr, header->pdmOut, header->cbOut))
      answer = kFailed;
    FreeDevmodeCopy(working);
    return answer;
  }
  const int size = OEMTotalDevmodeSize(name, header->hPrinter);
  if (size <= 0) return kFailed;
  header->cbOut = static_cast<DWORD>(size);
  return size;
}

LONG DocumentSheetInit(PROPSHEETUI_INFO* info, DOCUMENTPROPERTYHEADER* header, const WCHAR* name,
                       int mode) {
  // The working record belongs to the sheet from here on. It travels in UserData between calls and
  // is freed by DocumentSheetDestroy.
  DriverDevmode* working = GetDocumentSheetDevmode(header->hPrinter, header->pdmIn, name);
  if (working == nullptr) return kFailed;
  // The output becomes the commit target only when the whole working record fits. With an extent
  // of 1220, a cbOut of 1000 leaves the target null, and the result can then reach the caller only
  // through the copy made at SET_RESULT.
  working->CommitTarget = nullptr;
  if (header->pdmOut != nullptr && header->pdmOut != &working->Public &&
      OutputRoom(header) >= Extent(working))
    working->CommitTarget = reinterpret_cast<DriverDevmode*>(header->pdmOut);
  RegisterJobProcessor(header->hPrinter, working, 0);
  AddDocumentPropertyPages(working, name, info->hComPropSheet, info->pfnComPropSheet, mode);
  // Set after the pages are added, as a bit beside the others, so the committed bit can still be
  // set and tested on its own.
  if (mode == kModeDefaults) working->DialogState |= kDialogEditModeBit;
  info->UserData = reinterpret_cast<ULONG_PTR>(working);
  info->Result = 0;
  return 1;
}

// Ends the plug-in session, reports the result, stores the plug-in's data if the settings changed,
// finishes the caller's output and frees the working record. The order matters: each step before
// the last still reads the working record.
LONG DocumentSheetDestroy(PROPSHEETUI_INFO* info, DOCUMENTPROPERTYHEADER* header,
                          DriverDevmode* working, const WCHAR* name) {
  OEMEndSession(working);
  const bool committed = (working->DialogState & kDialogCommittedBit) != 0;
  // The result becomes OK only for a committed sheet whose caller asked for output; otherwise the
  // one recorded at SET_RESULT stands.
  if ((header->fMode & (DM_COPY | DM_MODIFY)) != 0 && header->pdmOut != nullptr && committed)
    info->Result = CPSUI_OK;
  if (info->pfnComPropSheet != nullptr)
    info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_RESULT,
                          reinterpret_cast<LONG_PTR>(info->hComPropSheet),
                          static_cast<LONG_PTR>(info->Result));
  // A later call for this sheet then stops at the null test in DocumentSheet instead of reaching
  // the freed record.
  info->UserData = 0;
  if (committed) {
    // A fresh copy of the printer's settings, read only to compare change counters. Equal counters
    // mean there is nothing new to write, so the plug-in data and job processor are left alone.
    DriverDevmode* current = GetPrinterDevmode(header->hPrinter, nullptr, name);
    if (current != nullptr) {
      if (current->ChangeCounter != working->ChangeCounter) {
        OEMWriteCustData(working);
        RegisterJobProcessor(working->PrinterHandle, working, 1);
      }
      FreeDevmodeCopy(current);
    }
  }
  // The caller's output took the plug-in's commits as they were, handles
  // and all; it leaves with none.
  if (working->CommitTarget != nullptr &&
      working->CommitTarget == reinterpret_cast<DriverDevmode*>(header->pdmOut)) {
    // Reached only while the output is still the commit target. A successful copy at SET_RESULT
    // has already nulled that pointer. The checksums come second so that they are taken over the
    // cleared bytes.
    ClearRecordRuntimeBytes(working->CommitTarget);
    UpdateDevmodeChecksums(working->CommitTarget);
  }
  FreeDevmodeCopy(working);
  return 1;
}

// ---- device sheets ----

LONG DeviceSheetInit(PROPSHEETUI_INFO* info, DEVICEPROPERTYHEADER* header, const WCHAR* name) {
  // The sheet edits its own copy of the settings. The snapshot is what later tells its changes
  // from those made elsewhere meanwhile.
  DriverDevmode* working = GetPrinterDevmode(header->hPrinter, nullptr, name);
  if (working == nullptr) return kFailed;
  // A null snapshot does not stop the sheet from opening. DeviceSheetDestroy then skips the merge
  // and, after a commit, saves the working record itself.
  working->CommitTarget = MakeDeviceSheetSnapshot(working);
  RegisterJobProcessor(header->hPrinter, working, 0);
  working->PluginData =
      Extent(working) > DriverDevmodeSize ? reinterpret_cast<BYTE*>(working) + DriverDevmodeSize : nullptr;
  // Stored before the pages are added, so the destroy call can find and free the record from this
  // point on.
  info->UserData = reinterpret_cast<ULONG_PTR>(working);
  return AddDevicePropertyPages(working, name, info->hComPropSheet, info->pfnComPropSheet) ? 1
                                                                                          : kFailed;
}

LONG DeviceSheetDestroy(PROPSHEETUI_INFO* info, DEVICEPROPERTYHEADER* header, const WCHAR* name) {
  auto* working = reinterpret_cast<DriverDevmode*>(info->UserData);
  // No record was set up, or it has already been freed, so there is nothing to undo and the call
  // succeeds.
  if (working == nullptr) return 1;
  OEMEndSession(working);
  const bool committed = working->DialogState == kDialogCommitted;
  // The snapshot is a separate block that is freed below, so it is taken off the record first and
  // no pointer to it stays behind.
  DriverDevmode* snapshot = working->CommitTarget;
  working->CommitTarget = nullptr;
  if (committed && snapshot != nullptr) {
    // The settings are read again instead of saving the working copy. Only the bytes the sheet
    // changed are laid over them, so changes stored by others while it was open survive.
    DriverDevmode* current = GetPrinterDevmode(header->hPrinter, nullptr, name);
    if (current != nullptr) {
      MergeDeviceSheetCommit(snapshot, Extent(working), current);
      // The merged record replaces the working one, and its state is what the save below tests, so
      // the committed state has to move with it.
      current->DialogState = working->DialogState;
      FreeDevmodeCopy(working);
      working = current;
    }
  }
  // One call frees both halves, since they were allocated as a single block.
  FreeLockedBlock(snapshot);
  if (working->DialogState == kDialogCommitted) SavePrinterDefaultDevmode(header->hPrinter, working);
  // Whatever the outcome, the port the printer had when its sheet closed.
  SaveOldPort(header->hPrinter);
  info->UserData = 0;
  FreeDevmodeCopy(working);
  return 1;
}

LONG FillInfoHeader(LONG_PTR parameter, WCHAR* name) {
  auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(parameter);
  if (header == nullptr) return kFailed;
  header->Flags = kHeaderFlags;
  header->pTitle = name;
  header->hInst = LibraryModuleInstance();
  return 1;
}

// A missing result record counts as a cancel, so nothing is copied out for it.
LONG ReportedResult(LONG_PTR parameter) {
  const auto* result = reinterpret_cast<const SETRESULT_INFO*>(parameter);
  return result != nullptr ? static_cast<LONG>(result->Result) : CPSUI_CANCEL;
}

// The document sheet for one reason, with the printer name read.
LONG DocumentSheet(PROPSHEETUI_INFO* info, LONG_PTR parameter, DOCUMENTPROPERTYHEADER* header,
                   WCHAR* name) {
  if (info == nullptr) return DocumentPropertiesWithoutUI(header, name);
  // When the plug-in shows its own sheets it gets each reason, INIT and DESTROY included. This
  // test must come before UserData is read, because UserData is then not a record of ours.
  if (!OEMQuorbixUI(name)) return OEMDocPropSheets(info, parameter);
  // INIT is handled ahead of the null test below, because it is the call that fills UserData.
  if (info->Reason == PROPSHEETUI_REASON_INIT)
    return DocumentSheetInit(info, header, name, GetPropertySheetMode(header));
  auto* working = reinterpret_cast<DriverDevmode*>(info->UserData);
  if (working == nullptr) return kFailed;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_GET_INFO_HEADER: return FillInfoHeader(parameter, name);
    case PROPSHEETUI_REASON_SET_RESULT: {
      const LONG result = ReportedResult(parameter);
      // Only an OK result is copied out. An output accepted as commit target was measured at INIT,
      // so the working extent is passed as its room. That matters when cbOut is 0: an output whose
      // own sizes gave 1220 bytes would otherwise be passed with a room of 0.
      if (result == CPSUI_OK && (header->fMode & (DM_UPDATE | DM_COPY)) != 0) {
        // A room stated, or the output already accepted as commit target.
        const bool accepted = working->CommitTarget != nullptr &&
                              working->CommitTarget == reinterpret_cast<DriverDevmode*>(header->pdmOut);
        // The pages changed the working record through the settings exports,
        // which leave its checksums to its owner; a copy in the caller's
        // shape takes only blocks whose checksums hold.
        UpdateDevmodeChecksums(working);
        // The caller's record in the caller's own version and sizes. The
        // output then holds the sheet's result as it leaves the process, so
        // no later commit writes the working record's shape over it.
        if (CopyDevmodeToCaller(working, header->pdmIn, header->pdmOut,
                                accepted ? Extent(working) : header->cbOut))
          working->CommitTarget = nullptr;
      }
      info->Result = static_cast<ULONG_PTR>(result);
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY: return DocumentSheetDestroy(info, header, working, name);
    default: return kFailed;
  }
}

}  // namespace

bool IsRuntimeDevmodeByte(size_t offset) {
  // One unsigned comparison tests both ends of a range. For a range of 4 bytes at offset 100,
  // offset 103 gives 3 and matches, 104 gives 4 and does not, and 99 wraps to a huge value and
  // does not.
  for (const RuntimeRange& range : kRuntimeRanges)
    if (offset - range.offset < range.size) return true;
  return false;
}

// Writes by fixed offsets, so the block must hold a whole DriverDevmode. The pointers in these
// ranges are dropped without freeing what they name.
void ClearRecordRuntimeBytes(DriverDevmode* record) {
  if (record == nullptr) return;
  auto* bytes = reinterpret_cast<BYTE*>(record);
  for (const RuntimeRange& range : kRuntimeRanges) std::memset(bytes + range.offset, 0, range.size);
}

// Two equal copies in one block: commits go to the first, and the second stays as the state when
// the sheet opened. With an extent of 1220 the block has 2440 bytes and the second copy starts at
// byte 1220.
DriverDevmode* MakeDeviceSheetSnapshot(const DriverDevmode* working) {
  if (working == nullptr) return nullptr;
  const size_t extent = Extent(working);
  auto* block = static_cast<BYTE*>(AllocLockedBlock(2 * extent));
  if (block == nullptr) return nullptr;
  for (size_t half = 0; half < 2; ++half) {
    auto* copy = reinterpret_cast<DriverDevmode*>(block + half * extent);
    std::memcpy(copy, working, extent);
    // These pointers belong to the working record, so neither copy may keep them. Being null in
    // both halves, they also do not show up as a difference in the merge.
    copy->LongPrinterName = nullptr;
    copy->PluginData = nullptr;
    copy->CommitTarget = nullptr;
    copy->PluginRecord = nullptr;
  }
  return reinterpret_cast<DriverDevmode*>(block);
}

// `extent` must be the one the snapshot was made with, since it locates the second half. The
// working record's dmSize and dmDriverExtra must therefore stay the same while the sheet is open.
void MergeDeviceSheetCommit(const DriverDevmode* snapshot, size_t extent, DriverDevmode* current) {
  if (snapshot == nullptr || current == nullptr) return;
  const auto* committed = reinterpret_cast<const BYTE*>(snapshot);
  const BYTE* base = committed + extent;
  auto* out = reinterpret_cast<BYTE*>(current);
  // The current record may be shorter than the snapshot; bytes beyond its end are not written.
  const size_t n = std::min(extent, Extent(current));
  // Compares byte by byte. If dmCopies went from 1 to 3, only its low byte differs and is copied,
  // while an untouched paper size keeps the value in the current record.
  for (size_t i = 0; i < n; ++i)
    if (!IsRuntimeDevmodeByte(i) && committed[i] != base[i]) out[i] = committed[i];
  UpdateDevmodeChecksums(current);
}

// Defaults mode is chosen when the caller edits user defaults, or when the process is the shell.
// On OS kind 8 the DM_USER_DEFAULT flag is not taken as the answer and the process name decides.
int GetPropertySheetMode(const DOCUMENTPROPERTYHEADER* header) {
  if (header == nullptr) return kModeNormal;
  if ((header->fMode & DM_USER_DEFAULT) != 0 && GetOsKind() != kOsKindWindows2000)
    return kModeDefaults;
  WCHAR path[kNameChars] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, kNameChars);
  // A length that fills the buffer means the path was cut off, so its last part cannot be compared
  // and the mode stays normal.
  if (n == 0 || n >= kNameChars) return kModeNormal;
  // Ends just after the last separator: C:\Windows\explorer.exe leaves explorer.exe, which matches
  // below because case is ignored.
  const WCHAR* file = path;
  for (const WCHAR* at = path; *at != 0; ++at)
    if (*at == u'\\' || *at == u'/') file = at + 1;
  return lstrcmpiW(file, kShellName) == 0 ? kModeDefaults : kModeNormal;
}

// The result is a new record the caller frees with FreeDevmodeCopy, or null.
DriverDevmode* GetDocumentSheetDevmode(HANDLE printer, DEVMODEW* devmode, const WCHAR* printerName) {
  return MergeDevmode(devmode, printer, printerName, kMergeForCaller, nullptr);
}

namespace {

// The plug-in's pages for the working record; each handed to `hand`, then
// the page block freed.
template <typename Hand>
void HandOnPages(DriverDevmode* working, const WCHAR* printerName, int mode, Hand hand) {
  // The description is attached before the plug-in is asked for its pages. Both outputs start
  // empty, so a plug-in that sets neither yields no pages.
  AttachDescriptionData(working);
  void* pages = nullptr;
  int count = 0;
  OEMGetPropertyPages(working, printerName, LibraryModuleInstance(), mode, &pages, &count);
  for (int i = 0; pages != nullptr && i < count; ++i)
    hand(static_cast<BYTE*>(pages) + static_cast<size_t>(i) * kPageSize);
  // The pages lie back to back in this one block, so each pointer given to `hand` is valid only
  // during that call.
  if (pages != nullptr) FreeLockedBlock(pages);
}

}  // namespace

// Answers 1 even when there were no pages. With a null callback the pages are still built and
// freed, but none is added.
int AddDocumentPropertyPages(DriverDevmode* working, const WCHAR* printerName, HANDLE sheet,
                             PFNCOMPROPSHEET callback, int mode) {
  HandOnPages(working, printerName, mode, [&](BYTE* page) {
    if (callback != nullptr)
      callback(sheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LONG_PTR>(page), 0);
  });
  return 1;
}

int AddDevicePropertyPages(DriverDevmode* working, const WCHAR* printerName, HANDLE sheet,
                           PFNCOMPROPSHEET callback) {
  HandOnPages(working, printerName, kModeDevice, [&](BYTE* page) {
    // Inserting each page as the last child keeps the plug-in's order. The structure is on the
    // stack and lives only for the callback.
    INSERTPSUIPAGE_INFO insert{sizeof(INSERTPSUIPAGE_INFO), PSUIPAGEINSERT_PROPSHEETPAGE,
                               INSPSUIPAGE_MODE_LAST_CHILD, reinterpret_cast<ULONG_PTR>(page), 0, 0};
    if (callback != nullptr)
      callback(sheet, CPSFUNC_INSERT_PSUIPAGEW, 0, reinterpret_cast<LONG_PTR>(&insert));
  });
  return 1;
}

LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LONG_PTR parameter) {
  // Without `info` there is no sheet, and `parameter` is itself the header. With it, the header is
  // the one the sheet was opened with, and `parameter` belongs to the reason.
  auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info != nullptr ? info->lParamInit
                                                                           : parameter);
  if (header == nullptr || header->cbSize < sizeof(DOCUMENTPROPERTYHEADER)) return kFailed;
  if (!ReadPrinterName(header->hPrinter, g_documentPrinterName)) return kFailed;
  // The header carries the name read from the handle while the call runs, and the caller's own
  // pointer is put back afterwards. If the caller had none, the header keeps pointing to the
  // static buffer.
  LPWSTR callerName = header->pszPrinterName;
  header->pszPrinterName = g_documentPrinterName;
  const LONG answer = DocumentSheet(info, parameter, header, g_documentPrinterName);
  if (callerName != nullptr) header->pszPrinterName = callerName;
  return answer;
}

LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LONG_PTR parameter) {
  // Unlike the document entry, this one has no form without a sheet, so a null `info` is a
  // failure.
  if (info == nullptr) return kFailed;
  auto* header = reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit);
  if (header == nullptr || header->cbSize < sizeof(DEVICEPROPERTYHEADER)) return kFailed;
  if (!ReadPrinterName(header->hPrinter, g_devicePrinterName)) return kFailed;
  // Decided before the switch, so the plug-in's own sheets receive the same reasons from start to
  // end and none of the handlers below sees their UserData.
  if (!OEMQuorbixUI(g_devicePrinterName)) return OEMDevPropSheets(info, parameter);
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: return DeviceSheetInit(info, header, g_devicePrinterName);
    case PROPSHEETUI_REASON_GET_INFO_HEADER: return FillInfoHeader(parameter, g_devicePrinterName);
    case PROPSHEETUI_REASON_SET_RESULT:
      info->Result = static_cast<ULONG_PTR>(ReportedResult(parameter));
      return 1;
    case PROPSHEETUI_REASON_DESTROY: return DeviceSheetDestroy(info, header, g_devicePrinterName);
    default: return kFailed;
  }
}
