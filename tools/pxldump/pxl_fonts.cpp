// Font header segments and character heads, numbers big-endian as the font
// format has them.
#include "tools/pxldump/pxl_fonts.h"

#include <algorithm>

namespace pxl {
namespace {

// Checks downloaded font data as it streams past, without storing the segments' contents. A
// FontHeaderReader goes through begin(), then feed() for each block, then finish(); its counters
// and flags carry over between calls, so a block may end at any byte. feed() fills the fixed part,
// then alternates between gathering a segment's six-byte head and skipping its data, while
// finish() judges what can be known only at the end. CheckCharData keeps no state and takes the
// font's technology from its caller.
unsigned Be16(const uint8_t* p) {
  return (static_cast<unsigned>(p[0]) << 8) | p[1];
}
// Each byte is widened before its shift; promoted to a plain int, a top byte of 0x80 or more would
// not fit after << 24.
uint64_t Be32(const uint8_t* p) {
  return (static_cast<uint64_t>(p[0]) << 24) | (static_cast<uint64_t>(p[1]) << 16) |
         (static_cast<uint64_t>(p[2]) << 8) | p[3];
}

}  // namespace

// Assigning a fresh object also clears an earlier fault, so a reader that failed can take the next
// font.
void FontHeaderReader::begin() {
  *this = FontHeaderReader{};
}

bool FontHeaderReader::fail(uint64_t offset, std::string message) {
  // The first fault stays in place until begin(); feed() and finish() return false from then on.
  if (!failed_) fault_ = {offset, std::move(message)};
  failed_ = true;
  return false;
}

bool FontHeaderReader::feed(uint64_t offset, std::span<const uint8_t> data) {
  if (failed_) return false;
  for (size_t i = 0; i < data.size(); ++i, ++total_) {
    uint64_t at = offset + i;
    uint8_t byte = data[i];
    if (total_ < fixed_.size()) {
      fixed_[total_] = byte;
      if (total_ == 0 && byte != 0) return fail(at, "font header format " + std::to_string(byte));
      if (total_ == 4 && byte != kTrueTypeFont && byte != kBitmapFont)
        return fail(
            at, "font scaling technology " + std::to_string(byte) + " (1 TrueType or 254 bitmap)");
      continue;
    }
    if (terminated_) return fail(at, "font header bytes after its terminating segment");
    if (segmentLeft_ > 0) {
      // Skip the segment's data in one step.
      uint64_t n = std::min<uint64_t>(segmentLeft_, data.size() - i);
      segmentLeft_ -= n;
      // The loop header adds one more to both i and total_, hence n - 1: skipping 10 bytes adds 9
      // here and 1 there.
      total_ += n - 1;
      i += static_cast<size_t>(n - 1);
      continue;
    }
    // The head may have begun in an earlier block, so its start is kept for faults found once its
    // size is known.
    if (segmentFill_ == 0) segmentAt_ = at;
    segment_[segmentFill_++] = byte;
    if (segmentFill_ < segment_.size()) continue;
    segmentFill_ = 0;
    unsigned id = Be16(segment_.data());
    // A size of 0 means the next byte starts another head.
    segmentLeft_ = Be32(segment_.data() + 2);
    if (id == 0xFFFF) {
      if (segmentLeft_ != 0) return fail(segmentAt_, "terminating font segment of nonzero size");
      terminated_ = true;
    } else if (id == ('B' << 8 | 'R')) {
      sawBR_ = true;
      if (segmentLeft_ != 4)
        return fail(segmentAt_,
                    "\"BR\" font segment of size " + std::to_string(segmentLeft_) + ", not 4");
    } else if (id == ('G' << 8 | 'T')) {
      sawGT_ = true;
    }
  }
  return true;
}

bool FontHeaderReader::finish(uint64_t offset) {
  if (failed_) return false;
  if (total_ < fixed_.size())
    return fail(offset, "font header of " + std::to_string(total_) + " bytes, under 8");
  if (segmentLeft_ > 0 || segmentFill_ > 0)
    return fail(offset, "font header ends inside a segment");
  if (!terminated_) return fail(offset, "font header without its terminating segment");
  if (technology() == kBitmapFont && !sawBR_)
    return fail(offset, "bitmap font header without a \"BR\" segment");
  if (technology() == kTrueTypeFont && !sawGT_)
    return fail(offset, "TrueType font header without a \"GT\" segment");
  return true;
}

bool CheckCharData(std::span<const uint8_t> head, uint64_t size, uint8_t technology,
                   uint64_t offset, Fault* fault) {
  auto fail = [&](uint64_t at, std::string message) {
    *fault = {at, std::move(message)};
    return false;
  };
  if (size < 2 || head.size() < 2) return fail(offset, "character data under 2 bytes");
  unsigned format = head[0];
  unsigned kind = head[1];
  if (technology == kBitmapFont) {
    if (format != 0 || kind != 0)
      return fail(offset, "a bitmap font's character of format " + std::to_string(format) +
                              " class " + std::to_string(kind) + " (0, 0 expected)");
    if (size < 10 || head.size() < 10) return fail(offset, "bitmap character under 10 bytes");
    uint64_t width = Be16(head.data() + 6);
    uint64_t height = Be16(head.data() + 8);
    // Each row is padded to whole bytes after a 10-byte head: 17 x 20 pixels take 3 bytes a row,
    // so 10 + 3 * 20 = 70.
    uint64_t expected = 10 + (width + 7) / 8 * height;
    if (expected != size)
      return fail(offset, "bitmap character " + std::to_string(width) + " x " +
                              std::to_string(height) + " needs " + std::to_string(expected) +
                              " bytes, CharDataSize is " + std::to_string(size));
    return true;
  }
  if (format != 1 || (kind != 1 && kind != 2))
    return fail(offset, "a TrueType font's character of format " + std::to_string(format) +
                            " class " + std::to_string(kind) + " (1, 1 or 2 expected)");
  if (size < 4 || head.size() < 4) return fail(offset, "TrueType character under 4 bytes");
  uint64_t declared = Be16(head.data() + 2);
  // The size field counts itself but not the two bytes before it: for a CharDataSize of 52 it must
  // hold 50.
  if (declared + 2 != size)
    return fail(offset + 2, "TrueType character size field " + std::to_string(declared) +
                                " does not match CharDataSize " + std::to_string(size));
  return true;
}

}  // namespace pxl
