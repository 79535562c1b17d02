// The merge of a caller's settings record into the printer's current
// settings: the public fields the model accepts, the private blocks of a
// record of this driver and model, and the list indices that follow.
#pragma once

#include <cstddef>

#include "interface/driver_devmode.h"

// Both indices := -1 (not matched).
void ResetMergeIndices(MergeIndices* indices);

// Takes the caller's public fields that the model accepts into the settings
// (a field only when its dmFields bit is set in both). 0, and nothing taken,
// when the caller's record is not a 220-byte version-0x401 device mode.
// A dmCopies of 0 or less is set to 1 in the caller's record too.
int MergePublicDevmode(DEVMODEW* caller, DriverDevmode* settings, MergeIndices* indices);

// 1 when the first `length` characters of `name` (length > 0) equal the
// start of one of the description's page display texts.
int IsModelPaperName(void* description, const WCHAR* name, size_t length);

// MergePrivateBlocks(settings, caller); 1.
int MergePrivateDevmode(const DriverDevmode* caller, DriverDevmode* settings);

// Sets ResolutionIndex and PaperFeedValue from matched indices, PaperIndex
// and InputSlotIndex from the positions of dmPaperSize and dmDefaultSource
// in the model's lists (0 when absent).
void UpdateDevmodeIndices(DriverDevmode* settings, const MergeIndices* indices);

// 1 when the settings belong to `printerName`: the long or device name,
// ignoring case, or the model name exactly.
int IsDevmodeForPrinter(const DriverDevmode* settings, const WCHAR* printerName);

// The printer's current settings, with the caller's public part merged when
// a caller record is given; null when there are none or the caller's record
// is for another printer.
DriverDevmode* GetDevmodeForCaller(DEVMODEW* caller, HANDLE printer, const WCHAR* printerName,
                                   const WCHAR* descriptionPath, MergeIndices* indices);

// A new settings record owned by the caller (free with FreeDevmodeCopy):
// the printer's current settings merged with the caller's record (kind 1:
// public part only; kind 2: also the private part of a record of this driver
// and model), checksummed; null on failure or for another kind.
DriverDevmode* MergeDevmode(DEVMODEW* caller, HANDLE printer, const WCHAR* printerName, int kind,
                            const WCHAR* descriptionPath);
