/*
 * Checks the tree that LoadTagIndex builds from a sort job's index and data files, and what that
 * tree writes back. Input comes either from a job recorded and reloaded through LoadedJob, or from
 * HandMadeSortFiles when the index has to be damaged or unusual. Nodes hold ranges of the data
 * file, not its bytes, so the file must stay open while a tree is written or a record is first
 * read. Shape turns a tree into text for comparison, and Collect gathers its nodes by class.
 */
#include "jobproc/sort/sort_tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jobproc/support/sort_recorder.h"
#include "winplat/privatefile.h"

namespace {

// The tree as text: class names (up to their first blank), "_" for an empty
// slot in use, children in brackets.
std::string Shape(const CTag* node) {
  if (node == nullptr) return "_";
  std::string name = node->GetName();
  // Names can carry details after a blank, as in "CSubPage (3)"; cutting there keeps shapes
  // independent of them. Without a blank, find gives npos and the whole name stays.
  name = name.substr(0, name.find(' '));
  auto* container = dynamic_cast<const CContainerTag*>(node);
  if (container == nullptr) return name;
  name += "[";
  for (int i = 0; i < container->Count; ++i) {
    if (i > 0) name += ",";
    name += Shape(container->GetChild(i));
  }
  return name + "]";
}

int AppendTo(void* out, const BYTE* data, DWORD count) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), count);
  return 1;
}

std::string WriteTree(CTag& node, HANDLE data) {
  std::string out;
  SortDataCopier copier(data, &AppendTo, &out);
  EXPECT_EQ(node.Write(copier), 1);
  return out;
}

template <typename T>
void Collect(CTag* node, std::vector<T*>& out) {
  // The node comes before its children, so the results are in document order. An empty slot passes
  // a null pointer, on which both casts give null, so it is skipped. The tree keeps ownership of
  // what is collected.
  if (auto* hit = dynamic_cast<T*>(node)) out.push_back(hit);
  if (auto* container = dynamic_cast<CContainerTag*>(node))
    for (auto& child : container->Children) Collect(child.get(), out);
}

// Sort files written byte by byte, for damaged and hand-made indexes.
class HandMadeSortFiles {
 public:
  // Records go to disk as they lie in memory, so TagRecord must have the layout of the index file.
  // The tail adds loose bytes after them to imitate a torn record.
  HandMadeSortFiles(const std::vector<TagRecord>& records, const std::string& data,
                    const std::string& indexTail = "") {
    std::string index(records.size() * sizeof(TagRecord), '\0');
    // An empty vector may return a null data pointer, which memcpy must not be given.
    if (!records.empty()) std::memcpy(index.data(), records.data(), index.size());
    index += indexTail;
    index_ = Make("index.srt", index);
    data_ = Make("data.srt", data);
  }
  // The handles are closed here, before the spooler_ member with the folder is destroyed.
  ~HandMadeSortFiles() {
    CloseHandle(index_);
    CloseHandle(data_);
  }
  HANDLE Index() const { return index_; }
  HANDLE Data() const { return data_; }

 private:
  HANDLE Make(const char* name, const std::string& bytes) {
    const std::string path = (spooler_.Path() / name).string();
    std::u16string wide(path.begin(), path.end());
    HANDLE file = CreatePrivateFileW(wide.c_str());
    DWORD done = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    return file;
  }
  TempSpoolerState spooler_;
  HANDLE index_ = nullptr;
  HANDLE data_ = nullptr;
};

// A job recorded, then loaded back into a document.
struct LoadedJob {
  // The order matters: the sheet count that sizes the document is known only after recording, and
  // the load needs both files still open. A constructor cannot use ASSERT, so the outcome is kept
  // in loaded for the test to check.
  LoadedJob(int sheets, LONG pagesPerSide, int sheetsPerBundle) {
    EXPECT_EQ(OpenSortFiles(&rec.Job()), 1);
    rec.RecordJob(sheets, pagesPerSide);
    doc = std::make_unique<CSortDoc>(rec.State().SortSheetCount, pagesPerSide, sheetsPerBundle);
    loaded = LoadTagIndex(*doc, rec.State().IndexFile, rec.State().DataFile);
  }
  SortRecorder rec;
  std::unique_ptr<CSortDoc> doc;
  int loaded = 0;
};

