// A small metric image built in the test: a header, a width table for the
// codes first..last, the extension block and the extended metrics right
// after it, and the face name; each field can then be spoiled.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "winplat/types.h"

namespace pfmfixture {

struct PfmFixture {
  std::vector<BYTE> bytes;

  void Put16(size_t at, uint32_t v) {
    bytes[at] = static_cast<BYTE>(v);
    bytes[at + 1] = static_cast<BYTE>(v >> 8);
  }
  void Put32(size_t at, uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
  }
  size_t ExtensionAt() const { return 117 + 2 * (static_cast<size_t>(bytes[96] - bytes[95]) + 2); }
  size_t MetricsAt() const {
    size_t at = ExtensionAt() + 2;
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<size_t>(bytes[at + 3]) << 24;
  }
  void PutEtm(size_t field, int v) { Put16(MetricsAt() + 2 * field, static_cast<uint16_t>(v)); }
  void SetDeclaredSize(uint32_t size) { Put32(2, size); }
};

// Widths are 100 + code unless given.
inline PfmFixture MakePfm(BYTE first = 0, BYTE last = 255, const std::string& face = "Univers") {
  PfmFixture f;
  size_t widths = static_cast<size_t>(last - first) + 2;
  size_t extension = 117 + 2 * widths;
  size_t metrics = extension + 30;
  size_t faceAt = metrics + 52;
  f.bytes.assign(faceAt + face.size() + 1, 0);
  f.SetDeclaredSize(static_cast<uint32_t>(f.bytes.size()));
  f.Put16(0, 0x100);
  f.Put16(74, 1800);  // ascent
  f.Put16(78, 50);    // external leading
  f.Put16(83, 400);
  f.bytes[90] = 0x21;
  f.Put16(91, 900);
  f.Put16(93, 2000);
  f.bytes[95] = first;
  f.bytes[96] = last;
  f.bytes[98] = 32;
  f.Put32(105, static_cast<uint32_t>(faceAt));
  for (size_t i = 0; i < widths; ++i) f.Put16(117 + 2 * i, static_cast<uint32_t>(100 + first + i));
  f.Put16(extension, 30);
  f.Put32(extension + 2, static_cast<uint32_t>(metrics));
  f.PutEtm(0, 52);
  f.PutEtm(6, 2048);  // master units
  f.PutEtm(4, 16);    // min scale
  f.PutEtm(10, 400);  // lowercase descent
  std::memcpy(f.bytes.data() + faceAt, face.c_str(), face.size() + 1);
  return f;
}

}  // namespace pfmfixture
