// The scanline converters: which converter an image gets, and what each one
// makes of 1-, 4-, 8-, 16-, 24- and 32-bit sources, top-down and bottom-up,
// in the three rendering modes, read back through the PCL XL reader's row
// decoder and compared with a per-pixel reference.
#include "graphics/render/raster/scanline_converters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "graphics/render/device/pdev.h"
#include "graphics/render/halftone/gray_tables.h"
#include "graphics/render/halftone/halftone_screens.h"
#include "graphics/support/raster_device.h"
#include "tools/pxldump/pxl_rows.h"
#include "winplat/testing.h"

namespace {

// The picture and the bitmaps that hold it are the raster tests' own.
using rastertest::FormatOf;
using rastertest::IndexAt;
using rastertest::Rgb;
using rastertest::Surface;

using Bytes = std::vector<BYTE>;

// One image block as the coder sent it: the mode and row count from its header and the coded bytes
// written after it.
struct Block {
  BYTE Mode;
  uint16_t Height;
  Bytes Data;
};

// Opens a new block in the vector that the context points to. Later writes go to the newest block,
// so a header has to come before its data.
void RecordHeader(void* context, uint16_t, uint16_t height, BYTE mode, uint32_t) {
  static_cast<std::vector<Block>*>(context)->push_back({mode, height, {}});
}

void RecordWrite(void* context, const BYTE* data, size_t length) {
  auto& blocks = *static_cast<std::vector<Block>*>(context);
  // Bytes are appended, so a block that arrives in several writes still ends as one stream for the
  // decoder. With no header recorded yet, back() would have nothing to refer to.
  blocks.back().Data.insert(blocks.back().Data.end(), data, data + length);
}

// The host and printer words both come down to language 4. What parts them is feature bit 0x200,
// which Device sets only for kPrinterHalftone; bit 0x8000 in kColour selects colour.
constexpr WORD kHost = 4;
constexpr WORD kPrinterHalftone = 0x4004;  // bit 0x4000 is ignored
constexpr WORD kColour = 0x8004;

// The colour a pixel of the picture keeps at `depth`: 16-bit pixels hold five
// bits a channel.
Rgb ColourAt(int depth, int x, int y) {
  // Masking with 0xF8 drops the low three bits and does not spread the upper ones down, so a full
  // channel of 255 is expected as 248.
  Rgb c = rastertest::ColourAt(x, y);
  if (depth == 16)
    c = {static_cast<BYTE>(c.R & 0xF8), static_cast<BYTE>(c.G & 0xF8),
         static_cast<BYTE>(c.B & 0xF8)};
  return c;
}

// A device as the converters see it: settings, gray tables, a prepared
// halftone screen.
class Device {
 public:
  // The PDEV gets raw pointers to members of this object, so a Device has to stay where it was
  // built. Settings, gray tables and the prepared screen go in first, and the converter table is
  // selected last from the language word and feature flags.
  explicit Device(WORD language, int screenId = 0) : screen_(BuiltinHalftoneScreen(screenId)) {
    devmode_ = std::make_unique<DriverDevmode>();
    devmode_->LanguageWord = language;
    devmode_->FeatureFlags = language == kPrinterHalftone ? 0x200 : 0;
    pdev_ = std::make_unique<PDEV>();
    pdev_->Devmode = devmode_.get();
    pdev_->ProtocolClass = 21;
    PlainGrayTables(red_, green_, blue_);
    pdev_->GrayTables[0] = red_;
    pdev_->GrayTables[1] = green_;
    pdev_->GrayTables[2] = blue_;
    EXPECT_EQ(PrepareHalftoneScreen(&screen_), 1);
    // Both screen pointers lead to the same prepared screen, so the converters threshold with the
    // matrix that Reference reads through screen().
    set_ = {1, &screen_, 0, &screen_};
    pdev_->Halftones = &set_;
    EXPECT_EQ(SelectConverterTable(pdev_.get()), 1);
  }
  // The raster state and converter table hang on the PDEV and are released while it still exists.
  // The devmode belongs to devmode_, so the PDEV lets go of it before the members are destroyed.
  ~Device() {
    FreeRasterState(pdev_.get());
    FreeConverterTable(pdev_.get());
    FreeHalftoneScreen(&screen_);
    pdev_->Devmode = nullptr;
  }
  PDEV* pdev() const { return pdev_.get(); }
  const HalftoneScreen& screen() const { return screen_; }
  // The three tables hold each channel's share of the gray. The sum is formed as an int and
  // capped, since 256 cast straight to a byte would wrap to 0 and turn white into black.
  BYTE Gray(Rgb c) const {
    return static_cast<BYTE>(std::min(red_[c.R] + green_[c.G] + blue_[c.B], 255));
  }