// Must stay above OneSidePage, which is built from it during the same start-up initialization.
const std::string OneSubpage = "CSubPage[CHdr,CProperties,COffset,CTag]";
const std::string OneSidePage = "CPage[CTag,CPSI,CSideList[CSide[_," + OneSubpage + "]],CTag]";

TEST(SortTagsTest, TheTreeOfASmallJobMirrorsItsSheetsAndPages) {
  struct Case {
    int sheets;
    LONG pagesPerSide;
    int sheetsPerBundle;
    std::string shape;
  } cases[] = {
      {2, -1, 2,
       "CSortDoc[CTag,_,CBundleList[CSheetList[CSheet[" + OneSidePage + "],CSheet[" + OneSidePage +
           "]]],CJobFtr]"},
      {2, -1, 1,
       "CSortDoc[CTag,_,CBundleList[CSheetList[CSheet[" + OneSidePage + "]],CSheetList[CSheet[" +
           OneSidePage + "]]],CJobFtr]"},
      // Four pages per side: two subpages in each half of the side.
      {1, 4, 1,
       "CSortDoc[CTag,_,CBundleList[CSheetList[CSheet[CPage[CTag,CPSI,CSideList[CSide[_," +
           OneSubpage + "," + OneSubpage + "],CSide[_," + OneSubpage + "," + OneSubpage +
           "]],CTag]]]],CJobFtr]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    LoadedJob job(c.sheets, c.pagesPerSide, c.sheetsPerBundle);
    ASSERT_TRUE(job.rec.Ok());
    ASSERT_EQ(job.loaded, 1);
    EXPECT_EQ(Shape(job.doc.get()), c.shape);
    std::vector<CSide*> sides;
    Collect(job.doc.get(), sides);
    ASSERT_FALSE(sides.empty());
    // The first slot of a side stays empty here and the subpages follow: four pages put two
    // subpages in each half, so 1 + 2 = 3, otherwise 1 + 1 = 2.
    EXPECT_EQ(sides[0]->Capacity(), c.pagesPerSide == 4 ? 3 : 2);
    EXPECT_EQ(sides[0]->Level, LevelSide);
    EXPECT_EQ(sides[0]->Parent->Level, LevelSideList);
  }
}

TEST(SortTagsTest, ARecordedJobLoadedBackWritesWhatWasRecorded) {
  LoadedJob job(3, 4, 2);
  ASSERT_TRUE(job.rec.Ok());
  ASSERT_EQ(job.loaded, 1);
  // Three sheets of four pages give 12 subpages with 4 bytes of page content each. DataSize leaves
  // those 48 bytes out, although Write does copy them.
  const std::string& recorded = job.rec.Recorded();
  // What follows the last tag belongs to no node.
  const std::string whole = recorded.substr(0, recorded.size() - std::strlen("FOOTER"));
  // Leaves cover everything but the page content ("S<sheet>:<k>", between
  // the children of a subpage).
  EXPECT_EQ(job.doc->DataSize(-1), static_cast<int64_t>(whole.size() - 12 * 4));

  // Written back, only the subpage properties stay behind.
  std::vector<CProperties*> properties;
  Collect(job.doc.get(), properties);
  ASSERT_EQ(properties.size(), 12u);
  std::string expected = whole;
  // Erases from the back so that the offsets still to come stay valid. Removing 12 bytes at 100
  // first would shift a record at 200 to 188.
  for (auto it = properties.rbegin(); it != properties.rend(); ++it) {
    ASSERT_EQ((*it)->Length, 12);
    expected.erase(static_cast<size_t>((*it)->Offset), 12);
  }
  EXPECT_EQ(WriteTree(*job.doc, job.rec.State().DataFile), expected);

  std::vector<CPSI*> setups;
  Collect(job.doc.get(), setups);
  ASSERT_EQ(setups.size(), 3u);
  for (size_t i = 0; i < setups.size(); ++i) {
    const PageSetupRecord* setup = LoadPageSetupRecord(*setups[i], job.rec.State().DataFile);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->PaperId, static_cast<LONG>(100 + i));
    EXPECT_EQ(setup->PagesPerSide, 4);
    // The null handle shows that the second call returns the kept record without reading the file.
    EXPECT_EQ(LoadPageSetupRecord(*setups[i], nullptr), setup);  // cached
  }
  std::vector<CPage*> pages;
  Collect(job.doc.get(), pages);
  ASSERT_EQ(pages.size(), 3u);
  ASSERT_NE(pages[1]->PrivateSetup, nullptr);
  EXPECT_EQ(pages[1]->PrivateSetup->Offset, setups[1]->Offset);
  // With four pages to a sheet, index 5 is the second page of the second sheet.
  const SubpageProperties* p = LoadPropertiesRecord(*properties[5], job.rec.State().DataFile);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->HasContent, 1);
  EXPECT_EQ(p->DropMark, 0);
}

