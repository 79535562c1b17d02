// The converter tables, the converter setup and cache, and the converters.
#include "graphics/render/raster/scanline_converters.h"

#include "graphics/render/raster/image_output.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "graphics/render/device/pdev.h"
#include "graphics/render/halftone/halftone_screens.h"

namespace {

// Converts the rows of a source bitmap to the depth and size the printer takes and feeds them to
// the image coder, directly or through a halftone screen. SelectConverterTable picks a table from
// the device mode, SelectConverter picks a converter from it by depth and scale, and the
// converters run one shared loop, RunConverter, with different row builders. Buffers, column map,
// cache key and coder live in the RasterState hung on the PDEV. CheckConverterCache has to run
// before SelectConverter, because a cache miss clears the chosen converter.
constexpr WORD kColourBit = 0x8000;
// Masked out before the language word is compared, so 0x4004 selects the same table as 4.
constexpr WORD kIgnoredLanguageBit = 0x4000;
// Has an effect only when the masked language word is 4.
constexpr DWORD kPrinterHalftoneFeature = 0x200;
// Rows wider than this are refused rather than allocated.
constexpr uint64_t kMaxRowBytes = 0x10000000;
// In thousandths of source columns per destination column: 1 to 4 gives 250 and counts as
// enlarging, 1 to 3 gives 333 and does not.
constexpr int kEnlargingBelow = 300;

// clang-format off
constexpr ConverterRow kColourRows[] = {
    {1, 0, 1, ScaleMonoRows, CopyMonoRows, nullptr},
    {1, 0, 0, ScaleMonoRows, CopyMonoRows, nullptr},
    {4, 0, 0, ConvertRows4, nullptr, nullptr},
    {8, 0, 0, ConvertRows8, nullptr, nullptr},
    {24, 0, 0, ConvertRows24, nullptr, nullptr},
    {32, 0, 0, ConvertRows32, nullptr, nullptr},
};
// Pixels of 4 and 8 bits go out as palette indices, and wider ones are reduced to one gray byte
// each. A null handler is replaced by the row's general one in SelectConverterTable.
constexpr ConverterRow kPrinterHalftoneRows[] = {
    {1, 0, 1, ScaleMonoRows, CopyMonoRows, nullptr},
    {1, 0, 0, ScaleMonoRows, CopyMonoRows, nullptr},
    {4, 0, 0, ConvertRows4, nullptr, nullptr},
    {8, 0, 0, ConvertRows8, nullptr, nullptr},
    {24, 0, 0, GrayRows24, nullptr, nullptr},
    {16, 0, 0, GrayRows16, nullptr, nullptr},
    {32, 0, 0, GrayRows32, nullptr, nullptr},
};
// Strong enlargement repeats the same gray many times, so the 4-, 8- and 24-bit rows have a
// run-based converter for it. The 16- and 32-bit rows have none and keep their general one.
constexpr ConverterRow kHostHalftoneRows[] = {
    {1, 0, 1, ScaleMonoRows, CopyMonoRows, nullptr},
    {1, 0, 0, DitherMonoRows, nullptr, nullptr},
    {4, 0, 0, DitherRows4, nullptr, DitherRuns4},
    {8, 0, 0, DitherRows8, nullptr, DitherRuns8},
    {24, 0, 0, DitherRows24, nullptr, DitherRuns24},
    {16, 0, 0, DitherRows16, nullptr, nullptr},
    {32, 0, 0, DitherRows32, nullptr, nullptr},
};
// clang-format on

ULONG PaletteEntry(PaletteTable palette, size_t index) {
  // An index past the palette reads as black, and the top byte is dropped so that entries compare
  // as plain colours.
  return index < palette.size() ? palette[index] & 0xFFFFFF : 0;
}

bool IsColourDevice(const PDEV* pdev) {
  return RenderModeOf(pdev) == RenderMode::Colour;
}

// Red, green and blue of a 24- or 32-bit pixel: red first when the
// translation is missing or plain, blue first otherwise.
bool RedFirst(const BlitDescriptor& blit) {
  return XlateRedFirst(blit.Xlate);
}

// The source bitmap as rows that are always inside it.
struct SourceRows {
  // The lowest address of the bits, whichever way the rows run; Row finds the direction from
  // TopDown and not from the sign of the stride.
  const BYTE* Bits = nullptr;
  uint64_t Stride = 0;
  // Must be at least 1, as Row subtracts 1 from it; OpenSource refuses empty bitmaps.
  uint64_t Height = 0;
  uint64_t Width = 0;
  DWORD Depth = 0;
  bool TopDown = false;