 private:
  std::unique_ptr<DriverDevmode> devmode_;
  std::unique_ptr<PDEV> pdev_;
  BYTE red_[256], green_[256], blue_[256];
  HalftoneScreen screen_;
  HalftoneSet set_{};
};

// Brace lists give the source x, y, width and height, then the same four for the destination: {2,
// 1, 37, 17, 5, 3, 19, 8} reduces 37 x 17 pixels at (2, 1) to 19 x 8 at (5, 3).
struct Blit {
  int SourceX = 0, SourceY = 0, SourceWidth, SourceHeight;
  int DestX = 0, DestY = 0, DestWidth, DestHeight;
};

BlitDescriptor Describe(const Blit& b, SURFOBJ* source, XLATEOBJ* xlate) {
  BlitDescriptor d{};
  d.SourceX = b.SourceX;
  d.SourceY = static_cast<ULONG>(b.SourceY);
  d.SourceWidth = b.SourceWidth;
  d.SourceHeight = b.SourceHeight;
  d.DestinationX = b.DestX;
  d.DestinationY = b.DestY;
  d.DestinationWidth = b.DestWidth;
  d.DestinationHeight = b.DestHeight;
  d.SourceColumnOrigin = static_cast<ULONG>(b.SourceX);
  // The ratio (from - 1) / (to - 1) sends the first pixel to the first and the last to the last:
  // 10 to 2 gives 9 / 1, so columns 0 and 9. A single destination pixel gets denominator 1, which
  // avoids a division by zero.
  auto fraction = [](int from, int to, LONG& num, auto& den) {
    num = from - 1;
    den = to <= 2 ? 1 : to - 1;
  };
  fraction(b.SourceWidth, b.DestWidth, d.XNumerator, d.XDenominator);
  // The descriptor's Y numerator is unsigned and cannot bind to the lambda's LONG reference, so
  // the value passes through a local.
  LONG yNum;
  fraction(b.SourceHeight, b.DestHeight, yNum, d.YDenominator);
  d.YNumerator = static_cast<ULONG>(yNum);
  // Equal extents get a ratio of exactly one. This also covers a width or height of 1, where the
  // fraction above would be 0 / 1.
  if (b.SourceWidth == b.DestWidth) d.XNumerator = d.XDenominator = 1000;
  if (b.SourceHeight == b.DestHeight) d.YNumerator = d.YDenominator = 1000;
  d.Source = source;
  d.BitmapFlags = source->fjBitmap;
  d.Xlate = xlate;
  return d;
}

// Multiplies in 64 bits before dividing, so the fraction is cut only once: with 2 / 4, column 3
// gives 6 / 4 = 1. The source offset is added after scaling, and nothing is clamped to the bitmap
// here.
int SourceColumn(const BlitDescriptor& d, int j) {
  return static_cast<int>(int64_t{j} * d.XNumerator / d.XDenominator + d.SourceX);
}
int SourceRow(const BlitDescriptor& d, int i) {
  return static_cast<int>(uint64_t(i) * d.YNumerator / d.YDenominator + d.SourceY);
}

// Runs the converter the device picks; the decoded rows, cut to the coded
// row length.
struct Converted {
  ConverterFn Converter = nullptr;
  int Result = 0;
  std::vector<Bytes> Rows;
};

// The cache check comes first because it may drop a converter chosen for another geometry. The
// image block must exist before the converter runs, since the coded rows leave through its
// callbacks. A forced converter replaces only the function called; the normal selection still
// takes place.
Converted Convert(Device& device, const BlitDescriptor& d, PaletteTable palette,
                  ConverterFn force = nullptr) {
  Converted out;
  PDEV* pdev = device.pdev();
  CheckConverterCache(pdev, d);
  RasterState* st = GetRasterState(pdev);
  // A converter that survived the cache check is kept, so a second call with the same descriptor
  // also exercises the reuse path.
  if (st->Converter == nullptr) SelectConverter(pdev, d);
  out.Converter = force != nullptr ? force : st->Converter;
  std::vector<Block> blocks;
  EXPECT_EQ(AllocImageBlock(pdev, 1 << 16, {RecordHeader, RecordWrite, &blocks}), 1);
  out.Result = out.Converter(pdev, d, palette);
  // The coded length is read only after the conversion has set it. Blocks are decoded at that
  // length rounded up to four bytes, and the padding is cut off again: a colour row of 21 pixels
  // has 63 bytes and is decoded as 64.
  const size_t coded = st->Coder.RowBytes;
  std::vector<uint8_t> seed((coded + 3) / 4 * 4, 0);
  pxl::RowDecoder decoder;
  // An image may be split over several blocks. Each one is decoded on its own, and its rows are
  // added to the same list in page order.
  for (const Block& b : blocks) {
    decoder.begin(static_cast<pxl::Compression>(b.Mode), seed.size(), b.Height, 0, &seed, true);
    EXPECT_TRUE(decoder.feed(0, b.Data, [&](std::span<const uint8_t> row) {
      out.Rows.emplace_back(row.begin(), row.begin() + static_cast<long>(coded));
    })) << decoder.fault().message;
    EXPECT_TRUE(decoder.finish(b.Data.size()));
  }
  FreeImageBlock(pdev);
  return out;
}

// Palette entries keep red in the low byte, so 0x0000FF is red. An index past the end reads as
// black, which is what the converters must do with short palettes.
Rgb PaletteColour(PaletteTable palette, unsigned index) {
  const ULONG e = index < palette.size() ? palette[index] : 0;
  return {static_cast<BYTE>(e), static_cast<BYTE>(e >> 8), static_cast<BYTE>(e >> 16)};
}

// The leftmost pixel is the top bit of its byte: x = 10 sets 0x20 in byte 1.
void SetBit(Bytes& row, int x) {
  row[static_cast<size_t>(x / 8)] =
      static_cast<BYTE>(row[static_cast<size_t>(x / 8)] | 0x80 >> (x % 8));
}

// What the rows should be, pixel by pixel.
std::vector<Bytes> Reference(const Device& device, WORD language, int depth,
                             const BlitDescriptor& d, PaletteTable palette) {
  // Each pixel is worked out alone from the picture, with no runs, column map or cached palette,
  // so shortcuts in the converters cannot hide here.
  std::vector<Bytes> rows;
  const int w = d.DestinationWidth;
  const HalftoneScreen& s = device.screen();
  for (int i = 0; i < d.DestinationHeight; ++i) {
    const int sy = SourceRow(d, i);
    Bytes gray(static_cast<size_t>(w));
    Bytes row;
    for (int j = 0; j < w; ++j) {
      const int sx = SourceColumn(d, j);
      if (depth <= 8) {
        const unsigned v = IndexAt(depth, sx, sy);
        gray[static_cast<size_t>(j)] = device.Gray(PaletteColour(palette, v));
      } else {
        gray[static_cast<size_t>(j)] = device.Gray(ColourAt(depth, sx, sy));
      }
    }
    const bool host = language == kHost;
    // Host mode dithers everything except a 1-bit source with a black and white palette, which
    // keeps its bits. The other modes send palette indices for up to 8 bits and colour or gray
    // bytes above that.
    if (host && (depth > 1 || !IsBlackWhitePalette(palette))) {
      row.assign(static_cast<size_t>(w + 7) / 8, 0);
      const int y = d.DestinationY + i;
      for (int j = 0; j < w; ++j) {
        // The remainder takes the sign of its left operand in C++, so the width is added and the
        // remainder taken again. In a 16-wide screen column -5 becomes 11. Destination coordinates
        // are used, which ties the pattern to the page and not to the image.
        const int px = (((d.DestinationX + j) % s.Width) + s.Width) % s.Width;
        const int py = ((y % s.Height) + s.Height) % s.Height;
        // A set bit is a dark dot: it appears where the gray is below the screen's threshold.
        if (gray[static_cast<size_t>(j)] < s.Matrix[py * s.Width + px]) SetBit(row, j);
      }
    } else if (depth == 1) {
      row.assign(static_cast<size_t>(w + 7) / 8, 0);
      // With black first, index 1 means white while a set bit means dark, so the bits are flipped.
      // White first already agrees and is copied; outside host mode the index bits are kept as
      // they are.
      const bool invert = host && !palette.empty() && palette[0] == 0 && palette[1] == 0xFFFFFF;
      for (int j = 0; j < w; ++j)
        if ((IndexAt(1, SourceColumn(d, j), sy) != 0) != invert) SetBit(row, j);
    } else if (depth == 4) {
      // Two pixels share a byte, the left one in the high half, and an odd width rounds up: 21
      // pixels take 11 bytes.
      row.assign(static_cast<size_t>(w + 1) / 2, 0);
      for (int j = 0; j < w; ++j)
        row[static_cast<size_t>(j / 2)] |=
            static_cast<BYTE>(IndexAt(4, SourceColumn(d, j), sy) << (j % 2 == 0 ? 4 : 0));
    } else if (depth == 8) {
      for (int j = 0; j < w; ++j)
        row.push_back(static_cast<BYTE>(IndexAt(8, SourceColumn(d, j), sy)));
    } else if (language == kColour) {
      for (int j = 0; j < w; ++j) {
        const Rgb c = ColourAt(depth, SourceColumn(d, j), sy);
        row.insert(row.end(), {c.R, c.G, c.B});
      }
    } else {
      row = gray;
    }
    rows.push_back(row);
  }
  return rows;
}

// Low bits past the width of 1-bit rows carry no pixels; cleared on both
// sides before comparing.
void ClearTail(std::vector<Bytes>& rows, int width) {
  // A full last byte must return early, because a shift by 0 would leave the mask 0xFF00 and clear
  // all of it. For width 21 the shift is 5, and the low byte of the mask, 0xF8, keeps the five
  // real pixels.
  if (width % 8 == 0) return;
  for (Bytes& r : rows)
    if (!r.empty()) r.back() = static_cast<BYTE>(r.back() & (0xFF00 >> (width % 8)));
}

// Red and green rise while blue falls, so mixing up the channels changes the resulting gray. With
// 16 entries the step is 17, from (0, 0, 255) to (255, 255, 0). At least two entries are needed,
// or the division is by zero.
std::vector<ULONG> GrayRamp(size_t entries) {
  std::vector<ULONG> p(entries);
  for (size_t i = 0; i < entries; ++i) {
    const ULONG v = static_cast<ULONG>(i * 255 / (entries - 1));
    p[i] = v | v << 8 | (255 - v) << 16;
  }
  return p;
}

struct ConvertCase {
  WORD Language;
  int Depth;
  Blit Geometry;
};

TEST(ScanlineConverters, EveryDepthToEveryOutputTopDownAndBottomUp) {
  const std::vector<WORD> languages = {kColour, kPrinterHalftone, kHost};
  const std::vector<Blit> geometries = {
      {0, 0, 21, 9, 0, 0, 21, 9},   // one to one
      {2, 1, 37, 17, 5, 3, 19, 8},  // reduced from an offset
      {0, 0, 9, 5, 17, 2, 40, 11},  // enlarged (host only)
  };
  for (WORD language : languages) {
    for (int depth : {1, 4, 8, 16, 24, 32}) {
      if (language == kColour && depth == 16) continue;  // refused before a converter
      for (bool topDown : {true, false}) {
        for (size_t g = 0; g < geometries.size(); ++g) {
          if (g == 2 && language != kHost) continue;
          SCOPED_TRACE(::testing::Message()
                       << "language " << language << " depth " << depth
                       << (topDown ? " top-down" : " bottom-up") << " geometry " << g);
          Device device(language);
          const Blit& b = geometries[g];
          // The bitmap is three columns wider and two rows taller than the area read, so a
          // converter that takes the source size for the bitmap size steps to the wrong row.
          Surface surface(depth, b.SourceX + b.SourceWidth + 3, b.SourceY + b.SourceHeight + 2,
                          topDown);
          std::vector<ULONG> entries;
          if (depth == 4) entries = GrayRamp(16);
          if (depth == 8) entries = GrayRamp(256);
          if (depth == 1) entries = {0x000000, 0xFFFFFF};
          // The translation points into the entries vector, which has to outlive the conversion.
          // Sources above 8 bits get no translation at all, which also means red first.
          XLATEOBJ xlate{1, XO_TABLE, 0, 0, static_cast<ULONG>(entries.size()), entries.data()};
          const BlitDescriptor d =
              Describe(b, surface.object(), entries.empty() ? nullptr : &xlate);
          const PaletteTable palette = XlateTable(d.Xlate);
          Converted c = Convert(device, d, palette);
          ASSERT_EQ(c.Result, b.DestHeight);
          std::vector<Bytes> expected = Reference(device, language, depth, d, palette);
          // Only 1-bit sources have their tail bits masked. Dithered rows from deeper sources are
          // compared as they stand, so their unused low bits must be zero.
          if (depth == 1) {
            ClearTail(c.Rows, b.DestWidth);
            ClearTail(expected, b.DestWidth);
          }
          EXPECT_EQ(c.Rows, expected);
        }
      }
    }
  }
}

// Colour rows read one to one are taken as one stretch of the source row,
// from any first column, red first or blue first as the translation says;
// a row that reaches past the bitmap reads its last column, pixel by pixel.
TEST(ScanlineConverters, ColourRowsInBothChannelOrders) {
  // It holds neither flags nor a table: the mere presence of a translation makes the converter
  // read blue first.
  XLATEOBJ blueFirst{1, 0, 0, 0, 0, nullptr};
  const struct {
    const char* what;
    Blit geometry;
  } cases[] = {
      {"one to one from an offset", {3, 2, 17, 6, 0, 0, 17, 6}},
      {"one to one past the right edge", {10, 0, 17, 6, 0, 0, 17, 6}},
      {"reduced", {0, 0, 21, 9, 0, 0, 13, 5}},
  };
  for (int depth : {24, 32}) {
    for (XLATEOBJ* xlate : {static_cast<XLATEOBJ*>(nullptr), &blueFirst}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << " depth " << depth
                                          << (xlate == nullptr ? " red first" : " blue first"));
        Device device(kColour);
        Surface surface(depth, 22, 10, true);
        const BlitDescriptor d = Describe(c.geometry, surface.object(), xlate);
        Converted out = Convert(device, d, {});
        ASSERT_EQ(out.Result, c.geometry.DestHeight);
        std::vector<Bytes> expected;
        for (int i = 0; i < c.geometry.DestHeight; ++i) {
          Bytes row;
          for (int j = 0; j < c.geometry.DestWidth; ++j) {
            // The bitmap is 22 columns wide, so 21 is the last one. The case that starts at 10
            // asks for columns 10 to 26, and its last five pixels repeat column 21.
            const int sx = std::min(SourceColumn(d, j), 21);
            const Rgb px = ColourAt(depth, sx, SourceRow(d, i));
            // Blue first: the byte the reference reads as red is blue.
            if (xlate == nullptr)
              row.insert(row.end(), {px.R, px.G, px.B});
            else
              row.insert(row.end(), {px.B, px.G, px.R});
          }
          expected.push_back(row);
        }
        EXPECT_EQ(out.Rows, expected);
      }
    }
  }
}