TEST(SortTagsTest, WalksCountsFindsAndReplacesNodes) {
  LoadedJob job(2, -1, 2);
  ASSERT_EQ(job.loaded, 1);
  CSortDoc& doc = *job.doc;
  // With true, only containers are counted; with false, all slots in use, empty ones included. At
  // depth 0 that is one bundle list against four slots: job header, empty slot, bundle list and
  // job footer.
  EXPECT_EQ(doc.CountAt(0, true), 1);   // bundle lists
  EXPECT_EQ(doc.CountAt(1, true), 1);   // sheet lists
  EXPECT_EQ(doc.CountAt(2, true), 2);   // sheets
  EXPECT_EQ(doc.CountAt(3, true), 2);   // pages
  EXPECT_EQ(doc.CountAt(0, false), 4);  // the slots in use
  EXPECT_EQ(doc.CountAt(2, false), 2);

  int index = 1;
  CTag* second = doc.NodeAt(2, index, nullptr);
  ASSERT_NE(second, nullptr);
  // NodeAt counts the index down as it passes nodes, so a negative value means the node was found.
  // The variable has to be set again before the next call.
  EXPECT_LT(index, 0);
  EXPECT_EQ(second->Level, LevelSheet);
  int counter = 0;
  // IndexOf counts from one and takes 3 for the sheets, where NodeAt counts from zero and takes 2:
  // the same sheet is 2 here and was 1 there.
  EXPECT_TRUE(doc.IndexOf(second, 3, counter));
  EXPECT_EQ(counter, 2);
  index = 5;
  EXPECT_EQ(doc.NodeAt(2, index, nullptr), nullptr);

  // The second sheet in place of the first: the job then prints it twice.
  const std::string before = WriteTree(doc, job.rec.State().DataFile);
  std::unique_ptr<CTag> swap = second->Clone(nullptr);
  ASSERT_NE(swap, nullptr);
  // Empty slots are not copied; the bytes are.
  EXPECT_EQ(Shape(swap.get()),
            "CSheet[CPage[CTag,CPSI,CSideList[CSide[" + OneSubpage + "]],CTag]]");
  EXPECT_EQ(WriteTree(*swap, job.rec.State().DataFile),
            WriteTree(*second, job.rec.State().DataFile));
  // Kept as a raw pointer because NodeAt moves the copy into the tree and swap then holds another
  // node.
  CTag* copy = swap.get();
  index = 0;
  // Passing swap makes NodeAt exchange nodes: the copy enters the tree, and the first sheet comes
  // back detached and owned by swap. It therefore stays alive for the writes below.
  CTag* first = doc.NodeAt(2, index, &swap);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(swap.get(), first);
  EXPECT_EQ(first->Parent, nullptr);
  EXPECT_EQ(copy->Parent, second->Parent);
  const std::string after = WriteTree(doc, job.rec.State().DataFile);
  const std::string firstBytes = WriteTree(*first, job.rec.State().DataFile);
  const std::string secondBytes = WriteTree(*second, job.rec.State().DataFile);
  EXPECT_NE(firstBytes, secondBytes);
  const size_t at = before.find(firstBytes);
  ASSERT_NE(at, std::string::npos);
  std::string expected = before;
  expected.replace(at, firstBytes.size(), secondBytes);
  EXPECT_EQ(after, expected);
}

