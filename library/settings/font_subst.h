// The font substitution table: the TrueType families installed for a
// printer, the printer's resident families for the model's font class, and
// the printer font chosen for each TrueType family. The choices are stored
// in the model INI file (sections "SubFontCount" and "SubFonts"), from which
// the table is built again, and in the printer data value "TTSubstTable"
// (TTSubstRecords) that the graphics module's font matching reads.
//
// One table is kept per printer (by the printer's name, letter case
// ignored) for the life of the module in the process: the families and the
// stored choices of one printer never serve another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interface/driver_devmode.h"
#include "winplat/types.h"

inline constexpr int kFontNameChars = 32;  // every name field, UTF-16 units

#pragma pack(push, 1)

// One TrueType family of the table.
struct FontSubstTrueTypeEntry {
  WCHAR Name[kFontNameChars];  // zero-padded, not terminated when full
  LONG PrinterFontIndex;       // into the printer-font entries, -1 = none
  BYTE Unused[4];
};
static_assert(sizeof(FontSubstTrueTypeEntry) == 72);
static_assert(offsetof(FontSubstTrueTypeEntry, PrinterFontIndex) == 64);

// One resident family of the printer.
struct FontSubstPrinterEntry {
  WCHAR Name[kFontNameChars];
  BYTE Metrics[60];  // stays zero
};
static_assert(sizeof(FontSubstPrinterEntry) == 124);

// One stored pair while the table is built.
struct FontSubstPair {
  WCHAR TrueTypeName[kFontNameChars];
  LONG PrinterFontIndex;
  BYTE Unused[4];
};
static_assert(sizeof(FontSubstPair) == 72);

// The element of the printer data value "TTSubstTable".
struct TTSubstRecord {
  WCHAR TrueTypeName[kFontNameChars];  // terminated within its 32, the rest zero
  WCHAR PrinterFontName[kFontNameChars];
};
static_assert(sizeof(TTSubstRecord) == 128);
static_assert(offsetof(TTSubstRecord, PrinterFontName) == 64);

#pragma pack(pop)

// The table. Its blocks are locked global blocks for the table's lifetime.
struct FontSubstTable {
  LONG TrueTypeCount;
  FontSubstTrueTypeEntry* TrueTypeEntries;  // sorted by name, case ignored
  LONG PrinterFontCount;
  FontSubstPrinterEntry* PrinterFontEntries;  // sorted by name, case ignored
  LONG PairCount;
  FontSubstPair* Pairs;  // only while the table is built
  BYTE Reserved[8];
};
static_assert(sizeof(FontSubstTable) == 56);
static_assert(offsetof(FontSubstTable, TrueTypeEntries) == 8);
static_assert(offsetof(FontSubstTable, PrinterFontCount) == 16);
static_assert(offsetof(FontSubstTable, PrinterFontEntries) == 24);
static_assert(offsetof(FontSubstTable, PairCount) == 32);
static_assert(offsetof(FontSubstTable, Pairs) == 40);

// The table of the record's printer (LongPrinterName, else dmDeviceName),
// built at its first request; its address is also stored in
// FontSubstTableRef. Null, without touching FontSubstTableRef, for FontMode
// 4; null with FontSubstTableRef cleared when it can't be built (no printer
// name, no resident fonts for the model, no TrueType family, no memory).
FontSubstTable* GetFontSubstTable(DriverDevmode* record);
// With a record: frees the table of its printer and clears its
// FontSubstTableRef. Without one (the module leaving the process): frees
// every printer's table.
void ReleaseFontSubstTable(DriverDevmode* record);

// 1, 2 or 3 for a model with 12, 45 or 80 resident fonts, else 0.
int GetResidentFontClass(DriverDevmode* record);

// The first-row names of the resident families of font class `fontClass`
// (1-3), in the resident table's order; empty for another class.
std::vector<std::u16string_view> ResidentFamilyNames(int fontClass);

// Whether two names of at most 32 units are the same, letter case ignored
// (a name of 32 units is compared by its 32 units only).
bool FontNameEquals(const WCHAR* a, const WCHAR* b);

// The pairs stored for the table: the model INI file's, or the defaults by
// name (then saved) when it holds none yet. Fills table->Pairs; answers
// their count.
int LoadFontSubstitutions(DriverDevmode* record, FontSubstTable* table);
// Every TrueType entry gets the index of the first printer font of its own
// name (case ignored), or -1; `indices` (one per entry, may be null)
// receives them too.
void ComputeDefaultSubstitutions(DriverDevmode* record, FontSubstTable* table, LONG* indices);
// Stores the table's choices in the model INI file and in "TTSubstTable".
// Answers the number of pairs stored, or -1 when the printer data could not
// be written (the INI file is written regardless).
int SaveFontSubstitutions(DriverDevmode* record, FontSubstTable* table);

// Writes "TTSubstTable" of the printer `printer` names: n records of the
// names given (32 units each). With n = 0 one empty record is written, so
// that earlier pairs no longer apply. 1 when the value holds the records
// afterwards, else 0.
int WriteTTSubstTable(HANDLE printer, int n, const WCHAR (*trueTypeNames)[kFontNameChars],
                      const WCHAR (*printerNames)[kFontNameChars]);

// Writes the REG_BINARY printer data value named by entry `valueName` of the
// value-name table (0 "TTSubstTable", 3 "OldPort") unless it already holds
// these bytes. 1 when it holds them afterwards, else 0.
int WriteNamedPrinterData(HANDLE printer, int valueName, const void* bytes, DWORD length);
// Entry k of the value-name table; null outside it.
const WCHAR* NamedPrinterDataName(int valueName);

// One pair read back from "TTSubstTable".
struct TTSubstPair {
  std::u16string trueTypeName;
  std::u16string printerFontName;
};
// The pairs of a "TTSubstTable" value: whole records only (a short tail is
// left out), up to the first record with an empty family name; each name
// ends at its first zero or after its 32 units.
std::vector<TTSubstPair> ParseTTSubstTable(std::span<const uint8_t> bytes);