  // Image row s from the top; rows past the bitmap's end read its last.
  const BYTE* Row(uint64_t s) const {
    s = std::min(s, Height - 1);
    // Bottom-up bitmaps store the last image row first: of 10 rows, image row 0 is memory row 9.
    const uint64_t memoryRow = TopDown ? s : Height - 1 - s;
    return Bits + memoryRow * Stride;
  }
};

// Fills `rows` only from a surface whose size, depth and bit count agree. Converters rely on this
// and do no bounds checks of their own on a row.
bool OpenSource(const BlitDescriptor& blit, SourceRows& rows) {
  const SURFOBJ* s = blit.Source;
  if (s == nullptr || s->pvBits == nullptr || s->sizlBitmap.cx <= 0 || s->sizlBitmap.cy <= 0)
    return false;
  rows.Depth = static_cast<DWORD>(BitsPerPixelOf(s->iBitmapFormat));
  if (rows.Depth == 0) return false;
  rows.Width = static_cast<uint64_t>(s->sizlBitmap.cx);
  rows.Height = static_cast<uint64_t>(s->sizlBitmap.cy);
  const int64_t delta = s->lDelta;
  // A negative delta just says that the rows run upwards, so its size is what counts. Ten pixels
  // of 24 bits, for example, need a stride of at least 30 bytes.
  rows.Stride = static_cast<uint64_t>(delta < 0 ? -delta : delta);
  // Every pixel of every row must lie in the bits the surface has.
  if (rows.Stride < (rows.Width * rows.Depth + 7) / 8 || rows.Stride * rows.Height > s->cjBits)
    return false;
  rows.Bits = static_cast<const BYTE*>(s->pvBits);
  rows.TopDown = (blit.BitmapFlags & BMF_TOPDOWN) != 0;
  return true;
}

template <typename T>
T* BlockAs(const LockedBlock& b) {
  return b.as<T>();
}

// Sizes are cleared together with the buffers, so RunConverter cannot take an old size for a
// usable buffer. The image block, the cache key and the chosen converter stay.
void FreeConversionBuffers(RasterState& st) {
  st.RowBuffer.reset();
  st.SeedRow.reset();
  st.RleBuffer.reset();
  st.DeltaBuffer.reset();
  st.DitherRow.reset();
  st.ColumnMap.reset();
  st.ColumnsContiguous = false;
  st.RunLengths.reset();
  st.RunValues.reset();
  st.RowCodeCapacity = 0;
  st.ColumnCount = 0;
  st.OutputRowBytes = 0;
  st.DitherRowBytes = 0;
  st.PaletteGrayCount = 0;
}

// Where a built row goes: Write codes RowBuffer as it is, Rows sends its grays through the
// screen's row ditherer, and Runs first gathers them into runs of equal gray.
enum class Output : BYTE { Write, Rows, Runs };

struct Shape {
  // Size of one row in RowBuffer, before any dithering.
  uint64_t OutputRowBytes;
  uint64_t DitherRowBytes;  // 0: none
  // False for the plain mono copy, which takes whole bytes and never looks up a column.
  bool ColumnMap;
  Output To;
};

// Builds destination row `i` (source row `row`) into RowBuffer.
using BuildFn = void (*)(PDEV* pdev, RasterState& st, const BlitDescriptor& blit,
                         PaletteTable palette, const BYTE* row, uint32_t width);

// The loop every converter shares: set up (or reuse) the buffers, then for
// every destination row convert its source row once and hand the result on.
int RunConverter(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette, Shape shape,
                 BuildFn build, bool scaled = true) {
  RasterState* st = GetRasterState(pdev);
  SourceRows source;
  if (st == nullptr || !OpenSource(blit, source)) return -1;
  // An empty destination is a finished image of 0 rows, not a failure.
  if (blit.DestinationWidth <= 0 || blit.DestinationHeight <= 0) return 0;
  // The size is tested while still 64 bits wide, because the casts below would cut it. The row
  // scale divides by YDenominator, so zero is refused.
  if (shape.OutputRowBytes > kMaxRowBytes || (scaled && blit.YDenominator == 0)) return -1;
  const uint32_t outBytes = static_cast<uint32_t>(shape.OutputRowBytes);
  const uint32_t ditherBytes = static_cast<uint32_t>(shape.DitherRowBytes);
  // The buffers and column map of the last image are kept only if CheckConverterCache allowed it
  // and both row sizes match; otherwise PrepareConversion builds them anew.
  const bool reuse = st->ReuseConversion != 0 && st->RowBuffer && st->OutputRowBytes == outBytes &&
                     st->DitherRowBytes == ditherBytes;
  if (!reuse && PrepareConversion(pdev, blit, outBytes, ditherBytes, palette, shape.ColumnMap) == 0)
    return -1;

  // The coder's spans point into these buffers, so they are set after PrepareConversion, which may
  // have replaced the blocks.
  ImageCoder& coder = st->Coder;
  coder.SeedRow = {BlockAs<BYTE>(st->SeedRow), st->RowCodeCapacity};
  coder.RleBuffer = {BlockAs<BYTE>(st->RleBuffer), st->RowCodeCapacity};
  coder.DeltaBuffer = {BlockAs<BYTE>(st->DeltaBuffer), st->RowCodeCapacity};
  coder.ProtocolClass = pdev->ProtocolClass;
  // A dithered row is coded at one bit per pixel: for 100 pixels RowBuffer holds 100 gray bytes,
  // while the coder receives 13.
  const uint32_t codedBytes = shape.To == Output::Write ? outBytes : ditherBytes;
  if (BeginImageCoding(coder, codedBytes, static_cast<uint32_t>(blit.DestinationHeight)) == 0)
    return -1;

  const uint32_t width = static_cast<uint32_t>(blit.DestinationWidth);
  BYTE* rowBuffer = BlockAs<BYTE>(st->RowBuffer);
  const uint64_t rows = static_cast<uint64_t>(blit.DestinationHeight);
  // No source row has this number, so the first row always counts as fresh.
  uint64_t previous = std::numeric_limits<uint64_t>::max();
  int runs = 0;
  for (uint64_t i = 0; i < rows; ++i) {
    const int64_t skipped = blit.SkippedRows;
    uint64_t s;
    if (scaled) {
      const int64_t from = static_cast<int64_t>(i) + skipped;
      // The division rounds down: at 1 source row to 3 destination rows, rows 0 to 5 read source
      // rows 0, 0, 0, 1, 1, 1, counted from SourceY. Skipped rows are added before scaling, so a
      // clipped image keeps its row pattern.
      s = static_cast<uint64_t>(std::max<int64_t>(from, 0)) * blit.YNumerator / blit.YDenominator +
          blit.SourceY;
    } else {
      s = static_cast<uint64_t>(std::max<int64_t>(static_cast<int64_t>(i) + skipped, 0)) +
          blit.SourceY;
    }
    // When enlarging, neighbouring destination rows share a source row; RowBuffer and the run
    // count then still hold the right content and are not rebuilt.
    const bool fresh = s != previous;
    if (fresh) {
      build(pdev, *st, blit, palette, source.Row(s), width);
      if (shape.To == Output::Runs)
        runs = BuildGrayRuns({rowBuffer, width}, {BlockAs<int>(st->RunLengths), width},
                             {BlockAs<BYTE>(st->RunValues), width + 1});
      previous = s;
    }
    // The dither handlers take the page row, not the image row, so the screen pattern lines up
    // across images on the page.
    const int64_t y = static_cast<int64_t>(blit.DestinationY) + static_cast<int64_t>(i);
    const int yRow = static_cast<int>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    int ok;
    switch (shape.To) {
      case Output::Write:
        ok = WriteRow(coder, {rowBuffer, outBytes}, fresh ? 1 : 0, static_cast<int>(source.Depth));
        break;
      case Output::Rows:
        // Dithering runs for every destination row, even a repeated source row, because the
        // pattern changes with `yRow`.
        ok = DitherRowHandler(pdev, static_cast<int>(width), blit.DestinationX, yRow);
        break;
      default:
        ok = DitherRunHandler(pdev, static_cast<int>(width), blit.DestinationX, yRow, runs);
        break;
    }
    // One failed row ends the image with -1; rows already handed to the coder are not taken back.
    if (ok == 0) return -1;
  }
  return static_cast<int>(rows);
}

const uint32_t* Columns(const RasterState& st) {
  return BlockAs<uint32_t>(st.ColumnMap);
}

// Applies the answer of MonoPaletteKind to a finished row, where a 1 bit prints black. Kind 1
// swaps the colours, turning 0xA0 into 0x5F, padding bits included; kinds 2 and 3 make the row all
// black or all white; 0 leaves it.
void ApplyMonoKind(int kind, BYTE* out, uint32_t bytes) {
  switch (kind) {
    case 1:
      for (uint32_t b = 0; b < bytes; ++b) out[b] = static_cast<BYTE>(~out[b]);
      break;
    case 2:
      std::memset(out, 0xFF, bytes);
      break;
    case 3:
      std::memset(out, 0x00, bytes);
      break;
    default:
      break;
  }
}

// The leftmost pixel is the highest bit: column 10 is byte 1, mask 0x20.
bool SourceBit(const BYTE* row, uint32_t column) {
  return (row[column >> 3] & (0x80 >> (column & 7))) != 0;
}

// Even columns are the high half: byte 0x3A holds 3, then 10.
BYTE Nibble(const BYTE* row, uint32_t column) {
  const BYTE b = row[column >> 1];
  return (column & 1) == 0 ? static_cast<BYTE>(b >> 4) : static_cast<BYTE>(b & 0x0F);
}

void Rgb16(const BYTE* row, uint32_t column, BYTE& r, BYTE& g, BYTE& b) {
  // Five bits per channel, low byte first, with the top bit ignored. Each channel is moved to the
  // top of its byte, so 31 becomes 248.
  const unsigned v = row[2 * column] | row[2 * column + 1] << 8;
  r = static_cast<BYTE>((v & 0x7C00) >> 7);
  g = static_cast<BYTE>((v & 0x03E0) >> 2);
  b = static_cast<BYTE>((v & 0x001F) << 3);
}

template <unsigned PixelBytes>
void RgbWide(const BlitDescriptor& blit, const BYTE* row, uint32_t column, BYTE& r, BYTE& g,
             BYTE& b) {
  // For 32-bit pixels the fourth byte is stepped over and not read.
  const BYTE* p = row + static_cast<size_t>(column) * PixelBytes;
  if (RedFirst(blit)) {
    r = p[0], g = p[1], b = p[2];
  } else {
    b = p[0], g = p[1], r = p[2];
  }
}

void BuildCopyMono(PDEV* pdev, RasterState& st, const BlitDescriptor& blit, PaletteTable palette,
                   const BYTE* row, uint32_t) {
  BYTE* out = BlockAs<BYTE>(st.RowBuffer);
  // Takes no more than the source row holds and zeroes the rest. For 100 pixels the row is 13
  // bytes, so a source stride of 16 has its last 3 bytes left out. SourceStride comes from
  // PrepareConversion.
  const uint64_t copy = std::min<uint64_t>(st.OutputRowBytes, st.SourceStride);
  std::memcpy(out, row, copy);
  std::memset(out + copy, 0, st.OutputRowBytes - copy);
  (void)blit;
  ApplyMonoKind(MonoPaletteKind(pdev, palette), out, st.OutputRowBytes);
}

void BuildScaleMono(PDEV* pdev, RasterState& st, const BlitDescriptor&, PaletteTable palette,
                    const BYTE* row, uint32_t width) {
  BYTE* out = BlockAs<BYTE>(st.RowBuffer);
  // The loop only sets bits, so those of the previous row have to be cleared first.
  std::memset(out, 0, st.OutputRowBytes);
  const uint32_t* cm = Columns(st);
  for (uint32_t j = 0; j < width; ++j)
    if (SourceBit(row, cm[j])) out[j >> 3] = static_cast<BYTE>(out[j >> 3] | (0x80 >> (j & 7)));
  ApplyMonoKind(MonoPaletteKind(pdev, palette), out, st.OutputRowBytes);
}

void BuildDitherMono(PDEV* pdev, RasterState& st, const BlitDescriptor&, PaletteTable palette,
                     const BYTE* row, uint32_t width) {
  auto gray = [&](size_t i) {
    const ULONG e = PaletteEntry(palette, i);
    return GrayOf(pdev, static_cast<BYTE>(e), static_cast<BYTE>(e >> 8),
                  static_cast<BYTE>(e >> 16));
  };
  // A two-colour row needs just two grays, worked out once per row and then picked by the source
  // bit. The output is one byte per pixel, as the run builder expects.
  const BYTE off = gray(0), on = gray(1);
  BYTE* out = BlockAs<BYTE>(st.RowBuffer);
  const uint32_t* cm = Columns(st);
  for (uint32_t j = 0; j < width; ++j) out[j] = SourceBit(row, cm[j]) ? on : off;
}

void Build4(PDEV*, RasterState& st, const BlitDescriptor&, PaletteTable, const BYTE* row,
            uint32_t width) {
  BYTE* out = BlockAs<BYTE>(st.RowBuffer);
  const uint32_t* cm = Columns(st);
  // Pixels are merged in with OR, so the row must start at zero. Five pixels fill 3 bytes and
  // leave the last low half 0.
  std::memset(out, 0, st.OutputRowBytes);
  for (uint32_t j = 0; j < width; ++j) {
    const BYTE v = Nibble(row, cm[j]);
    out[j >> 1] = static_cast<BYTE>(out[j >> 1] | ((j & 1) == 0 ? v << 4 : v));
  }
}

void Build8(PDEV*, RasterState& st, const BlitDescriptor&, PaletteTable, const BYTE* row,
            uint32_t width) {
  BYTE* out = BlockAs<BYTE>(st.RowBuffer);
  const uint32_t* cm = Columns(st);
  // When the columns follow one another, one copy from the first column replaces the lookups. The
  // width test keeps cm[0] from being read for an empty row.
  if (st.ColumnsContiguous && width > 0) {
    std::memcpy(out, row + cm[0], width);
    return;
  }
  for (uint32_t j = 0; j < width; ++j) out[j] = row[cm[j]];
}

// Red, green and blue in that order from pixels of PixelBytes bytes, red
// at byte `red` of each (0 or 2), green always at byte 1.
template <unsigned PixelBytes>
void CopyRgb(BYTE* __restrict out, const BYTE* __restrict in, uint32_t width, unsigned red) {
  // Red at byte 0 puts blue at byte 2 and the other way round. `out` and `in` must not overlap, as
  // __restrict promises.
  const unsigned blue = 2 - red;
  for (uint32_t j = 0; j < width; ++j, in += PixelBytes, out += 3) {
    out[0] = in[red];
    out[1] = in[1];
    out[2] = in[blue];
  }
}

template <unsigned PixelBytes>
void BuildRgb(PDEV*, RasterState& st, const BlitDescriptor& blit, PaletteTable, const BYTE* row,
              uint32_t width) {
  BYTE* out = BlockAs<BYTE>(st.RowBuffer);
  const uint32_t* cm = Columns(st);
  const bool redFirst = RedFirst(blit);
  if (st.ColumnsContiguous && width > 0) {
    const BYTE* in = row + size_t{cm[0]} * PixelBytes;
    // Red-first 24-bit pixels already have the output's byte order, so they are copied whole;
    // blue-first or 32-bit ones need CopyRgb.
    if (PixelBytes == 3 && redFirst)
      std::memcpy(out, in, size_t{width} * 3);
    else if (redFirst)
      CopyRgb<PixelBytes>(out, in, width, 0);
    else
      CopyRgb<PixelBytes>(out, in, width, 2);
    return;
  }
  // With scaled or clamped columns each pixel is looked up by itself; the channel offsets are
  // fixed for the whole row.
  const unsigned red = redFirst ? 0 : 2, blue = 2 - red;
  for (uint32_t j = 0; j < width; ++j) {
    const BYTE* p = row + size_t{cm[j]} * PixelBytes;
    out[3 * j] = p[red];
    out[3 * j + 1] = p[1];
    out[3 * j + 2] = p[blue];
  }
}

template <unsigned PixelBytes>
void BuildGrayWide(PDEV* pdev, RasterState& st, const BlitDescriptor& blit, PaletteTable,
                   const BYTE* row, uint32_t width) {
  BYTE* out = BlockAs<BYTE>(st.RowBuffer);
  const uint32_t* cm = Columns(st);
  // Gray is worked out from each pixel's colour, with no palette, so the cost per row grows with
  // the destination width and not the source width.
  for (uint32_t j = 0; j < width; ++j) {
    BYTE r, g, b;
    RgbWide<PixelBytes>(blit, row, cm[j], r, g, b);
    out[j] = GrayOf(pdev, r, g, b);
  }
}

void BuildGray16(PDEV* pdev, RasterState& st, const BlitDescriptor&, PaletteTable, const BYTE* row,
                 uint32_t width) {
  BYTE* out = BlockAs<BYTE>(st.RowBuffer);
  const uint32_t* cm = Columns(st);
  for (uint32_t j = 0; j < width; ++j) {
    BYTE r, g, b;
    Rgb16(row, cm[j], r, g, b);
    out[j] = GrayOf(pdev, r, g, b);
  }
}

void BuildPaletteGray4(PDEV*, RasterState& st, const BlitDescriptor&, PaletteTable, const BYTE* row,
                       uint32_t width) {
  BYTE* out = BlockAs<BYTE>(st.RowBuffer);
  const uint32_t* cm = Columns(st);
  // Reads the table BuildPaletteGrayTable filled during PrepareConversion, so it is valid only on
  // a device that is not colour.
  for (uint32_t j = 0; j < width; ++j) out[j] = st.PaletteGray[Nibble(row, cm[j])];
}

void BuildPaletteGray8(PDEV*, RasterState& st, const BlitDescriptor&, PaletteTable, const BYTE* row,
                       uint32_t width) {
  BYTE* out = BlockAs<BYTE>(st.RowBuffer);
  const uint32_t* cm = Columns(st);
  // The table is filled for 256 indices, so any source byte is a valid one.
  for (uint32_t j = 0; j < width; ++j) out[j] = st.PaletteGray[row[cm[j]]];
}

// A negative width counts as 0. The shapes are computed before RunConverter checks the
// destination, and a plain cast would turn -1 into a huge size.
uint64_t Width(const BlitDescriptor& blit) {
  return static_cast<uint64_t>(std::max<LONG>(blit.DestinationWidth, 0));
}

Shape WriteShape(uint64_t bytes) {
  return {bytes, 0, true, Output::Write};
}

// One gray byte per pixel goes in and one bit per pixel comes out, so a width of 100 gives rows of
// 100 and 13 bytes.
Shape DitherShape(const BlitDescriptor& blit, Output to) {
  return {Width(blit), (Width(blit) + 7) / 8, true, to};
}

// Works out the gray of every possible index once per image instead of once per pixel. The count
// stays 0 for colour devices and for depths other than 4 and 8.
void BuildPaletteGrayTable(PDEV* pdev, RasterState& st, const BlitDescriptor& blit,
                           PaletteTable palette) {
  st.PaletteGrayCount = 0;
  if (IsColourDevice(pdev) || blit.Source == nullptr) return;
  const DWORD depth = static_cast<DWORD>(BitsPerPixelOf(blit.Source->iBitmapFormat));
  if (depth != 4 && depth != 8) return;
  const DWORD count = depth == 4 ? 16 : 256;
  for (DWORD i = 0; i < count; ++i) {
    // Palettes shorter than the index range leave the remaining entries at the gray of black.
    const ULONG e = PaletteEntry(palette, i);
    st.PaletteGray[i] =
        GrayOf(pdev, static_cast<BYTE>(e), static_cast<BYTE>(e >> 8), static_cast<BYTE>(e >> 16));
  }
  st.PaletteGrayCount = count;
}

// Answers null unless the screen is marked prepared and has a positive size. The dither handlers
// then answer 0, which RunConverter reports as -1.
HalftoneScreen* PreparedScreen(PDEV* pdev) {
  if (pdev->Halftones == nullptr) return nullptr;
  HalftoneScreen* screen = pdev->Halftones->CurrentScreen;
  if (screen == nullptr || (screen->Flags & kScreenPrepared) == 0 || screen->Width <= 0 ||
      screen->Height <= 0)
    return nullptr;
  return screen;
}

}  // namespace

