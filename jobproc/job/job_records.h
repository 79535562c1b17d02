// The job records the graphics module hands to the job processor, one per
// DrvSplWritePrinter call, and the plug-in's way to write into a job.
#pragma once

#include "jobproc/job/job_context.h"

// Record types the reader tells apart; any other type is PDL bytes.
inline constexpr BYTE kJobRecordSnapshot = 1;
inline constexpr BYTE kJobRecordSettings = 2;
inline constexpr BYTE kJobRecordDocumentName = 8;
inline constexpr BYTE kJobRecordStartPage = 32;
inline constexpr BYTE kJobRecordEndPage = 64;
inline constexpr BYTE kJobRecordDeviceData = 100;

// *written is first the record length. Nonzero for a record taken; PDL
// bytes always answer 1 (a failed write stays in the job's state).
JOBPROC_EXPORT BOOL DrvSplWritePrinter(HANDLE job, LPVOID record, DWORD length, LPDWORD written);

// Writes `length` bytes into the job that owns `settings`; 0 unless the
// owner is a job this module has open, the data is there and the length
// positive, else JobWrite's result.
JOBPROC_EXPORT DWORD PDLDeviceWrite(DriverDevmode* settings, const void* data, LONG length);

// Frees the settings copy with its long printer name block.
void FreeJobSettings(JobContext* context);
// Takes the writer fields and the layout of a device-state snapshot.
void TakeSnapshot(JobContext* context, const PDEV& snapshot);
