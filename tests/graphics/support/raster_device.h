// A device for the raster entries and the image output: settings of one
// rendering mode, gray tables, a halftone screen, a drawing table whose
// rectangle fill is recorded, and every byte the writer sends captured, so
// a test reads the page back through the PCL XL reader.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/render/device/drawing_table.h"
#include "graphics/render/device/pdev.h"
#include "graphics/render/halftone/gray_tables.h"
#include "graphics/render/halftone/halftone_screens.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "graphics/render/raster/raster_seams.h"
#include "graphics/render/raster/scanline_converters.h"
#include "tests/tools/support/pxl_builder.h"
#include "tools/pxldump/pxl_job.h"
#include "winplat/engine_handback.h"

namespace rastertest {

using Bytes = std::vector<BYTE>;

inline constexpr WORD kHost = 4;
inline constexpr WORD kPrinterHalftone = 0x4004;  // with feature bit 0x200
inline constexpr WORD kColour = 0x8004;

// An engine brush record, laid out as the engine lays out its brush object.
struct TestBrush {
  ULONG iSolidColor;
  void* pvRbrush = nullptr;
  ULONG flColorType = 0;
  BRUSHOBJ* get() { return reinterpret_cast<BRUSHOBJ*>(this); }
};

// What reached the rectangle fill.
struct FillCall {
  RECTL Rect;
  LONG BrushColour;  // -1 for no brush
  ROP4 Rop4;
};

inline std::vector<Bytes>* g_written = nullptr;
inline std::vector<FillCall>* g_fills = nullptr;
inline std::vector<ULONG>* g_brushColours = nullptr;
inline BOOL g_fillResult = TRUE;

inline BOOL CaptureWrite(PDEV*, const void* data, LONG length) {
  const auto* bytes = static_cast<const BYTE*>(data);
  if (g_written != nullptr && length > 0) g_written->emplace_back(bytes, bytes + length);
  return TRUE;
}

inline BOOL RecordFill(PDEV*, CLIPOBJ*, RECTL* rect, BRUSHOBJ* brush, POINTL*, ROP4 rop4) {
  LONG colour = -1;
  if (brush != nullptr)
    colour = static_cast<LONG>(reinterpret_cast<TestBrush*>(brush)->iSolidColor);
  g_fills->push_back({rect != nullptr ? *rect : RECTL{}, colour, rop4});
  return g_fillResult;
}

class RasterDevice {
 public:
  explicit RasterDevice(WORD language) : screen_(BuiltinHalftoneScreen(0)) {
    savedOutput_ = XLModuleOutput;
    XLModuleOutput = CaptureWrite;
    g_written = &written_;
    g_fills = &fills_;
    g_fillResult = TRUE;
    devmode_ = std::make_unique<DriverDevmode>();
    devmode_->LanguageWord = language;
    devmode_->FeatureFlags = language == kPrinterHalftone ? 0x200 : 0;
    pdev_ = std::make_unique<PDEV>();
    pdev_->Signature = pdev_->SignatureEnd = kPdevSignature;
    pdev_->Devmode = devmode_.get();
    pdev_->ProtocolClass = 21;
    buffer_ = std::make_unique<BYTE[]>(kXLBufferUsed);
    pdev_->XLBuffer = buffer_.get();
    PlainGrayTables(red_, green_, blue_);
    pdev_->GrayTables[0] = red_;
    pdev_->GrayTables[1] = green_;
    pdev_->GrayTables[2] = blue_;
    EXPECT_EQ(PrepareHalftoneScreen(&screen_), 1);
    set_ = {1, &screen_, 0, &screen_};
    pdev_->Halftones = &set_;
    EXPECT_EQ(SelectConverterTable(pdev_.get()), 1);
    EXPECT_EQ(FillDrawingTable(pdev_.get(), &table_), 1);
    table_.FillRect = RecordFill;
    pdev_->Drawing = &table_;
    pdev_->Layout.PagesPerSide = -1;
    ResetPageGraphicsState(pdev_.get());
    pdev_->LastROP3 = 0xFF;
    pdev_->BrushColorSet = -1;
    target_.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
    target_.iType = STYPE_DEVICE;
    target_.sizlBitmap = {5100, 6600};
    WinPlatClearHandbacks();
    WinPlatFailHandbacks(FALSE);
  }
  ~RasterDevice() {
    XLModuleOutput = savedOutput_;
    g_written = nullptr;
    g_fills = nullptr;
    FreeRasterState(pdev_.get());
    FreeConverterTable(pdev_.get());
    FreeHalftoneScreen(&screen_);
    pdev_->BlitDescriptor = FreeLockedBlock(pdev_->BlitDescriptor);
    pdev_->Devmode = nullptr;
    WinPlatClearHandbacks();
    WinPlatFailHandbacks(FALSE);
  }
  PDEV* pdev() const { return pdev_.get(); }
  SURFOBJ* target() { return &target_; }
  const std::vector<FillCall>& fills() const { return fills_; }
  BYTE Gray(BYTE r, BYTE g, BYTE b) const {
    return static_cast<BYTE>(std::min(red_[r] + green_[g] + blue_[b], 255));
  }

