// What the device tells the engine about itself: GDIINFO and DEVINFO.
#pragma once

#include "winplat/engine.h"

struct PDEV;

// a * b / c in single precision, truncated toward zero.
LONG MulDivFloat(LONG a, LONG b, LONG c);
// (a * 2540 / b + 50) / 100 in single precision, truncated.
LONG DotsToMillimeters(LONG a, LONG b);

// Builds the device's GDIINFO and copies min(size, 320) bytes of it.
void FillGdiInfo(PDEV* pdev, ULONG size, void* out);
// Builds the device's DEVINFO (with a new default palette kept in the
// device) and copies min(size, its size) bytes; 0 when the palette can't be
// made.
int FillDevInfo(PDEV* pdev, ULONG size, DEVINFO* out);
