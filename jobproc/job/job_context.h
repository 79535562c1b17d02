// A job of the job processor: the handle the graphics module holds for it
// and the working state behind it, from DrvSplStartDoc to DrvSplClose.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/render/device/pdev.h"
#include "graphics/render/layout/layout_state.h"
#include "interface/driver_devmode.h"
#include "library/settings/setting_access.h"
#include "jobproc/inserts/insert_pages.h"
#include "winplat/types.h"

struct SortFileState;
struct JobContext;

#define JOBPROC_EXPORT extern "C" __attribute__((visibility("default")))

inline constexpr DWORD kJobMagic = 0x4A585156u;  // "VQXJ" in memory order

// JobFlags bits.
inline constexpr DWORD kJobStarted = 0x1;
inline constexpr DWORD kJobEndDocDone = 0x2;
inline constexpr DWORD kJobAborted = 0x4;
inline constexpr DWORD kJobPluginStarted = 0x8;

// JobState bits.
inline constexpr BYTE kJobPageInProgress = 0x01;
inline constexpr BYTE kJobHeaderWritten = 0x02;
inline constexpr BYTE kJobPageStarted = 0x10;

// The output-failed bit of WriterFlags (the writer state's StateFlags).
inline constexpr DWORD kWriterOutputFailed = kOutputFailed;

// The bytes of a device-state snapshot and the fixed part of a settings
// record; a record shorter than these can't be what it claims to be.
inline constexpr size_t kSnapshotBytes = kPdevSize;
inline constexpr size_t kSettingsFixedBytes = DriverDevmodeSize;
// The buffer the printer name is fetched into, in characters.
inline constexpr size_t kPrinterNameChars = 261;

struct JobTimer {
  DWORD StartTick;
  DWORD TimeFlags;
};
static_assert(sizeof(JobTimer) == 8);

// The callback of an output sink: nonzero when it took the bytes, with the
// count it took in *taken.
using OutputSinkCallback = BOOL (*)(ULONG_PTR user, const BYTE* bytes, DWORD count, DWORD* taken);
struct OutputSink {
  ULONG_PTR UserValue;
  OutputSinkCallback Callback;
};

struct WatermarkContext;

struct JobHandle {
  DWORD Magic;
  HANDLE Printer;
  HGLOBAL DocumentName;  // UTF-16, terminated; a handle, not a locked pointer
  JobContext* Context;   // owned
  LONG JobValue;
  DWORD JobFlags;
  BYTE SavedJobState;
  LONG SavedPagesPerSide;
  JobTimer Timer;
  OutputSink* Sink;  // nothing installs one
  LONG SavedSession;
  LONG SavedOuterSession;
  OemPluginRecord* SavedPluginRecord;
  WatermarkContext* Watermark;  // owned
};

struct JobContext {
  DriverDevmode* Settings;  // owned, replaced by each settings record
  LayoutState Layout;
  BYTE* LineBuffer;  // owned, kXLBufferSize bytes
  // The job's PCL XL writer state, laid out as the device state the writer
  // and operators work on: XLBuffer is LineBuffer, StateFlags the
  // WriterFlags, PrinterHandle the WriterPrinter and SpoolJob the handle.
  PDEV Writer;
  LONG PagesPlaced;
  BYTE* GrayTableR;
  BYTE* GrayTableG;
  BYTE* GrayTableB;
  WORD PageCopies;
  BYTE WatermarkFontName[17];
  JobHandle* Job;
  SortFileState* SortFiles;  // owned
  PageSetupRecord SheetSetup;
  BYTE JobState;
  InsertPageList InsertPages;
  LONG PushDepth;
  // Points at PendingInsertRecord or is null: the pending insert is held
  // by value, so that no insert built on the stack or in a list read again
  // outlives its storage.
  InsertPageRecord* PendingInsert;
  InsertPageRecord PendingInsertRecord;
  BYTE BookletDuplex;
  BYTE SheetState;
  LONG PagesEmitted;
  LONG CoverKind;
  LONG TrailerKind;
  // Set by the first write that failed: the job stays failed to its end,
  // whatever later snapshots bring.
  BYTE OutputFailed;
};

inline DWORD& WriterFlags(JobContext* context) {
  return context->Writer.StateFlags;
}
inline HANDLE& WriterPrinter(JobContext* context) {
  return context->Writer.PrinterHandle;
}

// The job's sort word: nonzero when it is recorded and reordered.
inline DWORD SortWord(const JobContext* context) {
  return context->Layout.FlagsWord;
}
// A job without bit 0x8000 of LanguageWord is monochrome.
bool IsMonochromeJob(const DriverDevmode* settings);

// The settings copy's plug-in data pointer for its own address: the first
// byte after the fixed record when the record is longer, else none.
void ApplyPluginDataRule(DriverDevmode* settings);
// The plug-in session fields saved after the start-of-document hook,
// written back into the settings copy.
void RestorePluginSession(JobHandle* job);

// The handle for a value the graphics module passed; null when it is none.
inline JobHandle* AsJob(HANDLE handle) {
  return static_cast<JobHandle*>(handle);
}

// The jobs this module has open; a settings record's owner is trusted only
// when it is one of their contexts.
void RegisterLiveJob(JobContext* context);
void UnregisterLiveJob(JobContext* context);
bool IsLiveJobContext(const void* context);
// The owner reader of this module's jobs (registered at process attach).
bool ReadJobOwnerLayout(const void* owner, OwnerLayoutView* out);
