// Small TrueType files made in the test (a table directory and a naming
// table, no outlines: enough for font-family enumeration), a folder of them
// that the stand-in's enumeration reads instead of the machine's fonts, and
// the family list it answers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "winplat/gdi.h"
#include "winplat/testing_fonts.h"

namespace fonttest {

inline void PutU16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}
inline void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  PutU16(out, v >> 16);
  PutU16(out, v & 0xFFFF);
}

// A TrueType font whose naming table gives `family` and `style` (Windows
// Unicode, US English); `version` is the sfnt version word.
inline std::vector<uint8_t> TrueTypeFont(const std::u16string& family,
                                         const std::u16string& style = u"Regular",
                                         uint32_t version = 0x00010000u) {
  std::vector<uint8_t> strings;
  for (char16_t c : family) PutU16(&strings, c);
  for (char16_t c : style) PutU16(&strings, c);
  std::vector<uint8_t> name;
  PutU16(&name, 0);                 // format
  PutU16(&name, 2);                 // count
  PutU16(&name, 6 + 2 * 12);        // string storage
  for (auto [id, offset, length] :
       {std::tuple<uint32_t, size_t, size_t>{1, 0, family.size() * 2},
        std::tuple<uint32_t, size_t, size_t>{2, family.size() * 2, style.size() * 2}}) {
    PutU16(&name, 3);
    PutU16(&name, 1);
    PutU16(&name, 0x409);
    PutU16(&name, id);
    PutU16(&name, static_cast<uint32_t>(length));
    PutU16(&name, static_cast<uint32_t>(offset));
  }
  name.insert(name.end(), strings.begin(), strings.end());

  std::vector<uint8_t> font;
  PutU32(&font, version);
  PutU16(&font, 1);   // one table
  PutU16(&font, 16);  // search range
  PutU16(&font, 0);
  PutU16(&font, 0);
  PutU32(&font, 0x6E616D65u);  // 'name'
  PutU32(&font, 0);            // checksum (not read)
  PutU32(&font, 12 + 16);      // offset
  PutU32(&font, static_cast<uint32_t>(name.size()));
  font.insert(font.end(), name.begin(), name.end());
  return font;
}

// A folder of font files that the enumeration reads for the fixture's life.
class FontFolder {
 public:
  FontFolder() {
    path_ = drvtest::MakeTempDir("font_folder");
    WinPlatTestSetFontDirectory(path_.c_str());
  }
  ~FontFolder() {
    WinPlatTestSetFontDirectory(nullptr);
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  FontFolder(const FontFolder&) = delete;
  FontFolder& operator=(const FontFolder&) = delete;

  bool Ok() const { return !path_.empty(); }
  const std::filesystem::path& Path() const { return path_; }
  void Add(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

// What one enumeration callback saw.
struct SeenFace {
  std::u16string face;
  std::u16string style;
  DWORD type;
  BYTE pitchAndFamily;
  LONG weight;
};

inline int CollectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM value) {
  const auto* full = reinterpret_cast<const ENUMLOGFONTW*>(font);
  auto* seen = reinterpret_cast<std::vector<SeenFace>*>(value);
  seen->push_back(SeenFace{std::u16string(font->lfFaceName), std::u16string(full->elfStyle), type,
                           font->lfPitchAndFamily, font->lfWeight});
  return 1;
}

}  // namespace fonttest