// The converter and its rows are both checked, because the two black and white palettes share
// CopyMonoRows and differ only in whether the bits are flipped.
TEST(ScanlineConverters, OneBitSourcesUnderHostHalftoning) {
  struct Case {
    std::vector<ULONG> Palette;
    ConverterFn Expected;
  };
  const std::vector<Case> cases = {
      {{0x000000, 0xFFFFFF}, CopyMonoRows},    // black, white: inverted
      {{0xFFFFFF, 0x000000}, CopyMonoRows},    // white, black: copied
      {{0x0000FF, 0x00FF00}, DitherMonoRows},  // red, green: dithered
  };
  for (const Case& k : cases) {
    Device device(kHost);
    Surface surface(1, 100, 10, true);
    XLATEOBJ xlate{1, XO_TABLE, 0, 0, 2, const_cast<ULONG*>(k.Palette.data())};
    const BlitDescriptor d = Describe({0, 0, 100, 10, 0, 0, 100, 10}, surface.object(), &xlate);
    Converted c = Convert(device, d, XlateTable(&xlate));
    EXPECT_EQ(c.Converter, k.Expected);
    std::vector<Bytes> expected = Reference(device, kHost, 1, d, XlateTable(&xlate));
    ClearTail(c.Rows, 100);
    ClearTail(expected, 100);
    EXPECT_EQ(c.Rows, expected);
  }
}