TEST(SortTagsTest, DamagedSortFilesFailTheLoad) {
  const std::string data(100, 'x');
  // Each row breaks one rule. Records are 12 bytes, so a tail of 3 is torn; the data has 100
  // bytes, so position 101 is out of range; and 0xFFFFFFF0 would be -16 if read as signed. Type 5
  // is refused because a document does not take it at that point.
  struct Case {
    const char* what;
    std::vector<TagRecord> records;
    std::string indexTail;
    std::string data;
  } cases[] = {
      {"a torn last record", {{1, 0, 0}, {0, 0, 10}}, "abc", data},
      {"a position beyond the data file", {{1, 0, 0}, {0, 0, 101}}, "", data},
      {"positions going back", {{1, 0, 0}, {0, 0, 50}, {2, 0, 40}}, "", data},
      {"an unknown tag type", {{1, 0, 0}, {13, 0, 10}}, "", data},
      {"a negative tag type", {{1, 0, 0}, {-1, 0, 10}}, "", data},
      {"a type the document does not take", {{5, 0, 0}, {0, 0, 10}}, "", data},
      {"a truncated data file", {{1, 0, 0}, {0, 0, 10}, {2, 0, 90}}, "", std::string(50, 'x')},
      {"a huge position", {{1, 0, 0}, {0, 0, 0xFFFFFFF0u}}, "", data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandMadeSortFiles files(c.records, c.data, c.indexTail);
    CSortDoc doc(1, -1, 1);
    EXPECT_EQ(LoadTagIndex(doc, files.Index(), files.Data()), 0);
  }
  CSortDoc doc(1, -1, 1);
  EXPECT_EQ(LoadTagIndex(doc, nullptr, nullptr), 0);
  EXPECT_EQ(LoadTagIndex(doc, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE), 0);
}

TEST(SortTagsTest, HandMadeIndexesBuildTheirEdgeCases) {
  const std::string data(400, 'x');
  struct Case {
    const char* what;
    std::vector<TagRecord> records;
    // The shapes show how lenient the load is with odd but ordered records: a repeated subpage tag
    // opens no second subpage, and a sheet tag before the job header has ended adds nothing.
    // Containers also grow: six offsets between header and end tag give a subpage eight children,
    // and three subpages give three sides.
    std::string shape;
  } cases[] = {
      {"an empty index", {}, "CSortDoc[]"},
      {"two subpage tags in a row",
       {{3, 0, 0}, {4, 0, 0}, {0, 0, 0}, {6, 0, 0}, {6, 0, 0}, {0, 0, 0}},
       "CSortDoc[CBundleList[CSheetList[CSheet[CPage[CTag,CSideList[CSide[_,CSubPage[CHdr,CTag]]]]]"
       "]]]"},
      {"records after a leaf are absorbed",
       {{1, 0, 0}, {3, 0, 5}, {6, 0, 6}, {0, 0, 7}, {2, 0, 8}},
       "CSortDoc[CTag,_,CJobFtr]"},
      {"a seventh subpage child grows the subpage",
       {{3, 0, 0},
        {4, 0, 0},
        {0, 0, 0},
        {6, 0, 0},
        {7, 0, 0},
        {0, 0, 0},
        {7, 0, 0},
        {0, 0, 0},
        {7, 0, 0},
        {0, 0, 0},
        {7, 0, 0},
        {0, 0, 0},
        {7, 0, 0},
        {0, 0, 0},
        {7, 0, 0},
        {0, 0, 0},
        {0, 0, 10}},
       "CSortDoc[CBundleList[CSheetList[CSheet[CPage[CTag,CSideList[CSide[_,CSubPage[CHdr,COffset,"
       "COffset,COffset,COffset,COffset,COffset,CTag]]]]]]]]"},
      {"more subpages than a side list has halves",
       {{3, 0, 0},
        {4, 0, 0},
        {0, 0, 0},
        {6, 0, 0},
        {0, 0, 0},
        {6, 0, 0},
        {0, 0, 0},
        {6, 0, 0},
        {0, 0, 0}},
       "CSortDoc[CBundleList[CSheetList[CSheet[CPage[CTag,CSideList[CSide[_,CSubPage[CHdr,CTag]],"
       "CSide[_,CSubPage[CHdr,CTag]],CSide[_,CSubPage[CHdr,CTag]]]]]]]]"},
      {"watermarks at every level",
       {{8, 7, 0},
        {0, 0, 5},
        {3, 0, 10},
        {4, 0, 10},
        {0, 0, 10},
        {6, 0, 10},
        {8, 7, 20},
        {0, 0, 30},
        {9, 7, 40},
        {0, 0, 50},
        {0, 0, 60},
        {9, 0, 70},
        {0, 0, 80}},
       "CSortDoc[CWaterMark,CBundleList[CSheetList[CSheet[CPage[CTag,CSideList[CSide[_,CSubPage["
       "CHdr,CWaterMark,CWaterMark,CTag],CWaterMark]]]]]]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandMadeSortFiles files(c.records, data);
    CSortDoc doc(1, -1, 1);
    ASSERT_EQ(LoadTagIndex(doc, files.Index(), files.Data()), 1);
    EXPECT_EQ(Shape(&doc), c.shape);
  }
}

TEST(SortTagsTest, WatermarksInsideASubpageAreActiveAndRegistered) {
  HandMadeSortFiles files({{3, 0, 0},
                           {4, 0, 0},
                           {0, 0, 0},
                           {6, 0, 0},
                           {8, 7, 20},
                           {0, 0, 30},
                           {9, 7, 40},
                           {0, 0, 50},
                           {0, 0, 60},
                           {9, 3, 70},
                           {0, 0, 80}},
                          std::string(100, 'x'));
  CSortDoc doc(1, -1, 1);
  ASSERT_EQ(LoadTagIndex(doc, files.Index(), files.Data()), 1);
  std::vector<CWaterMark*> marks;
  Collect(&doc, marks);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0]->Passive, 0);
  // A header mark in a subpage keeps its id as Value, while the footer mark at 40 ends up with 0
  // there. The footer's id 7 is found in the registry instead.
  EXPECT_EQ(marks[0]->Value, 7);
  EXPECT_EQ(marks[1]->Passive, 0);
  EXPECT_EQ(marks[1]->Value, 0);
  EXPECT_EQ(marks[2]->Passive, 1);  // at side level
  ASSERT_EQ(doc.HeaderRegistry->Count, 1);
  EXPECT_EQ(doc.HeaderRegistry->GetChild(0)->Value, 7);
  EXPECT_EQ(doc.HeaderRegistry->GetChild(0)->Offset, 20);
  // Passive marks are registered too: the second footer, with id 3, lies at side level. Its length
  // is 80 - 70 = 10.
  ASSERT_EQ(doc.FooterRegistry->Count, 2);
  EXPECT_EQ(doc.FooterRegistry->GetChild(0)->Value, 7);
  EXPECT_EQ(doc.FooterRegistry->GetChild(1)->Value, 3);
  EXPECT_EQ(doc.FooterRegistry->GetChild(1)->Length, 10);
}

