// The job's life through its hooks: StartDoc makes the handle and its
// context, the first StartPage starts the plug-in's document, EndDoc ends
// it, Abort marks the job and Close frees everything.
#include "jobproc/job/spooler_hooks.h"

#include <cstring>

#include "graphics/render/halftone/gray_tables.h"
#include "jobproc/framing/job_operators.h"
#include "jobproc/job/job_records.h"
#include "jobproc/job/job_seams.h"
#include "jobproc/job/output_sink.h"
#include "jobproc/sheets/sheet_assembly.h"
#include "jobproc/sort/playback.h"
#include "jobproc/sort/sort_files.h"
#include "jobproc/watermark/watermark_drawing.h"
#include "library/plugin/oem_bridge.h"
#include "library/settings/devmode_store.h"
#include "library/system/memblock.h"
#include "library/system/sysutil.h"

namespace {

void FreeGrayTablesOf(JobContext* context) {
  FreeGrayTables(&context->GrayTableR, &context->GrayTableG, &context->GrayTableB);
}

// The job's own values of the state the graphics module's snapshots bring.
void LoadSavedState(JobHandle* job) {
  job->Context->JobState = job->SavedJobState;
  job->Context->Layout.PagesPerSide = job->SavedPagesPerSide;
}

void ExchangeState(JobHandle* job) {
  job->SavedJobState = job->Context->JobState;
  job->SavedPagesPerSide = job->Context->Layout.PagesPerSide;
}

void EnterJob(JobHandle* job) {
  JobContext* context = job->Context;
  context->Job = job;
  context->Writer.SpoolJob = job;
  context->Writer.XLBuffer = context->LineBuffer;
  LoadSavedState(job);
  if (context->Settings != nullptr) context->Settings->PrinterHandle = job->Printer;
  WriterPrinter(context) = job->Printer;
  ApplyPluginDataRule(context->Settings);
}

void SaveSession(JobHandle* job) {
  const DriverDevmode* settings = job->Context->Settings;
  job->SavedSession = settings->PluginSession;
  job->SavedOuterSession = settings->SavedPluginSession;
  job->SavedPluginRecord = settings->PluginRecord;
}

void FreeContext(JobContext* context) {
  if (context == nullptr) return;
  UnregisterLiveJob(context);
  ClearInsertPages(&context->InsertPages);
  if (IsMonochromeJob(context->Settings)) FreeGrayTablesOf(context);
  FreeJobSettings(context);
  context->LineBuffer = static_cast<BYTE*>(FreeLockedBlock(context->LineBuffer));
  context->SortFiles = static_cast<SortFileState*>(FreeLockedBlock(context->SortFiles));
  FreeLockedBlock(context);
}

// The first page of the job: the plug-in's document, the gray tables of a
// monochrome job and the sort files of a recorded one. False when the job
// had to be aborted.
bool StartJobDocument(JobHandle* job) {
  JobContext* context = job->Context;
  job->JobFlags |= kJobPluginStarted;
  auto* name = job->DocumentName != nullptr
                   ? static_cast<const WCHAR*>(GlobalLock(job->DocumentName))
                   : nullptr;
  const int answer = OEMStartDoc(context->Settings, name);
  if (name != nullptr) GlobalUnlock(job->DocumentName);
  // Saved at once, so that an abort of this first page, whatever stops it,
  // ends the plug-in document the start opened.
  SaveSession(job);
  if (answer != 1) return false;
  if (IsMonochromeJob(context->Settings)) {
    if (!AllocGrayTables(&context->GrayTableR, &context->GrayTableG, &context->GrayTableB))
      return false;
    BuildGrayTables(context->Settings, context->GrayTableR, context->GrayTableG,
                    context->GrayTableB);
  }
  if (SortWord(context) != 0) {
    SortJobContext sort = MakeSortJob(context);
    if (!OpenSortFiles(&sort)) return false;
  }
  context->PendingInsert = nullptr;
  context->BookletDuplex = 0;
  context->PagesPlaced = 0;
  context->PagesEmitted = 0;
  return true;
}

}  // namespace

HANDLE DrvSplStartDoc(HANDLE printer, DWORD jobValue) {
  void* info = GetPrinterInfo(printer, 2);
  if (info == nullptr) return nullptr;
  FreeLockedBlock(info);

  auto* job = static_cast<JobHandle*>(AllocLockedBlock(sizeof(JobHandle)));
  if (job == nullptr) return nullptr;
  job->Magic = kJobMagic;
  job->Printer = printer;
  job->DocumentName = nullptr;
  job->JobValue = static_cast<LONG>(jobValue);
  job->JobFlags = kJobStarted;

  auto* context = static_cast<JobContext*>(AllocLockedBlock(sizeof(JobContext)));
  if (context == nullptr) {
    FreeLockedBlock(job);
    return nullptr;
  }
  ResetPageAttrCache(&context->SheetSetup);
  context->InsertPages.Cursor = -1;
  context->Job = job;
  job->Context = context;

  job->Watermark = static_cast<WatermarkContext*>(AllocLockedBlock(sizeof(WatermarkContext)));
  StartJobTimer(job);
  if (job->Watermark != nullptr) {
    context->LineBuffer = static_cast<BYTE*>(AllocLockedBlock(kXLBufferSize));
    context->SortFiles = static_cast<SortFileState*>(AllocLockedBlock(sizeof(SortFileState)));
  }
  if (job->Watermark == nullptr || context->LineBuffer == nullptr ||
      context->SortFiles == nullptr) {
    FreeContext(context);
    FreeLockedBlock(job->Watermark);
    FreeLockedBlock(job);
    return nullptr;
  }
  context->Writer.XLBuffer = context->LineBuffer;
  context->Writer.SpoolJob = job;
  context->Layout.PagesPerSide = -1;
  // Not negative, so that the first page sets the job's layout up from its
  // settings and keeps the pages per side that gives.
  job->SavedPagesPerSide = 0;
  RegisterLiveJob(context);
  return job;
}

