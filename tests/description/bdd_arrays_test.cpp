// Array runs of the compiled description: blocks per nonzero total, mapping
// and unmapping all, freeing all, clearing all.
#include "library/compiled/bdd_arrays.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "winplat/kernel.h"
#include "winplat/testing.h"

// Packed record fields are compared by value: gtest binds references, and a
// packed field's address need not be aligned for its type.
#define BYVAL(field) (static_cast<std::remove_cvref_t<decltype(field)>>(field))

namespace {

// Holds a run of four zeroed records for the array calls to fill. The tests set only TotalBytes,
// and sometimes a handle, and let the calls do the rest.
class BddArraysTest : public ::testing::Test {
 protected:
  void SetUp() override { WinPlatTestResetControls(); }
  // Runs even when an ASSERT ends a test early. It lifts any allocation limit first, then unmaps
  // before freeing; a run the test already freed has null handles by now.
  void TearDown() override {
    WinPlatTestResetControls();
    UnlockBddArrays(run_, kRun);
    FreeBddArrays(run_, kRun);
  }
  static constexpr int kRun = 4;
  BddArray run_[kRun] = {};
};

TEST_F(BddArraysTest, AllocGivesZeroFilledBlocksOnlyToNonzeroTotals) {
  const int32_t totals[kRun] = {16, 0, 3, 96};
  for (int k = 0; k < kRun; ++k) run_[k].TotalBytes = totals[k];
  // Stale run-time fields of a stored image are forgotten first.
  run_[1].Handle = reinterpret_cast<HGLOBAL>(0x5150);
  // Any non-null address will do here. It has to be nulled although a total of 0 gets no block of
  // its own.
  run_[1].Data = &run_;

  ASSERT_EQ(AllocBddArrays(run_, kRun), 1);
  EXPECT_EQ(BYVAL(run_[1].Handle), nullptr);
  EXPECT_EQ(BYVAL(run_[1].Data), nullptr);
  for (int k : {0, 2, 3}) {
    ASSERT_NE(BYVAL(run_[k].Handle), nullptr) << k;
    EXPECT_EQ(BYVAL(run_[k].Data), nullptr) << k;
    // The size must be exact: 3 bytes stay 3 and aren't rounded up.
    EXPECT_EQ(GlobalSize(run_[k].Handle), static_cast<SIZE_T>(totals[k])) << k;
  }

  ASSERT_EQ(LockBddArrays(run_, kRun), 1);
  for (int k : {0, 2, 3}) {
    ASSERT_NE(BYVAL(run_[k].Data), nullptr);
    EXPECT_EQ(GlobalFlags(run_[k].Handle) & GMEM_LOCKCOUNT, 1u);
    const auto* bytes = static_cast<const uint8_t*>(run_[k].Data);
    for (int i = 0; i < totals[k]; ++i) ASSERT_EQ(bytes[i], 0) << k << ":" << i;
  }
  EXPECT_EQ(BYVAL(run_[1].Data), nullptr);

  UnlockBddArrays(run_, kRun);
  for (int k : {0, 2, 3}) {
    EXPECT_EQ(BYVAL(run_[k].Data), nullptr);
    EXPECT_NE(BYVAL(run_[k].Handle), nullptr);
    EXPECT_EQ(GlobalFlags(run_[k].Handle) & GMEM_LOCKCOUNT, 0u);
  }
}

TEST_F(BddArraysTest, AllocStopsAtTheFirstFailureAndKeepsEarlierBlocksForFree) {
  for (BddArray& array : run_) array.TotalBytes = 8;
  // Two allocations succeed and the third, for run_[2], fails. Passing -1 afterwards lifts the
  // limit.
  WinPlatTestFailAllocationAfter(2);
  EXPECT_EQ(AllocBddArrays(run_, kRun), 0);
  WinPlatTestFailAllocationAfter(-1);
  EXPECT_NE(BYVAL(run_[0].Handle), nullptr);
  EXPECT_NE(BYVAL(run_[1].Handle), nullptr);
  EXPECT_EQ(BYVAL(run_[2].Handle), nullptr);
  EXPECT_EQ(BYVAL(run_[3].Handle), nullptr);
  FreeBddArrays(run_, kRun);  // the leak check of the run proves they are gone
  EXPECT_EQ(BYVAL(run_[0].Handle), nullptr);
  EXPECT_EQ(BYVAL(run_[1].Handle), nullptr);
}

TEST_F(BddArraysTest, AllocRefusesANegativeTotal) {
  run_[0].TotalBytes = 8;
  run_[1].TotalBytes = -8;
  EXPECT_EQ(AllocBddArrays(run_, kRun), 0);
  // The block made before the bad total is kept, just as after a failed allocation, so the caller
  // still has to free the run.
  EXPECT_NE(BYVAL(run_[0].Handle), nullptr);
  EXPECT_EQ(BYVAL(run_[1].Handle), nullptr);
}

TEST_F(BddArraysTest, LockStopsAtABlockThatCannotBeMapped) {
  run_[0].TotalBytes = 4;
  run_[2].TotalBytes = 4;
  ASSERT_EQ(AllocBddArrays(run_, kRun), 1);
  HGLOBAL kept = run_[2].Handle;
  run_[1].Handle = reinterpret_cast<HGLOBAL>(0x7770);  // not a block of this process
  EXPECT_EQ(LockBddArrays(run_, kRun), 0);
  EXPECT_NE(BYVAL(run_[0].Data), nullptr);
  EXPECT_EQ(BYVAL(run_[1].Data), nullptr);
  EXPECT_EQ(BYVAL(run_[2].Data), nullptr);
  // Only run_[0] is mapped here. Unmapping the whole run must pass over the made-up handle, whose
  // Data is null.
  UnlockBddArrays(run_, kRun);
  EXPECT_EQ(GlobalFlags(run_[0].Handle) & GMEM_LOCKCOUNT, 0u);
  // The made-up handle has to go before TearDown passes the run to FreeBddArrays.
  run_[1].Handle = nullptr;
  EXPECT_EQ(BYVAL(run_[2].Handle), kept);
}

TEST_F(BddArraysTest, FreeReleasesMappedBlocksAndClearsHandleAndPointer) {
  run_[3].TotalBytes = 32;
  ASSERT_EQ(AllocBddArrays(run_, kRun), 1);
  ASSERT_EQ(LockBddArrays(run_, kRun), 1);
  HGLOBAL handle = run_[3].Handle;
  // There is no unlock first: freeing must cope with a block that is still mapped.
  FreeBddArrays(run_, kRun);
  EXPECT_EQ(BYVAL(run_[3].Handle), nullptr);
  EXPECT_EQ(BYVAL(run_[3].Data), nullptr);
  // The total survives, so the same run could be allocated again.
  EXPECT_EQ(BYVAL(run_[3].TotalBytes), 32);
  EXPECT_EQ(GlobalSize(handle), 0u);  // no longer a block
}

TEST_F(BddArraysTest, ClearZeroesExactlyTheRun) {
  BddArray arrays[3];
  std::memset(arrays, 0xAB, sizeof arrays);
  ClearBddArrays(&arrays[1], 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(arrays);
  for (size_t i = 0; i < sizeof arrays; ++i) {
    // With records of S bytes, only bytes S to 2S-1 may change; both neighbours keep their 0xAB.
    const bool inRun = i >= sizeof(BddArray) && i < 2 * sizeof(BddArray);
    ASSERT_EQ(bytes[i], inRun ? 0x00 : 0xAB) << i;
  }
}

}  // namespace
