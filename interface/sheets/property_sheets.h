// The document and device property sheets of the printer interface module.
// The driver has no pages of its own: it prepares a working settings record,
// hands the plug-in's pages to the sheet, and when the sheet closes passes
// the result on, stores what has to be stored and frees the working record.
// A plug-in without property pages gets the whole call instead.
#pragma once

#include "interface/driver_devmode.h"
#include "winplat/propsheet.h"

#define SHEETS_EXPORT extern "C" __attribute__((visibility("default")))

// The document sheet; without `info` the call asks for a record without a
// user interface (`parameter` is the DOCUMENTPROPERTYHEADER): the full record
// size when there is no output record, else the merged record copied into
// pdmOut when cbOut can hold it. 1 (or the size), -1 on failure.
SHEETS_EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LONG_PTR parameter);
// The device sheet (info->lParamInit is the DEVICEPROPERTYHEADER). 1 or -1.
SHEETS_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LONG_PTR parameter);

// The sheet mode handed to the plug-in: 4 for a per-user default (fMode
// 0x40) outside OS kind 8 or inside the shell's own process, else 0.
int GetPropertySheetMode(const DOCUMENTPROPERTYHEADER* header);

// The printer's current settings merged with the application's record.
DriverDevmode* GetDocumentSheetDevmode(HANDLE printer, DEVMODEW* devmode, const WCHAR* printerName);

// The plug-in's pages handed to the sheet: added (documents) or inserted as
// last children (devices). 1.
int AddDocumentPropertyPages(DriverDevmode* working, const WCHAR* printerName, HANDLE sheet,
                             PFNCOMPROPSHEET callback, int mode);
int AddDevicePropertyPages(DriverDevmode* working, const WCHAR* printerName, HANDLE sheet,
                           PFNCOMPROPSHEET callback);

// The device sheet's snapshot of its working record (a locked block; free
// with FreeLockedBlock): the commit target, into which the plug-in's
// accepted settings are copied, followed by the record as the sheet opened.
// Both halves are plain copies that own nothing of the record's: no long
// printer name, no plug-in data pointer. Null when memory is short.
DriverDevmode* MakeDeviceSheetSnapshot(const DriverDevmode* working);
// Carries into `current` every byte (run-time fields aside) in which the
// snapshot's commit target differs from the record as the sheet opened, so
// that what others stored meanwhile stays; checksums it. `extent` is the
// working record's.
void MergeDeviceSheetCommit(const DriverDevmode* snapshot, size_t extent, DriverDevmode* current);

// 1 when byte `offset` of a settings record is a run-time field: meaningful
// only in the process that set it, never merged, and zeroed in every record
// that leaves the process.
bool IsRuntimeDevmodeByte(size_t offset);
// Zeroes every run-time field of a record of at least 744 bytes.
void ClearRecordRuntimeBytes(DriverDevmode* record);
