// Scanline converters: they turn the rows of a source bitmap into the rows
// of one image, picking the nearest source pixel for every destination
// pixel, converting it to what the image declares (indexed, RGB, gray or
// dithered 1-bit) and handing each row to the row coder, or to the current
// halftone screen, which dithers it before it is coded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "graphics/render/raster/blit_descriptor.h"
#include "graphics/render/raster/raster_compress.h"
#include "library/system/memblock.h"
#include "winplat/engine_objects.h"

struct PDEV;
struct RasterState;

// A palette is the translation object's table, read only within its entry
// count; entries beyond it read as black.
using PaletteTable = std::span<const ULONG>;

// A converter: the number of destination rows it produced, or -1 when its
// buffers cannot be had or its source cannot be read safely.
using ConverterFn = int (*)(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);

enum class RenderMode : BYTE { Colour, PrinterHalftone, HostHalftone };

struct ConverterRow {
  DWORD Depth;
  DWORD Key2;       // 0 in every row
  DWORD TwoColour;  // 1-bit rows: 1 = a black-and-white palette
  ConverterFn General;
  ConverterFn Exact;      // same size, rows from the source row's first byte
  ConverterFn Enlarging;  // more than about 3.3 times wider
};

inline constexpr size_t kMaxConverterRows = 8;

// The document's table: a copy of the mode's rows with every empty exact
// and enlarging entry filled with the row's general converter.
struct ConverterSelection {
  RenderMode Mode;
  DWORD RowCount;
  ConverterRow Rows[kMaxConverterRows];
};

// The converter and its buffers, kept from one image to the next, and the
// image's coder. Lives behind PDEV::RasterBlock.
struct RasterState {
  ConverterFn Converter = nullptr;
  // Cache keys.
  LONG KeySourceWidth = 0;
  LONG KeyDestinationWidth = 0;
  ULONG KeyColumnOrigin = 0;
  DWORD KeyDepth = 0;
  LONG KeySurfaceWidth = 0;
  LONG KeySkippedColumns = 0;
  BYTE ReuseConversion = 0;
  uint64_t SourceStride = 0;
  uint32_t OutputRowBytes = 0;
  uint32_t DitherRowBytes = 0;
  uint32_t RowCodeCapacity = 0;
  uint32_t ColumnCount = 0;  // entries of ColumnMap, RunLengths and RunValues - 1
  LockedBlock RowBuffer;     // RowCodeCapacity + 4 bytes
  LockedBlock SeedRow;       // RowCodeCapacity bytes each
  LockedBlock RleBuffer;
  LockedBlock DeltaBuffer;
  LockedBlock DitherRow;   // DitherRowBytes + 4
  LockedBlock ColumnMap;   // uint32 source column per destination column
  // Every destination column reads the source column after the one before:
  // rows can then be taken as one stretch of the source row.
  bool ColumnsContiguous = false;
  LockedBlock RunLengths;  // int per destination column
  LockedBlock RunValues;   // one byte per destination column, and one more
  BYTE PaletteGray[256] = {};
  DWORD PaletteGrayCount = 0;
  // The image's block buffer (BlockCapacity bytes) and coder.
  LockedBlock BlockBuffer;
  ImageCoder Coder;
};

// The device's raster state, made on first use; null when memory fails.
RasterState* GetRasterState(PDEV* pdev);
// Frees the state with its buffers (device reset and disable).
void FreeRasterState(PDEV* pdev);

// Allocates the image's block buffer of `capacity` bytes into the coder,
// with its sink; 0 when memory fails or the size is not addressable.
int AllocImageBlock(PDEV* pdev, uint64_t capacity, const ImageSink& sink);
void FreeImageBlock(PDEV* pdev);

// The rendering mode of the device's settings.
RenderMode RenderModeOf(const PDEV* pdev);

// Picks the document's converter table by the language word: 1, or 0 for a
// word outside the three modes.
int SelectConverterTable(PDEV* pdev);
void FreeConverterTable(PDEV* pdev);
// 1 with the image's converter set; 0 with NullConverter set.
int SelectConverter(PDEV* pdev, const BlitDescriptor& blit);
// Sets ReuseConversion, or forgets the converter and its buffers when the
// image's geometry is not the last one's.
int CheckConverterCache(PDEV* pdev, const BlitDescriptor& blit);
void ResetConverterCache(RasterState& state, const BlitDescriptor& blit);
int PrepareConversion(PDEV* pdev, const BlitDescriptor& blit, uint32_t outputRowBytes,
                      uint32_t ditherRowBytes, PaletteTable palette, bool buildColumnMap);

// 1 when there is no palette or entries 0 and 1 are each black or white.
int IsBlackWhitePalette(PaletteTable palette);
// How a 1-bit row is turned under host halftoning: 0 copied, 1 inverted,
// 2 all black, 3 all white.
int MonoPaletteKind(const PDEV* pdev, PaletteTable palette);
// Runs of equal gray of the first `width` bytes of `gray`; the run count.
int BuildGrayRuns(std::span<const BYTE> gray, std::span<int> lengths, std::span<BYTE> values);
// The gray of a colour through the device's gray tables (255 at most).
BYTE GrayOf(const PDEV* pdev, BYTE red, BYTE green, BYTE blue);
// x mod m, never negative.
int FloorMod(int64_t x, int m);

int NullConverter(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int CopyMonoRows(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int ScaleMonoRows(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int DitherMonoRows(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int ConvertRows4(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int ConvertRows8(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int ConvertRows24(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int ConvertRows32(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int GrayRows16(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int GrayRows24(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int GrayRows32(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int DitherRows4(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int DitherRows8(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int DitherRows16(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int DitherRows24(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int DitherRows32(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int DitherRuns4(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int DitherRuns8(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);
int DitherRuns24(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette);

// The image's coder behind the device: the Part-shaped entry of the
// halftone screens and other callers that hold only the device. The seed
// row argument is the coder's own and is not read.
int CompressRow(PDEV* pdev, const BYTE* row, const BYTE* seed, size_t length);
// Fits a halftone screen's compress slot: codes the bits and answers their
// length; without a device the bits are only handed back.
size_t CompressScreenRow(PDEV* pdev, const BYTE* bits, size_t bytes);

// The dithering seams: dither RowBuffer (gray, `width` pixels) with the
// current screen into DitherRow and code it. The row handler compares pixel
// by pixel; the run handler fills runs of equal gray from the screen's
// pattern table. 0 when there is no prepared screen.
int DitherRowHandler(PDEV* pdev, int width, int phase, int y);
int DitherRunHandler(PDEV* pdev, int width, int phase, int y, int runCount);
