// The job processor module as the graphics module sees it: loaded at run
// time from the graphics module's own directory, its seven spooler hooks
// bound by name.
#pragma once

#include <cstddef>

#include "winplat/types.h"

using DrvSplStartDocFn = HANDLE (*)(HANDLE printer, DWORD jobId);
using DrvSplJobFn = BOOL (*)(HANDLE job);
using DrvSplCloseFn = void (*)(HANDLE job);
using DrvSplWritePrinterFn = BOOL (*)(HANDLE job, LPVOID buffer, DWORD length, LPDWORD written);

// The bound entry points; each is null when not bound.
struct JobProcessorEntries {
  DrvSplStartDocFn DrvSplStartDoc;
  DrvSplJobFn DrvSplStartPage;
  DrvSplJobFn DrvSplEndPage;
  DrvSplJobFn DrvSplEndDoc;
  DrvSplCloseFn DrvSplClose;
  DrvSplJobFn DrvSplAbort;
  DrvSplWritePrinterFn DrvSplWritePrinter;
};

// Capacity, in characters, of the module path and of each of its parts.
inline constexpr size_t kModulePathChars = 264;
inline constexpr size_t kPathPartChars = 256;

// The job processor's path for a graphics module at `modulePath`: a name
// beginning with "TORVA" (any case) becomes "MELSKO" and at most two of the
// characters that followed, with the same drive, directory and extension;
// any other name keeps its stem with the extension ".UPD". False, with
// `out` empty, when the result would not be a plain file name in the
// module's own directory or a part does not fit its buffer.
bool DeriveJobProcessorPath(const WCHAR* modulePath, WCHAR* out, size_t outChars);

// Loads the job processor beside the graphics module `instance`; null when
// the path can't be derived or the load fails.
HMODULE LoadJobProcessor(HMODULE instance);
// Binds the seven entries of `module` (1), or clears them for none (0).
int BindJobProcessor(HMODULE module);
void UnloadJobProcessor(HMODULE module);

// The process's entries.
const JobProcessorEntries& JobProcessor();
// Loads and binds the job processor beside `instance` unless one is held;
// a failed load leaves the entries clear and is tried again next time.
void EnsureJobProcessor(HMODULE instance);
// Unloads the held job processor and clears the entries.
void ReleaseJobProcessor();
// The held job processor module, or null.
HMODULE JobProcessorModule();
