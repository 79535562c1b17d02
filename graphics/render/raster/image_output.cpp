// Image output: colour spaces and palettes, the scaling decision, and the
// image operators around the scanline converter.
#include "graphics/render/raster/image_output.h"

#include <algorithm>
#include <cstring>

#include "graphics/render/layout/layout_state.h"
#include "graphics/render/device/pdev.h"
#include "graphics/render/layout/page_placement.h"
#include "graphics/render/layout/poster_tiles.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "graphics/render/raster/raster_seams.h"

namespace {

// Draws a source bitmap as one or more PCL XL images. EmitImage sets transparency, colour space
// and clip, trims the source rectangle, places the destination, and decides whether the converter
// or the printer does the scaling. It then opens each image, lets the converter send its blocks
// through the stream sink, and closes it. The palette cache in the PDEV's page cache and the
// colour-space cache bytes must be kept in step, since a palette is left out only when both say it
// is still current.
constexpr BYTE kGray = 1;
constexpr BYTE kRGB = 2;
constexpr BYTE kDirect = 0;
constexpr BYTE kIndexed = 1;
constexpr BYTE kDepth1 = 0;
constexpr BYTE kDepth8 = 2;
// A pattern brush has no solid colour; the image combines with mid gray.
constexpr ULONG kPatternBrushColour = 0x7F7F7F;
// StateValid bits of the text position.
constexpr DWORD kTextPositionValid = 0x2000 | 0x4000;
// Kept as 64-bit values so that positions are compared before they are narrowed to the cursor's
// fields.
constexpr int64_t kMinCursor = -32768, kMaxCursor = 32767;

// A palette shorter than the depth needs reads as 0 past its end, so callers can always fill a
// whole table.
ULONG EntryOf(PaletteTable palette, size_t index) {
  return index < palette.size() ? palette[index] : 0;
}

// Clears only the bits; the stored tables stay but no longer count as sent.
void ForgetPalettes(PDEV* pdev) {
  PaletteCacheOf(pdev).PaletteCacheBits &=
      static_cast<WORD>(~(kPalette16Current | kPalette256Current));
}

void BlockHeaderToStream(void* context, uint16_t startLine, uint16_t blockHeight, BYTE mode,
                         uint32_t length) {
  auto* pdev = static_cast<PDEV*>(context);
  // The 4 is the row padding and must match the rounding of row bytes in EmitImage, or the printer
  // would misread where rows start.
  XLReadImage(pdev, startLine, blockHeight, mode, 4);
  XLWriteDataLength(pdev, length);
}

void WriteToStream(void* context, const BYTE* data, size_t length) {
  XLWriteDirect(static_cast<PDEV*>(context), data, static_cast<DWORD>(length));
}

// The limit is the unsigned image field's, not the signed range of the cursor.
LONG Clamp16(int64_t v) {
  return static_cast<LONG>(std::clamp<int64_t>(v, 0, kMaxImageExtent));
}

// Unpadded bytes of a source row of `width` pixels as the image carries it;
// 0 for what the device can't take.
uint64_t ImageRowBytes(int bitsPerPixel, uint64_t width, bool colour) {
  switch (bitsPerPixel) {
    case 1:
      // Pixels are packed and a partly used last byte counts whole: 9 pixels take 2 bytes.
      return (width + 7) / 8;
    case 4:
      return (width + 1) / 2;
    case 8:
      return width;
    case 16:
      // A 16-bit source is accepted only outside colour mode, at one byte a pixel; the 0 makes
      // EmitImage refuse it otherwise.
      return colour ? 0 : width;
    case 24:
    case 32:
      // Colour rows carry three bytes a pixel even from a 32-bit source, whose fourth byte isn't
      // sent.
      return colour ? 3 * width : width;
    default:
      return 0;
  }
}

}  // namespace

