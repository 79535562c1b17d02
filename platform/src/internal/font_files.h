// Inside the stand-in: the file behind a font family of this machine, for
// the engine's own font objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace winplat {

struct MachineFontFile {
  std::string path;
  uint32_t member = 0;  // the face's index inside a collection, else 0
  std::u16string family;  // as the enumeration lists it
  std::u16string style;
  bool bold = false;
  bool italic = false;
  unsigned char pitchAndFamily = 0;
  unsigned char charSet = 0;
};

// The face of `family` (letter case ignored) nearest the wanted style: the
// exact bold and italic first, then the same weight, then the first face.
// False when the machine has no such family.
bool FindMachineFontFile(std::u16string_view family, bool bold, bool italic,
                         MachineFontFile* file);

}  // namespace winplat
