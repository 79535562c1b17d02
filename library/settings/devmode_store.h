// Services around a whole settings record: copying and freeing a record,
// storing it as the printer's default, and keeping the printer data value
// "SPLUserModePrinterDriver" naming the spooler-side module of the driver.
#pragma once

#include <cstddef>

#include "interface/driver_devmode.h"

// Copies `length` bytes and recomputes the target's checksums; nothing when
// either record is null.
void CopyDevmode(DriverDevmode* target, const void* source, size_t length);

// Frees the record's LongPrinterName block and the record; null is accepted.
// Always answers null.
DriverDevmode* FreeDevmodeCopy(DriverDevmode* record);

// Checksums the record, stores it as the printer's default (when the printer
// info can be had; a refusal is not reported), lets the plug-in store its
// data, and answers the registration's result (always writing).
int SavePrinterDefaultDevmode(HANDLE printer, DriverDevmode* record);

// SavePrinterDefaultDevmode on the record's own PrinterHandle; 0 for null.
int SaveDefaultDevmodeForPlugin(DriverDevmode* record);

// Writes "SPLUserModePrinterDriver": the description's module name, or for a
// driver of version 3 or more the stub "KVUMSTUB.DLL" (then the module name
// over it when LanguageWord has bit 0x10). With `always` 0 a stored value
// that differs only in case is kept. 1 done (access denied counts), 0 failed.
int RegisterJobProcessor(HANDLE printer, DriverDevmode* record, int always);

// Writes one module name as the value; `name` null means the description's
// module name. The answer as for RegisterJobProcessor.
int WriteJobProcessorValue(HANDLE printer, DriverDevmode* record, const WCHAR* name, int always);

inline constexpr WCHAR kJobProcessorValueName[] = u"SPLUserModePrinterDriver";
inline constexpr WCHAR kStubModuleName[] = u"KVUMSTUB.DLL";
