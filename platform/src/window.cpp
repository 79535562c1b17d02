// Dialog windows: a table of live windows, each with its value slots. A
// handle is used only while it is in the table, so a stale or made-up one
// is refused rather than followed.
#include "winplat/window.h"

#include <array>
#include <map>
#include <mutex>
#include <new>

#include "winplat/kernel.h"

namespace {

constexpr size_t kSlots = 3;

struct DialogWindow {
  std::array<LONG_PTR, kSlots> slots{};
};

struct WindowTable {
  std::mutex lock;
  std::map<HWND, DialogWindow*> windows;
};

WindowTable& Table() {
  static WindowTable* table = new WindowTable;
  return *table;
}

// The slot of `index`, or -1.
int SlotOf(int index) {
  if (index < 0 || index % static_cast<int>(sizeof(LONG_PTR)) != 0) return -1;
  const int slot = index / static_cast<int>(sizeof(LONG_PTR));
  return slot < static_cast<int>(kSlots) ? slot : -1;
}

// Runs `use` on the window's slot under the table's lock; 0 and the last
// error when there is no such window or slot.
template <typename Use>
LONG_PTR WithSlot(HWND window, int index, Use use) {
  const int slot = SlotOf(index);
  WindowTable& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.windows.find(window);
  if (window == nullptr || it == t.windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (slot < 0) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return use(it->second->slots[static_cast<size_t>(slot)]);
}

}  // namespace

WINAPI_DECL LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  return WithSlot(window, index, [&](LONG_PTR& slot) {
    const LONG_PTR previous = slot;
    slot = value;
    return previous;
  });
}

WINAPI_DECL LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  return WithSlot(window, index, [](LONG_PTR& slot) { return slot; });
}

WINAPI_DECL HWND WinPlatCreateDialogWindow(void) {
  auto* window = new (std::nothrow) DialogWindow;
  if (window == nullptr) return nullptr;
  WindowTable& t = Table();
  std::lock_guard guard(t.lock);
  t.windows[static_cast<HWND>(window)] = window;
  return static_cast<HWND>(window);
}

WINAPI_DECL void WinPlatDestroyDialogWindow(HWND window) {
  DialogWindow* found = nullptr;
  {
    WindowTable& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.windows.find(window);
    if (it == t.windows.end()) return;
    found = it->second;
    t.windows.erase(it);
  }
  delete found;
}
