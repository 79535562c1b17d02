// The built modules and the sample plug-in really leave the process when
// their last reference goes: nothing in them (a symbol the loader keeps
// process-wide, a flag that pins them) holds them mapped, with whichever
// compiler built them. Otherwise a FreeLibrary would never run a module's
// detach and a later load would see the old module's state.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ModuleUnload, EveryModuleUnloadsOnItsLastClose) {
  const std::string modules = DRV_BUILD_DIR "/modules/";
  for (const std::string& path :
       {modules + "PRANDEqe.DLL", modules + "TORVAqe.DLL", modules + "MELSKOqe.DLL",
        std::string(DRV_BUILD_DIR "/samples/SO6000.DLL")}) {
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << path << ": " << ::dlerror();
    EXPECT_NE(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << path;
    ::dlclose(module);  // the reference RTLD_NOLOAD took
    ASSERT_EQ(::dlclose(module), 0) << path;
    void* still = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << path << " stayed loaded";
    if (still != nullptr) ::dlclose(still);
  }
}

}  // namespace
