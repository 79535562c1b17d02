// The reader of job records. Every record is checked against its length
// before a field of it is read: a snapshot shorter than the device state,
// a settings record shorter than the fixed record or than its own extent,
// and a document name of odd length are refused.
#include "jobproc/job/job_records.h"

#include <cstdint>
#include <cstring>

#include "interface/settings/stored_devmode.h"
#include "jobproc/job/output_sink.h"
#include "jobproc/job/spooler_hooks.h"
#include "jobproc/sort/sort_files.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "library/system/memblock.h"
#include "library/system/sysutil.h"

namespace {

// The length and printer checks come before the old settings are freed, so a record refused by
// them leaves the job its settings. A failed allocation comes later and does not.
BOOL TakeSnapshotRecord(JobHandle* job, const BYTE* payload, uint64_t length) {
  JobContext* context = job->Context;
  if (context == nullptr) return FALSE;
  if (length < kSnapshotBytes) return FALSE;
  if (job->Printer == nullptr) return FALSE;
  FreeJobSettings(context);
  // The payload has no alignment of its own.
  auto* snapshot = static_cast<PDEV*>(AllocLockedBlock(sizeof(PDEV)));
  if (snapshot == nullptr) return FALSE;
  // The payload begins one byte into the record, behind the type byte, so it is copied to a block
  // of its own before it is read as a PDEV.
  std::memcpy(snapshot, payload, sizeof(PDEV));
  TakeSnapshot(context, *snapshot);
  FreeLockedBlock(snapshot);
  return TRUE;
}

// The old settings go before the first length check, so even a refused record ends their use. The
// new copy is built completely before the context points at it.
BOOL TakeSettingsRecord(JobHandle* job, const BYTE* payload, uint64_t length) {
  JobContext* context = job->Context;
  if (context == nullptr) return FALSE;
  FreeJobSettings(context);
  if (length < kSettingsFixedBytes) return FALSE;
  DEVMODEW head{};
  std::memcpy(&head, payload, sizeof(head));
  const uint64_t extent = uint64_t{head.dmSize} + uint64_t{head.dmDriverExtra};
  // The first test guarantees that the fixed fields exist in the copy, the second that the copy
  // does not read past the payload. Payload bytes beyond the extent are ignored.
  if (extent < kSettingsFixedBytes || length < extent) return FALSE;
  auto* copy = static_cast<DriverDevmode*>(AllocLockedBlock(static_cast<size_t>(extent)));
  if (copy == nullptr) return FALSE;
  std::memcpy(copy, payload, static_cast<size_t>(extent));
  // The record's pointers were the graphics module's; none of them is ours.
  copy->LongPrinterName = nullptr;
  WCHAR name[kPrinterNameChars] = {};
  if (!GetPrinterNameFromHandle(job->Printer, name, kPrinterNameChars) ||
      !StoreLongPrinterName(copy, name)) {
    copy->LongPrinterName = nullptr;
    FreeLockedBlock(copy);
    return FALSE;
  }
  // The handle is shared with the job, which frees it; TakeDocumentName keeps both places in step.
  copy->DocumentNameHandle = job->DocumentName;
  copy->PrinterHandle = job->Printer;
  copy->DescriptionHandle = nullptr;
  // PDLDeviceWrite finds its way from a settings record back to the job through this pointer.
  copy->OwnerContext = context;
  copy->PluginData = nullptr;
  copy->PluginRecord = nullptr;
  context->Settings = copy;
  return TRUE;
}

// The old name is given up first, so a refused or failed record leaves the job without a name. An
// empty payload is accepted and gives an empty string.
BOOL TakeDocumentName(JobHandle* job, const BYTE* payload, uint64_t length) {
  if (job->DocumentName != nullptr) GlobalFree(job->DocumentName);
  job->DocumentName = nullptr;
  // The settings copy holds the same handle and would otherwise keep one that has just been freed.
  if (job->Context != nullptr && job->Context->Settings != nullptr)
    job->Context->Settings->DocumentNameHandle = nullptr;
  // UTF-16 code units only: half a unit is not a name.
  if (length % 2 != 0) return FALSE;
  const uint64_t units = length / 2;
  // One unit more than the payload holds the terminator: 4 bytes are 2 units and need 6 bytes.
  HGLOBAL block = GlobalAlloc(GHND, static_cast<SIZE_T>((units + 1) * sizeof(WCHAR)));
  if (block == nullptr) return FALSE;
  auto* text = static_cast<WCHAR*>(GlobalLock(block));
  if (text == nullptr) {
    GlobalFree(block);
    return FALSE;
  }
  if (units != 0) std::memcpy(text, payload, static_cast<size_t>(units * sizeof(WCHAR)));
  text[units] = 0;
  GlobalUnlock(block);
  job->DocumentName = block;
  if (job->Context != nullptr && job->Context->Settings != nullptr)
    job->Context->Settings->DocumentNameHandle = block;
  return TRUE;
}

// While the job is being recorded for sorting, the bytes go to the sort files; otherwise they go
// to the job's sink, where taking fewer bytes than offered counts as failure.
BOOL TakeDeviceData(JobContext* context, const BYTE* payload, DWORD length) {
  if (SortWord(context) != 0 && context->SortFiles != nullptr &&
      (context->SortFiles->SortFlags & SortRecording) != 0)
    return WriteSortData(context->SortFiles, payload, length) != 0 ? TRUE : FALSE;
  DWORD taken = 0;
  const DWORD took = CallOutputSink(context->Job != nullptr ? context->Job->Sink : nullptr, payload,
                                    length, &taken);
  return took == length ? TRUE : FALSE;
}

}  // namespace

