// The engine's surfaces and palettes: creation, association with hooks,
// erasing within the bitmap, and handles that are refused once deleted.
#include <gtest/gtest.h>

#include "winplat/engine.h"

namespace {

// A made-up device handle; the tests just check that the same value comes back.
HDEV Device() {
  return reinterpret_cast<HDEV>(uintptr_t{0x1230});
}

TEST(EngineSurfaces, DeviceSurfaceIsAssociatedWithItsHooks) {
  // Live objects are counted relative to this starting value, so the test does not depend on what
  // others left alive.
  const ULONG live = WinPlatEngLiveObjects();
  HSURF surface =
      EngCreateDeviceSurface(reinterpret_cast<DHSURF>(uintptr_t{8}), {100, 50}, BMF_24BPP);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(WinPlatEngLiveObjects(), live + 1);
  SURFOBJ* o = EngLockSurface(surface);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->iType, STYPE_DEVICE);
  EXPECT_EQ(o->hsurf, surface);
  EXPECT_EQ(o->pvBits, nullptr);
  // An association without a device is refused, and the surface can still be associated properly
  // afterwards.
  EXPECT_EQ(EngAssociateSurface(surface, nullptr, HOOK_BITBLT), FALSE);
  ASSERT_EQ(EngAssociateSurface(surface, Device(), HOOK_BITBLT | HOOK_TEXTOUT), TRUE);
  ASSERT_EQ(EngMarkBandingSurface(surface), TRUE);
  HDEV device = nullptr;
  FLONG hooks = 0;
  BOOL banding = FALSE;
  ASSERT_EQ(WinPlatEngSurfaceInfo(surface, &device, &hooks, &banding), TRUE);
  EXPECT_EQ(device, Device());
  EXPECT_EQ(hooks, HOOK_BITBLT | HOOK_TEXTOUT);
  EXPECT_EQ(banding, TRUE);
  RECTL all{0, 0, 100, 50};
  EXPECT_EQ(EngEraseSurface(o, &all, 0xFFFFFFFF), TRUE);  // no bits to fill
  EXPECT_EQ(EngDeleteSurface(surface), TRUE);
  // Once deleted, the handle is dead for every call tried here: a second delete, a lock and an
  // information request all fail, and the live count is back at its start.
  EXPECT_EQ(EngDeleteSurface(surface), FALSE);
  EXPECT_EQ(EngLockSurface(surface), nullptr);
  EXPECT_EQ(WinPlatEngSurfaceInfo(surface, nullptr, nullptr, nullptr), FALSE);
  EXPECT_EQ(WinPlatEngLiveObjects(), live);
}

TEST(EngineSurfaces, BadSizesAndFormatsAreRefused) {
  // A zero width, an unknown format number and a negative width are each refused with a null
  // handle.
  EXPECT_EQ(EngCreateDeviceSurface(nullptr, {0, 10}, BMF_24BPP), nullptr);
  EXPECT_EQ(EngCreateDeviceSurface(nullptr, {10, 10}, 99), nullptr);
  EXPECT_EQ(EngCreateBitmap({-1, 10}, 0, BMF_8BPP, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap({10, 10}, 5, BMF_8BPP, 0, nullptr), nullptr);  // stride too short
  // At four bytes a pixel this would need 2^42 bytes, a size that does not fit in 32 bits, so it
  // has to be refused rather than wrapped to something small.
  EXPECT_EQ(EngCreateBitmap({1 << 20, 1 << 20}, 0, BMF_32BPP, 0, nullptr), nullptr);
  EXPECT_EQ(EngMarkBandingSurface(nullptr), FALSE);
}

TEST(EngineSurfaces, EraseFillsOnlyTheClippedRectangle) {
  HBITMAP bitmap = EngCreateBitmap({10, 3}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  ASSERT_NE(bitmap, nullptr);
  SURFOBJ* o = EngLockSurface(bitmap);
  EXPECT_EQ(o->lDelta, 4);  // rows padded to four bytes
  // The right edge 50 is clipped to the width of 10, which leaves pixels 2 to 9 of row 1. That row
  // starts at byte 4: its first byte keeps the top two bits clear (0x3F) and the next has just its
  // top two set (0xC0). Bytes 0 and 8 belong to rows 0 and 2 and stay zero.
  RECTL rect{2, 1, 50, 2};
  ASSERT_EQ(EngEraseSurface(o, &rect, 1), TRUE);
  const auto* bits = static_cast<const BYTE*>(o->pvBits);
  EXPECT_EQ(bits[0], 0x00);
  EXPECT_EQ(bits[4], 0x3F);
  EXPECT_EQ(bits[5], 0xC0);
  EXPECT_EQ(bits[8], 0x00);
  // The copy has identical fields but another address, so an object is recognised by identity and
  // not by its contents.
  SURFOBJ stranger = *o;
  EXPECT_EQ(EngEraseSurface(&stranger, &rect, 1), FALSE);  // not the engine's object
  EXPECT_EQ(EngDeleteSurface(bitmap), TRUE);

  // Bottom-up: the first scanline is the last row in memory.
  HBITMAP up = EngCreateBitmap({2, 2}, 0, BMF_24BPP, 0, nullptr);
  SURFOBJ* u = EngLockSurface(up);
  // Two 24-bit pixels take 6 bytes, padded to 8, and the sign is negative because scanlines run
  // upwards in memory. pvBits is the start of the memory, so the top scanline is found at byte 8.
  EXPECT_EQ(u->lDelta, -8);
  RECTL top{0, 0, 1, 1};
  ASSERT_EQ(EngEraseSurface(u, &top, 0x00112233), TRUE);
  const auto* upBits = static_cast<const BYTE*>(u->pvBits);
  // The colour is stored low byte first: 0x00112233 becomes 33, 22, 11.
  EXPECT_EQ(upBits[8], 0x33);
  EXPECT_EQ(upBits[9], 0x22);
  EXPECT_EQ(upBits[10], 0x11);
  EXPECT_EQ(upBits[0], 0x00);
  EngDeleteSurface(up);
}

TEST(EnginePalettes, ModesAndDeletion) {
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(WinPlatEngPaletteMode(rgb), PAL_RGB);
  ULONG colours[2] = {0xFFFFFF, 0};
  HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
  ASSERT_NE(indexed, nullptr);
  // An indexed palette needs at least one colour, and 0x40 is not an accepted mode.
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(EngCreatePalette(0x40, 0, nullptr, 0, 0, 0), nullptr);
  EXPECT_EQ(EngDeletePalette(rgb), TRUE);
  EXPECT_EQ(EngDeletePalette(rgb), FALSE);
  // Mode 0 is the answer for a palette that no longer exists.
  EXPECT_EQ(WinPlatEngPaletteMode(rgb), 0u);
  EXPECT_EQ(EngDeletePalette(indexed), TRUE);
}

}  // namespace
