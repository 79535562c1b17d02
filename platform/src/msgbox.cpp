// Message boxes that never block: logged, answered as dismissed.
#include "winplat/msgbox.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "internal/text.h"
#include "winplat/testing_msgbox.h"

namespace {

// The count covers the boxes since the last reset, while the strings hold only the latest one; all
// are guarded by the lock.
struct Shown {
  std::mutex lock;
  DWORD count = 0;
  std::u16string text, caption;
};

Shown& Boxes() {
  static Shown shown;
  return shown;
}

// The capacity counts the terminating null, so longer text is cut: "Hello" with capacity 4 becomes
// "Hel" plus the null. A null buffer or zero capacity skips the copy.
void CopyOut(const std::u16string& from, WCHAR* out, DWORD capacity) {
  if (out == nullptr || capacity == 0) return;
  const size_t n = from.size() < capacity ? from.size() : capacity - 1;
  from.copy(out, n);
  out[n] = 0;
}

// The answer a user dismissing the box (Escape or its close button) gives.
int DismissAnswer(UINT type) {
  // The low four bits select the button set; masking drops icon and other flags, so MB_YESNO with
  // an error icon (0x14) still gives IDNO.
  switch (type & 0xFu) {
    case MB_OKCANCEL:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    default:
      return IDOK;
  }
}

}  // namespace

WINAPI_DECL int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  const std::u16string textCopy(winplat::WideView(text));
  const std::u16string captionCopy(winplat::WideView(caption));
  {
    Shown& s = Boxes();
    std::lock_guard guard(s.lock);
    ++s.count;
    s.text = textCopy;
    s.caption = captionCopy;
  }
  std::fprintf(stderr, "winplat: message box \"%s\": %s\n", winplat::ToUtf8(captionCopy).c_str(),
               winplat::ToUtf8(textCopy).c_str());
  return DismissAnswer(type);
}

WINAPI_DECL DWORD WinPlatTestMessageBoxCount(void) {
  Shown& s = Boxes();
  std::lock_guard guard(s.lock);
  return s.count;
}

WINAPI_DECL void WinPlatTestLastMessageBox(WCHAR* text, DWORD textCapacity, WCHAR* caption,
                                           DWORD captionCapacity) {
  Shown& s = Boxes();
  // One lock spans both copies, so text and caption come from the same box.
  std::lock_guard guard(s.lock);
  CopyOut(s.text, text, textCapacity);
  CopyOut(s.caption, caption, captionCapacity);
}

WINAPI_DECL void WinPlatTestResetMessageBoxes(void) {
  Shown& s = Boxes();
  std::lock_guard guard(s.lock);
  s.count = 0;
  s.text.clear();
  s.caption.clear();
}
