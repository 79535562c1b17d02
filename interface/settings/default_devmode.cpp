// A printer's default settings record.
#include "interface/settings/default_devmode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "interface/caps/model_accessors.h"
#include "interface/settings/stored_devmode.h"
#include "library/compiled/bdd_cache.h"
#include "library/compiled/description_data.h"
#include "library/compiled/description_queries.h"
#include "library/plugin/oem_bridge.h"
#include "library/settings/ddi_exports.h"
#include "library/settings/ddi_routines.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "library/settings/setting_access.h"
#include "library/system/memblock.h"
#include "library/system/sysutil.h"

namespace {

namespace A = BddArrayIndex;

// Builds a complete settings record for a printer that has none, from its name, the plug-in's size
// and the model's description. CreateDefaultDevmode allocates as many bytes as the plug-in asks
// for and FillDefaultDevmode fills them in numbered steps. The order matters: the description has
// to be attached before its values are read, and resolution, feature bits and language word have
// to be set before the colour steps use them. Checksums come last. Description values are first
// copied to a local structure and then applied to the record.
constexpr size_t kPrinterNameChars = MAX_PATH;
constexpr size_t kDescriptionPathChars = MAX_PATH;
constexpr WORD kCustomPaperId = 256;
constexpr DWORD kDefaultFontCacheSize = 1000;
constexpr WORD kColorBit = 0x8000;
constexpr WORD kRendererBit = 0x4000;
constexpr WORD kClassBits = 0x3000;
constexpr DWORD kDefaultFields = DM_ORIENTATION | DM_COPIES | DM_COLOR | DM_TTOPTION;  // 0x4901

// Header capability -> FeatureFlags bit.
struct FeatureBit {
  DWORD capability;
  DWORD feature;
};
// Capabilities without a row are dropped. Header flags of 0x21 match the rows for 0x1 and 0x20 and
// give 0x201, so the result is not a plain copy of the flags.
constexpr FeatureBit kFeatureBits[] = {
    {0x800, 0x400},
    {0x1000, 0x800},
    {0x2000, 0x1000},
    {0x4000, 0x2000},
    {0x8000, 0x4000},
    {0x1, 0x1},
    {0x2, 0x2},
    {0x20, 0x200},
    {0x10000, 0x8000},
    {0x20000, 0x10000},
    {0x80000, 0x80000},
    {0x100000, 0x100000},
    {0x200000, 0x200000},
    {0x400000, 0x400000},
    {0x1000000, 0x2000000},
    {0x2000000, 0x4000000},
    {0x4, 0x4},
};

// One row of the colour settings: the identifiers of one object kind.
struct ColorSettingsIds {
  // The first six members are setting identifiers passed to the DDI routines. The last is a value,
  // written to `screen` for a colour model that lists no printer dithers.
  DWORD option, optionList, valueA, valueB, screen, printerDither, defaultValue;
};
constexpr ColorSettingsIds kColorSettingsIdTable[] = {
    {166, 172, 168, 169, 170, 179, 1},
    {24, 173, 31, 34, 107, 180, 1},
    {25, 174, 32, 35, 108, 181, 1},
    {26, 175, 33, 36, 109, 182, 1},
};
// The same identifier as optionList in the first row; whether it has options decides the choice
// for all four rows. The printer dither list below is likewise the first row's printerDither.
constexpr DWORD kColorMapList = 172;
constexpr DWORD kPerObjectColorId = 165;
constexpr DWORD kPrinterDitherList = 179;
constexpr DWORD kScreenList = 110;
constexpr DWORD kColorSpaceList = 189;

// The description's values that the defaults take, read under one lock.
struct DescriptionDefaults {
  DWORD flags = 0;
  int32_t languageWord = 0;
  bool hasRenderer = false;
  char product[sizeof(DriverDevmode::ModelName)] = {};
  int resolutionIndex = 0;
  BddResolution resolution{};
  int slotIndex = 0;
  WORD binCode = 0;
  int paperIndex = 0;
  WORD paperId = 0;
  CustomSizeBlock page{}, print{}, cover{};
  BYTE defaultPitch = 0;
};

int DefaultIndexOf(const AttachedDescription& d, int array) {
  // A list without a default entry answers a negative index; its first entry is taken instead.
  const int index = d.DefaultIndex(array);
  return index < 0 ? 0 : index;
}

bool ReadDescriptionDefaults(const DriverDevmode* record, DescriptionDefaults* out) {
  AttachedDescription d(record);
  if (!d) return false;
  const BddHeader* h = d.get();
  out->flags = h->Flags;
  out->languageWord = h->LanguageWord;
  out->hasRenderer = d.Count(A::RendererName) > 0;
  std::span<const uint8_t> product = d.Element(A::ProductName, 0);
  // The copy stops at a zero byte or at 64 bytes, and the rest of the buffer is already zero. A
  // product name of 64 bytes or more leaves no terminator, as ModelName allows.
  const size_t productBytes = std::min(product.size(), sizeof out->product);
  for (size_t i = 0; i < productBytes && product[i] != 0; ++i)
    out->product[i] = static_cast<char>(product[i]);
  out->resolutionIndex = DefaultIndexOf(d, A::Resolutions);
  d.Resolution(out->resolutionIndex, &out->resolution);
  out->slotIndex = DefaultIndexOf(d, A::SlotValues);
  // Slot values and bin codes are parallel arrays, so the default position of one is used to read
  // the other. Paper records and paper ids below work the same way.
  d.U16(A::SlotBinCodes, out->slotIndex, &out->binCode);
  out->paperIndex = DefaultIndexOf(d, A::PaperRecords);
  d.U16(A::PaperIds, out->paperIndex, &out->paperId);
  // A raw copy, so these header parts need the same layout as CustomSizeBlock.
  std::memcpy(&out->page, &h->CustomPage, sizeof out->page);
  std::memcpy(&out->print, &h->CustomPrint, sizeof out->print);
  std::memcpy(&out->cover, &h->CustomCover, sizeof out->cover);
  out->defaultPitch = h->DefaultFontPitch;
  return true;
}

WORD LanguageWordOf(const DescriptionDefaults& d) {
  // The upper half of the value is cut off and the bits 0x3000 are cleared, while 0x8000 passes
  // through. 0xB000 becomes 0x8000, and with a renderer 0xC000.
  WORD word = static_cast<WORD>(static_cast<uint32_t>(d.languageWord) & ~uint32_t{kClassBits});
  if (d.hasRenderer) word |= kRendererBit;
  return word;
}

DWORD FontCacheSizeOf(DriverDevmode* record) {
  char* value = GetEnvironmentValue(record, "FontCacheSize");
  if (!value) return kDefaultFontCacheSize;
  // Decimal digits only, bounded to 32 bits.
  uint64_t number = 0;
  bool any = false;
  // Stops at the first non-digit, or as soon as the number exceeds 32 bits, so the 64-bit sum
  // cannot overflow. "2000KB" gives 2000, "5000000000" is capped at 0xFFFFFFFF, and "0" is kept as
  // 0 because a digit was seen.
  for (const char* c = value; *c >= '0' && *c <= '9' && number <= 0xFFFFFFFFu; ++c, any = true)
    number = number * 10 + static_cast<uint64_t>(*c - '0');
  FreeEnvironmentValue(value);
  // Text that does not begin with a digit counts like a missing value.
  if (!any) return kDefaultFontCacheSize;
  return number > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(number);
}

void CopyName(WCHAR (&field)[CCHDEVICENAME], const WCHAR* name) {
  std::memset(field, 0, sizeof field);
  // At most 31 characters are taken, so the cleared field always keeps a terminator.
  size_t n = 0;
  while (n + 1 < CCHDEVICENAME && name[n]) ++n;
  std::memcpy(field, name, n * sizeof(WCHAR));
}

void SetFormName(DriverDevmode* record, int paper) {
  WCHAR text[65] = {};
  GetPaperDisplayName(record, text, 64, paper);
  text[64] = 0;
  // The name is cut to 31 characters in a zeroed buffer and the whole field is then copied, so
  // nothing of an older, longer name remains behind it.
  WCHAR field[CCHFORMNAME] = {};
  size_t n = 0;
  while (n + 1 < CCHFORMNAME && text[n]) ++n;
  std::memcpy(field, text, n * sizeof(WCHAR));
  std::memcpy(record->Public.dmFormName, field, sizeof field);
}

// Step 6: the fields the description gives.
void ApplyDescriptionDefaults(DriverDevmode* record, const DescriptionDefaults& d) {
  DEVMODEW& dm = record->Public;
  std::memcpy(record->ModelName, d.product, sizeof record->ModelName);

  record->ResolutionIndex = static_cast<WORD>(d.resolutionIndex);
  dm.dmPrintQuality = static_cast<SHORT>(d.resolution.XDpi);
  dm.dmYResolution = static_cast<SHORT>(d.resolution.YDpi);
  dm.dmFields |= DM_YRESOLUTION;

  record->InputSlotIndex = static_cast<WORD>(d.slotIndex);
  dm.dmDefaultSource = static_cast<SHORT>(d.binCode);
  dm.dmFields |= DM_DEFAULTSOURCE;

  record->PaperIndex = static_cast<WORD>(d.paperIndex);
  dm.dmPaperSize = static_cast<SHORT>(d.paperId);
  SetFormName(record, d.paperIndex);
  // Custom page, print and cover sizes are filled even when the default paper is a standard one,
  // so the record holds a size if the custom page is chosen later.
  record->CustomWidth = static_cast<WORD>(d.page.DefaultWidth);
  record->CustomHeight = static_cast<WORD>(d.page.DefaultHeight);
  record->SizeSlots.Width[1] = static_cast<WORD>(d.print.DefaultWidth);
  record->SizeSlots.Height[1] = static_cast<WORD>(d.print.DefaultHeight);
  record->SizeSlots.Width[2] = static_cast<WORD>(d.cover.DefaultWidth);
  record->SizeSlots.Height[2] = static_cast<WORD>(d.cover.DefaultHeight);
  if (d.paperId == kCustomPaperId) {
    // From 1/720 inch to the 0.1 mm of the public field: 6120 becomes 2159. Even the largest
    // 16-bit width, 65535, gives 23119 and still fits a SHORT.
    dm.dmPaperWidth = static_cast<SHORT>(int64_t{record->CustomWidth} * 254 / 720);
    dm.dmPaperLength = static_cast<SHORT>(int64_t{record->CustomHeight} * 254 / 720);
    dm.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
  }
  dm.dmFields |= DM_PAPERSIZE | DM_FORMNAME;

  record->LanguageWord = LanguageWordOf(d);
  if (d.flags & BddFlag::DuplexDevice) {
    // 1 is simplex on a device that can print duplex. A model without that ability gets 0 and no
    // DM_DUPLEX, which ValidateDevmode accepts as well.
    dm.dmDuplex = 1;
    dm.dmFields |= DM_DUPLEX;
  } else {
    dm.dmDuplex = 0;
    dm.dmFields &= ~DM_DUPLEX;
  }
  dm.dmCollate = 0;
  if (d.flags & BddFlag::Collate) {
    dm.dmCollate = 1;
    dm.dmFields |= DM_COLLATE;
  }
  if (d.flags & BddFlag::TextClipping) record->HookFlags |= 0x4;
  if (d.flags & BddFlag::LandscapeMinus90) record->HookFlags |= 0x8;
  record->DefaultPitch = d.defaultPitch;
  record->FontCacheSize = FontCacheSizeOf(record);
  DWORD features = 0;
  // InitColorSettingsDefaults later reads bit 0x200 of this result, so the translation has to be
  // finished before that call.
  for (const FeatureBit& b : kFeatureBits)
    if (d.flags & b.capability) features |= b.feature;
  record->FeatureFlags = features;
  record->FontMode = static_cast<BYTE>(GetDefaultFontMode(record));
  // Decided by the language word built from the description above. FillDefaultDevmode replaces the
  // word later and does not revisit the ICM fields.
  if (record->LanguageWord & kColorBit) {
    // 2 leaves colour matching to the system (DMICMMETHOD_SYSTEM).
    dm.dmICMMethod = 2;
    dm.dmFields |= DM_ICMMETHOD;
  }
  // 1 is DMNUP_SYSTEM: the print system, not the application, arranges several pages on a sheet.
  dm.dmNup = 1;
  dm.dmFields |= DM_NUP;
}

DWORD BitOf(int32_t value, uint32_t mask) {
  // Starts from 0 so that the results for separate masks can be joined with OR.
  return SetBitField(0, static_cast<uint32_t>(value), mask);
}

}  // namespace

