/*
 * Adapts the job handle and job context to what the layout, timing, watermark and sort code takes,
 * mostly as thin forwards. Functions that share a name with their target differ in argument type
 * alone, so the call picks the overload. Drawing and undefining a watermark do nothing until the
 * job has both a watermark and a context.
 */
#include "jobproc/job/job_seams.h"

#include "jobproc/framing/job_header.h"
#include "jobproc/job/output_sink.h"
#include "jobproc/sort/sort_files.h"
#include "jobproc/timing/job_timing.h"
#include "graphics/render/layout/layout_state.h"
#include "jobproc/sheets/sheet_assembly.h"
#include "jobproc/watermark/watermark_drawing.h"
#include "winplat/kernel.h"

namespace {

// `sink` is the JobContext that MakeSortJob passes along with this callback.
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

void SetupJobLayout(JobContext* context) {
  if (context == nullptr || context->Settings == nullptr) return;
  // The -1 must go into the device's layout: the device's destructor copies that layout over
  // context->Layout.
  JobLayoutDevice device(context);
  // A layout the settings cannot give is no layout.
  if (SetupLayout(device.get()) == 0) device.get()->Layout.PagesPerSide = -1;
}

void WriteJobFooters(JobContext* context) {
  WriteJobFooterPDL(context);
  WriteJobFooterPJL(context);
}

bool JobHasWatermark(const JobHandle* job) {
  return job->Watermark != nullptr && HasWatermark(job->Context);
}

// A watermark that cannot be drawn (no memory for its glyphs) leaves the
// page as it is; nothing is thrown out of the hook.
void DrawPageWatermark(JobHandle* job) {
  if (job->Watermark == nullptr || job->Context == nullptr) return;
  try {
    WatermarkEndPage(job->Context, job->Watermark);
  } catch (...) {
  }
}

void UndefineWatermark(JobHandle* job) {
  if (job->Watermark == nullptr || job->Context == nullptr || job->Context->Settings == nullptr) return;
  UndefineWatermark(job->Context, job->Watermark);
}

void CloseGlyphServer(JobHandle* job) {
  CloseWatermarkGlyphs(job->Watermark);
}

void FreeJobWatermark(JobHandle* job) {
  FreeWatermarkContext(job->Watermark);
  // Cleared so that no later hook reaches the freed block.
  job->Watermark = nullptr;
}

// Borrows the context's pointers, so it must not outlive the context.
SortJobContext MakeSortJob(JobContext* context) {
  return SortJobContext{context->SortFiles, &context->Layout, SortJobWrite, context, context};
}
