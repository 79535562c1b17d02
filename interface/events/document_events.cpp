// Document events: the application's settings merged with the printer's
// before a device context is created or reset.
#include <mutex>
#include <unordered_set>

#include "interface/events/printer_events.h"
#include "interface/settings/devmode_merge.h"
#include "interface/settings/stored_devmode.h"
#include "library/plugin/oem_bridge.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "library/system/sysutil.h"

namespace {

// Handles the spooler's document events by lending out a merged settings record between a pre
// event and its post event. DrvDocumentEvent finds the printer's name and branches on the escape.
// A pre event merges, lets the plug-in adjust the result, then writes checksums and registers the
// pointer in HandedOutRecords. The post event takes the pointer out of that set, shows the record
// to the plug-in and frees it. Other escapes go straight to the plug-in.
constexpr size_t kPrinterNameChars = MAX_PATH;
constexpr int kMergeKind = 2;

// The records a pre event handed out and no post event has freed yet: a
// post event frees only one of these, and each only once, whatever pointer
// the caller hands back.
class HandedOutRecords {
 public:
  void Add(DriverDevmode* record) {
    std::lock_guard guard(lock_);
    records_.insert(record);
  }
  // Test and removal are one erase under the lock, so two post events with the same pointer cannot
  // both get true. The pointer is compared by address and not read through, which lets a stale or
  // foreign value be looked up.
  bool Take(const void* record) {
    std::lock_guard guard(lock_);
    return records_.erase(const_cast<void*>(record)) != 0;
  }

 private:
  std::mutex lock_;
  std::unordered_set<void*> records_;
};

// Built on first use; the language makes that initialisation safe between threads.
HandedOutRecords& HandedOut() {
  static HandedOutRecords records;
  return records;
}

// The application's record of a pre event, or null.
DEVMODEW* ApplicationRecord(int escape, ULONG inputSize, void* input) {
  if (!input) return nullptr;
  // The create event wraps the record pointer in a structure, while the other escape that gets
  // here passes the address of the pointer itself. The two need different size checks.
  if (escape == DOCUMENTEVENT_CREATEDCPRE) {
    if (inputSize < sizeof(DOCEVENT_CREATEDCPRE)) return nullptr;
    return static_cast<DOCEVENT_CREATEDCPRE*>(input)->pdm;
  }
  if (inputSize < sizeof(DEVMODEW*)) return nullptr;
  return *static_cast<DEVMODEW**>(input);
}

int PreEvent(HANDLE printer, HDC dc, int escape, ULONG inputSize, void* input, ULONG outputSize,
             void* output, const WCHAR* name) {
  DEVMODEW* application = ApplicationRecord(escape, inputSize, input);
  // With nothing to merge or no room for the answer, the event succeeds without asking the
  // plug-in.
  if (!application || !output || outputSize < sizeof(DEVMODEW*)) return DOCUMENTEVENT_SUCCESS;
  DriverDevmode* merged = GetEventDevmode(printer, application, name);
  *static_cast<DriverDevmode**>(output) = merged;
  // The plug-in gets the merged record itself in the output position, not the caller's pointer
  // slot, so it can edit the record in place.
  const int answer =
      OEMDocumentEvent(printer, dc, escape, inputSize, input, outputSize, merged, name);
  // The caller's slot is cleared along with the free, so no dangling pointer is left in it. The
  // record was not registered yet, so a later post event cannot free it again.
  if (answer != DOCUMENTEVENT_SUCCESS) {
    FreeDevmodeCopy(merged);
    *static_cast<DriverDevmode**>(output) = nullptr;
    return answer;
  }
  if (merged) {
    // Comes after the plug-in's call because its edits would make earlier checksums stale.
    UpdateDevmodeChecksums(merged);
    HandedOut().Add(merged);
  }
  return DOCUMENTEVENT_SUCCESS;
}

int PostEvent(HANDLE printer, HDC dc, int escape, ULONG inputSize, void* input, ULONG outputSize,
              void* output, const WCHAR* name) {
  DriverDevmode* record =
      input && inputSize >= sizeof(DriverDevmode*) ? *static_cast<DriverDevmode**>(input) : nullptr;
  const bool ours = record && HandedOut().Take(record);
  // An unknown pointer is replaced by null before the plug-in sees it.
  if (!ours) record = nullptr;
  const int answer =
      OEMDocumentEvent(printer, dc, escape, inputSize, record, outputSize, output, name);
  // Freed after the plug-in's call, which still reads the record.
  FreeDevmodeCopy(record);
  return answer;
}

}  // namespace

DriverDevmode* GetEventDevmode(HANDLE printer, DEVMODEW* application, const WCHAR* printerName) {
  DriverDevmode* merged = MergeDevmode(application, printer, printerName, kMergeKind, nullptr);
  SetPluginDataPointer(merged);
  return merged;
}

int DrvDocumentEvent(HANDLE printer, HDC dc, int escape, ULONG inputSize, void* input,
                     ULONG outputSize, void* output) {
  WCHAR name[kPrinterNameChars + 1] = {};
  if (!GetPrinterNameFromHandle(printer, name, kPrinterNameChars + 1)) return DOCUMENTEVENT_FAILURE;
  name[kPrinterNameChars] = 0;
  switch (escape) {
    case DOCUMENTEVENT_CREATEDCPRE:
    case DOCUMENTEVENT_RESETDCPRE:
      return PreEvent(printer, dc, escape, inputSize, input, outputSize, output, name);
    case DOCUMENTEVENT_CREATEDCPOST:
    case DOCUMENTEVENT_RESETDCPOST:
      return PostEvent(printer, dc, escape, inputSize, input, outputSize, output, name);
    default:
      return OEMDocumentEvent(printer, dc, escape, inputSize, input, outputSize, output, name);
  }
}