void InitColorSettingsDefaults(DriverDevmode* record) {
  if (!record) return;
  // Clears Setting40, GrayCurve, PerObjectColor and the four colour records, 4 + 2 + 2 + 32 = 40
  // bytes, so settings that no branch below writes do not keep old values.
  std::memset(&record->Setting40, 0,
              offsetof(DriverDevmode, Reserved468) - offsetof(DriverDevmode, Setting40));
  // A model with colour maps gets the default map for every object kind and per-object colour off.
  // One without gets option 0 for every kind and per-object colour on.
  if (DDIGetKeywordNumOptions(record, kColorMapList) > 0) {
    const LONG option = DDIGetKeywordDefaultOption(record, kColorMapList);
    for (const ColorSettingsIds& row : kColorSettingsIdTable)
      DDISetDWord(record, row.optionList, option);
    DDISetDWord(record, kPerObjectColorId, 0);
  } else {
    for (const ColorSettingsIds& row : kColorSettingsIdTable) DDISetDWord(record, row.option, 0);
    DDISetDWord(record, kPerObjectColorId, 1);
  }
  for (const ColorSettingsIds& row : kColorSettingsIdTable) {
    // These go through the setter as 0, because the record's adjustment bytes hold neutral as 100
    // and the clearing above left them at the low end.
    DDISetDWord(record, row.valueA, 0);
    DDISetDWord(record, row.valueB, 0);
  }
  const bool color = IsColorModel(record) != 0;
  const LONG dithers = DDIGetKeywordNumOptions(record, kPrinterDitherList);
  // Three cases: a colour model without printer dithers takes the fixed value 1 as screen. A model
  // with dithers takes the default dither if it is colour or has feature bit 0x200. The rest,
  // including a monochrome model that lists dithers but lacks the bit, take the default screen.
  // The count is compared with <= 0 so that a negative answer is treated as no list.
  if (color && dithers <= 0) {
    for (const ColorSettingsIds& row : kColorSettingsIdTable)
      DDISetDWord(record, row.screen, static_cast<LONG>(row.defaultValue));
  } else if (dithers > 0 && (color || (record->FeatureFlags & 0x200))) {
    const LONG option = DDIGetKeywordDefaultOption(record, kPrinterDitherList);
    for (const ColorSettingsIds& row : kColorSettingsIdTable)
      DDISetDWord(record, row.printerDither, option);
  } else {
    const LONG option = DDIGetKeywordDefaultOption(record, kScreenList);
    for (const ColorSettingsIds& row : kColorSettingsIdTable)
      DDISetDWord(record, row.screen, option);
  }
  if (DDIGetKeywordNumOptions(record, kColorSpaceList) > 0)
    DDISetDWord(record, kColorSpaceList, DDIGetKeywordDefaultOption(record, kColorSpaceList));
}

