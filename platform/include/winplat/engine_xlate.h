// Making the colour translation objects the engine hands a driver with a
// bitmap: a host that plays the engine builds them here.
#pragma once

#include "winplat/engine_objects.h"

// A translation object with flags `flags` and, when `count` > 0, a copy of
// `table` (XO_TABLE is then set). Null for a count with no table or when
// memory runs out.
WINAPI_DECL XLATEOBJ* WinPlatCreateXlate(FLONG flags, const ULONG* table, ULONG count);
// Frees an object made by WinPlatCreateXlate; null is ignored.
WINAPI_DECL void WinPlatDeleteXlate(XLATEOBJ* xlate);
