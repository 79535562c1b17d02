// The font-substitution exports over the table of the record's printer.
#include "library/settings/font_subst_exports.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "library/settings/ddi_text.h"
#include "library/settings/setting_access.h"
#include "library/settings/font_subst.h"
#include "library/system/memblock.h"

namespace {

using Name = WCHAR[kFontNameChars];

// An open edit: the blocks it gave the record and their sizes. The record's
// own fields are trusted only while they still name these blocks; a record
// copied elsewhere (or stored and read back) carries addresses that are not
// its own to use.
struct OpenEdit {
  // Used only as a key: the address is compared with a caller's record and never followed through
  // this field.
  const DriverDevmode* record;
  // These three blocks are the ones whose addresses the record carries while the edit is open.
  // Copies of an OpenEdit share them, so a write through a copy reaches the edit itself.
  Name* trueTypeNames;
  Name* printerNames;
  LONG* indices;
  // The counts at the time of opening, which are also the sizes of the blocks. They stay fixed,
  // while the counts in the record are overwritten by each list call that asks for counts.
  LONG trueTypeCount;
  LONG printerCount;
};

// Guards the list of edits only, not the arrays its entries point to.
std::mutex g_editsLock;
std::vector<OpenEdit> g_edits;

// The record's open edit (a copy of it), or false.
bool FindEdit(const DriverDevmode* record, OpenEdit* out) {
  if (record->FontSubstReady != 1) return false;
  std::lock_guard<std::mutex> guard(g_editsLock);
  for (const OpenEdit& e : g_edits) {
    // The record's address alone is not enough: all three array addresses must match as well, so
    // another record that later occupies the same memory does not take over an old entry.
    if (e.record == record && record->SubstTrueTypeFonts == e.trueTypeNames &&
        record->SubstPrinterFonts == e.printerNames && record->SubstMapping == e.indices) {
      *out = e;
      return true;
    }
  }
  return false;
}

// Removes the entry without freeing its blocks; EndEdit frees them itself.
void ForgetEdit(const DriverDevmode* record) {
  std::lock_guard<std::mutex> guard(g_editsLock);
  std::erase_if(g_edits, [&](const OpenEdit& e) { return e.record == record; });
}

// Frees the edit's blocks and clears its fields in the record.
void EndEdit(DriverDevmode* record, const OpenEdit& edit) {
  // `edit` is the caller's own copy, so its addresses stay readable after ForgetEdit has removed
  // the entry from the list.
  FreeLockedBlock(edit.trueTypeNames);
  FreeLockedBlock(edit.printerNames);
  FreeLockedBlock(edit.indices);
  ForgetEdit(record);
  record->SubstTrueTypeFonts = nullptr;
  record->SubstPrinterFonts = nullptr;
  record->SubstMapping = nullptr;
  record->FontSubstReady = 0;
}

bool IsEmptyName(const WCHAR* name) { return name == nullptr || name[0] == 0; }

// The position of `name` among `count` names; -1 when it is not there.
LONG FindName(const Name* names, LONG count, const WCHAR* name) {
  // The first match wins, and letter case is ignored because FontNameEquals does the comparing.
  for (LONG i = 0; i < count; ++i)
    if (FontNameEquals(names[i], name)) return i;
  return -1;
}

// How many of the record's counted entries the edit's array really holds.
LONG EditRoom(SHORT recordCount, LONG allocated) {
  // The record's count may have grown or been changed since the arrays were allocated. With 10
  // allocated, a count of 12 gives 10, and a count of -1 gives 0.
  return std::clamp<LONG>(recordCount, 0, allocated);
}

// Turns a byte size into the UTF-16 units the check takes, rounding up: three LONG values are 12
// bytes, so 6 units. A size of zero passes without looking at the buffer.
bool Writable(void* buffer, int64_t bytes) {
  if (bytes == 0) return true;
  return IsWritableTextBuffer(static_cast<WCHAR*>(buffer), (bytes + 1) / 2);
}

// The index of each family of the edit in the table, found by name so that a
// table built again in between still takes the right family; out-of-range
// choices read as none.
void WriteBackChoices(FontSubstTable* table, const OpenEdit& edit) {
  for (LONG i = 0; i < edit.trueTypeCount; ++i) {
    LONG index = edit.indices[i];
    // The index must fit both the list the plug-in chose from and the table's present list, which
    // may be shorter after a rebuild. -1 passes through as it is.
    if (index < -1 || index >= edit.printerCount || index >= table->PrinterFontCount) index = -1;
    // A family of the edit that the table no longer has is skipped, and a table family that the
    // edit lacks keeps the choice it had.
    for (LONG k = 0; k < table->TrueTypeCount; ++k) {
      if (FontNameEquals(table->TrueTypeEntries[k].Name, edit.trueTypeNames[i])) {
        table->TrueTypeEntries[k].PrinterFontIndex = index;
        break;
      }
    }
  }
}

// Stores the table's choices; the code of the outcome.
DWORD StoreChoices(DriverDevmode* record, FontSubstTable* table) {
  // Zero stored pairs still counts as success; only a negative answer means the printer data was
  // not written.
  return SaveFontSubstitutions(record, table) < 0 ? kFontSubstNotStored : kFontSubstDone;
}

// The list selectors, for an edit (null while Open gets the counts).
DWORD ListFonts(DriverDevmode* record, const OpenEdit* edit, DWORD selector, WCHAR* printerNames,
                SHORT* printerCount, WCHAR* trueTypeNames, SHORT* trueTypeCount, LONG* indices) {
  // The high half of the selector is ignored, so 0x10003 acts as 3.
  const WORD which = static_cast<WORD>(selector & 0xFFFF);
  // Only these seven values are accepted, not every mix of bits: 12 (4 + 8) is refused although 28
  // (4 + 8 + 16) is allowed. After this test the bits are checked one by one, so 28 runs the three
  // array parts and neither count part.
  if (which != kFontListTrueTypeCount && which != kFontListPrinterCount &&
      which != kFontListCounts && which != kFontListTrueTypeNames &&
      which != kFontListPrinterNames && which != kFontListIndices && which != kFontListAll)
    return kFontSubstBadSelector;
  const FontSubstTable* table = GetFontSubstTable(record);
  // Without a table both counts are zero, which keeps the loops below from ever reaching the null
  // pointer.
  const LONG ttCount = table != nullptr ? table->TrueTypeCount : 0;
  const LONG prCount = table != nullptr ? table->PrinterFontCount : 0;

  if (which & kFontListTrueTypeCount) {
    if (trueTypeCount == nullptr) return kFontSubstNoTrueTypeCount;
    *trueTypeCount = static_cast<SHORT>(ttCount);
    // The record's count also limits how much later name and index calls copy into the edit's
    // arrays, through EditRoom.
    record->SubstTrueTypeCount = static_cast<SHORT>(ttCount);
  }
  if (which & kFontListPrinterCount) {
    // With selector 3 the TrueType count has already been delivered when this answer is given.
    if (printerCount == nullptr) return kFontSubstNoPrinterCount;
    *printerCount = static_cast<SHORT>(prCount);
    record->SubstPrinterFontCount = static_cast<SHORT>(prCount);
  }
  if (which & kFontListPrinterNames) {
    // A null pointer needs its own test, because Writable accepts any buffer when the count is
    // zero.
    if (printerNames == nullptr || !Writable(printerNames, int64_t{prCount} * sizeof(Name)))
      return kFontSubstNoNames;
    // The caller's buffer is one flat run of 32-unit names: name i starts at unit i * 32, and a
    // name that fills all 32 units has no terminator.
    auto* out = reinterpret_cast<Name*>(printerNames);
    for (LONG i = 0; i < prCount; ++i)
      std::memcpy(out[i], table->PrinterFontEntries[i].Name, sizeof(Name));
    if (edit != nullptr) {
      // The caller receives every name of the table, while the edit takes only as many as its own
      // array holds.
      const LONG n = std::min(prCount, EditRoom(record->SubstPrinterFontCount, edit->printerCount));
      for (LONG i = 0; i < n; ++i)
        std::memcpy(edit->printerNames[i], table->PrinterFontEntries[i].Name, sizeof(Name));
    }
  }
  if (which & kFontListTrueTypeNames) {
    if (trueTypeNames == nullptr || !Writable(trueTypeNames, int64_t{ttCount} * sizeof(Name)))
      return kFontSubstNoNames;
    auto* out = reinterpret_cast<Name*>(trueTypeNames);
    for (LONG i = 0; i < ttCount; ++i)
      std::memcpy(out[i], table->TrueTypeEntries[i].Name, sizeof(Name));
    if (edit != nullptr) {
      const LONG n = std::min(ttCount, EditRoom(record->SubstTrueTypeCount, edit->trueTypeCount));
      for (LONG i = 0; i < n; ++i)
        std::memcpy(edit->trueTypeNames[i], table->TrueTypeEntries[i].Name, sizeof(Name));
    }
  }
  if (which & kFontListIndices) {
    if (indices == nullptr || !Writable(indices, int64_t{ttCount} * sizeof(LONG)))
      return kFontSubstNoIndices;
    for (LONG i = 0; i < ttCount; ++i) indices[i] = table->TrueTypeEntries[i].PrinterFontIndex;
    // The edit's indices are replaced by the table's, so choices made with DDISetSubstitutionFont
    // and not yet saved are lost by a list call that asks for indices.
    if (edit != nullptr) {
      const LONG n = std::min(ttCount, EditRoom(record->SubstTrueTypeCount, edit->trueTypeCount));
      for (LONG i = 0; i < n; ++i) edit->indices[i] = table->TrueTypeEntries[i].PrinterFontIndex;
    }
  }
  return kFontSubstDone;
}

}  // namespace

