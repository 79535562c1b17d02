// drvhost on a spooler state under faults, races and hostile input, run as
// separate processes: parallel first installs, installs killed midway, a
// damaged printer record, a FIFO where a file is read, and a compiled
// description that cannot be stored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/support/sample_printer.h"
#include "e2e/support/spooler_forms.h"
#include "support/temp_dir.h"
#include "winplat/host.h"
#include "winplat/spooler.h"

namespace {

using e2e::Result;
using e2e::Slurp;

namespace fs = std::filesystem;

using e2e::kBuiltModules;
using e2e::kBuiltSamples;
constexpr size_t kBuiltInForms = 9;

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// drvhost started in a child process (output in files under `scratch`);
// Wait answers its exit code, 128 + the signal when it was killed.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& scratch, int index)
      : out_(scratch + "/.out" + std::to_string(index)),
        err_(scratch + "/.err" + std::to_string(index)) {
    pid_ = e2e::StartProgram(e2e::kDrvhost, args, out_, err_);
  }
  pid_t pid() const { return pid_; }
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  std::string err() const { return Slurp(err_); }
  ~Child() {
    Kill();
    Wait();
  }

 private:
  pid_t pid_ = -1;
  std::string out_, err_;
};

// Waits, through inotify and without timing, until an entry of `folder`
// whose name satisfies `wanted` is created or renamed into place.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& folder) {
    fd_ = ::inotify_init1(IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  }
  ~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  // False when the watch ended without such an entry.
  bool WaitFor(const std::function<bool(const std::string&)>& wanted) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && wanted(event->name)) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_ = -1;
};

class DrvhostStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = drvtest::MakeTempDir("drvhost_state_test");
    ASSERT_FALSE(dir_.empty());
    state_ = dir_ + "/state";
    // Copies of the built modules and of the sample model, so a test may
    // change them: an install loads the printer interface module and the
    // model's plug-in.
    modules_ = dir_ + "/mods";
    ASSERT_TRUE(e2e::CopyDriverModules(modules_));
    e2e::CopySampleFiles(dir_ + "/desc", {"SO6000.PDD", "COMMON.PDD", "SO6000.DLL", "SO6000.INI"});
    description_ = dir_ + "/desc/SO6000.PDD";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::vector<std::string> AddArgs(const std::string& name) const {
    return {"--state",       state_,       "printer",   "add",   name,
            "--description", description_, "--modules", modules_};
  }
  Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--state", state_});
    return e2e::RunDrvhost(args, dir_);
  }
  // A printer made in this process, through which the forms are read.
  void AddReader() {
    ASSERT_TRUE(WinPlatSetStateDirectory(state_.c_str()));
    WINPLAT_PRINTER_SPEC spec{u"Reader", u"LPT1:", u"D", u"T.DLL", u"M.PDD", u"P.DLL", 3};
    ASSERT_TRUE(WinPlatAddPrinter(&spec));
    WinPlatSetStateDirectory(nullptr);
  }
  // The names of the spooler's forms, in their order.
  std::vector<std::u16string> Forms(const std::u16string& printer = u"Reader") {
    std::vector<std::u16string> names;
    for (const e2e::ListedForm& f : e2e::FormsOf(state_, printer)) names.push_back(f.name);
    return names;
  }
  std::vector<std::string> Entries(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      names.push_back(entry.path().filename().string());
    return names;
  }

  std::string dir_, state_, modules_, description_;
};

// ---- the built-in forms ----

TEST_F(DrvhostStateTest, ParallelFirstAddsAllSucceedWithEachFormOnce) {
  constexpr int kRounds = 4, kProcesses = 8;
  for (int round = 0; round < kRounds; ++round) {
    std::error_code ec;
    fs::remove_all(state_, ec);
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < kProcesses; ++i) {
      const std::string number = std::to_string(i);
      children.push_back(std::make_unique<Child>(AddArgs("P" + number), dir_, i));
    }
    for (auto& child : children) {
      const int exit = child->Wait();
      EXPECT_EQ(exit, 0) << "round " << round << ": " << child->err();
    }
    // The built-in forms and the model's printer forms, each once.
    std::vector<std::u16string> forms = Forms(u"P0");
    EXPECT_GT(forms.size(), kBuiltInForms) << "round " << round;
    std::sort(forms.begin(), forms.end());
    EXPECT_EQ(std::adjacent_find(forms.begin(), forms.end()), forms.end()) << "round " << round;
    const std::string list = Run({"printer", "list"}).out;
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), kProcesses) << list;
  }
}

