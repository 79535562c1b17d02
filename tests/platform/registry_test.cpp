// The registry's fonts key over a folder of fonts made in the test: the
// value of each TrueType file under its full name, read back by name and by
// index with the buffer rules of both calls, kept in the state until the
// machine's fonts are registered again, and built afresh when damaged.
#include "winplat/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/spooler_fixture.h"
#include "support/test_fonts.h"

namespace {

using fonttest::TrueTypeFont;

constexpr const WCHAR* kFontsKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

class RegistryTest : public ::testing::Test {
 protected:
  // Three fonts and one text file. The text file appears in no expected list, so it checks that
  // other files in the folder are passed over.
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    ASSERT_TRUE(fonts_.Ok());
    fonts_.Add("liberation/LiberationSans-Regular.ttf", TrueTypeFont(u"Liberation Sans"));
    fonts_.Add("liberation/LiberationSans-Bold.ttf", TrueTypeFont(u"Liberation Sans", u"Bold"));
    fonts_.Add("other/Tiny-Italic.ttf", TrueTypeFont(u"Tiny", u"Italic"));
    fonts_.Add("other/notes.txt", {'n', 'o'});
  }

  std::string Path(const std::string& relative) const {
    return (fonts_.Path() / relative).string();
  }

  // Every value of the key by index: name and data.
  std::vector<std::pair<std::u16string, std::u16string>> Values() {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFontsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    // Ends at the first status that isn't success, so an unexpected error fails the check below
    // but can't loop for ever.
    for (DWORD i = 0;; ++i) {
      WCHAR name[128];
      WCHAR data[512];
      // The call overwrites both sizes with the lengths it found, so they are set to the full
      // capacity again for every index.
      DWORD nameChars = 128, dataBytes = sizeof data, type = 0;
      const LONG status = RegEnumValueW(key, i, name, &nameChars, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data), &dataBytes);
      if (status != ERROR_SUCCESS) {
        EXPECT_EQ(status, static_cast<LONG>(ERROR_NO_MORE_ITEMS));
        break;
      }
      EXPECT_EQ(type, REG_SZ);
      EXPECT_EQ(dataBytes % 2, 0u);
      // The name's length comes back without its terminator, the data's in bytes with it. For a
      // path of 4 characters dataBytes is 10, and 10 / 2 - 1 gives 4.
      out.emplace_back(std::u16string(name, nameChars), std::u16string(data, dataBytes / 2 - 1));
    }
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    return out;
  }

  // Widens byte by byte, which is right for ASCII paths; a UTF-8 sequence would become several
  // wrong characters.
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

  TempSpoolerState state_;
  fonttest::FontFolder fonts_;
};

TEST_F(RegistryTest, EachTrueTypeFileUnderItsFullName) {
  const auto values = Values();
  // The order follows the file paths, not the value names: Bold sorts before Regular, though
  // "Arial (" would sort before "Arial B". Liberation Sans is listed under the name Arial.
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"Arial Bold (TrueType)", Wide(Path("liberation/LiberationSans-Bold.ttf"))},
      {u"Arial (TrueType)", Wide(Path("liberation/LiberationSans-Regular.ttf"))},
      {u"Tiny Italic (TrueType)", Wide(Path("other/Tiny-Italic.ttf"))},
  };
  EXPECT_EQ(values, expected);
}

