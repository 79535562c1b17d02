// The shared setting helpers: the locked view of the attached description
// (bounds, and that it gives back every lock it took), the list table, the
// colour record order, the custom size block rules and the record test.
#include "library/settings/setting_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "library/compiled/description_data.h"
#include "lifecycle/support/process_description.h"
#include "winplat/kernel.h"

namespace {

namespace A = BddArrayIndex;
using desctest::ProcessDescription;

// The low byte of GlobalFlags is the lock count of a movable block; the higher bits hold other
// flags and have to be masked off before counts are compared.
UINT LockCount(HGLOBAL handle) {
  return GlobalFlags(handle) & 0xFF;
}

// The record is all zeros except for the description handle, so whatever the view finds comes from
// the attached block and not from other fields. The tests change record_ freely, since gtest
// builds a new fixture for each one.
class SettingAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(description_.compiled());
    std::memset(static_cast<void*>(&record_), 0, sizeof record_);
    record_.DescriptionHandle = description_.block();
  }
  // The handle is copied out while the header is locked and the lock is given back before
  // returning, so this helper adds nothing to the counts that the tests compare.
  HGLOBAL ArrayHandle(int k) {
    BddHeader* h = LockDescriptionData(description_.block());
    HGLOBAL handle = h != nullptr ? h->Arrays[k].Handle : nullptr;
    UnlockDescriptionData(description_.block());
    return handle;
  }
  ProcessDescription description_;
  DriverDevmode record_;
};

TEST_F(SettingAccess, GuardGivesBackEveryLockItTook) {
  HGLOBAL papers = ArrayHandle(A::PaperRecords), ids = ArrayHandle(A::PaperIds);
  ASSERT_NE(papers, nullptr);
  // The counts are taken before the view exists. The checks are relative to them, because the
  // process may already hold locks of its own on these blocks.
  const UINT blockLocks = LockCount(description_.block()), paperLocks = LockCount(papers);
  {
    // The inner scope ends the view's life before the counts are compared again; its destructor is
    // what gives the locks back.
    AttachedDescription d(&record_);
    ASSERT_TRUE(d);
    PaperRecord paper;
    uint16_t id;
    ASSERT_TRUE(d.Paper(0, false, &paper));
    ASSERT_TRUE(d.Paper(1, true, &paper));
    ASSERT_TRUE(d.U16(A::PaperIds, 12, &id));
    EXPECT_EQ(id, 256);
    // Paper 0 and paper 1 with the other orientation flag are two reads of one array, yet the
    // count rises by one. A lock for each read would give paperLocks + 2.
    EXPECT_EQ(LockCount(papers), paperLocks + 1) << "mapped once, however often read";
    EXPECT_EQ(LockCount(ids), 1u);
  }
  EXPECT_EQ(LockCount(description_.block()), blockLocks);
  EXPECT_EQ(LockCount(papers), paperLocks);
  EXPECT_EQ(LockCount(ids), 0u);
  // Asked from another thread because a lock that its owner may take again would look free from
  // this one.
  EXPECT_TRUE(desctest::OtherThreadCanLockDescription());
}

TEST_F(SettingAccess, ReleaseUnlocksEarly) {
  AttachedDescription d(&record_);
  ASSERT_TRUE(d);
  EXPECT_EQ(d.Count(A::Resolutions), 3);
  // After this call the view acts like one that never attached: it tests false and counts 0
  // instead of reading unlocked memory. Its destructor still runs at the end of the test.
  d.Release();
  EXPECT_FALSE(d);
  EXPECT_EQ(d.Count(A::Resolutions), 0);
  EXPECT_TRUE(desctest::OtherThreadCanLockDescription());
}

