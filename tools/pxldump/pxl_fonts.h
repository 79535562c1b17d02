// Checks of downloaded font data: the font header that ReadFontHeader
// carries (its fixed part and its segments) and each character's head.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "tools/pxldump/pxl_parse.h"

namespace pxl {

enum FontTechnology : uint8_t { kTrueTypeFont = 1, kBitmapFont = 254 };

// Reads a font header that may arrive in several ReadFontHeader blocks.
class FontHeaderReader {
 public:
  void begin();
  bool feed(uint64_t offset, std::span<const uint8_t> data);
  // At EndFontHeader (offset of that operator).
  bool finish(uint64_t offset);

  const Fault& fault() const { return fault_; }
  uint8_t technology() const { return fixed_[4]; }
  uint64_t size() const { return total_; }

 private:
  bool fail(uint64_t offset, std::string message);

  std::array<uint8_t, 8> fixed_{};
  std::array<uint8_t, 6> segment_{};
  uint64_t total_ = 0;
  size_t segmentFill_ = 0;
  uint64_t segmentLeft_ = 0;
  uint64_t segmentAt_ = 0;
  bool terminated_ = false;
  bool sawBR_ = false;
  bool sawGT_ = false;
  Fault fault_;
  bool failed_ = false;
};

// Checks one character's data against its CharDataSize and the font's kind;
// head holds the first bytes of the data (up to 10), offset where it starts.
bool CheckCharData(std::span<const uint8_t> head, uint64_t size, uint8_t technology,
                   uint64_t offset, Fault* fault);

}  // namespace pxl
