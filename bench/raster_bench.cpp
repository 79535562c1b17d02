// The raster path on a full page: a 600 dpi Letter page image through the
// scanline converter the device picks and the row coder, to the embedded
// data of PCL XL ReadImage blocks. Reports pixels per second, the coded
// bytes, the allocations made per image and, for comparison, what a plain
// PackBits coding of the same device rows would take.
//
//   build/release/bench/raster_bench [--benchmark_filter=Colour]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/page_generator.h"
#include "graphics/render/device/pdev.h"
#include "graphics/render/halftone/gray_tables.h"
#include "graphics/render/halftone/halftone_screens.h"
#include "graphics/render/raster/raster_compress.h"
#include "graphics/render/raster/scanline_converters.h"
#include "tools/pxldump/pxl_rows.h"
#include "winplat/engine.h"

// Allocation counting: every malloc-family call of the process (operator new
// and the platform's global memory blocks come down to malloc) passes here.
// A sanitizer build has its own allocator, and the hook forwards to the C
// library's own entry points, which only glibc has; nothing is counted there.
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
#define RASTER_BENCH_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define RASTER_BENCH_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef RASTER_BENCH_COUNTS_ALLOCATIONS
#define RASTER_BENCH_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

#if RASTER_BENCH_COUNTS_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

void* malloc(size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return 12;  // ENOMEM
  *out = block;
  return 0;
}
void free(void* block) noexcept { __libc_free(block); }
}
#endif

namespace {

using bench::PageDepth;
using bench::PageImage;

constexpr WORD kMonoLanguage = 4;
constexpr DWORD kPrinterHalftoneFeature = 0x200;
constexpr WORD kColourLanguage = 0x8004;

struct BenchCase {
  WORD Language;
  DWORD Features;
  PageDepth Depth;
  uint32_t OutputBitsPerPixel;  // of the device rows the converter makes
};

// Gray sources carry a palette of their 256 grays.
std::vector<ULONG> GrayPalette() {
  std::vector<ULONG> p(256);
  for (ULONG v = 0; v < 256; ++v) p[v] = v | v << 8 | v << 16;
  return p;
}

const PageImage& Page(PageDepth depth) {
  static const PageImage gray = bench::GeneratePage(PageDepth::Gray8, 1);
  static const PageImage colour = bench::GeneratePage(PageDepth::Rgb24, 1);
  return depth == PageDepth::Gray8 ? gray : colour;
}

// The device as the converters see it: settings, gray tables and a
// prepared halftone screen.
class Device {
 public:
  Device(WORD language, DWORD features) : screen_(BuiltinHalftoneScreen(0)) {
    devmode_ = std::make_unique<DriverDevmode>();
    devmode_->LanguageWord = language;
    devmode_->FeatureFlags = features;
    pdev_ = std::make_unique<PDEV>();
    pdev_->Devmode = devmode_.get();
    pdev_->ProtocolClass = 21;
    PlainGrayTables(red_, green_, blue_);
    pdev_->GrayTables[0] = red_;
    pdev_->GrayTables[1] = green_;
    pdev_->GrayTables[2] = blue_;
    ready_ = PrepareHalftoneScreen(&screen_) == 1;
    set_ = {1, &screen_, 0, &screen_};
    pdev_->Halftones = &set_;
    ready_ = ready_ && SelectConverterTable(pdev_.get()) == 1;
  }
  ~Device() {
    FreeRasterState(pdev_.get());
    FreeConverterTable(pdev_.get());
    FreeHalftoneScreen(&screen_);
    pdev_->Devmode = nullptr;
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  PDEV* pdev() const { return pdev_.get(); }
  bool ready() const { return ready_; }

 private:
  std::unique_ptr<DriverDevmode> devmode_;
  std::unique_ptr<PDEV> pdev_;
  BYTE red_[256], green_[256], blue_[256];
  HalftoneScreen screen_;
  HalftoneSet set_{};
  bool ready_ = false;
};

// The page as an engine bitmap over the generator's pixels, drawn one to one
// at the page's origin.
class PageBlit {
 public:
  explicit PageBlit(const PageImage& page) : palette_(GrayPalette()) {
    const bool gray = page.Depth == PageDepth::Gray8;
    handle_ = EngCreateBitmap({static_cast<LONG>(page.Width), static_cast<LONG>(page.Height)},
                              static_cast<LONG>(page.Stride), gray ? BMF_8BPP : BMF_24BPP,
                              BMF_TOPDOWN, const_cast<uint8_t*>(page.Pixels.data()));
    surface_ = EngLockSurface(handle_);
    xlate_ = {1, XO_TABLE, 0, 0, static_cast<ULONG>(palette_.size()), palette_.data()};
    BlitDescriptor& d = blit_;
    d = {};
    d.SourceWidth = d.DestinationWidth = static_cast<LONG>(page.Width);
    d.SourceHeight = d.DestinationHeight = static_cast<LONG>(page.Height);
    d.XNumerator = d.XDenominator = 1000;
    d.YNumerator = d.YDenominator = 1000;
    d.Source = surface_;
    d.BitmapFlags = surface_ != nullptr ? surface_->fjBitmap : 0;
    d.Xlate = gray ? &xlate_ : nullptr;  // colour: RGB, red first
  }
  ~PageBlit() {
    if (surface_ != nullptr) EngUnlockSurface(surface_);
    if (handle_ != nullptr) EngDeleteSurface(reinterpret_cast<HSURF>(handle_));
  }
  PageBlit(const PageBlit&) = delete;
  PageBlit& operator=(const PageBlit&) = delete;
  bool ready() const { return surface_ != nullptr; }
  const BlitDescriptor& blit() const { return blit_; }