TEST(ScanlineConverters, ConverterChoice) {
  struct Case {
    WORD Language;
    int Depth;
    Blit Geometry;
    ConverterFn Expected;
  };
  // A source starting at column 3 is not byte aligned, so its bits cannot be copied whole and the
  // scaling converter takes over. For enlargements the step is in thousandths of a source column:
  // 230 picks the run form and 473 the row form, so the switch lies between them.
  const std::vector<Case> cases = {
      {kColour, 1, {0, 0, 100, 10, 0, 0, 100, 10}, CopyMonoRows},
      {kColour, 1, {3, 0, 100, 10, 0, 0, 100, 10}, ScaleMonoRows},
      {kHost, 24, {0, 0, 10, 4, 0, 0, 40, 4}, DitherRuns24},  // 9000 / 39 = 230
      {kHost, 24, {0, 0, 10, 4, 0, 0, 20, 4}, DitherRows24},  // 9000 / 19 = 473
      {kHost, 8, {0, 0, 10, 4, 0, 0, 40, 4}, DitherRuns8},
      {kHost, 16, {0, 0, 10, 4, 0, 0, 40, 4}, DitherRows16},  // no run form
      {kPrinterHalftone, 16, {0, 0, 10, 4, 0, 0, 10, 4}, GrayRows16},
      {kColour, 32, {0, 0, 10, 4, 0, 0, 5, 4}, ConvertRows32},
  };
  for (const Case& k : cases) {
    Device device(k.Language);
    Surface surface(k.Depth, 110, 10, true);
    const BlitDescriptor d = Describe(k.Geometry, surface.object(), nullptr);
    CheckConverterCache(device.pdev(), d);
    EXPECT_EQ(SelectConverter(device.pdev(), d), 1);
    EXPECT_EQ(GetRasterState(device.pdev())->Converter, k.Expected)
        << "language " << k.Language << " depth " << k.Depth;
  }
  // A 16-bit source has no row in the colour table.
  Device colour(kColour);
  Surface surface(16, 4, 4, true);
  const BlitDescriptor d = Describe({0, 0, 4, 4, 0, 0, 4, 4}, surface.object(), nullptr);
  // A refused selection still leaves a callable function in the state, so a caller that ignores
  // the result gets -1 and not a jump through null.
  EXPECT_EQ(SelectConverter(colour.pdev(), d), 0);
  EXPECT_EQ(GetRasterState(colour.pdev())->Converter, NullConverter);
  EXPECT_EQ(NullConverter(colour.pdev(), d, {}), -1);
}

