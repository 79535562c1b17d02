// Module resources: registered blocks found by number, refused by anything
// else, and gone when their module lets them go.
#include <gtest/gtest.h>

#include "winplat/engine.h"

namespace {

const char kData[] = "metrics";

HMODULE Module() {
  return reinterpret_cast<HMODULE>(uintptr_t{0x77000});
}

TEST(EngineResources, RegisteredResourceIsFoundLoadedAndLocked) {
  ASSERT_EQ(WinPlatRegisterResource(Module(), 258, 3, kData, sizeof kData), TRUE);
  HRSRC found = FindResourceW(Module(), MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(258));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(SizeofResource(Module(), found), sizeof kData);
  HGLOBAL loaded = LoadResource(Module(), found);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(LockResource(loaded), kData);
  EXPECT_EQ(FreeResource(loaded), FALSE);
  ULONG size = 0;
  EXPECT_EQ(EngFindResource(Module(), 3, 258, &size), kData);
  EXPECT_EQ(size, sizeof kData);

  SetLastError(0);
  EXPECT_EQ(FindResourceW(Module(), MAKEINTRESOURCEW(4), MAKEINTRESOURCEW(258)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceW(Module(), MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(10)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(FindResourceW(Module(), u"NAMED", MAKEINTRESOURCEW(258)), nullptr);
  // A handle of another module, or none at all, loads nothing.
  EXPECT_EQ(LoadResource(reinterpret_cast<HMODULE>(uintptr_t{0x88000}), found), nullptr);
  EXPECT_EQ(LockResource(reinterpret_cast<HGLOBAL>(uintptr_t{0x1})), nullptr);

  WinPlatUnregisterResources(Module());
  EXPECT_EQ(FindResourceW(Module(), MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(258)), nullptr);
  EXPECT_EQ(LockResource(loaded), nullptr);
}

}  // namespace
