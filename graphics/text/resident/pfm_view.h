// A bounded reader of one printer-font-metrics image (little-endian, read
// in place): the header fields, the width table, the extension block and
// the extended text metrics, each found only within the image's real size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "winplat/fontobj.h"
#include "winplat/types.h"

// Byte offsets of the header fields the driver reads.
namespace pfm {
inline constexpr size_t kSize = 2;  // 32-bit: bytes the image declares
inline constexpr size_t kAscent = 74;
inline constexpr size_t kInternalLeading = 76;
inline constexpr size_t kExternalLeading = 78;
inline constexpr size_t kItalic = 80;
inline constexpr size_t kUnderline = 81;
inline constexpr size_t kStrikeOut = 82;
inline constexpr size_t kWeight = 83;
inline constexpr size_t kCharSet = 85;
inline constexpr size_t kPitchAndFamily = 90;
inline constexpr size_t kAvgWidth = 91;
inline constexpr size_t kMaxWidth = 93;
inline constexpr size_t kFirstChar = 95;
inline constexpr size_t kLastChar = 96;
inline constexpr size_t kBreakChar = 98;
inline constexpr size_t kFace = 105;
inline constexpr size_t kWidthTable = 117;
inline constexpr size_t kExtensionSize = 30;
inline constexpr size_t kExtMetricsOffset = 2;  // 32-bit, inside the extension
inline constexpr size_t kExtMetricsSize = 52;

// The 16-bit fields of the extended text metrics, in their stored order.
enum Etm : size_t {
  etmSize,
  etmPointSize,
  etmOrientation,
  etmMasterHeight,
  etmMinScale,
  etmMaxScale,
  etmMasterUnits,
  etmCapHeight,
  etmXHeight,
  etmLowerCaseAscent,
  etmLowerCaseDescent,
  etmSlant,
  etmSuperScript,
  etmSubScript,
  etmSuperScriptSize,
  etmSubScriptSize,
  etmUnderlineOffset,
  etmUnderlineWidth,
  etmDoubleUpperUnderlineOffset,
  etmDoubleLowerUnderlineOffset,
  etmDoubleUpperUnderlineWidth,
  etmDoubleLowerUnderlineWidth,
  etmStrikeOutOffset,
  etmStrikeOutWidth,
  etmKernPairs,
  etmKernTracks,
  etmFieldCount
};
static_assert(etmFieldCount * 2 == kExtMetricsSize);
static_assert(sizeof(EXTTEXTMETRIC) == kExtMetricsSize);
static_assert(offsetof(EXTTEXTMETRIC, etmSlant) == 2 * etmSlant);
static_assert(offsetof(EXTTEXTMETRIC, etmKernPairs) == 2 * etmKernPairs);
}  // namespace pfm

class PfmView {
 public:
  // A view of `image` when every part the driver reads lies inside it: the
  // header, a width table of last - first + 2 entries, the extension block
  // after it, the extended metrics it points to and a terminated face name.
  // The declared size may not exceed the real one; only the declared bytes
  // are used. None for anything else.
  static std::optional<PfmView> Open(std::span<const BYTE> image);

  // A view of an image that Open accepted before, bounded by its declared size.
  static PfmView Reopen(const BYTE* image);

  const BYTE* Data() const { return image_.data(); }
  size_t Size() const { return image_.size(); }

  SHORT Ascent() const { return S16(pfm::kAscent); }
  SHORT InternalLeading() const { return S16(pfm::kInternalLeading); }
  SHORT ExternalLeading() const { return S16(pfm::kExternalLeading); }
  BYTE Italic() const { return image_[pfm::kItalic]; }
  BYTE Underline() const { return image_[pfm::kUnderline]; }
  BYTE StrikeOut() const { return image_[pfm::kStrikeOut]; }
  WORD Weight() const { return U16(pfm::kWeight); }
  BYTE CharSet() const { return image_[pfm::kCharSet]; }
  BYTE PitchAndFamily() const { return image_[pfm::kPitchAndFamily]; }
  WORD AvgWidth() const { return U16(pfm::kAvgWidth); }
  WORD MaxWidth() const { return U16(pfm::kMaxWidth); }
  BYTE FirstChar() const { return image_[pfm::kFirstChar]; }
  BYTE LastChar() const { return image_[pfm::kLastChar]; }
  BYTE BreakChar() const { return image_[pfm::kBreakChar]; }
  std::string_view Face() const;

  // Entries of the width table: last - first + 2.
  size_t WidthCount() const { return static_cast<size_t>(LastChar() - FirstChar()) + 2; }
  // Advance of table entry `index` (code first + index), 0 beyond the table.
  WORD WidthEntry(size_t index) const;
  // Advance of character code `code`, 0 for a code outside first..last.
  WORD Width(unsigned code) const;

  size_t ExtensionOffset() const { return pfm::kWidthTable + 2 * WidthCount(); }
  size_t ExtMetricsOffset() const { return U32(ExtensionOffset() + pfm::kExtMetricsOffset); }
  SHORT Etm(pfm::Etm field) const { return S16(ExtMetricsOffset() + 2 * field); }

  // Little-endian reads; an offset whose bytes are not all inside answers 0.
  WORD U16(size_t at) const;
  SHORT S16(size_t at) const { return static_cast<SHORT>(U16(at)); }
  DWORD U32(size_t at) const;

 private:
  explicit PfmView(std::span<const BYTE> image) : image_(image) {}
  std::span<const BYTE> image_;
};
