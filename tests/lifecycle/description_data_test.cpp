// The process description block: reuse and reload, the two mutexes across
// threads, array and element lookups, bit fields.
#include "library/compiled/description_data.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <type_traits>

#include "lifecycle/support/process_description.h"
#include "library/compiled/description_queries.h"
#include "library/system/memblock.h"
#include "library/plugin/oem_bridge.h"
#include "support/spooler_fixture.h"
#include "winplat/spooler.h"

#ifndef BYVAL
// The cast makes a temporary copy of the field. EXPECT_EQ takes its arguments by reference, so it
// binds to the copy and not to the field inside the record, which matters where a field is not
// aligned for its type.
#define BYVAL(field) (static_cast<std::remove_cvref_t<decltype(field)>>(field))
#endif

namespace {

using desctest::DescriptionFile;
using namespace std::chrono_literals;

// Long enough for a blocked thread to have finished if it were not blocked.
constexpr auto kSettle = 150ms;

// The loader the tests put in the bridge's place: compiles the file of the
// record's model into the block, counting loads.
struct FakeBridge {
  // Counted on entry to FakeLoader, so a load that ends in failure counts too.
  int loads = 0;
  std::map<std::string, std::string> files;  // model name -> description path
  // Serves the empty name, "model a" and "Anything" in the tests below, none of which is a key of
  // the map.
  std::string fallback;                      // for any other model name
  bool emptyProduct = false;                 // replace the product text by ""
  bool queryDuringLoad = false;              // call a query from inside the load
  int queryAnswer = -1;
  // With 0 the load is reported as failed although the compile has already filled the block.
  int answer = -1;                           // forced answer, -1: the compile's
};
// The loader is installed as a plain function with no context argument, so it reaches the running
// fixture's bridge through this pointer. It is valid from SetUp to TearDown.
FakeBridge* g_bridge = nullptr;

// Puts a one-byte block in place of the product text. GHND zero-fills it, so it holds just the
// terminator, and Count 1 counts that byte. The old handle is freed first because overwriting it
// would leak it. The caller must hold the block locked.
void MakeProductEmpty(BddHeader* record) {
  BddArray& product = record->Arrays[BddArrayIndex::ProductName];
  if (product.Handle != nullptr) GlobalFree(product.Handle);
  product.Handle = GlobalAlloc(GHND, 1);
  product.Count = 1;
  product.ElementSize = 1;
  product.TotalBytes = 1;
}

// Picks the file by model name, compiles it into the process block and stores the block in the
// record, as a load through the bridge has to. The switches in FakeBridge then alter the result or
// call back into the library.
int FakeLoader(DriverDevmode* settings, LONG_PTR value) {
  EXPECT_EQ(value, 0);
  FakeBridge& bridge = *g_bridge;
  ++bridge.loads;
  // The name may fill all 64 bytes with no terminator, so the length has to be bounded.
  const std::string model(settings->ModelName, strnlen(settings->ModelName, 64));
  auto it = bridge.files.find(model);
  int result = desctest::CompileIntoProcessBlock(it != bridge.files.end() ? it->second
                                                                          : bridge.fallback);
  HGLOBAL block = ProcessDescriptionBlock();
  // Stored before the nested query below, which therefore gets a record that already names the
  // block.
  settings->DescriptionHandle = block;
  if (bridge.emptyProduct) {
    BddHeader* record = LockDescriptionData(block);
    MakeProductEmpty(record);
    UnlockDescriptionData(block);
  }
  // A plug-in may call back into the settings code while it is loaded.
  if (bridge.queryDuringLoad) bridge.queryAnswer = GetPrinterFontCount(settings);
  return bridge.answer >= 0 ? bridge.answer : result;
}

// Everything but the model name stays zero, the description handle included. A 64-character name
// fills the field completely and leaves no terminator.
DriverDevmode RecordOf(const std::string& model) {
  DriverDevmode record{};
  std::memcpy(record.ModelName, model.data(), std::min<size_t>(model.size(), 64));
  return record;
}

// Tells an emptied block from a filled one. It also answers false when there is no block to lock;
// a refused lock holds nothing, so that path returns without unlocking.
bool BlockHasArrays() {
  HGLOBAL block = ProcessDescriptionBlock();
  BddHeader* record = LockDescriptionData(block);
  if (record == nullptr) return false;
  bool any = false;
  for (const BddArray& a : record->Arrays) any = any || a.Handle != nullptr;
  UnlockDescriptionData(block);
  return any;
}

class DescriptionData : public ::testing::Test {
 protected:
  // The description files are members and so already exist here. The bridge pointer is set before
  // the loader is installed, because FakeLoader dereferences it without a check.
  void SetUp() override {
    InitDescriptionData();
    g_bridge = &bridge_;
    SetDescriptionLoaderFn(FakeLoader);
    bridge_.files["Model A"] = a_.path();
    bridge_.files["Model B"] = b_.path();
    bridge_.files["Nameless"] = nameless_.path();
    bridge_.fallback = a_.path();
  }
  // The hooks are removed before the shutdown, and the bridge pointer is cleared last, so
  // FakeLoader cannot be called with a null bridge.
  void TearDown() override {
    SetDescriptionLoaderFn(nullptr);
    SetDescriptionCurrentFn(nullptr);
    ShutdownDescriptionData();
    g_bridge = nullptr;
  }

