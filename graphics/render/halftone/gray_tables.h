// The three 256-entry tables that turn a colour into a gray level: the gray
// of (r, g, b) is R[r] + G[g] + B[b]. They carry the channel weights and the
// user's brightness or gray curve.
#pragma once

#include "interface/driver_devmode.h"

inline constexpr size_t kGrayTablesSize = 768;

// One block for the three tables (red at 0, green at 256, blue at 512); an
// earlier block is freed first. 0, and all three cleared, when memory fails.
int AllocGrayTables(BYTE** red, BYTE** green, BYTE** blue);
// Frees the block and clears all three pointers.
void FreeGrayTables(BYTE** red, BYTE** green, BYTE** blue);
// The tables for the record's gray curve, or else its brightness; 0 when a
// table is missing.
int BuildGrayTables(const DriverDevmode* settings, BYTE* red, BYTE* green, BYTE* blue);

void PlainGrayTables(BYTE* red, BYTE* green, BYTE* blue);
void BrightnessGrayTables(int brightness, BYTE* red, BYTE* green, BYTE* blue);
void CurveGrayTables(int curve, BYTE* red, BYTE* green, BYTE* blue);