DWORD DDIOpenFontSubstitutions(DriverDevmode* record) {
  if (!IsUsableSettingsRecord(record)) return kFontSubstBadRecord;
  OpenEdit edit{};
  if (FindEdit(record, &edit)) return kFontSubstAlreadyOpen;
  // Whatever the record carried is not an edit of this process: its
  // addresses are dropped, not freed.
  ForgetEdit(record);
  // Set before the counts are fetched; from here on each failure must leave through `fail`, which
  // sets it back to 0.
  record->FontSubstReady = 1;
  record->SubstTrueTypeFonts = nullptr;
  record->SubstPrinterFonts = nullptr;
  record->SubstMapping = nullptr;

  // `edit` starts zeroed, so at any point of failure it names exactly the blocks allocated so far
  // and null for the rest.
  auto fail = [&](DWORD code) {
    FreeLockedBlock(edit.trueTypeNames);
    FreeLockedBlock(edit.printerNames);
    FreeLockedBlock(edit.indices);
    record->FontSubstReady = 0;
    record->SubstTrueTypeFonts = nullptr;
    record->SubstPrinterFonts = nullptr;
    record->SubstMapping = nullptr;
    return code;
  };
  SHORT printerCount = 0, trueTypeCount = 0;
  if (ListFonts(record, nullptr, kFontListCounts, nullptr, &printerCount, nullptr, &trueTypeCount,
                nullptr) != kFontSubstDone)
    return fail(kFontSubstNoCounts);
  edit.record = record;
  edit.trueTypeCount = trueTypeCount;
  edit.printerCount = printerCount;
  // A missing table also ends here, because ListFonts reports it as zero families rather than as
  // an error.
  if (trueTypeCount <= 0) return fail(kFontSubstNoNames);
  edit.trueTypeNames =
      static_cast<Name*>(AllocLockedBlock(size_t(trueTypeCount) * sizeof(Name)));
  if (edit.trueTypeNames == nullptr || printerCount <= 0) return fail(kFontSubstNoNames);
  edit.printerNames = static_cast<Name*>(AllocLockedBlock(size_t(printerCount) * sizeof(Name)));
  if (edit.printerNames == nullptr) return fail(kFontSubstNoNames);
  edit.indices = static_cast<LONG*>(AllocLockedBlock(size_t(trueTypeCount) * sizeof(LONG)));
  if (edit.indices == nullptr) return fail(kFontSubstNoIndices);

  // The edit starts from the table's names and current choices: an index
  // array left zero would give every family the first printer font on a
  // save without a list call.
  const FontSubstTable* table = GetFontSubstTable(record);
  for (LONG i = 0; table != nullptr && i < trueTypeCount && i < table->TrueTypeCount; ++i) {
    std::memcpy(edit.trueTypeNames[i], table->TrueTypeEntries[i].Name, sizeof(Name));
    edit.indices[i] = table->TrueTypeEntries[i].PrinterFontIndex;
  }
  for (LONG i = 0; table != nullptr && i < printerCount && i < table->PrinterFontCount; ++i)
    std::memcpy(edit.printerNames[i], table->PrinterFontEntries[i].Name, sizeof(Name));

  // FindEdit needs the record and the list entry to name the same three blocks, so both are filled
  // from `edit`, and only after every allocation has succeeded.
  record->SubstTrueTypeFonts = edit.trueTypeNames;
  record->SubstPrinterFonts = edit.printerNames;
  record->SubstMapping = edit.indices;
  std::lock_guard<std::mutex> guard(g_editsLock);
  g_edits.push_back(edit);
  return kFontSubstDone;
}