TEST_F(SettingAccess, ElementsStayInsideTheirArray) {
  AttachedDescription d(&record_);
  ASSERT_TRUE(d);
  BddResolution dpi;
  EXPECT_TRUE(d.Resolution(2, &dpi));
  EXPECT_EQ(dpi.XDpi, 1200);
  EXPECT_EQ(dpi.YDpi, 600);
  // The array has three entries, so 2 is the last valid index and 3 is the first refused.
  EXPECT_FALSE(d.Resolution(3, &dpi));
  EXPECT_FALSE(d.Resolution(-1, &dpi));
  EXPECT_TRUE(d.Element(A::Resolutions, 3).empty());
  // The array number is checked as well as the element index: BddArrayCount is one past the last
  // array.
  EXPECT_TRUE(d.Element(BddArrayCount, 0).empty());
  EXPECT_TRUE(d.Element(-1, 0).empty());
  EXPECT_EQ(d.Element(A::Resolutions, 0).size(), sizeof(BddResolution));
  PaperRecord paper;
  // There are 15 papers with a portrait and a landscape record each. Landscape paper 14 is record
  // 15 + 14 = 29, the last of 30. Portrait 15 is refused although record 15 exists, because that
  // is already the first landscape record.
  EXPECT_TRUE(d.Paper(14, true, &paper));
  EXPECT_FALSE(d.Paper(15, false, &paper));
  EXPECT_FALSE(d.Paper(-1, false, &paper));
  // The answer is the position of the value, not the value: code 256 sits at index 4, the last of
  // five, and a value that is absent gives -1.
  EXPECT_EQ(d.FindU16(A::SlotBinCodes, 256), 4);
  EXPECT_EQ(d.FindU16(A::SlotBinCodes, 3), -1);
  EXPECT_TRUE(d.IsValidIndex(A::SlotBinCodes, 4));
  EXPECT_FALSE(d.IsValidIndex(A::SlotBinCodes, 5));
  EXPECT_EQ(d.DefaultIndex(A::Resolutions), 0);
  EXPECT_EQ(d.DefaultIndex(BddArrayCount), -1);
}

// Count and TotalBytes come from the block itself, so the view has to hold each of them against
// the memory that is really there. Each of the three edits below breaks a different one of these
// bounds.
TEST_F(SettingAccess, DescriptorsThatOverstateTheirBlockAreRefused) {
  {
    BddHeader* h = LockDescriptionData(description_.block());
    ASSERT_NE(h, nullptr);
    h->Arrays[A::Resolutions].Count = 1000;  // the block still holds 3
    h->Arrays[A::PaperIds].TotalBytes = 1 << 20;
    h->Arrays[A::PaperRecords].Count = 100;
    UnlockDescriptionData(description_.block());
  }
  AttachedDescription d(&record_);
  ASSERT_TRUE(d);
  BddResolution dpi;
  EXPECT_TRUE(d.Resolution(2, &dpi));
  EXPECT_FALSE(d.Resolution(3, &dpi)) << "beyond TotalBytes";
  uint16_t id;
  EXPECT_FALSE(d.U16(A::PaperIds, 0, &id)) << "TotalBytes beyond the block";
  PaperRecord paper;
  // Index 30 is below the claimed count of 100 but is the first record past the 30 stored.
  EXPECT_FALSE(d.Paper(30, false, &paper)) << "beyond the 30 records the block holds";
  // The landscape half starts at record Count, so landscape paper 0 is looked for at record 100,
  // far outside the block.
  EXPECT_FALSE(d.Paper(0, true, &paper)) << "landscape block placed after 100 papers";
}

TEST_F(SettingAccess, NoDescriptionGivesEmptyAnswers) {
  // One byte less than a header: the handle is valid and can be locked, but no header fits in it,
  // so it must be treated like a null handle.
  HGLOBAL small = GlobalAlloc(GHND, BddHeaderSize - 1);
  for (HGLOBAL handle : {static_cast<HGLOBAL>(nullptr), small}) {
    record_.DescriptionHandle = handle;
    AttachedDescription d(&record_);
    EXPECT_FALSE(d);
    EXPECT_EQ(d.get(), nullptr);
    EXPECT_EQ(d.Count(A::PaperIds), 0);
    EXPECT_EQ(d.DefaultIndex(A::PaperIds), -1);
    EXPECT_TRUE(d.Element(A::PaperIds, 0).empty());
  }
  AttachedDescription none(nullptr);
  EXPECT_FALSE(none);
  GlobalFree(small);
}

TEST_F(SettingAccess, ListIdentifiersNameTheirArrays) {
  // The display array is the count array except for identifier 110, which uses four columns of its
  // own. The fallback is the name array, or -1 where a list has none.
  const struct {
    uint32_t id;
    int count, name, display, fallback;
  } cases[] = {
      {10, 0, 1, 0, 1},      {17, 20, 21, 20, 21},  {18, 5, 6, 5, 6},      {19, 16, 17, 16, 17},
      {20, 9, 10, 9, 10},    {47, 30, 31, 30, 31},  {110, 35, 34, 33, 34}, {114, 26, 27, 26, 27},
      {172, 44, 43, 44, -1}, {175, 44, 43, 44, -1}, {179, 50, 51, 50, 51}, {182, 50, 51, 50, 51},
      {189, 48, 47, 48, -1},
  };
  for (const auto& c : cases) {
    const SettingListArrays* list = FindSettingList(c.id);
    ASSERT_NE(list, nullptr) << c.id;
    EXPECT_EQ(list->countArray, c.count) << c.id;
    EXPECT_EQ(list->nameArray, c.name) << c.id;
    EXPECT_EQ(list->displayArray, c.display) << c.id;
    EXPECT_EQ(list->fallbackArray, c.fallback) << c.id;
    EXPECT_EQ(SettingListArray(c.id), c.count) << c.id;
  }
  // Most of these sit directly beside a known identifier, such as 9 and 11 around 10, so a range
  // test that is off by one shows up.
  for (uint32_t id : {0u, 9u, 11u, 21u, 171u, 176u, 183u, 190u, 0xFFFFFFFFu}) {
    EXPECT_EQ(FindSettingList(id), nullptr) << id;
    EXPECT_EQ(SettingListArray(id), -1) << id;
  }
}

