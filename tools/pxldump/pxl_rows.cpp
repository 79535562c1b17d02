// Block decoding, one byte at a time so that a block may arrive in pieces of
// any size: no row is written past its end and no count is trusted before
// the bytes it counts are there.
#include "tools/pxldump/pxl_rows.h"

#include <algorithm>
#include <string>

namespace pxl {

// Resets all decoding state for one block; feed() then takes its pieces in order and finish()
// checks the total. The seed is kept as a pointer, so it must outlive the block, and delta-row
// data needs it non-null.
void RowDecoder::begin(Compression mode, size_t rowBytes, uint64_t rows, uint64_t dataOffset,
                       std::vector<uint8_t>* seed, bool rowsAligned) {
  mode_ = mode;
  rowBytes_ = rowBytes;
  rows_ = rows;
  rowsDone_ = 0;
  row_.assign(rowBytes, 0);
  fill_ = 0;
  seed_ = seed;
  rowsAligned_ = rowsAligned;
  // A delta row opens with its two-byte count. Control matters to run-length data alone; the other
  // modes never read the state.
  state_ = mode == Compression::DeltaRow ? State::CountLow : State::Control;
  runLeft_ = 0;
  deltaLeft_ = 0;
  fault_ = {dataOffset, {}};
  failed_ = false;
}

// Keeps the first fault only, and answers false so that callers can return its result directly.
bool RowDecoder::fail(uint64_t offset, std::string message) {
  if (!failed_) fault_ = {offset, std::move(message)};
  failed_ = true;
  return false;
}

// The sink gets a view of row_, which the next row overwrites, so it must copy what it wants to
// keep.
bool RowDecoder::rowFull(const RowSink& sink) {
  if (sink) sink(row_);
  ++rowsDone_;
  fill_ = 0;
  return true;
}

bool RowDecoder::put(uint8_t byte, const RowSink& sink) {
  // Checked per byte because an unaligned run may cross row ends and pass the last row halfway.
  if (rowsDone_ >= rows_)
    return fail(runOffset_,
                "run-length data decodes past the block's " + std::to_string(rows_) + " rows");
  row_[fill_++] = byte;
  if (fill_ == rowBytes_) {
    rowFull(sink);
    // runLeft_ still counts the byte just stored, so 1 means that the run ends exactly with the
    // row.
    if (rowsAligned_ && runLeft_ > 1)
      return fail(runOffset_, "a run-length run reaches across the end of row " +
                                  std::to_string(rowsDone_ - 1));
  }
  return true;
}

bool RowDecoder::feedRle(uint64_t offset, uint8_t byte, const RowSink& sink) {
  switch (state_) {
    case State::Control:
      runOffset_ = offset;
      if (rowsDone_ >= rows_)
        return fail(offset, std::to_string(rows_) + " rows are done; run-length data goes on");
      if (byte < 0x80) {
        runLeft_ = byte + 1u;
        state_ = State::Literal;
      } else if (byte > 0x80) {
        // 0xFF repeats the next byte twice and 0x81 repeats it 128 times; above, 0x02 announces
        // three literal bytes.
        runLeft_ = 257u - byte;
        state_ = State::Repeat;
      }
      // 0x80 is PackBits' no-operation.
      return true;
    case State::Literal:
      if (!put(byte, sink)) return false;
      if (--runLeft_ == 0) state_ = State::Control;
      return true;
    case State::Repeat:
      for (; runLeft_ > 0; --runLeft_)
        if (!put(byte, sink)) return false;
      state_ = State::Control;
      return true;
    default:
      return fail(offset, "decoder state");
  }
}

// Example: 03 00 21 AA BB is a count of 3, then command 0x21 (offset 1, two bytes), which sets
// bytes 1 and 2 and leaves the others as in the seed row.
bool RowDecoder::feedDelta(uint64_t offset, uint8_t byte, const RowSink& sink) {
  std::vector<uint8_t>& seed = *seed_;
  switch (state_) {
    case State::CountLow:
      if (rowsDone_ >= rows_)
        return fail(offset, std::to_string(rows_) + " rows are done; delta-row data goes on");
      commandOffset_ = offset;
      deltaLeft_ = byte;
      state_ = State::CountHigh;
      return true;
    case State::CountHigh:
      deltaLeft_ |= static_cast<unsigned>(byte) << 8;
      // Starting from the seed lets commands skip unchanged bytes, and makes a zero count repeat
      // the previous row.
      std::copy(seed.begin(), seed.end(), row_.begin());
      fill_ = 0;
      if (deltaLeft_ == 0) {
        rowFull(sink);
        state_ = State::CountLow;
      } else {
        state_ = State::Command;
      }
      return true;
    case State::Command:
      commandOffset_ = offset;
      --deltaLeft_;
      runLeft_ = (byte >> 5) + 1u;
      // Offsets count from the byte after the last one replaced. The value 31 means that more
      // offset bytes follow, up to and including the first that is not 0xFF: 31, 255, 4 gives 290.
      offsetSum_ = byte & 0x1F;
      if (offsetSum_ == 31) {
        state_ = State::OffsetMore;
      } else {
        fill_ += offsetSum_;
        state_ = State::Replace;
      }
      break;
    case State::OffsetMore:
      --deltaLeft_;
      offsetSum_ += byte;
      if (byte != 0xFF) {
        fill_ += offsetSum_;
        // Stops a long chain of 0xFF bytes early; a smaller overshoot is caught in Replace before
        // anything is written.
        state_ = State::Replace;
      } else if (offsetSum_ > rowBytes_ + 255) {
        return fail(commandOffset_,
                    "a delta-row offset past the row's " + std::to_string(rowBytes_) + " bytes");
      }
      break;
    case State::Replace:
      --deltaLeft_;
      if (fill_ >= rowBytes_)
        return fail(commandOffset_, "a delta-row command writes past the row's " +
                                        std::to_string(rowBytes_) + " bytes");
      row_[fill_++] = byte;
      if (--runLeft_ == 0) state_ = State::Command;
      break;
    default:
      return fail(offset, "decoder state");
  }
  // The count may run out only between commands. The finished row becomes the seed before the next
  // row starts.
  if (deltaLeft_ == 0) {
    if (state_ != State::Command)
      return fail(commandOffset_, "a delta row's byte count ends inside a command");
    std::copy(row_.begin(), row_.end(), seed.begin());
    rowFull(sink);
    state_ = State::CountLow;
  }
  return true;
}

bool RowDecoder::feed(uint64_t offset, std::span<const uint8_t> data, const RowSink& sink) {
  if (failed_) return false;
  switch (mode_) {
    case Compression::Jpeg:
      return true;
    case Compression::None:
      for (size_t i = 0; i < data.size(); ++i) {
        if (rowsDone_ >= rows_)
          return fail(offset + i, "uncompressed data longer than the block's " +
                                      std::to_string(rows_) + " rows");
        size_t n = std::min(rowBytes_ - fill_, data.size() - i);
        std::copy(data.begin() + i, data.begin() + i + n, row_.begin() + fill_);
        fill_ += n;
        // The loop's own ++i steps over the last byte copied.
        i += n - 1;
        if (fill_ == rowBytes_) rowFull(sink);
      }
      return true;
    case Compression::Rle:
      for (size_t i = 0; i < data.size(); ++i)
        if (!feedRle(offset + i, data[i], sink)) return false;
      return true;
    case Compression::DeltaRow:
      for (size_t i = 0; i < data.size(); ++i)
        if (!feedDelta(offset + i, data[i], sink)) return false;
      return true;
  }
  return fail(offset, "unknown compression");
}

bool RowDecoder::finish(uint64_t endOffset) {
  if (failed_) return false;
  if (mode_ == Compression::Jpeg) {
    rowsDone_ = rows_;
    return true;
  }
  // A run-length block that ends between runs but inside a row passes this test and fails the row
  // count below.
  bool midRun = mode_ == Compression::Rle        ? state_ != State::Control
                : mode_ == Compression::DeltaRow ? state_ != State::CountLow
                                                 : fill_ != 0;
  if (midRun)
    return fail(endOffset, "the block ends inside row " + std::to_string(rowsDone_) + "'s data");
  if (rowsDone_ != rows_)
    return fail(endOffset, "the block decodes to " + std::to_string(rowsDone_) + " of " +
                               std::to_string(rows_) + " rows");
  return true;
}

}  // namespace pxl
