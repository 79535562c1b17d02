// The resident font table of a device state and the IFIMETRICS block of
// each resident font, built from its metric resource and the name tables.
#include "graphics/text/resident/device_fonts.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "graphics/text/resident/pfm_view.h"
#include "graphics/text/resident/resident_names.h"
#include "graphics/text/resources/pfm_resources.h"
#include "library/system/memblock.h"
#include "winplat/engine.h"
#include "winplat/kernel.h"

namespace {

// The ANSI space; its UTF-16 form is derived from it, so both default-character fields agree.
constexpr BYTE kDefaultChar = 0x20;
// A character set some metric files use for the ANSI set.
constexpr BYTE kAnsiCharSetAlias = 200;

// Metric sums are made in 64 bits and saturated here, so a large one can't wrap to the opposite
// sign.
FWORD ClampFword(int64_t value) {
  return static_cast<FWORD>(std::clamp<int64_t>(value, std::numeric_limits<FWORD>::min(),
                                                std::numeric_limits<FWORD>::max()));
}

// Bytes of `text` in UTF-16 with a terminator; 0 when it cannot be converted.
size_t WideBytes(std::string_view text) {
  // The length is passed on as an int, so longer text is refused before the cast.
  if (text.size() > static_cast<size_t>(INT32_MAX) - 1) return 0;
  // MultiByteToWideChar treats a length of 0 as an error, so an empty name is sized here as a lone
  // terminator.
  if (text.empty()) return sizeof(WCHAR);
  int chars = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  return chars > 0 ? (static_cast<size_t>(chars) + 1) * sizeof(WCHAR) : 0;
}

// Writes `text` and a terminator as UTF-16 into exactly `bytes` bytes
// (as WideBytes measured them).
bool WriteWide(BYTE* out, std::string_view text, size_t bytes) {
  // A size of 0 is WideBytes' failure answer and leaves no room even for the terminator.
  if (bytes < sizeof(WCHAR)) return false;
  // 12 bytes mean 5 characters and the terminator. A conversion that yields another count fails,
  // since the text would not match its measured place.
  int chars = static_cast<int>(bytes / sizeof(WCHAR)) - 1;
  auto* wide = reinterpret_cast<WCHAR*>(out);
  if (chars > 0 && MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide,
                                       chars) != chars)
    return false;
  wide[chars] = 0;
  return true;
}

// A byte that doesn't convert on its own gives 0, the same as byte 0.
WCHAR AnsiByteToWide(BYTE b) {
  char c = static_cast<char>(b);
  WCHAR wide = 0;
  return MultiByteToWideChar(CP_ACP, 0, &c, 1, &wide, 1) == 1 ? wide : 0;
}

// The metric image of resident font i through the module's resource calls,
// bounded by the size the resource declares; empty (with the lookup's error)
// when the module lacks it. Resources stay mapped with the module, so the
// handle is released at once and the bytes stay valid.
std::span<const BYTE> FindPfmResource(DWORD i) {
  // MAKEINTRESOURCEW keeps 16 bits, so a larger number would find some other font's resource.
  if (i == 0 || i > 0xFFFF) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return {};
  }
  HMODULE module = PfmResourceModule();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(i), MAKEINTRESOURCEW(kPfmResourceType));
  if (found == nullptr) return {};
  const DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) return {};
  const auto* data = static_cast<const BYTE*>(LockResource(loaded));
  FreeResource(loaded);
  if (data == nullptr || size == 0) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return {};
  }
  return {data, size};
}

}  // namespace

// Just the exact hundreds from 100 to 900 have a value; anything between, such as 450, gives 0.
BYTE WeightToPanose(unsigned weight) {
  switch (weight) {
    case 100: return 4;
    case 200: return 2;
    case 300: return 3;
    case 400:
    case 500: return 6;
    case 600: return 7;
    case 700: return 8;
    case 800: return 9;
    case 900: return 10;
    default: return 0;
  }
}

