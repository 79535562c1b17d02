/*
 * Runs the sort file calls against a real temp folder and checks the pair they make: a data file
 * with the job's bytes and an index of tags pointing into it. A case typically opens the pair,
 * records output and tags, ends the job in some way, then looks at the job state, the folder and
 * the raw bytes. The number in the file names comes from a process-wide counter that runs on from
 * test to test, so cases needing a certain number wind it there first.
 */
#include "jobproc/sort/sort_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jobproc/support/sort_recorder.h"
#include "winplat/host.h"
#include "winplat/testing.h"

namespace {

std::string Narrow(const WCHAR* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string HostPath(const WCHAR* path) {
  std::string p = Narrow(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// The width in %04u is a minimum: 7 gives KVXD0007, while 10000 keeps its five digits. For process
// 321 the first name ends in _321.SRT.
std::string Expected(const std::string& folder, const char* prefix, unsigned sequence) {
  char tail[64];
  std::snprintf(tail, sizeof tail, "%s%04u_%d.SRT", prefix, sequence, static_cast<int>(getpid()));
  return folder + "\\" + tail;
}

// Advances the process counter until the next job takes `wanted`.
void CounterTo(WORD wanted) {
  // Stops once the predecessor is taken, because the next take then yields the wanted number; 0
  // follows 10000. The cycle has 10001 values, so 10002 takes meet the predecessor from any
  // starting point.
  for (int i = 0; i <= 10001; ++i) {
    WORD taken = TakeSortSequence();
    if (taken == (wanted == 0 ? 10000 : wanted - 1)) return;
  }
  FAIL() << "counter never reached " << wanted;
}

int playbackCalls = 0;
int PlaybackSucceeds(SortJobContext&) {
  return ++playbackCalls, 1;
}
int PlaybackFails(SortJobContext&) {
  return ++playbackCalls, 0;
}

// The counter starts wherever earlier tests left it, so the values are checked against their
// predecessor. Going round all 10001 values must cross the step from 10000 to 0 once.
TEST(SortFilesTest, SequenceNumbersRunToTenThousandAndStartAgain) {
  WORD previous = TakeSortSequence();
  bool wrapped = false;
  for (int i = 0; i < 10001; ++i) {
    const WORD taken = TakeSortSequence();
    ASSERT_LE(taken, 10000);
    ASSERT_EQ(taken, previous == 10000 ? 0 : previous + 1);
    if (previous == 10000) wrapped = true;
    previous = taken;
  }
  EXPECT_TRUE(wrapped);
}

TEST(SortFilesTest, OpenCreatesBothOwnerOnlyFilesNamedByNumberAndProcess) {
  SortRecorder rec;
  ASSERT_TRUE(rec.Ok());
  for (WORD sequence : {7, 10000}) {
    SCOPED_TRACE(sequence);
    CounterTo(sequence);
    ASSERT_EQ(OpenSortFiles(&rec.Job()), 1);
    SortFileState& s = rec.State();
    EXPECT_EQ(s.SortSequence, sequence);
    EXPECT_EQ(s.SortFlags, SortRecording);
    EXPECT_EQ(s.SortSheetCount, 0);
    WCHAR folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::string dir = Narrow(folder);
    // GetTempPathW ends its result with a backslash, which Expected adds itself.
    dir.pop_back();
    EXPECT_EQ(Narrow(s.DataPath), Expected(dir, "KVXD", sequence));
    EXPECT_EQ(Narrow(s.IndexPath), Expected(dir, "KVXT", sequence));
    for (const WCHAR* path : {s.DataPath, s.IndexPath}) {
      struct stat st;
      // lstat does not follow links, so a symbolic link under this name would fail the
      // regular-file check.
      ASSERT_EQ(::lstat(HostPath(path).c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    CloseSortFiles(&rec.Job());
    EXPECT_TRUE(rec.SortFilesLeft().empty());
  }
  // Opening again while a pair is open replaces that pair.
  ASSERT_EQ(OpenSortFiles(&rec.Job()), 1);
  ASSERT_EQ(OpenSortFiles(&rec.Job()), 1);
  EXPECT_EQ(rec.SortFilesLeft().size(), 2u);
}

TEST(SortFilesTest, TagRecordsCarryTypeValueAndDataPosition) {
  SortRecorder rec;
  ASSERT_TRUE(rec.Ok());
  ASSERT_EQ(OpenSortFiles(&rec.Job()), 1);
  rec.Out("before");  // not yet redirected: straight to the printer
  rec.Tag(TagJobHeader);
  EXPECT_EQ(rec.State().SortFlags, SortRecording | SortRedirected);
  rec.Out("head");
  rec.Tag(TagEndOfSection);
  rec.Tag(TagSheet);
  rec.Tag(TagSheet);  // no output between: the same position
  rec.Out("xy");
  rec.Tag(TagWatermarkHeader, 42);
  EXPECT_EQ(rec.State().SortSheetCount, 2);
  EXPECT_EQ(rec.Printer(), "before");
  EXPECT_EQ(rec.Recorded(), "headxy");

  // Rows are type, value and data position. "head" moves the position from 0 to 4, where the
  // section end and both sheet tags land; "xy" moves it to 6 for the watermark. "before" went to
  // the printer and counts for nothing.
  const int32_t expected[][3] = {{1, 0, 0}, {0, 0, 4}, {3, 0, 4}, {3, 0, 4}, {8, 42, 6}};
  const std::string index = ReadAll(HostPath(rec.State().IndexPath));
  ASSERT_EQ(index.size(), sizeof expected);
  EXPECT_EQ(std::memcmp(index.data(), expected, sizeof expected), 0);
  EXPECT_EQ(ReadAll(HostPath(rec.State().DataPath)), "headxy");
}

// Bytes written between two sides go into the page header of the side that
// opens next: its sheet and page-header tags take the place where they
// began. A hold taken twice keeps its first place; any other tag ends it.
TEST(SortFilesTest, BytesBetweenSidesGoIntoTheNextPageHeader) {
  SortRecorder rec;
  ASSERT_TRUE(rec.Ok());
  ASSERT_EQ(OpenSortFiles(&rec.Job()), 1);
  rec.Tag(TagJobHeader);
  rec.Out("head");
  rec.Tag(TagEndOfSection);
  HoldSideBytes(&rec.Job());
  rec.Out("ab");
  HoldSideBytes(&rec.Job());
  rec.Out("cd");
  rec.Tag(TagSheet);
  rec.Tag(TagPageHeader);
  rec.Tag(TagEndOfSection);
  HoldSideBytes(&rec.Job());
  rec.Out("ef");
  rec.Tag(TagWatermarkHeader, 5);  // not a side: keeps its place, ends the hold
  rec.Out("gh");
  rec.Tag(TagPageHeader);
  EXPECT_EQ(rec.State().HoldsSideBytes, 0);

  // The first hold is at 4, so the sheet and page header tags get 4 although "abcd" has been
  // written by then; the section end gets the true 8. The second hold starts at 8, but the
  // watermark tag at 10 ends it, so the last page header gets 12.
  const int32_t expected[][3] = {{1, 0, 0}, {0, 0, 4}, {3, 0, 4}, {4, 0, 4},
                                 {0, 0, 8}, {8, 5, 10}, {4, 0, 12}};
  const std::string index = ReadAll(HostPath(rec.State().IndexPath));
  ASSERT_EQ(index.size(), sizeof expected);
  EXPECT_EQ(std::memcmp(index.data(), expected, sizeof expected), 0);
  // Closing drops a hold left over.
  HoldSideBytes(&rec.Job());
  CloseSortFiles(&rec.Job());
  EXPECT_EQ(rec.State().HoldsSideBytes, 0);
}

TEST(SortFilesTest, OriginRecordTakesTheLayoutFields) {
  SortRecorder rec;
  ASSERT_TRUE(rec.Ok());
  ASSERT_EQ(OpenSortFiles(&rec.Job()), 1);
  rec.Tag(TagJobHeader);
  rec.Layout().CellInsetX = 5;
  rec.Layout().CellInsetY = 6;
  // The poster tile's shift is the first origin step's, not the record's.
  rec.Layout().PageShiftX = 70;
  rec.Layout().PageShiftY = 80;
  // The eight values differ so that swapped fields show. The insets 5 and 6 land between the
  // fourth and fifth number arguments, and 70 and 80 must not appear.
  ASSERT_EQ(WriteSubpageOriginRecord(&rec.Job(), 1, -2, 3, 4, -7, 8), 1);
  const int32_t expected[8] = {1, -2, 3, 4, 5, 6, -7, 8};
  ASSERT_EQ(rec.Recorded().size(), sizeof expected);
  EXPECT_EQ(std::memcmp(rec.Recorded().data(), expected, sizeof expected), 0);
}

TEST(SortFilesTest, NoSortFileIsLeftOnAnyWayTheJobEnds) {
  enum Ending { FinishPlayed, FinishPlaybackFailed, Abort, FinishAfterWriteFailure, Close };
  // Both failing rows return 0, but for different reasons: a failed playback did run once, while a
  // job with a failed write is never played.
  struct Case {
    Ending ending;
    int result;
    int playbacks;
  } cases[] = {
      {FinishPlayed, 1, 1}, {FinishPlaybackFailed, 0, 1},
      {Abort, 1, 0},        {FinishAfterWriteFailure, 0, 0},
      {Close, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ending));
    SortRecorder rec;
    ASSERT_TRUE(rec.Ok());
    ASSERT_EQ(OpenSortFiles(&rec.Job()), 1);
    rec.RecordJob(1, 1);
    EXPECT_EQ(rec.SortFilesLeft().size(), 2u);
    if (c.ending == FinishAfterWriteFailure) {
      // The disk works again before the finish, so the finish can refuse the playback only because
      // the job remembers that a write failed.
      WinPlatTestSetDiskFault(WINPLAT_DISK_FULL);
      EXPECT_EQ(rec.Out("lost"), 0);
      EXPECT_EQ(WriteTagValue(&rec.Job(), TagEndOfSection, 0), 0);
      WinPlatTestSetDiskFault(WINPLAT_DISK_OK);
    }
    playbackCalls = 0;
    int result = 1;
    switch (c.ending) {
      case FinishPlayed:
      case FinishAfterWriteFailure:
        result = FinishSortFiles(&rec.Job(), PlaybackSucceeds);
        break;
      case FinishPlaybackFailed:
        result = FinishSortFiles(&rec.Job(), PlaybackFails);
        break;
      case Abort:
        result = AbortSortFiles(&rec.Job());
        break;
      case Close:
        CloseSortFiles(&rec.Job());
        break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(playbackCalls, c.playbacks);
    EXPECT_TRUE(rec.SortFilesLeft().empty());
    EXPECT_EQ(rec.State().SortFlags, 0);
    EXPECT_EQ(rec.State().DataPath[0], 0);
    EXPECT_EQ(rec.State().IndexPath[0], 0);
    EXPECT_EQ(rec.State().DataFile, nullptr);
    EXPECT_EQ(rec.State().IndexFile, nullptr);
  }
}

TEST(SortFilesTest, FinishWithoutRecordingOnlyCloses) {
  SortRecorder rec;
  ASSERT_TRUE(rec.Ok());
  playbackCalls = 0;
  EXPECT_EQ(FinishSortFiles(&rec.Job(), PlaybackSucceeds), 1);
  EXPECT_EQ(playbackCalls, 0);
  EXPECT_EQ(FinishSortFiles(nullptr, PlaybackSucceeds), 0);
  EXPECT_EQ(OpenSortFiles(nullptr), 0);
  // Tags without open files write nothing.
  EXPECT_EQ(WriteTag(&rec.Job(), TagSheet), 0);
  // A refused sheet tag must not raise the count, since a document is sized from it when the index
  // is loaded.
  EXPECT_EQ(rec.State().SortSheetCount, 0);
}

TEST(SortFilesTest, KeepSortLeavesBothFilesBehind) {
  SortRecorder rec;
  ASSERT_TRUE(rec.Ok());
  ASSERT_TRUE(WritePrivateProfileStringW(u"DebugFlags", u"KEEPSORT", u"1", u"Lumatrix.INI"));
  ASSERT_EQ(OpenSortFiles(&rec.Job()), 1);
  rec.RecordJob(1, 1);
  EXPECT_EQ(AbortSortFiles(&rec.Job()), 1);
  EXPECT_EQ(rec.SortFilesLeft().size(), 2u);
  EXPECT_EQ(rec.State().SortFlags, 0);
  ASSERT_TRUE(WritePrivateProfileStringW(u"DebugFlags", u"KEEPSORT", u"0", u"Lumatrix.INI"));
}

TEST(SortFilesTest, TakenNamesAndLinksAreSkippedAndLeftAlone) {
  SortRecorder rec;
  ASSERT_TRUE(rec.Ok());
  const std::string folder = rec.TempFolder().string();
  auto name = [&](const char* prefix, unsigned n) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "%s%04u_%d.SRT", prefix, n, static_cast<int>(getpid()));
    return folder + "/" + tail;
  };
  // Puts one obstacle in the way of each number: 20 has its data name taken, 21 its index name,
  // and 22 a link as data name. The open has to step on to 23.
  CounterTo(20);
  std::ofstream(name("KVXD", 20)) << "other data";
  std::ofstream(name("KVXT", 21)) << "other index";
  std::ofstream(folder + "/target") << "keep";
  ASSERT_EQ(::symlink((folder + "/target").c_str(), name("KVXD", 22).c_str()), 0);

  ASSERT_EQ(OpenSortFiles(&rec.Job()), 1);
  EXPECT_EQ(rec.State().SortSequence, 23);
  EXPECT_EQ(ReadAll(name("KVXD", 20)), "other data");
  EXPECT_EQ(ReadAll(name("KVXT", 21)), "other index");
  EXPECT_EQ(ReadAll(folder + "/target"), "keep");
  // The data file made for number 21 went again when its index name was taken.
  EXPECT_FALSE(std::filesystem::exists(name("KVXD", 21)));
  CloseSortFiles(&rec.Job());
  EXPECT_TRUE(std::filesystem::exists(name("KVXD", 20)));
  EXPECT_TRUE(std::filesystem::is_symlink(name("KVXD", 22)));
  // These are the planted entries for 20, 21 and 22; the target file does not count as a sort
  // file.
  EXPECT_EQ(rec.SortFilesLeft().size(), 3u);
}

TEST(SortFilesTest, ATempPathThatDoesNotFitFailsAndLeavesNothing) {
  SortRecorder rec;
  ASSERT_TRUE(rec.Ok());
  // A state folder whose temp folder fits the path buffer but whose sort
  // file names do not.
  std::string deep = rec.TempFolder().parent_path().string();
  // Folder names stay at 60 characters or fewer. From a length of 40 the path grows to 101, 162
  // and 223, then a slash and 20 letters reach 244. If one character is missing, it ends at 245.
  while (deep.size() < 244) {
    const size_t room = 244 - deep.size();
    deep += '/';
    deep.append(std::min<size_t>(room > 1 ? room - 1 : 1, 60), 'd');
  }
  std::filesystem::create_directories(deep);
  ASSERT_TRUE(WinPlatSetStateDirectory(deep.c_str()));
  WCHAR folder[MAX_PATH];
  // With MAX_PATH at 260, 244 characters plus the temp folder and its two separators make 250,
  // which fits. The shortest sort file name has 14 characters and leads to 264. This check ensures
  // that the open fails over the names, not the folder.
  ASSERT_LT(GetTempPathW(MAX_PATH, folder), static_cast<DWORD>(MAX_PATH));

  EXPECT_EQ(OpenSortFiles(&rec.Job()), 0);
  EXPECT_EQ(rec.State().SortFlags, 0);
  EXPECT_EQ(rec.State().DataFile, nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(deep + "/temp"));
}

TEST(SortFilesTest, AFailedCreationLeavesNothing) {
  SortRecorder rec;
  ASSERT_TRUE(rec.Ok());
  rec.TempFolder();  // the folder exists before the disk turns read-only
  WinPlatTestSetDiskFault(WINPLAT_DISK_READ_ONLY);
  EXPECT_EQ(OpenSortFiles(&rec.Job()), 0);
  WinPlatTestSetDiskFault(WINPLAT_DISK_OK);
  EXPECT_EQ(rec.State().SortFlags, 0);
  EXPECT_TRUE(rec.SortFilesLeft().empty());
}

TEST(SortFilesTest, TwoProcessesSortingAtOnceNeverShareAFile) {
  SortRecorder rec;
  ASSERT_TRUE(rec.Ok());
  int names[2], release[2];
  ASSERT_EQ(::pipe(names), 0);
  ASSERT_EQ(::pipe(release), 0);
  // Forking after the recorder is set up gives both processes the same temp folder and the same
  // next number.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Both processes hold the same counter value: only the name tells them
    // apart. The child keeps its files open until the parent has its own.
    int status = 1;
    // The child reports through its exit code: 1 for a failed open, 2 for a short write of the
    // names, 3 for a missing release byte, 4 for wrong data and 0 for success.
    if (OpenSortFiles(&rec.Job()) == 1) {
      WriteTagValue(&rec.Job(), TagJobHeader, 0);
      rec.Out("child");
      const std::string both =
          HostPath(rec.State().DataPath) + "\n" + HostPath(rec.State().IndexPath) + "\n";
      status =
          ::write(names[1], both.data(), both.size()) == static_cast<ssize_t>(both.size()) ? 0 : 2;
      char go;
      if (::read(release[0], &go, 1) != 1) status = 3;
      if (ReadAll(HostPath(rec.State().DataPath)) != "child") status = 4;
      // _exit runs no destructors, so the child's copy of the recorder is not torn down and its
      // files have to be closed here.
      CloseSortFiles(&rec.Job());
    }
    ::_exit(status);
  }
  ::close(names[1]);
  ::close(release[0]);
  std::string theirs;
  char buffer[600];
  ssize_t n;
  // A pipe may deliver the names in parts, so this reads on until two newlines are in. With none
  // yet, npos + 1 wraps to 0 and the search still finds nothing. The parent closed its own write
  // end, so a child that exits early ends the loop.
  while (theirs.find('\n', theirs.find('\n') + 1) == std::string::npos &&
         (n = ::read(names[0], buffer, sizeof buffer)) > 0)
    theirs.append(buffer, static_cast<size_t>(n));

  ASSERT_EQ(OpenSortFiles(&rec.Job()), 1);
  WriteTagValue(&rec.Job(), TagJobHeader, 0);
  rec.Out("parent");
  const std::string ours =
      HostPath(rec.State().DataPath) + "\n" + HostPath(rec.State().IndexPath) + "\n";
  ASSERT_EQ(::write(release[1], "g", 1), 1);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(names[0]);
  ::close(release[1]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_FALSE(theirs.empty());
  const std::string theirData = theirs.substr(0, theirs.find('\n'));
  // Leaves out the first path and both newlines. With paths of 1 and 2 characters the text has 5,
  // so the index path starts at 2 and is 5 - 1 - 2 = 2 long.
  const std::string theirIndex =
      theirs.substr(theirData.size() + 1, theirs.size() - theirData.size() - 2);
  EXPECT_NE(theirData, HostPath(rec.State().DataPath));
  EXPECT_NE(theirIndex, HostPath(rec.State().IndexPath));
  EXPECT_EQ(ReadAll(HostPath(rec.State().DataPath)), "parent");
  EXPECT_NE(ours, theirs);
  CloseSortFiles(&rec.Job());
  EXPECT_TRUE(rec.SortFilesLeft().empty());  // the child removed its own too
}

// The rows follow one rule: held lies between 6 and length + 6, and remaining is at least length +
// 6. Length 10 thus allows held from 6 to 16 and needs 16 remaining.
TEST(SortFilesTest, DeviceRecordSpansAreCheckedBeforeAssembly) {
  struct Case {
    // The large rows probe the sum: UINT64_MAX + 6 would wrap to 5 and is refused, UINT64_MAX - 6
    // just fits, and 0xFFFFFFFF needs 0x100000005, which 32-bit arithmetic would lose.
    uint64_t held, length, remaining;
    bool fits;
  } cases[] = {
      {6, 0, 6, true},
      {6, 10, 16, true},
      {16, 10, 16, true},
      {10, 10, 100, true},
      {5, 10, 16, false},
      {17, 10, 100, false},
      {6, 10, 15, false},
      {0, 0, 0, false},
      {6, UINT64_MAX, UINT64_MAX, false},
      {6, UINT64_MAX - 6, UINT64_MAX, true},
      {6, 0xFFFFFFFFull, 0x100000004ull, false},
      {6, 0xFFFFFFFFull, 0x100000005ull, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.held << " " << c.length << " " << c.remaining);
    EXPECT_EQ(SortDeviceRecordFits(c.held, c.length, c.remaining), c.fits);
  }
}

}  // namespace