RasterState* GetRasterState(PDEV* pdev) {
  if (pdev == nullptr) return nullptr;
  // Created on first use and owned by the device until FreeRasterState. A failed allocation leaves
  // null, so callers have to test the result.
  if (pdev->RasterBlock == nullptr) pdev->RasterBlock = new (std::nothrow) RasterState();
  return static_cast<RasterState*>(pdev->RasterBlock);
}

void FreeRasterState(PDEV* pdev) {
  if (pdev == nullptr) return;
  delete static_cast<RasterState*>(pdev->RasterBlock);
  pdev->RasterBlock = nullptr;
}

int AllocImageBlock(PDEV* pdev, uint64_t capacity, const ImageSink& sink) {
  RasterState* st = GetRasterState(pdev);
  if (st == nullptr || capacity == 0 || capacity > 0xFFFFFFFFu) return 0;
  // The block has one byte more than the capacity the coder is told. Resetting releases the
  // previous block, so on failure the coder's span is emptied and does not point at freed memory.
  st->BlockBuffer.reset(AllocLockedBlock(static_cast<size_t>(capacity) + 1));
  if (!st->BlockBuffer) {
    st->Coder.Block = {};
    return 0;
  }
  st->Coder.Block = {st->BlockBuffer.as<BYTE>(), static_cast<size_t>(capacity)};
  st->Coder.BlockUsed = 0;
  st->Coder.Sink = sink;
  return 1;
}