// The cache lies inside PageCache itself, so anything that clears or overwrites those bytes also
// changes what counts as sent.
ImagePaletteCache& PaletteCacheOf(PDEV* pdev) {
  static_assert(alignof(ImagePaletteCache) <= 8);
  return *reinterpret_cast<ImagePaletteCache*>(pdev->PageCache);
}

// The device travels as the sink's context. For each block the header function must run before the
// write function, because it announces the length of the bytes that follow.
ImageSink StreamImageSink(PDEV* pdev) {
  return {BlockHeaderToStream, WriteToStream, pdev};
}

// Formats with no plain pixel layout, such as run-length ones, give 0, which later gives a row
// size of 0 and makes EmitImage refuse them.
int BitsPerPixelOf(ULONG format) {
  switch (format) {
    case BMF_1BPP:
      return 1;
    case BMF_4BPP:
      return 4;
    case BMF_8BPP:
      return 8;
    case BMF_16BPP:
      return 16;
    case BMF_24BPP:
      return 24;
    case BMF_32BPP:
      return 32;
    default:
      return 0;
  }
}

void SetImageCursor(PDEV* pdev, LONG x, LONG y) {
  // Text and images share the printer's cursor, so the text code must not go on trusting its
  // remembered position after an image moves it.
  pdev->StateValid &= ~kTextPositionValid;
  XLSetCursor(pdev, x, y);
}

void SendGrayPalette(PDEV* pdev, int kind, PaletteTable palette, bool hasTable) {
  const size_t count = kind == 0 ? 2 : kind == 1 ? 16 : 256;
  BYTE gray[256];
  // Without a table a 1-bit image takes index 0 as white and 1 as black; reading the empty palette
  // instead would make both entries 0.
  if (!hasTable && kind == 0) {
    gray[0] = 255;
    gray[1] = 0;
  } else {
    for (size_t i = 0; i < count; ++i) {
      const ULONG e = EntryOf(palette, i);
      // The low byte goes first: an entry of 0x00332211 is passed as 0x11, 0x22, 0x33.
      gray[i] =
          GrayOf(pdev, static_cast<BYTE>(e), static_cast<BYTE>(e >> 8), static_cast<BYTE>(e >> 16));
    }
  }
  XLSetColorSpacePalette(pdev, kGray, static_cast<BYTE>(kind), gray, count);
}

void SendRgbPalette(PDEV* pdev, int kind, PaletteTable palette) {
  ImagePaletteCache& cache = PaletteCacheOf(pdev);
  // Kind 1 has 16 entries and kind 2 has 256. Any other kind sends nothing and just forgets what
  // was cached.
  if (kind != 1 && kind != 2) {
    ForgetPalettes(pdev);
    return;
  }
  const WORD bit = kind == 1 ? kPalette16Current : kPalette256Current;
  const size_t count = kind == 1 ? 16 : 256;
  ULONG* cached = kind == 1 ? cache.Palette16Cache : cache.Palette256Cache;
  ULONG table[256];
  // The table is filled to its full size before comparing, so a short palette can't match stale
  // entries beyond its end.
  for (size_t i = 0; i < count; ++i) table[i] = EntryOf(palette, i);
  // The cache bit alone is not trusted: another colour space may have been
  // sent since, so the colour-space cache must still show this palette.
  const BYTE* cs = pdev->ColorSpaceCache;
  const bool current = (cache.PaletteCacheBits & (kPalette16Current | kPalette256Current)) == bit &&
                       cs[kCacheColorSpace] == kRGB && cs[kCacheColorMapping] == kIndexed &&
                       cs[kCachePaletteDepth] == kind;
  if (current && std::memcmp(cached, table, count * sizeof(ULONG)) == 0) return;
  std::memcpy(cached, table, count * sizeof(ULONG));
  // Just one of the two bits is left set: after a 16-entry and then a 256-entry palette, the first
  // must be sent again even if unchanged, since the printer holds only the latest.
  cache.PaletteCacheBits =
      static_cast<WORD>((cache.PaletteCacheBits & ~(kPalette16Current | kPalette256Current)) | bit);
  BYTE rgb[3 * 256];
  for (size_t i = 0; i < count; ++i) {
    rgb[3 * i] = static_cast<BYTE>(table[i]);
    rgb[3 * i + 1] = static_cast<BYTE>(table[i] >> 8);
    rgb[3 * i + 2] = static_cast<BYTE>(table[i] >> 16);
  }
  XLSetColorSpacePalette(pdev, kRGB, static_cast<BYTE>(kind), rgb, 3 * count);
}

