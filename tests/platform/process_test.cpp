/*
 * Covers starting a detached program, a named mutex shared between processes, and waitable timers.
 * The started program can answer only through a FIFO, because the caller gets no process to wait
 * for. Mutex ownership is tested across handles, threads and a forked child that dies while
 * holding it. Handles of the wrong kind or already closed must make a wait fail, not block.
 */
#include "winplat/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "support/spooler_fixture.h"
#include "winplat/kernel.h"

namespace {

TEST(ProcessTest, RefusesRelativeMissingAndNonExecutablePaths) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  // A bare name is refused as a bad parameter; there is no search along the path.
  EXPECT_FALSE(WinPlatStartDetachedProcessA("glyphsrv"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::string missing = (state.Path() / "none.exe").string();
  EXPECT_FALSE(WinPlatStartDetachedProcessA(missing.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  std::string plain = (state.Path() / "plain.txt").string();
  std::ofstream(plain) << "text";
  // The file has no execute permission and the next path is a folder; for these only the refusal
  // is checked, not the error.
  EXPECT_FALSE(WinPlatStartDetachedProcessA(plain.c_str()));
  EXPECT_FALSE(WinPlatStartDetachedProcessA(state.Path().string().c_str()));
}

// The program reports through a FIFO: its own name, our state directory and
// whether a descriptor we left inheritable reached it.
TEST(ProcessTest, StartsDetachedWithoutOurHandles) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  std::string fifo = (state.Path() / "report").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string program = (state.Path() / "a program").string();  // a blank does not split it
  // The temporary stream closes at the end of this statement, so the script is complete and no
  // longer open for writing when it is started.
  std::ofstream(program) << "#!/bin/sh\n"
                            "if [ -e /proc/$$/fd/47 ]; then l=leaked; else l=clean; fi\n"
                            "echo \"$0|$DRVHOST_STATE|$l|$#\" > \"$DRVHOST_STATE/report\"\n";
  ASSERT_EQ(::chmod(program.c_str(), 0700), 0);
  // The reader has to be open first, as the script's own open for writing blocks without one.
  // O_NONBLOCK lets this open return before there is a writer.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  int leaked = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
  // dup2 makes a descriptor without close-on-exec, so 47 would reach the script unless the start
  // closes it.
  ASSERT_GE(::dup2(leaked, 47), 0);
  ASSERT_TRUE(WinPlatStartDetachedProcessA(program.c_str()));
  ::close(47);
  ::close(leaked);
  std::string text;
  for (;;) {
    pollfd p{reader, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    char buffer[512];
    ssize_t n = ::read(reader, buffer, sizeof(buffer));
    // An empty read before any text only means that no writer has delivered yet; after some text
    // it means the writer has closed.
    if (n <= 0 && !text.empty()) break;
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
    if (!text.empty() && text.back() == '\n') break;
  }
  ::close(reader);
  // The parts are the script's path, the state directory, the descriptor check and the argument
  // count, which is 0.
  EXPECT_EQ(text, program + "|" + state.Path().string() + "|clean|0\n");
  // Nothing is left for us to reap.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(ProcessTest, SharedMutexExcludesOtherHoldersAndIsRecursive) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  HANDLE a = WinPlatCreateSharedMutex(u"{Test-Lock}");
  HANDLE b = WinPlatCreateSharedMutex(u"{Test-Lock}");  // a second opener, as another process has
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(WinPlatWaitSharedMutex(a, 0), WAIT_OBJECT_0);
  // The second wait by the owner succeeds at once and raises the count to 2, so b stays shut out
  // until two releases.
  EXPECT_EQ(WinPlatWaitSharedMutex(a, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WinPlatWaitSharedMutex(b, 20), WAIT_TIMEOUT);
  DWORD other = 0;
  // Ownership belongs to the thread, not the handle: another thread can neither take the mutex
  // through a nor release it.
  std::thread([&] { other = WinPlatWaitSharedMutex(a, 20); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  std::thread([&] { other = WinPlatReleaseSharedMutex(a); }).join();
  EXPECT_EQ(other, static_cast<DWORD>(FALSE));
  EXPECT_TRUE(WinPlatReleaseSharedMutex(a));
  // One release leaves the count at 1, so the other opener still times out.
  EXPECT_EQ(WinPlatWaitSharedMutex(b, 20), WAIT_TIMEOUT);
  EXPECT_TRUE(WinPlatReleaseSharedMutex(a));
  EXPECT_EQ(WinPlatWaitSharedMutex(b, 20), WAIT_OBJECT_0);
  EXPECT_TRUE(WinPlatReleaseSharedMutex(b));
  EXPECT_FALSE(WinPlatReleaseSharedMutex(b));
  EXPECT_TRUE(WinPlatCloseSharedMutex(a));
  EXPECT_TRUE(WinPlatCloseSharedMutex(b));
  EXPECT_FALSE(WinPlatCloseSharedMutex(b));
  EXPECT_EQ(WinPlatWaitSharedMutex(b, 0), WAIT_FAILED);
  HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  EXPECT_EQ(WinPlatWaitSharedMutex(timer, 0), WAIT_FAILED);  // not a mutex
  WinPlatCloseTimer(timer);
}

TEST(ProcessTest, MutexOfAProcessThatDiedCountsAsOwned) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  HANDLE m = WinPlatCreateSharedMutex(u"{Test-Abandoned}");
  ASSERT_NE(m, nullptr);
  pid_t child = ::fork();
  // The child leaves with _exit while it owns the mutex, so neither the test framework's exit code
  // nor the destructor of state runs in it.
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Its own opening, as another process has.
    HANDLE held = WinPlatCreateSharedMutex(u"{Test-Abandoned}");
    ::_exit(held != nullptr && WinPlatWaitSharedMutex(held, 1000) == WAIT_OBJECT_0 ? 0 : 1);
  }
  int status = 0;
  // The child must be gone before the wait below; its exit status 0 confirms that it really had
  // the mutex.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // WAIT_ABANDONED still grants ownership, so it needs a release like any other successful wait.
  EXPECT_EQ(WinPlatWaitSharedMutex(m, 1000), WAIT_ABANDONED);
  EXPECT_TRUE(WinPlatReleaseSharedMutex(m));
  EXPECT_EQ(WinPlatWaitSharedMutex(m, 1000), WAIT_OBJECT_0);  // released cleanly this time
  EXPECT_TRUE(WinPlatReleaseSharedMutex(m));
  WinPlatCloseSharedMutex(m);
}

TEST(ProcessTest, TimerThatIsNeverSetRunsOut) {
  HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(WinPlatWaitTimer(timer, 5), WAIT_TIMEOUT);
  // A negative due time is relative, in units of 100 nanoseconds.
  LONGLONG due = -10;  // 1 microsecond from now
  EXPECT_TRUE(SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE));
  EXPECT_EQ(WinPlatWaitTimer(timer, 1000), WAIT_OBJECT_0);
  EXPECT_TRUE(WinPlatCloseTimer(timer));
  EXPECT_EQ(WinPlatWaitTimer(timer, 0), WAIT_FAILED);
}

}  // namespace