TEST(ScanlineConverters, TablesByLanguageWord) {
  struct Case {
    WORD Language;
    DWORD Features;
    int Result;
    RenderMode Mode;
  };
  // Feature bit 0x200 matters for language 4 but not for 1, and 0xC008 shows 0x4000 being ignored
  // beside the colour bit. Language 3 is refused with or without that bit; the mode in those rows
  // is only a filler and is not compared.
  const std::vector<Case> cases = {
      {4, 0x200, 1, RenderMode::PrinterHalftone}, {4, 0, 1, RenderMode::HostHalftone},
      {1, 0x200, 1, RenderMode::HostHalftone},    {8, 0, 1, RenderMode::HostHalftone},
      {0x8001, 0, 1, RenderMode::Colour},         {0xC008, 0, 1, RenderMode::Colour},
      {3, 0, 0, RenderMode::HostHalftone},        {0x8003, 0, 0, RenderMode::HostHalftone},
  };
  for (const Case& k : cases) {
    DriverDevmode dm{};
    dm.LanguageWord = k.Language;
    dm.FeatureFlags = k.Features;
    PDEV pdev{};
    pdev.Devmode = &dm;
    EXPECT_EQ(SelectConverterTable(&pdev), k.Result) << k.Language;
    if (k.Result == 1) {
      EXPECT_EQ(RenderModeOf(&pdev), k.Mode) << k.Language;
      // Both function slots are filled in each row, 16-bit sources included, where no run form
      // exists. A selection that finds a row therefore has something to call.
      const auto* sel = static_cast<const ConverterSelection*>(pdev.ConverterTable);
      for (DWORD i = 0; i < sel->RowCount; ++i) {
        EXPECT_NE(sel->Rows[i].Exact, nullptr);
        EXPECT_NE(sel->Rows[i].Enlarging, nullptr);
      }
    } else {
      EXPECT_EQ(pdev.ConverterTable, nullptr);
    }
    // This also runs after a refusal, so freeing has to accept a PDEV whose table pointer is null.
    FreeConverterTable(&pdev);
  }
}