void SelectImageColorSpace(PDEV* pdev, int bitsPerPixel, PaletteTable palette, bool hasTable,
                           bool hostHalftone) {
  const RasterSeams& seams = CurrentRasterSeams();
  const bool colour = RenderModeOf(pdev) == RenderMode::Colour;
  // Host halftoning sends every image as dithered 1-bit rows, white on 0.
  const int b = hostHalftone ? 1 : bitsPerPixel;
  if (hostHalftone) {
    // The image's own colours have already gone into the dithering, so its table is dropped and
    // the default white and black palette is sent.
    palette = {};
    hasTable = false;
  }
  BYTE* cs = pdev->ColorSpaceCache;
  switch (b) {
    case 1:
      seams.SelectObjectRendering(pdev, 3);
      ForgetPalettes(pdev);
      if (!colour) {
        SendGrayPalette(pdev, 0, palette, hasTable);
      } else {
        // Only the cache is updated here and nothing is written; EmitImage sends the two colours
        // afterwards.
        cs[kCacheColorSpace] = kRGB;
        cs[kCacheColorMapping] = kIndexed;
        cs[kCacheColorDepth] = kDepth1;
      }
      break;
    case 4:
    case 8: {
      const int kind = b == 4 ? 1 : 2;
      seams.SelectObjectRendering(pdev, static_cast<BYTE>(b == 4 ? 4 : 5));
      if (colour)
        SendRgbPalette(pdev, kind, palette);
      else
        SendGrayPalette(pdev, kind, palette, hasTable);
      break;
    }
    case 16:
    case 24:
    case 32:
      seams.SelectObjectRendering(pdev, 2);
      ForgetPalettes(pdev);
      XLSetColorSpace(pdev, colour ? kRGB : kGray);
      cs[kCacheColorMapping] = kDirect;
      cs[kCacheColorDepth] = kDepth8;
      // Direct colour has no palette, and this value keeps SendRgbPalette from taking an earlier
      // one as still current.
      cs[kCachePaletteDepth] = kCacheNone;
      break;
    default:
      break;
  }
}

