// The download functions the store calls, installed by the download code.
#include "graphics/text/store/soft_font_download.h"

namespace {

constexpr SoftFontDownloadOps kNone{};
const SoftFontDownloadOps* current = &kNone;

}  // namespace

const SoftFontDownloadOps& CurrentSoftFontDownloadOps() {
  return *current;
}

const SoftFontDownloadOps* SetSoftFontDownloadOps(const SoftFontDownloadOps* ops) {
  const SoftFontDownloadOps* before = current == &kNone ? nullptr : current;
  current = ops != nullptr ? ops : &kNone;
  return before;
}