void FreeImageBlock(PDEV* pdev) {
  RasterState* st = GetRasterState(pdev);
  if (st == nullptr) return;
  st->BlockBuffer.reset();
  // The coder holds a bare span into the block just released, so it is cleared with it, and its
  // counters go back to the start.
  st->Coder.Block = {};
  st->Coder.BlockUsed = 0;
  st->Coder.RowsDone = 0;
}

RenderMode RenderModeOf(const PDEV* pdev) {
  // Once a table is selected its mode decides; before that, the mode is worked out from the device
  // mode alone.
  if (pdev->ConverterTable != nullptr)
    return static_cast<const ConverterSelection*>(pdev->ConverterTable)->Mode;
  const DriverDevmode* dm = pdev->Devmode;
  if (dm == nullptr) return RenderMode::HostHalftone;
  // The colour bit is tested first, so 0x8004 is Colour even with the printer halftone feature
  // set.
  if ((dm->LanguageWord & kColourBit) != 0) return RenderMode::Colour;
  return (dm->FeatureFlags & kPrinterHalftoneFeature) != 0 &&
                 (dm->LanguageWord & ~kIgnoredLanguageBit) == 4
             ? RenderMode::PrinterHalftone
             : RenderMode::HostHalftone;
}

// Answers 0 for an unknown language word or a failed allocation and then leaves the present table
// in place.
int SelectConverterTable(PDEV* pdev) {
  if (pdev == nullptr || pdev->Devmode == nullptr) return 0;
  const WORD word = pdev->Devmode->LanguageWord & static_cast<WORD>(~kIgnoredLanguageBit);
  const bool printerHalftone = (pdev->Devmode->FeatureFlags & kPrinterHalftoneFeature) != 0;
  std::span<const ConverterRow> rows;
  RenderMode mode;
  switch (word) {
    case 4:
      mode = printerHalftone ? RenderMode::PrinterHalftone : RenderMode::HostHalftone;
      rows = printerHalftone ? std::span<const ConverterRow>(kPrinterHalftoneRows)
                             : std::span<const ConverterRow>(kHostHalftoneRows);
      break;
    case 1:
    case 2:
    case 8:
      mode = RenderMode::HostHalftone;
      rows = kHostHalftoneRows;
      break;
    case 0x8001:
    case 0x8002:
    case 0x8004:
    case 0x8008:
      mode = RenderMode::Colour;
      rows = kColourRows;
      break;
    default:
      return 0;
  }
  auto* selection = static_cast<ConverterSelection*>(AllocLockedBlock(sizeof(ConverterSelection)));
  if (selection == nullptr) return 0;
  selection->Mode = mode;
  selection->RowCount = static_cast<DWORD>(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Works on a copy, so the constant tables stay as they are. Filling both empty slots here lets
    // SelectConverter call any of the three without a null test.
    ConverterRow r = rows[i];
    if (r.Exact == nullptr) r.Exact = r.General;
    if (r.Enlarging == nullptr) r.Enlarging = r.General;
    selection->Rows[i] = r;
  }
  // The old table is released only after the new one is complete.
  FreeLockedBlock(pdev->ConverterTable);
  pdev->ConverterTable = selection;
  return 1;
}