BOOL DrvSplStartPage(HANDLE handle) {
  JobHandle* job = AsJob(handle);
  if (job == nullptr || job->Context == nullptr || job->Context->Settings == nullptr) return TRUE;
  JobContext* context = job->Context;
  EnterJob(job);
  context->Settings->Public.dmPrintQuality = context->Settings->Public.dmYResolution;
  context->Settings->DocumentNameHandle = job->DocumentName;

  // A job aborted before its header was written has no plug-in document
  // to print into: nothing of it reaches the printer.
  if ((job->JobFlags & kJobAborted) != 0 && (context->JobState & kJobHeaderWritten) == 0) {
    ExchangeState(job);
    return FALSE;
  }
  if ((job->JobFlags & kJobPluginStarted) == 0 && !StartJobDocument(job)) {
    ExchangeState(job);
    DrvSplAbort(handle);
    return FALSE;
  }
  if (context->Layout.PagesPerSide >= 0 && context->Writer.DocumentPageCount == 0) {
    SetupJobLayout(context);
    context->PagesPlaced = 0;
    context->PagesEmitted = 0;
  }
  RestorePluginSession(job);
  StartJobPage(context);
  ExchangeState(job);
  return TRUE;
}

BOOL DrvSplEndPage(HANDLE handle) {
  JobHandle* job = AsJob(handle);
  if (job == nullptr || job->Context == nullptr) return TRUE;
  JobContext* context = job->Context;
  EnterJob(job);
  if (context->Settings != nullptr && JobHasWatermark(job)) {
    RestorePluginSession(job);
    DrawPageWatermark(job);
  }
  EndJobPage(context);
  context->JobState &= static_cast<BYTE>(~kJobPageInProgress);
  ExchangeState(job);
  return TRUE;
}

BOOL DrvSplEndDoc(HANDLE handle) {
  JobHandle* job = AsJob(handle);
  if (job == nullptr) return FALSE;
  if (job->Context == nullptr || job->Context->Settings == nullptr) return TRUE;
  JobContext* context = job->Context;
  EnterJob(job);
  RestorePluginSession(job);
  if ((context->JobState & kJobHeaderWritten) != 0) FinishJobSheets(context);
  UndefineWatermark(job);
  CloseGlyphServer(job);
  if ((context->JobState & kJobHeaderWritten) != 0) WriteJobFooters(context);
  ExchangeState(job);
  OEMEndDoc(context->Settings);
  // The plug-in's document is over and its record let go.
  SaveSession(job);
  job->JobFlags |= kJobEndDocDone;
  if (SortWord(context) != 0) {
    SortJobContext sort = MakeSortJob(context);
    // A job that cannot be played back whole is not reported as printed.
    if (!FinishSortFiles(&sort, PlaybackSortFiles)) return FALSE;
  }
  // Output that the printer stopped taking part way is a job cut short, not
  // a printed one.
  if (context->OutputFailed != 0) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

void DrvSplClose(HANDLE handle) {
  JobHandle* job = AsJob(handle);
  if (job == nullptr) return;
  JobContext* context = job->Context;
  // A job closed with its plug-in document still open (no EndDoc, no
  // Abort) ends that document, so the plug-in's record is let go.
  if (context != nullptr && context->Settings != nullptr && job->SavedPluginRecord != nullptr) {
    RestorePluginSession(job);
    OEMAbortDoc(context->Settings);
  }
  FreeContext(context);
  job->Context = nullptr;
  FreeJobWatermark(job);
  ReportJobTime(job);
  if (job->DocumentName != nullptr) GlobalFree(job->DocumentName);
  FreeLockedBlock(job);
}

BOOL DrvSplAbort(HANDLE handle) {
  JobHandle* job = AsJob(handle);
  if (job == nullptr) return FALSE;
  JobContext* context = job->Context;
  if (context != nullptr && context->Settings != nullptr) {
    RestorePluginSession(job);
    OEMAbortDoc(context->Settings);
    // The abort ended the plug-in's document and let its record go: no
    // later hook may hand the plug-in that record again.
    SaveSession(job);
  }
  if (context != nullptr && SortWord(context) != 0) {
    SortJobContext sort = MakeSortJob(context);
    AbortSortFiles(&sort);
  }
  job->JobFlags |= kJobAborted;
  return static_cast<BOOL>(job->JobFlags);
}
