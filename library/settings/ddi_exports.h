// The settings exports that the plug-in module and the printer interface use
// to read and change a settings record without knowing its layout: numeric
// settings by identifier, a few texts, the option lists behind list
// settings, the plug-in's data and the outcome of a property-sheet dialog.
//
// Every export takes the record first and works on it and on the compiled
// description attached to it (DescriptionHandle), as they are; nothing is
// loaded. A null record, or one without this driver's mark (PrivateSize
// 744 and an extent that holds the private part), answers the export's
// failure value. Text exports
// take a UTF-16 buffer and the address of a length in characters: on entry
// the buffer's capacity, on return the length produced (or needed); a null
// buffer asks for the size.
#pragma once

#include "interface/driver_devmode.h"
#include "winplat/types.h"

#define DDI_EXPORT extern "C" __attribute__((visibility("default")))

// The identifier's value; -1 for a null record, one without this driver's
// mark, or an identifier that can't be read.
DDI_EXPORT DWORD DDIGetDWord(DriverDevmode* record, DWORD id);
// The identifier's set result (1 stored, 0 refused, or the row's own
// result); 0 for a null record, one without the mark, or an identifier that
// can't be written.
DDI_EXPORT DWORD DDISetDWord(DriverDevmode* record, DWORD id, LONG value);

// Text `id` (0-8, 79, 177, 178) by the buffer protocol: 1, or 0 when no
// text was produced or the buffer is too short for a text that is not cut.
DDI_EXPORT BOOL DDIGetString(DriverDevmode* record, DWORD id, WCHAR* buffer, LONG* length);
// No text can be written: always 0, nothing changes.
DDI_EXPORT BOOL DDISetString(DriverDevmode* record, DWORD id, const WCHAR* text, LONG length);

// The count of a list; 0 when the description can't be locked; -1 for a
// null record, no description handle or an id that names no list.
DDI_EXPORT LONG DDIGetKeywordNumOptions(DriverDevmode* record, DWORD listId);
// The list's default index; -1 in the same cases and when the description
// can't be locked.
DDI_EXPORT LONG DDIGetKeywordDefaultOption(DriverDevmode* record, DWORD listId);
// Option `index`'s name, or its display text (the name when the list has a
// fallback and the display text is empty), by the buffer protocol. An index
// outside the list stores 0 and answers 0.
DDI_EXPORT BOOL DDIGetKeywordOptionString(DriverDevmode* record, DWORD listId, LONG index,
                                          WCHAR* buffer, LONG* length);
DDI_EXPORT BOOL DDIGetKeywordOptionTranslation(DriverDevmode* record, DWORD listId, LONG index,
                                               WCHAR* buffer, LONG* length);

// Stores the record's PluginData (null for a null record) at `data` when it
// is given; answers `data`.
DDI_EXPORT void** DDIGetCustDataPtr(DriverDevmode* record, void** data);

// Ends a property-sheet dialog: 0 no commit, 1 commit, 2 commit and save as
// the printer's default. 1, or 0 for another outcome, a failed save, or a
// commit target that can't take the record.
DDI_EXPORT BOOL DDISetDialogResult(DriverDevmode* record, LONG outcome);

// A module that exports the settings functions places this table once, so
// that the linker takes them from the library archive.
#define DDI_EXPORT_TABLE                                                    \
  [[gnu::used]] static const void* const kDdiExports[] = {                  \
      reinterpret_cast<const void*>(&DDIGetDWord),                          \
      reinterpret_cast<const void*>(&DDISetDWord),                          \
      reinterpret_cast<const void*>(&DDIGetString),                         \
      reinterpret_cast<const void*>(&DDISetString),                         \
      reinterpret_cast<const void*>(&DDIGetKeywordNumOptions),              \
      reinterpret_cast<const void*>(&DDIGetKeywordDefaultOption),           \
      reinterpret_cast<const void*>(&DDIGetKeywordOptionString),            \
      reinterpret_cast<const void*>(&DDIGetKeywordOptionTranslation),       \
      reinterpret_cast<const void*>(&DDIGetCustDataPtr),                    \
      reinterpret_cast<const void*>(&DDISetDialogResult),                   \
  };