TEST(ScanlineConverters, ColumnMapOfThreeToFive) {
  Device device(kColour);
  Surface surface(8, 3, 1, true);
  const BlitDescriptor d = Describe({0, 0, 3, 1, 0, 0, 5, 1}, surface.object(), nullptr);
  // The fraction is 2 / 4, so columns 0 to 4 fall on 0, 0.5, 1, 1.5 and 2, cut down to 0, 0, 1, 1,
  // 2. The map is read after the image block is gone, which works because it belongs to the raster
  // state.
  Converted c = Convert(device, d, {}, ConvertRows8);
  const uint32_t* cm = GetRasterState(device.pdev())->ColumnMap.as<uint32_t>();
  EXPECT_EQ(std::vector<uint32_t>(cm, cm + 5), (std::vector<uint32_t>{0, 0, 1, 1, 2}));
  ASSERT_EQ(c.Rows.size(), 1u);
  EXPECT_EQ(c.Rows[0],
            (Bytes{static_cast<BYTE>(IndexAt(8, 0, 0)), static_cast<BYTE>(IndexAt(8, 0, 0)),
                   static_cast<BYTE>(IndexAt(8, 1, 0)), static_cast<BYTE>(IndexAt(8, 1, 0)),
                   static_cast<BYTE>(IndexAt(8, 2, 0))}));
}

// The screen stays on the page for images that start left of or above it.
TEST(ScanlineConverters, DitherPhaseForNegativeCoordinates) {
  for (int screenId : {0, 7}) {
    Device device(kHost, screenId);
    const int w = device.screen().Width, h = device.screen().Height;
    Surface surface(24, 30, 12, false);
    for (ConverterFn f : {DitherRows24, DitherRuns24}) {
      const Blit at{0, 0, 30, 12, -5, -3, 30, 12};
      // A shift by whole screen widths and heights leaves the phase unchanged, so both placements
      // must give the same rows. An implementation using a plain remainder would index before the
      // matrix for the first one.
      const Blit shifted{0, 0, 30, 12, -5 + 2 * w, -3 + 3 * h, 30, 12};
      const BlitDescriptor d = Describe(at, surface.object(), nullptr);
      Converted a = Convert(device, d, {}, f);
      Converted b = Convert(device, Describe(shifted, surface.object(), nullptr), {}, f);
      ASSERT_EQ(a.Result, 12);
      EXPECT_EQ(a.Rows, b.Rows);
      std::vector<Bytes> expected = Reference(device, kHost, 24, d, {});
      ClearTail(a.Rows, 30);
      ClearTail(expected, 30);
      EXPECT_EQ(a.Rows, expected);
    }
  }
}

TEST(ScanlineConverters, RunHandlerEqualsRowHandler) {
  for (int depth : {8, 24}) {
    Device device(kHost);
    Surface surface(depth, 10, 6, true);
    std::vector<ULONG> entries = GrayRamp(256);
    XLATEOBJ xlate{1, XO_TABLE, 0, 0, 256, entries.data()};
    // Going from 10 to 77 columns repeats each source pixel about eight times, which gives the run
    // handler real runs. The offset of (7, 5) makes them start in the middle of a screen and of an
    // output byte.
    const BlitDescriptor d =
        Describe({0, 0, 10, 6, 7, 5, 77, 13}, surface.object(), depth == 8 ? &xlate : nullptr);
    const PaletteTable palette = XlateTable(d.Xlate);
    Converted rows = Convert(device, d, palette, depth == 8 ? DitherRows8 : DitherRows24);
    Converted runs = Convert(device, d, palette, depth == 8 ? DitherRuns8 : DitherRuns24);
    ASSERT_EQ(rows.Result, 13);
    EXPECT_EQ(rows.Rows, runs.Rows) << depth;
  }
}

TEST(ScanlineConverters, ShortPalettesAreReadWithinTheirCount) {
  Device host(kHost);
  Surface surface(8, 16, 2, true);
  // Four entries where an 8-bit source may index 256: the rest read black.
  auto entries = std::make_unique<ULONG[]>(4);
  // The heap block holds exactly four entries, so a read at index 4 leaves the allocation, where a
  // memory checker can notice it.
  for (int i = 0; i < 4; ++i) entries[static_cast<size_t>(i)] = 0xFFFFFF;
  XLATEOBJ xlate{1, XO_TABLE, 0, 0, 4, entries.get()};
  const BlitDescriptor d = Describe({0, 0, 16, 2, 0, 0, 16, 2}, surface.object(), &xlate);
  Converted c = Convert(host, d, XlateTable(&xlate));
  EXPECT_EQ(c.Rows, Reference(host, kHost, 8, d, XlateTable(&xlate)));
  const RasterState* st = GetRasterState(host.pdev());
  // The gray table is filled for all 256 indices whatever the palette's length: entry 3 is the
  // last white one, and entry 4 is already black.
  EXPECT_EQ(st->PaletteGrayCount, 256u);
  EXPECT_EQ(st->PaletteGray[3], 255);
  EXPECT_EQ(st->PaletteGray[4], 0);
  // A palette of one entry has to be judged without looking at a second.
  EXPECT_EQ(IsBlackWhitePalette(std::span<const ULONG>(entries.get(), 1)), 1);
}

