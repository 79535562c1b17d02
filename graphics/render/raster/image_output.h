// Image output: one rectangle of a source bitmap becomes one PCL XL raster
// image (or several, when its rows don't fit the 16-bit row fields): the
// state the image needs (transparency, brush colour, colour space and
// palette, clip, cursor), the decision whether the module or the printer
// scales it, BeginImage, the rows from the scanline converter in ReadImage
// blocks, EndImage.
#pragma once

#include <cstdint>

#include "graphics/render/raster/blit_descriptor.h"
#include "graphics/render/raster/raster_compress.h"
#include "graphics/render/raster/scanline_converters.h"

struct PDEV;

// The most a 16-bit PCL XL width, height or row number holds.
inline constexpr int64_t kMaxImageExtent = 0xFFFF;

// PaletteCacheBits.
inline constexpr WORD kPalette16Current = 0x2;
inline constexpr WORD kPalette256Current = 0x4;

// The page's palette cache, kept at the start of PDEV::PageCache (zeroed at
// every page start).
struct ImagePaletteCache {
  WORD PaletteCacheBits;
  WORD Reserved;
  ULONG Palette16Cache[16];
  ULONG Palette256Cache[256];
};
static_assert(sizeof(ImagePaletteCache) <= 1096);

ImagePaletteCache& PaletteCacheOf(PDEV* pdev);

// The rows of the image being sent and its ReadImage blocks, as the stream
// writer sends them.
ImageSink StreamImageSink(PDEV* pdev);

// Bits per pixel of an engine bitmap format; 0 for a format no converter
// reads.
int BitsPerPixelOf(ULONG format);

// Draws the source rectangle (sx, sy, sw, sh) of the descriptor's surface at
// (dx, dy) in dw x dh device pixels. The rows produced (> 0), -1 when the
// converter failed (the image is still closed), 0 when no image was started
// (a translation table announced and missing, a format not converted, a
// 16-bit source on a colour device, a block buffer not had). With clamp the
// source extent is first cut to the surface; the source rectangle is always
// kept inside the surface. 1 with nothing sent after the state operators
// when nothing of the destination is left (a poster tile cut it away).
int EmitImage(PDEV* pdev, CLIPOBJ* clip, BRUSHOBJ* brush, LONG sx, LONG sy, LONG dx, LONG dy,
              LONG sw, LONG sh, LONG dw, LONG dh, BlitDescriptor* blit, bool clamp);

// The colour space of an image of `bitsPerPixel` bits with `palette` (the
// translation table, or none), on the device's rendering mode.
void SelectImageColorSpace(PDEV* pdev, int bitsPerPixel, PaletteTable palette, bool hasTable,
                           bool hostHalftone);
// Gray palette of 2, 16 or 256 entries (kind 0, 1, 2); without a table the
// two entries white, black. Entries past the table's count are black.
void SendGrayPalette(PDEV* pdev, int kind, PaletteTable palette, bool hasTable);
// RGB palette of 16 or 256 entries (kind 1, 2), not sent again while the same
// one is current; any other kind only forgets the current palette.
void SendRgbPalette(PDEV* pdev, int kind, PaletteTable palette);
// The image's cursor; the text position is no longer known.
void SetImageCursor(PDEV* pdev, LONG x, LONG y);