TEST_F(DrvhostStateTest, AnAddKilledAtItsFirstFormsWriteLeavesThemAll) {
  AddReader();
  FolderWatch watch(state_);
  ASSERT_TRUE(watch.Ok());
  Child add(AddArgs("First"), dir_, 0);
  // Killed the moment the forms list first appears.
  ASSERT_TRUE(watch.WaitFor([](const std::string& name) { return name == "forms"; }));
  add.Kill();
  EXPECT_EQ(add.Wait(), 128 + SIGKILL);
  EXPECT_EQ(Forms().size(), kBuiltInForms);
}

TEST_F(DrvhostStateTest, AStateWithSomeBuiltInFormsIsCompleted) {
  AddReader();
  // What an add killed after its second form left before forms were written
  // in one step.
  ASSERT_TRUE(WinPlatSetStateDirectory(state_.c_str()));
  for (const char16_t* name : {u"Letter", u"Legal"}) {
    FORM_INFO_1W form{
        FORM_BUILTIN, const_cast<LPWSTR>(name), {215900, 279400}, {0, 0, 215900, 279400}};
    ASSERT_TRUE(WinPlatAddForm(&form));
  }
  WinPlatSetStateDirectory(nullptr);
  Result add =
      Run({"printer", "add", "Second", "--description", description_, "--modules", modules_});
  ASSERT_EQ(add.exit, 0) << add.err;
  // The built-in forms come first, then the model's printer forms.
  const std::vector<std::u16string> forms = Forms();
  ASSERT_GT(forms.size(), kBuiltInForms);
  EXPECT_EQ(forms[0], u"Letter");
  EXPECT_EQ(forms[1], u"Legal");
  EXPECT_EQ(forms[2], u"A4");
}

// ---- a damaged printer record ----

TEST_F(DrvhostStateTest, ADamagedRecordIsListedRemovedAndNamedWhenAddedAgain) {
  Result add =
      Run({"printer", "add", "Ghost", "--description", description_, "--modules", modules_});
  ASSERT_EQ(add.exit, 0) << add.err;
  const std::string record = state_ + "/printers/67686f7374/printer";  // "ghost"
  ASSERT_TRUE(fs::exists(record));
  std::string bytes = Slurp(record);
  Write(record, bytes.substr(0, bytes.size() - 3));

  Result list = Run({"printer", "list"});
  EXPECT_EQ(list.exit, 0);
  EXPECT_EQ(list.out, "ghost\t(damaged)\t(damaged)\n");

  Result again =
      Run({"printer", "add", "Ghost", "--description", description_, "--modules", modules_});
  EXPECT_EQ(again.exit, 1);
  EXPECT_NE(again.err.find("printer 'Ghost' exists but its stored record is damaged"),
            std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("drvhost printer remove Ghost"), std::string::npos) << again.err;

  Result remove = Run({"printer", "remove", "GHOST"});
  EXPECT_EQ(remove.exit, 0) << remove.err;
  EXPECT_EQ(Run({"printer", "list"}).out, "");
  Result fresh =
      Run({"printer", "add", "Ghost", "--description", description_, "--modules", modules_});
  EXPECT_EQ(fresh.exit, 0) << fresh.err;
  EXPECT_EQ(Run({"printer", "list"}).out.rfind("Ghost\tLPT1:\t", 0), 0u);
}

// ---- what killed runs leave ----

TEST_F(DrvhostStateTest, AFileCopyKilledMidwayIsSweptByTheNextAdd) {
  // A module large enough that its copy is still under way when the kill
  // that its temporary's creation sets off arrives.
  // Trailing bytes do not keep the module from loading.
  const uintmax_t large = fs::file_size(modules_ + "/PRANDEqe.DLL") + (uintmax_t{16} << 20);
  fs::resize_file(modules_ + "/PRANDEqe.DLL", large);
  const std::string installed = state_ + "/drivers/x64/3";
  auto partial = [&] {
    size_t n = 0;
    for (const std::string& name : Entries(installed)) n += name.find(".part-") != std::string::npos;
    return n;
  };
  // A few tries at most, should a copy ever win the race with its kill.
  constexpr int kTries = 5;
  for (int attempt = 0; attempt < kTries && partial() == 0; ++attempt) {
    fs::create_directories(installed);
    FolderWatch watch(installed);
    ASSERT_TRUE(watch.Ok());
    Child add(AddArgs("First"), dir_, 0);
    ASSERT_TRUE(watch.WaitFor(
        [](const std::string& name) { return name.find(".part-") != std::string::npos; }));
    add.Kill();
    ASSERT_EQ(add.Wait(), 128 + SIGKILL);
  }
  ASSERT_GT(partial(), 0u);

  Result next =
      Run({"printer", "add", "Second", "--description", description_, "--modules", modules_});
  ASSERT_EQ(next.exit, 0) << next.err;
  EXPECT_EQ(partial(), 0u);
  EXPECT_EQ(fs::file_size(installed + "/PRANDEqe.DLL"), large);
}

