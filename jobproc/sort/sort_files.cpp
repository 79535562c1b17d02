// The sort files: names, creation, the tag and data writers, and their
// removal on every way a job ends.
#include "jobproc/sort/sort_files.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "library/system/sysutil.h"
#include "winplat/privatefile.h"

namespace {

// The last number is itself used, so a full turn is 10001 numbers, 0 to 10000, and
// SortNameAttempts adds one to match.
constexpr WORD SortSequenceLast = 10000;
std::atomic<WORD> SortSequenceCounter{0};

// Bounded attempts at a free pair of names: one full turn of the counter.
constexpr int SortNameAttempts = SortSequenceLast + 1;

constexpr WCHAR DataPrefix[] = u"KVXD";
constexpr WCHAR IndexPrefix[] = u"KVXT";

// "<dir>\<prefix><sequence>_<process>.SRT" into `out`; false when it does not
// fit. The process id keeps two processes that share the temporary
// directory apart, the sequence two jobs of one process.
bool ComposeSortName(WCHAR* out, const WCHAR* directory, const WCHAR* prefix, WORD sequence) {
  // The longest tail, such as 10000_4294967295.SRT, is 20 characters plus the terminator; four
  // digits are a minimum width, not a limit.
  char tail[48];
  std::snprintf(tail, sizeof tail, "%04u_%lu.SRT", static_cast<unsigned>(sequence),
                static_cast<unsigned long>(GetCurrentProcessId()));
  std::u16string name(directory);
  name += u'\\';
  name += prefix;
  for (const char* c = tail; *c != 0; ++c) name += static_cast<char16_t>(*c);
  if (name.size() >= SortPathCapacity) return false;
  std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  return true;
}

void CloseHandleOf(HANDLE* handle) {
  if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = nullptr;
}

bool IsOpen(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

WORD TakeSortSequence() {
  WORD current = SortSequenceCounter.load();
  WORD next;
  // A failed exchange reloads `current`, so `next` has to be worked out again inside the loop. The
  // caller gets the number from before the step: with the counter at 10000 it receives 10000 and
  // leaves 0 behind.
  do {
    next = current < SortSequenceLast ? static_cast<WORD>(current + 1) : 0;
  } while (!SortSequenceCounter.compare_exchange_weak(current, next));
  return current;
}

int ReadTempFile(HANDLE file, void* buffer, DWORD* count) {
  if (count == nullptr) return 0;
  const DWORD wanted = *count;
  DWORD read = 0;
  const BOOL ok = ReadFile(file, buffer, wanted, &read, nullptr);
  *count = read;
  // A read of nothing is a failure here, even when nothing was asked for. Since `count` is set
  // first, LoadTagIndex can tell a plain end of file (0) from a torn record (1 to 11).
  return ok && read > 0 && read == wanted ? 1 : 0;
}

int WriteTempFile(HANDLE file, const void* buffer, DWORD* count) {
  if (count == nullptr) return 0;
  const DWORD wanted = *count;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, buffer, wanted, &written, nullptr);
  *count = written;
  return ok && written == wanted ? 1 : 0;
}

int64_t TempFilePosition(HANDLE file) {
  LONG high = 0;
  // 0xFFFFFFFF is both the error answer and a valid low half, for instance at position
  // 0x1FFFFFFFF. Clearing the last error first lets the test below tell the two apart.
  SetLastError(ERROR_SUCCESS);
  const DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low);
}

int SeekTempFile(HANDLE file, int64_t position) {
  if (position < 0) return 0;
  LONG high = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
  SetLastError(ERROR_SUCCESS);
  // With a high half supplied, the low half counts as unsigned, so position 0x180000000 goes in as
  // high 1 and low 0x80000000 and is not taken for a step backwards.
  const DWORD low =
      SetFilePointer(file, static_cast<LONG>(static_cast<DWORD>(position)), &high, FILE_BEGIN);
  return low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS ? 0 : 1;
}

