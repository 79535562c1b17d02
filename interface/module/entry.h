// Process-wide state of the printer interface module set up by its entry
// point.
#pragma once

#include "winplat/types.h"

// The module's entry point: process attach creates the settings lock and the
// description mutexes and keeps the module instance for the plug-in; detach
// frees the process description and deletes them again. Always 1.
extern "C" __attribute__((visibility("default"))) BOOL DllInitialize(HMODULE module, DWORD reason,
                                                                     void* reserved);