void InitLayoutOptionDefaults(DriverDevmode* record) {
  if (!record) return;
  AttachedDescription d(record);
  // Without a description the two fields stay as they were.
  if (!d) return;
  const BddHeader* h = d.get();
  // The whole byte is replaced, not merged. The masks cover 0xCF, so bits 0x10 and 0x20 end up
  // clear whatever they held before.
  record->LayoutOptionBits = static_cast<BYTE>(
      BitOf(h->AutoRotate, 0x1) | BitOf(h->LockOrient, 0x2) | BitOf(h->Use270Rot, 0x4) |
      BitOf(h->UseBestFit, 0x8) | BitOf(h->LayoutOrient, 0xC0));
  record->LayoutOptionBits2 =
      static_cast<WORD>(BitOf(h->SubpgBinding, 0x1) | BitOf(h->ScaleDownToFit, 0x2));
}

void InitBinderOptionDefaults(DriverDevmode* record) {
  if (!record) return;
  AttachedDescription d(record);
  if (!d) return;
  const BddHeader* h = d.get();
  // Replaces the whole word, so bits above 0x4 are cleared too.
  record->BinderOptionBits = static_cast<WORD>(
      BitOf(h->CoverLocation, 0x1) | BitOf(h->BindingEdge, 0x2) | BitOf(h->CoverAlignment, 0x4));
}

