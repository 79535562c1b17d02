// Builds PCL XL streams by hand for the reader's tests: values of every data
// type, attribute ids, operators and embedded data, little-endian, with the
// offset of whatever a test wants to find again.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace pxltest {

class Stream {
 public:
  std::vector<uint8_t> bytes;

  size_t at() const { return bytes.size(); }

  Stream& raw(std::initializer_list<uint8_t> list) {
    bytes.insert(bytes.end(), list.begin(), list.end());
    return *this;
  }
  Stream& raw(const std::vector<uint8_t>& list) {
    bytes.insert(bytes.end(), list.begin(), list.end());
    return *this;
  }
  Stream& text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Stream& u8(unsigned v) { return raw({static_cast<uint8_t>(v)}); }
  Stream& u16(unsigned v) { return raw({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
  Stream& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Stream& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }

  // Scalar values.
  Stream& ubyte(unsigned v) { return u8(0xC0).u8(v); }
  Stream& uint16(unsigned v) { return u8(0xC1).u16(v); }
  Stream& uint32(uint32_t v) { return u8(0xC2).u32(v); }
  Stream& sint16(int v) { return u8(0xC3).u16(static_cast<uint16_t>(v)); }
  Stream& sint32(int32_t v) { return u8(0xC4).u32(static_cast<uint32_t>(v)); }
  Stream& real32(float v) { return u8(0xC5).f32(v); }
  Stream& ubyteXY(unsigned x, unsigned y) { return u8(0xD0).u8(x).u8(y); }
  Stream& uint16XY(unsigned x, unsigned y) { return u8(0xD1).u16(x).u16(y); }
  Stream& sint16XY(int x, int y) {
    return u8(0xD3).u16(static_cast<uint16_t>(x)).u16(static_cast<uint16_t>(y));
  }
  Stream& real32XY(float x, float y) { return u8(0xD5).f32(x).f32(y); }
  Stream& ubyteBox(unsigned a, unsigned b, unsigned c, unsigned d) {
    return u8(0xE0).u8(a).u8(b).u8(c).u8(d);
  }
  Stream& sint16Box(int a, int b, int c, int d) {
    return u8(0xE3)
        .u16(static_cast<uint16_t>(a))
        .u16(static_cast<uint16_t>(b))
        .u16(static_cast<uint16_t>(c))
        .u16(static_cast<uint16_t>(d));
  }
  // A ubyte array with its length as ubyte below 256, else as uint16.
  Stream& ubyteArray(const std::vector<uint8_t>& data) {
    u8(0xC8);
    if (data.size() < 256)
      ubyte(static_cast<unsigned>(data.size()));
    else
      uint16(static_cast<unsigned>(data.size()));
    return raw(data);
  }
  Stream& ubyteArray(const std::string& s) {
    return ubyteArray(std::vector<uint8_t>(s.begin(), s.end()));
  }
  Stream& uint16Array(std::initializer_list<unsigned> values) {
    u8(0xC9).ubyte(static_cast<unsigned>(values.size()));
    for (unsigned v : values) u16(v);
    return *this;
  }
  Stream& attr(unsigned id) { return u8(0xF8).u8(id); }
  Stream& op(unsigned code) { return u8(code); }
  // Embedded data with the short length form below 256 bytes.
  Stream& data(const std::vector<uint8_t>& payload) {
    if (payload.size() < 256)
      u8(0xFB).u8(static_cast<unsigned>(payload.size()));
    else
      u8(0xFA).u32(static_cast<uint32_t>(payload.size()));
    return raw(payload);
  }

  // UEL, PJL, the stream header, BeginSession and OpenDataSource.
  Stream& jobStart(const char* cls = "2;1") {
    text("\x1B%-12345X@PJL\n@PJL ENTER LANGUAGE=PCLXL\n");
    text(std::string(") HP-PCL XL;") + cls + ";test stream\n");
    uint16XY(600, 600).attr(0x89).ubyte(0).attr(0x86).ubyte(3).attr(0x8F).op(0x41);
    return ubyte(0).attr(0x88).ubyte(1).attr(0x82).op(0x48);
  }
  Stream& pageStart() { return ubyte(0).attr(0x28).ubyte(2).attr(0x25).op(0x43); }
  Stream& pageEnd() { return uint16(1).attr(0x31).op(0x44); }
  // CloseDataSource, EndSession and the closing UEL.
  Stream& jobEnd() { return op(0x49).op(0x42).text("\x1B%-12345X"); }

  // An image of one colour space: SetColorSpace, BeginImage.
  Stream& grayImage(unsigned width, unsigned height, unsigned depth = 2) {
    ubyte(1).attr(3).op(0x6A);
    ubyte(0).attr(100).ubyte(depth).attr(98).uint16(width).attr(108).uint16(height).attr(107);
    return uint16XY(width, height).attr(103).op(0xB0);
  }
  Stream& readImage(unsigned start, unsigned rows, unsigned mode) {
    return uint16(start).attr(109).uint16(rows).attr(99).ubyte(mode).attr(101).op(0xB1);
  }
};

}  // namespace pxltest
