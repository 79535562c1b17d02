// A printer's default settings record, built from the compiled description
// of its model and from the plug-in.
#pragma once

#include "interface/driver_devmode.h"
#include "winplat/spooler.h"

// A new record with the defaults (free with FreeDevmodeCopy), of the size
// the plug-in bridge answers for the printer; null when the printer info,
// the size, the memory, the description or the plug-in fails.
DriverDevmode* CreateDefaultDevmode(HANDLE printer);

// Fills `size` bytes at `record` with the printer's defaults. `size` must be
// the total the plug-in bridge answers (744 plus the plug-in's data). 1
// filled, 0 failed (the record may then hold a block in LongPrinterName:
// free it with FreeDevmodeCopy).
int FillDefaultDevmode(HANDLE printer, DriverDevmode* record, size_t size,
                       const PRINTER_INFO_2W* printerInfo);

// The colour settings of a new record, through the settings identifiers.
void InitColorSettingsDefaults(DriverDevmode* record);
// LayoutOptionBits, LayoutOptionBits2 and BinderOptionBits from the
// description's layout and binder options.
void InitLayoutOptionDefaults(DriverDevmode* record);
void InitBinderOptionDefaults(DriverDevmode* record);