USHORT BuildIFISelection(const PfmView& pfm) {
  USHORT selection = 0;
  if (pfm.Italic() != 0) selection |= FM_SEL_ITALIC;
  if (pfm.Underline() != 0) selection |= FM_SEL_UNDERSCORE;
  if (pfm.StrikeOut() != 0) selection |= FM_SEL_STRIKEOUT;
  // A weight of 500 already counts as bold, while 300 sets neither flag.
  if (pfm.Weight() == 400)
    selection |= FM_SEL_REGULAR;
  else if (pfm.Weight() > 400)
    selection |= FM_SEL_BOLD;
  return selection;
}

void SetIFIWideCharRange(IFIMETRICS* ifi) {
  // Starting values at the opposite ends let the first byte replace them. Byte 0 converts to 0, so
  // the lowest value ends as 0.
  WCHAR first = 0xFFFE, last = 0;
  for (unsigned b = 0; b < 256; ++b) {
    WCHAR wide = AnsiByteToWide(static_cast<BYTE>(b));
    first = std::min(first, wide);
    last = std::max(last, wide);
  }
  ifi->wcFirstChar = first;
  ifi->wcLastChar = last;
}

// Runs twice for each font: BuildDeviceFontIFI first measures with an empty block, then writes
// into the real one and compares the two sizes.
size_t BuildFamilyAliasList(std::span<BYTE> block, std::string_view face) {
  const FamilyAliasList* list = FindFamilyAliasList(face);
  size_t size = 0;
  if (list != nullptr) {
    // Names holds zero-terminated strings one after another, and an empty string ends the list.
    for (const char* entry = list->Names; *entry != '\0'; entry += std::strlen(entry) + 1)
      size += WideBytes(entry);
    // Two more zero characters follow the last name's own terminator to close the list.
    size += 2 * sizeof(WCHAR);
  } else {
    size = WideBytes(face);
  }
  if (block.empty()) return size;

  if (block.size() < sizeof(IFIMETRICS)) return 0;
  auto* ifi = reinterpret_cast<IFIMETRICS*>(block.data());
  uint64_t at = static_cast<uint64_t>(ifi->dpwszFamilyName);
  // The names must start past the fixed structure and end inside the block. A negative offset
  // fails the first test, before the sum is looked at.
  if (ifi->dpwszFamilyName < static_cast<PTRDIFF>(sizeof(IFIMETRICS)) || at + size > block.size())
    return 0;
  BYTE* out = block.data() + at;
  if (list != nullptr) {
    for (const char* entry = list->Names; *entry != '\0'; entry += std::strlen(entry) + 1) {
      size_t bytes = WideBytes(entry);
      // A name that could not be measured has 0 bytes and is refused here, so the list fails as a
      // whole instead of losing an entry.
      if (!WriteWide(out, entry, bytes)) return 0;
      out += bytes;
    }
    std::memset(out, 0, 2 * sizeof(WCHAR));
    // Tells the engine that the family name is a list of equivalent names and not one string.
    ifi->flInfo |= FM_INFO_FAMILY_EQUIV;
  } else {
    if (!WriteWide(out, face, size)) return 0;
    ifi->flInfo &= ~FM_INFO_FAMILY_EQUIV;
  }
  return size;
}

