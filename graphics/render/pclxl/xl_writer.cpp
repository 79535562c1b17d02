// The PCL XL stream writer. A value is never split across two flushes (a
// uint32 is two 16-bit appends and may be), and no append can reach past
// the 255 bytes the writer uses, whatever fill count the state carries.
#include "graphics/render/pclxl/xl_writer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include "graphics/render/device/pdev.h"

namespace {

// Encodes PCL XL values into the small buffer held in the PDEV and passes full or finished buffers
// to the module's output function. The typed writers all go down through Append, which makes room,
// copies and stores the new fill count. Attributes come before their operator in the stream, so a
// caller writes the attributes and then XLOperator, which flushes the pair. Bulk data follows a
// data length, either through the buffer or directly, and the direct route flushes first to keep
// the order.
size_t Fill(const PDEV* pdev) {
  return std::min<size_t>(pdev->XLFill, kXLBufferUsed);
}

// Room for n more bytes, flushing when they don't fit; false when the
// device has no buffer to write into.
bool Room(PDEV* pdev, size_t n) {
  if (pdev == nullptr || pdev->XLBuffer == nullptr) return false;
  // With 254 bytes held, a two-byte value would need 256, so the 254 go out first and the value
  // starts an empty buffer. This relies on n staying small; callers here append 1, 2 or 4 bytes.
  if (Fill(pdev) + n > kXLBufferUsed) XLFlush(pdev);
  return true;
}

void Append(PDEV* pdev, const BYTE* bytes, size_t n) {
  if (!Room(pdev, n)) return;
  size_t fill = Fill(pdev);
  for (size_t i = 0; i < n; ++i) pdev->XLBuffer[fill++] = bytes[i];
  pdev->XLFill = static_cast<BYTE>(fill);
}

// An array's length is itself a tagged value: 200 elements give C0 C8, and 300 give C1 2C 01.
// Callers cap n at kXLMaxArray first, so the cast to WORD loses nothing.
void ArrayLength(PDEV* pdev, size_t n) {
  if (n < 256) {
    XLPutByte(pdev, kXLUByte);
    XLPutByte(pdev, static_cast<BYTE>(n));
  } else {
    XLPutByte(pdev, kXLUInt16);
    XLPutUInt16(pdev, static_cast<WORD>(n));
  }
}

}  // namespace

void XLPutByte(PDEV* pdev, BYTE b) {
  Append(pdev, &b, 1);
}

void XLPutUInt16(PDEV* pdev, WORD v) {
  const BYTE bytes[2] = {static_cast<BYTE>(v & 0xFF), static_cast<BYTE>(v >> 8)};
  Append(pdev, bytes, 2);
}

// Low half first keeps the whole value little-endian: 0x12345678 goes out as 78 56 34 12.
void XLPutUInt32(PDEV* pdev, DWORD v) {
  XLPutUInt16(pdev, static_cast<WORD>(v & 0xFFFF));
  XLPutUInt16(pdev, static_cast<WORD>(v >> 16));
}

void XLPutReal32(PDEV* pdev, float x) {
  // Takes the float's IEEE bits unchanged; 1.0f is 0x3F800000 and is written 00 00 80 3F.
  const auto v = std::bit_cast<uint32_t>(x);
  const BYTE bytes[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8),
                         static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
  Append(pdev, bytes, 4);
}

void XLFlush(PDEV* pdev) {
  if (pdev == nullptr) return;
  const size_t n = Fill(pdev);
  // The count is taken and cleared before the output call, so bytes that fail or have no output
  // function are dropped, not sent again by the next flush.
  pdev->XLFill = 0;
  if (n != 0 && pdev->XLBuffer != nullptr && XLModuleOutput != nullptr)
    XLModuleOutput(pdev, pdev->XLBuffer, static_cast<LONG>(n));
}

void XLAttrId(PDEV* pdev, BYTE id) {
  XLPutByte(pdev, kXLAttrUByteTag);
  XLPutByte(pdev, id);
}

void XLAttrUByte(PDEV* pdev, BYTE v, BYTE id) {
  XLPutByte(pdev, kXLUByte);
  XLPutByte(pdev, v);
  XLAttrId(pdev, id);
}

void XLAttrUInt16(PDEV* pdev, WORD v, BYTE id) {
  XLPutByte(pdev, kXLUInt16);
  XLPutUInt16(pdev, v);
  XLAttrId(pdev, id);
}

void XLAttrSInt16(PDEV* pdev, SHORT v, BYTE id) {
  XLPutByte(pdev, kXLSInt16);
  // The cast keeps the two's complement bits, so -1 is written FF FF.
  XLPutUInt16(pdev, static_cast<WORD>(v));
  XLAttrId(pdev, id);
}

void XLAttrUInt32(PDEV* pdev, DWORD v, BYTE id) {
  XLPutByte(pdev, kXLUInt32);
  XLPutUInt32(pdev, v);
  XLAttrId(pdev, id);
}

void XLAttrReal32(PDEV* pdev, float x, BYTE id) {
  XLPutByte(pdev, kXLReal32);
  XLPutReal32(pdev, x);
  XLAttrId(pdev, id);
}

void XLAttrUByteXY(PDEV* pdev, BYTE x, BYTE y, BYTE id) {
  XLPutByte(pdev, kXLUByteXY);
  XLPutByte(pdev, x);
  XLPutByte(pdev, y);
  XLAttrId(pdev, id);
}

