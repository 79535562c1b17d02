// The spooler hooks through which the graphics module drives a job.
#pragma once

#include "jobproc/job/job_context.h"

// A new job on `printer`, or null when the printer's information can't be
// read or a block of the job can't be had (then nothing stays allocated).
JOBPROC_EXPORT HANDLE DrvSplStartDoc(HANDLE printer, DWORD jobValue);
// 1, also while the job has no settings yet; 0 when the job had to be
// aborted at its first page.
JOBPROC_EXPORT BOOL DrvSplStartPage(HANDLE job);
JOBPROC_EXPORT BOOL DrvSplEndPage(HANDLE job);
// 0 for no job, otherwise nonzero.
JOBPROC_EXPORT BOOL DrvSplEndDoc(HANDLE job);
// Frees the job; the only hook that does.
JOBPROC_EXPORT void DrvSplClose(HANDLE job);
// 0 for no job, else the job's flags with the aborted bit.
JOBPROC_EXPORT BOOL DrvSplAbort(HANDLE job);

// A module that exports the hooks places this table once, so that the
// linker takes them from the library archive.
#define JOB_HOOKS_EXPORT_TABLE                                 \
  [[gnu::used]] static const void* const kJobHookExports[] = { \
      reinterpret_cast<const void*>(&DrvSplStartDoc),          \
      reinterpret_cast<const void*>(&DrvSplStartPage),         \
      reinterpret_cast<const void*>(&DrvSplEndPage),           \
      reinterpret_cast<const void*>(&DrvSplEndDoc),            \
      reinterpret_cast<const void*>(&DrvSplClose),             \
      reinterpret_cast<const void*>(&DrvSplAbort),             \
      reinterpret_cast<const void*>(&DrvSplWritePrinter),      \
      reinterpret_cast<const void*>(&PDLDeviceWrite),          \
  };
