/*
 * Checks how a recorded print job is reordered before playback. A helper records a small synthetic
 * job whose logical pages are readable markers, and the tests either sort and write it in one call
 * or load it as a tag tree, run passes on that tree and inspect the nodes. Written output is
 * reduced to its markers, so an expected order reads as a plain string. The pure index maps are
 * checked first, then whole modes, then blank removal, paper matching, covers and failure.
 * Recording must finish before a load or sort, and node pointers stay valid only while their
 * document and its nodes live.
 */
#include "jobproc/sort/sort_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "jobproc/support/sort_recorder.h"

namespace {

// Sink handed to SortDataCopier: `out` must point to a std::string, and returning 1 reports the
// write as done. Lengths are explicit, so zero bytes inside binary records survive.
int AppendTo(void* out, const BYTE* data, DWORD count) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), count);
  return 1;
}

// Copies the raw object representation, padding included, so T must be trivially copyable.
template <typename T>
std::string Bytes(const T& record) {
  std::string bytes(sizeof record, '\0');
  std::memcpy(bytes.data(), &record, sizeof record);
  return bytes;
}

// Walks the tree depth first, parent before children, so hits come out in document order. A hit
// does not stop the descent. The pointers are borrowed from the tree, and `out` is appended to,
// not cleared.
template <typename T>
void Collect(CTag* node, std::vector<T*>& out) {
  if (auto* hit = dynamic_cast<T*>(node)) out.push_back(hit);
  if (auto* container = dynamic_cast<CContainerTag*>(node))
    for (auto& child : container->Children) Collect(child.get(), out);
}

// A job of logical pages "[P<n>]" (or "[B]", a blank that fills a cell) on
// sheets of `pagesPerSheet` physical pages with `pagesPerSide` cells each.
class SortedJob {
 public:
  // Writes the whole tag stream in nested order: job header, then per sheet its sides, and per
  // side a setup, its cells and a footer. Checks here use EXPECT because ASSERT returns from the
  // function, which a constructor does not allow.
  SortedJob(const std::vector<std::string>& pages, int pagesPerSide, int pagesPerSheet,
            DWORD sortWord, LONG duplex = 1) {
    rec.Layout().FlagsWord = sortWord;
    rec.Layout().Setup.Duplex = duplex;
    pagesPerSide_ = pagesPerSide;
    EXPECT_EQ(OpenSortFiles(&rec.Job()), 1);
    rec.Out("DIRECT");
    rec.Tag(TagJobHeader);
    rec.Out("HEADER");
    rec.Tag(TagEndOfSection);
    // Cells per sheet, which is also the loop's step. Nine pages at 2 x 2 give sheets starting at
    // 0, 4 and 8, and the last one gets three blank cells.
    const size_t perSheet = static_cast<size_t>(pagesPerSide * pagesPerSheet);
    for (size_t first = 0; first < pages.size(); first += perSheet) {
      rec.Tag(TagSheet);
      for (int side = 0; side < pagesPerSheet; ++side) {
        rec.Tag(TagPageHeader);
        rec.Tag(TagEndOfSection);
        rec.Tag(TagPageSetup);
        PageSetupRecord setup = SortRecorder::Setup(7, pagesPerSide);
        setup.Duplex = duplex;
        // A different number for each side lets a test tell whose page setup it is looking at.
        // With one cell a side and one side a sheet, the pages get 1, 2, 3 and so on.
        setup.Orientation = static_cast<LONG>(first + static_cast<size_t>(side) + 1);
        rec.Out(Bytes(setup));
        rec.Tag(TagEndOfSection);
        for (int k = 0; k < pagesPerSide; ++k) {
          // Position in `pages` of cell k on this side; past the end the cell is recorded as a
          // blank.
          const size_t at = first + static_cast<size_t>(side * pagesPerSide + k);
          const std::string marker = at < pages.size() ? pages[at] : "[B]";
          rec.Tag(TagSubpage);
          rec.Tag(TagSubpageProperties);
          // The middle field is 0 for a blank and 1 for a page with content, so a "[B]" passed in
          // by a test and a padding cell are recorded alike.
          rec.Out(Bytes(SubpageProperties{0, marker == "[B]" ? 0 : 1, 0}));
          rec.Tag(TagEndOfSection);
          rec.Tag(TagSubpageOrigin);
          WriteSubpageOriginRecord(&rec.Job(), k, 0, 0, 0);
          rec.Tag(TagEndOfSection);
          rec.Out(marker);
          rec.Tag(TagEndOfSection);
        }
        rec.Tag(TagPageFooter);
        rec.Out("EP");
        rec.Tag(TagEndOfSection);
      }
      rec.Tag(TagEndOfSection);
    }
    rec.Tag(TagJobFooter);
    rec.Out("FOOTER");
  }

