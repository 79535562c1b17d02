// What the printer interface asks of the model's compiled description: its
// capability flags, language word, print rate, custom-size blocks and form
// extents, and bounded copies of its arrays.
//
// Each accessor makes the description current for the record and reads it
// locked, except IsStapleCapable, IsColorDevice and GetPrintRate, which read
// the description already attached. Each answers 0 when the record or the
// description is missing (the answer of the capability it serves otherwise).
#pragma once

#include <cstddef>

#include "interface/driver_devmode.h"

// The description's language word has the colour bit 0x8000.
int IsColorModel(DriverDevmode* record);
// 1 when the header flags have any bit of `mask` (0 for mask 0).
int TestModelCapability(DriverDevmode* record, DWORD mask);
// Flag 0x2 for k != 0, flag 0x1 for k = 0.
int TestModelCapabilityPair(DriverDevmode* record, int k);
// k 0-4: the lock flags 0x800, 0x1000, 0x2000, 0x4000, 0x8000; else 0.
int TestModelCapabilityByIndex(DriverDevmode* record, int k);
// Flag 0x40000 (staple) and 0x4000000 (colour device) as 0 or 1.
int IsStapleCapable(DriverDevmode* record);
int IsColorDevice(DriverDevmode* record);
// The language word without the class bits 0x3000, plus the device-record
// bit 0x4000 when the description names a renderer.
int GetModelLanguageWord(DriverDevmode* record);
// The description's default font pitch byte.
int GetDefaultFontSize(DriverDevmode* record);
// The print rate (pages per minute); GetPrintRateCapability answers -1
// instead of 0.
int GetPrintRate(DriverDevmode* record);
int GetPrintRateCapability(DriverDevmode* record);
// The font substitution mode a new record starts with: the code of the
// description's default font mapping; without font mappings 4 (the fonts
// are left to the host) for a GDI model, plain or colour, else 0.
int GetDefaultFontMode(DriverDevmode* record);
// The TrueType download method the description names as its default: 1
// outline, 0 bitmap (also when it lists no methods).
int GetDefaultSoftFontFormat(DriverDevmode* record);
// The model has no printer personalities to report.
inline int GetPersonalityCapability(DriverDevmode*) { return -1; }

// The six sizes (1/720 inch) of a custom-size block (kind 0 page, 1 print
// size, 2 cover), or six zeros when the block makes no paper of its own;
// every output may be null. 1, or 0 without a description.
int GetCustomSizeRecord(DriverDevmode* record, int kind, LONG* minWidth, LONG* minHeight,
                        LONG* maxWidth, LONG* maxHeight, LONG* defaultWidth, LONG* defaultHeight);

// Array k (0-52) of a description block: the whole data into `target` of
// `capacity` bytes. The bytes copied, or 0 when there is nothing to copy or
// the data does not fit (then nothing is written).
size_t CopyDescriptionArray(void* description, int k, void* target, size_t capacity);
// Each element of array k into a slot of `slotSize` bytes, zero-filled and
// cut; `slots` slots at most. The elements copied.
int CopyDescriptionElements(void* description, int k, void* target, size_t slotSize, int slots);
// `n` bytes of a global block; 0 (nothing written) when the block is shorter.
size_t CopyLockedBytes(void* target, HGLOBAL handle, size_t n);

// The smallest (DC_MINEXTENT) or largest (DC_MAXEXTENT) width and height of
// the spooler's forms that are papers of the model, in 0.1 mm: width in the
// low 16 bits, height in the high 16 bits. 0 when no form is one.
DWORD GetFormExtent(DriverDevmode* record, HANDLE printer, int capability);