TEST(SortTagsTest, WatermarkRegistriesKeepTheFirstRangeOfEachIdAndGrow) {
  std::vector<TagRecord> records;
  for (int32_t id : {1, 2, 3, 1, 4, 5}) {
    // Positions come from the record count before each push: the first header is at 0 and its end
    // at 1 * 10 + 3 = 13, the next pair at 20 and 33. Every range is thus 13 long. The second mark
    // with id 1 starts at 60, which is missing from the expected offsets.
    records.push_back({TagWatermarkHeader, id, static_cast<uint32_t>(records.size() * 10)});
    records.push_back({TagEndOfSection, 0, static_cast<uint32_t>(records.size() * 10 + 3)});
  }
  HandMadeSortFiles files(records, std::string(200, 'x'));
  CSortDoc doc(0, -1, 1);
  ASSERT_EQ(LoadTagIndex(doc, files.Index(), files.Data()), 1);
  ASSERT_EQ(doc.HeaderRegistry->Count, 5);
  EXPECT_GT(doc.HeaderRegistry->Capacity(), 4);
  const int32_t ids[] = {1, 2, 3, 4, 5};
  const int64_t offsets[] = {0, 20, 40, 80, 100};
  for (int i = 0; i < 5; ++i) {
    CTag* entry = doc.HeaderRegistry->GetChild(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Value, ids[i]);
    EXPECT_EQ(entry->Offset, offsets[i]);
    EXPECT_EQ(entry->Length, 13);
    EXPECT_EQ(entry->Parent, &doc);
  }
  EXPECT_EQ(doc.FooterRegistry->Count, 0);
  EXPECT_EQ(RegisterWatermarkFooter(doc, 9, 1, 2)->Value, 9);
  // The id is already registered, so the call returns the first entry with its offset 1 and
  // ignores the new range.
  EXPECT_EQ(RegisterWatermarkFooter(doc, 9, 5, 6)->Offset, 1);
}