  // Model A has 12 printer fonts, model B 4: the count tells them apart.
  DescriptionFile a_{desctest::MinimalDescription("Model A") + "*NumPrinterFonts: 12\r\n"};
  DescriptionFile b_{desctest::MinimalDescription("Model B") + "*NumPrinterFonts: 4\r\n"};
  DescriptionFile nameless_{desctest::MinimalDescription("")};
  FakeBridge bridge_;
};

// ---- reuse and reload ----

TEST_F(DescriptionData, SameModelIsReusedWithoutALoad) {
  // Two separate records: the second starts with no handle, so its reuse can only come from what
  // the library remembers, not from the record.
  DriverDevmode first = RecordOf("Model A"), second = RecordOf("Model A");
  EXPECT_EQ(EnsureDescriptionData(&first, nullptr), 1);
  EXPECT_EQ(bridge_.loads, 1);
  EXPECT_EQ(first.DescriptionHandle, ProcessDescriptionBlock());
  EXPECT_EQ(EnsureDescriptionData(&second, nullptr), 1);
  EXPECT_EQ(bridge_.loads, 1);
  EXPECT_EQ(second.DescriptionHandle, ProcessDescriptionBlock());
  EXPECT_EQ(GetPrinterFontCount(&second), 12);
  EXPECT_EQ(bridge_.loads, 1);
}

// Each query makes its record's model current by itself, so the counts go 12, 4, 12 over loads 1,
// 2, 3. The contents are replaced while the block handle stays the same.
TEST_F(DescriptionData, AnotherModelReloadsIntoTheSameBlock) {
  DriverDevmode a = RecordOf("Model A"), b = RecordOf("Model B");
  EXPECT_EQ(GetPrinterFontCount(&a), 12);
  HGLOBAL block = ProcessDescriptionBlock();
  EXPECT_EQ(GetPrinterFontCount(&b), 4);
  EXPECT_EQ(bridge_.loads, 2);
  EXPECT_EQ(ProcessDescriptionBlock(), block);
  EXPECT_EQ(GetPrinterFontCount(&a), 12);
  EXPECT_EQ(bridge_.loads, 3);
  // The model text is compared exactly.
  DriverDevmode other = RecordOf("model a");
  // "model a" is not in the map, so the fallback compiles Model A's file. The call still answers
  // 1: the loaded product text need not equal the name that was asked for.
  EXPECT_EQ(EnsureDescriptionData(&other, nullptr), 1);
  EXPECT_EQ(bridge_.loads, 4);
}

// The second call is the real check. A comparison that needed a terminator or read beyond the 64
// bytes would miss the match and load again.
TEST_F(DescriptionData, FullSixtyFourByteModelNameIsReadWithoutATerminator) {
  const std::string longModel(64, 'M');
  DescriptionFile file(desctest::MinimalDescription(longModel));
  bridge_.files[longModel] = file.path();
  DriverDevmode record = RecordOf(longModel);
  EXPECT_EQ(EnsureDescriptionData(&record, nullptr), 1);
  EXPECT_EQ(EnsureDescriptionData(&record, nullptr), 1);
  EXPECT_EQ(bridge_.loads, 1);
}

// With neither a model nor a printer name there is nothing to match, so the loaded description is
// not reused: three loads in the loop, then two more for the empty printer name.
TEST_F(DescriptionData, EmptyModelNameWithoutPrinterLoadsEveryTime) {
  DriverDevmode record = RecordOf("");
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(EnsureDescriptionData(&record, nullptr), 1);
    EXPECT_EQ(bridge_.loads, i);
  }
  EXPECT_EQ(EnsureDescriptionData(&record, u""), 1);  // an empty name is none
  EXPECT_EQ(EnsureDescriptionData(&record, u""), 1);
  EXPECT_EQ(bridge_.loads, 5);
}

