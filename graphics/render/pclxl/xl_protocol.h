// The PCL XL protocol class of a device's documents.
#pragma once

#include "winplat/types.h"

struct PDEV;

inline constexpr DWORD kProtocolClass20 = 20;
inline constexpr DWORD kProtocolClass21 = 21;
inline constexpr DWORD kProtocolClass30 = 30;

// Makes the device's description current and takes the class from it:
// 3.0 for its language word's bit 0x1000, else 2.1 for bit 0x2000 or a
// colour map, else 2.0. FALSE only when the description can't be made
// current.
BOOL SelectXLProtocolClass(PDEV* pdev);
