// Whether text can be printed in a resident font: the resident fonts carry
// the ANSI (Windows-1252) repertoire, so a character outside it would print
// as something else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winplat/types.h"

// The printer code of UTF-16 `code` in a resident font, for a string of code
// page `codePage`: code page 42 maps the private-use symbols 0xF000-0xF0FF to
// their low byte; Latin-1 codes outside 0x80-0x9F stand for themselves; the
// characters code page 1252 places at 0x80-0x9F map there. Anything else,
// and any code page other than 0, 42 and 1252, answers `fallback`.
int32_t MapCodeTo1252(ULONG codePage, WCHAR code, int32_t fallback);

// True when every one of the `count` characters at `codes` has a code in a
// resident font. No characters (or none given) answers false: there is
// nothing to prove the text safe.
bool AllCodesIn1252(ULONG codePage, const WCHAR* codes, size_t count);
