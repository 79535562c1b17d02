/*
 * Checks the per-window slots behind GetWindowLongPtrW and SetWindowLongPtrW. A set returns the
 * value it replaces, and both calls return 0 on failure. Since 0 is also a valid slot value, the
 * refusal test clears the last error before a call and reads it afterwards.
 */
#include "winplat/window.h"

#include <gtest/gtest.h>

#include "winplat/kernel.h"

namespace {

TEST(DialogWindow, SlotsKeepTheirValuesPerWindow) {
  HWND first = WinPlatCreateDialogWindow();
  HWND second = WinPlatCreateDialogWindow();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // The values carry the index, so a write that lands in the wrong slot shows up: with 8-byte
  // slots, DWLP_DLGPROC is 8 and gets 108, then 208.
  for (int index : {DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(GetWindowLongPtrW(first, index), 0);
    EXPECT_EQ(SetWindowLongPtrW(first, index, 100 + index), 0) << "the previous value";
    EXPECT_EQ(SetWindowLongPtrW(first, index, 200 + index), 100 + index);
    EXPECT_EQ(GetWindowLongPtrW(first, index), 200 + index);
    EXPECT_EQ(GetWindowLongPtrW(second, index), 0) << "another window's slots are its own";
  }
  WinPlatDestroyDialogWindow(first);
  WinPlatDestroyDialogWindow(second);
}

TEST(DialogWindow, UnknownWindowsAndSlotsAreRefused) {
  HWND window = WinPlatCreateDialogWindow();
  ASSERT_NE(window, nullptr);
  const struct {
    const char* name;
    HWND window;
    int index;
    DWORD error;
  } cases[] = {
      {"no window", nullptr, DWLP_USER, ERROR_INVALID_WINDOW_HANDLE},
      {"not a window", reinterpret_cast<HWND>(&window), DWLP_USER, ERROR_INVALID_WINDOW_HANDLE},
      {"past the slots", window, DWLP_USER + 8, ERROR_INVALID_INDEX},
      {"inside a slot", window, 4, ERROR_INVALID_INDEX},
      {"negative", window, -8, ERROR_INVALID_INDEX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(SetWindowLongPtrW(c.window, c.index, 5), 0);
    EXPECT_EQ(GetLastError(), c.error);
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(c.window, c.index), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The 0 returned here shows that none of the refused writes of 5 reached this slot. Storing 9
  // then makes the 0 read after the destroy meaningful.
  ASSERT_EQ(SetWindowLongPtrW(window, DWLP_USER, 9), 0);
  WinPlatDestroyDialogWindow(window);
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(window, DWLP_USER), 0) << "a destroyed window is gone";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  WinPlatDestroyDialogWindow(window);  // a second end is ignored
}

}  // namespace
