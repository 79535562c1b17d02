// The job's insert-page list from the cover setting and from the scriptable
// test plug-in: what is read, how it sorts, how the cursor walks it, and
// the plug-in answers that are refused.
#include "jobproc/inserts/insert_pages.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "graphics/render/layout/layout_state.h"
#include "support/plugin_printer.h"
#include "winplat/testing.h"

namespace {

// Holds the four record fields that whole lists are compared by, in the order the expected lists
// spell them: {0, 6, 5, 13} is page 0, kind 6, tray 5, code 13. The two cover setting bytes are
// left out and need checks of their own.
struct Insert {
  LONG page, kind, tray, code;
  bool operator==(const Insert&) const = default;
};

// gtest finds this operator through the type's namespace and prints both lists readably when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const Insert& i) {
  return out << "{page " << i.page << " kind " << i.kind << " tray " << i.tray << " code " << i.code
             << "}";
}

// Copies the list in its stored order, so a comparison also checks the sorting. A count of 0 gives
// an empty vector without touching Records.
std::vector<Insert> Inserts(const InsertPageList& list) {
  std::vector<Insert> out;
  for (LONG i = 0; i < list.Count; ++i) {
    const InsertPageRecord& r = list.Records[i];
    out.push_back({r.Page, r.Kind, r.Tray, r.InsertionCode});
  }
  return out;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The job borrows settings_ by raw pointer, so a test changes the job's input by writing to
// settings_ before the first read. Each test starts with the cover and the plug-in inserts as the
// installed record has them.
class InsertPagesTest : public PluginPrinterTest {
 protected:
  void SetUp() override {
    PluginPrinterTest::SetUp();
    Install("P");
    settings_ = Record("P");
    job_.Settings = settings_.get();
    // Value initialisation would leave the cursor at 0, the index of a first record. -1 matches
    // the state ClearInsertPages leaves: no records, count 0, cursor -1.
    job_.InsertPages.Cursor = -1;
  }
  void TearDown() override {
    // Frees whatever list the test left behind. Tests that cleared the list themselves come
    // through here a second time, so clearing an empty list has to work.
    ClearInsertPages(&job_.InsertPages);
    PluginPrinterTest::TearDown();
  }

  // Bit 0x100 is what makes the read ask the plug-in for inserts. With the bit off the plug-in's
  // log stays empty, even when a cover is read.
  void PluginInsertsOn() { settings_->FeatureFlags |= 0x100; }

  std::unique_ptr<DriverDevmode> settings_;
  InsertJobState job_{};
};

// With nothing to insert, asking page after page gives null each time and leaves the cursor at -1.
// The empty log shows that the plug-in is not consulted to find that out.
TEST_F(InsertPagesTest, NoCoverAndNoPluginInsertsGiveNoList) {
  EXPECT_EQ(ReadInsertPages(&job_, nullptr), nullptr);
  for (LONG page = 0; page < 4; ++page) EXPECT_EQ(GetInsertPage(&job_, page, nullptr), nullptr);
  EXPECT_EQ(job_.InsertPages.Count, 0);
  EXPECT_EQ(job_.InsertPages.Cursor, -1);
  EXPECT_EQ(plugin_.Log(), "");
}

TEST_F(InsertPagesTest, NoJobOrNoSettingsGiveNone) {
  EXPECT_EQ(ReadInsertPages(nullptr, nullptr), nullptr);
  EXPECT_EQ(GetInsertPage(nullptr, 0, nullptr), nullptr);
  job_.Settings = nullptr;
  // The cover is switched on in the record the job no longer points to, so a list here would mean
  // the settings came from somewhere other than job_.Settings.
  settings_->CoverWordA = 0x1000;
  EXPECT_EQ(ReadInsertPages(&job_, nullptr), nullptr);
  ClearInsertPages(nullptr);
}

TEST_F(InsertPagesTest, FrontCoverIsOneRecordBeforeTheFirstPage) {
  // Cover on, option 2 in bits 8-10, tray 5; OptionWordB bits 0-2 and 8-15.
  settings_->CoverWordA = 0x1000 | (2 << 8) | 5;
  // Bits 0-2 of 0x2A06 are 6 and bits 8-15 are 0x2A, the two values expected in the record's cover
  // setting fields.
  settings_->OptionWordB = 0x00002A06;
  PageSetupRecord setup{};
  setup.Duplex = 2;
  InsertPageRecord* records = ReadInsertPages(&job_, &setup);
  ASSERT_NE(records, nullptr);
  // The setup's duplex value 2 keeps option 2 as it is, which gives kind 6 with code 13,
  // DuplexFrontCover. CoverKind below repeats the kind for the job.
  EXPECT_EQ(Inserts(job_.InsertPages), (std::vector<Insert>{{0, 6, 5, 13}}));
  EXPECT_EQ(records[0].CoverSettingLow, 6);
  EXPECT_EQ(records[0].CoverSettingHigh, 0x2A);
  EXPECT_EQ(job_.CoverKind, 6);
  EXPECT_EQ(job_.TrailerKind, 0);
  EXPECT_EQ(job_.InsertPages.Cursor, 0);
  // Answered once, then the cursor has passed it.
  EXPECT_EQ(GetInsertPage(&job_, 0, &setup), &records[0]);
  // Cursor 1 equals the count, one past the last record. The next search finds nothing left and
  // drops the cursor to -1.
  EXPECT_EQ(job_.InsertPages.Cursor, 1);
  EXPECT_EQ(GetInsertPage(&job_, 0, &setup), nullptr);
  EXPECT_EQ(job_.InsertPages.Cursor, -1);
  EXPECT_EQ(GetInsertPage(&job_, 1, &setup), nullptr);
  EXPECT_EQ(plugin_.Log(), "");
}

// Kinds of layout group 1 lie six above those of group 0, so option 5, which is kind 3 in group 0,
// becomes kind 9 here. The null setup counts as simplex.
TEST_F(InsertPagesTest, CoverMapTakesTheSortWordsLayoutKindAndOrderFlags) {
  settings_->CoverWordA = 0x1000;  // option 0
  job_.SortWord = (1u << 10) | 1;  // layout kind 1 (group 1), order reversal
  ASSERT_NE(ReadInsertPages(&job_, nullptr), nullptr);
  // The order flags remap option 0 to 5: kind 9, DblBlankFrontMagSort.
  EXPECT_EQ(Inserts(job_.InsertPages), (std::vector<Insert>{{0, 9, 0, 8}}));
}

TEST_F(InsertPagesTest, PluginInsertsAreEnumeratedAndSorted) {
  PluginInsertsOn();
  // Three inserts: the first answer counts two more; options 0, 1, 5 of
  // layout group 0 are kinds 1, 2 and 3.
  plugin_.Answers("OEM_GetIPPInfo", "5,9,0");
  // The count leaves out the answer that carries it: 2 announces two more, so the list has room
  // for three records.
  plugin_.Answers("ipp.count", "2");
  plugin_.Answers("ipp.page", "4,2,2");
  plugin_.Answers("ipp.tray", "7,8,9");
  plugin_.Answers("ipp.option", "5,1,0");
  ASSERT_NE(ReadInsertPages(&job_, nullptr), nullptr);
  // The value each call returns comes back as enum in the next one: 5, then 9, and the final 0
  // ends the enumeration. The answers arrive as pages 4, 2, 2 and are sorted afterwards.
  EXPECT_EQ(plugin_.Log(),
            "OEM_GetIPPInfo enum=0 session=0 saved=0\n"
            "OEM_GetIPPInfo enum=5 session=0 saved=0\n"
            "OEM_GetIPPInfo enum=9 session=0 saved=0\n");
  // Same page: kind 1 (first pass) before kind 2.
  EXPECT_EQ(Inserts(job_.InsertPages),
            (std::vector<Insert>{{2, 1, 9, 3}, {2, 2, 8, 11}, {4, 3, 7, 7}}));

  // The cursor walks forward: a later page ends a search, a page that is
  // passed is not found again.
  const InsertPageRecord* r = job_.InsertPages.Records;
  // Page 1 lies before the first record's page 2, so the search stops at once and the cursor stays
  // on that record for a later call.
  EXPECT_EQ(GetInsertPage(&job_, 1, nullptr), nullptr);
  EXPECT_EQ(job_.InsertPages.Cursor, 0);
  // A page with several inserts is asked for again until the answer is null. Pages have to be
  // asked for in rising order, because the cursor does not go back.
  EXPECT_EQ(GetInsertPage(&job_, 2, nullptr), &r[0]);
  EXPECT_EQ(GetInsertPage(&job_, 2, nullptr), &r[1]);
  EXPECT_EQ(GetInsertPage(&job_, 2, nullptr), nullptr);
  EXPECT_EQ(job_.InsertPages.Cursor, 2);
  EXPECT_EQ(GetInsertPage(&job_, 4, nullptr), &r[2]);
  EXPECT_EQ(GetInsertPage(&job_, 5, nullptr), nullptr);
  EXPECT_EQ(job_.InsertPages.Cursor, -1);
  EXPECT_EQ(GetInsertPage(&job_, 6, nullptr), nullptr);

  ClearInsertPages(&job_.InsertPages);
  EXPECT_EQ(job_.InsertPages.Records, nullptr);
  EXPECT_EQ(job_.InsertPages.Count, 0);
  EXPECT_EQ(job_.InsertPages.Cursor, -1);
}

// No ReadInsertPages call comes first here: GetInsertPage reads the list itself. One logged
// plug-in call shows that the enumeration ran once.
TEST_F(InsertPagesTest, GetInsertPageReadsTheListOnFirstUse) {
  PluginInsertsOn();
  plugin_.Answers("OEM_GetIPPInfo", "0");
  plugin_.Answers("ipp.page", "3");
  const InsertPageRecord* found = GetInsertPage(&job_, 3, nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Page, 3);
  EXPECT_EQ(Count(plugin_.Log(), "OEM_GetIPPInfo"), 1u);
}

TEST_F(InsertPagesTest, CoverAndPluginInsertsTogether) {
  PluginInsertsOn();
  // Option 1 with tray 2. The cover map gives kind 2 code 9, where the inserts' map gives the same
  // kind code 11.
  settings_->CoverWordA = 0x1000 | (1 << 8) | 2;
  plugin_.Answers("OEM_GetIPPInfo", "0");
  plugin_.Answers("ipp.page", "0");
  plugin_.Answers("ipp.option", "3");
  ASSERT_NE(ReadInsertPages(&job_, nullptr), nullptr);
  // Both before the first page: the plug-in's kind 4 is of the second pass.
  EXPECT_EQ(Inserts(job_.InsertPages), (std::vector<Insert>{{0, 2, 2, 9}, {0, 4, 2, 15}}));
  EXPECT_EQ(job_.CoverKind, 2);
}

// An announced count of 1 allows two records. The plug-in would go on returning 7, but pages 3 and
// 4 are not fetched, so a plug-in without an end cannot overrun the list.
TEST_F(InsertPagesTest, ReadingStopsAtTheAnnouncedCount) {
  PluginInsertsOn();
  plugin_.Answers("OEM_GetIPPInfo", "7");  // never says "no more"
  plugin_.Answers("ipp.count", "1");
  plugin_.Answers("ipp.page", "1,2,3,4");
  ASSERT_NE(ReadInsertPages(&job_, nullptr), nullptr);
  EXPECT_EQ(Count(plugin_.Log(), "OEM_GetIPPInfo"), 2u);
  ASSERT_EQ(job_.InsertPages.Count, 2);
  EXPECT_EQ(job_.InsertPages.Records[1].Page, 2);
}

// A count of 5 makes room for six records, yet the second answer returns 0. The count has to
// shrink to 2, or the unused slots would read as inserts for page 0.
TEST_F(InsertPagesTest, AnEnumerationEndingEarlyLeavesNoEmptyRecords) {
  PluginInsertsOn();
  plugin_.Answers("OEM_GetIPPInfo", "4,0");
  plugin_.Answers("ipp.count", "5");
  plugin_.Answers("ipp.page", "3,6");
  ASSERT_NE(ReadInsertPages(&job_, nullptr), nullptr);
  ASSERT_EQ(job_.InsertPages.Count, 2);
  EXPECT_EQ(job_.InsertPages.Records[0].Page, 3);
  EXPECT_EQ(job_.InsertPages.Records[1].Page, 6);
  // No record for page 0 was made up.
  EXPECT_EQ(GetInsertPage(&job_, 0, nullptr), nullptr);
}

TEST_F(InsertPagesTest, APluginThatFillsNothingGivesOneRecordForPageZero) {
  PluginInsertsOn();
  plugin_.Answers("ipp.fill", "0");
  plugin_.Answers("OEM_GetIPPInfo", "0");
  ASSERT_NE(ReadInsertPages(&job_, nullptr), nullptr);
  // Option 0 of the inserts' map, group 0: kind 1, Blank.
  EXPECT_EQ(Inserts(job_.InsertPages), (std::vector<Insert>{{0, 1, 0, 3}}));
}

TEST_F(InsertPagesTest, PluginInsertsOnWithoutAPluginGiveOneRecordForPageZero) {
  Install("NoPlugin", "BARE", false);
  auto bare = Record("NoPlugin");
  bare->FeatureFlags = 0x100;
  // The local record dies with the test body. TearDown passes just the list to ClearInsertPages,
  // not the settings pointer left in the job.
  job_.Settings = bare.get();
  ASSERT_NE(ReadInsertPages(&job_, nullptr), nullptr);
  EXPECT_EQ(Inserts(job_.InsertPages), (std::vector<Insert>{{0, 1, 0, 3}}));
}

// A refused count costs the job the plug-in's inserts but not its cover: with the cover on one
// record remains, without it there is no list.
TEST_F(InsertPagesTest, BadCountsAreRefused) {
  struct Case {
    const char* count;
    bool cover;
    LONG records;  // -1: no list
  };
  const Case cases[] =
      {
          {"-1", false, -1},   {"-1", true, 1},           {"-5", true, 1},
          {"65535", true, 1},  {"2147483647", false, -1}, {"-2147483648", true, 1},
          {"65534", false, 1},  // the largest accepted count; the plug-in then stops
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " cover " << c.cover);
    plugin_.reset();
    // The accepted case returns 0 so that the enumeration ends after its first record. The refused
    // ones return 3, an open enumeration that the read then has to end, seen as the second logged
    // call with outputs=0.
    plugin_.Answers("OEM_GetIPPInfo", c.records == 1 && !c.cover ? "0" : "3");
    plugin_.Answers("ipp.count", c.count);
    settings_->FeatureFlags = 0x100;
    settings_->CoverWordA = c.cover ? 0x1000 : 0;
    InsertPageRecord* records = ReadInsertPages(&job_, nullptr);
    if (c.records < 0) {
      EXPECT_EQ(records, nullptr);
      EXPECT_EQ(job_.InsertPages.Count, 0);
    } else {
      ASSERT_NE(records, nullptr);
      EXPECT_EQ(job_.InsertPages.Count, c.records);
    }
    const std::string log = plugin_.Log();
    if (std::string(c.count) != "65534") {
      // A refused count ends the plug-in's enumeration and takes none of it.
      EXPECT_EQ(log,
                "OEM_GetIPPInfo enum=0 session=0 saved=0\n"
                "OEM_GetIPPInfo enum=3 outputs=0 session=0 saved=0\n");
      if (c.cover) {
        EXPECT_EQ(records[0].Page, 0);
      }
    }
    ClearInsertPages(&job_.InsertPages);
  }
}

