// The font substitution table of each printer: its building from the
// printer's TrueType families and the model's resident families, the stored
// pairs of the model INI file, and the printer data value "TTSubstTable".
#include "library/settings/font_subst.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

#include "library/compiled/description_queries.h"
#include "library/plugin/oem_bridge.h"
#include "library/system/memblock.h"
#include "library/system/sysutil.h"
#include "winplat/gdi.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace {

// ---- the resident font table ----

struct ResidentFontRow {
  WORD PitchAndFamily;  // not read here; kept with the row it describes
  WORD Family;          // 1-30, ascending
  DWORD FontClass;      // 1-3
  std::u16string_view Name;
};

// Every resident family of the three font classes with its alias rows; the
// first row of a family names it.
constexpr ResidentFontRow kResidentFonts[] = {
    {0x30, 1, 1, u"Courier"},
    {0x30, 1, 1, u"Courier (WN)"},
    {0x30, 1, 1, u"Courier (W1)"},
    {0x10, 2, 1, u"CG Times"},
    {0x10, 2, 1, u"CG Times (WN)"},
    {0x10, 2, 1, u"CG Times (W1)"},
    {0x10, 2, 1, u"CG Times (US)"},
    {0x10, 2, 1, u"CG Times (R8)"},
    {0x10, 2, 1, u"CG Times (E1)"},
    {0x20, 3, 1, u"Univers"},
    {0x20, 3, 1, u"Univers (WN)"},
    {0x20, 3, 1, u"Univers (W1)"},
    {0x20, 3, 1, u"Swiss"},
    {0x20, 3, 1, u"MS Sans Serif"},
    {0x20, 4, 2, u"Univers Condensed"},
    {0x20, 4, 2, u"Univers Cd (WN)"},
    {0x20, 4, 2, u"Univers Cd (W1)"},
    {0x20, 5, 2, u"Antique Olive"},
    {0x20, 5, 2, u"Antique Olv (WN)"},
    {0x20, 5, 2, u"Antique Olv (W1)"},
    {0x20, 6, 2, u"Albertus Medium"},
    {0x20, 6, 2, u"Albertus"},
    {0x20, 6, 2, u"Albertus (WN)"},
    {0x20, 6, 2, u"Albertus (W1)"},
    {0x20, 7, 2, u"Albertus Extra Bold"},
    {0x20, 7, 2, u"Albertus Xb"},
    {0x20, 7, 2, u"Albertus Xb (WN)"},
    {0x20, 7, 2, u"Albertus Xb (W1)"},
    {0x10, 8, 2, u"Clarendon Condensed"},
    {0x10, 8, 2, u"Clarendon Cd (WN)"},
    {0x10, 8, 2, u"Clarendon Condensed Bold"},
    {0x10, 8, 2, u"Clarendon Cd (W1)"},
    {0x40, 9, 2, u"Coronet"},
    {0x40, 9, 2, u"Coronet (WN)"},
    {0x40, 9, 2, u"Coronet (W1)"},
    {0x10, 10, 2, u"Garamond"},
    {0x10, 10, 2, u"Garmond (WN)"},
    {0x10, 10, 2, u"Garmond (W1)"},
    {0x10, 10, 2, u"ITC Garamond"},
    {0x10, 10, 2, u"Garamond (US)"},
    {0x10, 10, 2, u"Garamond (R8)"},
    {0x10, 10, 2, u"Garamond (E1)"},
    {0x10, 10, 2, u"AGaramond"},
    {0x30, 11, 2, u"Letter Gothic"},
    {0x30, 11, 2, u"Letter Gothic (WN)"},
    {0x30, 11, 2, u"LetterGothic"},
    {0x30, 11, 2, u"Letter Gothic (W1)"},
    {0x40, 12, 2, u"Marigold"},
    {0x40, 12, 2, u"Marigold (WN)"},
    {0x40, 12, 2, u"Marigold (W1)"},
    {0x20, 13, 2, u"CG Omega"},
    {0x20, 13, 2, u"CG Omega (WN)"},
    {0x20, 13, 2, u"CG Omega (W1)"},
    {0x20, 14, 2, u"Arial"},
    {0x20, 14, 2, u"M Arial (WN)"},
    {0x10, 15, 2, u"Symbol"},
    {0x10, 15, 2, u"M Symbol (UD)"},
    {0x10, 16, 2, u"Times New Roman"},
    {0x10, 16, 2, u"M Times New (WN)"},
    {0x10, 16, 2, u"Dutch"},
    {0x10, 16, 2, u"MS Serif"},
    {0x10, 16, 2, u"Varitimes"},
    {0x10, 16, 2, u"Times New"},
    {0x20, 17, 2, u"Wingdings"},
    {0x00, 17, 2, u"Wingdings"},
    {0x20, 17, 2, u"Wingdings (UD)"},
    {0x10, 18, 3, u"Helvetica"},
    {0x10, 18, 3, u"Helv"},
    {0x10, 19, 3, u"Helvetica Narrow"},
    {0x10, 20, 3, u"Palatino"},
    {0x10, 21, 3, u"ITC Avant Garde Gothic"},
    {0x10, 22, 3, u"ITC Avant Garde Gothic Demi"},
    {0x10, 23, 3, u"ITC Bookman Light"},
    {0x10, 24, 3, u"ITC Bookman Demi"},
    {0x10, 25, 3, u"New Century Schoolbook"},
    {0x10, 26, 3, u"Times"},
    {0x10, 26, 3, u"Tms Rmn"},
    {0x10, 26, 3, u"Times Roman"},
    {0x10, 26, 3, u"TmsRmn"},
    {0x10, 26, 3, u"TimesRoman"},
    {0x40, 27, 3, u"ITC Zapf Chancery"},
    {0x10, 28, 3, u"SymbolPS"},
    {0x10, 29, 3, u"ITC Zapf Dingbats"},
    {0x30, 30, 3, u"CourierPS"},
};
static_assert(std::size(kResidentFonts) == 84);

