// Playing a recorded job back to the printer at the end of its document: the
// reordered tree is written by copying byte ranges of the sort data file and
// generating again what depends on a page's new place (the BeginPage of each
// physical page with its page-set comments, the origin of each logical page
// in its new cell, the watermark definitions around the pages that use them).
#pragma once

#include <cstdint>

#include "jobproc/job/job_context.h"
#include "jobproc/sort/sort_files.h"
#include "jobproc/sort/sort_tags.h"

// Bytes moved through the copy buffer at a time.
inline constexpr DWORD kPlaybackChunk = 4096;

// The sort of a recorded job and its writing to the printer, then the bytes
// that followed the last tag (job footer, closing UEL). 1 only when the whole
// job reached the printer; a job whose index cannot be loaded writes nothing.
// The files are left open for the caller (FinishSortFiles) to close.
int PlaybackSortFiles(SortJobContext& job);

// Copies `length` bytes of the data file from `offset`; 1 for length 0.
int CopyDataRange(JobContext* context, HANDLE data, int64_t offset, int64_t length);
// Copies `count` bytes from the data file's position in chunks of at most
// kPlaybackChunk through `buffer`; stops with 0 at the first failure.
int CopyTempToPrinter(JobContext* context, HANDLE data, BYTE* buffer, uint64_t count);
// Reads one chunk and hands it on: to the output sink in device-record
// mode (which may read further bytes of the range, taken off *remaining),
// else to the printer. 1 or 0.
int CopyTempChunk(JobContext* context, HANDLE data, BYTE* buffer, DWORD chunk, uint64_t* remaining);
// The device-record path of a chunk: what the sink does not take begins a
// record cut by the chunk's end, which is completed from the data file
// (every length checked against the bytes of the range) and handed on whole.
int ForwardDeviceRecords(JobContext* context, HANDLE data, const BYTE* chunk, DWORD length,
                         uint64_t* remaining);

// BeginPage for the record (when there is one), the insertion comment of
// the code (1-17), then BeginSet (flag 0x1) and EndSet (flag 0x2).
int EmitSheetPageSetup(JobContext* context, PageSetupRecord* setup, int insertionCode,
                       int setFlags);

// A shift in device pixels from a packed creep value: unit per inch in the
// high 16 bits (0 = 720), a signed amount in the low 16 bits; a negative
// amount grows with the sheets of the bundle.
LONG CreepOffset(DWORD packed, int sheetCount, int resolution);

// The page origin of a subpage at 1-based `position` on its sheet, from the
// origin record at `offset` in the data file and the page's setup record.
int ReplaySubpageOrigin(JobContext* context, HANDLE data, int position, int64_t offset,
                        int64_t length, int sheetCount, int pageValue, int sheetValue,
                        int sideValue, const PageSetupRecord& setup);

// The writer of a sorted tree onto the printer.
class SortPlaybackWriter : public SortWriter {
 public:
  SortPlaybackWriter(JobContext* context, HANDLE data) : context_(context), data_(data) {}
  int CopyRange(int64_t offset, int64_t length) override;
  int WriteSetup(CPSI& node) override;
  int WriteOrigin(COffset& node) override;
  int WriteWatermark(CWaterMark& node) override;
  int WriteJobFooter(CJobFtr& node) override;
  // A blank that the sort marked dropped is not printed.
  bool SkipSubpage(CSubPage& node) override;

 private:
  // Copies a registry entry of the document (none or empty writes nothing).
  int CopyEntry(const CTag* entry);

  JobContext* context_;
  HANDLE data_;
};
