// The font folder of the stand-in's font-family enumeration, for tests and
// drvhost's test options. The driver modules never include this header.
#pragma once

#include "winplat/types.h"

// Font files are looked for under `hostPath` (a UTF-8 host path) instead of
// WINPLAT_FONT_DIR or /usr/share/fonts; null goes back to that default.
WINAPI_DECL void WinPlatTestSetFontDirectory(const char* hostPath);
