// Read-only queries of the compiled description: papers, input slots,
// output bins, resolutions, texts and "Environment" values. Each takes the
// settings record first and, except GetEnvironmentValue, makes the
// description current for it before it reads (MakeDescriptionCurrent). Every
// query answers its default when there is no description, the index is out
// of range or the text is missing. Lengths are in 1/720 inch unless said
// otherwise; indices count from 0 within an option list.
#pragma once

#include <cstddef>

#include "interface/driver_devmode.h"
#include "library/compiled/bdd_format.h"

// The header's printer-resident font count; 0 without a description, and
// always 0 for a record whose FontMode is 4.
int GetPrinterFontCount(DriverDevmode* settings);
// The watermark font type (0, 1 or -1); -1 without a description.
int GetWatermarkDownloadMode(DriverDevmode* settings);
// The integer value of Environment "WMarkThreshhold"; 999 when the entry is
// missing or its value is 0.
int GetWatermarkThreshold(DriverDevmode* settings);

// The PlugIn module name, cut to 64 characters and terminated, in `dest`
// (room for 65). Answers the characters copied; the default module's name
// when the description names none; 0 without a description.
int GetJobProcessorModuleName(DriverDevmode* settings, WCHAR* dest);
// "MELSKOqe.DLL" and a terminator; 12, or 0 without a destination or with a
// capacity (in characters, terminator included) below 13.
int GetDefaultJobProcessorModuleName(WCHAR* dest, int capacity);

// Output bins: the value text's integer, and the flag bits as 0 or 1.
int GetOutputBinValue(DriverDevmode* settings, int bin);
int IsBinReverseOrder(DriverDevmode* settings, int bin);
int IsBinStapleFromBottom(DriverDevmode* settings, int bin);

// The feed of paper n's portrait record as a 16-bit value: 1 long edge
// first, 0 short edge first or none, -1 any other word; 0 by default.
int GetPaperFeed(DriverDevmode* settings, int paper);
// 1 when paper n is the custom page size or its alias; 0 for a negative n.
int IsCustomPaperIndex(DriverDevmode* settings, int paper);
// The index of the first paper with this id (16-bit compare); 0 when none.
int FindPaperIndex(DriverDevmode* settings, int paperId);
// Paper n's id (form index + 1, 256, 257, 258 and up); 0 by default.
int GetPaperId(DriverDevmode* settings, int paper);
// The integer of paper n's value text; with a buffer (capacity + 1 bytes)
// also the text in the ANSI code page, cut to capacity and terminated.
int GetPaperValue(DriverDevmode* settings, int paper, char* buffer, int capacity);
// The integer of input slot n's value text.
int GetInputSlotValue(DriverDevmode* settings, int slot);

// Paper n's size and printable area for an orientation (2 landscape); each
// output may be null. The custom page size takes the record's CustomWidth
// and CustomHeight, setting each that is 0 from the paper's own record.
// 1, or 0 for a paper that is not there.
int GetPaperArea(DriverDevmode* settings, int paper, LONG* width, LONG* height,
                 LONG* printableWidth, LONG* printableHeight, LONG* x, LONG* y, int orientation);
// Paper n's page in device pixels at the record's resolution: from the page
// pixel table when it holds the entry, else computed. 1 or 0.
int GetPagePixelSize(DriverDevmode* settings, int paper, LONG* width, LONG* height,
                     int orientation);
// The computed page pixels (with the description locked): the printable
// area at the record's resolution. 0 when the resolution index or the paper
// is not in the description.
int ComputePagePixels(DriverDevmode* settings, int paper, const BddHeader* record, LONG* width,
                      LONG* height, bool custom, bool landscape);
// The first paper (skipping the custom size and its alias) whose size in the
// record's orientation lies within width +- tolerance and height +-
// tolerance, all in 0.1 mm; -1 when none.
int FindPaperBySize(DriverDevmode* settings, int width, int height, int tolerance);
// The margins of a custom size block (kind 1 print size, 2 cover size, other
// page size), full-bleed when the record asks for it; each output may be
// null. 1 or 0.
int GetPaperMargins(DriverDevmode* settings, int kind, LONG* left, LONG* top, LONG* right,
                    LONG* bottom);

// The FileVersion text cut to 40 characters and terminated in `dest` (at
// least 41 bytes); 40, or 0 when the text is missing or empty.
int GetDescriptionVersion(DriverDevmode* settings, char* dest);
// The orientation text of the record's dmOrientation (1 portrait, 2
// landscape), cut to capacity - 1 bytes and terminated; its length, 0 for
// any other orientation or a missing text.
int FormatOrientationPJL(DriverDevmode* settings, char* buffer, size_t capacity);
// The insert-sheet prefix, and the code text of an insert-sheet type (0-17),
// cut to capacity - 1 bytes and terminated. 1, or 0 when the text is
// missing (an empty prefix still answers 1).
int GetPageSetPrefix(DriverDevmode* settings, char* dest, size_t capacity);
int GetInsertSheetCode(DriverDevmode* settings, int type, char* dest, size_t capacity);

// The value of the first Environment entry whose name is `key` (exact) in a
// new zero-filled block, ANSI, terminated; null when there is none. Reads the
// description attached to the record as it is. Free with
// FreeEnvironmentValue.
char* GetEnvironmentValue(DriverDevmode* settings, const char* key);
void FreeEnvironmentValue(char* value);

// Paper display text `index` of the description block, terminated, cut to
// `capacity` - 1 characters. Its length, or -1 when there is no such text
// (index out of range, no description).
int GetPaperDisplayText(void* description, int index, WCHAR* out, size_t capacity);
