// The library routines behind the settings exports that other parts call
// directly: option texts, counts and defaults of the description's arrays,
// raw elements, the papers' names and geometry, the bin code of a slot name
// and the reserved setting hooks. Each reads the description attached to
// the record as it is (no load) and holds its lock for the one read.
#pragma once

#include <cstdint>

#include "interface/driver_devmode.h"
#include "library/settings/setting_access.h"
#include "winplat/types.h"

// Element `index` of text array `array` into `buffer` (capacity in
// characters) by the wide copy rule, or, with `narrow` set, read as 8-bit
// text by the ANSI conversion. Answers the copy rule's length; 0 for an
// index outside the array, an array without a block or no description.
int GetOptionString(DriverDevmode* record, int narrow, WCHAR* buffer, int capacity, int index,
                    int array);
int GetWideOptionString(DriverDevmode* record, WCHAR* buffer, int capacity, int index, int array);
// The same on a description already locked (the keyword exports read the
// count and the text under one lock).
int CopyOptionText(const AttachedDescription& description, int array, int index, bool narrow,
                   WCHAR* buffer, int capacity);

// The array's count (0 without description or for an array out of range)
// and its default index (-1 then).
int GetOptionCount(DriverDevmode* record, int array);
int GetDefaultOption(DriverDevmode* record, int array);

// Copies the first `length` bytes of element `index` of array `array`
// (0-52) to `dest`: 1, or 0 for a missing argument, a length that is not
// positive, an array or index that is not valid, or a shorter element.
int ReadArrayElement(DriverDevmode* record, int array, int index, void* dest, int length);

// The paper count (array 0); 0 without record or description.
int GetPaperCount(DriverDevmode* record);
// Paper `paper`'s display text by the wide copy rule.
int GetPaperDisplayName(DriverDevmode* record, WCHAR* buffer, int capacity, int paper);
// Paper `paper`'s size, printable area and feed (1 long edge first, 0 short
// edge first or none, -1 other), in 1/720 inch for the record's orientation;
// each output may be null. For the custom size and its alias a zero
// CustomWidth or CustomHeight is first filled from the paper's own record,
// and the margins come from the page's custom size block. 1, or 0 without
// record, description or such a paper.
int GetPaperRecordGeometry(DriverDevmode* record, int paper, LONG* width, LONG* height,
                           LONG* printableWidth, LONG* printableHeight, LONG* left, LONG* top,
                           LONG* feed);

// The record's DescriptionHandle; null for a null record.
HGLOBAL GetDescriptionDataHandle(const DriverDevmode* record);

// The reserved identifiers and empty hook slots: the set does nothing and
// answers 1, the get answers 0.
int SetReservedSetting(void* context, LONG value);
int GetReservedSetting(void* context);

// The bin code (a Windows paper-source number) of an input slot name,
// matched without regard to case in full length; 256 when no row matches.
WORD BinNameToCode(const WCHAR* name);
inline constexpr WORD kUnknownBinCode = 256;
