// DrvEscape: the escape query, pass-through page data and the copy count.
// Every input and output is used only as far as its given size reaches.
#include <cstring>

#include "graphics/render/device/driver_functions.h"
#include "graphics/render/device/output_channel.h"
#include "graphics/render/device/pdev.h"

namespace {

constexpr ULONG kMaxCopies = 9999;

ULONG QueryEscapeSupport(ULONG inputSize, const void* input) {
  DWORD escape = 0;
  if (input == nullptr || inputSize < sizeof escape) return 0;
  std::memcpy(&escape, input, sizeof escape);
  switch (escape) {
    case SETCOPYCOUNT:
      return kMaxCopies;
    case QUERYESCSUPPORT:
    case PASSTHROUGH:
      return 1;
    default:
      return 0;
  }
}

ULONG PassThrough(PDEV* pdev, ULONG inputSize, const BYTE* input) {
  WORD count = 0;
  // The count and the bytes it announces must both lie within the input.
  if (input == nullptr || inputSize < sizeof count) return 0;
  std::memcpy(&count, input, sizeof count);
  if (uint64_t{count} + sizeof count > inputSize) return 0;
  if ((pdev->StateFlags & kOutputFailed) != 0) return count;
  return SpoolWrite(pdev, input + sizeof count, count) != FALSE ? count : 0xFFFFFFFFu;
}

ULONG SetCopyCount(PDEV* pdev, ULONG inputSize, const void* input, ULONG outputSize, void* output) {
  DWORD count = 0;
  if (input == nullptr || inputSize < sizeof count) return 0xFFFFFFFFu;
  std::memcpy(&count, input, sizeof count);
  if (count >= kMaxCopies) count = kMaxCopies;
  DEVMODEW& dm = pdev->Devmode->Public;
  dm.dmCopies = static_cast<SHORT>(count & 0xFFFF);
  if (dm.dmCopies <= 0) dm.dmCopies = 1;
  const DWORD copies = static_cast<DWORD>(dm.dmCopies);
  if (output != nullptr && outputSize >= sizeof copies) std::memcpy(output, &copies, sizeof copies);
  return 1;
}

}  // namespace

ULONG DrvEscape(SURFOBJ* surface, ULONG escape, ULONG inputSize, PVOID input, ULONG outputSize,
                PVOID output) {
  if (escape == QUERYESCSUPPORT) return QueryEscapeSupport(inputSize, input);
  PDEV* pdev = PdevOfSurface(surface);
  if (pdev == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  switch (escape) {
    case PASSTHROUGH:
      return PassThrough(pdev, inputSize, static_cast<const BYTE*>(input));
    case SETCOPYCOUNT:
      return SetCopyCount(pdev, inputSize, input, outputSize, output);
    default:
      return 0;
  }
}
