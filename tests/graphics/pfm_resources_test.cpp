// The 80 embedded metric resources: every field the driver relies on, read
// straight from the bytes, for every font; the embedded bytes are the
// committed files; the manifest names a source for each of them.
#include "graphics/text/resources/pfm_resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "graphics/support/resident_fonts_expected.h"
#include "winplat/engine.h"

namespace {

using residentfonts::kExpectedFonts;

uint16_t U16(std::span<const BYTE> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
int16_t S16(std::span<const BYTE> b, size_t at) { return static_cast<int16_t>(U16(b, at)); }
uint32_t U32(std::span<const BYTE> b, size_t at) {
  return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}

std::string ResourcesDir() { return std::string(DRV_SOURCE_DIR) + "/graphics/text/resources"; }

std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

TEST(PfmResources, OnlyIdsOneToEightyExist) {
  EXPECT_TRUE(PfmResource(0).empty());
  EXPECT_TRUE(PfmResource(-1).empty());
  EXPECT_TRUE(PfmResource(81).empty());
  for (int id = 1; id <= 80; ++id) EXPECT_FALSE(PfmResource(id).empty()) << id;
}

TEST(PfmResources, EveryImageIsAResourceOfItsModule) {
  HMODULE module = PfmResourceModule();
  ASSERT_NE(module, nullptr);
  for (int id = 1; id <= 80; ++id) {
    SCOPED_TRACE(id);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(258));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(module, found), PfmResource(id).size());
    EXPECT_EQ(LockResource(LoadResource(module, found)), PfmResource(id).data());
    ULONG size = 0;
    EXPECT_EQ(EngFindResource(module, id, 258, &size), PfmResource(id).data());
    EXPECT_EQ(size, PfmResource(id).size());
  }
  SetLastError(0);
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(81), MAKEINTRESOURCEW(258)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  SetLastError(0);
  EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(257)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(PfmResources, EveryFixedFieldOfEveryFont) {
  for (const auto& want : kExpectedFonts) {
    SCOPED_TRACE(want.FullName);
    std::span<const BYTE> b = PfmResource(static_cast<int>(want.Number));
    ASSERT_GE(b.size(), 795u);
    EXPECT_EQ(U32(b, 2), b.size());  // declared size
    EXPECT_EQ(b[80], want.Italic);
    EXPECT_EQ(U16(b, 83), want.Weight);
    EXPECT_EQ(b[85], want.CharSet);
    EXPECT_EQ(b[90], want.PitchAndFamily);
    EXPECT_EQ(b[95], 0);    // first code
    EXPECT_EQ(b[96], 255);  // last code
    EXPECT_EQ(b[98], 32);   // break code
    // The face name is terminated inside the image.
    uint32_t face = U32(b, 105);
    ASSERT_LT(face, b.size());
    std::string faceName(reinterpret_cast<const char*>(b.data() + face));
    EXPECT_EQ(faceName, want.Face);
    EXPECT_EQ(face + faceName.size() + 1, b.size());
    // 257 widths, then the extension block at 631 pointing to the metrics at 743.
    EXPECT_EQ(U16(b, 631), 30);
    EXPECT_EQ(U32(b, 633), 743u);
    EXPECT_EQ(U16(b, 743), 52);                                      // etmSize
    EXPECT_EQ(U16(b, 743 + 2 * 6), 2048);                            // etmMasterUnits
    EXPECT_EQ(U16(b, 743 + 2 * 4), want.Number >= 46 && want.Number <= 76 ? 4 : 16);  // etmMinScale
    // Widths are real advances; a fixed-pitch font has one for every code.
    std::set<uint16_t> widths;
    uint16_t maximum = 0;
    for (size_t c = 0; c < 257; ++c) {
      uint16_t w = U16(b, 117 + 2 * c);
      EXPECT_GT(w, 0) << c;
      EXPECT_LT(w, 2 * 2048) << c;
      widths.insert(w);
      maximum = std::max(maximum, w);
    }
    if ((want.PitchAndFamily & 0x0F) == 0) {
      EXPECT_EQ(widths.size(), 1u);
    }
    EXPECT_EQ(U16(b, 93), maximum);
    EXPECT_NE(U16(b, 91), 0);  // every resource states its average width
    // The ascent and the lowercase descent are distances, both positive.
    EXPECT_GT(S16(b, 74), 0);
    EXPECT_GT(S16(b, 743 + 2 * 10), 0);
  }
}

TEST(PfmResources, CharacterWidthsFollowTheCharacterSet) {
  // In an ANSI font the space is narrower than "W", and "i" than "m"; the
  // proportional faces differ between the two.
  for (const auto& want : kExpectedFonts) {
    if (want.CharSet != 0 || (want.PitchAndFamily & 0x0F) == 0) continue;
    std::span<const BYTE> b = PfmResource(static_cast<int>(want.Number));
    SCOPED_TRACE(want.FullName);
    EXPECT_LT(U16(b, 117 + 2 * ' '), U16(b, 117 + 2 * 'W'));
    EXPECT_LT(U16(b, 117 + 2 * 'i'), U16(b, 117 + 2 * 'm'));
  }
  // Arial's metrics are those of its metric-compatible face: "A" is 1366
  // and the space 569 of 2048.
  std::span<const BYTE> arial = PfmResource(36);
  EXPECT_EQ(U16(arial, 117 + 2 * 'A'), 1366);
  EXPECT_EQ(U16(arial, 117 + 2 * ' '), 569);
  // Courier advances 0.6 em for every code.
  EXPECT_EQ(U16(PfmResource(1), 117 + 2 * 'm'), 1229);
}

TEST(PfmResources, EmbeddedBytesAreTheCommittedFiles) {
  for (int id = 1; id <= 80; ++id) {
    char name[16];
    std::snprintf(name, sizeof name, "/pfm/%02d.pfm", id);
    std::vector<BYTE> file = ReadFile(ResourcesDir() + name);
    std::span<const BYTE> embedded = PfmResource(id);
    ASSERT_EQ(file.size(), embedded.size()) << id;
    EXPECT_TRUE(std::equal(file.begin(), file.end(), embedded.begin())) << id;
  }
}

TEST(PfmResources, ManifestNamesTheSourceOfEveryFont) {
  std::ifstream in(ResourcesDir() + "/MANIFEST.tsv");
  ASSERT_TRUE(in) << "no manifest";
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.rfind("id\tface\tsource\tpackage\tmetrics", 0), 0u);
  std::map<int, std::vector<std::string>> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    ASSERT_GE(fields.size(), 5u) << line;
    EXPECT_TRUE(rows.emplace(std::stoi(fields[0]), fields).second) << "twice: " << line;
  }
  ASSERT_EQ(rows.size(), 80u);
  for (const auto& want : kExpectedFonts) {
    SCOPED_TRACE(want.FullName);
    ASSERT_TRUE(rows.count(static_cast<int>(want.Number)));
    const auto& row = rows[static_cast<int>(want.Number)];
    EXPECT_EQ(row[1], want.Face);
    const std::string& source = row[2];
    const std::string& package = row[3];
    if (package == "fonts-urw-base35") {
      EXPECT_EQ(source.rfind("/usr/share/fonts/type1/urw-base35/", 0), 0u) << source;
    } else {
      EXPECT_EQ(package, "fonts-liberation");
      EXPECT_EQ(source.rfind("/usr/share/fonts/truetype/liberation/", 0), 0u) << source;
    }
    EXPECT_TRUE(row[4] == "exact" || row[4] == "approximated") << row[4];
  }
  // The faces with a metric-compatible free font say so.
  for (int id : {36, 41, 46, 54, 58, 62, 66, 70, 74, 75, 76, 77}) EXPECT_EQ(rows[id][4], "exact") << id;
  for (int id : {9, 17, 20, 23, 24, 31, 32, 45}) EXPECT_EQ(rows[id][4], "approximated") << id;
}

TEST(PfmResources, GeneratorReproducesTheCommittedFiles) {
  // The generator reads the free fonts this machine may lack; without them
  // (or without Python) there is nothing to compare.
  namespace fs = std::filesystem;
  if (!fs::exists("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm") ||
      !fs::exists("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf") ||
      std::system("python3 -c pass >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "fonts-urw-base35, fonts-liberation or python3 missing";
  fs::path out = fs::temp_directory_path() /
                 ("pfmgen-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + std::to_string(static_cast<long>(::getpid())));
  fs::remove_all(out);
  std::string command = std::string("python3 '") + DRV_SOURCE_DIR + "/tools/pfmgen/pfmgen.py' --out '" +
                        out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* name : {"/MANIFEST.tsv", "/pfm_resources.inc"})
    EXPECT_EQ(ReadFile(out.string() + name), ReadFile(ResourcesDir() + name)) << name;
  for (int id = 1; id <= 80; ++id) {
    char name[16];
    std::snprintf(name, sizeof name, "/pfm/%02d.pfm", id);
    EXPECT_EQ(ReadFile(out.string() + name), ReadFile(ResourcesDir() + name)) << name;
  }
  fs::remove_all(out);
}

}  // namespace
