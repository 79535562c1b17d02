// `cmake --install` of this build into a temporary prefix, then the installed
// drvhost on the installed sample model: it finds its modules and the
// platform library from where it is installed, also after the whole prefix
// has moved, and adds and loads the sample printer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/support/run_drvhost.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::Result;

const std::string kPrinter = "Sample Office 6000";
constexpr const char* kModuleNames[] = {"PRANDEqe.DLL", "TORVAqe.DLL", "MELSKOqe.DLL"};

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.Ok());
    // cmake --install records what it installed in the build folder.
    if (::access(DRV_BUILD_DIR, W_OK) != 0)
      GTEST_SKIP() << "the build folder " DRV_BUILD_DIR " is not writable for this user";
    prefix_ = fs::path(scratch_.path()) / "prefix";
    Result install = e2e::RunProgram(DRV_CMAKE_COMMAND,
                                     {"--install", DRV_BUILD_DIR, "--prefix", prefix_.string()},
                                     scratch_.path());
    ASSERT_EQ(install.exit, 0) << install.out << install.err;
  }

  // The installed drvhost of `prefix` on a state inside the scratch folder.
  Result Drvhost(const fs::path& prefix, std::vector<std::string> args) {
    args.insert(args.begin(), {"--state", scratch_.path() + "/state"});
    return e2e::RunProgram((prefix / DRV_INSTALL_BINDIR / "drvhost").string(), args,
                           scratch_.path());
  }

  drvtest::TempDir scratch_{"install_test"};
  fs::path prefix_;
};

TEST_F(InstallTest, ConventionalLayout) {
  const fs::path modules = prefix_ / DRV_INSTALL_MODULES_DIR;
  const fs::path samples = prefix_ / DRV_INSTALL_SAMPLES_DIR;
  std::vector<fs::path> expected = {prefix_ / DRV_INSTALL_BINDIR / "drvhost",
                                    prefix_ / DRV_INSTALL_LIBDIR / "libwinplat.so"};
  for (const char* module : kModuleNames) expected.push_back(modules / module);
  for (const char* sample : {"SO6000.PDD", "COMMON.PDD", "SO6000.INI", "SO6000.DLL"})
    expected.push_back(samples / sample);
  for (const fs::path& file : expected) EXPECT_TRUE(fs::is_regular_file(file)) << file;
  // Nothing of the tests is installed.
  EXPECT_FALSE(fs::exists(prefix_ / DRV_INSTALL_BINDIR / "e2e_tests"));
}

// The installed drvhost, moved with its prefix, takes the platform library
// and the modules of its own prefix: the loader resolves libwinplat inside it,
// and the modules `printer add` copies are the installed ones byte for byte
// (the build tree's differ at least in their search path).
TEST_F(InstallTest, MovedPrefixAddsAndLoadsTheSamplePrinter) {
  const fs::path moved = fs::path(scratch_.path()) / "moved";
  fs::rename(prefix_, moved);

  Result libraries = e2e::RunProgram((moved / DRV_INSTALL_BINDIR / "drvhost").string(), {},
                                     scratch_.path(), {{"LD_TRACE_LOADED_OBJECTS", "1"}});
  const std::string arrow = "libwinplat.so => ";
  const size_t from = libraries.out.find(arrow);
  ASSERT_NE(from, std::string::npos) << libraries.out;
  const size_t start = from + arrow.size();
  const fs::path resolved = libraries.out.substr(start, libraries.out.find(" (", start) - start);
  std::error_code ec;
  EXPECT_TRUE(fs::equivalent(resolved, moved / DRV_INSTALL_LIBDIR / "libwinplat.so", ec))
      << libraries.out;

  const std::string description = (moved / DRV_INSTALL_SAMPLES_DIR / "SO6000.PDD").string();
  Result add = Drvhost(moved, {"printer", "add", kPrinter, "--description", description});
  ASSERT_EQ(add.exit, 0) << add.err;
  const fs::path driverFolder = fs::path(scratch_.path()) / "state/drivers/x64/3";
  for (const char* module : kModuleNames) {
    const std::string copied = Bytes(driverFolder / module);
    EXPECT_FALSE(copied.empty()) << module;
    EXPECT_EQ(copied, Bytes(moved / DRV_INSTALL_MODULES_DIR / module)) << module;
    EXPECT_NE(copied, Bytes(fs::path(DRV_BUILD_DIR) / "modules" / module)) << module;
  }
  EXPECT_EQ(Bytes(driverFolder / "SO6000.DLL"),
            Bytes(moved / DRV_INSTALL_SAMPLES_DIR / "SO6000.DLL"));

  Result list = Drvhost(moved, {"printer", "list"});
  ASSERT_EQ(list.exit, 0) << list.err;
  EXPECT_EQ(list.out, kPrinter + "\tLPT1:\t" + (driverFolder / "SO6000.PDD").string() + "\n");

  // The install itself may already have built and stored the compiled
  // description; a load after it takes the stored form.
  for (int round = 0; round < 2; ++round) {
    Result load = Drvhost(moved, {"printer", "load", kPrinter});
    ASSERT_EQ(load.exit, 0) << load.err;
    EXPECT_EQ(load.out, "description of '" + kPrinter + "': printer data (BDD_Data)\n") << round;
  }
}

}  // namespace