void FreeJobSettings(JobContext* context) {
  if (context == nullptr) return;
  context->Settings = FreeDevmodeCopy(context->Settings);
}

// Copies field by field because the writer also holds values of this module, such as its line
// buffer, which a copy of the whole structure would overwrite. The layout goes to the context's
// own Layout, where SortWord reads it.
void TakeSnapshot(JobContext* context, const PDEV& s) {
  PDEV& w = context->Writer;
  w.ProtocolClass = s.ProtocolClass;
  w.CharBold = s.CharBold;
  w.CharShear[0] = s.CharShear[0];
  w.CharShear[1] = s.CharShear[1];
  w.CharScale[0] = s.CharScale[0];
  w.CharScale[1] = s.CharScale[1];
  w.StateFlags = s.StateFlags;
  // A job that failed stays failed: a snapshot does not give it its output
  // back.
  if (context->OutputFailed != 0) w.StateFlags |= kWriterOutputFailed;
  // This is the sender's handle; DrvSplWritePrinter puts the job's own printer back before it
  // writes page data.
  w.PrinterHandle = s.PrinterHandle;
  w.Paper = s.Paper;
  w.DocumentPageCount = s.DocumentPageCount;
  w.LastPatternId = s.LastPatternId;
  std::memcpy(w.ColorSpaceCache, s.ColorSpaceCache, sizeof(w.ColorSpaceCache));
  std::memcpy(w.PaletteColors, s.PaletteColors, sizeof(w.PaletteColors));
  w.ObjectType = s.ObjectType;
  w.StateValid = s.StateValid;
  w.XLFill = s.XLFill;
  w.CharAngleSent = s.CharAngleSent;
  w.BrushSourceKind = s.BrushSourceKind;
  w.PenSourceKind = s.PenSourceKind;
  w.BrushColor = s.BrushColor;
  w.PenColor = s.PenColor;
  std::memcpy(w.JobValues644, s.JobValues644, sizeof(w.JobValues644));
  w.JobValue664 = s.JobValue664;
  w.JobByte616 = s.JobByte616;
  w.Byte633 = s.Byte633;
  std::memcpy(w.TextState, s.TextState, sizeof(w.TextState));
  CopyLayoutState(&context->Layout, &s.Layout);
}

// The first byte of a record is its type and the rest its payload. Job records are handled even
// without settings; page data goes to the sort files or sink in device-record mode and through
// JobWrite otherwise.
BOOL DrvSplWritePrinter(HANDLE handle, LPVOID record, DWORD length, LPDWORD written) {
  if (written != nullptr) *written = length;
  JobHandle* job = AsJob(handle);
  if (job == nullptr) return TRUE;
  // Refusing length 0 also keeps length - 1 below from wrapping round to a huge payload length.
  if (record == nullptr || length == 0) return FALSE;
  const auto* bytes = static_cast<const BYTE*>(record);
  const BYTE type = bytes[0];
  const BYTE* payload = bytes + 1;
  const DWORD payloadLength = length - 1;
  JobContext* context = job->Context;
  switch (type) {
    case kJobRecordSnapshot:
      return TakeSnapshotRecord(job, payload, payloadLength);
    case kJobRecordSettings:
      return TakeSettingsRecord(job, payload, payloadLength);
    case kJobRecordDocumentName:
      return TakeDocumentName(job, payload, payloadLength);
    case kJobRecordStartPage:
      return DrvSplStartPage(handle);
    case kJobRecordEndPage:
      return DrvSplEndPage(handle);
    default:
      break;
  }
  // Page data needs a job with its settings: without them there is no way
  // to tell device-record mode, and the bytes are dropped.
  if (context == nullptr || context->Settings == nullptr) return TRUE;
  context->Job = job;
  const bool deviceMode = UsesDeviceRecords(context);
  // In device-record mode other types of page data are not written, but still count as taken.
  if (type == kJobRecordDeviceData && deviceMode) {
    if (payloadLength == 0) return TRUE;
    return TakeDeviceData(context, payload, payloadLength);
  }
  context->Job = job;
  context->Settings->PrinterHandle = job->Printer;
  WriterPrinter(context) = job->Printer;
  if (!deviceMode) {
    // After a successful write the count leaves out the type byte: a record of 101 bytes reports
    // 100.
    if (JobWrite(context, payload, payloadLength) != 0 && written != nullptr)
      *written = payloadLength;
  } else if (written != nullptr) {
    *written = payloadLength;
  }
  return TRUE;
}

DWORD PDLDeviceWrite(DriverDevmode* settings, const void* data, LONG length) {
  // The length is signed, so it is tested before the cast below could turn a negative value into a
  // large count.
  if (settings == nullptr || data == nullptr || length <= 0) return 0;
  void* owner = settings->OwnerContext;
  // The owner is looked up by address among the live jobs before it is dereferenced, as a settings
  // record may carry a pointer to a job that has ended.
  if (!IsLiveJobContext(owner)) return 0;
  auto* context = static_cast<JobContext*>(owner);
  // Only the job's own settings copy speaks for it.
  if (context->Settings != settings) return 0;
  return JobWrite(context, data, static_cast<DWORD>(length));
}
