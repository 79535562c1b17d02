// Page data on its way to the printer.
#pragma once

#include <cstddef>

#include "winplat/types.h"

struct PDEV;

// Appends page data for the device's job; 0 (and OutputFailed set) when it
// can't be written.
int WritePageData(PDEV* pdev, const BYTE* bytes, size_t length);
