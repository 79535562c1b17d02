#include "jobproc/job/job_seams.h"

#include <cstdint>
#include <vector>

#include "jobproc/framing/job_header.h"
#include "jobproc/job/output_sink.h"
#include "jobproc/sort/sort_files.h"
#include "jobproc/timing/job_timing.h"
#include "winplat/kernel.h"

namespace {

int SortJobWrite(void* sink, const BYTE* data, DWORD count) {
  return JobWrite(static_cast<JobContext*>(sink), data, count) != 0 ? 1 : 0;
}

}  // namespace

void StartJobTimer(JobHandle* job) {
  StartJobTimer(&job->Timer);
}

void ReportJobTime(JobHandle* job) {
  ReportJobTime(&job->Timer, job->DocumentName);
}

void SetupJobLayout(JobContext*) {}

void WriteJobFooters(JobContext* context) {
  WriteJobFooterPDL(context);
  WriteJobFooterPJL(context);
}

bool JobHasWatermark(const JobHandle* job) {
  return job->Watermark != nullptr && job->Watermark->Defined != 0;
}

void DrawPageWatermark(JobHandle*) {}

void UndefineWatermark(JobHandle* job) {
  if (job->Watermark != nullptr) job->Watermark->Defined = 0;
}

void CloseGlyphServer(JobHandle*) {}

SortJobContext MakeSortJob(JobContext* context) {
  return SortJobContext{context->SortFiles, &context->Layout, SortJobWrite, context};
}

int PlayRecordedJob(SortJobContext& job) {
  SortFileState* state = job.SortFiles;
  if (state == nullptr || state->DataFile == nullptr) return 0;
  const int64_t size = TempFileSize(state->DataFile);
  if (size < 0 || !SeekTempFile(state->DataFile, 0)) return 0;
  // Playback writes to the printer, not into the file it reads.
  const WORD flags = state->SortFlags;
  state->SortFlags = static_cast<WORD>(flags & ~SortRedirected);
  std::vector<BYTE> piece(64 * 1024);
  int64_t left = size;
  int result = 1;
  while (left > 0 && result != 0) {
    DWORD count =
        static_cast<DWORD>(left < static_cast<int64_t>(piece.size()) ? left : piece.size());
    if (!ReadTempFile(state->DataFile, piece.data(), &count) || count == 0) {
      result = 0;
      break;
    }
    result = job.JobWrite(job.Sink, piece.data(), count);
    left -= count;
  }
  state->SortFlags = flags;
  return result;
}
