// The built graphics module carries the 80 resident font metrics as its own
// resources: loaded as the spooler loads it, its resource calls answer each
// committed image byte for byte, and it still exports only its four entry
// points.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "winplat/engine.h"
#include "winplat/kernel.h"

namespace {

std::u16string Wide(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

TEST(GraphicsModuleResources, TheModuleCarriesEveryFontMetric) {
  HMODULE module = LoadLibraryW(Wide(std::string(DRV_BUILD_DIR) + "/modules/TORVAqe.DLL").c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  for (int id = 1; id <= 80; ++id) {
    SCOPED_TRACE(id);
    char name[64];
    std::snprintf(name, sizeof name, "/graphics/text/resources/pfm/%02d.pfm", id);
    const std::vector<BYTE> want = ReadFile(std::string(DRV_SOURCE_DIR) + name);
    ASSERT_FALSE(want.empty());
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(258));
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(SizeofResource(module, found), want.size());
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<BYTE>(data, data + want.size()), want);
  }
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(81), MAKEINTRESOURCEW(258)), nullptr);
  // The font functions reach the engine through the function table only.
  for (const char* name :
       {"DllEntryPoint", "DrvEnableDriver", "DrvQueryDriverInfo", "DrvDisableDriver"})
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  for (const char* name : {"DrvQueryFont", "DrvQueryFontData", "DrvEnablePDEV", "PDLQueryFont"})
    EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
  EXPECT_TRUE(FreeLibrary(module));
  // Unloaded, its resources go with it.
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(258)), nullptr);
}

}  // namespace
