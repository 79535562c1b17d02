// The job's insert-page list: the front cover from the settings record and
// the insert sheets the plug-in announces, sorted by the page they precede,
// and the three exports that build, read and clear it.
#pragma once

#include "interface/driver_devmode.h"
#include "jobproc/inserts/insert_tables.h"

struct PageSetupRecord;

// The list of a job's insert pages.
struct InsertPageList {
  LONG Cursor;                // next record to look at, -1 = none
  LONG Count;                 // records in Records
  InsertPageRecord* Records;  // a locked block, owned
};

// The part of a job's working state that its insert pages read and write:
// the job's settings copy, its sort word (the layout's FlagsWord: low byte
// the layout kind, bits 10 and 11 the order reversal), the list, and the
// kinds of the cover and the trailing inserts that the sheet assembly and
// the sort engine read.
struct InsertJobState {
  DriverDevmode* Settings;
  DWORD SortWord;
  InsertPageList InsertPages;
  LONG CoverKind;
  LONG TrailerKind;
};

// The most insert sheets a plug-in may announce for one job; a larger or
// negative count is refused.
inline constexpr LONG kMaxPluginInsertPages = 65535;

#define INSERT_EXPORT extern "C" __attribute__((visibility("default")))

// Frees the records; Cursor -1, Count 0. Nothing for no list.
INSERT_EXPORT void ClearInsertPages(InsertPageList* list);
// Builds the job's list anew (the cover, then the plug-in's inserts) and
// answers its records, or null when there are none or the job has no
// settings copy.
INSERT_EXPORT InsertPageRecord* ReadInsertPages(InsertJobState* job, const PageSetupRecord* setup);
// The next record for `page` from the list's cursor on (the list read on
// first use), or null. A record answered is passed: the cursor moves behind
// it.
INSERT_EXPORT InsertPageRecord* GetInsertPage(InsertJobState* job, LONG page,
                                              const PageSetupRecord* setup);

// A module that exports the insert pages places this table once, so that
// the linker takes the three exports from the library archive.
#define INSERT_PAGES_EXPORT_TABLE                                 \
  [[gnu::used]] static const void* const kInsertPageExports[] = { \
      reinterpret_cast<const void*>(&ReadInsertPages),            \
      reinterpret_cast<const void*>(&GetInsertPage),              \
      reinterpret_cast<const void*>(&ClearInsertPages),           \
  };
