// The device state's resident font table: built when the device is enabled,
// freed with it.
#include "graphics/text/resident/pdev_fonts.h"

#include "graphics/render/device/pdev.h"

DeviceFontTable PdevFontTable(const PDEV& pdev) {
  return {static_cast<DeviceFontRecord**>(pdev.DeviceFontTable), pdev.ResidentFontCount,
          pdev.ExtraFontCount};
}

namespace {

void StoreTable(PDEV* pdev, const DeviceFontTable& table) {
  pdev->DeviceFontTable = table.Records;
  pdev->ResidentFontCount = table.ResidentCount;
  pdev->ExtraFontCount = table.ExtraCount;
}

}  // namespace

int LoadPdevDeviceFonts(PDEV* pdev) {
  if (pdev == nullptr || pdev->Devmode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DWORD count = pdev->ResidentFontCount;
  FreePdevDeviceFonts(pdev);
  DeviceFontTable table{};
  // The counts were settled from the font mode already; the mode is passed
  // again so a table never holds fonts the mode turns off.
  const BOOL built =
      BuildDeviceFontTable(&table, pdev->Devmode->Public, pdev->Devmode->FontMode, count);
  StoreTable(pdev, table);
  return built ? 1 : 0;
}

void FreePdevDeviceFonts(PDEV* pdev) {
  if (pdev == nullptr) return;
  DeviceFontTable table = PdevFontTable(*pdev);
  FreeDeviceFontTable(&table);
  StoreTable(pdev, table);
}