// ---- the value-name table of WriteNamedPrinterData ----

// Entry 0 is the substitution table, entry 3 the port kept by the printer
// interface; the other entries name values nothing in this driver writes.
constexpr int kNamedPrinterDataCount = 36;
constexpr const WCHAR* kNamedPrinterData[kNamedPrinterDataCount] = {
    u"TTSubstTable", nullptr, nullptr, u"OldPort",
};
constexpr int kTTSubstTableName = 0;

// The INI sections and keys.
constexpr const WCHAR* kCountSection = u"SubFontCount";
constexpr const WCHAR* kCountKey = u"Count";
constexpr const WCHAR* kPairSection = u"SubFonts";

// TrueType families beyond what the 16-bit counts of the settings record
// can carry are not listed.
constexpr int kMaxTrueTypeFamilies = 32767;
// The printer names the table is kept by, and the key list of "SubFonts",
// are held to these lengths.
constexpr size_t kPrinterNameRoom = 1024;
constexpr DWORD kMaxKeyListChars = 1u << 20;

// ---- names ----

size_t NameLength(const WCHAR* name) {
  size_t n = 0;
  while (n < kFontNameChars && name[n] != 0) ++n;
  return n;
}

// A name field: at most 32 units of `name`, the rest zero.
void PutName(WCHAR* field, std::u16string_view name) {
  std::memset(field, 0, kFontNameChars * sizeof(WCHAR));
  const size_t n = std::min<size_t>(name.size(), kFontNameChars);
  std::memcpy(field, name.data(), n * sizeof(WCHAR));
}
void PutName(WCHAR* field, const WCHAR* name) {
  PutName(field, std::u16string_view(name, NameLength(name)));
}

// A name field as a terminated text.
struct TerminatedName {
  explicit TerminatedName(const WCHAR* name) {
    const size_t n = NameLength(name);
    std::memcpy(text, name, n * sizeof(WCHAR));
    text[n] = 0;
  }
  WCHAR text[kFontNameChars + 1] = {};
};

int CompareNames(const void* a, const void* b) {
  return lstrcmpiW(TerminatedName(static_cast<const WCHAR*>(a)).text,
                   TerminatedName(static_cast<const WCHAR*>(b)).text);
}

bool SameNameExactly(const WCHAR* a, const WCHAR* b) {
  const size_t n = NameLength(a);
  return n == NameLength(b) && std::memcmp(a, b, n * sizeof(WCHAR)) == 0;
}

// ---- the tables of the printers ----

struct PrinterTable {
  std::u16string printer;
  FontSubstTable* table;
};

// The tables are reached from the exports of any thread (the plug-in's pages,
// the printer interface); the list itself is guarded.
std::mutex g_tablesLock;
std::vector<PrinterTable>* g_tables = nullptr;

std::vector<PrinterTable>& Tables() {
  if (g_tables == nullptr) g_tables = new std::vector<PrinterTable>();
  return *g_tables;
}