TEST(ScanlineConverters, RowsAndColumnsStayInsideTheBitmap) {
  for (bool topDown : {true, false}) {
    Device device(kColour);
    Surface surface(24, 4, 3, topDown);
    // Source rows 2..7 and columns 2..9 of a 4 x 3 bitmap.
    const BlitDescriptor d = Describe({2, 2, 8, 6, 0, 0, 8, 6}, surface.object(), nullptr);
    Converted c = Convert(device, d, {}, ConvertRows24);
    ASSERT_EQ(c.Result, 6);
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 8; ++j) {
        // Coordinates past the edge stick to the last column and row. Here only the first pixel
        // comes from column 2 and the others from column 3, and all six rows repeat bitmap row 2.
        const Rgb e = ColourAt(24, std::min(2 + j, 3), std::min(2 + i, 2));
        const Bytes& row = c.Rows[static_cast<size_t>(i)];
        EXPECT_EQ((Bytes{row[3 * j], row[3 * j + 1], row[3 * j + 2]}), (Bytes{e.R, e.G, e.B}));
      }
    }
  }
}

TEST(ScanlineConverters, BlueFirstPixelsWithATranslation) {
  Device device(kColour);
  Surface surface(32, 2, 1, true);
  // Even a translation marked trivial, with no table, switches the order to blue first.
  XLATEOBJ xlate{1, XO_TRIVIAL, 0, 0, 0, nullptr};
  const BlitDescriptor d = Describe({0, 0, 2, 1, 0, 0, 2, 1}, surface.object(), &xlate);
  Converted c = Convert(device, d, {}, ConvertRows32);
  const Rgb p0 = ColourAt(32, 0, 0), p1 = ColourAt(32, 1, 0);
  ASSERT_EQ(c.Rows.size(), 1u);
  EXPECT_EQ(c.Rows[0], (Bytes{p0.B, p0.G, p0.R, p1.B, p1.G, p1.R}));
}

TEST(ScanlineConverters, SixteenBitWhite) {
  Device device(kPrinterHalftone);
  SIZEL size{1, 1};
  // The two bytes read as 0x7FFF, low byte first: three full five-bit channels with the top bit
  // clear. The other two bytes pad the row to four. The bitmap uses this array as its storage, so
  // it must outlive the handle.
  BYTE bits[4] = {0xFF, 0x7F, 0, 0};
  HBITMAP h = EngCreateBitmap(size, 4, BMF_16BPP, BMF_TOPDOWN, bits);
  SURFOBJ* s = EngLockSurface(h);
  const BlitDescriptor d = Describe({0, 0, 1, 1, 0, 0, 1, 1}, s, nullptr);
  Converted c = Convert(device, d, {}, GrayRows16);
  ASSERT_EQ(c.Rows.size(), 1u);
  EXPECT_EQ(c.Rows[0][0], device.Gray({248, 248, 248}));
  EngUnlockSurface(s);
  EngDeleteSurface(h);
}

TEST(ScanlineConverters, ConversionReusedOnlyOnColourDevices) {
  for (WORD language : {kColour, kPrinterHalftone}) {
    Device device(language);
    Surface surface(24, 20, 4, true);
    const BlitDescriptor d = Describe({0, 0, 20, 4, 0, 0, 10, 4}, surface.object(), nullptr);
    Converted first = Convert(device, d, {});
    CheckConverterCache(device.pdev(), d);
    // With an unchanged descriptor a colour device may reuse its conversion, while a gray device
    // does the work again. The rows must be equal either way.
    EXPECT_EQ(GetRasterState(device.pdev())->ReuseConversion, language == kColour ? 1 : 0);
    Converted second = Convert(device, d, {});
    EXPECT_EQ(first.Rows, second.Rows);
    // Another geometry forgets the converter.
    const BlitDescriptor other = Describe({0, 0, 20, 4, 0, 0, 12, 4}, surface.object(), nullptr);
    // The destination width went from 10 to 12, so the kept converter no longer applies. The null
    // pointer makes the next Convert select afresh.
    CheckConverterCache(device.pdev(), other);
    EXPECT_EQ(GetRasterState(device.pdev())->Converter, nullptr);
  }
}

TEST(ScanlineConverters, GrayRuns) {
  // Only neighbours are joined, so the last 5 forms a run of its own. The arrays have room for the
  // worst case, where each pixel is a run.
  const Bytes gray = {5, 5, 5, 9, 9, 0, 5};
  int lengths[7];
  BYTE values[8];
  ASSERT_EQ(BuildGrayRuns(gray, lengths, values), 4);
  EXPECT_EQ(std::vector<int>(lengths, lengths + 4), (std::vector<int>{3, 2, 1, 1}));
  EXPECT_EQ(Bytes(values, values + 4), (Bytes{5, 9, 0, 5}));
}