  // The result points into this object and takes the insert kinds as they are now, so set
  // `settings`, `coverKind` and `trailerKind` before calling, and do not let it outlive the job.
  SortEngineJob Engine() { return {&rec.Job(), &settings, coverKind, trailerKind}; }
  HANDLE Data() { return rec.State().DataFile; }

  // The document loaded without sorting it.
  std::unique_ptr<CSortDoc> Load(int sheetsPerBundle) {
    // Each call builds a new tree from the recorded files, so reordering one document leaves the
    // next load in recorded order.
    auto doc =
        std::make_unique<CSortDoc>(rec.State().SortSheetCount, pagesPerSide_, sheetsPerBundle);
    EXPECT_EQ(LoadTagIndex(*doc, rec.State().IndexFile, rec.State().DataFile), 1);
    return doc;
  }

  // The markers of the written document, in order.
  static std::vector<std::string> Markers(const std::string& out) {
    // Picks out only the bracketed markers; the header, footer and setup bytes around them are
    // skipped.
    std::vector<std::string> found;
    static const std::regex marker(R"(\[(P\d+|B)\])");
    for (std::sregex_iterator it(out.begin(), out.end(), marker), end; it != end; ++it)
      found.push_back(it->str());
    return found;
  }

  std::vector<std::string> Sort() {
    std::string out;
    SortDataCopier copier(Data(), &AppendTo, &out);
    EXPECT_EQ(SortAndWriteJob(Engine(), rec.State().SortSheetCount, pagesPerSide_, copier), 1);
    return Markers(out);
  }

  static std::vector<std::string> Written(CSortDoc& doc, HANDLE data) {
    std::string out;
    SortDataCopier copier(data, &AppendTo, &out);
    EXPECT_EQ(doc.Write(copier), 1);
    return Markers(out);
  }

  SortRecorder rec;
  DriverDevmode settings{};
  LONG coverKind = 0;
  LONG trailerKind = 0;

 private:
  int pagesPerSide_ = 1;
};

std::vector<std::string> Pages(int count) {
  std::vector<std::string> pages;
  for (int p = 1; p <= count; ++p) pages.push_back("[P" + std::to_string(p) + "]");
  return pages;
}

// Turns an expected string such as "[P2][P1]" into the same list the output is reduced to, so a
// failure shows the differing element.
std::vector<std::string> Split(const std::string& text) {
  return SortedJob::Markers(text);
}

