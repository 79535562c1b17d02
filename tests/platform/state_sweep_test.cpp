// Sweeping the spooler state: what writers killed midway left (temporaries
// beside their targets, staged and doomed printer folders, partial driver
// copies) goes with the next change of the state, and only when its writer
// no longer runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/spooler_fixture.h"
#include "winplat/host.h"
#include "winplat/spooler.h"

namespace {

namespace fs = std::filesystem;

// The id of a process that has run and is gone (reaped).
pid_t DeadProcess() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

void Touch(const fs::path& path) {
  std::ofstream(path, std::ios::binary) << "partial";
}

// A change of the state: it takes the state lock exclusively.
void ChangeTheState() {
  FORM_INFO_1W form{
      FORM_USER, const_cast<LPWSTR>(u"Sweep Trigger"), {1000, 1000}, {0, 0, 1000, 1000}};
  ASSERT_TRUE(WinPlatAddForm(&form));
}

class StateSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    ASSERT_TRUE(AddTestPrinter(u"P", u"/drv/SO6000.PDD"));
    printer_ = state_.Path() / "printers" / "70";  // the folder of "P"
    ASSERT_TRUE(fs::is_directory(printer_));
    fs::create_directories(printer_ / "data");
    fs::create_directories(state_.DriverDirectory() / "3");
    fs::create_directories(state_.Path() / "windows");
  }

  // Where each kind of writer leaves its temporary, for the writer `pid`.
  std::vector<fs::path> Leftovers(pid_t pid) const {
    const std::string p = std::to_string(pid);
    return {
        state_.Path() / (".forms.new." + p + ".1"),
        state_.Path() / "printers" / (".71.add." + p + ".2"),
        state_.Path() / "printers" / (".72.del." + p + ".3"),
        printer_ / (".devmode.new." + p + ".4"),
        printer_ / "data" / (".4244445f44617461.new." + p + ".5"),
        state_.DriverDirectory() / "3" / ("MELSKOqe.DLL.part-" + p),
        state_.DriverDirectory() / ("PRANDEqe.DLL.part-" + p),
        state_.Path() / "windows" / ("SO6000.INI.part-" + p),
        state_.Path() / "windows" / ("SO6000.INI.~" + p + ".0"),
    };
  }
  void Make(const std::vector<fs::path>& paths) const {
    for (const fs::path& path : paths) {
      const std::string name = path.filename().string();
      if (name.find(".add.") != std::string::npos || name.find(".del.") != std::string::npos) {
        fs::create_directories(path);
        Touch(path / "printer");
      } else {
        Touch(path);
      }
    }
  }

  TempSpoolerState state_;
  fs::path printer_;
};

TEST_F(StateSweepTest, TheNextChangeRemovesWhatADeadWriterLeft) {
  const std::vector<fs::path> dead = Leftovers(DeadProcess());
  Make(dead);
  for (const fs::path& path : dead) ASSERT_TRUE(fs::exists(path)) << path;
  ChangeTheState();
  for (const fs::path& path : dead) EXPECT_FALSE(fs::exists(path)) << path;
  // What is not a leftover stays: the printer, its data folder, the state lock.
  EXPECT_TRUE(fs::exists(printer_ / "printer"));
  EXPECT_TRUE(fs::is_directory(printer_ / "data"));
  EXPECT_TRUE(fs::exists(state_.Path() / "lock"));
}

TEST_F(StateSweepTest, ARunningWritersTemporariesAndOtherNamesStay) {
  // The parent of this test runs, and so does this process itself.
  std::vector<fs::path> kept = Leftovers(::getppid());
  for (const fs::path& path : Leftovers(::getpid())) kept.push_back(path);
  // Names of a dead writer's process that are no temporaries of a writer.
  const std::string dead = std::to_string(DeadProcess());
  for (const std::string& name :
       std::vector<std::string>{"notes.part-abc", ".forms.old." + dead + ".1", ".forms.new." + dead,
                                ".forms.new.x.1", "forms.new." + dead + ".1"})
    kept.push_back(state_.Path() / name);
  kept.push_back(state_.DriverDirectory() / "3" / "TORVAqe.DLL");
  Make(kept);
  ChangeTheState();
  for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
}

TEST_F(StateSweepTest, AReadOfTheStateRemovesNothing) {
  const std::vector<fs::path> dead = Leftovers(DeadProcess());
  Make(dead);
  EXPECT_EQ(WinPlatEnumPrinters(nullptr, 0), 3u);  // "P", its terminator, the list's
  for (const fs::path& path : dead) EXPECT_TRUE(fs::exists(path)) << path;
}

}  // namespace
