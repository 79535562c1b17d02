// Linked into every test program: the tests assume the stand-in's own
// default version (Windows XP), so a WINPLAT_OS_VERSION inherited from the
// shell is dropped before any test runs, for this process and the programs
// it starts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "winplat/os_version.h"
#include "winplat/testing.h"

namespace {

class PinnedOsVersion : public ::testing::Environment {
 public:
  void SetUp() override {
    ::unsetenv("WINPLAT_OS_VERSION");
    WinPlatSetOsVersion(nullptr);
    WinPlatTestResetOsVersion();
  }
};

[[maybe_unused]] ::testing::Environment* const kPinned =
    ::testing::AddGlobalTestEnvironment(new PinnedOsVersion);

}  // namespace
