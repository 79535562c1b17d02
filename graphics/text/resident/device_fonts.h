// The device state's table of the printer's resident fonts: one record per
// loaded font, each with the IFIMETRICS block that describes the font to
// the graphics engine, built from the font's metric resource.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "winplat/fontobj.h"
#include "winplat/types.h"

class PfmView;

// One loaded font: pointers into its metric resource (which stays mapped
// with the module) and its own IFIMETRICS block. A record exists only for an
// image that PfmView::Open accepted. The pointers into the image need not be
// aligned: read through PfmView or copy the bytes out.
struct DeviceFontRecord {
  const BYTE* Pfm;         // the resource image, read in place
  IFIMETRICS* Ifi;         // owned by the record
  const BYTE* Extension;   // the extension block inside the image
  const BYTE* ExtMetrics;  // the extended text metrics inside the image
  void* Spare;             // always null
};
static_assert(sizeof(DeviceFontRecord) == 40);
static_assert(offsetof(DeviceFontRecord, Ifi) == 8);
static_assert(offsetof(DeviceFontRecord, ExtMetrics) == 24);

// Font numbers (the engine's iFace) are 1-based indexes into Records.
struct DeviceFontTable {
  DeviceFontRecord** Records;  // block of ResidentCount + ExtraCount pointers, or null
  DWORD ResidentCount;
  DWORD ExtraCount;  // always 0
};

// Font modes of the settings record that change which resident fonts load.
inline constexpr BYTE kFontModeNoResidentFonts = 1;

inline constexpr ULONG kDeviceFontInfoFlags = FM_INFO_RIGHT_HANDED | FM_INFO_NOT_CONTIGUOUS |
                                              FM_INFO_INTEGER_WIDTH | FM_INFO_1BPP |
                                              FM_INFO_ARB_XFORMS | FM_INFO_TECH_BITMAP;
static_assert(kDeviceFontInfoFlags == 0x82832);

// Fills `table` for a device state whose settings are `settings`: no fonts
// when `fontMode` is 1, else the first `printerFontCount` resident fonts
// (the model's count, 0 when the font mode asks for none). A failed
// allocation or a font that cannot be loaded frees what was built, leaves
// the table empty and answers FALSE.
// (The device state's enable passes its settings record, FontMode and
// GetPrinterFontCount here and keeps the table's three fields.)
BOOL BuildDeviceFontTable(DeviceFontTable* table, const DEVMODEW& settings, BYTE fontMode,
                          DWORD printerFontCount);

// Frees the records, their IFIMETRICS blocks and the pointer block; the
// table is left empty. An empty table is accepted.
void FreeDeviceFontTable(DeviceFontTable* table);

// The record of font number n, or null (last error invalid parameter) for a
// number outside 1..resident + extra count.
DeviceFontRecord* DeviceFont(const DeviceFontTable& table, DWORD n);

// Width-table entry of character code `code` (the glyph handle) of a loaded
// font; 0 for a code outside the font's range.
WORD DeviceFontWidth(const DeviceFontRecord& record, unsigned code);

// How many device fonts the engine is told of: the extra count, plus 4 (the
// Courier family) when at least four resident fonts are loaded.
DWORD DeviceFontCountForEngine(const DeviceFontTable& table);

// Resident font i from the module's resources, or null: last error invalid
// parameter for 0 or beyond the table, none silently for the extra range.
DeviceFontRecord* LoadDeviceFont(const DeviceFontTable& table, const DEVMODEW& settings, DWORD i);

// A record of resident font i over `image`; null (and nothing kept) when the
// image is malformed or memory runs out.
DeviceFontRecord* CreateDeviceFontRecord(const DEVMODEW& settings, std::span<const BYTE> image,
                                         DWORD i);

// Frees one record from CreateDeviceFontRecord with its IFIMETRICS block.
void FreeDeviceFontRecord(DeviceFontRecord* record);

// The IFIMETRICS block of resident font i described by `pfm`, or null.
IFIMETRICS* BuildDeviceFontIFI(const DEVMODEW& settings, const PfmView& pfm, DWORD i);

// The family-name part for `face`: its alias list when it has one, else the
// face alone. With an empty `block` it only measures; otherwise `block` is
// the whole IFIMETRICS block, the names go to its dpwszFamilyName and its
// flInfo gets or loses FM_INFO_FAMILY_EQUIV. Answers the part's size in
// bytes (0 when the names do not fit the block).
size_t BuildFamilyAliasList(std::span<BYTE> block, std::string_view face);

// fsSelection from the resource's italic, underline and strike-out flags
// and its raw weight.
USHORT BuildIFISelection(const PfmView& pfm);

BYTE WeightToPanose(unsigned weight);

// Lowest and highest UTF-16 value the ANSI code page gives for bytes 0..255.
void SetIFIWideCharRange(IFIMETRICS* ifi);