 private:
  std::vector<ULONG> palette_;
  XLATEOBJ xlate_{};
  HBITMAP handle_ = nullptr;
  SURFOBJ* surface_ = nullptr;
  BlitDescriptor blit_{};
};

// What the timed runs keep of the output: counts only.
struct Tally {
  uint64_t Bytes = 0;
  uint64_t Blocks = 0;
  uint64_t DeltaBlocks = 0;
};

void TallyHeader(void* context, uint16_t, uint16_t, BYTE mode, uint32_t) {
  auto& tally = *static_cast<Tally*>(context);
  ++tally.Blocks;
  if (mode == kCompressDeltaRow) ++tally.DeltaBlocks;
}
void TallyWrite(void* context, const BYTE*, size_t length) {
  static_cast<Tally*>(context)->Bytes += length;
}

// The untimed run keeps the blocks, to decode them back into device rows.
struct Block {
  BYTE Mode;
  uint16_t Height;
  std::vector<uint8_t> Data;
};
void KeepHeader(void* context, uint16_t, uint16_t height, BYTE mode, uint32_t) {
  static_cast<std::vector<Block>*>(context)->push_back({mode, height, {}});
}
void KeepWrite(void* context, const BYTE* data, size_t length) {
  auto& blocks = *static_cast<std::vector<Block>*>(context);
  if (!blocks.empty()) blocks.back().Data.insert(blocks.back().Data.end(), data, data + length);
}

// One image the way the raster output draws it: converter cache, choice,
// block buffer, conversion with coding, block buffer freed. The rows made,
// or -1.
int DrawImage(PDEV* pdev, const BlitDescriptor& blit, uint64_t blockCapacity,
              const ImageSink& sink) {
  CheckConverterCache(pdev, blit);
  RasterState* st = GetRasterState(pdev);
  if (st == nullptr) return -1;
  if (st->Converter == nullptr && SelectConverter(pdev, blit) == 0) return -1;
  if (AllocImageBlock(pdev, blockCapacity, sink) == 0) return -1;
  const int rows = st->Converter(pdev, blit, XlateTable(blit.Xlate));
  FreeImageBlock(pdev);
  return rows;
}

// A plain PackBits coding of every device row (each padded to 4 bytes as
// the image rows are), from the blocks decoded back into rows; 0 when they
// do not decode, or when `same` (the device rows are the source's pixels)
// and a row differs from its source row.
uint64_t PlainPackBitsBytes(const std::vector<Block>& blocks, uint32_t rowBytes,
                            const PageImage& page, bool same) {
  const uint64_t rows = page.Height;
  bool equal = true;
  const size_t padded = (size_t{rowBytes} + 3) / 4 * 4;
  std::vector<uint8_t> seed(padded, 0);
  std::vector<BYTE> code(padded + padded / 128 + 16);
  pxl::RowDecoder decoder;
  uint64_t total = 0, decoded = 0;
  for (const Block& b : blocks) {
    decoder.begin(static_cast<pxl::Compression>(b.Mode), padded, b.Height, 0, &seed, true);
    const bool ok = decoder.feed(0, b.Data, [&](std::span<const uint8_t> row) {
      if (same && decoded < rows)
        equal = equal && std::equal(row.begin(), row.begin() + rowBytes, page.Row(static_cast<uint32_t>(decoded)));
      ++decoded;
      const uint32_t size = PackBitsEncode(code, row.first(rowBytes),
                                           static_cast<unsigned>(padded - rowBytes));
      // A row PackBits cannot shorten still costs its literal runs: one
      // count byte per 128 bytes.
      total += size != kNoCode ? size : padded + (padded + 127) / 128;
    });
    if (!ok || !decoder.finish(b.Data.size())) return 0;
  }
  return decoded == rows && equal ? total : 0;
}

void BM_RasterPage(benchmark::State& state, BenchCase k) {
  const PageImage& page = Page(k.Depth);
  Device device(k.Language, k.Features);
  PageBlit source(page);
  if (!device.ready() || !source.ready()) {
    state.SkipWithError("device or source bitmap could not be set up");
    return;
  }
  const uint32_t rowBytes = (page.Width * k.OutputBitsPerPixel + 7) / 8;
  const uint64_t capacity =
      ImageBlockCapacity((uint64_t{rowBytes} + 3) / 4 * 4, page.Height, page.Height);

  // One untimed image for the comparison and as a check that the path
  // makes the rows it should.
  std::vector<Block> blocks;
  if (DrawImage(device.pdev(), source.blit(), capacity, {KeepHeader, KeepWrite, &blocks}) !=
      static_cast<int>(page.Height)) {
    state.SkipWithError("the converter did not make every row");
    return;
  }
  const bool same = k.OutputBitsPerPixel == 8 * page.BytesPerPixel();
  const uint64_t packBits = PlainPackBitsBytes(blocks, rowBytes, page, same);
  if (packBits == 0) {
    state.SkipWithError("the coded rows do not decode to the device rows");
    return;
  }
  blocks = {};

  Tally tally;
  const ImageSink sink{TallyHeader, TallyWrite, &tally};
  uint64_t allocations = 0;
  for (auto _ : state) {
    tally = {};
    const uint64_t before = g_allocations.load(std::memory_order_relaxed);
    const int rows = DrawImage(device.pdev(), source.blit(), capacity, sink);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    if (rows != static_cast<int>(page.Height)) {
      state.SkipWithError("the converter failed");
      break;
    }
    benchmark::DoNotOptimize(tally);
  }
  const double pixels = static_cast<double>(page.Width) * page.Height;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels));
  state.counters["Mpix"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["out_bytes"] = static_cast<double>(tally.Bytes);
  state.counters["blocks"] = static_cast<double>(tally.Blocks);
  state.counters["delta_blocks"] = static_cast<double>(tally.DeltaBlocks);
  state.counters["packbits_bytes"] = static_cast<double>(packBits);
  state.counters["out/packbits"] = static_cast<double>(tally.Bytes) / static_cast<double>(packBits);
  if (RASTER_BENCH_COUNTS_ALLOCATIONS)
    state.counters["allocs/image"] = benchmark::Counter(
        static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

// Gray on a monochrome device, the printer halftoning (8-bit gray rows) and
// the driver's own (1-bit dithered rows); gray and colour on a colour device.
BENCHMARK_CAPTURE(BM_RasterPage, GrayOnMonoPrinterHalftone,
                  BenchCase{kMonoLanguage, kPrinterHalftoneFeature, PageDepth::Gray8, 8})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RasterPage, GrayOnMonoHostHalftone,
                  BenchCase{kMonoLanguage, 0, PageDepth::Gray8, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RasterPage, GrayOnColour,
                  BenchCase{kColourLanguage, 0, PageDepth::Gray8, 8})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RasterPage, Colour, BenchCase{kColourLanguage, 0, PageDepth::Rgb24, 24})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