// ---- FIFOs where files are read ----

TEST_F(DrvhostStateTest, CheckRefusesAnIncludedFifo) {
  Write(dir_ + "/desc/MAIN.PDD", "*PDD-KVN: 1.0\n*Include: \"pipe.pdd\"\n");
  ASSERT_EQ(::mkfifo((dir_ + "/desc/pipe.pdd").c_str(), 0644), 0);
  Result check = e2e::RunDrvhost({"check", dir_ + "/desc/MAIN.PDD"}, dir_);
  EXPECT_EQ(check.exit, 1);
  EXPECT_NE(check.err.find("MAIN.PDD:2: Unable to open PDD File."), std::string::npos) << check.err;
}

TEST_F(DrvhostStateTest, CheckRefusesAFifoAsTheDescription) {
  ASSERT_EQ(::mkfifo((dir_ + "/desc/PIPE.PDD").c_str(), 0644), 0);
  Result check = e2e::RunDrvhost({"check", dir_ + "/desc/PIPE.PDD"}, dir_);
  EXPECT_EQ(check.exit, 1);
  EXPECT_NE(check.err.find("Unable to open PDD File."), std::string::npos) << check.err;
}

// ---- a compiled description that cannot be stored ----

class DrvhostStoreTest : public DrvhostStateTest {
 protected:
  void AddSample() {
    for (const char* f : {"SO6000.PDD", "COMMON.PDD", "SO6000.DLL"})
      ASSERT_TRUE(fs::exists(kBuiltSamples + "/" + f)) << "sample model not built: " << f;
    Result add = Run({"printer", "add", "S", "--description", e2e::kSampleDescription, "--modules",
                      kBuiltModules});
    ASSERT_EQ(add.exit, 0) << add.err;
    // An hour old, so that a cache file written now is newer to the second.
    const std::string installed = state_ + "/drivers/x64/3/SO6000.PDD";
    const time_t hourAgo = ::time(nullptr) - 3600;
    timespec times[2] = {{hourAgo, 0}, {hourAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, installed.c_str(), times, 0), 0);
  }
  // The cache file form (an OS kind without printer data).
  Result Load() { return Run({"--os-version", "6.1", "printer", "load", "S"}); }
  std::string CacheFile() const { return state_ + "/drivers/x64/3/SO6000.bdd"; }
};

TEST_F(DrvhostStoreTest, AFifoAtTheCachePathIsNeitherReadNorWaitedOn) {
  AddSample();
  ASSERT_EQ(::mkfifo(CacheFile().c_str(), 0644), 0);
  Result load = Load();
  EXPECT_NE(load.out.find("built from"), std::string::npos) << load.out;
  EXPECT_EQ(load.exit, 1);
  EXPECT_NE(load.err.find("was not stored in the cache file " + CacheFile() +
                          ": permission denied (error 5)"),
            std::string::npos)
      << load.err;
}

TEST_F(DrvhostStoreTest, AStoreThatFailsIsToldAndTheNextLoadStoresIt) {
  AddSample();
  fs::create_directory(CacheFile());  // nothing can be written there
  Result load = Load();
  EXPECT_NE(load.out.find("description of 'S': built from"), std::string::npos) << load.out;
  EXPECT_EQ(load.exit, 1);
  EXPECT_NE(load.err.find("drvhost: the description of 'S' was not stored in the cache file"),
            std::string::npos)
      << load.err;
  EXPECT_NE(load.err.find("permission denied (error 5)"), std::string::npos) << load.err;

  fs::remove(CacheFile());
  Result stored = Load();
  EXPECT_EQ(stored.exit, 0) << stored.err;
  EXPECT_EQ(stored.err, "");
  Result read = Load();
  EXPECT_EQ(read.exit, 0) << read.err;
  EXPECT_NE(read.out.find("cache file " + CacheFile()), std::string::npos) << read.out;
}

}  // namespace
