/*
 * Exercises the global-heap calls on movable blocks, whose handle differs from the data address,
 * and on fixed blocks, whose handle is the address itself. Tests take a handle from GlobalAlloc,
 * lock it to reach the bytes, and check size, lock count and reverse lookup before freeing it.
 * Resizing and freeing are checked for failure as well as success, with the last error read
 * straight after the call that sets it. The allocation-failure control is shared by the whole
 * process, so the fixture resets it after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "winplat/kernel.h"
#include "winplat/testing.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

class MemoryTest : public ::testing::Test {
 protected:
  // Without this, an assertion that ends a test early could leave allocations failing for the
  // tests that follow.
  void TearDown() override { WinPlatTestResetControls(); }
};

TEST_F(MemoryTest, MovableZeroInitBlockIsZeroAndCountsLocks) {
  HGLOBAL h = GlobalAlloc(GHND, 100);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 100u);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(GlobalLock(h), p);
  // The mask keeps just the lock count; two GlobalLock calls without an unlock give 2.
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  EXPECT_EQ(GlobalHandle(p), h);

  EXPECT_TRUE(GlobalUnlock(h));  // still locked once
  // The marker 99 shows that the next unlock itself clears the error, which is how a caller tells
  // a count of 0 from a failure.
  SetLastError(99);
  EXPECT_FALSE(GlobalUnlock(h));  // count reached 0: FALSE with no error
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(MemoryTest, FixedBlockIsItsOwnAddress) {
  HGLOBAL h = GlobalAlloc(GPTR, 16);
  ASSERT_NE(h, nullptr);
  // Locking a fixed block answers the same address and leaves its lock count at 0.
  EXPECT_EQ(GlobalLock(h), h);
  EXPECT_EQ(GlobalHandle(h), h);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(MemoryTest, FreedOrUnknownHandlesFail) {
  HGLOBAL h = GlobalAlloc(GHND, 8);
  ASSERT_EQ(GlobalFree(h), nullptr);
  SetLastError(0);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalFree(h), h);  // a failed free answers the handle
  EXPECT_EQ(GlobalSize(h), 0u);
  int local = 0;
  EXPECT_EQ(GlobalHandle(&local), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(MemoryTest, ReAllocKeepsContentAndZeroFillsGrowth) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  auto* p = static_cast<char*>(GlobalLock(h));
  std::memcpy(p, "abcd", 4);
  // The count must be back at 0 here, because a locked block may not move when it grows to 4096
  // bytes.
  GlobalUnlock(h);
  HGLOBAL g = GlobalReAlloc(h, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT);
  ASSERT_EQ(g, h);  // a movable block keeps its handle
  EXPECT_EQ(GlobalSize(g), 4096u);
  auto* q = static_cast<char*>(GlobalLock(g));
  EXPECT_EQ(std::memcmp(q, "abcd", 4), 0);
  for (int i = 4; i < 4096; ++i) ASSERT_EQ(q[i], 0) << i;
  // After a possible move the address lookup has to know the new data address.
  EXPECT_EQ(GlobalHandle(q), g);
  // Locked and not allowed to move: growing fails, shrinking works.
  EXPECT_EQ(GlobalReAlloc(g, 100000, 0), nullptr);
  // The block is still locked through q, so flags of 0 leave it no way to grow.
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(GlobalReAlloc(g, 2, 0), g);
  EXPECT_EQ(GlobalSize(g), 2u);
  GlobalUnlock(g);
  GlobalFree(g);
}

TEST_F(MemoryTest, FixedBlockMovesOnlyWhenAllowed) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED, 8);
  std::memcpy(h, "12345678", 8);
  EXPECT_EQ(GlobalReAlloc(h, 1 << 20, 0), nullptr);
  HGLOBAL g = GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(std::memcmp(g, "12345678", 8), 0);
  EXPECT_EQ(GlobalLock(g), g);
  // If the block grew in place, h and g are equal and h is still valid, so its size would not be
  // 0.
  if (g != h) {
    EXPECT_EQ(GlobalSize(h), 0u);  // the old address is gone
  }
  GlobalFree(g);
}

TEST_F(MemoryTest, FailureControlCountsSuccessfulAllocations) {
  // The limit of 2 lets a and b succeed; the third allocation fails, and so does a resize that
  // needs memory.
  WinPlatTestFailAllocationAfter(2);
  HGLOBAL a = GlobalAlloc(GHND, 8);
  HGLOBAL b = GlobalAlloc(GHND, 8);
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GHND, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(GlobalReAlloc(a, 64, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GlobalSize(a), 8u);  // the block is untouched
  WinPlatTestFailAllocationAfter(-1);
  HGLOBAL c = GlobalAlloc(GHND, 8);
  EXPECT_NE(c, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (HGLOBAL h : {a, b, c}) EXPECT_EQ(GlobalFree(h), nullptr);
}

#if defined(__SANITIZE_ADDRESS__)
// A module that keeps only the handle of an unlocked block still owns it.
HGLOBAL g_keptHandle = nullptr;
// The global variable holds the handle but no data pointer, so the block passes only if the leak
// checker can still reach its memory. The recoverable check reports leaks without ending the
// process.
TEST_F(MemoryTest, BlockKeptByHandleIsNoLeak) {
  g_keptHandle = GlobalAlloc(GHND, 64);
  ASSERT_NE(g_keptHandle, nullptr);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  GlobalFree(g_keptHandle);
}
#endif

TEST_F(MemoryTest, ConcurrentAllocLockFree) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        HGLOBAL h = GlobalAlloc(GHND, 32);
        void* p = GlobalLock(h);
        // With four threads making 2000 rounds each, a lookup that mixed up blocks of different
        // threads would answer another handle. A failed ASSERT leaves only its own thread's
        // lambda.
        ASSERT_EQ(GlobalHandle(p), h);
        GlobalUnlock(h);
        ASSERT_EQ(GlobalFree(h), nullptr);
      }
    });
  for (auto& t : threads) t.join();
}

}  // namespace
