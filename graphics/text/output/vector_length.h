// Lengths of device-space vectors, in whole units rounded up, as the text
// code measures a font's transformed em and advances.
#pragma once

#include "winplat/types.h"

// The smallest whole r with r * r >= x * x + y * y (|x| or |y| when the
// other is 0); INT32_MAX when the length does not fit.
LONG VectorLength(LONG x, LONG y);
