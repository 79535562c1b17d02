// Inside the stand-in: the TrueType files of this machine as the font-family
// enumeration finds them, for the registry's fonts key and the engine's own
// font objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

struct FontFileEntry {
  std::u16string fullName;  // "Arial Bold"; a collection's members joined by " & "
  std::string path;         // host path of the file
};

// Every TrueType file under the font folder, in the folder walk's order.
std::vector<FontFileEntry> MachineFontFiles();

}  // namespace winplat