  // Everything written so far.
  Bytes Written() {
    XLFlush(pdev());
    Bytes all;
    for (const Bytes& piece : written_) all.insert(all.end(), piece.begin(), piece.end());
    return all;
  }
  // The page content so far inside one job and page, as the printer reads it.
  pxltest::Stream Job() {
    pxltest::Stream s;
    s.jobStart().pageStart();
    const Bytes body = Written();
    s.bytes.insert(s.bytes.end(), body.begin(), body.end());
    s.pageEnd().jobEnd();
    return s;
  }
  // The operators of the page content.
  pxl::Job Operators() {
    static const std::string kHeader = ") HP-PCL XL;2;1;\n";
    Bytes stream(kHeader.begin(), kHeader.end());
    const Bytes body = Written();
    stream.insert(stream.end(), body.begin(), body.end());
    return pxl::ParseJob(stream);
  }
  // The decoded images of the page; the check must pass.
  std::vector<pxl::DecodedImage> Images() {
    pxltest::Stream s = Job();
    pxl::CheckResult result;
    auto images = pxl::DecodeImages(s.bytes, &result);
    EXPECT_TRUE(result.ok) << pxl::FormatFault(result.fault);
    return images;
  }
  void ClearOutput() {
    XLFlush(pdev());
    written_.clear();
  }

 private:
  std::unique_ptr<DriverDevmode> devmode_;
  std::unique_ptr<PDEV> pdev_;
  std::unique_ptr<BYTE[]> buffer_;
  BYTE red_[256], green_[256], blue_[256];
  HalftoneScreen screen_;
  HalftoneSet set_{};
  DrawingTable table_{};
  SURFOBJ target_{};
  std::vector<Bytes> written_;
  std::vector<FillCall> fills_;
  XLOutputFunction savedOutput_ = nullptr;
};

inline ULONG FormatOf(int depth) {
  switch (depth) {
    case 1:
      return BMF_1BPP;
    case 4:
      return BMF_4BPP;
    case 8:
      return BMF_8BPP;
    case 16:
      return BMF_16BPP;
    case 24:
      return BMF_24BPP;
    default:
      return BMF_32BPP;
  }
}

struct Rgb {
  BYTE R, G, B;
  bool operator==(const Rgb&) const = default;
};

// The picture every source holds: an index for palette depths, a colour for
// the others.
inline unsigned IndexAt(int depth, int x, int y) {
  return static_cast<unsigned>(x * 3 + y * 5 + (x * y) % 7) % (1u << depth);
}
inline Rgb ColourAt(int x, int y) {
  return {static_cast<BYTE>(x * 37 + y * 11), static_cast<BYTE>(y * 53 + 7),
          static_cast<BYTE>((x + y) * 29)};
}
// A palette of `count` distinct colours (0x00BBGGRR).
inline std::vector<ULONG> TestPalette(size_t count) {
  std::vector<ULONG> p(count);
  for (size_t i = 0; i < count; ++i)
    p[i] = static_cast<ULONG>((i * 37 + 5) & 0xFF) | static_cast<ULONG>((i * 91 + 17) & 0xFF) << 8 |
           static_cast<ULONG>((i * 13 + 200) & 0xFF) << 16;
  return p;
}
inline Rgb ColourOf(ULONG e) {
  return {static_cast<BYTE>(e), static_cast<BYTE>(e >> 8), static_cast<BYTE>(e >> 16)};
}

// An engine bitmap filled with the picture; 24- and 32-bit pixels red first.
class Surface {
 public:
  Surface(int depth, int width, int height, bool topDown) : depth_(depth) {
    handle_ =
        EngCreateBitmap({width, height}, 0, FormatOf(depth), topDown ? BMF_TOPDOWN : 0, nullptr);
    object_ = EngLockSurface(handle_);
    const uint64_t stride =
        static_cast<uint64_t>(object_->lDelta < 0 ? -object_->lDelta : object_->lDelta);
    for (int y = 0; y < height; ++y) {
      BYTE* row = static_cast<BYTE*>(object_->pvBits) +
                  static_cast<uint64_t>(topDown ? y : height - 1 - y) * stride;
      for (int x = 0; x < width; ++x) Put(row, x, y);
    }
  }
  ~Surface() {
    EngUnlockSurface(object_);
    EngDeleteSurface(handle_);
  }
  SURFOBJ* object() const { return object_; }

