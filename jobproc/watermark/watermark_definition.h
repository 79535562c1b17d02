// Watermark definitions: the text, face, size, angle, colour and position of
// the watermark a job's settings select, from the plug-in when it answers
// for them, else from the watermark INI file of the printer's model (or the
// common one). Each job keeps its own definition.
#pragma once

#include <cstddef>

#include "interface/driver_devmode.h"
#include "winplat/types.h"

inline constexpr size_t kWatermarkFaceChars = 32;  // without the terminator
inline constexpr size_t kWatermarkTextChars = 50;  // without the terminator

struct WatermarkDefinition {
  LONG X;  // text centre from the page centre, 1/720 inch
  LONG Y;
  LONG ThirdValue;  // kept from the INI file, not drawn
  LONG Hue;         // degrees
  LONG Unused;
  LONG Saturation;  // v, the fraction (v + 50) / 100
  LONG Lightness;   // v, the fraction (v + 50) / 100
  LONG Red;         // 0..255
  LONG Green;
  LONG Blue;
  LONG Angle;   // tenths of a degree, 0..3599
  LONG Weight;  // 400 normal, 700 bold
  BYTE Italic;  // 0 or nonzero
  BYTE Padding[3];
  LONG Size;  // points, 6..999
  WCHAR Face[kWatermarkFaceChars + 1];
  WCHAR Text[kWatermarkTextChars + 1];
};
static_assert(sizeof(WatermarkDefinition) == 224);
static_assert(offsetof(WatermarkDefinition, Red) == 28);
static_assert(offsetof(WatermarkDefinition, Angle) == 40);
static_assert(offsetof(WatermarkDefinition, Italic) == 48);
static_assert(offsetof(WatermarkDefinition, Size) == 52);
static_assert(offsetof(WatermarkDefinition, Face) == 56);
static_assert(offsetof(WatermarkDefinition, Text) == 122);

// The INI file's definitions in the order of its keys.
struct WatermarkList {
  LONG Count;
  WatermarkDefinition* Records;  // a locked block of Count records
};

// The limits a definition is held to, wherever it comes from.
inline constexpr LONG kWatermarkMinAngle = 0, kWatermarkMaxAngle = 3599;
inline constexpr LONG kWatermarkMinSize = 6, kWatermarkMaxSize = 999;
inline constexpr LONG kWatermarkMinFraction = -50, kWatermarkMaxFraction = 50;
// The longest INI value read; a longer one is skipped, never cut.
inline constexpr size_t kWatermarkValueChars = 800;

// 1 and the definition of the settings' WatermarkIndex (plug-in first, then
// the INI file) with its style word (0 for INI definitions); 0 when the
// settings select none or no definition is found.
int GetWatermarkParams(DriverDevmode* settings, WatermarkDefinition* definition, LONG* style);
// 1 and INI definition number WatermarkIndex (from 1) with its colour
// computed; 0 when there is none.
int LoadWatermarkDefinition(const DriverDevmode* settings, WatermarkDefinition* definition);
// The INI file's definitions, or null when no file or no memory. Free with
// FreeWatermarkList.
WatermarkList* LoadWatermarkList(const DriverDevmode* settings);
void FreeWatermarkList(WatermarkList* list);
// Appends the definition of every key of `keys` (terminated names, `chars`
// characters in all) in `file` that parses; the list's block must have room
// for one record per key. Answers the count appended.
LONG ReadWatermarkEntries(const WCHAR* keys, size_t chars, const WCHAR* file, WatermarkList* list);
// 1 and the definition of one INI value of `length` characters; 0 when it
// has fewer than twelve fields or an empty or too long face or text.
int ParseWatermarkEntry(const WCHAR* value, size_t length, WatermarkDefinition* definition);

// The watermark INI file name of a printer (its driver data file's name with
// ".INI") in a new locked block, or null.
WCHAR* GetPrinterIniName(const WCHAR* printerName);
// `name` joined to the Windows directory into `buffer`; 0 when it does not
// fit whole.
int WindowsDirPath(const WCHAR* name, WCHAR* buffer, size_t capacity);
// 1 when `path` names a file that can be opened for reading.
int FileExists(const WCHAR* path);
// The colour of hue (degrees), saturation and lightness (fractions 0..1)
// as red, green and blue 0..255.
void HlsToRgb(double hue, double saturation, double lightness, LONG* red, LONG* green, LONG* blue);
