// Coding of image rows for the printer: PackBits (compression mode 1) and
// delta row (mode 3), chosen once per image on its first row, collected in
// the image's block buffer and sent a block at a time as ReadImage with its
// embedded data. Rows are padded to 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "winplat/types.h"

// The answer of a coder that gains nothing; larger than any real size.
inline constexpr uint32_t kNoCode = 0x7FFFFFFF;

inline constexpr BYTE kCompressUndecided = 0xFF;
inline constexpr BYTE kCompressRle = 1;
inline constexpr BYTE kCompressDeltaRow = 3;

// Delta-row coding needs PCL XL 2.1 or later.
inline constexpr DWORD kLastClassWithoutDeltaRow = 20;

// Embedded data longer than this goes out in pieces of kImageDataPiece.
inline constexpr size_t kImageDataOnePiece = 32766;
inline constexpr size_t kImageDataPiece = 20480;

// Where finished blocks go. `BlockHeader` writes the ReadImage operator
// (StartLine, BlockHeight, CompressMode) and the embedded-data length that
// follows it; `Write` passes bytes to the output channel. The stream writer
// supplies both; tests record them.
struct ImageSink {
  void (*BlockHeader)(void* context, uint16_t startLine, uint16_t blockHeight, BYTE compressMode,
                      uint32_t dataLength) = nullptr;
  void (*Write)(void* context, const BYTE* data, size_t length) = nullptr;
  void* Context = nullptr;
};

// The coding state of one image: its block buffer and counters, and the row
// work buffers of the converter setup (none of them owned here).
struct ImageCoder {
  std::span<BYTE> Block;  // BlockBuffer; its size is BlockCapacity
  uint64_t BlockUsed = 0;
  uint32_t BlockFirstRow = 0;
  uint32_t RowsDone = 0;
  uint32_t ImageRows = 0;
  uint32_t RowBytes = 0;  // unpadded bytes of every row of the image
  BYTE CompressState = kCompressUndecided;
  uint32_t RowCodeCapacity = 0;
  std::span<BYTE> SeedRow;      // RowCodeCapacity bytes
  std::span<BYTE> RleBuffer;    // RowCodeCapacity bytes
  std::span<BYTE> DeltaBuffer;  // RowCodeCapacity bytes
  DWORD ProtocolClass = 0;
  bool DeltaAllowed = false;
  ImageSink Sink;
};

// (row bytes / 8) x 9 + 9: the size of the seed, run-length and delta
// buffers of a row, and the limit of a delta-coded row.
uint64_t RowCodeCapacityFor(uint64_t rowBytes);

// The most bytes one row of `rowBytes` bytes takes in a block, whichever
// coding it gets (a delta row with its count, a coded or a literal row).
uint64_t WorstRowCode(uint64_t rowBytes);

// The block buffer size for an image of `paddedRowBytes` x `rows`: 2 rows
// but at least 20480 bytes for images of 10240 bytes or more, 2 rows for a
// one-row source, else the whole image; never less than the largest row
// code, so a coded row always fits an empty block.
uint64_t ImageBlockCapacity(uint64_t paddedRowBytes, uint64_t rows, uint64_t sourceHeight);

// Readies `coder` for an image of `rows` rows of `rowBytes` bytes: counters
// cleared, seed row zeroed, coding undecided. 0 when the image cannot be
// coded safely: more rows than a ReadImage can address, buffers smaller than
// its rows need.
int BeginImageCoding(ImageCoder& coder, uint32_t rowBytes, uint32_t rows);

// PackBits code of `row` followed by `pad` pad bytes (written as zeros) into
// `out`: the coded size with the pad, or kNoCode when it would not be
// shorter than the row or does not fit `out`.
uint32_t PackBitsEncode(std::span<BYTE> out, std::span<const BYTE> row, unsigned pad);

// Delta-row commands that turn `seed` into `row` (same length) into `out`:
// their size without the 16-bit count; `capacity` when they would reach it
// (or the end of `out`); kNoCode for protocol class 2.0 and earlier.
uint32_t DeltaRowEncode(std::span<BYTE> out, std::span<const BYTE> seed, std::span<const BYTE> row,
                        uint32_t capacity, DWORD protocolClass);

// Codes the next row of the image into its block and sends full blocks, and
// the last block after the image's last row. 1 for a row taken; 0 for a row
// of another length than the image's or beyond its last row, which is
// dropped.
int CompressRow(ImageCoder& coder, std::span<const BYTE> row);

// The converters' way in; the flag and depth don't change the coding.
int WriteRow(ImageCoder& coder, std::span<const BYTE> row, int newSourceRow, int bitsPerPixel);

// Sends the block and starts the next one at the next row.
void SendImageBlock(ImageCoder& coder);

// Passes embedded data to the sink, in pieces when it is long; answers the
// length.
size_t WriteImageData(const ImageSink& sink, std::span<const BYTE> data);
