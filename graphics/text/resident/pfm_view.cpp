// Reading a metric image: every field is checked to lie within the bytes
// that are really there before it is read, in 64-bit arithmetic.
#include "graphics/text/resident/pfm_view.h"

#include <cstring>

namespace {

// Limits: the header ends where the width table starts.
constexpr uint64_t kHeaderBytes = pfm::kWidthTable;

// Each byte is widened to DWORD before shifting, so a top byte of 0x80 or more does not shift into
// the sign of an int.
DWORD ReadU32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
         static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}

}  // namespace

std::optional<PfmView> PfmView::Open(std::span<const BYTE> image) {
  if (image.data() == nullptr || image.size() < kHeaderBytes) return std::nullopt;
  uint64_t declared = ReadU32(image.data() + pfm::kSize);
  if (declared < kHeaderBytes || declared > image.size()) return std::nullopt;
  PfmView view(image.first(static_cast<size_t>(declared)));

  // Must come before the width count is used: last minus first would be negative and wrap to a
  // huge size.
  if (view.FirstChar() > view.LastChar()) return std::nullopt;
  uint64_t extension = view.ExtensionOffset();
  // The extension starts where the width table ends, so this also proves the table is inside.
  // Codes 32 to 255 give 225 entries, an extension at 117 + 450 = 567 and a smallest image of 597
  // bytes.
  if (extension + pfm::kExtensionSize > declared) return std::nullopt;
  uint64_t metrics = view.ExtMetricsOffset();
  if (metrics < kHeaderBytes || metrics + pfm::kExtMetricsSize > declared) return std::nullopt;

  uint64_t face = view.U32(pfm::kFace);
  if (face < kHeaderBytes || face >= declared) return std::nullopt;
  // Face builds its view by scanning for the zero, so one has to exist before the declared end.
  if (std::memchr(view.image_.data() + face, 0, static_cast<size_t>(declared - face)) == nullptr)
    return std::nullopt;
  return view;
}

PfmView PfmView::Reopen(const BYTE* image) {
  // Nothing is checked here; the size field is believed because Open accepted the image.
  return PfmView(std::span<const BYTE>(image, ReadU32(image + pfm::kSize)));
}

std::string_view PfmView::Face() const {
  return reinterpret_cast<const char*>(image_.data() + U32(pfm::kFace));
}

WORD PfmView::WidthEntry(size_t index) const {
  if (index >= WidthCount()) return 0;
  return U16(pfm::kWidthTable + 2 * index);
}

// The entry after the last code can be had by WidthEntry only, since this range test stops at
// last.
WORD PfmView::Width(unsigned code) const {
  if (code < FirstChar() || code > LastChar()) return 0;
  return WidthEntry(code - FirstChar());
}

WORD PfmView::U16(size_t at) const {
  if (static_cast<uint64_t>(at) + 2 > image_.size()) return 0;
  return static_cast<WORD>(image_[at] | image_[at + 1] << 8);
}

DWORD PfmView::U32(size_t at) const {
  if (static_cast<uint64_t>(at) + 4 > image_.size()) return 0;
  return ReadU32(image_.data() + at);
}