// Kind k lives in slot (k + 1) % 4, so kind 3 wraps to slot 0. Comparing addresses proves that the
// helper returns the record's own entry and not a copy.
TEST_F(SettingAccess, KindsAreStoredThreeFirst) {
  DriverDevmode record{};
  EXPECT_EQ(&ColorSettingsOfKind(&record, 3), &record.ColorSettings[0]);
  EXPECT_EQ(&ColorSettingsOfKind(&record, 0), &record.ColorSettings[1]);
  EXPECT_EQ(&ColorSettingsOfKind(&record, 1), &record.ColorSettings[2]);
  EXPECT_EQ(&ColorSettingsOfKind(&record, 2), &record.ColorSettings[3]);
}

TEST_F(SettingAccess, CustomSizeBlockFieldsAndLimits) {
  CustomSizeBlock block{};
  block.MinWidth = 100, block.MinHeight = 200, block.MaxWidth = 1000, block.MaxHeight = 0;
  block.DefaultWidth = 500, block.DefaultHeight = 600;
  block.Margins = {1, 2, 3, 4};  // left, right, top, bottom
  block.FullBleedMargins = {5, 6, 7, -8};
  // Fields 6 to 9 are read as left, top, right, bottom, while the block stores left, right, top,
  // bottom. Stored 1, 2, 3, 4 therefore reads 1, 3, 2, 4. The full-bleed flag swaps only these
  // four fields.
  const uint32_t areaA[] = {100, 200, 1000, 0, 500, 600, 1, 3, 2, 4};
  const uint32_t areaB[] = {100, 200, 1000, 0, 500, 600, 5, 7, 6, 0xFFFFFFF8u};
  for (int f = 0; f < 10; ++f) {
    EXPECT_EQ(CustomSizeBlockField(block, f, false), areaA[f]) << f;
    EXPECT_EQ(CustomSizeBlockField(block, f, true), areaB[f]) << f;
  }
  EXPECT_EQ(CustomSizeBlockField(block, 10, false), 0xFFFFFFFFu);
  EXPECT_EQ(CustomSizeBlockField(block, -1, false), 0xFFFFFFFFu);

  // Zero passes through unclamped, 50 rises to the minimum of 100 and 1001 drops to the maximum of
  // 1000. A maximum of 0 means no upper limit, so the height 60000 is kept.
  const struct {
    bool height;
    uint16_t in, out;
  } clamps[] = {
      {false, 0, 0},       {false, 50, 100}, {false, 100, 100},    {false, 700, 700},
      {false, 1001, 1000}, {true, 150, 200}, {true, 60000, 60000},  // no maximum height
  };
  for (const auto& c : clamps) EXPECT_EQ(ClampCustomLength(block, c.height, c.in), c.out) << c.in;
}

TEST_F(SettingAccess, UsableRecordsCarryTheMarkAndTheirLength) {
  auto record = std::make_unique<DriverDevmode>();
  std::memset(static_cast<void*>(record.get()), 0, sizeof(DriverDevmode));
  // The mark must be exactly 744, while the public size plus the extra bytes must reach at least
  // that: 220 + 524 = 744 passes, 220 + 600 = 820 passes and 220 + 523 = 743 fails.
  record->PrivateSize = 744;
  record->Public.dmSize = 220;
  record->Public.dmDriverExtra = 524;
  EXPECT_TRUE(IsUsableSettingsRecord(record.get()));
  record->Public.dmDriverExtra = 600;  // plug-in data behind
  EXPECT_TRUE(IsUsableSettingsRecord(record.get()));
  record->Public.dmDriverExtra = 523;
  EXPECT_FALSE(IsUsableSettingsRecord(record.get()));
  record->Public.dmDriverExtra = 524;
  record->PrivateSize = 745;
  EXPECT_FALSE(IsUsableSettingsRecord(record.get()));
  EXPECT_FALSE(IsUsableSettingsRecord(nullptr));
}

