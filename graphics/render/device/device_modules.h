// The device's extension modules: sets of optional hooks that the device's
// lifecycle calls in order. Only the first slot is used, by the drawing
// module, whose enable hook makes the device's drawing table.
#pragma once

#include "winplat/types.h"

struct PDEV;

struct PdevModuleRecord {
  void* PrivateData;  // the drawing module keeps its table here
  int (*Init)(PdevModuleRecord* record);
  int (*Enable)(PDEV* pdev, PdevModuleRecord* record);
  int (*Disable)(PDEV* pdev, PdevModuleRecord* record);
  int (*Reset)(PDEV* newPdev, PDEV* oldPdev, PdevModuleRecord* newRecord,
               PdevModuleRecord* oldRecord);
  int (*StartDoc)(PDEV* pdev, PdevModuleRecord* record);
  int (*EndDoc)(PDEV* pdev, PdevModuleRecord* record);
  int (*StartPage)(PDEV* pdev, PdevModuleRecord* record);
};
static_assert(sizeof(PdevModuleRecord) == 64);

inline constexpr DWORD kModuleSlots = 5;

// A copy of the five module records (each initialised) in a new block; 0
// when memory fails or an init fails.
int CreateModuleList(PdevModuleRecord** list, DWORD* count);
// Makes the device's list and runs every enable hook; 0 when the list can't
// be made or a hook fails.
int EnableModules(PDEV* pdev);
// Runs the disable hooks and frees both lists.
void DisableModules(PDEV* pdev);
// The reset hook of each record with both devices and their records.
int ResetModules(PDEV* newPdev, PDEV* oldPdev);
int ModulesStartDoc(PDEV* pdev);
int ModulesEndDoc(PDEV* pdev);
int ModulesStartPage(PDEV* pdev);

int InitDrawingModule(PdevModuleRecord* record);
int CreateDrawingTable(PDEV* pdev, PdevModuleRecord* record);
int DestroyDrawingTable(PDEV* pdev, PdevModuleRecord* record);
