// The spooler's built-in forms as an install adds them: those missing are
// added in one write under the state lock, those there are kept, parallel
// installs never fail on each other, and a damaged list is not replaced.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/spooler_fixture.h"
#include "winplat/host.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"
#include "winplat/spooler_state.h"

namespace {

namespace fs = std::filesystem;

struct Form {
  std::u16string name;
  DWORD flags;
  LONG width, height;
  bool operator==(const Form&) const = default;
};

const std::vector<Form> kBuiltIn = {
    {u"Letter", FORM_BUILTIN, 215900, 279400}, {u"Legal", FORM_BUILTIN, 215900, 355600},
    {u"A4", FORM_BUILTIN, 210000, 297000},     {u"A3", FORM_BUILTIN, 297000, 420000},
    {u"A5", FORM_BUILTIN, 148000, 210000},
};

std::vector<FORM_INFO_1W> Infos(const std::vector<Form>& forms) {
  std::vector<FORM_INFO_1W> infos;
  for (const Form& f : forms)
    infos.push_back({f.flags,
                     const_cast<LPWSTR>(f.name.c_str()),
                     {f.width, f.height},
                     {0, 0, f.width, f.height}});
  return infos;
}

BOOL AddBuiltIn(const std::vector<Form>& forms) {
  std::vector<FORM_INFO_1W> infos = Infos(forms);
  return WinPlatAddBuiltInForms(infos.data(), static_cast<DWORD>(infos.size()));
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SpoolerFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    ASSERT_TRUE(AddTestPrinter(u"P", u"/drv/SO6000.PDD"));
  }
  // The spooler's forms as EnumFormsW lists them.
  std::vector<Form> Forms() {
    HANDLE handle = nullptr;
    EXPECT_TRUE(OpenTestPrinter(u"P", &handle));
    DWORD needed = 0, returned = 0;
    EnumFormsW(handle, 1, nullptr, 0, &needed, &returned);
    std::vector<uint8_t> buffer(needed);
    std::vector<Form> forms;
    if (needed > 0 && EnumFormsW(handle, 1, buffer.data(), needed, &needed, &returned)) {
      for (DWORD i = 0; i < returned; ++i) {
        FORM_INFO_1W f;
        std::memcpy(&f, buffer.data() + i * sizeof f, sizeof f);
        forms.push_back({f.pName, f.Flags, f.Size.cx, f.Size.cy});
      }
    }
    ClosePrinter(handle);
    return forms;
  }
  fs::path FormsFile() const { return state_.Path() / "forms"; }

  TempSpoolerState state_;
};

TEST_F(SpoolerFormsTest, AFreshStateGetsThemAllInOrder) {
  ASSERT_TRUE(AddBuiltIn(kBuiltIn));
  EXPECT_EQ(Forms(), kBuiltIn);
}

TEST_F(SpoolerFormsTest, AnIncompleteListIsCompletedAndWhatIsThereIsKept) {
  // What a first install killed after two forms left, one of them since
  // changed by the user, and a form of the user's own.
  std::vector<Form> there = {kBuiltIn[0], kBuiltIn[1], {u"House", FORM_USER, 1000, 2000}};
  there[1].width = 1;
  std::vector<FORM_INFO_1W> infos = Infos(there);
  for (FORM_INFO_1W& info : infos) ASSERT_TRUE(WinPlatAddForm(&info));

  ASSERT_TRUE(AddBuiltIn(kBuiltIn));
  std::vector<Form> expected = there;
  expected.insert(expected.end(), kBuiltIn.begin() + 2, kBuiltIn.end());
  EXPECT_EQ(Forms(), expected);
}

TEST_F(SpoolerFormsTest, FormsThatAreThereAreNoErrorAndNotWrittenAgain) {
  ASSERT_TRUE(AddBuiltIn(kBuiltIn));
  const std::string before = ReadAll(FormsFile());
  const auto written = fs::last_write_time(FormsFile());
  std::vector<Form> otherCase = kBuiltIn;
  otherCase[0].name = u"LETTER";
  ASSERT_TRUE(AddBuiltIn(otherCase));
  EXPECT_EQ(ReadAll(FormsFile()), before);
  EXPECT_EQ(fs::last_write_time(FormsFile()), written);
}

TEST_F(SpoolerFormsTest, RefusedFormsAndADamagedListChangeNothing) {
  std::vector<Form> user = {kBuiltIn[0], {u"Mine", FORM_USER, 10, 10}};
  EXPECT_FALSE(AddBuiltIn(user));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::vector<Form> empty = {{u"", FORM_BUILTIN, 10, 10}};
  EXPECT_FALSE(AddBuiltIn(empty));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME);
  EXPECT_FALSE(fs::exists(FormsFile()));

  std::ofstream(FormsFile(), std::ios::binary) << "FRM1\x05";
  EXPECT_FALSE(AddBuiltIn(kBuiltIn));
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  EXPECT_EQ(ReadAll(FormsFile()), "FRM1\x05");
}

// Installs in parallel processes on a fresh state: each adds the built-in
// forms; none fails and the list holds each form once.
TEST_F(SpoolerFormsTest, ParallelInstallsEachSucceedAndAddEachFormOnce) {
  constexpr int kRounds = 4, kProcesses = 8;
  for (int round = 0; round < kRounds; ++round) {
    std::error_code ec;
    fs::remove(FormsFile(), ec);
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(start[1]);
        char go;
        (void)!::read(start[0], &go, 1);  // all start together when the pipe closes
        ::_exit(AddBuiltIn(kBuiltIn) ? 0 : 10 + static_cast<int>(GetLastError() % 100));
      }
      children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    EXPECT_EQ(Forms(), kBuiltIn) << "round " << round;
  }
}

}  // namespace