TEST(SortTagsTest, DamagedSetupAndPropertiesRecordsAreNotUsed) {
  PageSetupRecord good = SortRecorder::Setup(9, 4);
  PageSetupRecord manyPages = SortRecorder::Setup(9, 17);
  PageSetupRecord badDuplex = SortRecorder::Setup(9, 4);
  badDuplex.Duplex = 7;
  // Three records of 412 bytes lie back to back at 0, 412 and 824, 1236 bytes in all. The row at
  // 1000 would end at 1412, past the end of the file.
  std::string data(sizeof good * 3, '\0');
  std::memcpy(data.data(), &good, sizeof good);
  std::memcpy(data.data() + sizeof good, &manyPages, sizeof good);
  std::memcpy(data.data() + 2 * sizeof good, &badDuplex, sizeof good);
  HandMadeSortFiles files({}, data);
  struct Case {
    const char* what;
    int64_t offset, length;
    bool usable;
  } cases[] = {
      {"a whole record", 0, 412, true},
      {"a range too short for it", 0, 411, false},
      {"pages per side beyond the cell table", 412, 412, false},
      {"an unknown duplex", 824, 412, false},
      {"a record past the end of the file", 1000, 412, false},
      {"a negative offset", -4, 412, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPSI node;
    node.InitTag(nullptr, c.offset, c.length, LevelLeaf, 0);
    EXPECT_EQ(LoadPageSetupRecord(node, files.Data()) != nullptr, c.usable);
    // A refused record must not stay on the node, or a later call would return it as the cached
    // one.
    EXPECT_EQ(node.SetupRecord != nullptr, c.usable);
  }
  CProperties properties;
  // Starts 8 bytes before the end but needs 12, so it reaches 4 bytes too far.
  properties.InitTag(nullptr, data.size() - 8, 12, LevelLeaf, 0);
  EXPECT_EQ(LoadPropertiesRecord(properties, files.Data()), nullptr);
  properties.Offset = 0;
  // The same node loads once its offset is in range, so the failed attempt left nothing behind.
  // The bytes there belong to a setup record, which means that the range decides here, not the
  // content.
  EXPECT_NE(LoadPropertiesRecord(properties, files.Data()), nullptr);
  CPSI none;
  none.InitTag(nullptr, 0, 412, LevelLeaf, 0);
  EXPECT_EQ(LoadPageSetupRecord(none, nullptr), nullptr);
}

TEST(SortTagsTest, AWriteOfATruncatedDataFileFailsWithoutAFault) {
  LoadedJob job(2, 1, 1);
  ASSERT_EQ(job.loaded, 1);
  HANDLE data = job.rec.State().DataFile;
  const std::string whole = WriteTree(*job.doc, data);
  // SetEndOfFile cuts at the current file position, so the seek has to come first. The complete
  // output was taken before the cut, for comparison.
  ASSERT_TRUE(SeekTempFile(data, 500));
  ASSERT_TRUE(SetEndOfFile(data));
  std::string out;
  SortDataCopier copier(data, &AppendTo, &out);
  EXPECT_EQ(job.doc->Write(copier), 0);
  EXPECT_LE(out.size(), 500u);
  // What was written before the failure must be an unchanged beginning of the full output.
  EXPECT_EQ(out, whole.substr(0, out.size()));
  // A range that reaches past the end is refused before anything is read.
  EXPECT_EQ(copier.CopyRange(499, 2), 0);
  EXPECT_EQ(copier.CopyRange(-1, 2), 0);
  // The range ends exactly at the new end of the file, so it is accepted, and the copier still
  // works after its failures.
  EXPECT_EQ(copier.CopyRange(0, 500), 1);
}

TEST(SortTagsTest, ContainerSlotsAndAncestors) {
  CContainerTag box(2);
  EXPECT_EQ(box.Capacity(), 2);
  auto* first = new CTag;
  EXPECT_TRUE(box.AppendChild(std::unique_ptr<CTag>(first)));
  EXPECT_TRUE(box.AppendChild(nullptr));  // an empty slot counts
  EXPECT_EQ(box.Count, 2);
  // Both slots are in use, the empty one included, so a plain append is refused and the new tag is
  // destroyed with the argument.
  EXPECT_FALSE(box.AppendChild(std::make_unique<CTag>()));
  EXPECT_EQ(box.GetChild(0), first);
  EXPECT_EQ(box.GetChild(1), nullptr);
  EXPECT_EQ(box.GetChild(2), nullptr);
  EXPECT_EQ(box.GetChild(-1), nullptr);
  EXPECT_EQ(box.SetChild(2, std::make_unique<CTag>()), nullptr);  // destroyed, not stored
  CTag* second = box.SetChild(1, std::make_unique<CTag>());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(box.GrowChildArray(1));  // never shrinks
  EXPECT_EQ(box.Capacity(), 2);
  EXPECT_TRUE(box.AppendGrowing(std::make_unique<CTag>()));
  // A full container of 2 grows by 4 slots to 6, and the children keep their addresses.
  EXPECT_EQ(box.Capacity(), 6);
  EXPECT_EQ(box.GetChild(0), first);
  EXPECT_EQ(box.GetChild(1), second);
  EXPECT_EQ(box.Count, 3);

  LoadedJob job(1, -1, 1);
  ASSERT_EQ(job.loaded, 1);
  std::vector<CHdr*> headers;
  Collect(job.doc.get(), headers);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0]->GetAncestor(LevelLeaf, LevelLeaf), headers[0]);
  // Counting up from the leaf at 0: subpage 1, side 2, side list 3, page 4, sheet 5, sheet list 6,
  // bundle list 7, document 8. Nothing lies above the document, so 9 gives null.
  EXPECT_EQ(headers[0]->GetAncestor(3, 0)->Level, LevelSideList);
  EXPECT_EQ(headers[0]->GetAncestor(8, 0), job.doc.get());
  EXPECT_EQ(headers[0]->GetAncestor(9, 0), nullptr);
  // SetValue returns the node itself, which allows the chained call.
  EXPECT_EQ(headers[0]->SetValue(5)->GetValue(), 5);
  CSubPage* subpage = static_cast<CSubPage*>(headers[0]->Parent);
  subpage->SubpageNumber = 3;
  EXPECT_EQ(subpage->GetName(), "CSubPage (3)");
  EXPECT_EQ(COffset().GetName(), "COffset (Was: 0, Now: 0,  )");
  EXPECT_EQ(job.doc->Clone(nullptr)->GetName(), "CSortDoc");
}

}  // namespace
