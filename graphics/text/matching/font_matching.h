// Font matching: which printer-resident font, if any, prints text that the
// engine asked for in a TrueType or raster font. Three rules, chosen by the
// settings record's font mode: the best mismatch score over all resident
// fonts, the user's substitution table in printer data, or an exact match of
// the family name against each resident font's names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/text/resident/device_fonts.h"
#include "winplat/fontobj.h"
#include "winplat/types.h"

struct PDEV;
struct STROBJ;

// Font modes of the settings record.
inline constexpr BYTE kFontModeAutoMatchROM = 0;
inline constexpr BYTE kFontModeForceHost = 1;
inline constexpr BYTE kFontModeForceROM = 2;
inline constexpr BYTE kFontModeUserSub = 3;
inline constexpr BYTE kFontModeSuppress = 4;
inline constexpr BYTE kFontModeAutoMatchHost = 5;

// String flags that forbid printing the text in another font.
inline constexpr FLONG kSoDoNotSubstituteDeviceFont = 0x80;
inline constexpr FLONG kSoGlyphIndexTextOut = 0x100;

inline constexpr DWORD kNoScore = 0xFFFFFFFFu;

// The names of an IFIMETRICS block's family-name multi-string (the family
// first, then the names it answers to), each bounded by the block's cjThis.
// Empty when the block or its offset is not sound.
std::vector<std::u16string_view> IfiFamilyNames(const IFIMETRICS* ifi);

// Mismatch score of resident font `resident` against the engine font: penalty
// bits, lower wins. Returns early once the score exceeds `best`.
DWORD ScoreDeviceFont(const DeviceFontRecord& resident, const IFIMETRICS& engine,
                      std::u16string_view engineFamily, DWORD best);

// Score of a resident font one of whose names is the engine family (letter
// case ignored), or kNoScore when it does not qualify for `codePage`.
DWORD ScoreDeviceFontExact(const DeviceFontRecord& resident, const IFIMETRICS& engine,
                           std::u16string_view engineFamily, DWORD best, ULONG codePage);

// The value `row` of the module's printer-data value names ("TTSubstTable",
// "DraftMode", "DLFonts", "OldPort"), read whole; none when it is missing or
// cannot be read.
std::optional<std::vector<BYTE>> ReadDriverPrinterData(HANDLE printer, int row);
std::optional<std::vector<BYTE>> ReadTTSubstTable(HANDLE printer);

// The resident family that the substitution table `table` names for the
// engine family (its first 32 units, letter case kept); empty for none.
std::u16string FindTTSubstitute(std::span<const BYTE> table, std::u16string_view engineFamily);

// The resident font number (1-based) that prints an engine font of type
// `fontType` (FO_TYPE_*, with its FO_SIM_* bits) described by `engine`, for
// a string of code page `codePage`, under font mode `mode` (2 score, 3
// substitution table, 4 exact family); 0 for none.
DWORD MatchDeviceFont(PDEV* pdev, FLONG fontType, const IFIMETRICS* engine, ULONG codePage,
                      BYTE mode);

// The resident font that text output prints string `text` in instead of its
// engine font, or 0 to keep the engine font: the device's font mode decides,
// and every mode only substitutes when the whole string has resident codes.
// `cachedSubstitute` is the font's soft-font record's cache of the exact
// match (-1 until computed), used in mode 0; null when the font has none.
DWORD ChooseResidentSubstitute(PDEV* pdev, FLONG fontType, const IFIMETRICS* engine,
                               const STROBJ* text, ULONG codePage, LONG* cachedSubstitute);
