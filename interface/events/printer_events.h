// The exports the spooler calls around a printer's life and around each
// device context: printer events (installation, deletion), the upgrade, the
// check of a job's settings before it prints and the document events, with
// the helpers behind them.
#pragma once

#include "interface/driver_devmode.h"
#include "winplat/printer_events.h"
#include "winplat/spooler.h"

#define IFACE_EXPORT extern "C" __attribute__((visibility("default")))

// ---- printer events ----

IFACE_EXPORT BOOL DrvPrinterEvent(const WCHAR* printerName, int event, DWORD flags,
                                  LONG_PTR parameter);

// The model's papers as printer forms, unless "Model" says they are there.
// 1 when the forms are in place, 0 when the description lists no paper.
int InstallPrinterForms(DriverDevmode* settings, HANDLE printer);
// 1 when the printer data value "Model" exists (at most 68 bytes) and does
// not start with a terminator.
int IsModelRecorded(const DriverDevmode* settings, HANDLE printer);
// "Model" := the settings' dmDeviceName with its terminator; 1 when written.
int RecordModel(const DriverDevmode* settings, HANDLE printer);
// A length in 1/720 inch as 1/1000 mm, in steps of 0.1 mm.
LONG FormUnitsFrom720(LONG value);

IFACE_EXPORT BOOL DrvUpgradePrinter(DWORD level, BYTE* upgradeInfo);

// "OldPort" := the printer's port name (no terminator) when it differs from
// the stored value. 1 written or unchanged, 0 otherwise.
int SaveOldPort(HANDLE printer);

// ---- the check of a job's settings ----

enum DevmodeCheckCode : int {
  kDevmodeOk = 0,
  kDevmodeColorNotSupported = 19000,
  kDevmodeBadDriverExtra = 19001,
  kDevmodeBadDuplex = 19002,
  kDevmodeBadColor = 19003,
  kDevmodeBadPrintQuality = 19004,
  kDevmodeBadCopies = 19005,
  kDevmodeBadScale = 19006,
  kDevmodeBadOrientation = 19007,
  kDevmodeBadPaperSize = 19010,
};

// The first test the record fails, in the fixed order; `colorModel` is
// asked only for a record that asks for colour. The record must hold its
// public fields up to dmYResolution.
int ValidateDevmode(const DEVMODEW* dm, bool (*colorModel)(void* context), void* context);

IFACE_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* query);

// ---- document events ----

IFACE_EXPORT int DrvDocumentEvent(HANDLE printer, HDC dc, int escape, ULONG inputSize, void* input,
                                  ULONG outputSize, void* output);

// The application's record merged with the printer's current settings (a
// new record owned by this module), or null.
DriverDevmode* GetEventDevmode(HANDLE printer, DEVMODEW* application, const WCHAR* printerName);
