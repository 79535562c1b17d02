// What a settings record's owner tells the settings identifiers about the
// sheet being laid out: the page being worked on and the layout's duplex,
// orientation and pages per side. Both owners (a device and a job) carry a
// LayoutState and a count of the pages already sent, so one fill serves both.
#pragma once

#include <cstdint>
#include <limits>

#include "graphics/render/layout/layout_state.h"
#include "library/settings/setting_access.h"
#include "winplat/types.h"

// The page being worked on is the one after those sent: 1 until the first
// page has gone out.
inline void FillOwnerLayoutView(const LayoutState& layout, DWORD pagesSent, OwnerLayoutView* out) {
  const uint64_t page = uint64_t{pagesSent} + 1;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  out->present = true;
  out->pageNumber = static_cast<int32_t>(page > kMax ? kMax : page);
  out->pagesPerSide = layout.PagesPerSide;
  out->duplex = layout.Setup.Duplex;
  out->orientation = layout.Setup.Orientation;
}