// One block holds the fixed structure, then the family names (a bytes), the full name twice (n
// each, as face and unique name) and the style name (s). The dpwsz offsets count from the start of
// the block, so it can be moved or freed as one piece.
IFIMETRICS* BuildDeviceFontIFI(const DEVMODEW& settings, const PfmView& pfm, DWORD i) {
  const char* fullName = ResidentFontFullName(i);
  const char* styleName = ResidentFontStyleName(i);
  if (fullName == nullptr || styleName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  size_t n = WideBytes(fullName), s = WideBytes(styleName);
  size_t a = BuildFamilyAliasList({}, pfm.Face());
  if (n == 0 || s == 0 || a == 0) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return nullptr;
  }
  // Rounds the size up to a multiple of 4; 202 becomes 204.
  uint64_t total = (sizeof(IFIMETRICS) + a + 2 * n + s + 3) & ~uint64_t{3};
  LockedBlock block(static_cast<size_t>(total));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* bytes = block.as<BYTE>();
  auto* ifi = block.as<IFIMETRICS>();
  ifi->cjThis = static_cast<ULONG>(total);
  ifi->dpwszFamilyName = static_cast<PTRDIFF>(sizeof(IFIMETRICS));
  ifi->dpwszFaceName = static_cast<PTRDIFF>(sizeof(IFIMETRICS) + a);
  ifi->dpwszUniqueName = static_cast<PTRDIFF>(sizeof(IFIMETRICS) + a + n);
  ifi->dpwszStyleName = static_cast<PTRDIFF>(sizeof(IFIMETRICS) + a + 2 * n);
  // Must be set before BuildFamilyAliasList runs, since that call adds or removes
  // FM_INFO_FAMILY_EQUIV in this field.
  ifi->flInfo = kDeviceFontInfoFlags;
  if (BuildFamilyAliasList(std::span<BYTE>(bytes, static_cast<size_t>(total)), pfm.Face()) != a ||
      !WriteWide(bytes + ifi->dpwszFaceName, fullName, n) ||
      !WriteWide(bytes + ifi->dpwszUniqueName, fullName, n) ||
      !WriteWide(bytes + ifi->dpwszStyleName, styleName, s)) {
    // The block is freed before the error is set because freeing can change the last error.
    block.reset();
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return nullptr;
  }

  BYTE charSet = pfm.CharSet();
  ifi->jWinCharSet = charSet == kAnsiCharSetAlias ? ANSI_CHARSET : charSet;
  BYTE pitchAndFamily = pfm.PitchAndFamily();
  // Any bit in the low half means variable pitch. 0x21 becomes 0x22 and 0x30 becomes 0x31, and the
  // font queries later test that FIXED_PITCH bit.
  bool variablePitch = (pitchAndFamily & 0x0F) != 0;
  ifi->jWinPitchAndFamily =
      static_cast<BYTE>((pitchAndFamily & 0xF0) | (variablePitch ? VARIABLE_PITCH : FIXED_PITCH));
  if (!variablePitch) ifi->flInfo |= FM_INFO_CONSTANT_WIDTH | FM_INFO_OPTICALLY_FIXED_PITCH;
  WORD weight = pfm.Weight();
  // A weight outside 100 to 900 is replaced by 400, the normal weight.
  ifi->usWinWeight = weight > 900 || weight < 100 ? 400 : weight;
  ifi->fsSelection = BuildIFISelection(pfm);
  ifi->fsType = FM_TYPE_LICENSED;

  // The font queries divide by this value and refuse extents when it is not positive.
  ifi->fwdUnitsPerEm = pfm.Etm(pfm::etmMasterUnits);
  ifi->fwdLowestPPEm = pfm.Etm(pfm::etmMinScale);
  // The external leading is part of the ascender, and so also of the top of the font box.
  ifi->fwdWinAscender = ClampFword(int64_t{pfm.Ascent()} + pfm.ExternalLeading());
  // The descent is a distance below the baseline whichever sign the file
  // stores it with; the engine wants it positive here and negative in the
  // typographic and Macintosh values and the font box.
  int64_t descent = pfm.Etm(pfm::etmLowerCaseDescent);
  // The result lies between 0 and 32767, so negating it for the Macintosh value can't overflow.
  ifi->fwdWinDescender = ClampFword(descent < 0 ? -descent : descent);
  ifi->fwdMacAscender = ifi->fwdWinAscender;
  ifi->fwdTypoAscender = ifi->fwdWinAscender;
  ifi->fwdMacDescender = static_cast<FWORD>(-ifi->fwdWinDescender);
  ifi->fwdTypoDescender = ifi->fwdMacDescender;

  uint64_t average = pfm.AvgWidth();
  // Without a stored average, one is taken from the width table. Adding 1 counts both ends of the
  // range, so 32 to 255 is 224 characters.
  if (average == 0) {
    uint64_t count = static_cast<uint64_t>(pfm.LastChar() - pfm.FirstChar()) + 1;
    uint64_t sum = 0;
    for (size_t c = 0; c < count; ++c) sum += pfm.WidthEntry(c);
    // Adding half the count rounds to the nearest: a sum of 1001 over 2 characters gives 501.
    average = (sum + count / 2) / count;
  }
  ifi->fwdAveCharWidth = ClampFword(static_cast<int64_t>(average));
  // Keeps the maximum from falling below the average, even when the average was computed above.
  ifi->fwdMaxCharInc = std::max(ClampFword(pfm.MaxWidth()), ifi->fwdAveCharWidth);

  ifi->fwdSubscriptYSize = pfm.Etm(pfm::etmSubScriptSize);
  ifi->fwdSubscriptYOffset = pfm.Etm(pfm::etmSubScript);
  ifi->fwdSuperscriptYSize = pfm.Etm(pfm::etmSuperScriptSize);
  ifi->fwdSuperscriptYOffset = pfm.Etm(pfm::etmSuperScript);
  ifi->fwdUnderscoreSize = pfm.Etm(pfm::etmUnderlineWidth);
  ifi->fwdUnderscorePosition = ClampFword(int64_t{pfm.Etm(pfm::etmDoubleLowerUnderlineOffset)} +
                                          pfm.Etm(pfm::etmUnderlineWidth));
  ifi->fwdStrikeoutSize = pfm.Etm(pfm::etmStrikeOutWidth);
  ifi->fwdStrikeoutPosition = pfm.Etm(pfm::etmStrikeOutOffset);

  ifi->chFirstChar = pfm.FirstChar();
  ifi->chLastChar = pfm.LastChar();
  ifi->chDefaultChar = kDefaultChar;
  // The file stores the break character relative to the first one: 0 with a first character of 32
  // means 32.
  ifi->chBreakChar = static_cast<BYTE>(pfm.BreakChar() + pfm.FirstChar());
  ifi->wcDefaultChar = AnsiByteToWide(ifi->chDefaultChar);
  ifi->wcBreakChar = AnsiByteToWide(ifi->chBreakChar);
  SetIFIWideCharRange(ifi);

  ifi->fwdCapHeight = pfm.Etm(pfm::etmCapHeight);
  ifi->fwdXHeight = pfm.Etm(pfm::etmXHeight);

  ifi->ptlBaseline = {1, 0};
  ifi->ptlAspect = {settings.dmPrintQuality, settings.dmYResolution};
  ifi->lItalicAngle = pfm.Etm(pfm::etmSlant);
  // An upright font gets a vertical caret. Any slant gets the same fixed 1:2 slope, not one worked
  // out from the angle.
  ifi->ptlCaret = ifi->lItalicAngle == 0 ? POINTL{0, 1} : POINTL{1, 2};
  // Left, top, right and bottom, taken from fields that must already be filled. The font queries
  // derive ink extents, ascender and descender from this box.
  ifi->rclFontBox = {0, ifi->fwdWinAscender, ifi->fwdMaxCharInc, ifi->fwdMacDescender};

  // Exactly four bytes; the field takes no terminator.
  std::memcpy(ifi->achVendId, "Unkn", 4);
  ifi->cKerningPairs = static_cast<WORD>(pfm.Etm(pfm::etmKernPairs));
  // This and the two lines below read the pitch, family and weight as corrected above, not the raw
  // file values.
  ifi->panose.bSerifStyle = (ifi->jWinPitchAndFamily & 0xF0) == FF_SWISS ? PAN_SERIF_NORMAL_SANS : 0;
  ifi->panose.bWeight = WeightToPanose(ifi->usWinWeight);
  ifi->panose.bProportion = (ifi->jWinPitchAndFamily & FIXED_PITCH) != 0 ? PAN_PROP_MONOSPACED : 0;
  // Ownership passes to the caller; FreeDeviceFontRecord frees the block along with its record.
  return static_cast<IFIMETRICS*>(block.release());
}

