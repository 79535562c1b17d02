// The six font-substitution exports: the plug-in edits, on one settings
// record, which printer font prints each TrueType family of the printer.
//
// An edit runs Open -> any number of Get, Set and List calls -> Close (mode 0
// saves, 1 discards). While it is open the record carries its arrays
// (SubstTrueTypeFonts and SubstPrinterFonts: names of 32 UTF-16 units;
// SubstMapping: one printer-font index per TrueType family, -1 = none) and
// FontSubstReady is 1. An edit belongs to the record it was opened on: a
// copy of the record, or a record stored with FontSubstReady set, has no
// edit open, and its array addresses are never used or freed.
//
// Every export answers one of these codes; 14 for a missing record or one
// without this driver's mark, and all but Open 9 when the record has no edit
// open.
#pragma once

#include "interface/driver_devmode.h"
#include "library/settings/ddi_exports.h"
#include "winplat/types.h"

inline constexpr DWORD kFontSubstDone = 0;
inline constexpr DWORD kFontSubstBadSelector = 1;
inline constexpr DWORD kFontSubstNoPrinterCount = 2;
inline constexpr DWORD kFontSubstNoTrueTypeCount = 3;
inline constexpr DWORD kFontSubstNoCounts = 4;
inline constexpr DWORD kFontSubstNoNames = 5;
inline constexpr DWORD kFontSubstNoIndices = 6;
// The choices were written to the model INI file, but the printer data value
// that the graphics module reads could not be written.
inline constexpr DWORD kFontSubstNotStored = 7;
inline constexpr DWORD kFontSubstNotOpen = 9;
inline constexpr DWORD kFontSubstAlreadyOpen = 10;
inline constexpr DWORD kFontSubstBadMode = 11;
inline constexpr DWORD kFontSubstBadPrinterFont = 12;
inline constexpr DWORD kFontSubstBadTrueTypeFont = 13;
inline constexpr DWORD kFontSubstBadRecord = 14;
inline constexpr DWORD kFontSubstNoSubstitution = 15;

// Selectors of DDIGetSubstitutionFontList (taken as 16 bits).
inline constexpr DWORD kFontListTrueTypeCount = 1;
inline constexpr DWORD kFontListPrinterCount = 2;
inline constexpr DWORD kFontListCounts = 3;
inline constexpr DWORD kFontListTrueTypeNames = 4;
inline constexpr DWORD kFontListPrinterNames = 8;
inline constexpr DWORD kFontListIndices = 16;
inline constexpr DWORD kFontListAll = 28;

// Opens an edit: both counts into the record, the three arrays allocated and
// filled with the table's names and current choices. 10 when one is open; 4
// when the counts can't be had; 5 when there are no families (no table) or
// no memory for the names, 6 for the indices.
DDI_EXPORT DWORD DDIOpenFontSubstitutions(DriverDevmode* record);
// Mode 0 writes the edit's choices into the table and stores them (7 when
// the printer data could not be written; the edit is closed all the same),
// mode 1 discards them; the arrays are freed. 11 for another mode, and the
// edit stays open.
DDI_EXPORT DWORD DDICloseFontSubstitutions(DriverDevmode* record, DWORD mode);
// The printer font of a family into `buffer` (32 units): 0, or 15 and an
// empty text when the family has none. 13 for a family missing, empty or
// not in the list, 12 for a missing or unwritable buffer.
DDI_EXPORT DWORD DDIGetSubstitutionFont(DriverDevmode* record, const WCHAR* trueTypeName,
                                        WCHAR* buffer);
// Sets the family's printer font, or none when `printerFontName` is null.
// 13 for a family missing, empty or not in the list; 12 for a printer font
// name that is empty or not in the list.
DDI_EXPORT DWORD DDISetSubstitutionFont(DriverDevmode* record, const WCHAR* trueTypeName,
                                        const WCHAR* printerFontName);
// Counts, names and indices of the table by selector (see above); each
// output a selector needs must be given (2, 3, 5, 6) and writable for the
// table's counts. The names and indices also go into the edit's arrays.
DDI_EXPORT DWORD DDIGetSubstitutionFontList(DriverDevmode* record, DWORD selector,
                                            WCHAR* printerNames, SHORT* printerCount,
                                            WCHAR* trueTypeNames, SHORT* trueTypeCount,
                                            LONG* indices);
// The by-name defaults into the table and the edit's indices, stored at once
// (7 as for Close); the edit stays open.
DDI_EXPORT DWORD DDISetDefaultFontSubstitution(DriverDevmode* record);

// A module that exports the font-substitution functions places this table
// once, so that the linker takes them from the library archive.
#define FONT_SUBST_EXPORT_TABLE                                               \
  [[gnu::used]] static const void* const kFontSubstExports[] = {              \
      reinterpret_cast<const void*>(&DDIOpenFontSubstitutions),               \
      reinterpret_cast<const void*>(&DDICloseFontSubstitutions),              \
      reinterpret_cast<const void*>(&DDIGetSubstitutionFont),                 \
      reinterpret_cast<const void*>(&DDISetSubstitutionFont),                 \
      reinterpret_cast<const void*>(&DDIGetSubstitutionFontList),             \
      reinterpret_cast<const void*>(&DDISetDefaultFontSubstitution),          \
  };
