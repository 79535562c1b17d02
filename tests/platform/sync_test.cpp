/*
 * Exercises the mutexes, critical sections and tick counter of winplat/kernel.h with real threads.
 * A lock is owned by a thread and can be taken again by its owner, so exclusion shows only from a
 * second thread. WaitFromOtherThread and the inline lambdas start one and usually join it at once,
 * which lets the test thread take and release step by step and know who holds the lock at each
 * check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "winplat/kernel.h"

namespace {

// The join comes before result is read, so the captured references stay valid and no lock is
// needed. Callers that expect to get the mutex pass release as true; otherwise it would stay owned
// by a thread that has ended.
DWORD WaitFromOtherThread(HANDLE m, DWORD ms, bool release = false) {
  DWORD result = 0;
  std::thread([&] {
    result = WaitForSingleObject(m, ms);
    if (release && result == WAIT_OBJECT_0) ReleaseMutex(m);
  }).join();
  return result;
}

TEST(SyncTest, MutexIsRecursiveAndOwnedByOneThread) {
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // again, same thread
  EXPECT_EQ(WaitFromOtherThread(m, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitFromOtherThread(m, 30), WAIT_TIMEOUT);
  // A thread that does not own it cannot release it.
  BOOL released = TRUE;
  DWORD error = 0;
  std::thread([&] {
    released = ReleaseMutex(m);
    // The last error is kept per thread, so it has to be read on the thread whose call failed.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(released);
  EXPECT_EQ(error, ERROR_NOT_OWNER);

  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitFromOtherThread(m, 0), WAIT_TIMEOUT);  // still held once
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitFromOtherThread(m, 0, true), WAIT_OBJECT_0);
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_TRUE(CloseHandle(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(m));
}

TEST(SyncTest, WaiterGetsMutexWhenReleased) {
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_OBJECT_0);
    acquired = true;
    ReleaseMutex(m);
  });
  Sleep(20);
  // Holds however late the waiter starts, because this thread still owns the mutex; the sleep only
  // makes it likely that the waiter is already blocked.
  EXPECT_FALSE(acquired);
  ReleaseMutex(m);
  waiter.join();
  EXPECT_TRUE(acquired);
  CloseHandle(m);
}

TEST(SyncTest, NamedMutexIsSharedByName) {
  HANDLE a = CreateMutexW(nullptr, TRUE, u"Local\\WinPlatSyncTest");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Asking for initial ownership of an existing mutex must not add a second hold: the single
  // ReleaseMutex(a) below has to be enough for another thread to get it.
  HANDLE b = CreateMutexW(nullptr, TRUE, u"Local\\WinPlatSyncTest");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(WaitFromOtherThread(b, 0), WAIT_TIMEOUT);  // a's owner holds it
  HANDLE c = OpenMutexW(0, FALSE, u"Local\\WinPlatSyncTest");
  EXPECT_NE(c, nullptr);
  ReleaseMutex(a);
  EXPECT_EQ(WaitFromOtherThread(c, 0, true), WAIT_OBJECT_0);
  for (HANDLE h : {a, b, c}) CloseHandle(h);
  EXPECT_EQ(OpenMutexW(0, FALSE, u"Local\\WinPlatSyncTest"), nullptr);  // gone with its handles
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(SyncTest, CriticalSectionIsRecursiveAndExcludesOthers) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  BOOL other = TRUE;
  std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(other);
  LeaveCriticalSection(&cs);
  std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(other);  // still entered once
  LeaveCriticalSection(&cs);

  // A plain long on purpose: 4 threads times 20000 increments gives 80000 only if the section
  // keeps them from overlapping.
  long counter = 0;
  std::thread threads[4];
  for (auto& t : threads)
    t = std::thread([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&cs);
}

TEST(SyncTest, TickCountAdvancesWithSleep) {
  DWORD before = GetTickCount();
  Sleep(30);
  // Unsigned subtraction gives the right difference even if the counter wraps between the two
  // readings.
  DWORD elapsed = GetTickCount() - before;
  EXPECT_GE(elapsed, 29u);
  EXPECT_LT(elapsed, 5000u);
  EXPECT_NE(GetCurrentThreadId(), 0u);
  DWORD other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, GetCurrentThreadId());
}

}  // namespace
