// The graphics module's exports beside its entry point (TORVAqe.exports):
// the objects that define them are taken into the module from the
// rendering engine's library.
#include "graphics/render/device/driver_functions.h"

namespace {

[[gnu::used]] const void* const kExported[] = {reinterpret_cast<const void*>(&DrvEnableDriver),
                                               reinterpret_cast<const void*>(&DrvQueryDriverInfo),
                                               reinterpret_cast<const void*>(&DrvDisableDriver)};

}  // namespace
