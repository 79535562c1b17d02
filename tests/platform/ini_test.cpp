/*
 * Checks the private profile calls on a small sample file: reading strings, lists and integers,
 * writing changes back, and finding the file from its name. The fixture writes a fresh sample into
 * its own scratch folder before each test, so a change made in one test does not reach the next.
 * Get shows the returned buffer with its terminators visible, which lets the tables check content,
 * cutting and result length together. The write tests also compare the bytes on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/support/scratch_dir.h"
#include "winplat/kernel.h"

namespace {

// The sample mixes both line endings and has quotes, a trailing blank, a key without "=" and an
// empty value. Its first and last sections differ only in case, so the tests can tell which one a
// lookup reaches.
constexpr char kSample[] =
    "[Fonts]\r\n"
    "Count = 3 \r\n"
    "Face=\"Arial Bold\"\r\n"
    "Flag\r\n"
    "\r\n"
    "[DebugFlags]\n"
    "JOBTIME=2\n"
    "KEEPSORT=-1\n"
    "Word=abc\n"
    "Empty=\n"
    "[fonts]\n"
    "Count=99\n";

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because a file name without a folder is looked up below this state folder, under
    // "windows".
    ASSERT_TRUE(state_.UseAsState());
    // A full path, so the calls use this file and not one in the Windows directory.
    file_ = state_.Wide("model.ini");
    state_.Write("model.ini", kSample);
  }
  // The text GetPrivateProfileStringW answers, terminators shown as '|'.
  std::string Get(const char16_t* section, const char16_t* key, const char16_t* def, DWORD size,
                  DWORD* result = nullptr, const std::u16string* file = nullptr) {
    // One place beyond the size given to the call, all filled with '#'. A terminator that was
    // never written shows as '#' in the text.
    std::vector<WCHAR> buf(size + 1, u'#');
    DWORD n = GetPrivateProfileStringW(section, key, def, buf.data(), size,
                                       (file ? *file : file_).c_str());
    if (result != nullptr) *result = n;
    // A value ends at its terminator, a list at its two.
    bool list = section == nullptr || key == nullptr;
    std::string out;
    for (size_t i = 0; i < size; ++i) {
      out += buf[i] == 0 ? '|' : static_cast<char>(buf[i]);
      // A list goes on past a single terminator. For an empty list the zero at index 0 does not
      // stop the loop and the one at index 1 does, giving "||".
      if (buf[i] == 0 && (!list || (i > 0 && buf[i - 1] == 0))) break;
    }
    return out;
  }
  ScratchDir state_;
  std::u16string file_;
};

TEST_F(IniTest, ValuesAndDefaults) {
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* def;
    DWORD size;
    const char* text;
    DWORD result;
  } cases[] = {
      {u"fonts", u"COUNT", u"x", 10, "3|", 1},               // names ignore case, value trimmed
      {u"Fonts", u"Face", u"", 20, "Arial Bold|", 10},       // quotes removed
      {u"Fonts", u"Face", u"", 6, "Arial|", 5},              // cut to size - 1
      {u"Fonts", u"Flag", u"d", 5, "|", 0},                  // key without "="
      {u"Fonts", u"Missing", u"Courier  ", 10, "Courier|", 7},  // default without trailing blanks
      {u"Fonts", u"Missing", u"Courier", 4, "Cou|", 3},
      {u"Fonts", u"Missing", nullptr, 4, "|", 0},
      {u"Nothing", u"Count", u"dflt", 8, "dflt|", 4},
  };
  // The result never counts the terminator: "Arial Bold" gives 10, and cut into a buffer of 6 it
  // gives 5.
  for (const Case& c : cases) {
    DWORD n = 0;
    EXPECT_EQ(Get(c.section, c.key, c.def, c.size, &n), c.text) << c.text;
    EXPECT_EQ(n, c.result) << c.text;
  }
}

TEST_F(IniTest, SectionAndKeyLists) {
  struct Case {
    const char16_t* section;
    DWORD size;
    const char* text;
    // The result counts the terminator of each name but not the one that closes the list: 6 + 11 +
    // 6 = 23 for the three sections. When cut, a size of 12 holds 10 characters and two
    // terminators.
    DWORD result;
  } cases[] = {
      {nullptr, 40, "Fonts|DebugFlags|fonts||", 23},
      {nullptr, 8, "Fonts||", 6},  // cut: ends in two terminators, size - 2
      {u"FONTS", 40, "Count|Face|Flag||", 16},  // the first section of the name
      {u"DebugFlags", 12, "JOBTIME|KE||", 10},
      {u"Absent", 10, "||", 0},
  };
  for (const Case& c : cases) {
    DWORD n = 0;
    EXPECT_EQ(Get(c.section, nullptr, u"", c.size, &n), c.text) << c.text;
    EXPECT_EQ(n, c.result) << c.text;
  }
}

TEST_F(IniTest, Integers) {
  const char16_t* f = file_.c_str();
  EXPECT_EQ(GetPrivateProfileIntW(u"DebugFlags", u"JOBTIME", 7, f), 2u);
  // The result is unsigned, so -1 comes back as 0xFFFFFFFF.
  EXPECT_EQ(GetPrivateProfileIntW(u"DebugFlags", u"KEEPSORT", 7, f), 0xFFFFFFFFu);
  EXPECT_EQ(GetPrivateProfileIntW(u"DebugFlags", u"Word", 7, f), 0u);  // no number
  // An empty value gives the default, unlike text that is not a number, which gives 0.
  EXPECT_EQ(GetPrivateProfileIntW(u"DebugFlags", u"Empty", 7, f), 7u);
  EXPECT_EQ(GetPrivateProfileIntW(u"DebugFlags", u"Missing", 7, f), 7u);
  EXPECT_EQ(GetPrivateProfileIntW(u"Fonts", u"Count", 7, u"missing.ini"), 7u);
}

TEST_F(IniTest, WritesReplaceAddAndDelete) {
  const char16_t* f = file_.c_str();
  // The name matches without regard to case, and the file keeps its own spelling "Count". Only the
  // first of the two sections changes, so the later one still has 99.
  EXPECT_TRUE(WritePrivateProfileStringW(u"FONTS", u"count", u"4", f));
  EXPECT_TRUE(WritePrivateProfileStringW(u"Fonts", u"New", u"v\u00e9", f));
  EXPECT_TRUE(WritePrivateProfileStringW(u"Extra", u"K", u"1", f));
  EXPECT_TRUE(WritePrivateProfileStringW(u"DebugFlags", u"Word", nullptr, f));
  EXPECT_TRUE(WritePrivateProfileStringW(u"fonts", u"Gone", nullptr, f));  // nothing to delete
  EXPECT_EQ(state_.Read("model.ini"),
            "[Fonts]\r\nCount=4\r\nFace=\"Arial Bold\"\r\nFlag\r\nNew=v\xe9\r\n\r\n"
            "[DebugFlags]\r\nJOBTIME=2\r\nKEEPSORT=-1\r\nEmpty=\r\n"
            "[fonts]\r\nCount=99\r\n[Extra]\r\nK=1\r\n");
  EXPECT_EQ(Get(u"Fonts", u"new", u"", 10), "v\xe9|");

  // A null key removes the whole section with its keys, and the others keep their order.
  EXPECT_TRUE(WritePrivateProfileStringW(u"DebugFlags", nullptr, nullptr, f));
  EXPECT_EQ(Get(nullptr, nullptr, u"", 40), "Fonts|fonts|Extra||");
}

TEST_F(IniTest, BareNameLivesInWindowsDirectory) {
  EXPECT_TRUE(WritePrivateProfileStringW(u"DebugFlags", u"JOBTIME", u"3", u"Lumatrix.INI"));
  EXPECT_EQ(state_.Read("windows/Lumatrix.INI"), "[DebugFlags]\r\nJOBTIME=3\r\n");
  // Written as "Lumatrix.INI" and read as "LUMATRIX.ini": the file name ignores case too.
  EXPECT_EQ(GetPrivateProfileIntW(u"debugflags", u"jobtime", 0, u"LUMATRIX.ini"), 3u);
  // A missing file is created, but a missing folder is not, so the write fails.
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"V", state_.Wide("no/dir.ini").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(IniTest, AFifoReadsAsAMissingFile) {
  // Nobody writes to it: a reader that opened it would wait for ever.
  ASSERT_EQ(::mkfifo((state_ / "pipe.ini").c_str(), 0644), 0);
  const std::u16string pipe = state_.Wide("pipe.ini");
  // Both calls must give their default at once, just as for a file that is not there.
  EXPECT_EQ(Get(u"Fonts", u"Count", u"none", 10, nullptr, &pipe), "none|");
  EXPECT_EQ(GetPrivateProfileIntW(u"Fonts", u"Count", 7, pipe.c_str()), 7u);
}

}  // namespace
