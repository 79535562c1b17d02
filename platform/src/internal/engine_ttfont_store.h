// Inside the stand-in: a deleted font object drops its TrueType file, so a
// later object at the same address does not inherit it.
#pragma once

#include "winplat/fontobj.h"

namespace winplat {
void ForgetTrueTypeFile(const FONTOBJ* font);
}
