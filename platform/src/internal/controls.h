// The current values of the test controls (winplat/testing.h), read by the
// parts of the stand-in they steer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace winplat {

// True when this allocation is to fail (counts the allocations that succeed).
bool TakeAllocationFailure();
// 0, or the status SetPrinterDataW is to answer without writing.
uint32_t PrinterDataRefusal();
// -1, or the number of bytes WritePrinter may still write before failing.
int64_t WritePrinterBudget();
void ConsumeWritePrinterBudget(int64_t bytes);

// The version GetVersionExA reports, or failed = true when the query is to
// fail.
struct OsVersionSetting {
  uint32_t platform;
  uint32_t major;
  uint32_t minor;
  bool failed;
};
OsVersionSetting CurrentOsVersion();

// The remote name a test mapped to a local device (letter case and one
// trailing colon ignored); false when the device has none.
bool MappedNetworkDevice(std::u16string_view localName, std::u16string* remote);

}  // namespace winplat