DWORD DDICloseFontSubstitutions(DriverDevmode* record, DWORD mode) {
  if (!IsUsableSettingsRecord(record)) return kFontSubstBadRecord;
  OpenEdit edit;
  if (!FindEdit(record, &edit)) return kFontSubstNotOpen;
  DWORD answer = kFontSubstDone;
  // The choices are written back before EndEdit, since WriteBackChoices reads the blocks that
  // EndEdit frees.
  if (mode == 0) {
    if (edit.indices == nullptr) return kFontSubstNoIndices;
    if (FontSubstTable* table = GetFontSubstTable(record)) {
      WriteBackChoices(table, edit);
      answer = StoreChoices(record, table);
    }
  } else if (mode != 1) {
    // Returning here skips EndEdit, so the blocks and the list entry stay as they were and the
    // caller can close again with a valid mode.
    return kFontSubstBadMode;
  }
  EndEdit(record, edit);
  return answer;
}

DWORD DDIGetSubstitutionFont(DriverDevmode* record, const WCHAR* trueTypeName, WCHAR* buffer) {
  if (!IsUsableSettingsRecord(record)) return kFontSubstBadRecord;
  OpenEdit edit;
  if (!FindEdit(record, &edit)) return kFontSubstNotOpen;
  if (IsEmptyName(trueTypeName)) return kFontSubstBadTrueTypeFont;
  if (buffer == nullptr || !IsWritableTextBuffer(buffer, kFontNameChars))
    return kFontSubstBadPrinterFont;
  // Answers from the edit's arrays, not from the table, so a choice that was set but not yet saved
  // is already seen.
  const LONG family = FindName(edit.trueTypeNames, edit.trueTypeCount, trueTypeName);
  if (family < 0) return kFontSubstBadTrueTypeFont;
  const LONG index = edit.indices[family];
  // An index the plug-in wrote past the list names no printer font.
  if (index < 0 || index >= edit.printerCount) {
    buffer[0] = 0;
    return kFontSubstNoSubstitution;
  }
  // Copies the whole 32-unit field, so the buffer must have room for all of it however short the
  // name is.
  std::memcpy(buffer, edit.printerNames[index], sizeof(Name));
  return kFontSubstDone;
}

