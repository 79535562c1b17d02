// Shared pieces of the font-substitution tests: the sample model as printer
// "Sample" with a record attached, a font folder of five TrueType families
// (three of them the free faces shown under Windows names), the model INI
// file in the Windows directory, and the printer data value "TTSubstTable".
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/settings/font_subst.h"
#include "lifecycle/support/ddi_fixture.h"
#include "support/test_fonts.h"
#include "winplat/kernel.h"

namespace fstest {

// The TrueType list of the fixture's folder, sorted as the table keeps it.
inline const std::vector<std::u16string> kFamilies = {u"Arial", u"Courier New", u"Helvetica",
                                                      u"Times New Roman", u"Zeta Grotesk"};

inline std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// A TTSubstRecord's bytes for two names (each at most 31 units).
inline std::vector<uint8_t> RecordBytes(const std::u16string& family, const std::u16string& font) {
  std::vector<uint8_t> out(sizeof(TTSubstRecord), 0);
  for (size_t i = 0; i < family.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(family[i]);
    out[2 * i + 1] = static_cast<uint8_t>(family[i] >> 8);
  }
  for (size_t i = 0; i < font.size(); ++i) {
    out[64 + 2 * i] = static_cast<uint8_t>(font[i]);
    out[64 + 2 * i + 1] = static_cast<uint8_t>(font[i] >> 8);
  }
  return out;
}

inline std::vector<uint8_t> Records(
    const std::vector<std::pair<std::u16string, std::u16string>>& pairs) {
  std::vector<uint8_t> out;
  for (const auto& [family, font] : pairs) {
    const std::vector<uint8_t> one = RecordBytes(family, font);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

class FontSubstFixture : public dditest::SampleFixture {
 protected:
  void SetUp() override {
    dditest::SampleFixture::SetUp();
    ASSERT_TRUE(fonts_.Ok());
    fonts_.Add("truetype/liberation/LiberationSans-Regular.ttf",
               fonttest::TrueTypeFont(u"Liberation Sans"));
    fonts_.Add("truetype/liberation/LiberationSans-Bold.ttf",
               fonttest::TrueTypeFont(u"Liberation Sans", u"Bold"));
    fonts_.Add("truetype/liberation/LiberationSerif-Regular.ttf",
               fonttest::TrueTypeFont(u"Liberation Serif"));
    fonts_.Add("truetype/liberation/LiberationMono-Regular.ttf",
               fonttest::TrueTypeFont(u"Liberation Mono"));
    fonts_.Add("truetype/other/Helvetica.ttf", fonttest::TrueTypeFont(u"Helvetica"));
    fonts_.Add("truetype/other/ZetaGrotesk-Regular.ttf", fonttest::TrueTypeFont(u"Zeta Grotesk"));
    ReleaseFontSubstTable(nullptr);
  }
  void TearDown() override { ReleaseFontSubstTable(nullptr); }

  // The model INI file of printer "Sample" (SO6000.INI in the Windows
  // directory).
  std::filesystem::path IniPath() const {
    WCHAR directory[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(directory, MAX_PATH);
    return std::filesystem::path(Narrow(std::u16string(directory, n))) / "SO6000.INI";
  }
  void WriteIni(const std::string& text) const {
    std::filesystem::create_directories(IniPath().parent_path());
    std::ofstream(IniPath(), std::ios::binary | std::ios::trunc) << text;
  }
  void CopySampleIni() const {
    std::filesystem::create_directories(IniPath().parent_path());
    std::filesystem::copy_file(std::string(DRV_SOURCE_DIR) + "/samples/SO6000.INI", IniPath(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::string ReadIni() const {
    std::ifstream in(IniPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<uint8_t> Stored() const { return printer_.Value(u"TTSubstTable"); }

  // The printer font chosen for each family of the table, by name ("" = none).
  static std::vector<std::u16string> Choices(const FontSubstTable* table) {
    std::vector<std::u16string> out;
    for (LONG i = 0; table != nullptr && i < table->TrueTypeCount; ++i) {
      const LONG index = table->TrueTypeEntries[i].PrinterFontIndex;
      out.push_back(index < 0 ? u"" : std::u16string(table->PrinterFontEntries[index].Name));
    }
    return out;
  }
  static std::vector<std::u16string> TrueTypeNames(const FontSubstTable* table) {
    std::vector<std::u16string> out;
    for (LONG i = 0; table != nullptr && i < table->TrueTypeCount; ++i)
      out.emplace_back(table->TrueTypeEntries[i].Name);
    return out;
  }

  fonttest::FontFolder fonts_;
};

}  // namespace fstest
