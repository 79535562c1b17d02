// The settings exports: numeric settings by identifier, the text settings
// and option lists by the buffer protocol, the plug-in's data and the end of
// a property-sheet dialog.
#include "library/settings/ddi_exports.h"

#include <algorithm>

#include "library/settings/ddi_routines.h"
#include "library/settings/ddi_text.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "library/settings/setting_access.h"
#include "library/settings/setting_ids_high.h"

namespace {

// DialogState values and bits.
constexpr LONG kDialogNoCommit = 0;
constexpr LONG kDialogCommitted = 1;
constexpr LONG kDialogCancelled = 2;  // the no-commit outcome keeps bit 0x2 as 2
constexpr LONG kDialogSavedInEditMode = 3;
constexpr LONG kDialogEditModeBit = 0x8000;

constexpr LONG kOutcomeNoCommit = 0;
constexpr LONG kOutcomeCommit = 1;
constexpr LONG kOutcomeCommitAndSave = 2;

constexpr uint32_t kLastLowSettingId = 118;
constexpr uint32_t kFirstLowSettingId = 9;

// The buffer protocol's step 2: with a buffer the capacity is the length on
// entry and must be positive, and the buffer must be writable for that many
// characters; without one it is a size query.
bool TakeCapacity(WCHAR* buffer, const LONG* length, int* capacity) {
  *capacity = 0;
  if (buffer == nullptr) return true;
  if (*length <= 0 || !IsWritableTextBuffer(buffer, *length)) return false;
  *capacity = *length;
  return true;
}

// The record's commit target, when it can take the whole record: it carries
// this driver's mark and its own extent holds the private part. Null when
// there is no target, and `refused` is set for one that can't be used.
DriverDevmode* UsableCommitTarget(const DriverDevmode* record, bool* refused) {
  DriverDevmode* target = record->CommitTarget;
  *refused = false;
  if (target == nullptr) return nullptr;
  if (target == record || target->PrivateSize != DriverDevmodeSize ||
      DevmodeExtent(&target->Public) < DriverDevmodeSize) {
    *refused = true;
    return nullptr;
  }
  return target;
}

// Copies the record over the target, within both records' extents, and
// marks the target as a committed copy that belongs to nobody's dialog. The
// target keeps its own long printer name and plug-in data pointer: taking
// the record's would leave the target pointing into blocks that the record
// frees (and frees again with the target).
void Commit(const DriverDevmode* record, DriverDevmode* target) {
  const size_t length =
      std::min(DevmodeExtent(&record->Public), DevmodeExtent(&target->Public));
  WCHAR* const ownName = target->LongPrinterName;
  BYTE* const ownData = target->PluginData;
  CopyDevmode(target, record, length);
  target->LongPrinterName = ownName;
  target->PluginData = ownData;
  target->CommitTarget = nullptr;
  target->PluginRecord = nullptr;
  target->ChangeCounter = static_cast<WORD>(target->ChangeCounter + 1);
  UpdateDevmodeChecksums(target);
}

// The keyword exports' text: element `index` of the list's name array, or of
// its display array (then its fallback when that yields nothing).
BOOL OptionText(DriverDevmode* record, DWORD listId, LONG index, WCHAR* buffer, LONG* length,
                bool translation) {
  if (!IsUsableSettingsRecord(record) || length == nullptr || record->DescriptionHandle == nullptr)
    return 0;
  int capacity;
  if (!TakeCapacity(buffer, length, &capacity)) return 0;
  const SettingListArrays* list = FindSettingList(listId);
  if (list == nullptr) return 0;
  AttachedDescription description(record);
  int n = 0;
  if (index >= 0 && index < description.Count(list->countArray)) {
    const int array = translation ? list->displayArray : list->nameArray;
    n = CopyOptionText(description, array, index, false, buffer, capacity);
    if (n == 0 && translation && list->fallbackArray >= 0)
      n = CopyOptionText(description, list->fallbackArray, index, false, buffer, capacity);
  }
  *length = n;
  return n > 0 && (buffer == nullptr || capacity >= n) ? 1 : 0;
}

}  // namespace

// Every export first makes sure the record is this driver's and as long as
// its private part: the fields read here (pointers among them) lie beyond
// the public part, where a foreign or short record holds something else or
// nothing at all.