int64_t TempFileSize(HANDLE file) {
  DWORD high = 0;
  SetLastError(ERROR_SUCCESS);
  const DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

int CreateSortFiles(SortJobContext* job, SortFileState* state) {
  if (job == nullptr || state == nullptr) return 0;
  WCHAR directory[SortPathCapacity];
  const DWORD length = GetTempDirectory(SortPathCapacity, directory);
  if (length == 0 || length >= SortPathCapacity) return 0;

  for (int attempt = 0; attempt < SortNameAttempts; ++attempt) {
    // The first attempt uses the number the caller already put into the state; only a retry draws
    // a new one.
    if (attempt > 0) state->SortSequence = TakeSortSequence();
    if (!ComposeSortName(state->DataPath, directory, DataPrefix, state->SortSequence) ||
        !ComposeSortName(state->IndexPath, directory, IndexPrefix, state->SortSequence)) {
      state->DataPath[0] = state->IndexPath[0] = 0;
      return 0;
    }
    HANDLE data = CreatePrivateFileW(state->DataPath);
    if (data == INVALID_HANDLE_VALUE) {
      // Read before another call can overwrite the last error. Only a taken name is worth another
      // number; any other cause ends the search.
      const bool taken = GetLastError() == ERROR_FILE_EXISTS;
      // Not ours: never removed by us.
      state->DataPath[0] = state->IndexPath[0] = 0;
      if (taken) continue;
      return 0;
    }
    state->DataFile = data;
    HANDLE index = CreatePrivateFileW(state->IndexPath);
    if (index == INVALID_HANDLE_VALUE) {
      const bool taken = GetLastError() == ERROR_FILE_EXISTS;
      // This data file is ours, so it goes away with the failed pair. The handle is closed before
      // the delete, and the path is needed until the delete is done.
      CloseHandleOf(&state->DataFile);
      DeleteFileW(state->DataPath);
      state->DataPath[0] = state->IndexPath[0] = 0;
      if (taken) continue;
      return 0;
    }
    state->IndexFile = index;
    return 1;
  }
  return 0;
}

int OpenSortFiles(SortJobContext* job) {
  if (job == nullptr || job->SortFiles == nullptr) return 0;
  SortFileState* state = job->SortFiles;
  // A pair still open from an earlier start would otherwise stay on disk.
  if (IsOpen(state->DataFile) || IsOpen(state->IndexFile)) CloseSortFiles(job);
  state->SortSheetCount = 0;
  state->SortSubpageCount = 0;
  state->HoldsSideBytes = 0;
  // Assigned, not added, so a SortWriteFailed left from an earlier recording is gone. It must come
  // after the CloseSortFiles above, which zeroes the flags.
  state->SortFlags = SortRecording;
  state->SortSequence = TakeSortSequence();
  if (CreateSortFiles(job, state) && IsOpen(state->DataFile) && IsOpen(state->IndexFile)) return 1;
  // This also clears SortRecording, so a later FinishSortFiles finds nothing to play back and
  // answers 1.
  CloseSortFiles(job);
  return 0;
}

void CloseSortFiles(SortJobContext* job) {
  if (job == nullptr || job->SortFiles == nullptr) return;
  SortFileState* state = job->SortFiles;
  CloseHandleOf(&state->DataFile);
  CloseHandleOf(&state->IndexFile);
  // With KEEPSORT set the files stay on disk, but the names are still cleared below, so a later
  // close cannot remove them either.
  if (GetDebugFlag(u"DebugFlags", u"KEEPSORT", 0) == 0) {
    if (state->DataPath[0] != 0) DeleteFileW(state->DataPath);
    if (state->IndexPath[0] != 0) DeleteFileW(state->IndexPath);
  }
  state->DataPath[0] = 0;
  state->IndexPath[0] = 0;
  state->SortFlags = 0;
  state->HoldsSideBytes = 0;
}

int FinishSortFiles(SortJobContext* job, SortPlaybackFunction playback) {
  if (job == nullptr || job->SortFiles == nullptr) return 0;
  SortFileState* state = job->SortFiles;
  int result = 1;
  if ((state->SortFlags & SortRecording) != 0) {
    // Taken before the next line replaces the flags, which drops SortWriteFailed together with the
    // recording and redirection bits.
    const bool complete = (state->SortFlags & SortWriteFailed) == 0;
    state->SortFlags = SortPlayback | SortFinished;
    result = complete && playback != nullptr && playback(*job) ? 1 : 0;
  }
  CloseSortFiles(job);
  return result;
}

int AbortSortFiles(SortJobContext* job) {
  CloseSortFiles(job);
  return 1;
}

void HoldSideBytes(SortJobContext* job) {
  if (job == nullptr || job->SortFiles == nullptr) return;
  SortFileState* state = job->SortFiles;
  if (state->HoldsSideBytes != 0) return;
  const int64_t position = TempFilePosition(state->DataFile);
  if (!IsOpen(state->DataFile) || position < 0 || position > static_cast<int64_t>(UINT32_MAX))
    return;
  state->SideBytesStart = static_cast<uint32_t>(position);
  state->HoldsSideBytes = 1;
}

int WriteTag(SortJobContext* job, int32_t type) {
  return WriteTagValue(job, type, 0);
}

int WriteTagValue(SortJobContext* job, int32_t type, int32_t value) {
  if (job == nullptr || job->SortFiles == nullptr) return 0;
  SortFileState* state = job->SortFiles;
  // Without open files there is no recording, so this 0 does not set SortWriteFailed.
  if (!IsOpen(state->DataFile) || !IsOpen(state->IndexFile)) return 0;
  int64_t position = TempFilePosition(state->DataFile);
  // With a hold begun at 420 and the data file now at 500, a sheet tag records 420 and keeps the
  // hold, the page header after it records 420 and ends it, and the next tag records its real
  // position.
  if (state->HoldsSideBytes != 0 && position >= 0) {
    // A sheet tag owns no bytes; the page header after it takes them. Any
    // other tag ends the hold and keeps its own place.
    if ((type == TagSheet || type == TagPageHeader) && state->SideBytesStart <= position)
      position = state->SideBytesStart;
    if (type != TagSheet) state->HoldsSideBytes = 0;
  }
  // The record holds 32 bits of position; a data file beyond that cannot be
  // indexed, so the recording stops being playable rather than wrapping.
  if (position < 0 || position > static_cast<int64_t>(UINT32_MAX)) {
    state->SortFlags |= SortWriteFailed;
    return 0;
  }
  const TagRecord record{type, value, static_cast<uint32_t>(position)};
  if (SetFilePointer(state->IndexFile, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
      GetLastError() != ERROR_SUCCESS) {
    state->SortFlags |= SortWriteFailed;
    return 0;
  }
  DWORD count = sizeof record;
  if (!WriteTempFile(state->IndexFile, &record, &count)) {
    state->SortFlags |= SortWriteFailed;
    return 0;
  }
  // Flag and count change only once the record is written, so they do not run ahead of the index.
  if (type == TagJobHeader) state->SortFlags |= SortRedirected;
  if (type == TagSheet) ++state->SortSheetCount;
  return 1;
}

int WriteSortData(SortFileState* state, const BYTE* data, DWORD count) {
  if (state == nullptr || !IsOpen(state->DataFile)) return 0;
  if (count == 0) return 1;
  DWORD written = count;
  if (data == nullptr || !WriteTempFile(state->DataFile, data, &written)) {
    state->SortFlags |= SortWriteFailed;
    return 0;
  }
  return 1;
}

bool SortDeviceRecordFits(uint64_t held, uint64_t length, uint64_t remaining) {
  constexpr uint64_t Head = 6;
  // Guards the sums below against wrapping. With a length of 100 the record needs 106 bytes: 6 to
  // 106 held and at least 106 remaining pass, 105 remaining fails.
  if (length > UINT64_MAX - Head) return false;
  return Head <= held && held <= length + Head && length + Head <= remaining;
}

int WriteSubpageOriginRecord(SortJobContext* job, int32_t x, int32_t y, int32_t correctionX,
                             int32_t correctionY, int32_t shiftX, int32_t shiftY) {
  if (job == nullptr || job->JobWrite == nullptr) return 0;
  // Without a layout the two offset fields stay 0. The subpage-origin tag has to be written first,
  // so that its position points at these 32 bytes.
  SubpageOriginRecord record{x, y, correctionX, correctionY, 0, 0, shiftX, shiftY};
  if (job->Layout != nullptr) {
    record.LayoutOffsetX = job->Layout->CellInsetX;
    record.LayoutOffsetY = job->Layout->CellInsetY;
  }
  BYTE bytes[sizeof record];
  std::memcpy(bytes, &record, sizeof record);
  return job->JobWrite(job->Sink, bytes, sizeof bytes);
}
