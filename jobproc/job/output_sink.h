// The one way out of the job processor: every byte of a job goes to the
// printer (or, while a recorded job is redirected, into its sort data
// file); device records go to the job's output sink.
#pragma once

#include "jobproc/job/job_context.h"

// Nonzero when the bytes were written. A length of 0 succeeds without a
// write. Once a write to the printer has failed the job stays failed and
// every later write is silent and answers 0.
DWORD JobWrite(JobContext* context, const void* bytes, DWORD length);

// One device record [16-bit kind][32-bit length][bytes]; 1 when the whole
// record was taken, else 0 (also outside device-record mode).
WORD WriteDeviceRecord(JobContext* context, const void* bytes, DWORD length, WORD kind);

// The count the sink's callback took, or 0 without a sink or when the
// callback refused.
DWORD CallOutputSink(const OutputSink* sink, const BYTE* bytes, DWORD count, DWORD* taken);

// Device-record mode: bit 0x4000 of the settings copy's LanguageWord.
bool IsDeviceRecordMode(const DriverDevmode* settings);
// Device-record mode with an output sink to take the records. Without a
// sink nothing could receive them: the job's bytes are then plain printer
// bytes, so that a reordered job keeps its page data.
bool UsesDeviceRecords(const JobContext* context);
// A recorded job whose output goes into the sort data file.
bool IsOutputRedirected(const JobContext* context);
// Writes the operator buffer of the job's writer state with JobWrite.
void FlushJobWriter(JobContext* context);
