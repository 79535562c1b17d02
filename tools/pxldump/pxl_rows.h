// Decoding of image and pattern blocks to rows: uncompressed, run-length
// (PackBits) and delta-row data. JPEG blocks are taken whole, undecoded.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tools/pxldump/pxl_parse.h"

namespace pxl {

enum class Compression : uint8_t { None = 0, Rle = 1, Jpeg = 2, DeltaRow = 3 };

class RowDecoder {
 public:
  using RowSink = std::function<void(std::span<const uint8_t> row)>;

  // Starts a block of `rows` rows of `rowBytes` bytes (pad bytes included)
  // whose data begins at dataOffset. The seed row of delta-row data belongs
  // to the image and lasts across its blocks: the caller keeps it, sized
  // rowBytes and zeroed at the start of the image. With rowsAligned, a
  // run-length run may not reach across a row end.
  void begin(Compression mode, size_t rowBytes, uint64_t rows, uint64_t dataOffset,
             std::vector<uint8_t>* seed, bool rowsAligned);
  // Decodes the next piece of the block; each finished row goes to sink.
  bool feed(uint64_t offset, std::span<const uint8_t> data, const RowSink& sink);
  // After the block's last byte (at endOffset): the block must have given
  // exactly its rows.
  bool finish(uint64_t endOffset);

  const Fault& fault() const { return fault_; }
  uint64_t rowsDone() const { return rowsDone_; }

 private:
  bool fail(uint64_t offset, std::string message);
  bool rowFull(const RowSink& sink);
  bool feedRle(uint64_t offset, uint8_t byte, const RowSink& sink);
  bool feedDelta(uint64_t offset, uint8_t byte, const RowSink& sink);
  bool put(uint8_t byte, const RowSink& sink);

  enum class State : uint8_t {
    Control,   // RLE: next byte is a control byte
    Literal,   // RLE: literal bytes follow
    Repeat,    // RLE: the byte to repeat follows
    CountLow,  // delta: the row's byte count
    CountHigh,
    Command,
    OffsetMore,
    Replace,
  };

  Compression mode_ = Compression::None;
  size_t rowBytes_ = 0;
  uint64_t rows_ = 0;
  uint64_t rowsDone_ = 0;
  std::vector<uint8_t> row_;
  size_t fill_ = 0;
  std::vector<uint8_t>* seed_ = nullptr;
  bool rowsAligned_ = false;
  State state_ = State::Control;
  unsigned runLeft_ = 0;
  uint64_t runOffset_ = 0;
  unsigned deltaLeft_ = 0;  // bytes of the row's commands still to come
  size_t offsetSum_ = 0;
  uint64_t commandOffset_ = 0;
  Fault fault_;
  bool failed_ = false;
};

}  // namespace pxl