void XLAttrUInt16XY(PDEV* pdev, WORD x, WORD y, BYTE id) {
  XLPutByte(pdev, kXLUInt16XY);
  XLPutUInt16(pdev, x);
  XLPutUInt16(pdev, y);
  XLAttrId(pdev, id);
}

void XLAttrSInt16XY(PDEV* pdev, SHORT x, SHORT y, BYTE id) {
  XLPutByte(pdev, kXLSInt16XY);
  XLPutUInt16(pdev, static_cast<WORD>(x));
  XLPutUInt16(pdev, static_cast<WORD>(y));
  XLAttrId(pdev, id);
}

void XLAttrReal32XY(PDEV* pdev, float x, float y, BYTE id) {
  XLPutByte(pdev, kXLReal32XY);
  XLPutReal32(pdev, x);
  XLPutReal32(pdev, y);
  XLAttrId(pdev, id);
}

void XLAttrUByteBox(PDEV* pdev, BYTE a, BYTE b, BYTE c, BYTE d, BYTE id) {
  XLPutByte(pdev, kXLUByteBox);
  for (BYTE v : {a, b, c, d}) XLPutByte(pdev, v);
  XLAttrId(pdev, id);
}

void XLAttrSInt16Box(PDEV* pdev, SHORT a, SHORT b, SHORT c, SHORT d, BYTE id) {
  XLPutByte(pdev, kXLSInt16Box);
  for (SHORT v : {a, b, c, d}) XLPutUInt16(pdev, static_cast<WORD>(v));
  XLAttrId(pdev, id);
}

void XLUByteArray(PDEV* pdev, const BYTE* data, size_t n) {
  // Null data becomes an empty array with a length of 0, so the attribute id the caller adds still
  // follows a complete value.
  if (data == nullptr) n = 0;
  n = std::min(n, kXLMaxArray);
  XLPutByte(pdev, kXLUByteArray);
  ArrayLength(pdev, n);
  for (size_t i = 0; i < n; ++i) XLPutByte(pdev, data[i]);
}

void XLUInt16Array(PDEV* pdev, const WORD* values, size_t n) {
  if (values == nullptr) n = 0;
  n = std::min(n, kXLMaxArray);
  // One wide value widens them all: {10, 255} goes as two bytes, {10, 256} as two 16-bit values.
  // An empty array counts as small.
  const bool small = std::all_of(values, values + n, [](WORD v) { return v < 256; });
  XLPutByte(pdev, small ? kXLUByteArray : kXLUInt16Array);
  ArrayLength(pdev, n);
  for (size_t i = 0; i < n; ++i) {
    if (small)
      XLPutByte(pdev, static_cast<BYTE>(values[i]));
    else
      XLPutUInt16(pdev, values[i]);
  }
}

void XLSInt16Array(PDEV* pdev, const LONG* values, size_t n) {
  if (values == nullptr) n = 0;
  n = std::min(n, kXLMaxArray);
  // A negative value also forces sint16, since a ubyte can't hold it: {5, -1} is sent as 05 00 FF
  // FF.
  const bool small = std::all_of(values, values + n, [](LONG v) { return v >= 0 && v <= 255; });
  XLPutByte(pdev, small ? kXLUByteArray : kXLSInt16Array);
  ArrayLength(pdev, n);
  for (size_t i = 0; i < n; ++i) {
    if (small)
      XLPutByte(pdev, static_cast<BYTE>(values[i]));
    else
      XLPutUInt16(pdev, static_cast<WORD>(static_cast<uint32_t>(values[i]) & 0xFFFF));
  }
}

// The attributes must already have been written, because the operator consumes the list that
// precedes it.
void XLOperator(PDEV* pdev, BYTE op) {
  XLPutByte(pdev, op);
  XLFlush(pdev);
}

void XLWriteDataLength(PDEV* pdev, DWORD n) {
  if (n < 256) {
    XLPutByte(pdev, kXLDataLengthByte);
    XLPutByte(pdev, static_cast<BYTE>(n));
  } else {
    XLPutByte(pdev, kXLDataLength);
    XLPutUInt32(pdev, n);
  }
  XLFlush(pdev);
}

void XLWriteEmbeddedData(PDEV* pdev, const BYTE* data, DWORD n) {
  if (data == nullptr) n = 0;
  XLWriteDataLength(pdev, n);
  // The last bytes stay in the buffer until the next operator or flush, so a caller that stops
  // here must flush.
  for (DWORD i = 0; i < n; ++i) XLPutByte(pdev, data[i]);
}

void XLWriteDirect(PDEV* pdev, const void* data, DWORD n) {
  // Flushing comes before the checks and the output call, so buffered bytes precede this data and
  // also go out when there is none.
  XLFlush(pdev);
  if (pdev == nullptr || data == nullptr || n == 0 || XLModuleOutput == nullptr) return;
  // The output takes a signed length; a larger piece goes in several calls.
  const auto* bytes = static_cast<const BYTE*>(data);
  constexpr DWORD kPiece = static_cast<DWORD>(std::numeric_limits<LONG>::max());
  while (n != 0) {
    const DWORD piece = std::min(n, kPiece);
    XLModuleOutput(pdev, bytes, static_cast<LONG>(piece));
    bytes += piece;
    n -= piece;
  }
}
