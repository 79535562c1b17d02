// The resident fonts' metric images that the graphics module carries as its
// own resources (type 258, ids 1 to 80).
#pragma once

#include <span>

#include "winplat/types.h"

inline constexpr int kPfmResourceType = 258;
inline constexpr int kPfmResourceCount = 80;

// The image of resource `id` of type 258 as embedded, read in place (never
// copied or written); empty when the module has no such resource. The
// module's resource calls answer these same bytes.
std::span<const BYTE> PfmResource(int id);

// The module that carries the images and under which they are registered as
// resources (type 258, ids 1 to 80) for as long as it is loaded.
HMODULE PfmResourceModule();