// The record has no model name, so the printer name given at the last load is the only thing that
// can match.
TEST_F(DescriptionData, PrinterNameMatchesWithoutRegardToCase) {
  DriverDevmode record = RecordOf("");
  EXPECT_EQ(EnsureDescriptionData(&record, u"Office 1"), 1);
  EXPECT_EQ(bridge_.loads, 1);
  EXPECT_EQ(EnsureDescriptionData(&record, u"OFFICE 1"), 1);
  EXPECT_EQ(bridge_.loads, 1);
  EXPECT_EQ(EnsureDescriptionData(&record, u"Office 2"), 1);
  EXPECT_EQ(bridge_.loads, 2);
  // The model still matches whatever the printer name.
  DriverDevmode a = RecordOf("Model A");
  EXPECT_EQ(EnsureDescriptionData(&a, u"Office 3"), 1);
  EXPECT_EQ(bridge_.loads, 2);
}

// Load 1 ties Office 1 to Model A, and load 2 brings in Model B without a printer name. If the old
// printer name survived load 2, the third call would match it and hand out Model B's data; the
// third load shows that it does not.
TEST_F(DescriptionData, LoadWithoutPrinterNameForgetsTheCachedPrinter) {
  DriverDevmode unnamed = RecordOf(""), b = RecordOf("Model B");
  EXPECT_EQ(EnsureDescriptionData(&unnamed, u"Office 1"), 1);  // model A for Office 1
  EXPECT_EQ(GetPrinterFontCount(&b), 4);                       // model B, no printer named
  EXPECT_EQ(bridge_.loads, 2);
  // Office 1's name must not pick up model B.
  EXPECT_EQ(EnsureDescriptionData(&unnamed, u"Office 1"), 1);
  EXPECT_EQ(bridge_.loads, 3);
  EXPECT_EQ(GetPrinterFontCount(&unnamed), 12);
}

// Without product text the load is treated as failed and its arrays are dropped, so each later
// call tries again. Two direct calls and two queries make four loads.
TEST_F(DescriptionData, DescriptionWithoutProductNeverCountsAsLoaded) {
  DriverDevmode record = RecordOf("Nameless");
  EXPECT_EQ(EnsureDescriptionData(&record, u"Office 1"), 0);
  EXPECT_EQ(bridge_.loads, 1);
  EXPECT_NE(ProcessDescriptionBlock(), nullptr);  // the block stays, without arrays
  EXPECT_FALSE(BlockHasArrays());
  EXPECT_EQ(EnsureDescriptionData(&record, u"Office 1"), 0);
  EXPECT_EQ(bridge_.loads, 2);
  // Every query answers its default.
  EXPECT_EQ(GetPrinterFontCount(&record), 0);
  // Defaults differ by query: the font count falls back to 0, this mode to -1.
  EXPECT_EQ(GetWatermarkDownloadMode(&record), -1);
  EXPECT_EQ(bridge_.loads, 4);
}

// An empty product text accepts "Anything" without a load. The record without a model name has
// nothing to compare, so it still causes the second load.
TEST_F(DescriptionData, EmptyProductTextMatchesEveryNamedModel) {
  bridge_.emptyProduct = true;
  DriverDevmode a = RecordOf("Model A"), other = RecordOf("Anything"), unnamed = RecordOf("");
  EXPECT_EQ(EnsureDescriptionData(&a, nullptr), 1);
  EXPECT_EQ(EnsureDescriptionData(&other, nullptr), 1);
  EXPECT_EQ(bridge_.loads, 1);
  EXPECT_EQ(EnsureDescriptionData(&unnamed, nullptr), 1);
  EXPECT_EQ(bridge_.loads, 2);
}

// The forced 0 comes after the compile has filled the block, so finding no arrays afterwards shows
// that the library itself cleared them. The loads are A, the failed B, and A again.
TEST_F(DescriptionData, FailedLoadDropsTheCache) {
  DriverDevmode a = RecordOf("Model A");
  EXPECT_EQ(EnsureDescriptionData(&a, u"Office 1"), 1);
  DriverDevmode b = RecordOf("Model B");
  bridge_.answer = 0;  // the bridge reports no description
  EXPECT_EQ(EnsureDescriptionData(&b, nullptr), 0);
  EXPECT_FALSE(BlockHasArrays());
  bridge_.answer = -1;
  // Neither the model nor the printer of the earlier load counts any more.
  EXPECT_EQ(EnsureDescriptionData(&a, u"Office 1"), 1);
  EXPECT_EQ(bridge_.loads, 3);
  EXPECT_EQ(EnsureDescriptionData(nullptr, nullptr), 0);
}