// A map gives the position an element moves to, not the one it comes from. MapShuffle on six sends
// element 1 to 2 and element 3 to 1, so P1 to P6 become P1 P4 P2 P5 P3 P6. For an odd count a map
// may point past the end, as the 5 in the five-element row does.
TEST(SortEngineTest, IndexMapsGiveTheirPermutations) {
  struct Case {
    SortIndexMap map;
    int n;
    std::vector<int> expected;
  } cases[] = {
      {MapBooklet, 8, {0, 2, 4, 6, 7, 5, 3, 1}},
      {MapShuffle, 6, {0, 2, 4, 1, 3, 5}},
      {MapShuffle, 5, {0, 2, 1, 3, 5}},
      {MapReverse, 3, {2, 1, 0}},
      {MapReverseFirstHalf, 2, {1, 0}},
      {MapReverseFirstHalf, 4, {1, 0, 2, 3}},
      {MapReverseSecondHalf, 6, {0, 1, 2, 5, 4, 3}},
      {MapSwapPairs, 4, {1, 0, 3, 2}},
      {MapSwapPairsInFours, 6, {1, 0, 3, 2, 5, 4}},
      {MapRotate1, 3, {1, 2, 0}},
      {MapRotate2, 3, {2, 0, 1}},
      {MapRotateBack1, 3, {2, 0, 1}},
      {MapFourCycle, 4, {3, 0, 1, 2}},
      {MapFourCycle, 5, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    std::vector<int> got;
    for (int i = 0; i < c.n; ++i) got.push_back(c.map(i, c.n));
    EXPECT_EQ(got, c.expected) << "n=" << c.n;
  }
  // Only the low 16 bits of the index count: 0x10005 is taken as 5, whose partner is 4.
  EXPECT_EQ(MapSwapPairsInFours(0x10005, 0), 4);
}

// In the booklet of 4, the map first gives P1 P4 P2 P3, and swapping the cells of the first side
// then puts P4 before P1. In the reversed duplex row, turning the sheets round gives P3 P4 P1 P2,
// and turning the sides round as well gives P4 P3 P2 P1.
TEST(SortEngineTest, EachModeWritesItsPagesInPrintingOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    int pagesPerSide;
    int pagesPerSheet;
    DWORD sortWord;
    LONG duplex;
    std::string expected;
  } cases[] = {
      {"booklet of 4", Pages(4), 2, 2, 1, 2, "[P4][P1][P2][P3]"},
      {"booklet of 8", Pages(8), 2, 2, 1, 2, "[P8][P1][P2][P7][P6][P3][P4][P5]"},
      // Nine pages are padded to twelve by blank cells at the end.
      {"booklet of 9", Pages(9), 2, 2, 1, 2, "[B][P1][P2][B][B][P3][P4][P9][P8][P5][P6][P7]"},
      {"reverse simplex", Pages(3), 1, 1, kLayoutReverseSheets, 1, "[P3][P2][P1]"},
      {"reverse duplex", Pages(4), 1, 2, kLayoutReverseSheets | kLayoutReverseSides, 2,
       "[P4][P3][P2][P1]"},
      {"cut and stack", Pages(6), 2, 1, 3, 1, "[P1][P4][P2][P5][P3][P6]"},
      {"no mode", Pages(3), 1, 1, 0, 1, "[P1][P2][P3]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SortedJob job(c.pages, c.pagesPerSide, c.pagesPerSheet, c.sortWord, c.duplex);
    ASSERT_TRUE(job.rec.Ok());
    EXPECT_EQ(job.Sort(), Split(c.expected));
  }
}

// With one sheet to a signature, pages 1 to 4 and 5 to 8 are each folded as a booklet of 4, where
// a single booklet would pair P8 with P1.
TEST(SortEngineTest, SignatureBookletsFoldEachBundleOnItsOwn) {
  SortedJob job(Pages(8), 2, 2, 4, 2);
  job.settings.SignatureSheets = 1;
  EXPECT_EQ(job.Sort(), Split("[P4][P1][P2][P3][P8][P5][P6][P7]"));
}

TEST(SortEngineTest, BookletMarksSheetsMirroredAndSidesAlternating) {
  SortedJob job(Pages(8), 2, 2, 1, 2);
  auto doc = job.Load(2);
  RunSortPasses(job.Engine(), *doc);
  std::vector<CSheet*> sheets;
  std::vector<CSide*> sides;
  Collect(doc.get(), sheets);
  Collect(doc.get(), sides);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[0]->Value, 1);
  EXPECT_EQ(sheets[1]->Value, 0);
  // A CSide here is one cell, not a physical side: two sheets of two sides with two cells each
  // make eight.
  ASSERT_EQ(sides.size(), 8u);
  for (size_t s = 0; s < sides.size(); ++s) EXPECT_EQ(sides[s]->Value, s % 2 ? 1 : -1) << s;
}