// Each round lets one more allocation succeed, from none upwards, until a read gets through. Every
// earlier round must leave neither records nor a count behind.
TEST_F(InsertPagesTest, FailedAllocationsLeaveNoList) {
  PluginInsertsOn();
  settings_->CoverWordA = 0x1000;
  bool sawRecordsFail = false, sawList = false;
  for (LONG n = 0; n < 64 && !sawList; ++n) {
    plugin_.reset();
    plugin_.Answers("OEM_GetIPPInfo", "0");
    WinPlatTestFailAllocationAfter(n);
    InsertPageRecord* records = ReadInsertPages(&job_, nullptr);
    WinPlatTestFailAllocationAfter(-1);
    if (records == nullptr) {
      EXPECT_EQ(job_.InsertPages.Records, nullptr);
      EXPECT_EQ(job_.InsertPages.Count, 0);
      // A logged first call means the failure struck after the plug-in was asked, a later point
      // than a failure before any enumeration.
      if (plugin_.Log().find("enum=0") != std::string::npos) sawRecordsFail = true;
    } else {
      sawList = true;
      // The cover and one plug-in insert. A list holding just one of them would mean that a failed
      // allocation was passed over.
      EXPECT_EQ(job_.InsertPages.Count, 2);
    }
    ClearInsertPages(&job_.InsertPages);
  }
  EXPECT_TRUE(sawRecordsFail);
  EXPECT_TRUE(sawList);
}

