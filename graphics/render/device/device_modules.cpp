// The device's module records and the walks over them.
#include "graphics/render/device/device_modules.h"

#include <cstring>

#include "graphics/render/device/drawing_table.h"
#include "graphics/render/device/pdev.h"
#include "library/system/memblock.h"

namespace {

// The module table: the drawing module and four empty slots.
constexpr PdevModuleRecord kModuleTable[kModuleSlots] = {
    {nullptr, InitDrawingModule, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {},
    {},
    {},
    {}};

// Further records for every device; nothing fills this list.
PdevModuleRecord* g_extraModules = nullptr;

// Calls `hook` of each record in order, stopping at the first that answers 0.
template <typename Hook>
int Walk(PdevModuleRecord* list, DWORD count, Hook hook) {
  // A null list counts as an empty one and succeeds.
  for (DWORD i = 0; list != nullptr && i < count; ++i)
    if (hook(&list[i]) == 0) return 0;
  return 1;
}

// The member pointer selects which hook to run, so the three document events share this walk. A
// record without that hook counts as a success, and a failure in the device's own list keeps the
// second list from being walked.
int RunDocumentHook(PDEV* pdev, int (*PdevModuleRecord::*member)(PDEV*, PdevModuleRecord*)) {
  if (pdev == nullptr) return 0;
  auto call = [pdev, member](PdevModuleRecord* r) {
    return r->*member != nullptr ? (r->*member)(pdev, r) : 1;
  };
  return Walk(pdev->ModuleList, pdev->ModuleCount, call) != 0 &&
                 Walk(pdev->ExtraModuleList, pdev->ExtraModuleCount, call) != 0
             ? 1
             : 0;
}

}  // namespace

// When an Init hook fails, the block and its count are already in the caller's hands. It stays the
// caller's to free, which DisableModules does for a device.
int CreateModuleList(PdevModuleRecord** list, DWORD* count) {
  if (list == nullptr || count == nullptr) return 0;
  auto* copy = static_cast<PdevModuleRecord*>(AllocLockedBlock(sizeof kModuleTable));
  *list = copy;
  *count = 0;
  if (copy == nullptr) return 0;
  // Each device gets its own copy because the hooks write into the records: Init fills in the
  // other hooks and Enable stores PrivateData.
  std::memcpy(static_cast<void*>(copy), kModuleTable, sizeof kModuleTable);
  *count = kModuleSlots;
  for (DWORD i = 0; i < kModuleSlots; ++i)
    if (copy[i].Init != nullptr && copy[i].Init(&copy[i]) == 0) return 0;
  return 1;
}

// Nothing is undone here on failure; DrvEnablePDEV answers a 0 by calling DisableModules, which
// copes with a list that is only partly enabled.
int EnableModules(PDEV* pdev) {
  if (pdev == nullptr) return 0;
  int ok = CreateModuleList(&pdev->ModuleList, &pdev->ModuleCount);
  if (ok != 0)
    ok = Walk(pdev->ModuleList, pdev->ModuleCount, [pdev](PdevModuleRecord* r) {
      return r->Enable != nullptr ? r->Enable(pdev, r) : 1;
    });
  pdev->ExtraModuleList = g_extraModules;
  // With a count of 0 the walk below visits no record and leaves the result as it was.
  pdev->ExtraModuleCount = 0;
  if (ok != 0)
    ok = Walk(pdev->ExtraModuleList, pdev->ExtraModuleCount, [pdev](PdevModuleRecord* r) {
      return r->Enable != nullptr ? r->Enable(pdev, r) : 1;
    });
  return ok;
}

// The results of the walks are ignored, so the list is freed even when a hook answers 0. A second
// call finds null lists and does nothing.
void DisableModules(PDEV* pdev) {
  if (pdev == nullptr) return;
  auto disable = [pdev](PdevModuleRecord* r) {
    return r->Disable != nullptr ? r->Disable(pdev, r) : 1;
  };
  Walk(pdev->ModuleList, pdev->ModuleCount, disable);
  // The block goes only after the walk, since the hooks read and write the records inside it.
  pdev->ModuleList = static_cast<PdevModuleRecord*>(FreeLockedBlock(pdev->ModuleList));
  pdev->ModuleCount = 0;
  Walk(pdev->ExtraModuleList, pdev->ExtraModuleCount, disable);
  // The second list is the process's, not the device's.
  pdev->ExtraModuleList = nullptr;
  pdev->ExtraModuleCount = 0;
}

// Records are paired by index along the old device's list. A Reset hook gets a null new record
// when the new device has no such slot, and the first hook to answer 0 ends the walk.
int ResetModules(PDEV* newPdev, PDEV* oldPdev) {
  if (newPdev == nullptr || oldPdev == nullptr) return 0;
  for (DWORD i = 0; oldPdev->ModuleList != nullptr && i < oldPdev->ModuleCount; ++i) {
    PdevModuleRecord* oldRecord = &oldPdev->ModuleList[i];
    PdevModuleRecord* newRecord = newPdev->ModuleList != nullptr && i < newPdev->ModuleCount
                                      ? &newPdev->ModuleList[i]
                                      : nullptr;
    if (oldRecord->Reset != nullptr &&
        oldRecord->Reset(newPdev, oldPdev, newRecord, oldRecord) == 0)
      return 0;
  }
  return 1;
}

int ModulesStartDoc(PDEV* pdev) {
  return RunDocumentHook(pdev, &PdevModuleRecord::StartDoc);
}
int ModulesEndDoc(PDEV* pdev) {
  return RunDocumentHook(pdev, &PdevModuleRecord::EndDoc);
}
int ModulesStartPage(PDEV* pdev) {
  return RunDocumentHook(pdev, &PdevModuleRecord::StartPage);
}

// The hooks set to null are skipped by the walks and count as success. With Reset null,
// ResetModules has nothing to call for this module and answers 1.
int InitDrawingModule(PdevModuleRecord* record) {
  if (record == nullptr) return 0;
  record->Enable = CreateDrawingTable;
  record->Disable = DestroyDrawingTable;
  record->Reset = nullptr;
  record->StartDoc = nullptr;
  record->EndDoc = nullptr;
  record->StartPage = nullptr;
  return 1;
}

int CreateDrawingTable(PDEV* pdev, PdevModuleRecord* record) {
  if (pdev == nullptr || record == nullptr) return 0;
  auto* table = static_cast<DrawingTable*>(AllocLockedBlock(sizeof(DrawingTable)));
  if (table == nullptr) return 0;
  // The table is stored in both places before it is filled, so that DestroyDrawingTable can still
  // find and free it when filling fails.
  record->PrivateData = table;
  pdev->Drawing = table;
  return FillDrawingTable(pdev, table);
}

// The record's pointer is the one that is freed; the device's Drawing is a second pointer to the
// same block and must be cleared with it. Without a table the answer is 0.
int DestroyDrawingTable(PDEV* pdev, PdevModuleRecord* record) {
  if (pdev == nullptr || record == nullptr || record->PrivateData == nullptr) return 0;
  FreeLockedBlock(record->PrivateData);
  record->PrivateData = nullptr;
  pdev->Drawing = nullptr;
  return 1;
}
