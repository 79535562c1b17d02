// The embedded metric images, one per resident font, written by
// tools/pfmgen from free metric-compatible faces (see MANIFEST.tsv).
#include "graphics/text/resources/pfm_resources.h"

namespace {

#include "graphics/text/resources/pfm_resources.inc"

static_assert(std::size(kPfmImages) == kPfmResourceCount);

}  // namespace

std::span<const BYTE> PfmResource(int id) {
  if (id < 1 || id > kPfmResourceCount) return {};
  return kPfmImages[id - 1];
}
