// The graphics module's loader of the compiled description. This module never
// parses a description file nor writes a cache: it takes the compiled form
// that the other two modules persisted, from the printer data value
// "BDD_Data" or from the cache file beside the description file, into the
// process description block, and reuses that block while the model (or the
// description path) stays the same.
#pragma once

#include <cstddef>

#include "interface/driver_devmode.h"
#include "library/compiled/bdd_format.h"
#include "winplat/types.h"

// The description path of the device that owns `settings` (its
// OwnerContext), or null without one.
const WCHAR* OwnerDescriptionPath(const DriverDevmode* settings);

// 1 when `settings` is attached to a loaded description (reused or loaded
// now), else 0. Without a path the owning device's description path is used.
int LoadPrinterDescription(DriverDevmode* settings, const WCHAR* path);

// The loader the graphics module's description queries make current with
// (LoadPrinterDescription with the owning device's path).
int MakeGraphicsDescriptionCurrent(DriverDevmode* settings);

// Forgets the cached model text and description path, so that the next
// request loads again (module detach, DrvDisableDriver).
void DropLoaderCache();

// From "BDD_Data" under the OS kinds that keep the description in printer
// data (7, 8, 10, 11, 12), else from the cache file.
int LoadBdd(DriverDevmode* settings, const WCHAR* path);

// "BDD_Data" of the settings record's printer into the process block, with
// this module's fix-ups run. The path is not used.
int LoadBddFromPrinterData(DriverDevmode* settings, const WCHAR* path);

// The cache file of `path` into the process block, used as it is. On failure
// the process is left without a block.
int MapBddFile(DriverDevmode* settings, const WCHAR* path);

// The cache file `name` into the record of `block`; 1 when every array was
// filled, 0 (and no array kept) otherwise. The file is read into a private
// copy rather than mapped: another process may rewrite it at any time.
int ReadBddFile(HGLOBAL block, const WCHAR* name);

// A read-only view of the whole file (UnmapViewOfFile when done) and, when
// `size` is given, its length. 0 when the file is missing, empty or can't be
// mapped. Only for files nobody rewrites while the view lives.
int MapFileReadOnly(const WCHAR* name, const void** view, size_t* size);

// The paper-id fix-up of this module: spooler forms are matched by name and
// size but never added.
void MatchPaperForms(BddArray* array, BddHeader* record, HANDLE printer);

// The printer memory budget: the leading decimal number of the description's
// Environment entry "PrinterMemory"; -1 when the entry is missing or 0.
// Reads the description attached to `settings` as it is.
int GetPrinterMemory(DriverDevmode* settings);

// The printer's stored settings record for a device enabled without one
// (free with FreeDevmodeCopy); null when there is none. The device name is
// not used.
DriverDevmode* GetDefaultDevmodeForPdev(HANDLE printer, const WCHAR* descriptionPath,
                                        const WCHAR* deviceName);
