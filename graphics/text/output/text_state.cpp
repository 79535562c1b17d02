// The device's text state and its resident-font selection cache.
#include "graphics/text/output/text_state.h"

#include <cstring>

#include "graphics/render/device/pdev.h"
#include "library/system/memblock.h"

namespace {

// The cache's words inside the device's selection bytes; the page reset
// sets the first of them to 0 and the others to -1.
constexpr size_t kSelectedAt = 4, kFontAt = 8, kSymbolSetAt = 12, kHeightAt = 16;

LONG Word(const PDEV* pdev, size_t at) {
  LONG v = 0;
  std::memcpy(&v, pdev->TextSelection + at, sizeof v);
  return v;
}

void SetWord(PDEV* pdev, size_t at, LONG v) {
  std::memcpy(pdev->TextSelection + at, &v, sizeof v);
}

}  // namespace

TextOutputState* DeviceTextState(PDEV* pdev) {
  if (pdev == nullptr) return nullptr;
  if (pdev->TextBlock == nullptr) {
    auto* state = static_cast<TextOutputState*>(AllocLockedBlock(sizeof(TextOutputState)));
    if (state == nullptr) return nullptr;
    std::memset(state, 0, sizeof *state);
    pdev->TextBlock = state;
  }
  return static_cast<TextOutputState*>(pdev->TextBlock);
}

ResidentSelection GetResidentSelection(const PDEV* pdev) {
  return {Word(pdev, kSelectedAt), Word(pdev, kFontAt), Word(pdev, kSymbolSetAt),
          Word(pdev, kHeightAt)};
}

void SetResidentSelection(PDEV* pdev, const ResidentSelection& s) {
  SetWord(pdev, kSelectedAt, s.Selected);
  SetWord(pdev, kFontAt, s.Font);
  SetWord(pdev, kSymbolSetAt, s.SymbolSet);
  SetWord(pdev, kHeightAt, s.Height);
}

void ClearResidentSelection(PDEV* pdev) {
  SetResidentSelection(pdev, {0, -1, -1, -1});
}

void ForgetResidentSelection(PDEV* pdev) {
  SetWord(pdev, kSelectedAt, -1);
}
