// The TrueType file behind an engine font object: the engine hands a
// driver the file image of the font it realised so the driver can send the
// font's own outlines to the printer. The engine side attaches the image
// to a font object before the driver's text calls.
#pragma once

#include "winplat/engine.h"
#include "winplat/fontobj.h"
#include "winplat/types.h"

// The file image of the font object's TrueType font and its size in bytes
// (to *size when given); null (size 0) when the object has none. The image
// stays valid until the object is deleted or another image is attached.
WINAPI_DECL PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* font, ULONG* size);

// ---- the engine's side ----
// Attaches a copy of `size` bytes at `data` as the object's TrueType file
// (none when data is null or size 0). FALSE when memory runs out.
WINAPI_DECL BOOL WinPlatSetFontObjTrueTypeFile(FONTOBJ* font, const void* data, ULONG size);
