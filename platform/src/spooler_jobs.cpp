// Job output: StartDocPrinterW opens the job's file (the document's output
// file, else <printer>/jobs/<n>.prn), WritePrinter appends to it within the
// test budget, EndDocPrinter closes it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "internal/controls.h"
#include "internal/fail.h"
#include "internal/state.h"
#include "internal/text.h"
#include "spooler_store.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace winplat {
namespace {

constexpr std::string_view kCounterTag = "JOB1";

// The next job number of a printer (1, 2, ...), or 0 when it cannot be kept.
DWORD TakeJobNumber(std::u16string_view printer) {
  // The lock spans reading and rewriting the counter, so two jobs started at once get different
  // numbers.
  StateLock lock(StateLock::Mode::Exclusive);
  if (!lock.Held() || !LoadPrinter(printer)) return 0;
  std::string path = PrinterFolder(printer) + "/nextjob";
  DWORD number = 1;
  if (auto bytes = ReadWholeFile(path)) {
    RecordReader in(*bytes, kCounterTag);
    // A counter that is missing, damaged, zero or followed by extra bytes leaves the number at 1.
    if (auto n = in.Number(); n && in.AtEnd() && *n != 0) number = *n;
  }
  // The file holds the next number to hand out: with 7 stored, 7 is returned and 8 written. After
  // 0xFFFFFFFF comes 1, because 0 means failure.
  DWORD next = number == 0xFFFFFFFFu ? 1 : number + 1;
  // Stored before the number is used, so a job whose file then fails to open still uses up its
  // number.
  if (!WriteFileAtomic(path, RecordWriter(kCounterTag).Number(next).Data())) return 0;
  return number;
}

// Maps a failed open to a Windows error: a missing path, a denied access (a folder in the file's
// place included), and a write fault for the rest.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_WRITE_FAULT;
  }
}

}  // namespace

// Can be called whether or not a job is open, and more than once. Unlike EndDocPrinter it reports
// neither a missing job nor a failed close.
void EndJobOfHandle(PrinterHandle& handle) {
  std::lock_guard<std::mutex> guard(handle.jobMutex);
  if (handle.jobFd >= 0) ::close(handle.jobFd);
  handle.jobFd = -1;
  handle.jobId = 0;
}

}  // namespace winplat

using namespace winplat;

WINAPI_DECL DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo) {
  auto handle = FindHandle(printer);
  if (handle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  if (docInfo == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DOC_INFO_1W doc;
  std::memcpy(&doc, docInfo, sizeof doc);
  // Held until the function returns, so the check for an open job and the setting of the new one
  // cannot be split by another thread. TakeJobNumber takes the state lock inside it; code needing
  // both must keep that order.
  std::lock_guard<std::mutex> guard(handle->jobMutex);
  // A handle carries one job at a time; opening a second would lose the first descriptor.
  if (handle->jobFd >= 0) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return 0;
  }
  DWORD job = TakeJobNumber(handle->name);
  if (job == 0) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return 0;
  }
  std::string path;
  if (std::u16string_view out = WideView(doc.pOutputFile); !out.empty()) {
    path = ToHostPath(std::u16string(out));
  } else {
    std::string jobs = PrinterFolder(handle->name) + "/jobs";
    // The result is not looked at because a missing folder makes the open below fail, and that
    // error is reported.
    MakeDirectories(jobs);
    path = jobs + "/" + std::to_string(job) + ".prn";
  }
  // O_TRUNC empties an existing output file, so the job starts from nothing.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetLastError(ErrorFromErrno(errno));
    return 0;
  }
  // Set only after the open succeeded, so a failed start leaves the handle without a job and
  // another start can follow.
  handle->jobFd = fd;
  handle->jobId = job;
  return job;
}

WINAPI_DECL BOOL WritePrinter(HANDLE printer, LPVOID buffer, DWORD size, LPDWORD written) {
  if (written != nullptr) *written = 0;
  auto handle = FindHandle(printer);
  if (handle == nullptr) return winplat::FailWith(ERROR_INVALID_HANDLE);
  if (buffer == nullptr && size > 0) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> guard(handle->jobMutex);
  if (handle->jobFd < 0) return winplat::FailWith(ERROR_SPL_NO_STARTDOC);
  // A test budget lets only part of the bytes through, then the write fails.
  int64_t budget = WritePrinterBudget();
  // A negative budget means no limit. With a budget of 10 and 25 bytes to write, 10 go to the
  // file, written becomes 10 and the call fails.
  bool overBudget = budget >= 0 && budget < static_cast<int64_t>(size);
  size_t allowed = overBudget ? static_cast<size_t>(budget) : size;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  bool ioError = false;
  // write may take fewer bytes than offered, so the loop goes on from where it stopped; a signal
  // before the first byte just repeats the call.
  while (done < allowed) {
    ssize_t n = ::write(handle->jobFd, p + done, allowed - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ioError = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Charged with the bytes that really went out, which after an I/O error can be fewer than
  // allowed.
  if (budget >= 0) ConsumeWritePrinterBudget(static_cast<int64_t>(done));
  // Filled in before the failure is reported, so the caller learns how much of the buffer is
  // already in the file.
  if (written != nullptr) *written = static_cast<DWORD>(done);
  if (overBudget || ioError) return winplat::FailWith(ERROR_WRITE_FAULT);
  return TRUE;
}

WINAPI_DECL BOOL EndDocPrinter(HANDLE printer) {
  auto handle = FindHandle(printer);
  if (handle == nullptr) return winplat::FailWith(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> guard(handle->jobMutex);
  if (handle->jobFd < 0) return winplat::FailWith(ERROR_SPL_NO_STARTDOC);
  // The descriptor is given up even when close reports an error: on Linux it is released anyway,
  // and a second close could hit a file opened since by another thread.
  int rc = ::close(handle->jobFd);
  handle->jobFd = -1;
  handle->jobId = 0;
  if (rc != 0) return winplat::FailWith(ERROR_WRITE_FAULT);
  return TRUE;
}
