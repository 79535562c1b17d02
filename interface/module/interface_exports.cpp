// The printer interface's own exports that live in the interface library:
// referenced here once, so that the linker takes them into the module.
#include "interface/caps/device_caps.h"
#include "interface/sheets/property_sheets.h"

[[gnu::used]] static const void* const kInterfaceExports[] = {
    reinterpret_cast<const void*>(&DrvDeviceCapabilities),
    reinterpret_cast<const void*>(&DrvDocumentPropertySheets),
    reinterpret_cast<const void*>(&DrvDevicePropertySheets),
};