DWORD DDIGetDWord(DriverDevmode* record, DWORD id) {
  if (!IsUsableSettingsRecord(record)) return kSettingUndefined;
  SettingAnswer answer{false, kSettingUndefined};
  if (id >= kFirstLowSettingId && id <= kLastLowSettingId)
    answer = GetLowSetting(record, id);
  else if (id >= kFirstHighSettingId && id <= kLastHighSettingId)
    answer = GetHighSetting(record, id);
  return answer.found ? answer.value : kSettingUndefined;
}

DWORD DDISetDWord(DriverDevmode* record, DWORD id, LONG value) {
  // A record without this driver's mark may be shorter than the fields a
  // setter writes, so it is refused like a missing one.
  if (!IsUsableSettingsRecord(record)) return 0;
  SettingAnswer answer{false, 0};
  if (id >= kFirstLowSettingId && id <= kLastLowSettingId)
    answer = SetLowSetting(record, id, value);
  else if (id >= kFirstHighSettingId && id <= kLastHighSettingId)
    answer = SetHighSetting(record, id, value);
  return answer.found ? answer.value : 0;
}

BOOL DDIGetString(DriverDevmode* record, DWORD id, WCHAR* buffer, LONG* length) {
  if (!IsUsableSettingsRecord(record) || length == nullptr) return 0;
  int capacity;
  if (!TakeCapacity(buffer, length, &capacity)) return 0;
  const TextAnswer text = ProduceText(record, id, buffer, capacity);
  if (!text.known) return 0;
  *length = text.length;
  return text.fits ? 1 : 0;
}

BOOL DDISetString(DriverDevmode* record, DWORD id, const WCHAR* text, LONG length) {
  (void)record, (void)id, (void)text, (void)length;
  return 0;
}

LONG DDIGetKeywordNumOptions(DriverDevmode* record, DWORD listId) {
  if (!IsUsableSettingsRecord(record) || record->DescriptionHandle == nullptr) return -1;
  const SettingListArrays* list = FindSettingList(listId);
  if (list == nullptr) return -1;
  AttachedDescription description(record);
  return description ? description.Count(list->countArray) : 0;
}

LONG DDIGetKeywordDefaultOption(DriverDevmode* record, DWORD listId) {
  if (!IsUsableSettingsRecord(record) || record->DescriptionHandle == nullptr) return -1;
  const SettingListArrays* list = FindSettingList(listId);
  if (list == nullptr) return -1;
  AttachedDescription description(record);
  return description ? description.DefaultIndex(list->countArray) : -1;
}

BOOL DDIGetKeywordOptionString(DriverDevmode* record, DWORD listId, LONG index, WCHAR* buffer,
                               LONG* length) {
  return OptionText(record, listId, index, buffer, length, false);
}

BOOL DDIGetKeywordOptionTranslation(DriverDevmode* record, DWORD listId, LONG index,
                                    WCHAR* buffer, LONG* length) {
  return OptionText(record, listId, index, buffer, length, true);
}

void** DDIGetCustDataPtr(DriverDevmode* record, void** data) {
  if (data != nullptr) *data = IsUsableSettingsRecord(record) ? record->PluginData : nullptr;
  return data;
}

BOOL DDISetDialogResult(DriverDevmode* record, LONG outcome) {
  if (!IsUsableSettingsRecord(record)) return 0;
  if (outcome != kOutcomeNoCommit && outcome != kOutcomeCommit && outcome != kOutcomeCommitAndSave)
    return 0;
  if (outcome == kOutcomeNoCommit) {
    record->DialogState = (record->DialogState & kDialogCancelled) != 0 ? kDialogCancelled
                                                                        : kDialogNoCommit;
    return 1;
  }
  bool refused = false;
  DriverDevmode* target = UsableCommitTarget(record, &refused);
  // A target that can't take the record is not committed to in part.
  if (refused) return 0;
  if (outcome == kOutcomeCommit) {
    if (target != nullptr) Commit(record, target);
    record->DialogState = kDialogCommitted;
    return 1;
  }
  if (target != nullptr) {
    Commit(record, target);
    if ((record->DialogState & kDialogEditModeBit) != 0) {
      record->DialogState &= ~kDialogEditModeBit;
      if (!SavePrinterDefaultDevmode(record->PrinterHandle, record)) return 0;
    }
    record->DialogState = kDialogCommitted;
    return 1;
  }
  if (!SavePrinterDefaultDevmode(record->PrinterHandle, record)) return 0;
  record->DialogState =
      (record->DialogState & kDialogEditModeBit) != 0 ? kDialogSavedInEditMode : kDialogCommitted;
  return 1;
}
