// The version setting behind GetVersionExA and the test controls.
#pragma once

#include <cstdint>

namespace winplat {

// "M.m" or "P:M.m", each number 1-5 decimal digits; false for anything else.
bool ParseOsVersion(const char* text, uint32_t* platform, uint32_t* major, uint32_t* minor);

// The reported version for now (a test control's override, else the setting).
void OverrideOsVersion(uint32_t platform, uint32_t major, uint32_t minor);
// Back to the setting.
void ClearOsVersionOverride();
void FailOsVersionQuery(bool fail);

}  // namespace winplat
