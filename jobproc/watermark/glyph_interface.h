// The glyph server's interface as both ends see it: its endpoint, its six
// procedures, the records they carry and the byte layout of each request
// and reply (little-endian, records as their fixed layouts). The client stub
// (glyph_client.cpp) and the stand-in server (host/glyphsrv) share it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "winplat/types.h"

static_assert(std::endian::native == std::endian::little, "records travel in their in-memory layout");

inline constexpr const WCHAR* kGlyphServerEndpoint = u"RPCWMark";
inline constexpr const WCHAR* kGlyphServerProtseq = u"ncalrpc";
inline constexpr const WCHAR* kGlyphServerMutexName = u"{2BAA42C9-7715-4aa3-A613-7CC1EDE4D8CE}";

enum GlyphProcedure : WORD {
  kRemoteOpen = 0,
  kRemoteCreateFont = 1,
  kRemoteGetTextMetrics = 2,
  kRemoteGetGlyphOutline = 3,
  kRemoteGetGlyphOutlineSize = 4,
  kRemoteClose = 5,
};

inline constexpr ULONG_PTR kGlyphFormatBitmap = 1;
// The longest face name a request carries, in UTF-16 units.
inline constexpr uint32_t kGlyphMaxFaceChars = 64;

#pragma pack(push, 1)
struct GlyphTextMetrics {
  LONG Height, Ascent, Descent, InternalLeading, ExternalLeading, AveCharWidth, MaxCharWidth, Weight, Overhang,
      DigitizedAspectX, DigitizedAspectY;
  WCHAR FirstChar, LastChar, DefaultChar, BreakChar;
  BYTE Italic, Underlined, StruckOut, PitchAndFamily, CharSet;
  BYTE Padding[3];
};
struct GlyphMetricsRecord {
  ULONG_PTR BlackBoxX;
  ULONG_PTR BlackBoxY;
  LONG OriginX;
  LONG OriginY;
  SHORT CellIncX;
  SHORT CellIncY;
  BYTE Padding[4];
};
struct GlyphFixed {
  WORD Fraction;
  SHORT Value;
};
struct GlyphMatrix {
  GlyphFixed M11, M12, M21, M22;
};
// The server's side of a context handle; all zero is none.
struct GlyphContextToken {
  BYTE Value[16];
};
#pragma pack(pop)
static_assert(sizeof(GlyphTextMetrics) == 60);
static_assert(offsetof(GlyphTextMetrics, FirstChar) == 44);
static_assert(offsetof(GlyphTextMetrics, Italic) == 52);
static_assert(sizeof(GlyphMetricsRecord) == 32);
static_assert(offsetof(GlyphMetricsRecord, OriginX) == 16);
static_assert(offsetof(GlyphMetricsRecord, CellIncX) == 24);
static_assert(sizeof(GlyphMatrix) == 16);

inline bool GlyphTokenIsNone(const GlyphContextToken& token) {
  for (BYTE b : token.Value)
    if (b != 0) return false;
  return true;
}

// Bytes of one row of a 1-bit bitmap `width` pixels wide, padded to 32 bits.
inline uint64_t GlyphRowBytes(uint64_t width) { return (width + 31) / 32 * 4; }

// Request and reply layouts:
//  0 Open:        -                                      | token
//  1 CreateFont:  token, i64 height, width, escapement,  | i64 result
//                 weight, u64 italic, u32 chars, face
//  2 TextMetrics: token                                  | i64 result, GlyphTextMetrics
//  3 Outline:     token, u64 code, u64 format,           | i32 result, GlyphMetricsRecord,
//                 u32 buffer size, GlyphMatrix           | u32 data length, data
//  4 OutlineSize: token, u64 code, u64 format,           | i32 result, GlyphMetricsRecord
//                 GlyphMatrix
//  5 Close:       token                                  | -
class GlyphWriter {
 public:
  template <typename T>
  GlyphWriter& Put(const T& value) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof(T));
    return *this;
  }
  GlyphWriter& PutBytes(const void* data, size_t size) {
    const BYTE* p = static_cast<const BYTE*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return *this;
  }
  const std::vector<BYTE>& Bytes() const { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
};

// Reads fields in order; every read past the end fails and leaves Ok() false.
class GlyphReader {
 public:
  GlyphReader(const BYTE* data, size_t size) : data_(data), size_(size) {}
  template <typename T>
  bool Get(T* value) {
    if (!ok_ || size_ - offset_ < sizeof(T)) return ok_ = false;
    std::memcpy(value, data_ + offset_, sizeof(T));
    offset_ += sizeof(T);
    return true;
  }
  // A view of the next `size` bytes, or null.
  const BYTE* Take(uint64_t size) {
    if (!ok_ || size_ - offset_ < size) {
      ok_ = false;
      return nullptr;
    }
    const BYTE* p = data_ + offset_;
    offset_ += static_cast<size_t>(size);
    return p;
  }
  bool Ok() const { return ok_; }
  bool AtEnd() const { return ok_ && offset_ == size_; }

 private:
  const BYTE* data_;
  size_t size_;
  size_t offset_ = 0;
  bool ok_ = true;
};