void FreeConverterTable(PDEV* pdev) {
  if (pdev == nullptr) return;
  pdev->ConverterTable = FreeLockedBlock(pdev->ConverterTable);
}

int SelectConverter(PDEV* pdev, const BlitDescriptor& blit) {
  RasterState* st = GetRasterState(pdev);
  if (st == nullptr) return 0;
  // Set first, so that a failed selection leaves a converter that can be called and answers -1.
  st->Converter = NullConverter;
  const auto* selection = static_cast<const ConverterSelection*>(pdev->ConverterTable);
  if (selection == nullptr || blit.Source == nullptr) return 0;
  const DWORD depth = static_cast<DWORD>(BitsPerPixelOf(blit.Source->iBitmapFormat));
  const PaletteTable palette = XlateTable(blit.Xlate);
  for (DWORD i = 0; i < selection->RowCount; ++i) {
    const ConverterRow& row = selection->Rows[i];
    if (row.Depth != depth) continue;
    // One-bit sources have two rows in each table, one for palettes of pure black and white and
    // one for other colours.
    if (depth == 1 && row.TwoColour != static_cast<DWORD>(IsBlackWhitePalette(palette))) continue;
    // Multiplied in 64 bits, since a large numerator times 1000 would not fit in 32.
    const bool enlarging = blit.XDenominator > 0 &&
                           int64_t{blit.XNumerator} * 1000 / blit.XDenominator < kEnlargingBelow;
    // Enlarging is tested before the exact case. The exact converter needs equal sizes both ways
    // and a column origin of 0, because the mono copy starts at the first byte of the row.
    if (enlarging)
      st->Converter = row.Enlarging;
    else if (blit.DestinationWidth == blit.SourceWidth &&
             blit.SourceHeight == blit.DestinationHeight && blit.SourceColumnOrigin == 0)
      st->Converter = row.Exact;
    else
      st->Converter = row.General;
    return 1;
  }
  // No row has this depth, as with 16-bit sources in the colour table.
  return 0;
}