bool SamePrinter(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

std::u16string RecordPrinterName(const DriverDevmode* record) {
  std::u16string name(kPrinterNameRoom, u'\0');
  name.resize(GetSettingsPrinterName(record, name.data(), kPrinterNameRoom));
  return name;
}

void FreeTable(FontSubstTable* table) {
  if (table == nullptr) return;
  FreeLockedBlock(table->TrueTypeEntries);
  FreeLockedBlock(table->PrinterFontEntries);
  FreeLockedBlock(table->Pairs);
  FreeLockedBlock(table);
}

// ---- font enumeration ----

enum class EnumMode { Count = 0, Fill = 1, DefaultMapping = 2 };

struct EnumState {
  EnumMode mode;
  FontSubstTable* table;
  LONG capacity;  // entries the Fill mode may write
  LONG count;
};

int FontEnumProc(const LOGFONTW* font, const TEXTMETRICW*, DWORD fontType,
                          LPARAM value) {
  auto* state = reinterpret_cast<EnumState*>(value);
  if ((fontType & TRUETYPE_FONTTYPE) == 0) return 1;
  FontSubstTable* table = state->table;
  switch (state->mode) {
    case EnumMode::Count:
      if (state->count < kMaxTrueTypeFamilies) ++state->count;
      return 1;
    case EnumMode::Fill: {
      if (table->TrueTypeEntries == nullptr) return 0;
      if (state->count >= state->capacity) return 1;
      FontSubstTrueTypeEntry& entry = table->TrueTypeEntries[state->count];
      PutName(entry.Name, font->lfFaceName);
      entry.PrinterFontIndex = -1;
      ++state->count;
      return 1;
    }
    case EnumMode::DefaultMapping: {
      for (LONG i = 0; i < table->TrueTypeCount; ++i) {
        FontSubstTrueTypeEntry& entry = table->TrueTypeEntries[i];
        if (!SameNameExactly(entry.Name, font->lfFaceName)) continue;
        entry.PrinterFontIndex = -1;
        for (LONG k = 0; k < table->PrinterFontCount; ++k) {
          if (FontNameEquals(table->PrinterFontEntries[k].Name, font->lfFaceName)) {
            entry.PrinterFontIndex = k;
            break;
          }
        }
        break;
      }
      return 1;
    }
  }
  return 1;
}

// Runs the enumeration over the printer's families; false when the printer
// has no device context.
bool EnumeratePrinterFonts(const std::u16string& printer, EnumState* state) {
  HDC dc = CreateDCW(u"WINSPOOL", printer.c_str(), nullptr, nullptr);
  if (dc == nullptr) return false;
  EnumFontFamiliesW(dc, nullptr, FontEnumProc, reinterpret_cast<LPARAM>(state));
  DeleteDC(dc);
  return true;
}

bool BuildPrinterFonts(DriverDevmode* record, FontSubstTable* table) {
  const std::vector<std::u16string_view> names = ResidentFamilyNames(GetResidentFontClass(record));
  if (names.empty()) return false;
  table->PrinterFontEntries = static_cast<FontSubstPrinterEntry*>(
      AllocLockedBlock(names.size() * sizeof(FontSubstPrinterEntry)));
  if (table->PrinterFontEntries == nullptr) return false;
  for (size_t i = 0; i < names.size(); ++i) PutName(table->PrinterFontEntries[i].Name, names[i]);
  table->PrinterFontCount = static_cast<LONG>(names.size());
  SortArray(table->PrinterFontEntries, names.size(), sizeof(FontSubstPrinterEntry), CompareNames);
  return true;
}

bool BuildTrueTypeFamilies(const std::u16string& printer, FontSubstTable* table) {
  EnumState counting{EnumMode::Count, table, 0, 0};
  if (!EnumeratePrinterFonts(printer, &counting) || counting.count <= 0) return false;
  table->TrueTypeEntries = static_cast<FontSubstTrueTypeEntry*>(
      AllocLockedBlock(static_cast<size_t>(counting.count) * sizeof(FontSubstTrueTypeEntry)));
  if (table->TrueTypeEntries == nullptr) return false;
  // The families may change between the two passes: at most the counted
  // number is taken, and the count is what was filled.
  EnumState filling{EnumMode::Fill, table, counting.count, 0};
  if (!EnumeratePrinterFonts(printer, &filling) || filling.count <= 0) return false;
  table->TrueTypeCount = filling.count;
  SortArray(table->TrueTypeEntries, static_cast<size_t>(filling.count),
            sizeof(FontSubstTrueTypeEntry), CompareNames);
  return true;
}

void ApplyPairs(FontSubstTable* table) {
  for (LONG p = 0; p < table->PairCount; ++p) {
    const FontSubstPair& pair = table->Pairs[p];
    if (pair.TrueTypeName[0] == 0) continue;
    for (LONG i = 0; i < table->TrueTypeCount; ++i) {
      if (FontNameEquals(table->TrueTypeEntries[i].Name, pair.TrueTypeName)) {
        table->TrueTypeEntries[i].PrinterFontIndex = pair.PrinterFontIndex;
        break;
      }
    }
  }
}

FontSubstTable* BuildTable(DriverDevmode* record, const std::u16string& printer) {
  auto* table = static_cast<FontSubstTable*>(AllocLockedBlock(sizeof(FontSubstTable)));
  if (table == nullptr) return nullptr;
  if (!BuildPrinterFonts(record, table) || !BuildTrueTypeFamilies(printer, table)) {
    FreeTable(table);
    return nullptr;
  }
  if (LoadFontSubstitutions(record, table) > 0) ApplyPairs(table);
  table->Pairs = static_cast<FontSubstPair*>(FreeLockedBlock(table->Pairs));
  table->PairCount = 0;
  return table;
}

// ---- the stored pairs ----

// The keys of "SubFonts" in file order, each cut to 32 units.
std::vector<std::u16string> ReadPairKeys(const std::u16string& printer) {
  std::vector<std::u16string> keys;
  for (DWORD room = 4096; room <= kMaxKeyListChars; room *= 2) {
    LockedBlock list(size_t{room} * sizeof(WCHAR));
    if (!list) return keys;
    WCHAR* text = list.as<WCHAR>();
    const DWORD produced =
        ReadPrinterIniString(printer.c_str(), kPairSection, nullptr, u"", text, room);
    // A list that filled the buffer may have been cut: read it again with
    // more room.
    if (produced + 2 >= room && room < kMaxKeyListChars) continue;
    for (size_t at = 0; at < produced && text[at] != 0;) {
      size_t n = 0;
      while (at + n < produced && text[at + n] != 0) ++n;
      keys.emplace_back(text + at, std::min<size_t>(n, kFontNameChars));
      at += n + 1;
    }
    break;
  }
  return keys;
}

}  // namespace

