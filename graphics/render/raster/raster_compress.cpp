// Row coders and the block buffer of an image.
#include "graphics/render/raster/raster_compress.h"

#include <algorithm>
#include <cstring>

namespace {

// ReadImage's StartLine and BlockHeight are 16-bit.
constexpr uint32_t kMaxImageRows = 0xFFFF;
// A delta row's byte count is 16-bit.
constexpr uint64_t kMaxDeltaCode = 0xFFFF;
constexpr uint64_t kLargeImage = 10240;
constexpr uint64_t kLargeBlock = 20480;

// Appends bytes to a span and refuses, instead of overrunning, past `limit`.
class Emitter {
 public:
  Emitter(std::span<BYTE> out, size_t limit) : out_(out), limit_(std::min(limit, out.size())) {}
  bool Put(BYTE b) {
    if (at_ >= limit_) return false;
    out_[at_++] = b;
    return true;
  }
  bool Put(std::span<const BYTE> bytes) {
    if (bytes.size() > limit_ - at_) return false;
    std::memcpy(out_.data() + at_, bytes.data(), bytes.size());
    at_ += bytes.size();
    return true;
  }
  bool Zeros(size_t count) {
    if (count > limit_ - at_) return false;
    std::memset(out_.data() + at_, 0, count);
    at_ += count;
    return true;
  }
  size_t Size() const { return at_; }

 private:
  std::span<BYTE> out_;
  size_t limit_;
  size_t at_ = 0;
};

// A literal of `bytes` then `zeros` pad bytes, in runs of at most 128.
bool PutLiteral(Emitter& e, std::span<const BYTE> bytes, size_t zeros) {
  size_t left = bytes.size() + zeros;
  size_t from = 0;
  while (left > 0) {
    const size_t piece = std::min<size_t>(left, 128);
    if (!e.Put(static_cast<BYTE>(piece - 1))) return false;
    const size_t real = std::min(piece, bytes.size() - from);
    if (!e.Put(bytes.subspan(from, real)) || !e.Zeros(piece - real)) return false;
    from += real;
    left -= piece;
  }
  return true;
}

// A repeat of 2 to 128 bytes.
bool PutRepeat(Emitter& e, BYTE value, size_t count) {
  return e.Put(static_cast<BYTE>(257 - count)) && e.Put(value);
}

void AppendBlock(ImageCoder& c, std::span<const BYTE> bytes) {
  std::memcpy(c.Block.data() + c.BlockUsed, bytes.data(), bytes.size());
  c.BlockUsed += bytes.size();
}

uint64_t FreeInBlock(const ImageCoder& c) {
  return c.Block.size() - c.BlockUsed;
}

}  // namespace

uint64_t RowCodeCapacityFor(uint64_t rowBytes) {
  return rowBytes / 8 * 9 + 9;
}

uint64_t WorstRowCode(uint64_t rowBytes) {
  // A literal row with its pad and controls, plus the two-byte pad run.
  const uint64_t literal = rowBytes + 3 + (rowBytes + 3 + 127) / 128 + 2;
  // A delta row: at most the capacity with its count.
  const uint64_t delta = RowCodeCapacityFor(rowBytes) + 2;
  return std::max(literal, delta);
}

uint64_t ImageBlockCapacity(uint64_t paddedRowBytes, uint64_t rows, uint64_t sourceHeight) {
  const uint64_t imageBytes = paddedRowBytes * rows;
  uint64_t capacity;
  if (imageBytes >= kLargeImage)
    capacity = std::max<uint64_t>(2 * paddedRowBytes, kLargeBlock);
  else if (sourceHeight == 1)
    capacity = 2 * paddedRowBytes;
  else
    capacity = imageBytes;
  return std::max(capacity, WorstRowCode(paddedRowBytes));
}

