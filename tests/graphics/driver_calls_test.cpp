// The drawing, font and document functions of the table on a device: they
// check the device first, fail after a failed write, and reach the drawing
// table otherwise.
#include <gtest/gtest.h>

#include "graphics/render/device/drawing_table.h"
#include "graphics/render/device/driver_functions.h"
#include "graphics/support/sample_device.h"
#include "winplat/engine_paths.h"

namespace {

using devtest::SampleDevice;
using devtest::SettingsBytes;

// Calls the driver's entry points on an enabled device and judges them by return value, last
// error, changed device state or pixels. The fixture brings the device up in the order the engine
// would: settings stored, PDEV enabled and completed, surface enabled, then locked. Tests pass the
// locked surface as the device's own, and a zeroed or ordinary bitmap surface where a refusal is
// expected.
int g_bitBlts = 0;
// Stands in for the table's BitBlt entry and draws nothing; the count shows whether a call got
// that far.
BOOL CountingBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                    BRUSHOBJ*, POINTL*, ROP4, PDEV*) {
  ++g_bitBlts;
  return TRUE;
}

class DriverCallsTest : public SampleDevice {
 protected:
  void SetUp() override {
    SampleDevice::SetUp();
    SettingsBytes settings;
    Store(settings);
    pdev_ = Enable();
    ASSERT_NE(pdev_, nullptr);
    DrvCompletePDEV(reinterpret_cast<DHPDEV>(pdev_), EngineDevice());
    surface_ = DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev_));
    ASSERT_NE(surface_, nullptr);
    object_ = EngLockSurface(surface_);
  }
  // Undoes SetUp in reverse: the surface goes before the PDEV it belongs to. The null check covers
  // a SetUp that stopped early, and the base class is torn down either way.
  void TearDown() override {
    if (pdev_ != nullptr) {
      DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev_));
      DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev_));
    }
    SampleDevice::TearDown();
  }
  PDEV* pdev_ = nullptr;
  HSURF surface_ = nullptr;
  SURFOBJ* object_ = nullptr;
};

TEST_F(DriverCallsTest, DrawingReachesTheTableUnlessOutputFailed) {
  RECTL rect{0, 0, 10, 10};
  // Only this device's table is changed, so the entry point must look the function up through the
  // PDEV to be counted.
  pdev_->Drawing->BitBlt = CountingBitBlt;
  g_bitBlts = 0;
  EXPECT_EQ(DrvBitBlt(object_, nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, nullptr,
                      nullptr, 0xCCCC),
            TRUE);
  EXPECT_EQ(g_bitBlts, 1);
  pdev_->StateFlags |= kOutputFailed;
  EXPECT_EQ(DrvBitBlt(object_, nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, nullptr,
                      nullptr, 0xCCCC),
            FALSE);
  // Still 1: the failed-output flag stops the call before the table is reached.
  EXPECT_EQ(g_bitBlts, 1);
  // Cleared so that the refusal below comes from the missing path and not from the flag.
  pdev_->StateFlags &= ~kOutputFailed;
  // A fill without a path is refused.
  EXPECT_EQ(DrvFillPath(object_, nullptr, nullptr, nullptr, nullptr, 0, 0), FALSE);
}

