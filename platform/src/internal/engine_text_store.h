// Inside the stand-in: a deleted font object drops its metrics and glyph
// source, so a later object at the same address does not inherit them.
#pragma once

#include "winplat/fontobj.h"

namespace winplat {
void ForgetFontObjText(const FONTOBJ* font);
}