// `size` has to be between 744 and 65755 bytes, the latter being 220 plus the largest 16-bit
// dmDriverExtra. A 0 can come from a late step and leave the record half filled, so the caller
// must discard it.
int FillDefaultDevmode(HANDLE printer, DriverDevmode* record, size_t size,
                       const PRINTER_INFO_2W* printerInfo) {
  // 1. The name, a cleared private part and its block table.
  if (!record || size < DriverDevmodeSize || size - DevmodePublicSize > 0xFFFF || !printerInfo ||
      !printerInfo->pPrinterName)
    return 0;
  // Clears the fixed 744 bytes only; the bytes behind them belong to the plug-in and are set up in
  // step 7.
  std::memset(record, 0, DriverDevmodeSize);
  record->PrivateSize = static_cast<WORD>(DriverDevmodeSize);
  InitPrivateBlockTable(record);
  record->PrivateHeaderEnd = static_cast<WORD>(DevmodeFirstBlockOffset);
  record->PrinterHandle = printer;

  // 2. The printer's name.
  WCHAR name[kPrinterNameChars + 1] = {};
  if (!GetPrinterNameFromHandle(printer, name, kPrinterNameChars + 1)) return 0;
  name[kPrinterNameChars] = 0;
  // The public field keeps at most 31 characters, so the full name is stored separately for later
  // lookups.
  CopyName(record->Public.dmDeviceName, name);
  if (!StoreLongPrinterName(record, name)) return 0;

  // 3. The public header.
  DEVMODEW& dm = record->Public;
  dm.dmDriverVersion = GetDevmodeDriverVersion();
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmSize = static_cast<WORD>(DevmodePublicSize);
  dm.dmScale = 100;
  dm.dmDriverExtra = static_cast<WORD>(size - DevmodePublicSize);

  // 4. The plug-in's share; the record must be exactly as large as it says.
  const int total = OEMTotalDevmodeSize(printerInfo->pPrinterName, printer);
  // Asked again because `size` is the caller's claim. Equality with a size of at least 744 also
  // keeps the subtraction for PluginDataSize from wrapping.
  if (total <= 0 || static_cast<size_t>(total) != size) return 0;
  dm.dmFields = kDefaultFields;
  record->PluginDataSize = static_cast<DWORD>(total) - DriverDevmodeSize;
  // Needs PluginDataSize, and has to be done before the plug-in fills its data in step 7.
  SetPluginDataPointer(record);
  record->EndHeader.DataLength = static_cast<WORD>(record->PluginDataSize);

  // 5. The description.
  WCHAR path[kDescriptionPathChars + 1] = {};
  // A failed lookup does not end the fill; the path is cleared and EnsureDescriptionData decides.
  if (!GetDescriptionFilePath(printer, name, path, kDescriptionPathChars + 1)) path[0] = 0;
  path[kDescriptionPathChars] = 0;
  if (!EnsureDescriptionData(record, path)) return 0;

  // 6. What the description gives.
  DescriptionDefaults d;
  if (!ReadDescriptionDefaults(record, &d)) return 0;
  ApplyDescriptionDefaults(record, d);

  // 7. The plug-in's own data.
  if (!OEMInitCustData(record)) return 0;

  // 8. Orientation, fonts, copies and colour.
  dm.dmOrientation = 1;
  // 2 is DMTT_DOWNLOAD: TrueType fonts are sent to the printer as soft fonts.
  dm.dmTTOption = 2;
  dm.dmCopies = 1;
  if (IsColorModel(record)) {
    dm.dmColor = 2;
  } else {
    dm.dmColor = 1;
    // Uses the resolution from step 6. The detour through WORD avoids sign extension: 40000 dpi is
    // held as -25536 in a SHORT and comes out as 40000 again.
    record->HalftonePatternCode = static_cast<DWORD>(
        HalftonePatternSize(static_cast<DWORD>(static_cast<WORD>(dm.dmPrintQuality)),
                            static_cast<DWORD>(static_cast<WORD>(dm.dmYResolution)), 0));
  }
  dm.dmFields |= DM_COLOR;

  // 9. Colour settings.
  InitColorSettingsDefaults(record);

  // 10. Fixed values.
  record->HeaderMarker = DevmodeHeaderMarker;
  // Overwrites the word set in step 6 with the model's own answer.
  record->LanguageWord = GetModelLanguageWord(record);
  record->NupSetting = 0x81;
  record->DownloadMode = 0;
  record->OsKind = static_cast<WORD>(GetOsKind());
  record->VersionMajor = 11;
  record->VersionMinor = 1;
  record->VersionBuild = 2439;
  record->Setting77 = 0;
  // Valid only after step 6 has chosen the default slot.
  record->SecondSlotIndex = record->InputSlotIndex;

  // 11. Layout and binder options.
  InitLayoutOptionDefaults(record);
  InitBinderOptionDefaults(record);

  // 12.
  UpdateDevmodeChecksums(record);
  // Code added to this function has to write before the checksum update. A caller that changes the
  // record afterwards must update the checksums again, as PreEvent does.
  return 1;
}

// The result belongs to the caller, who releases it with FreeDevmodeCopy; null means that the
// printer information, the size, the memory or the fill failed.
DriverDevmode* CreateDefaultDevmode(HANDLE printer) {
  LockedBlock info(GetPrinterInfo(printer, 2));
  const auto* printerInfo = info.as<PRINTER_INFO_2W>();
  if (!printerInfo || !printerInfo->pPrinterName) return nullptr;
  const int total = OEMTotalDevmodeSize(printerInfo->pPrinterName, printer);
  // The comparison is signed, so a negative or zero answer from the plug-in is refused before it
  // could turn into a huge allocation.
  if (total < static_cast<int>(DriverDevmodeSize)) return nullptr;
  auto* record = static_cast<DriverDevmode*>(AllocLockedBlock(static_cast<size_t>(total)));
  if (!record) return nullptr;
  if (!FillDefaultDevmode(printer, record, static_cast<size_t>(total), printerInfo))
    return FreeDevmodeCopy(record);
  return record;
}
