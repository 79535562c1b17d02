// The module's exports: the driver's enable and its function table, and the
// driver information query.
#include <gtest/gtest.h>

#include <set>

#include "graphics/render/device/driver_functions.h"
#include "graphics/text/queries/font_queries.h"

namespace {

// The table is compared slot by slot, so adding, dropping or moving an entry in the driver's list
// must be matched here.
TEST(DriverEntry, EnableHandsOutTheTwentyNineFunctions) {
  DRVENABLEDATA data{};
  ASSERT_EQ(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof data, &data), TRUE);
  EXPECT_EQ(data.iDriverVersion, 0x20000u);
  ASSERT_EQ(data.c, 29u);
  // The list is in table order, not sorted: slot 1 holds index 7 and slot 28, the last, holds
  // index 24.
  const ULONG expected[29] = {0,  7,  1,  2,  3,  4,  8,  35, 34, 33, 32, 57, 58, 18, 69,
                              20, 19, 23, 37, 26, 27, 28, 47, 53, 14, 15, 16, 12, 24};
  // A set folds equal pointers together, so its size of 29 shows that no two indices share one
  // function.
  std::set<PFN> functions;
  for (ULONG i = 0; i < data.c; ++i) {
    EXPECT_EQ(data.pdrvfn[i].iFunc, expected[i]) << i;
    EXPECT_NE(data.pdrvfn[i].pfn, nullptr) << i;
    functions.insert(data.pdrvfn[i].pfn);
  }
  EXPECT_EQ(functions.size(), 29u);
  // The cast through void (*)() lets functions of different signatures be compared as PFN; only
  // addresses are compared, nothing is called.
  EXPECT_EQ(data.pdrvfn[0].pfn,
            reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvEnablePDEV)));
  EXPECT_EQ(data.pdrvfn[28].pfn, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(&DrvEscape)));
}

TEST(DriverEntry, EnableMakesTheDeviceGlyphSetAndDisableFreesIt) {
  DRVENABLEDATA data{};
  ASSERT_EQ(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof data, &data), TRUE);
  const FD_GLYPHSET* set = DeviceGlyphSet();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->cGlyphsSupported, 256u);
  EXPECT_EQ(set->flAccel, GS_8BIT_HANDLES);
  // A second enable keeps the one set.
  ASSERT_EQ(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof data, &data), TRUE);
  EXPECT_EQ(DeviceGlyphSet(), set);
  // One disable undoes both enables above, so enables are not counted.
  DrvDisableDriver();
  EXPECT_EQ(DeviceGlyphSet(), nullptr);
}

TEST(DriverEntry, OldEnginesAndShortRecordsAreRefused) {
  DRVENABLEDATA data{};
  SetLastError(0);
  // 0x1FFFF lies one below 0x20000, the version the driver reports for itself.
  EXPECT_EQ(DrvEnableDriver(0x1FFFF, sizeof data, &data), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_BAD_DRIVER_LEVEL);
  SetLastError(0);
  // 15 bytes is one short of the 16 that the last call here gets accepted.
  EXPECT_EQ(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, 15, &data), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_BAD_DRIVER_LEVEL);
  // The count is still zero after both refusals, so a refused call leaves the caller's record
  // alone.
  EXPECT_EQ(data.c, 0u);
  EXPECT_EQ(DrvEnableDriver(0x30000, 16, &data), TRUE);
}

TEST(DriverEntry, QueryDriverInfoAnswersUserMode) {
  DWORD value = 0, needed = 0;
  EXPECT_EQ(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 4, &needed), TRUE);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(needed, 4u);

  // Three bytes cannot hold the DWORD answer. The call must still report the 4 bytes needed and
  // must not write part of the value, which the 0xEE fill would show.
  BYTE small[3] = {0xEE, 0xEE, 0xEE};
  needed = 0;
  SetLastError(0);
  EXPECT_EQ(DrvQueryDriverInfo(DRVQUERY_USERMODE, small, 3, &needed), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(small[0], 0xEE);
  EXPECT_EQ(DrvQueryDriverInfo(DRVQUERY_USERMODE, nullptr, 0, &needed), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  SetLastError(0);
  EXPECT_EQ(DrvQueryDriverInfo(2, &value, 4, &needed), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
