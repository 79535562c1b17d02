// Fuzzes the reading back of a reordered job's sort files. Each input is a
// short head and the two files:
//   bytes 0-3  the index file's length (little endian, cut to what follows)
//   bytes 4-5  the job's sort word (little endian)
//   byte 6     pages per side (low 3 bits, from the layouts there are),
//              duplex (bit 3), device-record output (bit 4), 1200 rather
//              than 600 dpi (bit 5)
//   byte 7     the sheet count the recording counted
//   byte 8     sheets of a signature
// then the index file and the data file. Both are written through the
// platform's temporary files as a recording job leaves them, loaded and
// sorted into a memory copier, then played back as the job's end plays them
// (its writer and its device records going to memory), and removed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "graphics/render/pclxl/xl_writer.h"
#include "jobproc/job/job_context.h"
#include "jobproc/framing/job_operators.h"
#include "jobproc/job/job_seams.h"
#include "jobproc/sort/playback.h"
#include "jobproc/sort/sort_engine.h"
#include "jobproc/sort/sort_files.h"
#include "jobproc/sort/sort_tags.h"
#include "library/system/memblock.h"
#include "support/temp_dir.h"
#include "winplat/host.h"

namespace {

constexpr size_t kHead = 9;
constexpr LONG kPagesPerSide[8] = {-1, 1, 2, 4, 6, 8, 9, 16};
// The language word's device-record bit.
constexpr WORD kDeviceRecords = 0x4000;

size_t g_written = 0;

BOOL CountOutput(PDEV*, const void* data, LONG length) {
  if (data != nullptr && length > 0) g_written += static_cast<size_t>(length);
  return TRUE;
}

int CountCopy(void*, const BYTE*, DWORD count) {
  g_written += count;
  return 1;
}

BOOL TakeRecords(ULONG_PTR, const BYTE* bytes, DWORD count, DWORD* taken) {
  // Whole records only, as a device-record sink takes them: what is left
  // begins a record the chunk cut.
  DWORD at = 0;
  while (count - at >= 6) {
    uint32_t payload = 0;
    for (int i = 0; i < 4; ++i) payload |= static_cast<uint32_t>(bytes[at + 2 + i]) << (8 * i);
    if (uint64_t{payload} + 6 > count - at) break;
    at += 6 + payload;
  }
  g_written += at;
  *taken = at;
  return TRUE;
}

std::filesystem::path g_state;

void RemoveState() {
  WinPlatSetStateDirectory(nullptr);
  std::error_code ignored;
  if (!g_state.empty()) std::filesystem::remove_all(g_state, ignored);
}

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  if (size == 0) return true;
  DWORD count = static_cast<DWORD>(size);
  return WriteTempFile(file, data, &count) != 0 && count == size;
}

struct Job {
  JobContext* Context = nullptr;
  JobHandle* Handle = nullptr;
  DriverDevmode* Settings = nullptr;
  BYTE* Line = nullptr;
  SortFileState* Files = nullptr;
  OutputSink Sink{0, TakeRecords};

  bool Make() {
    Context = static_cast<JobContext*>(AllocLockedBlock(sizeof(JobContext)));
    Handle = static_cast<JobHandle*>(AllocLockedBlock(sizeof(JobHandle)));
    Settings = static_cast<DriverDevmode*>(AllocLockedBlock(sizeof(DriverDevmode)));
    Line = static_cast<BYTE*>(AllocLockedBlock(kXLBufferSize));
    Files = static_cast<SortFileState*>(AllocLockedBlock(sizeof(SortFileState)));
    if (Context == nullptr || Handle == nullptr || Settings == nullptr || Line == nullptr ||
        Files == nullptr)
      return false;
    Handle->Context = Context;
    Handle->Sink = &Sink;
    Context->Job = Handle;
    Context->Settings = Settings;
    Context->LineBuffer = Line;
    Context->SortFiles = Files;
    Context->Writer.XLBuffer = Line;
    Context->Writer.SpoolJob = Handle;
    Context->InsertPages.Cursor = -1;
    ResetPageAttrCache(&Context->SheetSetup);
    return true;
  }
  ~Job() {
    FreeLockedBlock(Files);
    FreeLockedBlock(Line);
    FreeLockedBlock(Settings);
    FreeLockedBlock(Handle);
    FreeLockedBlock(Context);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A state folder of this process: the sort files are made in its temp
  // folder, under the folder the run chose (TMPDIR).
  g_state = drvtest::MakeTempDir("sortfile_fuzz");
  if (g_state.empty() || WinPlatSetStateDirectory(g_state.c_str()) == FALSE) std::abort();
  std::atexit(RemoveState);
  XLModuleOutput = CountOutput;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHead) return 0;
  const size_t rest = size - kHead;
  const size_t indexLength = Le32(data) % (rest + 1);
  const uint8_t* index = data + kHead;
  const uint8_t* bytes = index + indexLength;
  const size_t dataLength = rest - indexLength;

  Job job;
  if (!job.Make()) return 0;
  JobContext* context = job.Context;
  context->Layout.FlagsWord = static_cast<DWORD>(data[4] | data[5] << 8);
  context->Layout.PagesPerSide = kPagesPerSide[data[6] & 7];
  context->Layout.Setup.Duplex = (data[6] & 8) != 0 ? 1 : 0;
  if ((data[6] & 0x10) != 0) job.Settings->LanguageWord |= kDeviceRecords;
  job.Settings->SignatureSheets = data[8];
  // The resolutions the job's origins are replayed at.
  job.Settings->Public.dmPrintQuality = (data[6] & 0x20) != 0 ? 1200 : 600;
  job.Settings->Public.dmYResolution = job.Settings->Public.dmPrintQuality;

  SortJobContext sort = MakeSortJob(context);
  if (!OpenSortFiles(&sort)) return 0;
  SortFileState& files = *job.Files;
  if (WriteAll(files.IndexFile, index, indexLength) &&
      WriteAll(files.DataFile, bytes, dataLength)) {
    files.SortSheetCount = data[7];
    // The engine's sort into a plain copier first, then the end of the
    // job's document: the playback, and both files closed and removed.
    if (SeekTempFile(files.DataFile, 0) && SeekTempFile(files.IndexFile, 0)) {
      const SortEngineJob engine{&sort, job.Settings, 0, 0};
      SortDataCopier copier(files.DataFile, CountCopy, nullptr);
      SortAndWriteJob(engine, files.SortSheetCount, context->Layout.PagesPerSide, copier);
    }
    FinishSortFiles(&sort, PlaybackSortFiles);
  }
  CloseSortFiles(&sort);
  return 0;
}
