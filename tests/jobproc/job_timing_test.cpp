// The job time: the message box and the JOBTIME.LOG line.
#include "jobproc/timing/job_timing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "support/job_printer.h"
#include "support/spooler_fixture.h"
#include "winplat/kernel.h"
#include "winplat/testing_msgbox.h"

namespace {

// Checks job timing from the text helpers up to a whole job. The plain tests feed fixed tick
// counts and name handles to the formatters, the JobTimingTest cases run StartJobTimer and
// ReportJobTime on a local timer, and the TimedJobTest cases let the job hooks do both. The
// JOBTIME entry has to be written before the timer starts, because it decides whether StartTick is
// set at all. Results are read back from the log file and the recorded message boxes, and real
// times are matched by pattern since they vary.
HGLOBAL NameHandle(const std::u16string& name) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (name.size() + 1) * sizeof(WCHAR));
  if (handle == nullptr) return nullptr;
  std::memcpy(GlobalLock(handle), name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  GlobalUnlock(handle);
  return handle;
}

// The log's bytes through the platform; "<none>" when there is no log.
std::string ReadLog() {
  WCHAR path[600] = {};
  const UINT length = GetWindowsDirectoryW(path, 580);
  // Zero means the call failed, and a result of 580 or more means the path did not fit. The
  // longest accepted path, 579 characters, plus the 13 copied below (12 and the terminator) ends
  // at 592, inside the 600.
  if (length == 0 || length >= 580) return "<none>";
  std::char_traits<char16_t>::copy(path + length, u"\\JOBTIME.LOG", 13);
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return "<none>";
  std::string bytes;
  char piece[256];
  DWORD got = 0;
  while (ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0) bytes.append(piece, got);
  CloseHandle(file);
  return bytes;
}

class JobTimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    // The box count lives outside the fixture, so it is cleared on both sides of a test.
    WinPlatTestResetMessageBoxes();
  }
  void TearDown() override { WinPlatTestResetMessageBoxes(); }
  static void SetFlag(const char16_t* value) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"DebugFlags", u"JOBTIME", value, u"Lumatrix.INI"));
  }
  TempSpoolerState state_;
};

// The remainder is padded to three digits: 61005 is 61 seconds and 5 ms, hence "61.005". The last
// case is the largest DWORD, which a signed conversion would turn negative.
TEST(JobTiming, ElapsedTimeIsSecondsAndThreeDigitsOfMilliseconds) {
  const struct {
    DWORD elapsed;
    const char* text;
  } cases[] = {{61005, "61.005"},
               {0, "0.000"},
               {999, "0.999"},
               {1000, "1.000"},
               {4294967295u, "4294967.295"}};
  for (const auto& c : cases) EXPECT_EQ(FormatElapsed(c.elapsed), c.text) << c.elapsed;
}

TEST(JobTiming, LogLineNamesTheJobOrSaysItHasNone) {
  HGLOBAL name = NameHandle(u"Quarterly report");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(JobTimeLogLine(61005, name), "61.005 : Quarterly report\r\n");
  EXPECT_EQ(JobTimeLogLine(12, nullptr), "0.012 : (Unknown JobName)\r\n");
  GlobalFree(name);
  // A valid handle holding only a terminator counts as no name, just like a null handle.
  HGLOBAL empty = NameHandle(u"");
  EXPECT_EQ(JobTimeLogLine(12, empty), "0.012 : (Unknown JobName)\r\n");
  GlobalFree(empty);
}

TEST(JobTiming, NameWithoutTerminatorStopsAtItsHandle) {
  // Four characters fill the requested block, leaving no room for a terminator, so the end of the
  // name has to come from the size of the handle.
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 4 * sizeof(WCHAR));
  ASSERT_NE(handle, nullptr);
  std::memcpy(GlobalLock(handle), u"ABCD", 4 * sizeof(WCHAR));
  GlobalUnlock(handle);
  EXPECT_EQ(JobTimeLogLine(1, handle), "0.001 : ABCD\r\n");
  GlobalFree(handle);
}

