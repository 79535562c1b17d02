// Inside the stand-in: what the fonts of a device context need to know of
// the device contexts themselves.
#pragma once

#include "winplat/types.h"

namespace winplat {

// The context is one that CreateDCW made and DeleteDC has not freed.
bool IsLiveDeviceContext(HDC dc);
// The context's pixels per inch (0 when its printer's settings do not
// say); false for a context that is not one.
bool DeviceContextResolution(HDC dc, LONG* x, LONG* y);
// The context is gone: its font selection goes with it.
void ForgetDeviceContextFont(HDC dc);

}  // namespace winplat