// Two stand-in owner modules, each knowing only its own owner.
int g_firstOwner = 0;
// Only the address matters; it serves as the owner's identity and the value is never read.
int g_secondOwner = 0;
// A reader must compare the pointer before anything else, since it may be handed another module's
// owner. It fills the view with present set to false, so that a true seen by the caller must come
// from ReadOwnerLayout.
bool ReadFirst(const void* owner, OwnerLayoutView* out) {
  if (owner != &g_firstOwner) return false;
  *out = OwnerLayoutView{false, 7, 2, 3, 2};
  return true;
}
// The -1 for pages per side has to reach the caller unchanged.
bool ReadSecond(const void* owner, OwnerLayoutView* out) {
  if (owner != &g_secondOwner) return false;
  *out = OwnerLayoutView{false, 9, -1, 1, 1};
  return true;
}

TEST_F(SettingAccess, AnOwnerIsReadOnlyByTheReaderThatKnowsIt) {
  DriverDevmode record{};
  int foreign = 0;
  record.OwnerContext = &g_firstOwner;
  EXPECT_FALSE(ReadOwnerLayout(&record).present) << "no reader registered";

  ASSERT_TRUE(RegisterOwnerLayoutReader(ReadFirst));
  ASSERT_TRUE(RegisterOwnerLayoutReader(ReadSecond));
  OwnerLayoutView view = ReadOwnerLayout(&record);
  EXPECT_TRUE(view.present) << "the reader's answer counts as an owner";
  EXPECT_EQ(view.pageNumber, 7);
  EXPECT_EQ(view.pagesPerSide, 2);
  EXPECT_EQ(view.duplex, 3);
  EXPECT_EQ(view.orientation, 2);
  record.OwnerContext = &g_secondOwner;
  view = ReadOwnerLayout(&record);
  EXPECT_TRUE(view.present);
  EXPECT_EQ(view.pageNumber, 9);
  EXPECT_EQ(view.pagesPerSide, -1);

  // An owner that every reader declines and a null owner both give a view that is not present.
  for (void* owner : {static_cast<void*>(&foreign), static_cast<void*>(nullptr)}) {
    record.OwnerContext = owner;
    EXPECT_FALSE(ReadOwnerLayout(&record).present);
  }
  EXPECT_FALSE(ReadOwnerLayout(nullptr).present);

  // A second registration is the same one: one unregistration ends it.
  ASSERT_TRUE(RegisterOwnerLayoutReader(ReadFirst));
  UnregisterOwnerLayoutReader(ReadFirst);
  record.OwnerContext = &g_firstOwner;
  EXPECT_FALSE(ReadOwnerLayout(&record).present);
  record.OwnerContext = &g_secondOwner;
  EXPECT_TRUE(ReadOwnerLayout(&record).present);
  // The reader table outlives the test, so each registration is undone here; the next test needs
  // all of its slots free.
  UnregisterOwnerLayoutReader(ReadSecond);
  EXPECT_FALSE(ReadOwnerLayout(&record).present);
  EXPECT_FALSE(RegisterOwnerLayoutReader(nullptr));
}

TEST_F(SettingAccess, TheReaderTableHoldsAFewModules) {
  // Four separate lambdas give four different functions. One function registered four times would
  // count as a single entry and never fill the table.
  const OwnerLayoutReader readers[] = {
      [](const void*, OwnerLayoutView*) { return false; },
      [](const void*, OwnerLayoutView*) { return false; },
      [](const void*, OwnerLayoutView*) { return false; },
      [](const void*, OwnerLayoutView*) { return false; },
  };
  for (OwnerLayoutReader reader : readers) EXPECT_TRUE(RegisterOwnerLayoutReader(reader));
  EXPECT_FALSE(RegisterOwnerLayoutReader(ReadFirst)) << "a full table refuses";
  UnregisterOwnerLayoutReader(readers[1]);
  EXPECT_TRUE(RegisterOwnerLayoutReader(ReadFirst)) << "a freed slot is taken again";
  DriverDevmode record{};
  record.OwnerContext = &g_firstOwner;
  // The remaining readers all answer false, so the lookup must go on past them until ReadFirst
  // accepts the owner.
  EXPECT_TRUE(ReadOwnerLayout(&record).present);
  UnregisterOwnerLayoutReader(ReadFirst);
  // readers[1] is already gone by now, so this also passes a reader that is not registered, which
  // has to be harmless.
  for (OwnerLayoutReader reader : readers) UnregisterOwnerLayoutReader(reader);
}

}  // namespace
