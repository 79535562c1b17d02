// The job's output: the printer through WritePrinter, or the sort data file
// of a recorded job, and the record-structured path of device records.
#include "jobproc/job/output_sink.h"

#include <cstdint>
#include <cstring>

#include "graphics/render/pclxl/xl_writer.h"
#include "jobproc/sort/sort_files.h"
#include "library/system/memblock.h"
#include "winplat/spooler.h"

namespace {

// Either mark alone stops the output; JobWrite sets both.
bool WriteFailed(const JobContext* context) {
  return context->OutputFailed != 0 || (context->Writer.StateFlags & kWriterOutputFailed) != 0;
}

// The writer state belongs to a job context: its SpoolJob is the handle.
BOOL JobWriterOutput(PDEV* writer, const void* data, LONG length) {
  if (writer == nullptr || length <= 0) return FALSE;
  auto* job = static_cast<JobHandle*>(writer->SpoolJob);
  // The handle's context must hold this very writer, so a copy of the writer state is refused even
  // when its SpoolJob is right.
  if (job == nullptr || job->Context == nullptr || &job->Context->Writer != writer) return FALSE;
  return JobWrite(job->Context, data, static_cast<DWORD>(length)) != 0 ? TRUE : FALSE;
}

}  // namespace

XLOutputFunction XLModuleOutput = JobWriterOutput;

bool IsDeviceRecordMode(const DriverDevmode* settings) {
  return settings != nullptr && (settings->LanguageWord & 0x4000) != 0;
}

bool UsesDeviceRecords(const JobContext* context) {
  return context != nullptr && IsDeviceRecordMode(context->Settings) && context->Job != nullptr &&
         context->Job->Sink != nullptr && context->Job->Sink->Callback != nullptr;
}

bool IsOutputRedirected(const JobContext* context) {
  return SortWord(context) != 0 && context->SortFiles != nullptr &&
         (context->SortFiles->SortFlags & SortRedirected) != 0;
}

DWORD JobWrite(JobContext* context, const void* bytes, DWORD length) {
  // Tested first, so an empty write succeeds even without a context or after a failure.
  if (length == 0) return 1;
  if (context == nullptr || bytes == nullptr) return 0;
  if (WriteFailed(context)) return 0;
  // A failed sort write answers 0 but leaves the failure marks alone; just a failed WritePrinter
  // makes the job stay failed, which DrvSplEndDoc later reports.
  if (IsOutputRedirected(context))
    return WriteSortData(context->SortFiles, static_cast<const BYTE*>(bytes), length) != 0 ? 1 : 0;
  DWORD written = 0;
  if (!WritePrinter(WriterPrinter(context), const_cast<void*>(bytes), length, &written)) {
    WriterFlags(context) |= kWriterOutputFailed;
    context->OutputFailed = 1;
    return 0;
  }
  return 1;
}

void FlushJobWriter(JobContext* context) {
  if (context == nullptr) return;
  XLFlush(&context->Writer);
}

// `taken` is set only when the callback accepts; otherwise the caller's value stays as it was.
DWORD CallOutputSink(const OutputSink* sink, const BYTE* bytes, DWORD count, DWORD* taken) {
  DWORD took = 0;
  if (sink == nullptr || sink->Callback == nullptr) return 0;
  if (!sink->Callback(sink->UserValue, bytes, count, &took)) return 0;
  if (taken != nullptr) *taken = took;
  return took;
}

WORD WriteDeviceRecord(JobContext* context, const void* bytes, DWORD length, WORD kind) {
  if (context == nullptr || !IsDeviceRecordMode(context->Settings)) return 0;
  if (context->Job == nullptr) return 0;
  // Added in 64 bits because a length of 4294967290 plus the 6 header bytes would wrap to 0 in a
  // DWORD and pass for a tiny block.
  const uint64_t total = uint64_t{length} + 6;
  if (total > UINT32_MAX) return 0;
  LockedBlock block(AllocLockedBlock(static_cast<size_t>(total)));
  auto* record = static_cast<BYTE*>(block.get());
  if (record == nullptr) return 0;
  // Low byte first, whatever the alignment: kind 0x0102 gives 02 01, and length 300 gives 2C 01 00
  // 00.
  record[0] = static_cast<BYTE>(kind & 0xFF);
  record[1] = static_cast<BYTE>(kind >> 8);
  for (int i = 0; i < 4; ++i) record[2 + i] = static_cast<BYTE>(length >> (8 * i));
  if (bytes != nullptr && length != 0) std::memcpy(record + 6, bytes, length);
  DWORD taken = 0;
  if (IsOutputRedirected(context)) {
    // WriteSortData's answer is turned into a byte count, so that one comparison below serves both
    // paths.
    taken = WriteSortData(context->SortFiles, record, static_cast<DWORD>(total)) != 0
                ? static_cast<DWORD>(total)
                : 0;
  } else {
    taken = CallOutputSink(context->Job->Sink, record, static_cast<DWORD>(total), &taken);
  }
  // A record taken in part counts as failed. The total is at least 6, so a count of 0 can't match
  // it.
  return taken == total ? 1 : 0;
}
