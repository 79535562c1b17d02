// The TrueType font files of this machine as the font-family enumeration
// finds them, for the registry's fonts key.
#pragma once

#include <string>
#include <vector>

namespace winplat {

struct FontFileEntry {
  std::u16string fullName;  // "Arial Bold"; a collection's members joined by " & "
  std::string path;         // host path of the file
};

// Every TrueType file under the font folder, in the folder walk's order.
std::vector<FontFileEntry> MachineFontFiles();

}  // namespace winplat