// Decides whether the next conversion may keep the buffers of the last one, and on a miss drops
// them and stores the new key. It answers 1 either way; the decision is in ReuseConversion.
int CheckConverterCache(PDEV* pdev, const BlitDescriptor& blit) {
  RasterState* st = GetRasterState(pdev);
  if (st == nullptr) return 1;
  st->ReuseConversion = 0;
  const DWORD depth = blit.Source != nullptr ? static_cast<DWORD>(BitsPerPixelOf(blit.Source->iBitmapFormat)) : 0;
  const LONG surfaceWidth = blit.Source != nullptr ? blit.Source->sizlBitmap.cx : 0;
  const bool same =
      st->KeySourceWidth == blit.SourceWidth && st->KeyDestinationWidth == blit.DestinationWidth &&
      st->KeyColumnOrigin == blit.SourceColumnOrigin && st->KeyDepth == depth &&
      st->KeySurfaceWidth == surfaceWidth && st->KeySkippedColumns == blit.SkippedColumns;
  // The palette is not part of the key, while the gray table built for other devices depends on
  // it, so reuse is limited to colour devices. The two mono converters are always prepared anew.
  if (same && st->Converter != nullptr && st->Converter != ScaleMonoRows &&
      st->Converter != CopyMonoRows && IsColourDevice(pdev) && st->SeedRow)
    st->ReuseConversion = 1;
  if (st->ReuseConversion == 0) ResetConverterCache(*st, blit);
  return 1;
}

void ResetConverterCache(RasterState& st, const BlitDescriptor& blit) {
  FreeConversionBuffers(st);
  // Forgets the choice made for the old geometry, so SelectConverter has to run again before a
  // conversion.
  st.Converter = nullptr;
  st.KeySourceWidth = blit.SourceWidth;
  st.KeyDestinationWidth = blit.DestinationWidth;
  st.KeyColumnOrigin = blit.SourceColumnOrigin;
  st.KeyDepth = blit.Source != nullptr ? static_cast<DWORD>(BitsPerPixelOf(blit.Source->iBitmapFormat)) : 0;
  st.KeySurfaceWidth = blit.Source != nullptr ? blit.Source->sizlBitmap.cx : 0;
  st.KeySkippedColumns = blit.SkippedColumns;
  st.SourceStride = 0;
}

