// How a module built here gets its entry point called and carries its version.
//
// WINPLAT_DLL_ENTRY(fn) runs fn(module, DLL_PROCESS_ATTACH, null) when the
// shared object is loaded and fn(module, DLL_PROCESS_DETACH, null) when it is
// unloaded, as the Windows loader calls a module's entry function. (A module
// must define no STB_GNU_UNIQUE symbol: glibc never unloads such an object,
// and its detach then runs only at process exit. The build's drv_unloadable
// passes g++ -fno-gnu-unique; clang emits no such symbols.)
// WINPLAT_MODULE_VERSION(a, b, c, d) places a fixed version record in the
// object's ".winver" section, which GetFileVersionInfoW reads from the file.
#pragma once

#include "winplat/types.h"

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

// The handle of the module that contains the given address (registers it with
// the module table of the stand-in when it is not known yet).
WINAPI_DECL HMODULE WinPlatModuleFromAddress(const void* address);

// The entry's answer to the attach: FALSE makes the LoadLibrary that is
// loading the module fail (ERROR_DLL_INIT_FAILED) and unload it again.
WINAPI_DECL void WinPlatModuleAttached(HMODULE module, BOOL ok);
// Called after the detach: forgets a module that the stand-in did not load.
WINAPI_DECL void WinPlatModuleDetached(HMODULE module);

#define WINPLAT_DLL_ENTRY(fn)                                                                  \
  static void WinPlatEntryAttach_() __attribute__((constructor));                              \
  static void WinPlatEntryDetach_() __attribute__((destructor));                               \
  static void WinPlatEntryAttach_() {                                                          \
    HMODULE module_ =                                                                          \
        WinPlatModuleFromAddress(reinterpret_cast<const void*>(&WinPlatEntryAttach_));         \
    WinPlatModuleAttached(module_, fn(module_, DLL_PROCESS_ATTACH, nullptr));                  \
  }                                                                                            \
  static void WinPlatEntryDetach_() {                                                          \
    HMODULE module_ =                                                                          \
        WinPlatModuleFromAddress(reinterpret_cast<const void*>(&WinPlatEntryAttach_));         \
    fn(module_, DLL_PROCESS_DETACH, nullptr);                                                  \
    WinPlatModuleDetached(module_);                                                            \
  }

#define WINPLAT_MODULE_VERSION(a, b, c, d)                                                     \
  extern "C" __attribute__((section(".winver"), used, visibility("hidden")))                  \
  const VS_FIXEDFILEINFO WinPlatModuleVersion_ = {                                             \
      VS_FFI_SIGNATURE, 0x00010000u, ((DWORD)(a) << 16) | (DWORD)(b),                         \
      ((DWORD)(c) << 16) | (DWORD)(d), ((DWORD)(a) << 16) | (DWORD)(b),                       \
      ((DWORD)(c) << 16) | (DWORD)(d), 0x3Fu, 0u, 0x40004u, 3u, 0u, 0u, 0u};
