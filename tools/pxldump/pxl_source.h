// A byte source for the reader: a file or standard input read through a
// fixed window, or bytes in memory, with the absolute offset of every byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace pxl {

class ByteSource {
 public:
  // Reads from an open file (not closed here), through a window of that size.
  explicit ByteSource(std::FILE* file, size_t window = 1 << 16);
  // Reads bytes that stay alive while the source is used.
  explicit ByteSource(std::span<const uint8_t> bytes);

  // Offset of the next byte.
  uint64_t offset() const { return base_ + pos_; }
  // Makes n bytes (at most the window) visible at peek(); false at the end
  // of the input or a read error, with fewer bytes visible.
  bool ensure(size_t n);
  // The visible bytes from the next one on.
  std::span<const uint8_t> peek() const { return {data_ + pos_, end_ - pos_}; }
  // The next byte, or -1 at the end.
  int peekByte() {
    if (pos_ == end_ && !ensure(1)) return -1;
    return data_[pos_];
  }
  void advance(size_t n) { pos_ += n; }
  // Up to max bytes (at least 1 unless at the end), consumed.
  std::span<const uint8_t> take(size_t max);
  // True once a read from the file failed (not the plain end).
  bool readError() const { return error_; }

 private:
  std::FILE* file_ = nullptr;
  std::vector<uint8_t> window_;
  const uint8_t* data_ = nullptr;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t base_ = 0;
  bool eof_ = false;
  bool error_ = false;
};

}  // namespace pxl
