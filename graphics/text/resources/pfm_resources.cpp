// The embedded metric images, one per resident font, written by
// tools/pfmgen from free metric-compatible faces (see MANIFEST.tsv), and
// their registration as the module's resources while it is loaded.
#include "graphics/text/resources/pfm_resources.h"

#include "winplat/engine.h"

namespace {

#include "graphics/text/resources/pfm_resources.inc"

static_assert(std::size(kPfmImages) == kPfmResourceCount);

// The images go in as resources of whichever module holds this code, as a
// resource compiler would have linked them into it.
__attribute__((constructor)) void RegisterPfmResources() {
  HMODULE module = PfmResourceModule();
  for (int id = 1; id <= kPfmResourceCount; ++id) {
    std::span<const BYTE> image = kPfmImages[id - 1];
    WinPlatRegisterResource(module, kPfmResourceType, static_cast<WORD>(id), image.data(),
                            static_cast<DWORD>(image.size()));
  }
}

__attribute__((destructor)) void UnregisterPfmResources() {
  WinPlatUnregisterResources(PfmResourceModule());
}

}  // namespace

std::span<const BYTE> PfmResource(int id) {
  if (id < 1 || id > kPfmResourceCount) return {};
  return kPfmImages[id - 1];
}

HMODULE PfmResourceModule() {
  return WinPlatModuleFromAddress(kPfmImages);
}