 private:
  void Put(BYTE* row, int x, int y) {
    if (depth_ <= 8) {
      const unsigned v = IndexAt(depth_, x, y);
      const int bit = x * depth_;
      row[bit / 8] = static_cast<BYTE>(row[bit / 8] | v << (8 - depth_ - bit % 8));
      return;
    }
    const Rgb c = ColourAt(x, y);
    if (depth_ == 16) {
      const unsigned v = (c.R >> 3) << 10 | (c.G >> 3) << 5 | c.B >> 3;
      row[2 * x] = static_cast<BYTE>(v);
      row[2 * x + 1] = static_cast<BYTE>(v >> 8);
      return;
    }
    BYTE* p = row + x * (depth_ / 8);
    p[0] = c.R, p[1] = c.G, p[2] = c.B;
    if (depth_ == 32) p[3] = 0xAA;
  }

  int depth_;
  HSURF handle_ = nullptr;
  SURFOBJ* object_ = nullptr;
};

// A translation object over `table`.
struct Xlate {
  explicit Xlate(std::vector<ULONG> entries) : table(std::move(entries)) {
    object.flXlate = XO_TABLE;
    object.cEntries = static_cast<ULONG>(table.size());
    object.pulXlate = table.data();
  }
  std::vector<ULONG> table;
  XLATEOBJ object{};
};

// The samples of pixel (x, y) of a decoded image as the printer sees it:
// three for RGB, one for gray, through the palette when it is indexed.
inline std::vector<BYTE> PixelOf(const pxl::DecodedImage& image, unsigned x, unsigned y) {
  const auto& info = image.info;
  const auto& row = image.rows.at(y);
  if (info.mapping == 1) {
    const unsigned bits = info.bitsPerSample;
    const size_t bit = size_t{x} * bits;
    const unsigned index = (row.at(bit / 8) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    const size_t n = info.paletteSamples;
    if ((index + 1) * n > info.palette.size()) return {};
    return {info.palette.begin() + static_cast<long>(index * n),
            info.palette.begin() + static_cast<long>((index + 1) * n)};
  }
  const size_t n = info.samples;
  return {row.begin() + static_cast<long>(x * n), row.begin() + static_cast<long>((x + 1) * n)};
}

// The operator codes of the page content, in order.
inline std::vector<uint8_t> OperatorCodes(const pxl::Job& job) {
  std::vector<uint8_t> ops;
  for (const pxl::Item& item : job.items)
    if (item.kind == pxl::ItemKind::Operator) ops.push_back(item.op);
  return ops;
}

}  // namespace rastertest
