// The setup the end-to-end tests share: a temporary folder of the test's
// own with a spooler state in it, drvhost run on that state, and the sample
// model installed there by `drvhost printer add` from copies of the built
// modules, so a test may put its own job processor in their place.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "e2e/support/run_drvhost.h"
#include "support/temp_dir.h"

namespace e2e {

inline const std::filesystem::path kBuildPath = DRV_BUILD_DIR;
inline const std::string kBuiltModules = DRV_BUILD_DIR "/modules";
inline const std::string kBuiltSamples = DRV_BUILD_DIR "/samples";
// The sample model's description as the build installs it.
inline const std::string kSampleDescription = kBuiltSamples + "/SO6000.PDD";
// The sample jobs of the source tree.
inline const std::filesystem::path kSampleJobs =
    std::filesystem::path(DRV_SOURCE_DIR) / "samples" / "jobs";
// The recording job processor, which logs every hook it is called at and
// the records it is handed, built as a stand-in MELSKOqe.DLL.
inline const std::filesystem::path kRecordingJobProcessor =
    kBuildPath / "tests/fixtures/jobproc/named/MELSKOqe.DLL";
// The job processor whose printer takes a set number of bytes only.
inline const std::filesystem::path kBudgetJobProcessor =
    kBuildPath / "tests/fixtures/jobproc/budget/MELSKOqe.DLL";
// The driver's own three modules.
inline constexpr const char* kDriverModules[] = {"PRANDEqe.DLL", "TORVAqe.DLL", "MELSKOqe.DLL"};

// Copies of the driver's three built modules in `folder` (made); false when
// one is not built.
inline bool CopyDriverModules(const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (const char* m : kDriverModules) {
    if (!std::filesystem::exists(kBuiltModules + "/" + m)) return false;
    std::filesystem::copy_file(kBuiltModules + "/" + m, folder + "/" + m);
  }
  return true;
}

// Copies of the built sample model's files `names` in `folder` (made), so a
// test may change them.
inline void CopySampleFiles(const std::string& folder, std::initializer_list<const char*> names) {
  std::filesystem::create_directories(folder);
  for (const char* name : names)
    std::filesystem::copy_file(kBuiltSamples + "/" + name, folder + "/" + name);
}

// A test on a state folder of its own: the folder "<temp>/<suite>-XXXXXX",
// the state in it, removed with everything in it at the end.
class DrvhostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised suite's name is "<prefix>/<suite>": one folder level.
    std::string suite = test != nullptr ? test->test_suite_name() : "e2e";
    std::replace(suite.begin(), suite.end(), '/', '-');
    const std::string made = drvtest::MakeTempDir(suite);
    ASSERT_FALSE(made.empty());
    dir_ = made;
    state_ = (dir_ / "state").string();
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // drvhost on the test's state with the fixture's variables (`env_`) and
  // then `env` set (an empty value unsets).
  Result Run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
    return RunInState(state_, std::move(args), env);
  }
  // drvhost on the state folder `state`.
  Result RunInState(const std::string& state, std::vector<std::string> args,
                    const std::map<std::string, std::string>& env = {}) {
    args.insert(args.begin(), {"--state", state});
    std::map<std::string, std::string> all = env_;
    for (const auto& [name, value] : env) all[name] = value;
    return RunDrvhost(args, dir_.string(), all);
  }

  // A folder `name` in the test's folder holding copies of every built
  // module, the job processor taken from `jobProcessor` when one is given.
  std::filesystem::path CopyBuiltModules(const std::string& name = "modules",
                                         const std::filesystem::path& jobProcessor = {}) {
    const std::filesystem::path folder = dir_ / name;
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(kBuildPath / "modules"))
      if (entry.path().extension() == ".DLL")
        std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
    if (!jobProcessor.empty())
      std::filesystem::copy_file(jobProcessor, folder / "MELSKOqe.DLL",
                                 std::filesystem::copy_options::overwrite_existing);
    return folder;
  }

  // `printer add` of the model `description` as `printer` with the modules
  // of `modules` (the state's own defaults when empty), into `state`.
  Result AddPrinter(const std::string& printer, const std::filesystem::path& description,
                    const std::filesystem::path& modules = {}, const std::string& state = {}) {
    std::vector<std::string> args{"printer", "add", printer, "--description", description.string()};
    if (!modules.empty()) args.insert(args.end(), {"--modules", modules.string()});
    return RunInState(state.empty() ? state_ : state, args);
  }
  // AddPrinter of the sample model.
  Result AddSamplePrinter(const std::string& printer, const std::filesystem::path& modules = {},
                          const std::string& state = {}) {
    return AddPrinter(printer, kSampleDescription, modules, state);
  }

  // The job printed on `printer` to `out` with the extra `options`, read
  // back; empty when drvhost failed.
  std::vector<uint8_t> PrintToFile(const std::string& printer, const std::filesystem::path& job,
                                   const std::filesystem::path& out,
                                   const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"print", printer, job.string(), "-o", out.string()};
    args.insert(args.end(), options.begin(), options.end());
    const Result r = Run(args);
    EXPECT_EQ(r.exit, 0) << r.err;
    if (r.exit != 0) return {};
    return ReadBytes(out.string());
  }
  // PrintToFile to "<job's name>.pxl" in the test's folder.
  std::vector<uint8_t> PrintToBytes(const std::string& printer, const std::filesystem::path& job,
                                    const std::vector<std::string>& options = {}) {
    return PrintToFile(printer, job, dir_ / (job.filename().string() + ".pxl"), options);
  }
  // A job script of the given lines as `name` in the test's folder.
  std::filesystem::path WriteScript(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::filesystem::path dir_;
  std::string state_;
  // Variables every drvhost run of the test gets.
  std::map<std::string, std::string> env_;
};

// The sample model installed as printer `printer_` on copies of every
// built module (`modules_`).
class SamplePrinterTest : public DrvhostTest {
 protected:
  explicit SamplePrinterTest(std::string printer = "Sample Office 6000")
      : printer_(std::move(printer)) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrvhostTest::SetUp());
    modules_ = CopyBuiltModules();
    const Result add = AddSamplePrinter(printer_, modules_);
    ASSERT_EQ(add.exit, 0) << add.err;
  }
  // The job printed on the sample printer (PrintToBytes).
  std::vector<uint8_t> Print(const std::filesystem::path& job,
                             const std::vector<std::string>& options = {}) {
    return PrintToBytes(printer_, job, options);
  }
  // The sample job `name` (of the source tree's samples/jobs) printed on
  // the sample printer.
  std::vector<uint8_t> PrintSample(const std::string& name,
                                   const std::vector<std::string>& options = {}) {
    return Print(kSampleJobs / name, options);
  }
  // A job of the given lines printed on the sample printer.
  std::vector<uint8_t> PrintScript(const std::string& name, const std::string& text,
                                   const std::vector<std::string>& options = {}) {
    return Print(WriteScript(name, text), options);
  }

  std::string printer_;
  std::filesystem::path modules_;
};

}  // namespace e2e