DWORD DDISetSubstitutionFont(DriverDevmode* record, const WCHAR* trueTypeName,
                             const WCHAR* printerFontName) {
  if (!IsUsableSettingsRecord(record)) return kFontSubstBadRecord;
  OpenEdit edit;
  if (!FindEdit(record, &edit)) return kFontSubstNotOpen;
  if (IsEmptyName(trueTypeName)) return kFontSubstBadTrueTypeFont;
  // A null printer font keeps this -1 and removes the substitution; an empty name is an error
  // instead.
  LONG index = -1;
  if (printerFontName != nullptr) {
    if (printerFontName[0] == 0) return kFontSubstBadPrinterFont;
    // The printer font is looked up before the family, so when both are unknown the answer is the
    // one for the printer font.
    index = FindName(edit.printerNames, edit.printerCount, printerFontName);
    if (index < 0) return kFontSubstBadPrinterFont;
  }
  const LONG family = FindName(edit.trueTypeNames, edit.trueTypeCount, trueTypeName);
  if (family < 0) return kFontSubstBadTrueTypeFont;
  // `edit` is a copy, but its index array is the shared block, so this changes the open edit. The
  // table itself takes the choice only at a close with mode 0.
  edit.indices[family] = index;
  return kFontSubstDone;
}

DWORD DDIGetSubstitutionFontList(DriverDevmode* record, DWORD selector, WCHAR* printerNames,
                                 SHORT* printerCount, WCHAR* trueTypeNames, SHORT* trueTypeCount,
                                 LONG* indices) {
  if (!IsUsableSettingsRecord(record)) return kFontSubstBadRecord;
  OpenEdit edit;
  if (!FindEdit(record, &edit)) return kFontSubstNotOpen;
  return ListFonts(record, &edit, selector, printerNames, printerCount, trueTypeNames,
                   trueTypeCount, indices);
}

DWORD DDISetDefaultFontSubstitution(DriverDevmode* record) {
  if (!IsUsableSettingsRecord(record)) return kFontSubstBadRecord;
  OpenEdit edit;
  if (!FindEdit(record, &edit)) return kFontSubstNotOpen;
  if (edit.indices == nullptr) return kFontSubstNoIndices;
  FontSubstTable* table = GetFontSubstTable(record);
  if (table == nullptr) return kFontSubstDone;
  // No index array is passed, because the table may have been built again and its order may differ
  // from the edit's; the loop below matches by name instead.
  ComputeDefaultSubstitutions(record, table, nullptr);
  for (LONG i = 0; i < edit.trueTypeCount; ++i) {
    // A family that the table no longer has ends with no substitution.
    edit.indices[i] = -1;
    for (LONG k = 0; k < table->TrueTypeCount; ++k) {
      if (FontNameEquals(table->TrueTypeEntries[k].Name, edit.trueTypeNames[i])) {
        edit.indices[i] = table->TrueTypeEntries[k].PrinterFontIndex;
        break;
      }
    }
  }
  // The defaults are in the table and stored from here on, so closing the edit with mode 1 does
  // not bring the earlier choices back.
  return StoreChoices(record, table);
}
