// The PCL XL stream writer: an operator buffer of 255 bytes with appends
// for the binary data types, attribute and array writers, embedded-data
// lengths and operator bytes, little-endian throughout. The same source is
// built into every module that writes PCL XL; each module supplies its own
// output function in XLModuleOutput.
#pragma once

#include <cstddef>

#include "winplat/types.h"

struct PDEV;

// Where a flush goes: called with the writer's state, the bytes and their
// count (> 0). The module's answer is not the writer's concern: a module
// that failed remembers it in the state and writes nothing more.
using XLOutputFunction = BOOL (*)(PDEV* pdev, const void* data, LONG length);
// Defined once in each module.
extern XLOutputFunction XLModuleOutput;

// Bytes of the operator buffer the writer uses.
inline constexpr size_t kXLBufferUsed = 255;

// Data-type tags.
inline constexpr BYTE kXLUByte = 0xC0;
inline constexpr BYTE kXLUInt16 = 0xC1;
inline constexpr BYTE kXLUInt32 = 0xC2;
inline constexpr BYTE kXLSInt16 = 0xC3;
inline constexpr BYTE kXLSInt32 = 0xC4;
inline constexpr BYTE kXLReal32 = 0xC5;
inline constexpr BYTE kXLUByteArray = 0xC8;
inline constexpr BYTE kXLUInt16Array = 0xC9;
inline constexpr BYTE kXLSInt16Array = 0xCB;
inline constexpr BYTE kXLUByteXY = 0xD0;
inline constexpr BYTE kXLUInt16XY = 0xD1;
inline constexpr BYTE kXLSInt16XY = 0xD3;
inline constexpr BYTE kXLReal32XY = 0xD5;
inline constexpr BYTE kXLUByteBox = 0xE0;
inline constexpr BYTE kXLSInt16Box = 0xE3;
inline constexpr BYTE kXLAttrUByteTag = 0xF8;
inline constexpr BYTE kXLDataLength = 0xFA;
inline constexpr BYTE kXLDataLengthByte = 0xFB;

// Array lengths are 16-bit.
inline constexpr size_t kXLMaxArray = 0xFFFF;

// Byte level. Each append first makes room for the whole value.
void XLPutByte(PDEV* pdev, BYTE b);
void XLPutUInt16(PDEV* pdev, WORD v);
void XLPutUInt32(PDEV* pdev, DWORD v);
void XLPutReal32(PDEV* pdev, float x);
// Hands the buffered bytes to the output function; the buffer is empty
// afterwards whatever the output answered.
void XLFlush(PDEV* pdev);

// Attributes: value tag, value, 0xF8, attribute id.
void XLAttrUByte(PDEV* pdev, BYTE v, BYTE id);
void XLAttrUInt16(PDEV* pdev, WORD v, BYTE id);
void XLAttrSInt16(PDEV* pdev, SHORT v, BYTE id);
void XLAttrUInt32(PDEV* pdev, DWORD v, BYTE id);
void XLAttrReal32(PDEV* pdev, float x, BYTE id);
void XLAttrUByteXY(PDEV* pdev, BYTE x, BYTE y, BYTE id);
void XLAttrUInt16XY(PDEV* pdev, WORD x, WORD y, BYTE id);
void XLAttrSInt16XY(PDEV* pdev, SHORT x, SHORT y, BYTE id);
void XLAttrReal32XY(PDEV* pdev, float x, float y, BYTE id);
void XLAttrUByteBox(PDEV* pdev, BYTE a, BYTE b, BYTE c, BYTE d, BYTE id);
void XLAttrSInt16Box(PDEV* pdev, SHORT a, SHORT b, SHORT c, SHORT d, BYTE id);
// 0xF8 id after a value the caller wrote.
void XLAttrId(PDEV* pdev, BYTE id);

// Arrays (the caller then writes XLAttrId). More than kXLMaxArray elements
// can't be described by the length, so only that many are written.
void XLUByteArray(PDEV* pdev, const BYTE* data, size_t n);
// A ubyte_array when every value fits a byte.
void XLUInt16Array(PDEV* pdev, const WORD* values, size_t n);
// A ubyte_array when every value is 0..255, else sint16 values (truncated).
void XLSInt16Array(PDEV* pdev, const LONG* values, size_t n);

// The operator byte, then a flush: nothing stays buffered between operators.
void XLOperator(PDEV* pdev, BYTE op);
// 0xFB n for n < 256, else 0xFA and n as uint32; then a flush, so data the
// caller writes with XLWriteDirect follows in order.
void XLWriteDataLength(PDEV* pdev, DWORD n);
// The length, then the bytes through the buffer.
void XLWriteEmbeddedData(PDEV* pdev, const BYTE* data, DWORD n);
// Flushes, then hands the bytes straight to the output function.
void XLWriteDirect(PDEV* pdev, const void* data, DWORD n);
