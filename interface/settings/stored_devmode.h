// The printer's current and stored settings records.
//
// The printer interface module's current settings are the stored record
// when it is this driver's and of this build's driver version, else fresh
// defaults (stored when the settings lock is free). The graphics module
// carries the stored-record half only: it reads the stored record and
// attaches it with its own description loader, and never builds or stores
// defaults.
#pragma once

#include "interface/driver_devmode.h"

// The printer's current settings as a new record owned by the caller (free
// with FreeDevmodeCopy): the stored record, attached, when it is whole and
// carries this build's dmDriverVersion; otherwise fresh defaults, stored as
// the printer's default when this thread could take the settings lock (not
// stored when another thread holds it). Null when neither can be had.
DriverDevmode* GetPrinterDevmode(HANDLE printer, const WCHAR* descriptionPath,
                                 const WCHAR* printerName);

// The graphics module has no settings lock and stores nothing: there the
// current settings are the stored record alone. It names its own source
// here at attach (null puts the store's back).
using CurrentSettingsFn = DriverDevmode* (*)(HANDLE printer, const WCHAR* descriptionPath,
                                             const WCHAR* printerName);
void SetCurrentSettingsFn(CurrentSettingsFn fn);

// How a stored record is attached in the module that reads it.
struct StoredDevmodeAttach {
  // Makes the record's description current (its result is not a failure of
  // the attach).
  int (*MakeCurrent)(DriverDevmode* record, const WCHAR* descriptionPath);
  // Lets the plug-in read its data (OEMReadCustData).
  bool ReadPluginData;
};

// The printer's stored record (PRINTER_INFO_2's pDevMode) copied into a new
// block and attached; null when there is none, it is not a whole record of
// this driver (dmSize 220, PrivateSize 744, dmDriverExtra of at least 524,
// all inside the bytes the spooler answered) or the attach fails.
DriverDevmode* ReadStoredDevmode(HANDLE printer, const WCHAR* descriptionPath);
DriverDevmode* ReadStoredDevmode(HANDLE printer, const WCHAR* descriptionPath,
                                 const StoredDevmodeAttach& attach);

// Takes a record that came from outside this process into it: run-time
// fields (CommitTarget too) cleared, PluginData and PrinterHandle set, dmDeviceName (and
// LongPrinterName) := `printerName`, the description made current and the
// plug-in's data read. 1, or 0 when the long printer name cannot be kept.
// The record must hold its whole extent (dmSize + dmDriverExtra >= 744).
int AttachStoredDevmode(DriverDevmode* record, HANDLE printer, const WCHAR* printerName,
                        const WCHAR* descriptionPath);
int AttachStoredDevmode(DriverDevmode* record, HANDLE printer, const WCHAR* printerName,
                        const WCHAR* descriptionPath, const StoredDevmodeAttach& attach);

// Zeroes what only means something in the process that set it: block 3 but
// PrinterHandle and CommitTarget, the font-substitution state, MonoOverride
// and both plug-in session values. Nothing is freed.
void ClearDevmodeRuntimeFields(DriverDevmode* record);

// LongPrinterName := null, then, for a name of more than 30 characters, a
// new block holding the whole name. The field must not own a block on entry
// (it is overwritten, not freed). 1, or 0 when the block cannot be had or
// the name is longer than a printer name can be.
int StoreLongPrinterName(DriverDevmode* record, const WCHAR* printerName);

// The record's plug-in data pointer as its extent gives it: record + 744,
// or null for a record without plug-in data.
void SetPluginDataPointer(DriverDevmode* record);