TEST(ScanlineConverters, FloorModIsNeverNegative) {
  EXPECT_EQ(FloorMod(-5, 16), 11);
  EXPECT_EQ(FloorMod(-16, 16), 0);
  // The lowest int is a multiple of 16 and must give 0, without being negated on the way, since
  // its positive counterpart does not fit in an int.
  EXPECT_EQ(FloorMod(INT32_MIN, 16), 0);
  EXPECT_EQ(FloorMod(21, 8), 5);
}

TEST(ScanlineConverters, ScaleFractions) {
  BlitDescriptor d{};
  SetScaleFractionX(d, 3, 5);
  EXPECT_EQ(d.XNumerator, 2);
  EXPECT_EQ(d.XDenominator, 4);
  SetScaleFractionX(d, 10, 2);
  EXPECT_EQ(d.XNumerator, 9);
  EXPECT_EQ(d.XDenominator, 1);
  // A single source row gives 0 / 4, so each of the five destination rows reads source row 0.
  SetScaleFractionY(d, 1, 5);
  EXPECT_EQ(d.YNumerator, 0u);
  EXPECT_EQ(d.YDenominator, 4u);
  PDEV pdev{};
  // The first call creates a zeroed descriptor on the PDEV and the second returns the same one.
  // This PDEV has no Device around it, so the test frees the block itself.
  BlitDescriptor* held = GetBlitDescriptor(&pdev);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(GetBlitDescriptor(&pdev), held);
  EXPECT_EQ(held->XNumerator, 0);
  pdev.BlitDescriptor = FreeLockedBlock(pdev.BlitDescriptor);
}

// The device-level entry codes into the image the device holds.
TEST(ScanlineConverters, DeviceCompressRowCodesIntoTheDevicesImage) {
  Device device(kColour);
  std::vector<Block> blocks;
  PDEV* pdev = device.pdev();
  ASSERT_EQ(AllocImageBlock(pdev, 64, {RecordHeader, RecordWrite, &blocks}), 1);
  RasterState* st = GetRasterState(pdev);
  // The coder works in buffers lent to it, so these vectors must stay alive and keep their size
  // while rows are coded. They are set before coding begins.
  Bytes seed(RowCodeCapacityFor(16)), rle(seed.size()), delta(seed.size());
  st->Coder.SeedRow = seed;
  st->Coder.RleBuffer = rle;
  st->Coder.DeltaBuffer = delta;
  st->Coder.ProtocolClass = 20;
  ASSERT_EQ(BeginImageCoding(st->Coder, 16, 1), 1);
  const Bytes row(16, 0);
  EXPECT_EQ(CompressScreenRow(pdev, row.data(), row.size()), 16u);
  ASSERT_EQ(blocks.size(), 1u);
  // Run-length code for sixteen equal bytes: a control byte of 0xF1 is -15 as a signed value and
  // repeats the next byte 1 + 15 times.
  EXPECT_EQ(blocks[0].Data, (Bytes{0xF1, 0x00}));
  // With no device the length still comes back as if the row had been coded.
  EXPECT_EQ(CompressScreenRow(nullptr, row.data(), row.size()), 16u);
  FreeImageBlock(pdev);
}

// A setup that runs out of memory part way frees what it had and the
// converter answers -1; the next image sets up again.
TEST(ScanlineConverters, FailedSetupFreesItsBuffers) {
  Device device(kHost);
  Surface surface(24, 20, 4, true);
  const BlitDescriptor d = Describe({0, 0, 20, 4, 0, 0, 20, 4}, surface.object(), nullptr);
  std::vector<Block> blocks;
  // The image block is allocated before failures are switched on, so the count below covers only
  // the converter's own buffers.
  ASSERT_EQ(AllocImageBlock(device.pdev(), 4096, {RecordHeader, RecordWrite, &blocks}), 1);
  RasterState* st = GetRasterState(device.pdev());
  // Eight buffers: the row, seed, run-length, delta and dither rows, the
  // column map and the two run arrays.
  for (LONG after = 0; after < 8; ++after) {
    // Lets that many allocations succeed and fails the next, so the loop stops the setup once at
    // each buffer. It is switched off right after the call, before anything else allocates.
    WinPlatTestFailAllocationAfter(after);
    const int result = DitherRuns24(device.pdev(), d, {});
    WinPlatTestFailAllocationAfter(-1);
    EXPECT_EQ(result, -1) << after;
    EXPECT_FALSE(st->RowBuffer);
    EXPECT_FALSE(st->SeedRow);
    EXPECT_FALSE(st->DitherRow);
    EXPECT_FALSE(st->ColumnMap);
    EXPECT_FALSE(st->RunLengths);
  }
  // Dropping what was recorded so far makes the count below cover the successful run alone. That
  // run uses the same raster state, which shows the failures left nothing behind to block a new
  // setup.
  blocks.clear();
  EXPECT_EQ(DitherRuns24(device.pdev(), d, {}), 4);
  EXPECT_EQ(blocks.size(), 1u);
  FreeImageBlock(device.pdev());
}

}  // namespace