TEST_F(JobTimingTest, FlagDecidesBoxAndLog) {
  const std::regex line(R"(\d+\.\d{3} : Letter\r\n)");
  // The flag works as two bits: 1 shows the box, 2 writes the log, and 3 does both.
  const struct {
    const char16_t* flag;
    DWORD boxes;
    bool logged;
  } cases[] = {{u"3", 1, true}, {u"2", 0, true}, {u"1", 1, false}, {u"0", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flag, c.flag + 1));
    WinPlatTestResetMessageBoxes();
    SetFlag(c.flag);
    // The log outlives each pass of the loop, so a case is judged only by what it adds. A missing
    // log counts as empty.
    std::string before = ReadLog();
    if (before == "<none>") before.clear();
    JobTimer timer{};
    StartJobTimer(&timer);
    EXPECT_EQ(timer.StartTick != 0, c.flag[0] != u'0');
    HGLOBAL name = NameHandle(u"Letter");
    ReportJobTime(&timer, name);
    GlobalFree(name);
    // Reporting also stops the timer, and a timer at zero reports nothing.
    EXPECT_EQ(timer.StartTick, 0u);
    EXPECT_EQ(WinPlatTestMessageBoxCount(), c.boxes);
    if (c.boxes != 0) {
      WCHAR text[32], caption[32];
      WinPlatTestLastMessageBox(text, 32, caption, 32);
      EXPECT_EQ(std::u16string(caption), u"Elapsed Job Time");
      const std::u16string shown(text);
      EXPECT_TRUE(
          std::regex_match(std::string(shown.begin(), shown.end()), std::regex(R"(\d+\.\d{3})")));
    }
    std::string after = ReadLog();
    if (after == "<none>") after.clear();
    // Must hold before the substr calls below, which throw when the start lies past the end.
    ASSERT_GE(after.size(), before.size());
    ASSERT_EQ(after.substr(0, before.size()), before);
    const std::string added = after.substr(before.size());
    if (c.logged)
      EXPECT_TRUE(std::regex_match(added, line)) << added;
    else
      EXPECT_EQ(added, "");
  }
}

TEST_F(JobTimingTest, EachJobAppendsOneLine) {
  SetFlag(u"2");
  for (const char16_t* name : {u"First", u""}) {
    JobTimer timer{};
    StartJobTimer(&timer);
    // The empty string in the list stands for a job with a null name handle.
    HGLOBAL handle = name[0] != 0 ? NameHandle(name) : nullptr;
    ReportJobTime(&timer, handle);
    if (handle != nullptr) GlobalFree(handle);
  }
  EXPECT_TRUE(std::regex_match(
      ReadLog(), std::regex(R"(\d+\.\d{3} : First\r\n\d+\.\d{3} : \(Unknown JobName\)\r\n)")))
      << ReadLog();
}

TEST_F(JobTimingTest, StartedTimerIsNotRestartedAndStoppedOneReportsNothing) {
  SetFlag(u"3");
  // A nonzero StartTick marks a running timer, so starting it again keeps 12345.
  JobTimer timer{12345, 3};
  StartJobTimer(&timer);
  EXPECT_EQ(timer.StartTick, 12345u);
  JobTimer off{0, 3};
  ReportJobTime(&off, nullptr);
  EXPECT_EQ(WinPlatTestMessageBoxCount(), 0u);
  EXPECT_EQ(ReadLog(), "<none>");
}

// A whole job through the spooler hooks: timed from its start to its close,
// logged under the name its records gave it.
class TimedJobTest : public JobPrinterTest {};

TEST_F(TimedJobTest, ClosingAJobLogsItsTimeUnderItsName) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"DebugFlags", u"JOBTIME", u"3", u"Lumatrix.INI"));
  WinPlatTestResetMessageBoxes();
  StartJob(u"Monthly figures");
  EXPECT_NE(AsJob(job_)->Timer.StartTick, 0u);
  // Nothing is logged while the job is open; the line appears on close.
  EXPECT_EQ(ReadLog(), "<none>");
  DrvSplClose(job_);
  job_ = nullptr;
  EXPECT_TRUE(std::regex_match(ReadLog(), std::regex(R"(\d+\.\d{3} : Monthly figures\r\n)")))
      << ReadLog();
  EXPECT_EQ(WinPlatTestMessageBoxCount(), 1u);
  WinPlatTestResetMessageBoxes();
}

// No JOBTIME entry is written here, and the timer stays at zero as it does for "0".
TEST_F(TimedJobTest, WithoutTheFlagNothingIsTimed) {
  StartJob(u"Quiet");
  EXPECT_EQ(AsJob(job_)->Timer.StartTick, 0u);
  DrvSplClose(job_);
  job_ = nullptr;
  EXPECT_EQ(ReadLog(), "<none>");
}

}  // namespace
