// The graphics engine's surfaces and palettes. A handle is the address of an
// object the stand-in keeps in a table, so a handle that was deleted, or
// never was one, is refused instead of being followed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "internal/fail.h"
#include "winplat/engine.h"
#include "winplat/kernel.h"

namespace {

using winplat::FailWith;

// Creates surfaces and palettes, stores them in two tables keyed by their own address, and looks a
// handle up there before touching what it names. Bitmaps and device surfaces share one table and
// one delete call; bitmaps have pixel memory that EngEraseSurface can fill, device surfaces have
// none. One mutex guards both tables, and the lookup helpers and Insert expect it to be held.
// Pointers from EngLockSurface last until EngDeleteSurface, since unlocking does nothing.
struct Surface {
  SURFOBJ object{};
  std::vector<uint8_t> bits;  // an engine bitmap's own bits
  HDEV device = nullptr;
  FLONG hooks = 0;
  bool banding = false;
};

// The mode decides what is filled: colors for PAL_INDEXED, masks for PAL_BITFIELDS, neither for
// PAL_RGB and PAL_BGR.
struct Palette {
  ULONG mode = 0;
  std::vector<ULONG> colors;
  FLONG masks[3] = {};
};

struct EngineTables {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::unique_ptr<Surface>> surfaces;
  std::unordered_map<uintptr_t, std::unique_ptr<Palette>> palettes;
};

// Never destroyed: module destructors may delete surfaces during exit.
EngineTables& Tables() {
  static EngineTables* tables = new EngineTables;
  return *tables;
}

Surface* FindSurface(EngineTables& t, HSURF handle) {
  auto it = t.surfaces.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.surfaces.end() ? nullptr : it->second.get();
}

// The surface whose object this is; null for an object the engine did not
// hand out.
Surface* SurfaceOfObject(EngineTables& t, const SURFOBJ* object) {
  if (object == nullptr) return nullptr;
  Surface* surface = FindSurface(t, object->hsurf);
  // A copied SURFOBJ carries a valid hsurf but lives at another address, so it is refused. The
  // object itself is read first and must be readable memory.
  return surface != nullptr && &surface->object == object ? surface : nullptr;
}

// A result of 0 doubles as the sign of an unsupported format, which both create calls refuse.
ULONG BitsPerPixel(ULONG format) {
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

HSURF Insert(EngineTables& t, std::unique_ptr<Surface> surface) {
  // The address is taken before the move empties the pointer; it serves as handle, table key and
  // hsurf alike.
  auto handle = reinterpret_cast<HSURF>(surface.get());
  surface->object.hsurf = handle;
  t.surfaces.emplace(reinterpret_cast<uintptr_t>(handle), std::move(surface));
  return handle;
}

// No surface of the stand-in is larger than this; a bigger request is a
// caller's fault, not a reason to exhaust memory.
constexpr uint64_t kMaxBitmapBytes = uint64_t{1} << 31;

}  // namespace

WINAPI_DECL HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG format) {
  if (size.cx <= 0 || size.cy <= 0 || BitsPerPixel(format) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto surface = std::make_unique<Surface>();
  surface->object.dhsurf = dhsurf;
  surface->object.sizlBitmap = size;
  surface->object.iBitmapFormat = format;
  surface->object.iType = STYPE_DEVICE;
  EngineTables& t = Tables();
  std::lock_guard guard(t.lock);
  return Insert(t, std::move(surface));
}

WINAPI_DECL HBITMAP EngCreateBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, PVOID bits) {
  const ULONG bpp = BitsPerPixel(format);
  if (size.cx <= 0 || size.cy <= 0 || bpp == 0 || width < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const uint64_t rowBits = uint64_t(size.cx) * bpp;
  const uint64_t minStride = (rowBits + 7) / 8;
  // The width is a row length in bytes; zero picks rows padded to 32 bits. Ten pixels at 24 bits
  // are 240 bits: at least 30 bytes, padded to 32. A given width below 30 is refused.
  const uint64_t stride = width != 0 ? uint64_t(width) : (rowBits + 31) / 32 * 4;
  const uint64_t total = stride * uint64_t(size.cy);
  // Checked before any pixel memory is allocated. The cap also keeps total within the 32 bits of
  // cjBits.
  if (stride < minStride || total > kMaxBitmapBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto surface = std::make_unique<Surface>();
  // Without a caller's buffer the surface owns zeroed memory. A caller's buffer is not copied: it
  // must hold total bytes, outlive the surface and be freed by the caller.
  if (bits == nullptr) {
    surface->bits.assign(static_cast<size_t>(total), 0);
    bits = surface->bits.data();
  }
  SURFOBJ& o = surface->object;
  o.sizlBitmap = size;
  o.cjBits = static_cast<ULONG>(total);
  o.pvBits = bits;
  o.iBitmapFormat = format;
  o.iType = STYPE_BITMAP;
  o.fjBitmap = static_cast<USHORT>(flags & BMF_TOPDOWN);
  // Bottom-up bitmaps start at their last row and step backwards.
  if (flags & BMF_TOPDOWN) {
    o.pvScan0 = bits;
    o.lDelta = static_cast<LONG>(stride);
  } else {
    // Three rows of 32 bytes make total 96, so row 0 starts at byte 64 and row 2 at byte 0.
    o.pvScan0 = static_cast<uint8_t*>(bits) + (total - stride);
    o.lDelta = -static_cast<LONG>(stride);
  }
  EngineTables& t = Tables();
  std::lock_guard guard(t.lock);
  return Insert(t, std::move(surface));
}

// Frees the surface along with the bits it owns, even while a SURFOBJ from EngLockSurface is still
// held, so callers must finish with that first.
WINAPI_DECL BOOL EngDeleteSurface(HSURF surface) {
  EngineTables& t = Tables();
  std::lock_guard guard(t.lock);
  return t.surfaces.erase(reinterpret_cast<uintptr_t>(surface)) != 0
             ? TRUE
             : FailWith(ERROR_INVALID_HANDLE);
}

WINAPI_DECL BOOL EngAssociateSurface(HSURF handle, HDEV device, FLONG hooks) {
  EngineTables& t = Tables();
  std::lock_guard guard(t.lock);
  Surface* surface = FindSurface(t, handle);
  if (surface == nullptr || device == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
  surface->device = device;
  surface->hooks = hooks;
  surface->object.hdev = device;
  return TRUE;
}

WINAPI_DECL BOOL EngMarkBandingSurface(HSURF handle) {
  EngineTables& t = Tables();
  std::lock_guard guard(t.lock);
  Surface* surface = FindSurface(t, handle);
  if (surface == nullptr || surface->object.iType != STYPE_DEVICE)
    return FailWith(ERROR_INVALID_PARAMETER);
  surface->banding = true;
  return TRUE;
}

WINAPI_DECL SURFOBJ* EngLockSurface(HSURF handle) {
  EngineTables& t = Tables();
  std::lock_guard guard(t.lock);
  Surface* surface = FindSurface(t, handle);
  // An unknown handle gives null without setting the last error.
  return surface != nullptr ? &surface->object : nullptr;
}

WINAPI_DECL void EngUnlockSurface(SURFOBJ*) {}

WINAPI_DECL BOOL EngEraseSurface(SURFOBJ* object, RECTL* rect, ULONG color) {
  EngineTables& t = Tables();
  std::lock_guard guard(t.lock);
  Surface* surface = SurfaceOfObject(t, object);
  if (surface == nullptr || rect == nullptr) return FailWith(ERROR_INVALID_PARAMETER);
  // Device surfaces have no bits here, so erasing one succeeds without writing.
  if (object->iType != STYPE_BITMAP) return TRUE;
  const ULONG bpp = BitsPerPixel(object->iBitmapFormat);
  // Clips to the bitmap, with right and bottom exclusive. An inverted or outside rectangle leaves
  // the loops empty and still returns TRUE.
  const int64_t left = std::max<int64_t>(rect->left, 0);
  const int64_t top = std::max<int64_t>(rect->top, 0);
  const int64_t right = std::min<int64_t>(rect->right, object->sizlBitmap.cx);
  const int64_t bottom = std::min<int64_t>(rect->bottom, object->sizlBitmap.cy);
  for (int64_t y = top; y < bottom; ++y) {
    // lDelta is negative for bottom-up bitmaps, so the same formula walks both layouts from the
    // top row down.
    auto* row = static_cast<uint8_t*>(object->pvScan0) + y * object->lDelta;
    for (int64_t x = left; x < right; ++x) {
      if (bpp >= 8) {
        // Low byte first: 0x112233 at 24 bits is stored as 33 22 11.
        for (ULONG b = 0; b < bpp / 8; ++b) row[x * (bpp / 8) + b] = uint8_t(color >> (8 * b));
      } else {
        // Packed pixels, most significant first.
        const int64_t bit = x * bpp;
        // At 1 bit, x = 10 falls in byte 1 with shift 8 - 1 - 2 = 5 and mask 0x20; at 4 bits, x =
        // 3 falls in byte 1 with shift 0 and mask 0x0F. The mask drops colour bits wider than the
        // pixel and spares the neighbours.
        const int shift = int(8 - bpp - bit % 8);
        const auto mask = uint8_t(((1u << bpp) - 1) << shift);
        row[bit / 8] = uint8_t((row[bit / 8] & ~mask) | ((color << shift) & mask));
      }
    }
  }
  return TRUE;
}

WINAPI_DECL BOOL WinPlatEngSurfaceInfo(HSURF handle, HDEV* device, FLONG* hooks, BOOL* banding) {
  EngineTables& t = Tables();
  std::lock_guard guard(t.lock);
  Surface* surface = FindSurface(t, handle);
  // The outputs are optional and stay unwritten on failure.
  if (surface == nullptr) return FailWith(ERROR_INVALID_HANDLE);
  if (device != nullptr) *device = surface->device;
  if (hooks != nullptr) *hooks = surface->hooks;
  if (banding != nullptr) *banding = surface->banding ? TRUE : FALSE;
  return TRUE;
}

WINAPI_DECL ULONG WinPlatEngLiveObjects(void) {
  EngineTables& t = Tables();
  std::lock_guard guard(t.lock);
  return static_cast<ULONG>(t.surfaces.size() + t.palettes.size());
}

WINAPI_DECL HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG red,
                                      FLONG green, FLONG blue) {
  auto palette = std::make_unique<Palette>();
  palette->mode = mode;
  switch (mode) {
    case PAL_INDEXED:
      if (count == 0 || colors == nullptr || count > 65536) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      // The colours are copied, so the caller's array may go; the count has to lie between 1 and
      // 65536.
      palette->colors.assign(colors, colors + count);
      break;
    case PAL_BITFIELDS:
      palette->masks[0] = red;
      palette->masks[1] = green;
      palette->masks[2] = blue;
      break;
    case PAL_RGB:
    case PAL_BGR:
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  auto handle = reinterpret_cast<HPALETTE>(palette.get());
  EngineTables& t = Tables();
  std::lock_guard guard(t.lock);
  t.palettes.emplace(reinterpret_cast<uintptr_t>(handle), std::move(palette));
  return handle;
}

WINAPI_DECL BOOL EngDeletePalette(HPALETTE palette) {
  EngineTables& t = Tables();
  std::lock_guard guard(t.lock);
  return t.palettes.erase(reinterpret_cast<uintptr_t>(palette)) != 0
             ? TRUE
             : FailWith(ERROR_INVALID_HANDLE);
}

WINAPI_DECL ULONG WinPlatEngPaletteMode(HPALETTE handle) {
  EngineTables& t = Tables();
  std::lock_guard guard(t.lock);
  auto it = t.palettes.find(reinterpret_cast<uintptr_t>(handle));
  // A result of 0 stands for an unknown or deleted handle.
  return it == t.palettes.end() ? 0 : it->second->mode;
}