TEST_F(RegistryTest, AValueByNameAndTheSizesItNeeds) {
  HKEY key = nullptr;
  // Forward slashes and different letter case must reach the same key.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software/microsoft/windows nt/currentversion/FONTS",
                          0, KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  const std::u16string path = Wide(Path("liberation/LiberationSans-Regular.ttf"));
  // Two bytes per character, with one more character for the terminator.
  const DWORD needed = static_cast<DWORD>((path.size() + 1) * 2);
  DWORD type = 0, bytes = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"arial (truetype)", nullptr, &type, nullptr, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(bytes, needed);
  // Filled with a non-zero pattern, so the terminator that ends the string read below has to come
  // from the call.
  std::vector<WCHAR> data(path.size() + 1, 0x7777);
  // One character short. The failing call writes the needed size back into bytes, and the retry
  // below relies on that without setting it again.
  bytes = needed - 2;
  EXPECT_EQ(RegQueryValueExW(key, u"Arial (TrueType)", nullptr, &type,
                             reinterpret_cast<BYTE*>(data.data()), &bytes),
            static_cast<LONG>(ERROR_MORE_DATA));
  EXPECT_EQ(bytes, needed);
  EXPECT_EQ(RegQueryValueExW(key, u"Arial (TrueType)", nullptr, &type,
                             reinterpret_cast<BYTE*>(data.data()), &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(data.data()), path);
  EXPECT_EQ(RegQueryValueExW(key, u"Arial", nullptr, &type, nullptr, &bytes),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));

  // A name that does not fit its buffer is not cut.
  WCHAR name[8];
  // The first name, "Arial Bold (TrueType)", has 21 characters and can't fit in 8.
  DWORD nameChars = 8;
  bytes = 0;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &nameChars, nullptr, &type, nullptr, &bytes),
            static_cast<LONG>(ERROR_MORE_DATA));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegQueryValueExW(key, u"Arial (TrueType)", nullptr, &type, nullptr, &bytes),
            static_cast<LONG>(ERROR_INVALID_HANDLE));
}

TEST_F(RegistryTest, OnlyTheFontsKeyOpensAndOnlyForReading) {
  const struct {
    HKEY root;
    const WCHAR* key;
    REGSAM access;
    LONG expected;
  } cases[] = {
      {HKEY_LOCAL_MACHINE, kFontsKey, KEY_READ, ERROR_SUCCESS},
      {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", KEY_READ,
       ERROR_FILE_NOT_FOUND},
      {HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts\\x", KEY_READ,
       ERROR_FILE_NOT_FOUND},
      {HKEY_CURRENT_USER, kFontsKey, KEY_READ, ERROR_INVALID_HANDLE},
      {HKEY_LOCAL_MACHINE, kFontsKey, 0x20006 /* KEY_WRITE */, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    // Starts as a non-null value, so the failing rows prove that the call itself clears the
    // handle.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(c.root, c.key, 0, c.access, &key), c.expected);
    if (c.expected == ERROR_SUCCESS)
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    else
      EXPECT_EQ(key, nullptr);
  }
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFontsKey, 0, KEY_READ, nullptr),
            static_cast<LONG>(ERROR_INVALID_PARAMETER));
}

TEST_F(RegistryTest, KeptInTheStateUntilRegisteredAgain) {
  ASSERT_EQ(Values().size(), 3u);
  // A font installed later is not in the key until the machine's fonts are
  // registered again (a printer install does it).
  fonts_.Add("other/Late.ttf", TrueTypeFont(u"Late"));
  // This call reads what the first Values() call left in the state, not the folder, so the new
  // file isn't noticed.
  EXPECT_EQ(Values().size(), 3u);
  ASSERT_TRUE(WinPlatRegisterMachineFonts());
  const auto values = Values();
  ASSERT_EQ(values.size(), 4u);
  // "other/Late.ttf" sorts before "other/Tiny-Italic.ttf", which puts the new value third and
  // moves Tiny to the end.
  EXPECT_EQ(values[2].first, u"Late (TrueType)");
}

TEST_F(RegistryTest, ADamagedKeyFileIsBuiltAgain) {
  // The first read is what creates the file that is damaged below.
  ASSERT_EQ(Values().size(), 3u);
  const std::filesystem::path file = state_.Path() / "registry" / "fonts";
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto size = std::filesystem::file_size(file);
  // An empty file, a stub of seven bytes, and a file lacking just its last byte. Each cut relies
  // on the read before it having written a whole file again; otherwise resize_file would lengthen
  // the stub with zeros.
  for (uintmax_t cut : {uintmax_t{0}, uintmax_t{7}, size - 1}) {
    std::filesystem::resize_file(file, cut);
    EXPECT_EQ(Values().size(), 3u) << cut;
  }
  // A count far beyond what is there.
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write("FNTK\x04\0\0\0\xff\xff\xff\x7f", 12);
  // The four count bytes are 0x7fffffff in little-endian order. A reader that trusted them would
  // try to read over two thousand million entries from a file of 12 bytes.
  EXPECT_EQ(Values().size(), 3u);
}

}  // namespace