int BeginImageCoding(ImageCoder& coder, uint32_t rowBytes, uint32_t rows) {
  const uint64_t k = RowCodeCapacityFor(rowBytes);
  if (rows > kMaxImageRows || k > 0xFFFFFFFFu || coder.Block.size() < WorstRowCode(rowBytes) ||
      coder.SeedRow.size() < k || coder.RleBuffer.size() < k || coder.DeltaBuffer.size() < k)
    return 0;
  coder.RowBytes = rowBytes;
  coder.ImageRows = rows;
  coder.RowCodeCapacity = static_cast<uint32_t>(k);
  coder.RowsDone = 0;
  coder.BlockFirstRow = 0;
  coder.BlockUsed = 0;
  coder.CompressState = kCompressUndecided;
  // A delta row whose commands could not be counted in 16 bits is never
  // started: such images are run-length coded throughout.
  coder.DeltaAllowed = coder.ProtocolClass > kLastClassWithoutDeltaRow && k - 1 <= kMaxDeltaCode;
  std::memset(coder.SeedRow.data(), 0, coder.SeedRow.size());
  return 1;
}

uint32_t PackBitsEncode(std::span<BYTE> out, std::span<const BYTE> row, unsigned pad) {
  const size_t n = row.size();
  if (n == 0) return 0;
  // Giving up as soon as the code reaches the row length.
  Emitter e(out, n);
  size_t literalStart = 0;
  size_t i = 0;
  bool endsInRepeat = false;
  BYTE lastValue = 0;
  size_t lastRepeat = 0;
  while (i < n) {
    // Runs of one or two bytes only join the literal: skip ahead to the
    // next three equal bytes. `i` always starts a run, so the first such
    // triple starts one too.
    size_t k = i;
    while (k + 2 < n && (row[k] != row[k + 1] || row[k + 1] != row[k + 2])) ++k;
    if (k + 2 >= n) {
      // No run of three before the end: the rest joins the literal.
      endsInRepeat = false;
      break;
    }
    if (k > i) endsInRepeat = false;
    i = k;
    size_t j = i + 3;
    while (j < n && row[j] == row[i]) ++j;
    size_t run = j - i;
    if (!PutLiteral(e, row.subspan(literalStart, i - literalStart), 0)) return kNoCode;
    while (run > 128) {
      if (!PutRepeat(e, row[i], 128)) return kNoCode;
      run -= 128;
      i += 128;
    }
    literalStart = j;
    if (run == 1) {
      // A lone byte left of a long run opens the next literal.
      literalStart = j - 1;
      endsInRepeat = false;
    } else {
      // Held back: the pad bytes may still extend it.
      if (j < n && !PutRepeat(e, row[i], run)) return kNoCode;
      endsInRepeat = j == n;
      lastValue = row[i];
      lastRepeat = run;
    }
    i = j;
  }
  if (endsInRepeat) {
    if (lastRepeat + pad <= 128) {
      if (!PutRepeat(e, lastValue, lastRepeat + pad)) return kNoCode;
      pad = 0;
    } else if (!PutRepeat(e, lastValue, lastRepeat)) {
      return kNoCode;
    }
  } else {
    const size_t taken = pad == 1 || pad == 2 ? pad : 0;
    if (!PutLiteral(e, row.subspan(literalStart), taken)) return kNoCode;
    pad -= static_cast<unsigned>(taken);
  }
  if (pad == 1) {
    if (!e.Put(0) || !e.Put(0)) return kNoCode;
  } else if (pad > 1) {
    if (!PutRepeat(e, 0, pad)) return kNoCode;
  }
  if (e.Size() >= n) return kNoCode;
  return static_cast<uint32_t>(e.Size());
}

uint32_t DeltaRowEncode(std::span<BYTE> out, std::span<const BYTE> seed, std::span<const BYTE> row,
                        uint32_t capacity, DWORD protocolClass) {
  if (protocolClass <= kLastClassWithoutDeltaRow) return kNoCode;
  if (capacity == 0 || seed.size() < row.size()) return capacity;
  Emitter e(out, capacity - 1);
  const size_t n = row.size();
  size_t previousEnd = 0;
  size_t i = 0;
  while (i < n) {
    if (row[i] == seed[i]) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < n && row[end] != seed[end]) ++end;
    size_t offset = i - previousEnd;
    for (size_t at = i; at < end; at += 8) {
      const size_t count = std::min<size_t>(8, end - at);
      const BYTE high = static_cast<BYTE>((count - 1) << 5);
      if (offset < 31) {
        if (!e.Put(static_cast<BYTE>(high | offset))) return capacity;
      } else {
        if (!e.Put(static_cast<BYTE>(high | 31))) return capacity;
        size_t rest = offset - 31;
        for (; rest >= 255; rest -= 255)
          if (!e.Put(0xFF)) return capacity;
        if (!e.Put(static_cast<BYTE>(rest))) return capacity;
      }
      if (!e.Put(row.subspan(at, count))) return capacity;
      offset = 0;
    }
    previousEnd = end;
    i = end;
  }
  return static_cast<uint32_t>(e.Size());
}