// ---- names ----

bool FontNameEquals(const WCHAR* a, const WCHAR* b) {
  if (a == nullptr || b == nullptr) return false;
  if (NameLength(a) != NameLength(b)) return false;
  return CompareNames(a, b) == 0;
}

std::vector<std::u16string_view> ResidentFamilyNames(int fontClass) {
  std::vector<std::u16string_view> names;
  if (fontClass <= 0) return names;
  WORD k = 0;
  for (const ResidentFontRow& row : kResidentFonts) {
    if (row.Family == k + 1 && static_cast<DWORD>(fontClass) >= row.FontClass) {
      ++k;
      names.push_back(row.Name.substr(0, std::min<size_t>(row.Name.size(), kFontNameChars)));
    }
  }
  return names;
}

int GetResidentFontClass(DriverDevmode* record) {
  switch (GetPrinterFontCount(record)) {
    case 12:
      return 1;
    case 45:
      return 2;
    case 80:
      return 3;
    default:
      return 0;
  }
}

// ---- the table ----

FontSubstTable* GetFontSubstTable(DriverDevmode* record) {
  if (record == nullptr || record->FontMode == 4) return nullptr;
  const std::u16string printer = RecordPrinterName(record);
  auto find = [&]() -> FontSubstTable* {
    for (const PrinterTable& t : Tables())
      if (SamePrinter(t.printer, printer)) return t.table;
    return nullptr;
  };
  {
    std::lock_guard<std::mutex> guard(g_tablesLock);
    record->FontSubstTableRef = find();
    if (record->FontSubstTableRef != nullptr) return record->FontSubstTableRef;
  }
  if (printer.empty()) return nullptr;
  // Built outside the lock: the build reads the description, whose mutexes a
  // caller may hold while it calls in.
  FontSubstTable* built = BuildTable(record, printer);
  if (built == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(g_tablesLock);
  // Another thread may have built the printer's table meanwhile: the first
  // one kept serves both.
  if (FontSubstTable* kept = find()) {
    FreeTable(built);
    built = kept;
  } else {
    Tables().push_back(PrinterTable{printer, built});
  }
  record->FontSubstTableRef = built;
  return built;
}

void ReleaseFontSubstTable(DriverDevmode* record) {
  std::lock_guard<std::mutex> guard(g_tablesLock);
  if (g_tables == nullptr) {
    if (record != nullptr) record->FontSubstTableRef = nullptr;
    return;
  }
  if (record == nullptr) {
    for (PrinterTable& t : *g_tables) FreeTable(t.table);
    delete g_tables;
    g_tables = nullptr;
    return;
  }
  const std::u16string printer = RecordPrinterName(record);
  std::erase_if(*g_tables, [&](const PrinterTable& t) {
    if (!SamePrinter(t.printer, printer)) return false;
    FreeTable(t.table);
    return true;
  });
  record->FontSubstTableRef = nullptr;
}

// ---- the stored choices ----

void ComputeDefaultSubstitutions(DriverDevmode* record, FontSubstTable* table, LONG* indices) {
  if (table == nullptr) return;
  // A family that is no longer enumerated has no default either.
  for (LONG i = 0; i < table->TrueTypeCount; ++i) table->TrueTypeEntries[i].PrinterFontIndex = -1;
  EnumState mapping{EnumMode::DefaultMapping, table, 0, 0};
  EnumeratePrinterFonts(RecordPrinterName(record), &mapping);
  if (indices != nullptr)
    for (LONG i = 0; i < table->TrueTypeCount; ++i)
      indices[i] = table->TrueTypeEntries[i].PrinterFontIndex;
}

int LoadFontSubstitutions(DriverDevmode* record, FontSubstTable* table) {
  if (record == nullptr || table == nullptr) return 0;
  // The plug-in never supplies the pairs itself in this driver: its answer
  // -1 selects the model INI file, and anything else reads as none.
  if (OEMReadFontSubs(record, table) != -1) return 0;
  const std::u16string printer = RecordPrinterName(record);
  const int stored =
      static_cast<int>(ReadPrinterIniInt(printer.c_str(), kCountSection, kCountKey, -1));
  if (stored == 0 || stored < -1) return 0;
  int expected = stored;
  if (stored == -1) {
    // Nothing stored yet: the defaults by name go into the table and are
    // saved, then read back like any stored pairs.
    ComputeDefaultSubstitutions(record, table, nullptr);
    expected = SaveFontSubstitutions(record, table);
    if (expected <= 0) return 0;
  }
  // The count is only as good as the lines that are really there.
  const std::vector<std::u16string> keys = ReadPairKeys(printer);
  const size_t n = std::min(keys.size(), static_cast<size_t>(expected));
  if (n == 0) return 0;
  table->Pairs = static_cast<FontSubstPair*>(AllocLockedBlock(n * sizeof(FontSubstPair)));
  if (table->Pairs == nullptr) return 0;
  table->PairCount = static_cast<LONG>(n);
  for (size_t i = 0; i < n; ++i) {
    WCHAR value[kFontNameChars + 1] = {};
    const std::u16string key = keys[i];
    ReadPrinterIniString(printer.c_str(), kPairSection, key.c_str(), u"", value,
                         kFontNameChars + 1);
    for (LONG k = 0; k < table->PrinterFontCount; ++k) {
      if (value[0] != 0 && FontNameEquals(table->PrinterFontEntries[k].Name, value)) {
        PutName(table->Pairs[i].TrueTypeName, key);
        table->Pairs[i].PrinterFontIndex = k;
        break;
      }
    }
  }
  return table->PairCount;
}

int SaveFontSubstitutions(DriverDevmode* record, FontSubstTable* table) {
  if (record == nullptr || table == nullptr) return 0;
  if (OEMWriteFontSubs(record, table) != -1) return 0;
  using Name = WCHAR[kFontNameChars];
  int n = 0;
  for (LONG i = 0; i < table->TrueTypeCount; ++i) {
    const LONG index = table->TrueTypeEntries[i].PrinterFontIndex;
    if (index >= 0 && index < table->PrinterFontCount) ++n;
  }
  LockedBlock families, printers;
  if (n > 0) {
    families.reset(AllocLockedBlock(size_t(n) * sizeof(Name)));
    printers.reset(AllocLockedBlock(size_t(n) * sizeof(Name)));
    if (!families || !printers) return -1;
  }
  std::vector<std::u16string> familyTexts, printerTexts;
  for (LONG i = 0, at = 0; i < table->TrueTypeCount; ++i) {
    const LONG index = table->TrueTypeEntries[i].PrinterFontIndex;
    if (index < 0 || index >= table->PrinterFontCount) continue;
    const WCHAR* family = table->TrueTypeEntries[i].Name;
    const WCHAR* printerFont = table->PrinterFontEntries[index].Name;
    PutName(families.as<Name>()[at], family);
    PutName(printers.as<Name>()[at], printerFont);
    familyTexts.emplace_back(family, NameLength(family));
    printerTexts.emplace_back(printerFont, NameLength(printerFont));
    ++at;
  }

  const std::u16string printer = RecordPrinterName(record);
  WritePrinterIniInt(printer.c_str(), kCountSection, kCountKey, n);
  WritePrinterIniString(printer.c_str(), kPairSection, nullptr, nullptr);
  for (int i = 0; i < n; ++i)
    WritePrinterIniString(printer.c_str(), kPairSection, familyTexts[size_t(i)].c_str(),
                          printerTexts[size_t(i)].c_str());

  if (!WriteTTSubstTable(record->PrinterHandle, n, families.as<Name>(), printers.as<Name>()))
    return -1;
  return n;
}

// ---- printer data ----

const WCHAR* NamedPrinterDataName(int valueName) {
  if (valueName < 0 || valueName >= kNamedPrinterDataCount) return nullptr;
  return kNamedPrinterData[valueName];
}

int WriteNamedPrinterData(HANDLE printer, int valueName, const void* bytes, DWORD length) {
  const WCHAR* name = NamedPrinterDataName(valueName);
  if (printer == nullptr || name == nullptr) return 0;
  return WritePrinterDataIfChanged(printer, name, REG_BINARY, bytes, length) == ERROR_SUCCESS ? 1
                                                                                              : 0;
}

int WriteTTSubstTable(HANDLE printer, int n, const WCHAR (*trueTypeNames)[kFontNameChars],
                      const WCHAR (*printerNames)[kFontNameChars]) {
  if (n < 0 || (n > 0 && (trueTypeNames == nullptr || printerNames == nullptr))) return 0;
  // Without pairs one empty record ends the value at once, so the graphics
  // module stops substituting instead of keeping the pairs of an earlier save.
  const size_t records = n > 0 ? size_t(n) : 1;
  LockedBlock block(records * sizeof(TTSubstRecord));
  if (!block) return 0;
  auto* out = block.as<TTSubstRecord>();
  for (int i = 0; i < n; ++i) {
    // Each name ends within its 32 units: a name that fills them is cut by
    // one so that the reader finds its end.
    const size_t familyLength = std::min<size_t>(NameLength(trueTypeNames[i]), kFontNameChars - 1);
    const size_t printerLength = std::min<size_t>(NameLength(printerNames[i]), kFontNameChars - 1);
    std::memcpy(out[i].TrueTypeName, trueTypeNames[i], familyLength * sizeof(WCHAR));
    std::memcpy(out[i].PrinterFontName, printerNames[i], printerLength * sizeof(WCHAR));
  }

  WCHAR name[kPrinterNameRoom];
  if (printer == nullptr || !GetPrinterNameFromHandle(printer, name, kPrinterNameRoom)) return 0;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE writable = nullptr;
  if (!OpenPrinterW(name, &writable, &defaults) || writable == nullptr) return 0;
  const int written = WriteNamedPrinterData(writable, kTTSubstTableName, out,
                                            static_cast<DWORD>(records * sizeof(TTSubstRecord)));
  ClosePrinter(writable);
  return written;
}

std::vector<TTSubstPair> ParseTTSubstTable(std::span<const uint8_t> bytes) {
  std::vector<TTSubstPair> pairs;
  const uint64_t whole = bytes.size() / sizeof(TTSubstRecord);
  auto nameAt = [&](uint64_t offset) {
    std::u16string text;
    for (uint64_t k = 0; k < kFontNameChars; ++k) {
      const uint64_t at = offset + k * 2;
      const char16_t unit = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
      if (unit == 0) break;
      text += unit;
    }
    return text;
  };
  for (uint64_t r = 0; r < whole; ++r) {
    const uint64_t at = r * sizeof(TTSubstRecord);
    TTSubstPair pair{nameAt(at), nameAt(at + offsetof(TTSubstRecord, PrinterFontName))};
    if (pair.trueTypeName.empty()) break;
    pairs.push_back(std::move(pair));
  }
  return pairs;
}
