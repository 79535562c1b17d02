// A recorded job played back to the printer: its pages in the sorted order
// with their BeginPage, page-set comments and origins generated again, the
// bytes after the last tag, and damaged sort files failing without a fault.
#include "jobproc/sort/playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jobproc/job/job_seams.h"
#include "jobproc/job/output_sink.h"
#include "support/job_printer.h"
#include "support/sort_recorder.h"

namespace {

int PrinterWrite(void* sink, const BYTE* data, DWORD count) {
  return JobWrite(static_cast<JobContext*>(sink), data, count) != 0 ? 1 : 0;
}

const std::string kBeginSet = "KVNPAGESET BeginSet = 1";
const std::string kEndSet = "KVNPAGESET EndSet = 1";

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PlaybackTest : public JobPrinterTest {
 protected:
  void SetUp() override {
    JobPrinterTest::SetUp();
    StartJob();
    rec_ = std::make_unique<SortRecorder>(state_.Path());
  }
  void TearDown() override {
    rec_.reset();
    JobPrinterTest::TearDown();
  }
  // The job's sort files on the job's printer, in the given sort word.
  SortJobContext Playback(DWORD sortWord, LONG duplex) {
    Context()->Layout.FlagsWord = sortWord;
    Context()->Layout.Setup.Duplex = duplex;
    rec_->State().SortFlags = SortPlayback | SortFinished;
    return SortJobContext{&rec_->State(), &Context()->Layout, PrinterWrite, Context(), Context()};
  }
  // Sheets of two sides with `cells` pages each, content "S<side>:<k>".
  void RecordDuplexJob(int sheets, int cells) {
    ASSERT_EQ(OpenSortFiles(&rec_->Job()), 1);
    rec_->Out("DIRECT");
    rec_->Tag(TagJobHeader);
    rec_->Out("HEADER");
    rec_->Tag(TagEndOfSection);
    for (int s = 0; s < sheets; ++s) {
      rec_->RecordSide("S" + std::to_string(2 * s), cells, true, false, cells);
      rec_->RecordSide("S" + std::to_string(2 * s + 1), cells, false, true, cells);
    }
    rec_->Tag(TagJobFooter);
    rec_->Out("FOOTER");
  }
  // The page markers in the order the printer got them.
  static std::vector<std::string> Markers(const std::string& out,
                                          const std::vector<std::string>& all) {
    std::vector<std::pair<size_t, std::string>> found;
    for (const std::string& m : all) {
      const size_t at = out.find(m + "EP");
      if (at != std::string::npos) found.emplace_back(at, m);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> order;
    for (auto& f : found) order.push_back(f.second);
    return order;
  }
  std::unique_ptr<SortRecorder> rec_;
};

TEST_F(PlaybackTest, ReverseOrderPlaysTheSheetsBackwardsWithTheirFramesRegenerated) {
  ASSERT_EQ(OpenSortFiles(&rec_->Job()), 1);
  rec_->RecordJob(3, 1);
  rec_->Out("TAIL\x1B%-12345X");
  SortJobContext job = Playback(kLayoutReverseSheets, 1);
  ASSERT_EQ(PlaybackSortFiles(job), 1);
  const std::string out = Output();
  EXPECT_EQ(Markers(out, {"S0:0", "S1:0", "S2:0"}),
            (std::vector<std::string>{"S2:0", "S1:0", "S0:0"}));
  // The header comes first; footer and what followed the last tag end it.
  const size_t header = out.find("HEADER");
  ASSERT_NE(header, std::string::npos);
  EXPECT_LT(header, out.find("S2:0"));
  EXPECT_NE(out.find("S0:0EPFOOTERTAIL\x1B%-12345X"), std::string::npos);
  EXPECT_EQ(out.find("DIRECT"), std::string::npos);  // printed before the header, not again
  // The job is one bundle: its set opens on the first sheet played and
  // closes on the last.
  EXPECT_EQ(CountOf(out, kBeginSet), 1u);
  EXPECT_EQ(CountOf(out, kEndSet), 1u);
  EXPECT_LT(out.find(kBeginSet), out.find("S2:0"));
  EXPECT_GT(out.find(kEndSet), out.find("S1:0"));
  EXPECT_LT(out.find(kEndSet), out.find("S0:0"));
  // BeginPage (0x43) and a SetPageOrigin (0x75) per page; the stored setup
  // record itself is not copied.
  EXPECT_EQ(CountOf(out, std::string("\xF8\x2A\x75", 3)), 3u);
  PageSetupRecord setup = SortRecorder::Setup(100, 1);
  EXPECT_EQ(out.find(std::string(reinterpret_cast<const char*>(&setup), 40)), std::string::npos);
}

TEST_F(PlaybackTest, BookletOfEightComesOutInFoldOrderWithOneSetPerBundle) {
  RecordDuplexJob(2, 2);
  SortJobContext job = Playback(1, 2);
  ASSERT_EQ(PlaybackSortFiles(job), 1);
  const std::string out = Output();
  std::vector<std::string> all;
  for (int side = 0; side < 4; ++side)
    for (int k = 0; k < 2; ++k) all.push_back("S" + std::to_string(side) + ":" + std::to_string(k));
  // Pages 1..8 are S0:0 S0:1 S1:0 ... S3:1; the fold order is 8 1 2 7 6 3 4 5.
  const std::vector<std::string> expected = {"S3:1", "S0:0", "S0:1", "S3:0",
                                             "S2:1", "S1:0", "S1:1", "S2:0"};
  std::vector<std::string> order;
  // The two subpages of a side share one "EP"; find each by its own bytes.
  std::vector<std::pair<size_t, std::string>> found;
  for (const std::string& m : all) {
    const size_t at = out.find(m);
    ASSERT_NE(at, std::string::npos) << m;
    found.emplace_back(at, m);
  }
  std::sort(found.begin(), found.end());
  for (auto& f : found) order.push_back(f.second);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(CountOf(out, kBeginSet), 1u);
  EXPECT_EQ(CountOf(out, kEndSet), 1u);
  EXPECT_LT(out.find(kBeginSet), out.find(kEndSet));
  EXPECT_NE(out.find("FOOTER"), std::string::npos);
}

TEST_F(PlaybackTest, DamagedSortFilesFailThePlaybackWithoutAFault) {
  enum Damage { TruncatedData, TornIndex, PositionPastTheEnd };
  for (Damage damage : {TruncatedData, TornIndex, PositionPastTheEnd}) {
    SCOPED_TRACE(static_cast<int>(damage));
    rec_ = std::make_unique<SortRecorder>(state_.Path());
    ASSERT_EQ(OpenSortFiles(&rec_->Job()), 1);
    rec_->RecordJob(2, 1);
    SortFileState& files = rec_->State();
    switch (damage) {
      case TruncatedData:
        ASSERT_TRUE(SeekTempFile(files.DataFile, 20));
        ASSERT_TRUE(SetEndOfFile(files.DataFile));
        break;
      case TornIndex: {
        const BYTE odd[5] = {1, 2, 3, 4, 5};
        DWORD count = sizeof odd;
        ASSERT_TRUE(SeekTempFile(files.IndexFile, TempFileSize(files.IndexFile)));
        ASSERT_TRUE(WriteTempFile(files.IndexFile, odd, &count));
        break;
      }
      case PositionPastTheEnd: {
        const TagRecord wild{TagEndOfSection, 0, 0x7FFFFFF0u};
        DWORD count = sizeof wild;
        ASSERT_TRUE(SeekTempFile(files.IndexFile, TempFileSize(files.IndexFile)));
        ASSERT_TRUE(WriteTempFile(files.IndexFile, &wild, &count));
        break;
      }
    }
    Context()->Layout.FlagsWord = kLayoutReverseSheets;
    SortJobContext job{&files, &Context()->Layout, PrinterWrite, Context(), Context()};
    files.SortFlags |= SortRecording;
    EXPECT_EQ(FinishSortFiles(&job, PlaybackSortFiles), 0);
    EXPECT_TRUE(rec_->SortFilesLeft().empty());
  }
  EXPECT_EQ(Output().find("HEADER"), std::string::npos);
}

TEST_F(PlaybackTest, AFinishedJobLeavesNoSortFile) {
  ASSERT_EQ(OpenSortFiles(&rec_->Job()), 1);
  rec_->RecordJob(2, 1);
  EXPECT_EQ(rec_->SortFilesLeft().size(), 2u);
  Context()->Layout.FlagsWord = kLayoutReverseSheets;
  SortJobContext job{&rec_->State(), &Context()->Layout, PrinterWrite, Context(), Context()};
  EXPECT_EQ(FinishSortFiles(&job, PlaybackSortFiles), 1);
  EXPECT_TRUE(rec_->SortFilesLeft().empty());
  EXPECT_NE(Output().find("S1:0EP"), std::string::npos);
}

TEST_F(PlaybackTest, RangesAreCopiedWholeAcrossChunkBoundaries) {
  ASSERT_EQ(OpenSortFiles(&rec_->Job()), 1);
  rec_->Tag(TagJobHeader);
  std::string bytes(2 * kPlaybackChunk + 1, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  rec_->Out(bytes);
  const HANDLE data = rec_->State().DataFile;
  for (int64_t length : {int64_t{4096}, int64_t{4097}, int64_t{8193}}) {
    EXPECT_EQ(CopyDataRange(Context(), data, 0, length), 1);
  }
  EXPECT_EQ(CopyDataRange(Context(), data, 1, 8193), 0);  // past the end
  EXPECT_EQ(CopyDataRange(Context(), data, 5, 0), 1);
  EXPECT_EQ(Output(), bytes.substr(0, 4096) + bytes.substr(0, 4097) + bytes);
}

// A sink that takes whole records only.
struct RecordSink {
  std::vector<BYTE> bytes;
  static BOOL Take(ULONG_PTR user, const BYTE* data, DWORD count, DWORD* taken) {
    auto* sink = reinterpret_cast<RecordSink*>(user);
    DWORD at = 0;
    while (count - at >= 6) {
      uint32_t length = 0;
      std::memcpy(&length, data + at + 2, 4);
      if (uint64_t{length} + 6 > count - at) break;
      at += length + 6;
    }
    sink->bytes.insert(sink->bytes.end(), data, data + at);
    *taken = at;
    return TRUE;
  }
};

std::string DeviceRecord(uint16_t kind, const std::string& payload) {
  std::string r(6, '\0');
  std::memcpy(r.data(), &kind, 2);
  const uint32_t length = static_cast<uint32_t>(payload.size());
  std::memcpy(r.data() + 2, &length, 4);
  return r + payload;
}

TEST_F(PlaybackTest, DeviceRecordsCutByAChunkAreReassembledAndCheckedAgainstTheRange) {
  RecordSink keep;
  OutputSink sink{reinterpret_cast<ULONG_PTR>(&keep), RecordSink::Take};
  Context()->Job->Sink = &sink;
  Context()->Settings->LanguageWord |= 0x4000;
  ASSERT_EQ(OpenSortFiles(&rec_->Job()), 1);
  rec_->Tag(TagJobHeader);
  // The first record ends 3 bytes before the chunk's end: the second's head
  // is cut in two. The third is cut inside its payload.
  const std::string first = DeviceRecord(1, std::string(kPlaybackChunk - 9, 'x'));
  const std::string second = DeviceRecord(2, std::string(kPlaybackChunk, 'y'));
  const std::string third = DeviceRecord(3, "zz");
  const std::string all = first + second + third;
  rec_->Out(all);
  // A record whose length reaches past the range.
  std::string wild = DeviceRecord(4, "ab");
  wild[3] = '\x7F';
  rec_->Out(wild);
  const HANDLE data = rec_->State().DataFile;
  EXPECT_EQ(CopyDataRange(Context(), data, 0, static_cast<int64_t>(all.size())), 1);
  EXPECT_EQ(std::string(keep.bytes.begin(), keep.bytes.end()), all);
  EXPECT_EQ(CopyDataRange(Context(), data, static_cast<int64_t>(all.size()),
                          static_cast<int64_t>(wild.size())),
            0);
  EXPECT_EQ(keep.bytes.size(), all.size());
  Context()->Job->Sink = nullptr;
}

TEST_F(PlaybackTest, AWatermarkIsDefinedOnceAndUndefinedBeforeTheJobFooter) {
  ASSERT_EQ(OpenSortFiles(&rec_->Job()), 1);
  rec_->Tag(TagJobHeader);
  rec_->Out("HEADER");
  rec_->Tag(TagEndOfSection);
  for (int sheet = 0; sheet < 3; ++sheet) {
    rec_->Tag(TagSheet);
    rec_->Tag(TagPageHeader);
    rec_->Tag(TagEndOfSection);
    rec_->Tag(TagPageSetup);
    const PageSetupRecord setup = SortRecorder::Setup(100, 1);
    rec_->Out(std::string(reinterpret_cast<const char*>(&setup), sizeof setup));
    rec_->Tag(TagEndOfSection);
    rec_->Tag(TagSubpage);
    rec_->Tag(TagSubpageProperties);
    const SubpageProperties properties{0, 1, 0};
    rec_->Out(std::string(reinterpret_cast<const char*>(&properties), sizeof properties));
    rec_->Tag(TagEndOfSection);
    // The last sheet carries another watermark.
    const int32_t id = sheet == 2 ? 6 : 5;
    rec_->Tag(TagWatermarkHeader, id);
    rec_->Out("WMH" + std::to_string(id));
    rec_->Tag(TagEndOfSection);
    rec_->Tag(TagWatermarkFooter, id);
    rec_->Out("WMF" + std::to_string(id));
    rec_->Tag(TagEndOfSection);
    rec_->Tag(TagSubpageOrigin);
    WriteSubpageOriginRecord(&rec_->Job(), 0, 0, 0, 0);
    rec_->Tag(TagEndOfSection);
    rec_->Out("P" + std::to_string(sheet));
    rec_->Tag(TagEndOfSection);
    rec_->Tag(TagPageFooter);
    rec_->Out("EP");
    rec_->Tag(TagEndOfSection);
    rec_->Tag(TagEndOfSection);
  }
  rec_->Tag(TagJobFooter);
  rec_->Out("FOOTER");
  SortJobContext job = Playback(0, 1);
  ASSERT_EQ(PlaybackSortFiles(job), 1);
  const std::string out = Output();
  EXPECT_EQ(CountOf(out, "WMH5"), 1u);
  EXPECT_EQ(CountOf(out, "WMF5"), 1u);
  EXPECT_EQ(CountOf(out, "WMH6"), 1u);
  // The old one's footer comes before the new one's header.
  EXPECT_LT(out.find("WMH5"), out.find("P0"));
  EXPECT_LT(out.find("P1"), out.find("WMF5"));
  EXPECT_LT(out.find("WMF5"), out.find("WMH6"));
  EXPECT_NE(out.find("P2EPWMF6FOOTER"), std::string::npos);
}

TEST_F(PlaybackTest, ADroppedBlankIsNotPrinted) {
  ASSERT_EQ(OpenSortFiles(&rec_->Job()), 1);
  rec_->RecordJob(2, 1);
  SortJobContext job = Playback(0, 1);
  // Mark the second sheet's page dropped the way the blank-side pass does.
  SortFileState& files = rec_->State();
  const std::string recorded = rec_->Recorded();
  const SubpageProperties kept{0, 1, 0};
  const std::string keptBytes(reinterpret_cast<const char*>(&kept), sizeof kept);
  // The properties record is followed by the origin record (0, 0, 1, 2).
  const int32_t origin[4] = {0, 0, 1, 2};
  const std::string followed = keptBytes + std::string(reinterpret_cast<const char*>(origin), 16);
  const size_t second = recorded.find(followed, recorded.find("S0:0"));
  ASSERT_NE(second, std::string::npos);
  const SubpageProperties dropped{0, 0, 1};
  const int64_t at = static_cast<int64_t>(second);
  ASSERT_TRUE(SeekTempFile(files.DataFile, at));
  DWORD count = sizeof dropped;
  ASSERT_TRUE(WriteTempFile(files.DataFile, &dropped, &count));
  ASSERT_EQ(PlaybackSortFiles(job), 1);
  const std::string out = Output();
  EXPECT_NE(out.find("S0:0"), std::string::npos);
  EXPECT_EQ(out.find("S1:0"), std::string::npos);
  EXPECT_NE(out.find("FOOTER"), std::string::npos);
}

TEST_F(PlaybackTest, AnOriginIsItsNewCellPlusTheShiftsOfItsPlace) {
  ASSERT_EQ(OpenSortFiles(&rec_->Job()), 1);
  // The recorded inset is not read back: the sheet's printable area is.
  rec_->Layout().CellInsetX = 50;
  rec_->Layout().CellInsetY = 60;
  rec_->Tag(TagJobHeader);
  ASSERT_EQ(WriteSubpageOriginRecord(&rec_->Job(), 0, 0, 1, 2), 1);
  PageSetupRecord setup = SortRecorder::Setup(100, 2);
  setup.CellTable[0][1][0] = 100;
  setup.CellTable[0][1][1] = 50;
  setup.SideShift[0] = 3;
  setup.SideShift[1] = 4;
  setup.PrintableLeft = 5;
  setup.PrintableTop = 6;
  struct Case {
    LONG gutter, orientation;
    int side;
    LONG x, y;
  } cases[] = {
      {0, 1, 1, 107, 58},   // cell 1 + side shift + printable offset - correction
      {40, 1, 1, 107, 78},  // half the centre offset across a portrait fold
      {40, 2, -1, 87, 58},  // and along a landscape one, on the other side
  };
  std::string expected;
  for (const Case& c : cases) {
    Context()->Layout.Sheet.Gutter = c.gutter;
    setup.Orientation = c.orientation;
    EXPECT_EQ(
        ReplaySubpageOrigin(Context(), rec_->State().DataFile, 2, 0, 32, 1, 0, 0, c.side, setup),
        1);
    expected +=
        std::string{'\xD0', static_cast<char>(c.x), static_cast<char>(c.y), '\xF8', '\x2A', '\x75'};
  }
  // On a duplex sheet the third page is the back's first cell, on the
  // back's own grid.
  Context()->Layout.Sheet.Gutter = 0;
  setup.Orientation = 1;
  setup.Duplex = 2;
  setup.CellTable[1][0][0] = 200;
  setup.CellTable[1][0][1] = 70;
  EXPECT_EQ(ReplaySubpageOrigin(Context(), rec_->State().DataFile, 3, 0, 32, 1, 0, 0, 1, setup), 1);
  expected += std::string{'\xD0', static_cast<char>(207), static_cast<char>(78), '\xF8', '\x2A',
                          '\x75'};
  // A record cut short is refused.
  EXPECT_EQ(ReplaySubpageOrigin(Context(), rec_->State().DataFile, 2, 0, 31, 1, 0, 0, 1, setup), 0);
  FlushJobWriter(Context());
  EXPECT_EQ(Output(), expected);
}

// The shift pair of the record is what the page's place held beyond its
// cell when it was recorded; with the layout's side shifts on, it moves the
// page on both axes, the other way on a side the sort marked +1.
TEST_F(PlaybackTest, TheShiftPairMovesBothAxesAndTurnsWithTheSide) {
  ASSERT_EQ(OpenSortFiles(&rec_->Job()), 1);
  rec_->Tag(TagJobHeader);
  ASSERT_EQ(WriteSubpageOriginRecord(&rec_->Job(), 0, 0, 1, 2, 7, -9), 1);
  PageSetupRecord setup = SortRecorder::Setup(100, 2);
  setup.CellTable[0][0][0] = 100;
  setup.CellTable[0][0][1] = 50;
  struct Case {
    LONG frontShift;
    int side;
    LONG x, y;
  } cases[] = {
      {0, -1, 99, 48},    // no side shifts: the pair is not read
      {83, -1, 106, 39},  // cell + pair - correction
      {83, 0, 106, 39},   // an unmarked side counts as -1
      {83, 1, 92, 57},    // the pair turned round
  };
  std::string expected;
  for (const Case& c : cases) {
    Context()->Layout.Sheet.FrontShift[0] = c.frontShift;
    EXPECT_EQ(
        ReplaySubpageOrigin(Context(), rec_->State().DataFile, 1, 0, 32, 1, 0, 0, c.side, setup),
        1);
    expected +=
        std::string{'\xD0', static_cast<char>(c.x), static_cast<char>(c.y), '\xF8', '\x2A', '\x75'};
  }
  FlushJobWriter(Context());
  EXPECT_EQ(Output(), expected);
}

// The job's own hooks: a recorded job whose index is torn fails its EndDoc
// instead of being reported printed, and leaves no sort file.
class PlaybackEndDocTest : public JobPrinterTest {};

// Each kind of damage done to the sort files of a recording job: the job's
// end reports failure, nothing faults, and no sort file is left.
TEST_F(PlaybackEndDocTest, DamagedSortFilesFailTheEndOfTheDocument) {
  struct Case {
    const char* name;
    std::vector<TagRecord> records;  // appended to the index
    bool atDataEnd;                  // their positions the data file's end
    size_t tornBytes;                // then this many bytes of a record
    bool badSetup = false;           // the side's setup given 99 pages a side
  };
  const Case cases[] = {
      {"a torn last record", {{TagJobHeader, 0, 0}}, true, 5},
      {"a position past the data file", {{TagEndOfSection, 0, 0x7FFFFFF0u}}, false, 0},
      {"a position going back", {{TagEndOfSection, 0, 1}}, false, 0},
      {"a page setup of no use", {}, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    job_ = DrvSplStartDoc(printer_, 1);
    ASSERT_NE(job_, nullptr);
    ASSERT_TRUE(SendSnapshot(kLayoutReverseSheets));
    ASSERT_TRUE(SendSettings());
    ASSERT_TRUE(SendName(u"Doc"));
    ASSERT_TRUE(DrvSplStartPage(job_));
    SortFileState* files = Context()->SortFiles;
    ASSERT_NE(files, nullptr);
    ASSERT_NE(files->SortFlags & SortRecording, 0);
    const int64_t end = TempFileSize(files->DataFile);
    ASSERT_GT(end, 0);
    ASSERT_TRUE(SeekTempFile(files->IndexFile, TempFileSize(files->IndexFile)));
    for (TagRecord record : c.records) {
      if (c.atDataEnd) record.Position = static_cast<uint32_t>(end);
      DWORD count = sizeof record;
      ASSERT_TRUE(WriteTempFile(files->IndexFile, &record, &count));
    }
    if (c.badSetup) {
      // The setup record follows the first page-setup tag.
      ASSERT_TRUE(SeekTempFile(files->IndexFile, 0));
      TagRecord record{};
      DWORD count = sizeof record;
      while (ReadTempFile(files->IndexFile, &record, &count) && record.TagType != TagPageSetup)
        count = sizeof record;
      ASSERT_EQ(record.TagType, TagPageSetup);
      const int64_t at = int64_t{record.Position} + offsetof(PageSetupRecord, PagesPerSide);
      ASSERT_TRUE(SeekTempFile(files->DataFile, at));
      const LONG pages = 99;
      count = sizeof pages;
      ASSERT_TRUE(WriteTempFile(files->DataFile, &pages, &count));
      ASSERT_TRUE(SeekTempFile(files->DataFile, end));
      ASSERT_TRUE(SeekTempFile(files->IndexFile, TempFileSize(files->IndexFile)));
    }
    if (c.tornBytes != 0) {
      const BYTE torn[sizeof(TagRecord)] = {1, 2, 3, 4, 5};
      DWORD count = static_cast<DWORD>(c.tornBytes);
      ASSERT_TRUE(WriteTempFile(files->IndexFile, torn, &count));
    }
    ASSERT_TRUE(DrvSplEndPage(job_));
    EXPECT_FALSE(DrvSplEndDoc(job_));
    DrvSplClose(job_);
    job_ = nullptr;
    SortRecorder look(state_.Path());
    EXPECT_TRUE(look.SortFilesLeft().empty());
  }
}

TEST(PlaybackCreep, CreepOffsetFromItsPackedValue) {
  struct Case {
    DWORD packed;
    int sheets, resolution;
    LONG expected;
  } cases[] = {
      {(72u << 16) | 0xFFFEu, 5, 600, 2 * 4 * 600 / 72},  // grows with the sheets
      {(72u << 16) | 3u, 5, 600, 3 * 600 / 72},
      {0xFFFFu, 3, 720, 2},  // unit 0 means 720 per inch
      {72u << 16, 9, 600, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CreepOffset(c.packed, c.sheets, c.resolution), c.expected);
}

}  // namespace