DeviceFontRecord* CreateDeviceFontRecord(const DEVMODEW& settings, std::span<const BYTE> image,
                                         DWORD i) {
  if (ResidentFontFullName(i) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::optional<PfmView> pfm = PfmView::Open(image);
  if (!pfm) {
    SetLastError(ERROR_FILE_CORRUPT);
    return nullptr;
  }
  LockedBlock block(sizeof(DeviceFontRecord));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* record = block.as<DeviceFontRecord>();
  // These three pointers refer into the image, which is not copied, so the image must outlive the
  // record.
  record->Pfm = pfm->Data();
  record->Extension = pfm->Data() + pfm->ExtensionOffset();
  record->ExtMetrics = pfm->Data() + pfm->ExtMetricsOffset();
  record->Ifi = BuildDeviceFontIFI(settings, *pfm, i);
  if (record->Ifi == nullptr) {
    // Freeing the record clears the last error, which tells why.
    DWORD error = GetLastError();
    block.reset();
    SetLastError(error);
    return nullptr;
  }
  return static_cast<DeviceFontRecord*>(block.release());
}

void FreeDeviceFontRecord(DeviceFontRecord* record) {
  if (record == nullptr) return;
  // The metrics go first, because their pointer is read from the record. The image is left alone,
  // as the record doesn't own it.
  FreeLockedBlock(record->Ifi);
  FreeLockedBlock(record);
}

// Reads the table's counts but not Records, so BuildDeviceFontTable can call it while the table is
// still being filled.
DeviceFontRecord* LoadDeviceFont(const DeviceFontTable& table, const DEVMODEW& settings, DWORD i) {
  uint64_t total = uint64_t{table.ResidentCount} + table.ExtraCount;
  if (i == 0 || i > total) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (i > table.ResidentCount) return nullptr;
  std::span<const BYTE> image = FindPfmResource(i);
  // The last error from the lookup is left in place for the caller.
  if (image.empty()) return nullptr;
  return CreateDeviceFontRecord(settings, image, i);
}

BOOL BuildDeviceFontTable(DeviceFontTable* table, const DEVMODEW& settings, BYTE fontMode,
                          DWORD printerFontCount) {
  *table = {};
  table->ResidentCount = fontMode == kFontModeNoResidentFonts ? 0 : printerFontCount;
  table->ExtraCount = 0;
  uint64_t total = uint64_t{table->ResidentCount} + table->ExtraCount;
  // Having no fonts is a success: Records stays null and DeviceFont then refuses every number.
  if (total == 0) return TRUE;
  // No model carries more fonts than the module has resources.
  if (total > kResidentFontCount) {
    *table = {};
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return FALSE;
  }
  table->Records = static_cast<DeviceFontRecord**>(
      AllocLockedBlock(static_cast<size_t>(total) * sizeof(DeviceFontRecord*)));
  if (table->Records == nullptr) {
    *table = {};
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  for (DWORD n = 1; n <= total; ++n) {
    table->Records[n - 1] = LoadDeviceFont(*table, settings, n);
    if (table->Records[n - 1] == nullptr) {
      // Saved because the cleanup changes the last error, and the caller should see why the font
      // failed.
      DWORD error = GetLastError();
      // This walks every slot, including those not loaded yet, so they must read as null, which
      // FreeDeviceFontRecord skips.
      FreeDeviceFontTable(table);
      SetLastError(error);
      return FALSE;
    }
  }
  return TRUE;
}

void FreeDeviceFontTable(DeviceFontTable* table) {
  if (table == nullptr) return;
  if (table->Records != nullptr) {
    uint64_t total = uint64_t{table->ResidentCount} + table->ExtraCount;
    for (uint64_t n = 0; n < total; ++n) FreeDeviceFontRecord(table->Records[n]);
    FreeLockedBlock(table->Records);
  }
  *table = {};
}

DeviceFontRecord* DeviceFont(const DeviceFontTable& table, DWORD n) {
  uint64_t total = uint64_t{table.ResidentCount} + table.ExtraCount;
  if (n == 0 || n > total || table.Records == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The record stays the table's property and must not be freed by the caller.
  return table.Records[n - 1];
}

WORD DeviceFontWidth(const DeviceFontRecord& record, unsigned code) {
  // The view is made anew on each call, without the checks of Open; a record exists just for an
  // image that passed them.
  return PfmView::Reopen(record.Pfm).Width(code);
}

DWORD DeviceFontCountForEngine(const DeviceFontTable& table) {
  // With 3 resident fonts the engine hears of none, and with 4 or more it hears of 4. DeviceFont
  // still answers for every loaded number.
  return table.ExtraCount + (table.ResidentCount >= 4 ? 4 : 0);
}
