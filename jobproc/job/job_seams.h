// The places where a job's hooks hand over to the job layout, watermarks,
// the glyph server and job timing. Each part not yet in use answers as the
// job does without it: nothing is written.
#pragma once

#include "jobproc/job/job_context.h"

struct SortJobContext;

void StartJobTimer(JobHandle* job);
void ReportJobTime(JobHandle* job);

// The sheet layout of the job's settings, set up again with the job's
// layout copy.
void SetupJobLayout(JobContext* context);
// The PDL job footer, then the PJL job footer.
void WriteJobFooters(JobContext* context);

bool JobHasWatermark(const JobHandle* job);
void DrawPageWatermark(JobHandle* job);
void UndefineWatermark(JobHandle* job);
void CloseGlyphServer(JobHandle* job);
// The watermark context with its geometry list and glyph-server context.
void FreeJobWatermark(JobHandle* job);

// The sort files of a recorded job, on the job's output.
SortJobContext MakeSortJob(JobContext* context);
