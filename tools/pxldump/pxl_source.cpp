// Window reads over a file, or a view of memory.
#include "tools/pxldump/pxl_source.h"

#include <algorithm>
#include <cstring>

namespace pxl {

ByteSource::ByteSource(std::FILE* file, size_t window) : file_(file), window_(window) {
  data_ = window_.data();
}

ByteSource::ByteSource(std::span<const uint8_t> bytes) : data_(bytes.data()), end_(bytes.size()) {
  eof_ = true;
}

bool ByteSource::ensure(size_t n) {
  if (end_ - pos_ >= n) return true;
  if (eof_ || file_ == nullptr) return false;
  // Slide what is left to the front; the window never grows, so the memory
  // a stream takes is bounded whatever its size.
  size_t left = end_ - pos_;
  if (pos_ > 0) {
    std::memmove(window_.data(), window_.data() + pos_, left);
    base_ += pos_;
    pos_ = 0;
    end_ = left;
  }
  while (end_ < n && end_ < window_.size()) {
    size_t got = std::fread(window_.data() + end_, 1, window_.size() - end_, file_);
    if (got == 0) {
      if (std::ferror(file_)) error_ = true;
      eof_ = true;
      break;
    }
    end_ += got;
  }
  return end_ - pos_ >= n;
}

std::span<const uint8_t> ByteSource::take(size_t max) {
  if (pos_ == end_ && !ensure(1)) return {};
  size_t n = std::min(max, end_ - pos_);
  std::span<const uint8_t> out{data_ + pos_, n};
  pos_ += n;
  return out;
}

}  // namespace pxl