// Builds the buffers and maps for one image and answers 1, or releases everything and answers 0,
// so no half-built set remains. The old buffers go first, even if the new ones then fail.
int PrepareConversion(PDEV* pdev, const BlitDescriptor& blit, uint32_t outputRowBytes,
                      uint32_t ditherRowBytes, PaletteTable palette, bool buildColumnMap) {
  RasterState* st = GetRasterState(pdev);
  SourceRows source;
  if (st == nullptr || !OpenSource(blit, source)) return 0;
  FreeConversionBuffers(*st);
  const uint64_t k = RowCodeCapacityFor(outputRowBytes);
  const uint64_t width = Width(blit);
  auto fail = [&] {
    FreeConversionBuffers(*st);
    return 0;
  };
  if (k > kMaxRowBytes || width > kMaxRowBytes) return fail();
  st->RowCodeCapacity = static_cast<uint32_t>(k);
  st->RowBuffer.reset(AllocLockedBlock(k + 4));
  st->SeedRow.reset(AllocLockedBlock(k));
  st->RleBuffer.reset(AllocLockedBlock(k));
  st->DeltaBuffer.reset(AllocLockedBlock(k));
  if (!st->RowBuffer || !st->SeedRow || !st->RleBuffer || !st->DeltaBuffer) return fail();
  if (ditherRowBytes != 0) {
    st->DitherRow.reset(AllocLockedBlock(uint64_t{ditherRowBytes} + 4));
    if (!st->DitherRow) return fail();
  }
  if (buildColumnMap) {
    // The column scale divides by this value.
    if (blit.XDenominator <= 0) return fail();
    // At least one entry, so an empty width does not ask for a block of size 0.
    st->ColumnMap.reset(AllocLockedBlock(std::max<uint64_t>(width, 1) * sizeof(uint32_t)));
    if (!st->ColumnMap) return fail();
    uint32_t* cm = st->ColumnMap.as<uint32_t>();
    const int64_t last = static_cast<int64_t>(source.Width) - 1;
    bool contiguous = true;
    for (uint64_t j = 0; j < width; ++j) {
      const int64_t from = static_cast<int64_t>(j) + blit.SkippedColumns;
      // At 1 source column to 2 destination columns with SourceX 10, destination columns 0 to 3
      // read 10, 10, 11, 11.
      const int64_t column = from * blit.XNumerator / blit.XDenominator + blit.SourceX;
      // A column outside the bitmap reads its nearest edge.
      cm[j] = static_cast<uint32_t>(std::clamp<int64_t>(column, 0, last));
      // Tested after clamping: columns 7, 8, 9, 9 at the right edge are not contiguous, which
      // keeps the builders from copying past the last pixel in one block.
      contiguous = contiguous && (j == 0 || cm[j] == cm[j - 1] + 1);
    }
    st->ColumnsContiguous = contiguous;
  } else {
    st->ColumnsContiguous = false;
  }
  st->SourceStride = source.Stride;
  if (ditherRowBytes != 0) {
    // In the worst case every pixel is its own run, so there is room for one length per
    // destination column.
    st->RunLengths.reset(AllocLockedBlock(std::max<uint64_t>(width, 1) * sizeof(int)));
    st->RunValues.reset(AllocLockedBlock(width + 1));
    if (!st->RunLengths || !st->RunValues) return fail();
  }
  st->ColumnCount = static_cast<uint32_t>(width);
  // Has to follow FreeConversionBuffers, which sets the gray count back to 0.
  BuildPaletteGrayTable(pdev, *st, blit, palette);
  // Recorded last, so after a failure the sizes are 0.
  st->OutputRowBytes = outputRowBytes;
  st->DitherRowBytes = ditherRowBytes;
  return 1;
}

int IsBlackWhitePalette(PaletteTable palette) {
  // No palette counts as black and white. A single entry leaves the second one black, and entries
  // past the second are not looked at.
  if (palette.empty()) return 1;
  auto blackOrWhite = [](ULONG e) { return e == 0 || e == 0xFFFFFF; };
  return blackOrWhite(PaletteEntry(palette, 0)) && blackOrWhite(PaletteEntry(palette, 1)) ? 1 : 0;
}

// Answers what ApplyMonoKind must do. Only language words 1 and 2, and 4 without the printer
// halftone feature, are adjusted here; for the rest the answer is 0 and the bits go out unchanged.
int MonoPaletteKind(const PDEV* pdev, PaletteTable palette) {
  const DriverDevmode* dm = pdev->Devmode;
  if (palette.empty() || dm == nullptr) return 0;
  const WORD word = dm->LanguageWord & static_cast<WORD>(~kIgnoredLanguageBit);
  const bool host =
      word == 1 || word == 2 || (word == 4 && (dm->FeatureFlags & kPrinterHalftoneFeature) == 0);
  if (!host) return 0;
  const ULONG e0 = PaletteEntry(palette, 0), e1 = PaletteEntry(palette, 1);
  if (e0 == 0 && e1 == 0) return 2;
  if (e0 == 0xFFFFFF && e1 == 0xFFFFFF) return 3;
  // Black at index 0 means a 0 bit is black in the source while a 1 bit prints black, so the row
  // is inverted.
  if (e0 == 0 && e1 == 0xFFFFFF && !IsColourDevice(pdev)) return 1;
  return 0;
}

int BuildGrayRuns(std::span<const BYTE> gray, std::span<int> lengths, std::span<BYTE> values) {
  int count = 0;
  size_t i = 0;
  // Stops when either output span is full, so the runs may cover less than the row if the spans
  // are too short. RunConverter gives one length per pixel, which is enough.
  while (i < gray.size() && static_cast<size_t>(count) < lengths.size() &&
         static_cast<size_t>(count) < values.size()) {
    size_t j = i + 1;
    while (j < gray.size() && gray[j] == gray[i]) ++j;
    // Grays 5, 5, 5, 9 give lengths 3 and 1 with values 5 and 9, and the answer is 2.
    lengths[static_cast<size_t>(count)] = static_cast<int>(j - i);
    values[static_cast<size_t>(count)] = gray[i];
    ++count;
    i = j;
  }
  return count;
}

// With all three tables present the gray is the sum of their entries; if one is missing, fixed
// weights of 30, 59 and 11 are used for all channels. Pure red then gives 255 * 30 / 100 = 76.
BYTE GrayOf(const PDEV* pdev, BYTE red, BYTE green, BYTE blue) {
  unsigned sum;
  if (pdev->GrayTables[0] != nullptr && pdev->GrayTables[1] != nullptr &&
      pdev->GrayTables[2] != nullptr)
    sum = pdev->GrayTables[0][red] + pdev->GrayTables[1][green] + pdev->GrayTables[2][blue];
  else
    sum = (red * 30u + green * 59u + blue * 11u) / 100u;
  // Table entries may add up to more than 255, which is held at white instead of wrapping to a
  // dark gray.
  return static_cast<BYTE>(std::min(sum, 255u));
}

