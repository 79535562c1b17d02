// The output channel. Page data passes through the device's 2048-byte
// buffer; what would fill it is written in the largest pieces possible so
// large image data is not copied twice. The first failed write marks the
// device's output failed: from then on nothing more is written, so the
// printer never receives a document with a hole in it, and the document
// ends failed instead of reported as done.
#include "graphics/render/device/output_channel.h"

#include <cstring>
#include <string_view>

#include "graphics/render/device/job_processor.h"
#include "graphics/render/device/pdev.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "library/settings/devmode_core.h"
#include "library/system/memblock.h"
#include "winplat/spooler.h"

// The stream writer of this module flushes into the output channel.
XLOutputFunction XLModuleOutput = SpoolWrite;

namespace {

// Marker texts are this module's own short words; the bound keeps a
// missing terminator from running on.
constexpr size_t kMaxMarker = 256;

BOOL PageData(PDEV* pdev, const void* data, DWORD length) {
  return SpoolWriteRecord(pdev, kRecordPageData, pdev->PrinterHandle, data, length);
}

BOOL Failed(PDEV* pdev) {
  pdev->StateFlags |= kOutputFailed;
  return FALSE;
}

BOOL Record(PDEV* pdev, BYTE type, const void* data, size_t length) {
  if (length > 0xFFFFFFFEu) return Failed(pdev);
  if (SpoolWriteRecord(pdev, type, pdev->PrinterHandle, data, static_cast<DWORD>(length)))
    return TRUE;
  return Failed(pdev);
}

BOOL Buffer(PDEV* pdev, const BYTE* data, size_t length) {
  const size_t held = pdev->OutputFill;
  if (held + length < kOutputBufferSize) {
    std::memcpy(pdev->OutputBuffer + held, data, length);
    pdev->OutputFill = static_cast<WORD>(held + length);
    return TRUE;
  }
  const size_t first = kOutputBufferSize - held;
  std::memcpy(pdev->OutputBuffer + held, data, first);
  pdev->OutputFill = static_cast<WORD>(kOutputBufferSize);
  if (!PageData(pdev, pdev->OutputBuffer, kOutputBufferSize)) return Failed(pdev);
  const size_t rest = length - first;
  if (rest < kOutputBufferSize) {
    std::memcpy(pdev->OutputBuffer, data + first, rest);
    pdev->OutputFill = static_cast<WORD>(rest);
    return TRUE;
  }
  pdev->OutputFill = 0;
  if (!PageData(pdev, data + first, static_cast<DWORD>(rest))) return Failed(pdev);
  return TRUE;
}

void Flush(PDEV* pdev) {
  const DWORD held = pdev->OutputFill;
  pdev->OutputFill = 0;
  if (held != 0 && !PageData(pdev, pdev->OutputBuffer, held)) Failed(pdev);
}

}  // namespace

BOOL SpoolWrite(PDEV* pdev, const void* data, LONG length) {
  if (length == 0) return TRUE;
  if (pdev == nullptr || (pdev->StateFlags & kOutputFailed) != 0) return FALSE;
  if (length > 0) {
    if (data == nullptr) return FALSE;
    return Buffer(pdev, static_cast<const BYTE*>(data), static_cast<size_t>(length));
  }
  switch (length) {
    case kSpoolDeviceState:
      return Record(pdev, kRecordDeviceState, pdev, sizeof(PDEV));
    case kSpoolSettings: {
      if (pdev->Devmode == nullptr) return FALSE;
      return Record(pdev, kRecordSettings, pdev->Devmode, DevmodeExtent(&pdev->Devmode->Public));
    }
    case kSpoolDocumentName: {
      if (pdev->DocumentName == nullptr) return FALSE;
      const size_t units = std::u16string_view(pdev->DocumentName).size();
      return Record(pdev, kRecordDocumentName, pdev->DocumentName, units * sizeof(WCHAR));
    }
    case kSpoolFlush:
      Flush(pdev);
      return (pdev->StateFlags & kOutputFailed) == 0 ? TRUE : FALSE;
    case kSpoolMarker:
    case kSpoolStartPageMarker:
    case kSpoolEndPageMarker: {
      if (data == nullptr) return FALSE;
      const auto* text = static_cast<const char*>(data);
      const size_t size = strnlen(text, kMaxMarker);
      if (size == kMaxMarker) return FALSE;
      const BYTE type = length == kSpoolMarker            ? kRecordMarker
                        : length == kSpoolStartPageMarker ? kRecordStartPage
                                                          : kRecordEndPage;
      return Record(pdev, type, text, size);
    }
    default:
      return FALSE;
  }
}

BOOL SpoolWriteRecord(PDEV* pdev, BYTE type, HANDLE printer, const void* data, DWORD length) {
  if (pdev == nullptr || (length != 0 && data == nullptr)) return FALSE;
  if (type == kRecordPageData && pdev->Layout.FlagsWord == 0) {
    DWORD written = 0;
    return WritePrinter(printer, const_cast<void*>(data), length, &written) != FALSE &&
                   written == length
               ? TRUE
               : FALSE;
  }
  const DrvSplWritePrinterFn write = JobProcessor().DrvSplWritePrinter;
  if (write == nullptr) return FALSE;
  auto* record = static_cast<BYTE*>(AllocLockedBlock(size_t{length} + 1));
  if (record == nullptr) return FALSE;
  record[0] = type;
  if (length != 0) std::memcpy(record + 1, data, length);
  DWORD written = 0;
  const BOOL result = write(pdev->SpoolJob, record, length + 1, &written);
  FreeLockedBlock(record);
  return result != FALSE ? TRUE : FALSE;
}