TEST_F(InsertPagesTest, TheModuleExportsTheThreeCalls) {
  HMODULE module =
      LoadLibraryW(WideText(std::string(DRV_BUILD_DIR) + "/modules/MELSKOqe.DLL").c_str());
  ASSERT_NE(module, nullptr);
  // decltype keeps the pointer types in step with the header. The names are looked up undecorated,
  // so the module has to export them in that form.
  auto read =
      reinterpret_cast<decltype(&ReadInsertPages)>(GetProcAddress(module, "ReadInsertPages"));
  auto get = reinterpret_cast<decltype(&GetInsertPage)>(GetProcAddress(module, "GetInsertPage"));
  auto clear =
      reinterpret_cast<decltype(&ClearInsertPages)>(GetProcAddress(module, "ClearInsertPages"));
  ASSERT_TRUE(read != nullptr && get != nullptr && clear != nullptr);
  settings_->CoverWordA = 0x1000 | 3;
  ASSERT_NE(read(&job_, nullptr), nullptr);
  EXPECT_EQ(Inserts(job_.InsertPages), (std::vector<Insert>{{0, 1, 3, 1}}));
  EXPECT_EQ(get(&job_, 0, nullptr), job_.InsertPages.Records);
  // The list made by the module is also freed by the module, before FreeLibrary unloads it.
  // TearDown then finds nothing left to free.
  clear(&job_.InsertPages);
  EXPECT_EQ(job_.InsertPages.Records, nullptr);
  EXPECT_EQ(job_.InsertPages.Cursor, -1);
  FreeLibrary(module);
}

}  // namespace
