// Where each page of a job goes: which side of which sheet, when a sheet is
// closed early for a change of paper, tray or bin, where cover and insert
// sheets go, and how the last sheet is finished. Writes the BeginPage and
// EndPage of every sheet side, its page-set comment, and the origin, scale
// and rotation of every page placed on a side.
#pragma once

#include "jobproc/job/job_context.h"

// The job's copy of the layout engine works on the job's layout copy with
// the job's writer state standing in as its device: the settings copy as
// the device's settings and the pages placed on the sheets so far as its
// page count. The layout goes back into the job when the guard ends.
class JobLayoutDevice {
 public:
  explicit JobLayoutDevice(JobContext* context);
  ~JobLayoutDevice();
  JobLayoutDevice(const JobLayoutDevice&) = delete;
  JobLayoutDevice& operator=(const JobLayoutDevice&) = delete;
  PDEV* get() { return device_; }

 private:
  JobContext* context_;
  PDEV* device_;
  DriverDevmode* ownSettings_;
};

// SheetState bits.
inline constexpr BYTE kSheetSideOpen = 0x01;
inline constexpr BYTE kSheetSideSuppressed = 0x02;
inline constexpr BYTE kSheetPageOpen = 0x04;

// WritePageSetBoundary flags.
inline constexpr BYTE kPageSetBegin = 0x01;
inline constexpr BYTE kPageSetEnd = 0x02;

// Every page of the document: the job header on the first one, then the
// page closed before and the new one placed.
void StartJobPage(JobContext* context);
// Closes the open page, and its side when the side is full.
void EndJobPage(JobContext* context);
// The end of the document: pending and trailing inserts placed, the last
// side closed.
void FinishJobSheets(JobContext* context);

// The page-set comment of a sheet side for an insertion code; codes 0
// (a normal page) and those outside 1..17 write none.
void WritePageSetInsertion(JobContext* context, int insertionCode);
// The page-set begin and end comments, in that order, as the flags ask.
void WritePageSetBoundary(JobContext* context, BYTE flags);

// The derived counts of the sheet assembly.
// Pages on one side: the layout's count, 1 without a page layout.
int SheetPagesPerSide(const JobContext* context);
// Sides of a setup's sheet: 2 when it is duplex, else 1.
int SheetSides(const PageSetupRecord* setup);
int SheetCellIndex(const JobContext* context);
int SheetSideIndex(const JobContext* context, const PageSetupRecord* setup);
// Whether a page of `record` can't share the sheet of `sheet`: a change of
// source, destination or paper, or of the size of the custom paper.
bool SheetNeedsBreak(const JobContext* context, const PageSetupRecord* record,
                     const PageSetupRecord* sheet);
// The insertion code of the side now starting for `record`: 18 without a
// pending insert.
int GetSheetInsertionCode(const JobContext* context, const PageSetupRecord* record);
// A sheet setup from the settings copy alone (no page layout).
void FillSheetSetupFromSettings(JobContext* context, PageSetupRecord* record);
