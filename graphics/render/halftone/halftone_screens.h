// The document's halftone screens: ordered-dither threshold screens that
// turn gray rows into one bit a pixel on a mono device. A pixel of gray g
// (0 black, 255 white) at device column x and row y is black when g is below
// the threshold at column (x + phase) mod width of row y mod height; the
// phase is the image's destination x (absolute, modulo the width), and y
// counts rows from the top of the page, so the screen keeps to the page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/driver_devmode.h"

struct PDEV;
struct HalftoneScreen;

// Screen flags.
inline constexpr WORD kScreenPrepared = 0x1;
inline constexpr WORD kScreenGeneral = 0x2;  // no pattern table
inline constexpr WORD kScreenOwnsMatrix = 0x8;

using ScreenPrepareFn = int (*)(HalftoneScreen* screen);
using ScreenFreeFn = void (*)(HalftoneScreen* screen);
// Dithers `width` gray pixels of device row `y` into `out` (most significant
// bit first, 1 black), `outBytes` long; 0 when `out` is too short.
using ScreenDitherFn = int (*)(const HalftoneScreen* screen, int width, int phase, int y,
                               size_t outBytes, const BYTE* gray, BYTE* out);
// Dithers a row given as runs of equal gray.
using ScreenRunFn = int (*)(const HalftoneScreen* screen, int width, int phase, int y,
                            size_t outBytes, BYTE* out, const int* runLengths,
                            const BYTE* runValues, int runCount, const BYTE* gray);
// Hands the row's bits on; answers the bytes it produced.
using ScreenCompressFn = size_t (*)(PDEV* pdev, const BYTE* bits, size_t bytes);

struct HalftoneScreen {
  WORD Flags;
  int Width;
  int Height;
  int RowBytes;  // bytes per prepared matrix row
  BYTE* Matrix;  // Width x Height thresholds, row by row
  ScreenPrepareFn Prepare;
  ScreenFreeFn Free;
  ScreenDitherFn DitherRow;
  ScreenDitherFn RowHandler;
  ScreenRunFn RunHandler;
  ScreenCompressFn Compress;
  BYTE* DoubledRows;  // each matrix row twice side by side
  BYTE** RowPointers;
  BYTE* PatternTable;  // per level 0..255, Width / 8 x Height bytes
  BYTE* WorkRows;      // general screens: two rows of Width bytes
};

struct HalftoneSet {
  int Count;
  HalftoneScreen* Screens;  // owned
  int Current;
  HalftoneScreen* CurrentScreen;
};

// Bytes of one level's patterns in a screen's pattern table.
inline size_t PatternBytes(const HalftoneScreen& s) {
  return static_cast<size_t>(s.Width / 8) * static_cast<size_t>(s.Height);
}

// The document's set from the compiled description's driver dithers (the
// default screen alone when it has none); null on failure.
HalftoneSet* CreateHalftoneSet(DriverDevmode* settings);
void FreeHalftoneSet(HalftoneSet* set);
// Makes screen `index` current (prepared) and answers it; null for an index
// outside the set.
HalftoneScreen* SelectHalftoneScreen(PDEV* pdev, HalftoneSet* set, int index);
// Prepares the screen once; 1 when it is ready to dither.
int EnsureScreenPrepared(HalftoneScreen* screen);

// The built-in screen `id` (0..7) as a record to copy; the default screen is
// id 0's.
const HalftoneScreen& BuiltinHalftoneScreen(int id);
// A screen of the description's matrix `cells` (width x height), owning a
// copy of it; 0 when memory fails or the sizes are not usable.
int BuildMatrixScreen(HalftoneScreen* screen, int width, int height, const BYTE* cells);

int PrepareHalftoneScreen(HalftoneScreen* screen);
void FreeHalftoneScreen(HalftoneScreen* screen);
int ScreenDither16(const HalftoneScreen* screen, int width, int phase, int y, size_t outBytes,
                   const BYTE* gray, BYTE* out);
int ScreenDither8(const HalftoneScreen* screen, int width, int phase, int y, size_t outBytes,
                  const BYTE* gray, BYTE* out);
int ScreenDitherMatrix(const HalftoneScreen* screen, int width, int phase, int y, size_t outBytes,
                       const BYTE* gray, BYTE* out);