// The query runs on the loading thread while the load is still in progress, so both mutexes must
// admit their owner again or the test would hang. A nested load would call FakeLoader again with
// the switch still set, and so recurse without end.
TEST_F(DescriptionData, QueryFromInsideTheLoadReentersBothMutexes) {
  bridge_.queryDuringLoad = true;
  DriverDevmode a = RecordOf("Model A");
  EXPECT_EQ(EnsureDescriptionData(&a, nullptr), 1);
  EXPECT_EQ(bridge_.loads, 1);  // the nested query attached without loading again
  EXPECT_EQ(bridge_.queryAnswer, 12);
}

TEST_F(DescriptionData, InstalledCurrentFunctionReplacesTheReuseRule) {
  static int calls = 0;
  // The counter is static so that the lambda needs no capture and converts to a function pointer.
  // It is reset here because a static keeps its value if the test is run again in the same
  // process.
  calls = 0;
  // The comma expression counts the call and answers 0, "not current", so the query below gives
  // its default and no load happens.
  SetDescriptionCurrentFn([](DriverDevmode*) { return ++calls, 0; });
  DriverDevmode a = RecordOf("Model A");
  EXPECT_EQ(MakeDescriptionCurrent(&a), 0);
  EXPECT_EQ(GetPrinterFontCount(&a), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(bridge_.loads, 0);
  // Null brings the built-in reuse rule back.
  SetDescriptionCurrentFn(nullptr);
  EXPECT_EQ(MakeDescriptionCurrent(&a), 1);
  EXPECT_EQ(bridge_.loads, 1);
}

// ---- threads ----

TEST_F(DescriptionData, LoadWaitsForTheDataLockThenProceeds) {
  DriverDevmode a = RecordOf("Model A");
  ASSERT_EQ(EnsureDescriptionData(&a, nullptr), 1);
  HGLOBAL block = ProcessDescriptionBlock();
  // Holds the data mutex until the matching unlock below.
  ASSERT_NE(LockDescriptionData(block), nullptr);  // this thread reads

  std::atomic<int> result{-1};
  std::thread loader([&] {
    DriverDevmode b = RecordOf("Model B");
    result = EnsureDescriptionData(&b, nullptr);  // must free A's arrays: waits
  });
  std::this_thread::sleep_for(kSettle);
  // Still -1, so the call has not returned. The load count of 1 shows that it waits before the
  // loader is called, not after.
  EXPECT_EQ(result.load(), -1);
  EXPECT_EQ(bridge_.loads, 1);
  // The owner takes the data lock again while the loader waits for it.
  EXPECT_NE(LockDescriptionData(block), nullptr);
  // Two locks need two unlocks. With one missing, this thread would still own the mutex and the
  // join would never return.
  UnlockDescriptionData(block);
  UnlockDescriptionData(block);
  loader.join();
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(bridge_.loads, 2);
  EXPECT_EQ(GetPrinterFontCount(&a), 12);  // reloads A
}

// Holding the load mutex alone is enough to stop another load.
TEST_F(DescriptionData, SecondLoadWaitsForTheFirst) {
  LockDescriptionLoadMutex();
  std::atomic<int> result{-1};
  std::thread loader([&] {
    DriverDevmode a = RecordOf("Model A");
    result = EnsureDescriptionData(&a, nullptr);
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(result.load(), -1);
  // The holder of the load mutex may take the data lock: load before data.
  HGLOBAL block = ResetDescriptionData();
  EXPECT_NE(block, nullptr);
  // The reset above could take the data lock only because the waiting thread does not hold it.
  // Taking the two mutexes in the other order would let the two threads wait for each other.
  UnlockDescriptionLoadMutex();
  loader.join();
  EXPECT_EQ(result.load(), 1);
}

// LockArrayElement keeps the data lock until UnlockArrayElement, so the pointer it returns stays
// valid although another thread is asking for a release.
TEST_F(DescriptionData, LockedElementHoldsOffARelease) {
  DriverDevmode a = RecordOf("Model A");
  ASSERT_EQ(EnsureDescriptionData(&a, nullptr), 1);
  const auto* product = static_cast<const char*>(LockArrayElement(&a, 0, BddArrayIndex::ProductName));
  ASSERT_NE(product, nullptr);

  std::atomic<bool> released{false};
  std::thread releaser([&] {
    ReleaseDescriptionData(nullptr, 0);
    released = true;
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(released.load());
  EXPECT_STREQ(product, "Model A");  // still there: the sanitizer would see a freed block
  UnlockArrayElement(&a, BddArrayIndex::ProductName);
  releaser.join();
  EXPECT_TRUE(released.load());
  EXPECT_FALSE(BlockHasArrays());
  // With the arrays gone the lookup answers null, although a loader is still installed.
  EXPECT_EQ(LockArrayElement(&a, 0, BddArrayIndex::ProductName), nullptr);
}

// The mutex does not stop the thread that owns it, so waiting cannot protect the element here. The
// load has to be refused outright: it answers 0 and the loader is not called.
TEST_F(DescriptionData, NoReloadWhileThisThreadHoldsTheDescription) {
  DriverDevmode a = RecordOf("Model A"), b = RecordOf("Model B");
  ASSERT_EQ(EnsureDescriptionData(&a, nullptr), 1);
  const auto* product = static_cast<const char*>(LockArrayElement(&a, 0, BddArrayIndex::ProductName));
  ASSERT_NE(product, nullptr);
  // Another model cannot be loaded under the element this thread reads...
  EXPECT_EQ(EnsureDescriptionData(&b, nullptr), 0);
  EXPECT_EQ(bridge_.loads, 1);
  EXPECT_STREQ(product, "Model A");
  // ...while the record that holds it stays current.
  EXPECT_EQ(EnsureDescriptionData(&a, nullptr), 1);
  UnlockArrayElement(&a, BddArrayIndex::ProductName);
  EXPECT_EQ(EnsureDescriptionData(&b, nullptr), 1);
  EXPECT_EQ(bridge_.loads, 2);
}

// Takes two holds of different kinds, then clears the handle in the record. The unlocks must go by
// what was locked, since the record can no longer tell them.
TEST_F(DescriptionData, UnlockReleasesWhatWasLockedWhateverTheRecordNamesNow) {
  DriverDevmode a = RecordOf("Model A");
  ASSERT_EQ(EnsureDescriptionData(&a, nullptr), 1);
  HGLOBAL block = ProcessDescriptionBlock();
  ASSERT_NE(GetDescriptionArray(&a, BddArrayIndex::ProductName), nullptr);
  ASSERT_NE(LockArrayElement(&a, 0, BddArrayIndex::ProductName), nullptr);
  a.DescriptionHandle = nullptr;  // the record no longer names the block
  UnlockArrayElement(&a, BddArrayIndex::ProductName);
  ReleaseDescriptionArray(&a);
  // Both holds are gone: another thread locks the block at once.
  std::atomic<bool> locked{false};
  // Another thread has to try, because this one could re-enter a mutex it still owned. A hold left
  // behind would show as a join that never returns.
  std::thread other([&] {
    if (LockDescriptionData(block) != nullptr) {
      locked = true;
      UnlockDescriptionData(block);
    }
  });
  other.join();
  EXPECT_TRUE(locked.load());
  // The low byte of GlobalFlags is the lock count of a movable block.
  EXPECT_EQ(GlobalFlags(block) & 0xFF, 0u);  // no map count left behind
}

// An unlock that released the mutex without checking for a matching lock would give away the
// ownership taken here by LockDescriptionMutex, and the other thread would get in during the wait.
TEST_F(DescriptionData, UnpairedUnlocksReleaseNothing) {
  DriverDevmode a = RecordOf("Model A");
  ASSERT_EQ(EnsureDescriptionData(&a, nullptr), 1);
  LockDescriptionMutex();
  // Neither holds anything taken through them: the data mutex stays ours.
  UnlockArrayElement(&a, BddArrayIndex::ProductName);
  ReleaseDescriptionArray(&a);
  std::atomic<bool> locked{false};
  std::thread other([&] {
    LockDescriptionMutex();
    locked = true;
    UnlockDescriptionMutex();
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_FALSE(locked.load());
  UnlockDescriptionMutex();
  other.join();
  EXPECT_TRUE(locked.load());
}

// ---- lookups ----

TEST_F(DescriptionData, ElementLookupsCheckTheirIndices) {
  DriverDevmode a = RecordOf("Model A");
  ASSERT_EQ(EnsureDescriptionData(&a, nullptr), 1);
  const int k = BddArrayIndex::Resolutions;
  auto* resolution = static_cast<const BddResolution*>(LockArrayElement(&a, 0, k));
  ASSERT_NE(resolution, nullptr);
  EXPECT_EQ(BYVAL(resolution->XDpi), 600);
  UnlockArrayElement(&a, k);
  // The model has one resolution, so index 1 is the first one out of range.
  EXPECT_EQ(LockArrayElement(&a, 1, k), nullptr);  // one resolution
  EXPECT_EQ(LockArrayElement(&a, -1, k), nullptr);
  // A valid array index whose array holds no memory also answers null.
  EXPECT_EQ(LockArrayElement(&a, 0, BddArrayIndex::ColorMapNames), nullptr);  // no block
  EXPECT_EQ(LockArrayElement(&a, 0, BddArrayCount), nullptr);
  EXPECT_EQ(LockArrayElement(nullptr, 0, k), nullptr);

  // The returned pointer leads into the locked record, so use it only before
  // ReleaseDescriptionArray.
  BddArray* array = GetDescriptionArray(&a, k);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(BYVAL(array->Count), 1);
  EXPECT_EQ(BYVAL(array->ElementSize), 8);
  ReleaseDescriptionArray(&a);
  EXPECT_EQ(GetDescriptionArray(&a, -1), nullptr);
  EXPECT_EQ(GetDescriptionArray(&a, BddArrayCount), nullptr);
  EXPECT_EQ(GetDescriptionArray(nullptr, 0), nullptr);
}

// One byte short of a full header is already too small to be taken for a record.
TEST_F(DescriptionData, LockRefusesBlocksThatAreNoRecord) {
  HGLOBAL small = GlobalAlloc(GHND, BddHeaderSize - 1);
  EXPECT_EQ(LockDescriptionData(small), nullptr);
  EXPECT_EQ(LockDescriptionData(nullptr), nullptr);
  GlobalFree(small);
  // Both refusals released the mutex again.
  EXPECT_TRUE(desctest::OtherThreadCanLockDescription());
}

// A second allocation returns the existing block, whose size is exactly one header. The arrays
// live in memory blocks of their own, reached through their handles.
TEST_F(DescriptionData, BlockIsLaidOutAtResetAndFreedAtRelease) {
  HGLOBAL block = AllocDescriptionData();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(AllocDescriptionData(), block);
  EXPECT_EQ(GlobalSize(block), BddHeaderSize);

  DriverDevmode a = RecordOf("Model A");
  ASSERT_EQ(EnsureDescriptionData(&a, nullptr), 1);
  EXPECT_TRUE(BlockHasArrays());
  // A reset frees what is in the block and lays the sections out again.
  EXPECT_EQ(ResetDescriptionData(), block);
  EXPECT_FALSE(BlockHasArrays());
  BddHeader* record = LockDescriptionData(block);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(BYVAL(record->Section2.Magic), BddSectionMagic);
  EXPECT_EQ(BYVAL(record->Section2.DataOffset), 362);
  EXPECT_EQ(BYVAL(record->EndSection.Id), BddEndSectionId);
  // The plain values go back to zero as well; Model A had set this one to 12.
  EXPECT_EQ(BYVAL(record->NumPrinterFonts), 0);
  UnlockDescriptionData(block);

  a.DescriptionHandle = block;
  // Here the block itself is freed, and both the process handle and the one in the record become
  // null.
  ReleaseDescriptionData(&a, 1);
  EXPECT_EQ(ProcessDescriptionBlock(), nullptr);
  EXPECT_EQ(a.DescriptionHandle, nullptr);
  ReleaseDescriptionData(&a, 1);  // nothing left to free
}

// The shutdown is not given the record, so it cannot update the handle stored there. The next call
// must find the old names gone and load afresh, hence two loads.
TEST_F(DescriptionData, ShutdownFreesEverythingAndTheModuleCanAttachAgain) {
  DriverDevmode a = RecordOf("Model A");
  ASSERT_EQ(EnsureDescriptionData(&a, u"Office 1"), 1);
  ShutdownDescriptionData();  // a leak here fails the sanitizer run
  EXPECT_EQ(ProcessDescriptionBlock(), nullptr);
  EXPECT_EQ(InitDescriptionData(), 1);
  EXPECT_EQ(EnsureDescriptionData(&a, u"Office 1"), 1);
  EXPECT_EQ(bridge_.loads, 2);
}

// The record and the model are the same in both calls, so the second load can only come from the
// dropped names.
TEST_F(DescriptionData, DroppedNamesForceALoad) {
  DriverDevmode a = RecordOf("Model A");
  ASSERT_EQ(EnsureDescriptionData(&a, nullptr), 1);
  DropCachedDescriptionNames();
  ASSERT_EQ(EnsureDescriptionData(&a, nullptr), 1);
  EXPECT_EQ(bridge_.loads, 2);
}

// ---- through the plug-in bridge ----

// The sample model installed in the printer-driver directory of a fresh
// spooler state as MODEL.PDD, its plug-in the scriptable test plug-in.
class DescriptionThroughBridge : public ::testing::Test {
 protected:
  // No loader is installed here, so loads take the library's own path through the bridge. The
  // files must be in place before the printer is added with the path of MODEL.PDD as its data.
  void SetUp() override {
    namespace fs = std::filesystem;
    ASSERT_TRUE(state_.Ok());
    const std::string driverDir = PrinterDriverDirectory();
    ASSERT_FALSE(driverDir.empty());
    const std::string folder = driverDir + "/3";
    fs::create_directories(folder);
    std::ifstream in(desctest::SampleModelPath());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The pattern stops before the carriage return or line feed, so the line ending is kept.
    text = std::regex_replace(text, std::regex("\\*PlugIn: [^\r\n]*"), "*PlugIn: MODEL.DLL");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // anything reads it.
    std::ofstream(folder + "/MODEL.PDD", std::ios::trunc) << text;
    fs::copy_file(std::string(DRV_SOURCE_DIR) + "/samples/COMMON.PDD", folder + "/COMMON.PDD");
    const std::string dll = folder + "/MODEL.DLL";
    fs::copy_file(std::string(DRV_BUILD_DIR) + "/tests/fixtures/plugin/FULLPLUG.DLL", dll);
    const std::string pdd = folder + "/MODEL.PDD";
    // Widens byte by byte, which is right only for ASCII paths.
    const std::u16string data(pdd.begin(), pdd.end()), wideDll(dll.begin(), dll.end());
    ASSERT_TRUE(AddTestPrinter(u"Sample", data.c_str()));
    ASSERT_TRUE(OpenPrinterW(u"Sample", &printer_, nullptr));
    // The fixture's own reference keeps the plug-in loaded, so its log stays readable whatever the
    // bridge does with its copy of the handle.
    plugin_ = LoadLibraryW(wideDll.c_str());
    ASSERT_NE(plugin_, nullptr);
    log_ = reinterpret_cast<const char* (*)()>(GetProcAddress(plugin_, "TestPluginLog"));
    ASSERT_NE(log_, nullptr);
    SetLibraryModuleInstance(GetModuleHandleW(nullptr));
    InitDescriptionData();
  }
  // The null checks matter because TearDown also runs after a failed assertion in SetUp. The
  // library is shut down and the bridge unloaded before the printer and the plug-in they may use
  // are let go.
  void TearDown() override {
    ShutdownDescriptionData();
    UnloadPdlWriter();
    if (printer_ != nullptr) ClosePrinter(printer_);
    if (plugin_ != nullptr) FreeLibrary(plugin_);
    SetLibraryModuleInstance(nullptr);
  }

  // Carries both the printer handle and the device name; NoPluginNoDescription has to clear the
  // two of them to leave the bridge without a printer.
  DriverDevmode SampleRecord() {
    DriverDevmode record = RecordOf("Sample Office 6000");
    std::memcpy(record.Public.dmDeviceName, u"Sample", sizeof u"Sample");
    record.PrinterHandle = printer_;
    return record;
  }
  // Counts how often the name occurs in the plug-in's log, which serves here as the load counter
  // that FakeBridge provides in the other tests.
  size_t GetConfigCalls() const {
    const std::string log = log_();
    size_t n = 0;
    for (size_t at = log.find("OEM_GetConfig"); at != std::string::npos;
         at = log.find("OEM_GetConfig", at + 1))
      ++n;
    return n;
  }

  TempSpoolerState state_;
  HANDLE printer_ = nullptr;
  HMODULE plugin_ = nullptr;
  // Points into the plug-in, so it may be called only while plugin_ is loaded.
  const char* (*log_)() = nullptr;
};

TEST_F(DescriptionThroughBridge, FirstQueryLoadsAndTheSameModelIsReused) {
  DriverDevmode record = SampleRecord();
  EXPECT_EQ(GetPrinterFontCount(&record), 80);
  EXPECT_EQ(record.DescriptionHandle, ProcessDescriptionBlock());
  EXPECT_EQ(GetConfigCalls(), 1u);
  DriverDevmode again = SampleRecord();
  WCHAR module[65];
  // The answer is the length without the terminator: "MODEL.DLL" has 9 characters. The name comes
  // from the line rewritten in SetUp.
  EXPECT_EQ(GetJobProcessorModuleName(&again, module), 9);
  EXPECT_EQ(std::u16string(module), u"MODEL.DLL");
  EXPECT_EQ(EnsureDescriptionData(&again, u"Sample"), 1);
  EXPECT_EQ(GetConfigCalls(), 1u);
}

TEST_F(DescriptionThroughBridge, NoPluginNoDescription) {
  DriverDevmode record = SampleRecord();
  record.PrinterHandle = nullptr;  // the bridge finds no printer, so no plug-in
  std::memset(record.Public.dmDeviceName, 0, sizeof record.Public.dmDeviceName);
  EXPECT_EQ(EnsureDescriptionData(&record, nullptr), 0);
  EXPECT_EQ(GetPrinterFontCount(&record), 0);
  // The fixture has the plug-in loaded all the same, so this shows that it was not asked, not that
  // it was absent.
  EXPECT_EQ(GetConfigCalls(), 0u);
}

// ---- small helpers ----

TEST(DescriptionBitFields, LowestBitAndFields) {
  // Pairs of mask and expected bit number. An empty mask has no lowest bit and answers 4; for
  // 0xF000 the lowest set bit is 12.
  const std::pair<uint32_t, uint32_t> lowest[] = {
      {0, 4}, {1, 0}, {0x2, 1}, {0x8, 3}, {0x10, 4}, {0x30, 4}, {0xF000, 12}, {0x80000000u, 31}};
  for (auto [mask, bit] : lowest) EXPECT_EQ(LowestSetBit(mask), bit) << std::hex << mask;

  // The masked bits are moved down to bit 0: 0x1234 & 0xF000 is 0x1000, shifted right by 12 gives
  // 1. An empty mask gives 0.
  EXPECT_EQ(GetBitField(0x1234, 0xF000), 1u);
  EXPECT_EQ(GetBitField(0x1234, 0x0030), 3u);
  EXPECT_EQ(GetBitField(0x1234, 0), 0u);
  EXPECT_EQ(GetBitField(0xFFFFFFFFu, 0xFF000000u), 0xFFu);

  // An empty mask leaves the word unchanged, whatever the value.
  EXPECT_EQ(SetBitField(0x1234, 0xF, 0), 0x1234u);
  // The old field is cleared before the new one goes in: 0x1234 becomes 0x1034, and 5 shifted left
  // by 8 adds 0x0500.
  EXPECT_EQ(SetBitField(0x1234, 0x5, 0x0F00), 0x1534u);
  // 0x1F shifted left by 4 is 0x1F0, of which the mask keeps 0x30. Without the cut, the bits of
  // 0x1C0 would spill into the neighbouring fields.
  EXPECT_EQ(SetBitField(0x1204, 0x1F, 0x0030), 0x1234u);  // the value is cut to the mask
  EXPECT_EQ(SetBitField(0, 1, 0x80000000u), 0x80000000u);
}

// Either of the two indices makes a paper special. An alias of -1 means there is none, so asking
// for -1 must not match it, and a null record has no special papers.
TEST(DescriptionBitFields, SpecialPaperIndexAndNullHook) {
  BddHeader record{};
  record.CustomPage.PaperIndex = 5;
  record.CustomPage.AliasIndex = 2;
  EXPECT_TRUE(IsSpecialPaperIndex(&record, 5));
  EXPECT_TRUE(IsSpecialPaperIndex(&record, 2));
  EXPECT_FALSE(IsSpecialPaperIndex(&record, 3));
  record.CustomPage.AliasIndex = -1;
  EXPECT_FALSE(IsSpecialPaperIndex(&record, -1));
  EXPECT_FALSE(IsSpecialPaperIndex(nullptr, 5));
  // The answer is 1 whether or not a record is passed.
  EXPECT_EQ(NullHook(nullptr), 1);
  EXPECT_EQ(NullHook(&record), 1);
}

}  // namespace