void SendImageBlock(ImageCoder& c) {
  if (c.Sink.BlockHeader != nullptr)
    c.Sink.BlockHeader(c.Sink.Context, static_cast<uint16_t>(c.BlockFirstRow),
                       static_cast<uint16_t>(c.RowsDone - c.BlockFirstRow), c.CompressState,
                       static_cast<uint32_t>(c.BlockUsed));
  WriteImageData(c.Sink, c.Block.first(c.BlockUsed));
  c.BlockFirstRow = c.RowsDone;
  c.BlockUsed = 0;
}

int CompressRow(ImageCoder& c, std::span<const BYTE> row) {
  const size_t n = row.size();
  // Every row of an image has its width: a row of another length would
  // shift every row after it in the printer's decoding.
  if (n != c.RowBytes || c.RowsDone >= c.ImageRows) return 0;
  const unsigned p = static_cast<unsigned>((4 - n % 4) % 4);
  const uint64_t padCost = p == 3 ? 2 : p;

  uint32_t d = kNoCode;
  bool forced = false;
  if (c.CompressState == kCompressUndecided || c.CompressState == kCompressDeltaRow) {
    if (c.DeltaAllowed) {
      d = DeltaRowEncode(c.DeltaBuffer, c.SeedRow.first(n), row, c.RowCodeCapacity,
                         c.ProtocolClass);
      if (d > c.Block.size()) d = kNoCode;
    }
    forced = c.CompressState == kCompressDeltaRow;
  }
  uint32_t r = kNoCode;
  if (c.CompressState == kCompressUndecided || c.CompressState == kCompressRle)
    r = PackBitsEncode(c.RleBuffer, row, p);

  // A delta code cut at the capacity is no code at all: it would lose the
  // row's end.
  if (d >= c.RowCodeCapacity) d = kNoCode;
  if (d != kNoCode || forced || r < n + padCost) {
    if (r < d && !forced) {
      c.CompressState = kCompressRle;
      if (FreeInBlock(c) < r) SendImageBlock(c);
      AppendBlock(c, std::span<const BYTE>(c.RleBuffer.data(), r));
    } else {
      // A delta-coded image always has a code for a row of its width.
      if (d == kNoCode) return 0;
      c.CompressState = kCompressDeltaRow;
      if (FreeInBlock(c) < uint64_t{d} + 2) SendImageBlock(c);
      const BYTE count[2] = {static_cast<BYTE>(d), static_cast<BYTE>(d >> 8)};
      AppendBlock(c, count);
      AppendBlock(c, std::span<const BYTE>(c.DeltaBuffer.data(), d));
      std::memcpy(c.SeedRow.data(), row.data(), n);
    }
  } else {
    c.CompressState = kCompressRle;
    if (FreeInBlock(c) <= p + n + n / 128 + 1) SendImageBlock(c);
    Emitter e(c.Block.subspan(c.BlockUsed), FreeInBlock(c));
    // Pad bytes are not significant; zeros keep the row buffer's tail out
    // of the stream.
    bool ok = PutLiteral(e, row, p < 3 ? p : 0);
    if (ok && p == 3) ok = PutRepeat(e, 0, 3);
    if (!ok) return 0;  // cannot happen: the block holds the worst row
    c.BlockUsed += e.Size();
  }
  c.RowsDone += 1;
  if (c.RowsDone == c.ImageRows) SendImageBlock(c);
  return 1;
}

int WriteRow(ImageCoder& coder, std::span<const BYTE> row, int, int) {
  return CompressRow(coder, row);
}

size_t WriteImageData(const ImageSink& sink, std::span<const BYTE> data) {
  if (sink.Write == nullptr) return data.size();
  if (data.size() <= kImageDataOnePiece) {
    sink.Write(sink.Context, data.data(), data.size());
    return data.size();
  }
  for (size_t at = 0; at < data.size(); at += kImageDataPiece) {
    const size_t piece = std::min(kImageDataPiece, data.size() - at);
    sink.Write(sink.Context, data.data() + at, piece);
  }
  return data.size();
}
