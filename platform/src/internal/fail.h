// The stand-in's one way to fail a BOOL call: set the thread's last error and
// answer FALSE.
#pragma once

#include "winplat/kernel.h"

namespace winplat {

inline BOOL FailWith(DWORD code) {
  SetLastError(code);
  return FALSE;
}

}  // namespace winplat
