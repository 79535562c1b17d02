/*
 * Measures a job with the millisecond tick count and reports the result as a message box, a log
 * line or both. StartJobTimer stores the flags and a nonzero start tick in the caller's JobTimer;
 * ReportJobTime acts only on such a tick and clears it, so a second report does nothing. Log
 * failures are dropped silently, leaving the job unaffected.
 */
#include "jobproc/timing/job_timing.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "library/system/sysutil.h"
#include "winplat/kernel.h"
#include "winplat/msgbox.h"

namespace {

// The converted document name's buffer, in bytes.
constexpr int kNameBytes = 520;
constexpr size_t kLogPathChars = 520;

// The job's name, terminated within the bytes its handle really holds.
std::u16string DocumentText(HGLOBAL handle) {
  if (handle == nullptr) return {};
  const uint64_t bytes = GlobalSize(handle);
  const auto* text = static_cast<const WCHAR*>(GlobalLock(handle));
  if (text == nullptr) return {};
  std::u16string name;
  // Bounded by the block size as well as the terminator, so an unterminated name stops at the
  // block's end. The copy is finished before the unlock.
  for (uint64_t i = 0; i < bytes / sizeof(WCHAR) && text[i] != 0; ++i) name.push_back(text[i]);
  GlobalUnlock(handle);
  return name;
}

void ShowElapsed(DWORD elapsed) {
  const std::string text = FormatElapsed(elapsed);
  // Widening char by char works because the text holds only digits and a dot.
  const std::u16string wide(text.begin(), text.end());
  MessageBoxW(nullptr, wide.c_str(), u"Elapsed Job Time", MB_OK);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

bool LogPath(WCHAR* path, size_t capacity) {
  static constexpr char16_t kName[] = u"\\JOBTIME.LOG";
  const UINT length = GetWindowsDirectoryW(path, static_cast<UINT>(capacity));
  // std::size(kName) is 13, terminator included. A buffer too small for the directory makes the
  // call return the size needed, which this test rejects too.
  if (length == 0 || length + std::size(kName) > capacity) return false;
  std::char_traits<char16_t>::copy(path + length, kName, std::size(kName));
  return true;
}

void AppendLog(const std::string& line) {
  WCHAR path[kLogPathChars];
  if (!LogPath(path, kLogPathChars)) return;
  // Jobs of other processes append too: the log is shared while open and
  // closed after each line.
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return;
  // If the seek fails nothing is written, as a write at the start would overwrite earlier lines.
  if (SetFilePointer(file, 0, nullptr, FILE_END) != 0xFFFFFFFFu) {
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  CloseHandle(file);
}

}  // namespace

// 61005 gives "61.005".
std::string FormatElapsed(DWORD elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu32 ".%03" PRIu32, static_cast<uint32_t>(elapsed / 1000),
                static_cast<uint32_t>(elapsed % 1000));
  return text;
}

std::string JobTimeLogLine(DWORD elapsed, HGLOBAL documentName) {
  std::string line = FormatElapsed(elapsed) + " : ";
  const std::u16string name = DocumentText(documentName);
  if (name.empty()) {
    line += "(Unknown JobName)";
  } else {
    char ansi[kNameBytes] = {};
    WideToAnsiBounded(ansi, name.c_str(), static_cast<int>(name.size() + 1), kNameBytes);
    line += ansi;
  }
  return line + "\r\n";
}

void StartJobTimer(JobTimer* timer) {
  if (timer->StartTick != 0) return;
  timer->TimeFlags = GetDebugFlag(u"DebugFlags", u"JOBTIME", 0);
  // A start tick of 0 means "not timed": a job that starts as the tick count
  // wraps to 0 is taken as started a millisecond later.
  const DWORD now = GetTickCount();
  timer->StartTick = timer->TimeFlags == 0 ? 0 : now != 0 ? now : 1;
}

void ReportJobTime(JobTimer* timer, HGLOBAL documentName) {
  if (timer->StartTick == 0) return;
  // Unsigned subtraction survives a tick wrap: from 0xFFFFFF00 to 0x100 is 512 ms. Taken before
  // the message box, so the logged time excludes the wait for the user.
  const DWORD elapsed = GetTickCount() - timer->StartTick;
  if ((timer->TimeFlags & kJobTimeMessageBox) != 0) ShowElapsed(elapsed);
  if ((timer->TimeFlags & kJobTimeLog) != 0) AppendLog(JobTimeLogLine(elapsed, documentName));
  timer->StartTick = 0;
}
