// The device surface: its size, its hooks from the settings' hook bits and
// its banding mark.
#include <gtest/gtest.h>

#include "graphics/render/device/driver_functions.h"
#include "graphics/support/sample_device.h"

namespace {

using devtest::SampleDevice;
using devtest::SettingsBytes;

// One row of the table below: two settings that go in, then the engine's hook mask and banding
// mark that must come out.
struct HookCase {
  BYTE hookFlags;
  DWORD featureFlags;
  FLONG hooks;
  BOOL banding;
};

class SurfaceTest : public SampleDevice {};

// The low two bits of HookFlags each take hooks away from the full mask 0x24EB: bit 1 clears 0xE0
// (0x240B), bit 2 clears 0x08 (0x24E3), and 3 clears both (0x2403). FeatureFlags 0x40000 leaves
// the mask alone and only turns banding on.
TEST_F(SurfaceTest, SurfaceIsThePrintableAreaWithTheChosenHooks) {
  const HookCase cases[] = {{0, 0, 0x24EB, FALSE},
                            {1, 0, 0x240B, FALSE},
                            {2, 0, 0x24E3, FALSE},
                            {3, 0, 0x2403, FALSE},
                            {0, 0x40000, 0x24EB, TRUE}};
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.hookFlags);
    SettingsBytes settings;
    settings.get()->HookFlags = c.hookFlags;
    settings.get()->FeatureFlags = c.featureFlags;
    Store(settings);
    PDEV* pdev = Enable();
    ASSERT_NE(pdev, nullptr);
    // This must come before DrvEnableSurface, which needs the engine device to associate the
    // surface with.
    DrvCompletePDEV(reinterpret_cast<DHPDEV>(pdev), EngineDevice());
    HSURF surface = DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(pdev->Surface, surface);
    HDEV device = nullptr;
    FLONG hooks = 0;
    BOOL banding = FALSE;
    ASSERT_EQ(WinPlatEngSurfaceInfo(surface, &device, &hooks, &banding), TRUE);
    EXPECT_EQ(device, EngineDevice());
    EXPECT_EQ(hooks, c.hooks);
    EXPECT_EQ(banding, c.banding);
    SURFOBJ* object = EngLockSurface(surface);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->iType, STYPE_DEVICE);
    EXPECT_EQ(object->iBitmapFormat, BMF_24BPP);
    EXPECT_EQ(object->sizlBitmap.cx, 4760);  // A4's printable area at 600 dpi
    EXPECT_EQ(object->sizlBitmap.cy, 6815);
    EXPECT_EQ(object->dhpdev, reinterpret_cast<DHPDEV>(pdev));
    EngUnlockSurface(object);
    DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev));
    EXPECT_EQ(pdev->Surface, nullptr);
    // The local handle still holds the old value, so a failed lock shows that the surface itself
    // is gone and not just the device's field.
    EXPECT_EQ(EngLockSurface(surface), nullptr);
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
  }
}

// DrvDisableSurface is left out on purpose: the device still owns the surface, and DrvDisablePDEV
// has to delete it.
TEST_F(SurfaceTest, DisablingTheDeviceTakesALeftSurfaceWithIt) {
  SettingsBytes settings;
  Store(settings);
  PDEV* pdev = Enable();
  ASSERT_NE(pdev, nullptr);
  DrvCompletePDEV(reinterpret_cast<DHPDEV>(pdev), EngineDevice());
  HSURF surface = DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev));
  ASSERT_NE(surface, nullptr);
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
  EXPECT_EQ(EngLockSurface(surface), nullptr);
}

TEST_F(SurfaceTest, NoSurfaceForAnInvalidOrIncompleteDevice) {
  // Clearing the error first keeps an earlier failure from passing for this one.
  SetLastError(0);
  EXPECT_EQ(DrvEnableSurface(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SettingsBytes settings;
  Store(settings);
  PDEV* pdev = Enable();
  ASSERT_NE(pdev, nullptr);
  // Without DrvCompletePDEV there is no engine device to associate with.
  EXPECT_EQ(DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev)), nullptr);
  // A failed enable leaves no handle behind in the device.
  EXPECT_EQ(pdev->Surface, nullptr);
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev));
}

}  // namespace