// The caller supplies Source, BitmapFlags and Xlate in blit; its other fields are overwritten. The
// answer is 0 when the image is refused, 1 when nothing of it would be visible, -1 when the
// converter fails, and otherwise the sum of the converters' answers.
int EmitImage(PDEV* pdev, CLIPOBJ* clip, BRUSHOBJ* brush, LONG sx, LONG sy, LONG dx, LONG dy,
              LONG sw, LONG sh, LONG dw, LONG dh, BlitDescriptor* blit, bool clamp) {
  if (pdev == nullptr || blit == nullptr || blit->Source == nullptr) return 0;
  const RasterSeams& seams = CurrentRasterSeams();
  const RenderMode mode = RenderModeOf(pdev);
  const bool host = mode == RenderMode::HostHalftone;
  const bool colour = mode == RenderMode::Colour;
  SURFOBJ* surface = blit->Source;

  const XLATEOBJ* xlate = blit->Xlate;
  const bool hasTable = xlate != nullptr && (xlate->flXlate & XO_TABLE) != 0;
  // Refused before anything is written: the translation promises a table but has none.
  if (hasTable && xlate->pulXlate == nullptr) return 0;
  const PaletteTable palette = XlateTable(xlate);

  XLSetTxModes(pdev, 0, 0);
  if (brush != nullptr) {
    const LONG solid = seams.SolidColorOf(brush);
    seams.SetBrushColor(pdev, solid == -1 ? kPatternBrushColour : static_cast<ULONG>(solid));
  }
  const int bits = BitsPerPixelOf(surface->iBitmapFormat);
  SelectImageColorSpace(pdev, bits, palette, hasTable, host);
  if (colour && bits == 1) {
    if (brush == nullptr) seams.SetBrushColor(pdev, 0);
    // A 1-bit colour image always carries its own two colours: the colour
    // space recorded above has no palette on the printer yet. Without a
    // table the entries are white and black, as on a gray device.
    const DWORD first = hasTable ? EntryOf(palette, 0) & 0xFFFFFF : 0xFFFFFF;
    const DWORD second = hasTable ? EntryOf(palette, 1) & 0xFFFFFF : 0;
    // The entries are masked to 24 bits, so neither can equal -1, and the remembered pair can't
    // make this palette look already sent.
    pdev->PaletteColors[0] = pdev->PaletteColors[1] = -1;
    XLSetColorSpaceTwoColors(pdev, first, second, kRGB);
  }
  seams.SelectClip(pdev, clip);

  // The source rectangle stays inside its surface, whatever the caller gave.
  const int64_t surfaceWidth = surface->sizlBitmap.cx, surfaceHeight = surface->sizlBitmap.cy;
  int64_t srcX = sx, srcY = sy, srcW = sw, srcH = sh;
  // Capping comes before the origin is moved. With sx -10, sw 200 and a surface 100 wide, clamp
  // gives 100 and then 90 columns; without it, 190 is cut to the 100 the surface has.
  if (clamp) {
    srcW = std::min<int64_t>(srcW, surfaceWidth);
    srcH = std::min<int64_t>(srcH, surfaceHeight);
  }
  // A negative origin gives up the columns outside the surface: sx -5 with sw 20 leaves 15 columns
  // starting at 0.
  if (srcX < 0) srcW += srcX, srcX = 0;
  if (srcY < 0) srcH += srcY, srcY = 0;
  srcW = std::min(srcW, surfaceWidth - srcX);
  srcH = std::min(srcH, surfaceHeight - srcY);
  if (srcW <= 0 || srcH <= 0 || dw <= 0 || dh <= 0) return 0;

  *blit = BlitDescriptor{.SourceX = static_cast<LONG>(srcX),
                         .SourceY = static_cast<ULONG>(srcY),
                         .SourceWidth = static_cast<LONG>(srcW),
                         .SourceHeight = static_cast<LONG>(srcH),
                         .DestinationX = dx,
                         .DestinationY = dy,
                         .DestinationWidth = dw,
                         .DestinationHeight = dh,
                         .SourceColumnOrigin = static_cast<ULONG>(srcX),
                         .SkippedColumns = 0,
                         .SkippedRows = 0,
                         .XNumerator = 1000,
                         .XDenominator = 1000,
                         .YNumerator = 1000,
                         .YDenominator = 1000,
                         .Source = surface,
                         .BitmapFlags = blit->BitmapFlags,
                         .Xlate = blit->Xlate};

  int64_t destX = dx, destY = dy, destW = dw, destH = dh;
  int64_t skipX = 0, skipY = 0;
  const bool layout = LaysOutPages(pdev->Layout);
  if (layout && TilesBeingWalked(pdev->Layout.PosterTiles)) {
    // On a poster tile, the part left of the tile becomes columns to skip: dx -300 gives a skip of
    // 300 and a position of 0.
    if (destX < 0) skipX = -destX, destX = 0;
    if (destY < 0) skipY = -destY, destY = 0;
    if (host) {
      // At least one pixel stays skipped, so scaling can't round a real cut down to none.
      if (skipX > 0) skipX = std::max<int64_t>(LayoutScaleX(pdev, static_cast<LONG>(skipX)), 1);
      if (skipY > 0) skipY = std::max<int64_t>(LayoutScaleY(pdev, static_cast<LONG>(skipY)), 1);
    }
  }
  if (host && layout) {
    // The spans are computed before destX and destY are scaled, because they take the unscaled
    // positions; swapping these steps would scale the position twice.
    destW = std::clamp<int64_t>(
        LayoutScaleSpanX(pdev, static_cast<LONG>(destX), static_cast<LONG>(destW)), 1,
        kMaxImageExtent);
    destH = std::clamp<int64_t>(
        LayoutScaleSpanY(pdev, static_cast<LONG>(destY), static_cast<LONG>(destH)), 1,
        kMaxImageExtent);
    destX = LayoutScaleX(pdev, static_cast<LONG>(destX));
    destY = LayoutScaleY(pdev, static_cast<LONG>(destY));
  }
  // The extents before the cut are kept for the scale fractions, so each tile maps its pixels as
  // part of the whole image and neighbouring tiles line up.
  const int64_t fullW = destW, fullH = destH;
  destW -= skipX;
  destH -= skipY;
  // A tile that cuts the whole image away leaves nothing to draw.
  if (destW <= 0 || destH <= 0) return 1;

  // The module scales reductions, everything under host halftoning, and any
  // image whose extents don't fit the 16-bit fields, so that such an image
  // can be cut to the widest row and split into images of at most 65535
  // rows without the printer scaling each part differently.
  const bool oversize = srcW > kMaxImageExtent || srcH > kMaxImageExtent ||
                        destW > kMaxImageExtent || destH > kMaxImageExtent;
  // Compares areas after the tile cut. A 200x100 source on 100x100 is reduced here, and so is an
  // equal-sized one, which the converter copies; 100x100 on 400x400 is sent at source size for the
  // printer to enlarge.
  const bool moduleScales = destW * destH <= srcW * srcH || host || oversize;
  int64_t imageWidth, imageRows, sizeW, sizeH;
  blit->DestinationX = static_cast<LONG>(destX);
  blit->DestinationY = static_cast<LONG>(destY);
  blit->SkippedColumns = static_cast<LONG>(skipX);
  blit->SkippedRows = static_cast<LONG>(skipY);
  if (moduleScales) {
    // Wider than a row field holds: the right part is cut off, not wrapped.
    destW = std::min(destW, kMaxImageExtent);
    imageWidth = destW;
    imageRows = destH;
    sizeW = destW;
    sizeH = destH;
    blit->DestinationWidth = static_cast<LONG>(destW);
    blit->DestinationHeight = static_cast<LONG>(destH);
    // Equal extents keep the 1000/1000 set above, which reads the source one to one.
    if (srcW != fullW) SetScaleFractionX(*blit, static_cast<LONG>(srcW), static_cast<LONG>(fullW));
    if (srcH != fullH) SetScaleFractionY(*blit, static_cast<LONG>(srcH), static_cast<LONG>(fullH));
  } else {
    // Rows go out at source size, and only the destination size given to XLBeginImage tells the
    // printer how far to enlarge them.
    imageWidth = srcW;
    imageRows = srcH;
    sizeW = destW;
    sizeH = destH;
    blit->DestinationWidth = static_cast<LONG>(srcW);
    blit->DestinationHeight = static_cast<LONG>(srcH);
  }

  // The cursor is a signed 16-bit point: rows that would start outside it
  // lie beyond any page and are left out rather than sent to a wrapped
  // position.
  if (destX < kMinCursor || destX > kMaxCursor) return 1;
  int64_t firstRow = 0, endRow = imageRows;
  if (moduleScales) {
    // With destY -40000, the first 7232 rows are left out and output starts at -32768. At the
    // other end, destY 30000 keeps 2768 rows, the last at 32767.
    firstRow = std::max<int64_t>(0, kMinCursor - destY);
    endRow = std::min<int64_t>(imageRows, kMaxCursor - destY + 1);
  } else if (destY < kMinCursor || destY > kMaxCursor) {
    // The printer scales this image as a whole, so it can't be cut by output rows and is left out
    // entirely.
    return 1;
  }
  if (firstRow >= endRow) return 1;

  // Uses the source depth even under host halftoning, where it serves as an upper bound: a
  // dithered 1-bit row never needs more bytes.
  const uint64_t rowBytes = ImageRowBytes(bits, static_cast<uint64_t>(imageWidth), colour);
  if (rowBytes == 0) return 0;
  // Rounds up to the 4-byte multiple announced in each block header: 5 bytes become 8.
  const uint64_t padded = (rowBytes + 3) / 4 * 4;
  // The buffer is sized for the tallest part and reused for the others.
  const int64_t partRows = std::min(endRow - firstRow, kMaxImageExtent);
  // The block buffer is had before anything opens in the stream, so a
  // failed allocation leaves no image or saved graphics state open.
  const uint64_t capacity = ImageBlockCapacity(padded, static_cast<uint64_t>(partRows),
                                               static_cast<uint64_t>(blit->SourceHeight));
  if (AllocImageBlock(pdev, capacity, StreamImageSink(pdev)) == 0) {
    FreeImageBlock(pdev);
    return 0;
  }

  FrameScale scale{};
  // Remembered so that PopGS is written exactly when PushGS was.
  const bool pushed = host && layout && SetFrameScale(pdev, 1, &scale) != 0;
  if (pushed) {
    XLOperator(pdev, xl::PushGS);
    XLSetPageScale(pdev, scale.X, scale.Y);
  }

  int64_t total = 0;
  int result = 0;
  // The cursor range leaves at most 65536 rows when the module scales, so there are at most two
  // parts, the second of a single row. An image the printer scales fits one part, because oversize
  // ones never take that path.
  for (int64_t first = firstRow; first < endRow; first += kMaxImageExtent) {
    const int64_t rows = std::min(kMaxImageExtent, endRow - first);
    // Rows of earlier parts count as skipped, so the converter goes on in the source where the
    // previous part ended.
    blit->SkippedRows = static_cast<LONG>(skipY + first);
    blit->DestinationY = static_cast<LONG>(destY + first);
    blit->DestinationHeight = static_cast<LONG>(rows);
    const int64_t partHeight = moduleScales ? rows : sizeH;
    SetImageCursor(pdev, static_cast<LONG>(destX), static_cast<LONG>(destY + first));
    XLBeginImage(pdev, static_cast<WORD>(imageWidth), static_cast<WORD>(rows),
                 static_cast<WORD>(Clamp16(sizeW)), static_cast<WORD>(Clamp16(partHeight)));
    // Runs for every part, since the descriptor has just changed. A converter still set afterwards
    // is used again; otherwise a new one is selected for this descriptor.
    CheckConverterCache(pdev, *blit);
    RasterState* st = GetRasterState(pdev);
    if (st != nullptr && st->Converter == nullptr) SelectConverter(pdev, *blit);
    const int part =
        st != nullptr && st->Converter != nullptr ? st->Converter(pdev, *blit, palette) : -1;
    // The coder's block state is cleared after failure too, so the next part or image doesn't
    // begin with leftover rows.
    if (st != nullptr) {
      st->Coder.BlockUsed = 0;
      st->Coder.RowsDone = 0;
      st->Coder.BlockFirstRow = 0;
      st->Coder.CompressState = kCompressUndecided;
    }
    // Written before the result is looked at, so a failed conversion still closes the image it
    // opened.
    XLOperator(pdev, xl::EndImage);
    if (part < 0) {
      result = -1;
      break;
    }
    total += part;
    result = static_cast<int>(std::min<int64_t>(total, INT32_MAX));
  }
  // Reached after a failed part as well, so the buffer is freed and the saved graphics state
  // restored on both paths.
  FreeImageBlock(pdev);
  if (pushed) XLOperator(pdev, xl::PopGS);
  return result;
}
