#include "jobproc/job/job_seams.h"

#include "jobproc/framing/job_header.h"
#include "jobproc/job/output_sink.h"
#include "jobproc/sort/sort_files.h"
#include "winplat/kernel.h"

namespace {

int SortJobWrite(void* sink, const BYTE* data, DWORD count) {
  return JobWrite(static_cast<JobContext*>(sink), data, count) != 0 ? 1 : 0;
}

}  // namespace

void StartJobTimer(JobHandle* job) {
  job->Timer.StartTick = GetTickCount();
  job->Timer.TimeFlags = 0;
}

void ReportJobTime(JobHandle*) {}

void SetupJobLayout(JobContext*) {}

void StartJobPage(JobContext* context) {
  if ((context->JobState & kJobHeaderWritten) == 0) {
    WriteJobHeaderPJL(context);
    WriteJobHeaderPDL(context);
    context->JobState |= kJobHeaderWritten;
  }
  context->JobState |= kJobPageInProgress | kJobPageStarted;
}

void EndJobPage(JobContext*) {}

void FinishLastSheet(JobContext*) {}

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
  return SortJobContext{context->SortFiles, &context->Layout, SortJobWrite, context, context};
}
