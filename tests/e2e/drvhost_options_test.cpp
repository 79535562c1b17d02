// drvhost's command line and state folder, run as separate processes:
// --version, --opt=value, "--", --help only where an option may stand, the
// per-user state folder and its errors, printer names the spooler refuses,
// and the OS version setting taken from the environment.
#include <gtest/gtest.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/support/sample_printer.h"
#include "support/temp_dir.h"

namespace {

using e2e::Result;
namespace fs = std::filesystem;

using e2e::kBuiltModules;
using e2e::kBuiltSamples;

class DrvhostOptionsTest : public ::testing::Test {
 public:
  // drvhost with exactly the environment `env` (so a variable can be set
  // and empty); stderr is what is kept.
  Result RunWithEnvironment(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    Result r;
    const std::string err = dir_ + "/.stderr-env";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(e, 2);
      std::vector<char*> argv{const_cast<char*>(e2e::kDrvhost.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const auto& v : env) envp.push_back(const_cast<char*>(v.c_str()));
      envp.push_back(nullptr);
      ::execve(e2e::kDrvhost.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    r.err = e2e::Slurp(err);
    return r;
  }

 protected:
  void SetUp() override {
    dir_ = drvtest::MakeTempDir("drvhost_options_test");
    ASSERT_FALSE(dir_.empty());
    state_ = dir_ + "/state";
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_ + "/locked", fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  Result Run(const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {}) {
    return e2e::RunDrvhost(args, dir_, env);
  }
  Result AddSample(const std::string& name, const std::vector<std::string>& before = {}) {
    std::vector<std::string> args = before;
    for (const std::string& a : {std::string("printer"), std::string("add"), name,
                                 std::string("--description=") + kBuiltSamples + "/SO6000.PDD",
                                 std::string("--modules"), kBuiltModules})
      args.push_back(a);
    return Run(args);
  }
  std::string dir_, state_;
};

TEST_F(DrvhostOptionsTest, VersionAndHelpWhereAnOptionStands) {
  Result version = Run({"--version"});
  EXPECT_EQ(version.exit, 0);
  EXPECT_EQ(version.out.rfind("drvhost ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.back(), '\n');

  // --help as the value of an option is that value: here a state folder.
  Result inValue = Run({"--state", "--help", "printer", "list"});
  EXPECT_EQ(inValue.exit, 0) << inValue.err;
  EXPECT_EQ(inValue.out, "");
  Result asOption = Run({"--state", state_, "printer", "list", "--help"});
  EXPECT_EQ(asOption.exit, 0);
  EXPECT_NE(asOption.out.find("printer add NAME"), std::string::npos);
  // After "--" it is an argument again.
  Result afterEnd = Run({"--state", state_, "printer", "load", "--", "--help"});
  EXPECT_EQ(afterEnd.exit, 1);
  EXPECT_EQ(afterEnd.err, "drvhost: no printer named '--help'\n");
}

TEST_F(DrvhostOptionsTest, OptionValuesWithEqualsAndNamesAfterTheEnd) {
  Result add = AddSample("-dash", {"--state=" + state_, "--"});
  EXPECT_EQ(add.exit, 2);  // "--" ends drvhost's own options only: "printer" is the command
  add = Run({"--state=" + state_, "printer", "add", "--modules=" + kBuiltModules,
             "--description=" + kBuiltSamples + "/SO6000.PDD", "--port=FILE:", "--", "-dash"});
  ASSERT_EQ(add.exit, 0) << add.err;
  Result list = Run({"--state=" + state_, "printer", "list"});
  EXPECT_EQ(list.out, "-dash\tFILE:\t" + state_ + "/drivers/x64/3/SO6000.PDD\n");
  Result data = Run({"--state", state_, "printer", "data", "--set=string", "--help", "--", "-dash",
                     "Note"});
  ASSERT_EQ(data.exit, 0) << data.err;
  EXPECT_EQ(Run({"--state", state_, "printer", "data", "--", "-dash", "Note"}).out,
            "00000000  2d 00 2d 00 68 00 65 00 6c 00 70 00 00 00\n");
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--version=2"}, {"--state"}, {"--state=" + state_, "printer", "list", "--port=x"},
        {"--state", state_, "printer", "add", "X", "--description"}}) {
    Result r = Run(bad);
    EXPECT_EQ(r.exit, 2) << bad.back();
    EXPECT_FALSE(r.err.empty());
  }
}

TEST_F(DrvhostOptionsTest, PrinterNamesTheSpoolerRefuses) {
  const std::string tooLong(221, 'n');
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""}, {"   ", "   "}, {tooLong, tooLong}, {"a\\b", "a\\b"}, {"a,b", "a,b"},
      {"tab\there", "tab\\x09here"}, {"line\nbreak", "line\\x0Abreak"},
  };
  for (const Case& c : cases) {
    Result r = AddSample(c.name, {"--state", state_});
    EXPECT_EQ(r.exit, 1) << c.shown;
    EXPECT_EQ(r.err, "drvhost: '" + c.shown +
                         "' is no printer name: a name has 1 to 220 characters, not all blanks, "
                         "and no backslash, comma or control character\n");
  }
  EXPECT_FALSE(fs::exists(state_));  // nothing made
  Result longest = AddSample(std::string(220, 'n'), {"--state", state_});
  EXPECT_EQ(longest.exit, 0) << longest.err;
}

TEST_F(DrvhostOptionsTest, TheStateFolderIsPerUserAndOnlyWritersMakeIt) {
  // XDG_STATE_HOME, else the home folder of the account (not $HOME).
  const std::string xdg = dir_ + "/xdg";
  Result list = Run({"printer", "list"}, {{"XDG_STATE_HOME", xdg}});
  EXPECT_EQ(list.exit, 0) << list.err;
  EXPECT_EQ(list.out, "");
  EXPECT_FALSE(fs::exists(xdg));  // a command that reads makes nothing
  for (const std::vector<std::string>& reader :
       {std::vector<std::string>{"printer", "data", "P"}, {"printer", "remove", "P"},
        {"printer", "load", "P"}, {"check", kBuiltSamples + "/SO6000.PDD"}})
    Run(reader, {{"XDG_STATE_HOME", xdg}});
  EXPECT_FALSE(fs::exists(xdg));

  Result add = Run({"printer", "add", "P", "--description", e2e::kSampleDescription, "--modules",
                    kBuiltModules},
                   {{"XDG_STATE_HOME", xdg}});
  ASSERT_EQ(add.exit, 0) << add.err;
  EXPECT_TRUE(fs::exists(xdg + "/drvhost/printers"));
  EXPECT_EQ(Run({"printer", "list"}, {{"XDG_STATE_HOME", xdg}}).out.substr(0, 2), "P\t");

  // Without XDG_STATE_HOME the account's home folder decides, not $HOME,
  // which another user's program may have passed on: a state under $HOME
  // that is no folder is never looked at. (Only a command that reads runs,
  // so the account's own folder is not made.)
  fs::create_directories(dir_ + "/home/.local/state");
  std::ofstream(dir_ + "/home/.local/state/drvhost") << "not a folder";
  Result home = Run({"printer", "list"}, {{"XDG_STATE_HOME", ""}, {"HOME", dir_ + "/home"}});
  EXPECT_EQ(home.exit, 0) << home.err;
  EXPECT_EQ(home.err.find(dir_), std::string::npos) << home.err;
}

TEST_F(DrvhostOptionsTest, AnUnusableStateFolderIsAnErrorFromEitherSource) {
  std::ofstream(dir_ + "/plain") << "not a folder";
  fs::create_directories(dir_ + "/locked");
  fs::permissions(dir_ + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
  const bool root = ::geteuid() == 0;  // root writes anywhere
  struct Case {
    std::string dir;
    std::string reason;
  };
  std::vector<Case> cases = {{"", "names no directory (it is empty)"},
                             {dir_ + "/plain", "Not a directory"}};
  if (!root) cases.push_back({dir_ + "/locked", "Permission denied"});
  for (const Case& c : cases) {
    for (bool viaOption : {true, false}) {
      Result r = viaOption ? Run({"--state", c.dir, "printer", "list"})
                           : RunWithEnvironment({"printer", "list"}, {"DRVHOST_STATE=" + c.dir});
      EXPECT_EQ(r.exit, 1) << c.dir << (viaOption ? " --state" : " DRVHOST_STATE");
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(viaOption ? "--state" : "DRVHOST_STATE"), std::string::npos) << r.err;
    }
  }
}

// The platform's version setting: WINPLAT_OS_VERSION chooses the version a
// drvhost run reports to the modules, as --os-version does; kinds 7-12
// (NT 4.0 to 6.0) keep the description in printer data, others a cache file.
TEST_F(DrvhostOptionsTest, TheEnvironmentChoosesTheOsVersion) {
  ASSERT_EQ(AddSample("P", {"--state", state_}).exit, 0);
  // The cache file is current when it is from a later second than the description.
  const std::string installed = state_ + "/drivers/x64/3/SO6000.PDD";
  const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, installed.c_str(), hourAgo, 0), 0);
  Result viaEnvironment = Run({"--state", state_, "printer", "load", "P"},
                              {{"WINPLAT_OS_VERSION", "6.1"}});
  ASSERT_EQ(viaEnvironment.exit, 0) << viaEnvironment.err;
  EXPECT_TRUE(fs::exists(state_ + "/drivers/x64/3/SO6000.bdd"));
  Result again = Run({"--os-version", "6.1", "--state", state_, "printer", "load", "P"});
  EXPECT_EQ(again.out, "description of 'P': cache file " + state_ + "/drivers/x64/3/SO6000.bdd\n");
  Result xp = Run({"--state", state_, "printer", "load", "P"});
  EXPECT_EQ(xp.out, "description of 'P': built from " + state_ + "/drivers/x64/3/SO6000.PDD\n");
}

}  // namespace