// Bit 0x1 marks the page that opens a bundle and 0x2 the one that closes it. The reversed job
// still has 0x1 first, so the marks follow the final order, not the recorded one. Eight logical
// pages at two a side give four flags.
TEST(SortEngineTest, PageSetMarksOpenAndCloseEachBundleAfterReordering) {
  struct Case {
    const char* name;
    DWORD sortWord;
    int signature;
    std::vector<int32_t> flags;
  } cases[] = {
      {"booklet", 1, 0, {0x1, 0, 0, 0x2}},
      {"signatures of one sheet", 4, 1, {0x1, 0x2, 0x1, 0x2}},
      {"reversed duplex", kLayoutReverseSheets | kLayoutReverseSides, 0, {0x1, 0, 0, 0x2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SortedJob job(Pages(8), 2, 2, c.sortWord, 2);
    job.settings.SignatureSheets = static_cast<BYTE>(c.signature);
    auto doc = job.Load(c.signature > 0 ? c.signature : 2);
    RunSortPasses(job.Engine(), *doc);
    std::vector<CPage*> pages;
    Collect(doc.get(), pages);
    std::vector<int32_t> flags;
    for (CPage* page : pages) flags.push_back(page->SetFlags);
    EXPECT_EQ(flags, c.flags);
  }
}

TEST(SortEngineTest, BlankSidesAtTheEndAreMovedAndTheirSheetsRemoved) {
  SortedJob job({"[P1]", "[P2]", "[B]"}, 1, 1, 0, 1);
  auto doc = job.Load(3);
  MoveBlankSides(*doc, job.Data(), 1, LevelSideList - 1, 0, true);
  std::vector<CPage*> pages;
  Collect(doc.get(), pages);
  ASSERT_EQ(pages.size(), 3u);
  // The blank took the place of the last printed side, then of the one
  // before it; the page setups it met lent it their orientation block.
  EXPECT_EQ(SortedJob::Written(*doc, job.Data()), Split("[B][P1][P2]"));
  ASSERT_NE(pages[2]->PrivateSetup->SetupRecord, nullptr);
  EXPECT_EQ(pages[2]->PrivateSetup->SetupRecord->Orientation, 2);
  // The blank now leads the document, and its sheet is dropped from there too, leaving the printed
  // pages in order.
  RemoveBlankSheets(job.Data(), *doc, LevelSheetList, false, false);
  EXPECT_EQ(SortedJob::Written(*doc, job.Data()), Split("[P1][P2]"));
}

TEST(SortEngineTest, ABlankWithNothingPrintedBeforeItStaysAndIsDropped) {
  SortedJob job({"[B]", "[B]"}, 1, 1, 0, 1);
  auto doc = job.Load(2);
  MoveBlankSides(*doc, job.Data(), 2, LevelSideList - 1, 0, true);
  std::vector<CSubPage*> subpages;
  Collect(doc.get(), subpages);
  ASSERT_EQ(subpages.size(), 2u);
  for (CSubPage* subpage : subpages) {
    ASSERT_NE(subpage->PrivateProperties->PropertiesRecord, nullptr);
    EXPECT_EQ(subpage->PrivateProperties->PropertiesRecord->DropMark, 1);
  }
  EXPECT_FALSE(HasKeptSubpage(doc.get()));
  // With no subpage kept anywhere, this call still leaves one sheet: two blanks were recorded and
  // one is written.
  RemoveBlankSheets(job.Data(), *doc, LevelSheetList, false, true);
  EXPECT_EQ(SortedJob::Written(*doc, job.Data()), Split("[B]"));
}

TEST(SortEngineTest, StrictMatchingRefusesAnotherPaper) {
  SortedJob job({"[P1]", "[B]"}, 1, 1, 0, 1);
  auto doc = job.Load(2);
  std::vector<CPage*> pages;
  Collect(doc.get(), pages);
  ASSERT_EQ(pages.size(), 2u);
  // The record has to be read from the data file first; the next line writes through the pointer
  // this fills in.
  ASSERT_NE(LoadPageSetupRecord(*pages[0]->PrivateSetup, job.Data()), nullptr);
  pages[0]->PrivateSetup->SetupRecord->PaperId = 8;
  EXPECT_EQ(MatchAndCopyPageSetup(job.Data(), pages[0]->PrivateSetup.get(),
                                  pages[1]->PrivateSetup.get(), true),
            0);
  // The blank would normally swap places with P1, but the differing paper blocks the move and the
  // order stays as recorded.
  MoveBlankSides(*doc, job.Data(), 2, LevelSideList - 1, 0, true);
  EXPECT_EQ(SortedJob::Written(*doc, job.Data()), Split("[P1][B]"));
  EXPECT_EQ(MatchAndCopyPageSetup(job.Data(), pages[0]->PrivateSetup.get(),
                                  pages[1]->PrivateSetup.get(), false),
            1);
}

TEST(SortEngineTest, TheBlankSidePassRunsFromTheSortWordBeforeTheMode) {
  // A trailing insert kind whose pattern looks at the last two positions.
  SortedJob job({"[P1]", "[P2]", "[B]"}, 1, 1, kLayoutBlankSidePass, 1);
  job.trailerKind = 6;
  EXPECT_EQ(job.Sort(), Split("[P1][P2]"));
  // Without a trailing insert the blank stays.
  SortedJob plain({"[P1]", "[P2]", "[B]"}, 1, 1, kLayoutBlankSidePass, 1);
  EXPECT_EQ(plain.Sort(), Split("[P1][P2][B]"));
}

// The cover is recorded last and moved to the front, unless `binder` is 1, which leaves it at the
// back in mode 9. A duplex job moves the whole sheet, so P3 and P4 travel together. In mode 11 the
// first sheet becomes the back cover with its sides swapped, giving P2 before P1. A page value of
// 1 marks a cover page.
TEST(SortEngineTest, CoverModesMoveTheCoverAndMarkItsSheet) {
  constexpr WORD kCover = 0x1000;
  struct Case {
    const char* name;
    DWORD mode;
    WORD coverWord;
    WORD binder;
    int pagesPerSheet;
    LONG duplex;
    int coverMode;
    std::string expected;
    std::vector<int32_t> pageValues;
  } cases[] = {
      {"no cover", 9, 0, 0, 1, 1, 0, "[P1][P2][P3]", {0, 0, 0}},
      {"simplex cover", 9, kCover, 0, 1, 1, 1, "[P3][P1][P2]", {1, 0, 0}},
      {"simplex cover at the back", 9, kCover, 1, 1, 1, 1, "[P1][P2][P3]", {0, 0, 1}},
      {"duplex cover", 9, kCover | 0x200, 0, 2, 2, 2, "[P3][P4][P1][P2]", {1, 1, 0, 0}},
      {"mode 11 without cover", 11, 0, 1, 2, 2, 0, "[P1][P2][P3][P4]", {0, 0, 0, 0}},
      {"mode 11 cover at the back", 11, kCover, 1, 2, 2, 1, "[P3][P4][P2][P1]", {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three single-sided sheets or two full double-sided ones, so no padding blanks enter the
    // expected order.
    const int pages = c.pagesPerSheet == 1 ? 3 : 4;
    SortedJob job(Pages(pages), 1, c.pagesPerSheet, c.mode, c.duplex);
    job.settings.CoverWordA = c.coverWord;
    job.settings.BinderOptionBits = c.binder;
    EXPECT_EQ(GetCoverMode(job.Engine(), static_cast<int>(c.mode)), c.coverMode);
    EXPECT_EQ(job.Sort(), Split(c.expected));
    // Sort() worked on a document of its own, so the passes run again on a fresh load to read the
    // page values.
    auto doc = job.Load(pages);
    RunSortPasses(job.Engine(), *doc);
    std::vector<CPage*> found;
    Collect(doc.get(), found);
    std::vector<int32_t> values;
    for (CPage* page : found) values.push_back(page->Value);
    EXPECT_EQ(values, c.pageValues);
  }
}

TEST(SortEngineTest, AnOddCountEndsEveryWalk) {
  // Five sides through the booklet map (0, 2, 5, 3, 1): the walk from 1
  // swaps 1 and 2, then leaves the range; the walk from 4 meets 1, visited.
  SortedJob job(Pages(5), 1, 1, 0, 1);
  auto doc = job.Load(5);
  CSortEngine engine(*doc);
  engine.ApplyToAll(2, 5, MapBooklet, OpSwap);
  EXPECT_EQ(SortedJob::Written(*doc, job.Data()), Split("[P1][P3][P2][P4][P5]"));
}

// The second half is overwritten by a copy of the first, so P2 is not written at all.
TEST(SortEngineTest, ACopiedSideListShowsTheFirstHalfTwice) {
  SortedJob job(Pages(2), 2, 1, 2, 1);
  EXPECT_EQ(job.Sort(), Split("[P1][P1]"));
}

// The sort files are never opened here, so the load fails, the result is 0 and not a byte reaches
// the sink.
TEST(SortEngineTest, AJobThatCannotBeLoadedWritesNothing) {
  SortRecorder rec;
  std::string out;
  SortDataCopier copier(nullptr, &AppendTo, &out);
  SortEngineJob job{&rec.Job(), nullptr, 0, 0};
  EXPECT_EQ(SortAndWriteJob(job, 1, 1, copier), 0);
  EXPECT_TRUE(out.empty());
}

}  // namespace