int FloorMod(int64_t x, int m) {
  if (m <= 0) return 0;
  // The % operator keeps the sign of x: -3 % 8 is -3, and adding 8 gives 5. Positions left of or
  // above the page origin thus still land inside the screen.
  const int64_t r = x % m;
  return static_cast<int>(r < 0 ? r + m : r);
}

int CompressRow(PDEV* pdev, const BYTE* row, const BYTE*, size_t length) {
  RasterState* st = GetRasterState(pdev);
  if (st == nullptr || row == nullptr) return 0;
  return CompressRow(st->Coder, {row, length});
}

size_t CompressScreenRow(PDEV* pdev, const BYTE* bits, size_t bytes) {
  if (pdev != nullptr) CompressRow(pdev, bits, nullptr, bytes);
  // Answers the byte count whether or not the row was coded, so a caller cannot tell a failure
  // from this value.
  return bytes;
}

int DitherRowHandler(PDEV* pdev, int width, int phase, int y) {
  RasterState* st = GetRasterState(pdev);
  HalftoneScreen* screen = PreparedScreen(pdev);
  if (st == nullptr || screen == nullptr || screen->DitherRow == nullptr || !st->DitherRow)
    return 0;
  BYTE* out = st->DitherRow.as<BYTE>();
  // Grays are read from RowBuffer and the bits written to DitherRow, so RowBuffer stays intact for
  // the next destination row from the same source row.
  if (screen->DitherRow(screen, width, FloorMod(phase, screen->Width), FloorMod(y, screen->Height),
                        st->DitherRowBytes, st->RowBuffer.as<BYTE>(), out) == 0)
    return 0;
  return CompressRow(st->Coder, {out, st->DitherRowBytes});
}

int DitherRunHandler(PDEV* pdev, int width, int phase, int y, int runCount) {
  RasterState* st = GetRasterState(pdev);
  HalftoneScreen* screen = PreparedScreen(pdev);
  if (st == nullptr || screen == nullptr || screen->RunHandler == nullptr || !st->DitherRow)
    return 0;
  // The run lengths and values must already describe the grays in RowBuffer; RunConverter rebuilds
  // them whenever the source row changes.
  BYTE* out = st->DitherRow.as<BYTE>();
  // The screen's own compress slot only hands the row back; the row is
  // coded here, where the image's coder is.
  if (screen->RunHandler(screen, width, FloorMod(phase, screen->Width), FloorMod(y, screen->Height),
                         st->DitherRowBytes, out, st->RunLengths.as<int>(),
                         st->RunValues.as<BYTE>(), runCount, st->RowBuffer.as<BYTE>()) == 0)
    return 0;
  return CompressRow(st->Coder, {out, st->DitherRowBytes});
}

int NullConverter(PDEV*, const BlitDescriptor&, PaletteTable) {
  return -1;
}

int CopyMonoRows(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  // Unscaled, so source rows are taken one for one, no column map is built and YDenominator is not
  // used.
  return RunConverter(pdev, blit, palette, {(Width(blit) + 7) / 8, 0, false, Output::Write},
                      BuildCopyMono, false);
}

int ScaleMonoRows(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  return RunConverter(pdev, blit, palette, WriteShape((Width(blit) + 7) / 8), BuildScaleMono);
}

int DitherMonoRows(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  // Uses runs at every scale, since a row of just two grays tends to break into few of them.
  return RunConverter(pdev, blit, palette, DitherShape(blit, Output::Runs), BuildDitherMono);
}

int ConvertRows4(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  // Two pixels share a byte and an odd last pixel takes one of its own: 5 pixels need 3 bytes.
  return RunConverter(pdev, blit, palette, WriteShape((Width(blit) + 1) / 2), Build4);
}

int ConvertRows8(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  return RunConverter(pdev, blit, palette, WriteShape(Width(blit)), Build8);
}

int ConvertRows24(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  return RunConverter(pdev, blit, palette, WriteShape(3 * Width(blit)), BuildRgb<3>);
}

int ConvertRows32(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  // Four bytes are read per pixel but three are written, the same row size as for 24-bit sources.
  return RunConverter(pdev, blit, palette, WriteShape(3 * Width(blit)), BuildRgb<4>);
}

int GrayRows16(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  // The gray bytes are coded without dithering, and no screen is needed.
  return RunConverter(pdev, blit, palette, WriteShape(Width(blit)), BuildGray16);
}

int GrayRows24(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  return RunConverter(pdev, blit, palette, WriteShape(Width(blit)), BuildGrayWide<3>);
}

int GrayRows32(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  return RunConverter(pdev, blit, palette, WriteShape(Width(blit)), BuildGrayWide<4>);
}

int DitherRows4(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  // Dithers pixel by pixel; DitherRuns4 builds the same grays but passes them on as runs.
  return RunConverter(pdev, blit, palette, DitherShape(blit, Output::Rows), BuildPaletteGray4);
}

int DitherRows8(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  return RunConverter(pdev, blit, palette, DitherShape(blit, Output::Rows), BuildPaletteGray8);
}

int DitherRows16(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  return RunConverter(pdev, blit, palette, DitherShape(blit, Output::Rows), BuildGray16);
}

int DitherRows24(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  return RunConverter(pdev, blit, palette, DitherShape(blit, Output::Rows), BuildGrayWide<3>);
}

int DitherRows32(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  return RunConverter(pdev, blit, palette, DitherShape(blit, Output::Rows), BuildGrayWide<4>);
}

int DitherRuns4(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  return RunConverter(pdev, blit, palette, DitherShape(blit, Output::Runs), BuildPaletteGray4);
}

int DitherRuns8(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  return RunConverter(pdev, blit, palette, DitherShape(blit, Output::Runs), BuildPaletteGray8);
}

int DitherRuns24(PDEV* pdev, const BlitDescriptor& blit, PaletteTable palette) {
  // Runs come from the final grays and not from the colours, so different colours of equal gray
  // join one run.
  return RunConverter(pdev, blit, palette, DitherShape(blit, Output::Runs), BuildGrayWide<3>);
}
