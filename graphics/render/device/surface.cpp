// The device surface: the printable area in device pixels, hooked for the
// drawing calls the settings record leaves to the driver.
#include "graphics/render/device/device_info.h"
#include "graphics/render/device/driver_functions.h"
#include "graphics/render/device/pdev.h"

namespace {

constexpr BYTE kNoPathHooks = 0x01;
constexpr BYTE kNoTextHooks = 0x02;
constexpr DWORD kPosterBit = 0x40000;

constexpr FLONG kBaseHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_COPYBITS | HOOK_STRETCHBLTROP;
constexpr FLONG kPathHooks = HOOK_STROKEPATH | HOOK_FILLPATH | HOOK_STROKEANDFILLPATH;
// The build stops here if the three groups no longer combine to this exact mask, so a hook can't
// be added or dropped unnoticed.
static_assert((kBaseHooks | kPathHooks | HOOK_TEXTOUT) == 0x24EB);

// The flags work by exclusion: 0 hooks everything, 0x01 leaves out the path calls, and 0x03 leaves
// only the base blits and copies.
FLONG SurfaceHooks(BYTE hookFlags) {
  FLONG hooks = kBaseHooks;
  if ((hookFlags & kNoPathHooks) == 0) hooks |= kPathHooks;
  if ((hookFlags & kNoTextHooks) == 0) hooks |= HOOK_TEXTOUT;
  return hooks;
}

}  // namespace

HSURF DrvEnableSurface(DHPDEV handle) {
  auto* pdev = reinterpret_cast<PDEV*>(handle);
  if (!IsValidPDEV(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const DriverDevmode* s = pdev->Devmode;
  // Each side is scaled by its own resolution over 720: a width of 5760 at 600 becomes 5760 * 600
  // / 720 = 4800 pixels.
  const SIZEL size = {MulDivFloat(pdev->Paper.PrintableWidth, s->Public.dmPrintQuality, 720),
                      MulDivFloat(pdev->Paper.PrintableHeight, s->Public.dmYResolution, 720)};
  HSURF surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), size, BMF_24BPP);
  if (surface == nullptr) return nullptr;
  // Banding is marked first, and only when the poster bit is set. If either call fails, the new
  // surface is deleted here because nothing else holds it yet.
  if (((s->FeatureFlags & kPosterBit) != 0 && EngMarkBandingSurface(surface) == FALSE) ||
      EngAssociateSurface(surface, pdev->EngineDevice, SurfaceHooks(s->HookFlags)) == FALSE) {
    EngDeleteSurface(surface);
    return nullptr;
  }
  // The engine's surface object names the device it draws for.
  if (SURFOBJ* object = EngLockSurface(surface); object != nullptr) {
    object->dhpdev = reinterpret_cast<DHPDEV>(pdev);
    EngUnlockSurface(object);
  }
  // The earlier surface goes only once the new one is complete, so a failed call leaves
  // pdev->Surface as it was.
  if (pdev->Surface != nullptr) EngDeleteSurface(pdev->Surface);
  pdev->Surface = surface;
  return surface;
}

void DrvDisableSurface(DHPDEV handle) {
  auto* pdev = reinterpret_cast<PDEV*>(handle);
  if (!IsValidPDEV(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  if (pdev->Surface != nullptr) EngDeleteSurface(pdev->Surface);
  // Cleared so that a second disable, or the next enable, does not delete the same handle again.
  pdev->Surface = nullptr;
}
