// The plug-in bridge calls that the settings store makes.
//
// Until the bridge exists every call answers as without a plug-in.
#pragma once

#include "interface/driver_devmode.h"

// The plug-in stores its own data: 1 done, 0 failed; 0 without a plug-in.
extern "C" int OEMWriteCustData(DriverDevmode* record);
