// Probes of a caller's memory: whether a range may be written, asked before
// anything is written into a buffer that came from outside, so that a buffer
// the caller cannot write is refused instead of faulting the process.
#pragma once

#include "winplat/types.h"

// FALSE when every byte of [lp, lp + ucb) lies in memory this process may
// write; TRUE otherwise (an unmapped or read-only byte, a null address, a
// range that wraps). A range of 0 bytes is never bad. Nothing is written or
// touched: the answer comes from the process's own mapping table.
WINAPI_DECL BOOL IsBadWritePtr(LPVOID lp, ULONG_PTR ucb);
