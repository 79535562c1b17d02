// The spooler state: where it lives, and that it stays whole when writers
// crash or run at the same time in several processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "winplat/host.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"
#include "winplat/testing.h"

namespace {

namespace fs = std::filesystem;

// Checks where the spooler state is kept and that it stays whole under concurrent and killed
// writers. The first tests choose the folder by call or by environment and read back the path in
// use. The later ones fork children that write through the public calls while the parent reads,
// waits or kills, and then compare what is left on disk. Parent and children share nothing but the
// state folder, so what one sees of the other's work has gone through the files.
const std::u16string kPrinter = u"Shared Printer";

// Puts an environment variable back as it was.
class EnvGuard {
 public:
  // An unset variable leaves saved_ without a value, which differs from one set to an empty
  // string; the destructor needs that to choose between setting and unsetting. Only the pointer to
  // the name is kept, so the name must outlive the guard.
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
  }
  ~EnvGuard() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class StateTest : public ::testing::Test {
 protected:
  // Chooses no state folder, unlike TearDown, which gives it up: the tests here differ in how the
  // folder is chosen.
  void SetUp() override {
    dir_ = drvtest::MakeTempDir("state_test");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    WinPlatSetStateDirectory(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A failed ASSERT in here returns from this helper only; the calling test goes on.
  void UseStateWithPrinter() {
    ASSERT_TRUE(WinPlatSetStateDirectory((dir_ + "/state").c_str()));
    WINPLAT_PRINTER_SPEC spec{kPrinter.c_str(), u"LPT1:", u"d", u"p", u"f", u"c", 3};
    ASSERT_TRUE(WinPlatAddPrinter(&spec));
  }
  // The caller owns the handle and closes it; TearDown does not.
  HANDLE OpenAdmin() {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(kPrinter.c_str(), &h, &defaults));
    return h;
  }
  std::string dir_;
};

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Runs `body` in a child process; answers its pid. The child never returns.
template <typename Body>
pid_t Spawn(Body body) {
  // The child starts with a copy of the parent's memory, chosen state folder included. A failed
  // fork answers -1, which callers must rule out before they wait for or signal the pid.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The code goes to _exit, which skips exit handlers and destructors, so the child neither runs
    // TearDown on the shared folder nor reports test results of its own.
    int code = body();
    ::_exit(code);
  }
  return pid;
}

// Folds both ways of ending into one number, as a shell does: exit code 3 answers 3, and death by
// SIGKILL, signal 9, answers 137. A failed wait answers -1.
int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(StateTest, ChosenDirectoryIsCreatedAndAbsolute) {
  // Several missing levels and a trailing slash: the levels must be created and the slash dropped.
  std::string chosen = dir_ + "/a/b/state/";
  ASSERT_TRUE(WinPlatSetStateDirectory(chosen.c_str()));
  EXPECT_EQ(std::string(WinPlatGetStateDirectory()), dir_ + "/a/b/state");
  EXPECT_TRUE(fs::is_directory(dir_ + "/a/b/state"));

  fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  ASSERT_TRUE(WinPlatSetStateDirectory("rel"));
  fs::current_path(cwd);  // a later chdir does not move the state
  EXPECT_EQ(std::string(WinPlatGetStateDirectory()), dir_ + "/rel");
}

TEST_F(StateTest, UnsetDirectoryFollowsTheEnvironment) {
  // The guards are made before the first change, so they hold the values from outside the test and
  // restore them even if an ASSERT returns early.
  EnvGuard state("DRVHOST_STATE"), xdg("XDG_STATE_HOME"), home("HOME");
  ::setenv("DRVHOST_STATE", (dir_ + "/from-env").c_str(), 1);
  ASSERT_TRUE(WinPlatSetStateDirectory(nullptr));
  EXPECT_EQ(std::string(WinPlatGetStateDirectory()), dir_ + "/from-env");
  EXPECT_TRUE(fs::is_directory(dir_ + "/from-env"));

  ::unsetenv("DRVHOST_STATE");
  ::setenv("XDG_STATE_HOME", (dir_ + "/xdg").c_str(), 1);
  // No call sets the directory again between these checks, so the environment must be looked up on
  // each query. This variable gets a subfolder appended, while DRVHOST_STATE is taken as it is.
  EXPECT_EQ(std::string(WinPlatGetStateDirectory()), dir_ + "/xdg/drvhost");

  ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", (dir_ + "/home").c_str(), 1);
  EXPECT_EQ(std::string(WinPlatGetStateDirectory()), dir_ + "/home/.local/state/drvhost");
}

TEST_F(StateTest, DriverDirectoryIsMadeOnFirstUse) {
  ASSERT_TRUE(WinPlatSetStateDirectory((dir_ + "/state").c_str()));
  EXPECT_FALSE(fs::exists(dir_ + "/state/drivers"));
  DWORD needed = 0;
  // A size query that is bound to fail, so its result is ignored; asking is enough to create the
  // folder.
  GetPrinterDriverDirectoryA(nullptr, nullptr, 1, nullptr, 0, &needed);
  EXPECT_TRUE(fs::is_directory(dir_ + "/state/drivers/x64"));
}

TEST_F(StateTest, AKilledWriterLeavesAWholeValue) {
  UseStateWithPrinter();
  // A large value keeps each write busy for longer, which raises the chance that a read or the
  // kill falls in the middle of one.
  constexpr DWORD kSize = 256 * 1024;
  HANDLE h = OpenAdmin();
  std::vector<uint8_t> initial(kSize, 0);
  ASSERT_EQ(SetPrinterDataW(h, u"Big", REG_BINARY, initial.data(), kSize), ERROR_SUCCESS);
  ClosePrinter(h);

  pid_t writer = Spawn([&] {
    HANDLE c = OpenAdmin();
    std::vector<uint8_t> value(kSize);
    // Runs from 1 to 250 and back to 1, skipping 0, so a 0 read by the parent can only be the
    // initial value. The loop ends by the kill, or with code 3 if a write fails.
    for (uint8_t round = 1;; round = static_cast<uint8_t>(round % 250 + 1)) {
      std::fill(value.begin(), value.end(), round);
      if (SetPrinterDataW(c, u"Big", REG_BINARY, value.data(), kSize) != ERROR_SUCCESS) return 3;
    }
  });
  ASSERT_GT(writer, 0);
  // Readers during the writes see whole values only.
  HANDLE r = OpenAdmin();
  std::vector<uint8_t> out(kSize);
  std::set<uint8_t> seen;
  // Bounds the wait, so a writer that is stuck fails the check on seen below and does not hang the
  // test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    DWORD needed = 0;
    ASSERT_EQ(GetPrinterDataW(r, u"Big", nullptr, out.data(), kSize, &needed), ERROR_SUCCESS);
    ASSERT_EQ(needed, kSize);
    // Each round fills the value with one byte, so a mix of two rounds would give a count below
    // kSize.
    ASSERT_EQ(std::count(out.begin(), out.end(), out[0]), static_cast<long>(kSize));
    seen.insert(out[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(writer, SIGKILL);
  // Also shows that the writer was still running when it was killed and had not left with code 3.
  EXPECT_EQ(ExitCodeOf(writer), 128 + SIGKILL);
  DWORD needed = 0;
  ASSERT_EQ(GetPrinterDataW(r, u"Big", nullptr, out.data(), kSize, &needed), ERROR_SUCCESS);
  EXPECT_EQ(needed, kSize);
  EXPECT_EQ(std::count(out.begin(), out.end(), out[0]), static_cast<long>(kSize));
  EXPECT_GT(seen.size(), 1u);  // the writer really ran while we read

  // What a killed writer may leave behind (its unfinished new file) is never
  // taken for a value.
  std::string dataDir;
  for (const auto& e : fs::recursive_directory_iterator(dir_ + "/state/printers"))
    if (e.path().filename() == "data") dataDir = e.path().string();
  ASSERT_FALSE(dataDir.empty());
  // Plants a file with the dotted name of an unfinished write; the listing below must still show
  // just the one value.
  std::ofstream(dataDir + "/.leftover.new.1.1") << "VAL1 garbage";
  std::u16string list(WinPlatEnumPrinterData(kPrinter.c_str(), nullptr, 0), u'\0');
  WinPlatEnumPrinterData(kPrinter.c_str(), list.data(), static_cast<DWORD>(list.size()));
  EXPECT_EQ(list, std::u16string(u"Big\0\0", 5));
  ClosePrinter(r);
}

TEST_F(StateTest, TwoProcessesWritingAtOnceLoseNothing) {
  UseStateWithPrinter();
  constexpr int kEach = 40;
  auto work = [&](char tag) {
    return Spawn([&, tag] {
      HANDLE c = OpenAdmin();
      for (int i = 0; i < kEach; ++i) {
        std::string name = std::string(1, tag) + std::to_string(i);
        std::u16string wide = Wide(name);
        // The ranges stay apart: 'A' is 65 and gives 65000 to 65039, 'B' gives 66000 to 66039. A
        // value stored under the wrong name is noticed.
        DWORD value = static_cast<DWORD>(tag) * 1000 + static_cast<DWORD>(i);
        if (SetPrinterDataW(c, wide.c_str(), REG_DWORD, reinterpret_cast<BYTE*>(&value), 4) != 0)
          return 3;
        // Forms are one shared list: only the lock keeps both writers' forms.
        FORM_INFO_1W form{FORM_PRINTER, wide.data(), {1000 + i, 2000}, {0, 0, 1000 + i, 2000}};
        if (!AddFormW(c, 1, reinterpret_cast<LPBYTE>(&form))) return 4;
      }
      ClosePrinter(c);
      return 0;
    });
  };
  pid_t a = work('A');
  // Both children are started before either is waited for; otherwise they would run one after the
  // other and never compete.
  pid_t b = work('B');
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(ExitCodeOf(a), 0);
  EXPECT_EQ(ExitCodeOf(b), 0);

  HANDLE h = OpenAdmin();
  for (char tag : {'A', 'B'}) {
    for (int i = 0; i < kEach; ++i) {
      std::u16string wide = Wide(std::string(1, tag) + std::to_string(i));
      DWORD value = 0, type = 0, needed = 0;
      ASSERT_EQ(GetPrinterDataW(h, wide.c_str(), &type, reinterpret_cast<BYTE*>(&value), 4, &needed),
                ERROR_SUCCESS);
      EXPECT_EQ(type, REG_DWORD);
      EXPECT_EQ(value, static_cast<DWORD>(tag) * 1000 + static_cast<DWORD>(i));
    }
  }
  DWORD needed = 0, returned = 0;
  EnumFormsW(h, 1, nullptr, 0, &needed, &returned);
  std::vector<uint8_t> buffer(needed);
  ASSERT_TRUE(EnumFormsW(h, 1, buffer.data(), needed, &needed, &returned));
  // 40 forms from each writer make 80. An update of the list based on an outdated copy would lose
  // some of them.
  EXPECT_EQ(returned, 2u * kEach);
  ClosePrinter(h);
}

}  // namespace