TEST_F(DriverCallsTest, APatternFillRealizesTheBrushThroughTheDevice) {
  HBITMAP bitmap = EngCreateBitmap({8, 8}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* pattern = EngLockSurface(bitmap);
  ULONG colors[] = {0x000000, 0xFFFFFF};
  XLATEOBJ xlate{0, XO_TABLE, 0, 0, 2, colors};
  // The engine realizes the brush through the device's own entry.
  BRUSHOBJ* brush = WinPlatCreatePatternBrush(DrvRealizeBrush, object_, pattern, &xlate, 6);
  // Path coordinates are 28.4 fixed point, so 1600 is 100 pixels and the figure is a right
  // triangle with 100-pixel legs.
  const POINTFIX points[] = {{0, 0}, {1600, 0}, {1600, 1600}};
  const PATHDATA record{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, 3,
                        const_cast<POINTFIX*>(points)};
  PATHOBJ* path = WinPlatCreatePath(&record, 1);
  // Read before the fill, which must use up exactly one id. The cast in the check below lets the
  // id wrap from 65535 to 0.
  const WORD before = pdev_->NextPatternId;
  EXPECT_EQ(DrvFillPath(object_, path, nullptr, brush, nullptr, 0x0D0D, FP_WINDINGMODE), TRUE);
  // Creating the brush does not realize it; the fill asks for it once, and the result stays in
  // pvRbrush.
  EXPECT_EQ(WinPlatBrushRealizeCount(brush), 1u);
  EXPECT_NE(brush->pvRbrush, nullptr);
  EXPECT_EQ(pdev_->NextPatternId, static_cast<WORD>(before + 1));
  EXPECT_NE(pdev_->PageFlags & kPageHasMarks, 0);
  // The brush is deleted before the pattern surface it was made from, and the surface is unlocked
  // before it is deleted.
  WinPlatDeletePath(path);
  WinPlatDeleteBrush(brush);
  EngUnlockSurface(pattern);
  EngDeleteSurface(bitmap);
}

TEST_F(DriverCallsTest, InvalidDeviceOrMissingObjectsAreRefused) {
  // Zeroed, so no device stands behind it.
  SURFOBJ foreign{};
  RECTL rect{0, 0, 1, 1};
  // The last error is cleared before each call so that the code read afterwards comes from that
  // call and not an earlier one.
  SetLastError(0);
  EXPECT_EQ(DrvStrokePath(&foreign, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_EQ(DrvTextOut(object_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, 0),
            FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_EQ(DrvCopyBits(nullptr, object_, nullptr, nullptr, &rect, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DrvQueryFont(reinterpret_cast<DHPDEV>(&foreign), 0, 1, nullptr), nullptr);
  // For this function -1 is the failure value, since 0 could be a valid size.
  EXPECT_EQ(DrvQueryFontData(nullptr, nullptr, 0, 0, nullptr, nullptr, 0), -1);
  // The device is valid here, and the missing font object does not prevent an answer.
  EXPECT_EQ(DrvGetGlyphMode(reinterpret_cast<DHPDEV>(pdev_), nullptr), FO_HGLYPHS);
}

TEST_F(DriverCallsTest, CopyFromTheDeviceSurfacePaintsTheTargetWhite) {
  HBITMAP bitmap = EngCreateBitmap({4, 2}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr);
  ASSERT_NE(bitmap, nullptr);
  SURFOBJ* target = EngLockSurface(bitmap);
  // Right and bottom are exclusive: columns 1 and 2 of both rows turn white, while columns 0 and 3
  // keep their zeros.
  RECTL rect{1, 0, 3, 2};
  EXPECT_EQ(DrvCopyBits(target, object_, nullptr, nullptr, &rect, nullptr), TRUE);
  const auto* bits = static_cast<const BYTE*>(target->pvScan0);
  const BYTE expected[2][4] = {{0, 0xFF, 0xFF, 0}, {0, 0xFF, 0xFF, 0}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(bits[y * target->lDelta + x], expected[y][x]);
  // A bitmap copied onto something that is not the device surface is refused.
  SetLastError(0);
  EXPECT_EQ(DrvCopyBits(target, target, nullptr, nullptr, &rect, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EngUnlockSurface(target);
  EngDeleteSurface(bitmap);
}

TEST_F(DriverCallsTest, WithoutAJobProcessorNoDocumentStarts) {
  // The device itself is valid here, so the error is about memory and not about a parameter, as it
  // is for a foreign surface.
  EXPECT_EQ(DrvStartDoc(object_, nullptr, 1), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(DrvStartPage(object_), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
