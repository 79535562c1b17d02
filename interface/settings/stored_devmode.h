// The printer's current settings record.
//
// Until the default-settings store exists, the current settings are the
// printer's stored record alone: no defaults are built and nothing is stored.
#pragma once

#include "interface/driver_devmode.h"

// The printer's stored record (PRINTER_INFO_2's pDevMode) copied into a new
// block owned by the caller (free with FreeDevmodeCopy), with its run-time
// fields cleared and PrinterHandle and PluginData set; null when there is no
// stored record or it is not a whole record of this driver.
DriverDevmode* GetPrinterDevmode(HANDLE printer, const WCHAR* descriptionPath,
                                 const WCHAR* printerName);
