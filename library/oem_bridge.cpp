// The plug-in bridge calls of the settings store, answered as without a
// plug-in.
#include "library/oem_bridge.h"

extern "C" int OEMWriteCustData(DriverDevmode* record) {
  (void)record;
  return 0;
}
