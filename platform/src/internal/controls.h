// The current values of the test controls (winplat/testing.h), read by the
// parts of the stand-in they steer.
#pragma once

#include <cstdint>

namespace winplat {

// True when this allocation is to fail (counts the allocations that succeed).
bool TakeAllocationFailure();
// 0, or the status SetPrinterDataW is to answer without writing.
uint32_t PrinterDataRefusal();
// -1, or the number of bytes WritePrinter may still write before failing.
int64_t WritePrinterBudget();
void ConsumeWritePrinterBudget(int64_t bytes);

}  // namespace winplat
