// The resident font table as the device state holds it: the record block and
// the two counts live in the device's fixed layout, apart from each other.
#pragma once

#include "graphics/text/resident/device_fonts.h"

struct PDEV;

// The device's table as a DeviceFontTable (a copy of its three fields).
DeviceFontTable PdevFontTable(const PDEV& pdev);

// Loads the device's resident fonts for the counts it holds (set from its
// font mode and the model's count) into its table; 0 (last error from the
// load, the table left empty) when memory runs out or a font can't be had.
int LoadPdevDeviceFonts(PDEV* pdev);

// Frees the device's table with its records; the device keeps an empty one.
void FreePdevDeviceFonts(PDEV* pdev);
