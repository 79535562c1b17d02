// The description file reader: line delivery and line ends, the header
// check, keyword dispatch, Include: files and error reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/description/pdd_state.h"
#include "support/temp_dir.h"
#include "winplat/testing.h"

namespace {

// Each byte becomes one UTF-16 unit with no decoding, so this suits ASCII paths and would garble a
// UTF-8 one.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// "<n>", as the line reader's results other than a line are shown.
std::string Bracketed(int n) {
  std::string text(1, '<');
  text += std::to_string(n);
  text += '>';
  return text;
}

// A null pointer gives an empty string, and each unit keeps its low byte, the reverse of Wide for
// ASCII text.
std::string Narrow(const WCHAR* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// The text is taken by its length, so no terminating zero is needed after it.
std::string Str(const PddText& text) {
  return std::string(text.text, static_cast<size_t>(text.length));
}

struct Reported {
  int code;
  int line;
  std::string file;
  std::string source;
  std::string message;
};

// Error hook for the tests: context is the fixture's errors_ vector. The strings are copied into
// it, so a report can be checked after the parse has moved on to another file or line.
void Collect(const char* message, int code, const WCHAR* fileName, int line,
             const char* sourceFile, int, void* context) {
  static_cast<std::vector<Reported>*>(context)->push_back(
      {code, line, Narrow(fileName), sourceFile != nullptr ? sourceFile : "", message});
}

class PddreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = drvtest::MakeTempDir("pddread");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    // Reset first, so that an allocation failure armed by a test that stopped at a failed ASSERT
    // does not carry over into the next test.
    WinPlatTestResetControls();
    // Tests that use the line reader alone leave the handle null. Otherwise the lock from
    // GlobalLock is released before the state is deleted.
    if (handle_ != nullptr) {
      GlobalUnlock(handle_);
      DeleteParseState(handle_);
    }
    std::filesystem::remove_all(folder_);
  }

  // Creates the folders in name as needed, so "case0/sub/two.pdd" works at once. Binary mode keeps
  // the line ends as given, which the line-end tests depend on.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The caller owns the handle and closes it; a file that can't be opened gives
  // INVALID_HANDLE_VALUE.
  HANDLE Open(const std::string& path) {
    const std::u16string wide = Wide(path);
    return CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // Every line of a file as ReadDescriptionLine delivers it.
  std::vector<std::string> ReadAll(const std::string& bytes, int capacity = kPddLineBuffer) {
    HANDLE file = Open(Write("lines.txt", bytes));
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    PddReadAhead readAhead{};
    ResetReadAhead(&readAhead);
    std::vector<char> buffer(static_cast<size_t>(capacity));
    std::vector<std::string> lines;
    // The result is the line's length when positive, an overlong line when negative and the end of
    // the file when 0. Reading therefore goes on after an overlong line.
    for (int n; (n = ReadDescriptionLine(&readAhead, buffer.data(), capacity, file)) != 0;) {
      lines.push_back(n < 0 ? "<overlong>" : std::string(buffer.data(), static_cast<size_t>(n)));
      if (n > 0) {
        // The terminating zero lies just past the counted bytes, so a line takes n + 1 bytes of
        // the buffer.
        EXPECT_EQ(buffer[static_cast<size_t>(n)], '\0');
      }
    }
    // Reading again after the end must give 0 again and not start the file over.
    EXPECT_EQ(ReadDescriptionLine(&readAhead, buffer.data(), capacity, file), 0);
    CloseHandle(file);
    return lines;
  }

  // The state is made at the first call and used again by later ones, so values from an earlier
  // parse remain. A test that needs a fresh state deletes handle_ and sets it to null first.
  int Parse(const std::string& path) {
    if (handle_ == nullptr) {
      handle_ = NewParseState(nullptr);
      state_ = static_cast<PddParseState*>(GlobalLock(handle_));
      state_->errorHook = Collect;
      state_->errorHookContext = &errors_;
    }
    // Held in a member so that the wide name outlives this call; tests look at state_->fileName
    // after the parse.
    path_ = Wide(path);
    return ParseDescriptionFile(handle_, path_.c_str());
  }

  std::string folder_;
  std::u16string path_;
  HGLOBAL handle_ = nullptr;
  PddParseState* state_ = nullptr;
  std::vector<Reported> errors_;
};

struct LineCase {
  const char* label;
  std::string bytes;
  std::vector<std::string> lines;
};

// Whatever the line end in the file, a line comes back ending in CR LF, and LF CR counts as one
// end just as CR LF does. One line end at the very start of the file is dropped: "\n\nx\n" gives
// one empty line and then x. A last line without an end comes back without one.
TEST_F(PddreadTest, LineEndsReadAlike) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after an embedded zero. As a plain literal, "a\nb\0c\nd\n" would
  // stop at b, and the case would no longer show that c and d are left unread.
  const std::vector<LineCase> cases = {
      {"crlf", "a\r\nb\r\n", {"a\r\n", "b\r\n"}},
      {"lf", "a\nb\n", {"a\r\n", "b\r\n"}},
      {"cr", "a\rb\r", {"a\r\n", "b\r\n"}},
      {"lfcr", "a\n\rb\n\r", {"a\r\n", "b\r\n"}},
      {"empty line lf", "a\n\nb\n", {"a\r\n", "\r\n", "b\r\n"}},
      {"empty line cr", "a\r\rb\r", {"a\r\n", "\r\n", "b\r\n"}},
      {"empty line crlf", "a\r\n\r\nb\r\n", {"a\r\n", "\r\n", "b\r\n"}},
      {"empty line lfcr", "a\n\r\n\rb\n\r", {"a\r\n", "\r\n", "b\r\n"}},
      {"starts with lf", "\nfirst\n", {"first\r\n"}},
      {"starts with crlf", "\r\nfirst\r\n", {"first\r\n"}},
      {"starts with two lf", "\n\nx\n", {"\r\n", "x\r\n"}},
      {"last line without end", "a\nlast", {"a\r\n", "last"}},
      {"zero byte ends the file", "a\nb\0c\nd\n"s, {"a\r\n", "b"}},
      {"zero byte at line start", "a\n\0b\n"s, {"a\r\n"}},
      {"zero byte first", "\0abc\n"s, {}},
      {"empty file", "", {}},
      {"only a line end", "\r\n", {}},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes), c.lines) << c.label;
  }
}

// Lines that straddle the 2048-byte blocks, CR LF pairs split between two
// blocks included, come through whole.
TEST_F(PddreadTest, LinesAcrossReadAheadBlocks) {
  std::string bytes;
  std::vector<std::string> expected;
  // Lengths run 1, 38, 75 and so on, wrapping below 301, so the block boundaries fall at varying
  // places in a line. The first line has text, since a line end at the start of the file would be
  // dropped.
  for (int i = 0; bytes.size() < 3 * static_cast<size_t>(kPddReadAheadSize); ++i) {
    const std::string text(static_cast<size_t>(1 + (i * 37) % 300), static_cast<char>('a' + i % 26));
    bytes += text + "\r\n";
    expected.push_back(text + "\r\n");
    // Empty lines put two CR LF pairs side by side, where a miscounted boundary would lose or add
    // a line.
    if (i % 5 == 0) {
      bytes += "\r\n";
      expected.push_back("\r\n");
    }
  }
  EXPECT_EQ(ReadAll(bytes), expected);
}

TEST_F(PddreadTest, OverlongLineIsSkippedWhole) {
  // Three bytes are kept back for CR, LF and the terminating zero. A text of exactly this many
  // bytes fits even when the file ends it with a bare LF, because the delivered line still gets
  // both.
  const int room = kPddLineBuffer - 3;
  const std::string fits(static_cast<size_t>(room), 'x');
  // One y too many makes the second long line overlong. It is dropped together with its CR LF, so
  // the next read gives b and not a leftover piece or an empty line. The z run shows the same for
  // a long last line without an end.
  const std::string bytes =
      "a\n" + fits + "\n" + std::string(static_cast<size_t>(room) + 1, 'y') + "\r\nb\n" +
      std::string(5000, 'z');
  EXPECT_EQ(ReadAll(bytes),
            (std::vector<std::string>{"a\r\n", fits + "\r\n", "<overlong>", "b\r\n", "<overlong>"}));
  // A tiny buffer holds no line at all.
  EXPECT_EQ(ReadAll("abc\n", 2), std::vector<std::string>{});
}

// Handing the read-ahead to another file and back resumes the first file
// at the line after the last one delivered, whatever its line ends.
TEST_F(PddreadTest, SwitchingFilesResumesAtTheNextLine) {
  for (const std::string end : {"\r\n", "\n", "\r", "\n\r"}) {
    // The second line of a.txt is empty on purpose. When reading returns to that file, the next
    // bytes are a line end, which at the start of a file would be dropped but here must come back
    // as an empty line.
    HANDLE a = Open(Write("a.txt", "a1" + end + end + "a3" + end));
    HANDLE b = Open(Write("b.txt", "b1" + end + "b2" + end));
    // One read-ahead serves both handles, as when an included file interrupts the file that names
    // it.
    PddReadAhead readAhead{};
    ResetReadAhead(&readAhead);
    char line[64];
    std::vector<std::string> got;
    auto read = [&](HANDLE file) {
      const int n = ReadDescriptionLine(&readAhead, line, sizeof(line), file);
      got.push_back(n > 0 ? std::string(line, static_cast<size_t>(n)) : Bracketed(n));
    };
    // The reads alternate so that each file is left and resumed in the middle. The last two stay
    // on a.txt to reach a3 and then the end, shown as "<0>".
    read(a);
    read(b);
    read(a);
    read(b);
    read(a);
    read(a);
    EXPECT_EQ(got, (std::vector<std::string>{"a1\r\n", "b1\r\n", "\r\n", "b2\r\n", "a3\r\n", "<0>"}))
        << "line end " << (end == "\r\n" ? "CRLF" : end == "\n" ? "LF" : end == "\r" ? "CR" : "LFCR");
    CloseHandle(a);
    CloseHandle(b);
  }
}

// The prefix must match from the first character and in case, up to and including the colon. What
// follows the colon is not looked at, so "*PDD-KVN:" alone passes.
TEST_F(PddreadTest, HeaderPrefix) {
  struct Case {
    const char* line;
    bool header;
  } cases[] = {
      {"*PDD-KVN: 1.0\r\n", true}, {"*PDD-KVN:", true},        {"*PDD-Corvinal: 2\r\n", true},
      {"*pdd-kvn: 1.0", false},    {" *PDD-KVN: 1.0", false},  {"*PDD-KVN 1.0", false},
      {"*PDD-KV", false},          {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDescriptionHeader(c.line), c.header) << c.line;
  EXPECT_FALSE(IsDescriptionHeader(nullptr));
}

TEST_F(PddreadTest, FirstLineDecidesTheFile) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    int result;
    int line;  // of the report, for code 2
  } cases[] = {
      {"*PDD-KVN: 1.0\r\n*Throughput: 9\r\n", kPddOk, 0},
      {"*PDD-KVN:", kPddOk, 0},
      {"\r\n*PDD-KVN: 1.0\r\n", kPddOk, 0},
      {"*pdd-kvn: 1.0\r\n", kPddErrorHeader, 1},
      {" *PDD-KVN: 1.0\r\n", kPddErrorHeader, 1},
      {"", kPddErrorHeader, 0},
      {"\0*PDD-KVN: 1.0\r\n"s, kPddErrorHeader, 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    // The cases share one parse state and one error list, so the list is emptied to count this
    // case's reports alone.
    errors_.clear();
    const std::string number = std::to_string(index++);
    const std::string path = Write("h" + number + ".pdd", c.bytes);
    EXPECT_EQ(Parse(path), c.result) << c.bytes;
    if (c.result == kPddOk) {
      EXPECT_TRUE(errors_.empty()) << c.bytes;
    } else {
      ASSERT_EQ(errors_.size(), 1u) << c.bytes;
      EXPECT_EQ(errors_[0].code, kPddErrorHeader);
      EXPECT_EQ(errors_[0].source, "pddread");
      EXPECT_EQ(errors_[0].message,
                "Invalid PDD File (" + path + " at line " + std::to_string(c.line) + ").\n");
    }
  }
}

TEST_F(PddreadTest, MissingFileIsCodeFour) {
  const std::string path = folder_ + "/NONE.PDD";
  // Here the missing file is the one being parsed, so the open error is also the result. A missing
  // Include: file is merely reported.
  EXPECT_EQ(Parse(path), kPddErrorOpen);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, kPddErrorOpen);
  EXPECT_EQ(errors_[0].file, path);
  EXPECT_EQ(errors_[0].message, "Unable to open PDD File.\n");
}

TEST_F(PddreadTest, NoLineBufferIsCodeThree) {
  const std::string path = Write("m.pdd", "*PDD-KVN: 1.0\n");
  // The state is built by hand because the allocation failure has to be armed between
  // NewParseState, which must succeed, and the parse. Parse would do both in one go.
  handle_ = NewParseState(nullptr);
  state_ = static_cast<PddParseState*>(GlobalLock(handle_));
  state_->errorHook = Collect;
  state_->errorHookContext = &errors_;
  WinPlatTestFailAllocationAfter(0);
  path_ = Wide(path);
  EXPECT_EQ(ParseDescriptionFile(handle_, path_.c_str()), kPddErrorMemory);
  // Turned off before the checks, so that their own allocations go through.
  WinPlatTestFailAllocationAfter(-1);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, kPddErrorMemory);
  EXPECT_EQ(errors_[0].file, path);
  // A null handle gives the memory code as well. With no state there is no hook to call.
  EXPECT_EQ(ParseDescriptionFile(nullptr, path_.c_str()), kPddErrorMemory);
}

// Comments, lines without a star and unknown keywords are skipped; blanks
// after the star are not part of the keyword; an error names its line. The
// same lines with every kind of line end give the same state.
TEST_F(PddreadTest, KeywordLinesWithEveryLineEnd) {
  const std::vector<std::string> lines = {
      "*PDD-KVN: 1.0",
      "*% *PlugIn: COMMENT.DLL",
      "PlugIn: NOSTAR.DLL",
      "*UnknownKeyword: 1",
      "*",
      "* \t PlugIn: MOD.DLL",
      "*PrinterLanguage: bogus",
      "",
      "*Throughput: 9",
  };
  int index = 0;
  for (const std::string end : {"\r\n", "\n", "\r", "\n\r"}) {
    std::string bytes;
    // The last line gets no line end, so *Throughput: 9 also shows that an unfinished last line is
    // still dispatched.
    for (size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + (i + 1 < lines.size() ? end : "");
    // A fresh state for each line end; otherwise MOD.DLL and 9 from the previous round would
    // satisfy the checks even if this round read nothing.
    if (handle_ != nullptr) {
      GlobalUnlock(handle_);
      DeleteParseState(handle_);
      handle_ = nullptr;
    }
    errors_.clear();
    const std::string number = std::to_string(index++);
    EXPECT_EQ(Parse(Write("k" + number + ".pdd", bytes)), kPddOk);
    EXPECT_EQ(Str(state_->moduleName), "MOD.DLL");
    EXPECT_EQ(state_->throughput, 9);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].code, kPddErrorLine);
    // Skipped lines count too: the header, the comment, the line without a star, the unknown
    // keyword, the bare star and *PlugIn come before it, which makes 7.
    EXPECT_EQ(errors_[0].line, 7);
    EXPECT_EQ(errors_[0].source, "pddparse");
  }
}

TEST_F(PddreadTest, ZeroByteEndsTheFile) {
  using namespace std::string_literals;
  EXPECT_EQ(Parse(Write("z.pdd", "*PDD-KVN: 1.0\n*PlugIn: A.DLL\n\0*Throughput: 9\n"s)), kPddOk);
  EXPECT_EQ(Str(state_->moduleName), "A.DLL");
  // 6 is the value of a state whose file sets no throughput, so the line after the zero byte was
  // not read.
  EXPECT_EQ(state_->throughput, 6);
}

TEST_F(PddreadTest, OverlongLineIsAnErrorAtItsLine) {
  const std::string bytes = "*PDD-KVN: 1.0\r\n*Throughput: 8\r\n*PlugIn: " + std::string(1500, 'L') +
                            "\r\n*PlugIn: M.DLL\r\n*PrinterLanguage: bogus\r\n";
  EXPECT_EQ(Parse(Write("long.pdd", bytes)), kPddOk);
  // The module name comes from the line after the long one; no cut-off piece of the long name is
  // stored.
  EXPECT_EQ(Str(state_->moduleName), "M.DLL");
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_EQ(errors_[0].code, kPddErrorLine);
  EXPECT_EQ(errors_[0].line, 3);
  // The source tells the two reports apart: the reader rejects the long line itself, while the bad
  // value is rejected by the keyword's parser.
  EXPECT_EQ(errors_[0].source, "pddread");
  EXPECT_EQ(errors_[1].line, 5);
  EXPECT_EQ(errors_[1].source, "pddparse");
}

// Nested includes, relative to the including file's folder, bare and quoted:
// each file's errors name it and its line, and the including file's lines
// stay right after the include, whatever the line ends.
TEST_F(PddreadTest, NestedIncludes) {
  int index = 0;
  for (const std::string end : {"\r\n", "\n", "\r", "\n\r"}) {
    const std::string dir = "case" + std::to_string(index++);
    // two.pdd is named without a folder in sub/one.pdd and exists only under sub, so it is found
    // only if the name is taken relative to one.pdd and not to MAIN.PDD.
    const std::string two = Write(dir + "/sub/two.pdd", "*PDD-KVN: 1.0" + end + end +
                                                            "*PrinterLanguage: bad2" + end +
                                                            "*Product: \"TWO\"" + end);
    const std::string one = Write(dir + "/sub/one.pdd", "*PDD-KVN: 1.0" + end +
                                                            "*Include: \"two.pdd\"" + end +
                                                            "*PrinterLanguage: bad1" + end);
    const std::string main =
        Write(dir + "/MAIN.PDD", "*PDD-KVN: 1.0" + end + "*PlugIn: MAIN.DLL" + end + end +
                                     "*Include: sub/one.pdd" + end + end +
                                     "*PrinterLanguage: bad0" + end + "*Throughput: 3");
    if (handle_ != nullptr) {
      GlobalUnlock(handle_);
      DeleteParseState(handle_);
      handle_ = nullptr;
    }
    errors_.clear();
    EXPECT_EQ(Parse(main), kPddOk);
    EXPECT_EQ(Str(state_->moduleName), "MAIN.DLL");
    EXPECT_EQ(Str(state_->productText), "TWO");
    EXPECT_EQ(state_->throughput, 3);
    // After the includes, the depth and the current file name must be back at the outer file's
    // values, or later reports would name the wrong file.
    EXPECT_EQ(state_->includeDepth, 0);
    EXPECT_EQ(Narrow(state_->fileName), main);
    // The reports come innermost first, since an included file is read to its end before the next
    // line of the file that names it.
    ASSERT_EQ(errors_.size(), 3u);
    EXPECT_EQ(errors_[0].file, folder_ + "/" + dir + "/sub/two.pdd");
    EXPECT_EQ(errors_[0].line, 3);
    EXPECT_EQ(errors_[0].message, "Error in " + errors_[0].file + " at line 3\n");
    EXPECT_EQ(errors_[1].file, folder_ + "/" + dir + "/sub/one.pdd");
    EXPECT_EQ(errors_[1].line, 3);
    EXPECT_EQ(errors_[2].file, main);
    EXPECT_EQ(errors_[2].line, 6);
  }
}

TEST_F(PddreadTest, MissingIncludeIsReportedAndSkipped) {
  const std::string main = Write("MAIN.PDD",
                                 "*PDD-KVN: 1.0\n*Include: absent.pdd\n*PrinterLanguage: bad\n"
                                 "*Throughput: 4\n");
  // A failed include does not fail the parse: the lines after it are still read and the result
  // stays kPddOk.
  EXPECT_EQ(Parse(main), kPddOk);
  EXPECT_EQ(state_->throughput, 4);
  ASSERT_EQ(errors_.size(), 2u);
  // The failure is reported at the Include: line that named the file.
  EXPECT_EQ(errors_[0].code, kPddErrorOpen);
  EXPECT_EQ(errors_[0].file, main);
  EXPECT_EQ(errors_[0].line, 2);
  EXPECT_EQ(errors_[1].code, kPddErrorLine);
  EXPECT_EQ(errors_[1].file, main);
  EXPECT_EQ(errors_[1].line, 3);
}

TEST_F(PddreadTest, IncludesNestAtMostEightDeep) {
  // Files f0 to f9 are written, one more than can be read. Because f9 exists, its refusal is due
  // to the depth and gives a line error, not an open error.
  constexpr int kFiles = kPddMaxIncludeDepth + 2;
  for (int i = 0; i < kFiles; ++i) {
    const std::string self = std::to_string(i), next = std::to_string(i + 1);
    Write("f" + self + ".pdd",
          "*PDD-KVN: 1.0\n*InputSlot S" + self + ": x\n*Include: f" + next + ".pdd\n");
  }
  EXPECT_EQ(Parse(folder_ + "/f0.pdd"), kPddOk);
  // Each file adds one slot with its own name, so the count tells how many files were read: the
  // outer one plus one for each level of include.
  EXPECT_EQ(state_->inputSlots.count, kPddMaxIncludeDepth + 1);  // f0 to f8
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, kPddErrorLine);
  EXPECT_EQ(errors_[0].source, "pddread");
  EXPECT_EQ(errors_[0].file, folder_ + "/f8.pdd");
  EXPECT_EQ(errors_[0].line, 3);
}

TEST_F(PddreadTest, IncludeLineErrors) {
  const std::string main =
      Write("MAIN.PDD", "*PDD-KVN: 1.0\n*Include:\n*Include: \"\"\n*Include: " +
                            std::string(kPddIncludePathChars, 'p') + "\n*Include: " +
                            std::string(kPddIncludePathChars - 2 - folder_.size(), 'q') + "\n");
  EXPECT_EQ(Parse(main), kPddOk);
  ASSERT_EQ(errors_.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(errors_[i].code, kPddErrorLine);
    EXPECT_EQ(errors_[i].line, i + 2);
  }
  // The longest path that fits is tried (and is missing).
  EXPECT_EQ(errors_[3].code, kPddErrorOpen);
  EXPECT_EQ(errors_[3].file, main);
  EXPECT_EQ(errors_[3].line, 5);
}

TEST_F(PddreadTest, IncludeFanOutIsBounded) {
  // Four self-includes a line would read the file 4^8 times without a cap.
  const std::string main =
      Write("SELF.PDD", "*PDD-KVN: 1.0\n*Include: SELF.PDD\n*Include: SELF.PDD\n"
                        "*Include: SELF.PDD\n*Include: SELF.PDD\n*Throughput: 9\n");
  EXPECT_EQ(Parse(main), kPddOk);
  // The count covers the whole parse, not one level, and stops at the cap. Further includes are
  // refused with a line error, and the outer file is still read to its last line.
  EXPECT_EQ(state_->includeCount, kPddMaxIncludeFiles);
  EXPECT_EQ(state_->throughput, 9);
  ASSERT_FALSE(errors_.empty());
  // Refusals for depth and for the number of files share this code, so the check holds whichever
  // limit is met first.
  for (const auto& e : errors_) EXPECT_EQ(e.code, kPddErrorLine);
}

TEST_F(PddreadTest, MessageHoldsALongFileName) {
  std::string dir;
  while (dir.size() < 600) dir += std::string(60, 'd') + "/";
  // Ten folders of 61 characters with the slash give 610, well past a short fixed message buffer,
  // while each name stays within the usual limit for one path component.
  const std::string path = Write(dir + "M.PDD", "*PDD-KVN: 1.0\n*PrinterLanguage: bogus\n");
  EXPECT_EQ(Parse(path), kPddOk);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].message, "Error in " + path + " at line 2\n");
}

TEST_F(PddreadTest, ReportWithoutHookOrNameAnswersTheCode) {
  // The code comes back unchanged even with no state, so a caller can report and return in one
  // statement.
  EXPECT_EQ(ReportParseError(nullptr, kPddErrorHalftone, "pdd_ht", 1), kPddErrorHalftone);
  PddParseState state{};
  state.errorHook = Collect;
  state.errorHookContext = &errors_;
  EXPECT_EQ(ReportParseError(&state, kPddErrorLine, "pddparse", 1), kPddErrorLine);
  // With a hook but no file name, nothing is reported.
  EXPECT_TRUE(errors_.empty());
  state.fileName = u"X.PDD";
  state.lineNumber = 12;
  // The line in the report is the state's lineNumber, 12, and not the last argument, 77. The code
  // selects the wording of the message.
  EXPECT_EQ(ReportParseError(&state, kPddErrorHalftone, "pdd_ht", 77), kPddErrorHalftone);
  EXPECT_EQ(ReportParseError(&state, kPddErrorMemory, "pdd_ht", 78), kPddErrorMemory);
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_EQ(errors_[0].message, "Error parsing halftone in X.PDD at line 12\n");
  EXPECT_EQ(errors_[0].line, 12);
  EXPECT_EQ(errors_[0].source, "pdd_ht");
  EXPECT_EQ(errors_[1].message, "Memory Allocation Error (X.PDD at line 12).\n");
}

}  // namespace

namespace {

struct UnknownKeyword {
  std::string keyword;
  std::string file;
  int line;
};

// Hook for skipped keywords. The keyword and file name are copied, so the entries can be checked
// after the parse.
void CollectUnknown(const char* keyword, const WCHAR* fileName, int line, void* context) {
  static_cast<std::vector<UnknownKeyword>*>(context)->push_back({keyword, Narrow(fileName), line});
}

// The hook hears of every keyword line the reader skips, in the included
// file too, and the parse is the same without it.
TEST_F(PddreadTest, UnknownKeywordsReachTheirHookAndChangeNothing) {
  Write("MORE.PDD", "*PDD-KVN: 1.0\n*Frobnicate: yes\n*Zebra: 2\n");
  const std::string path = Write("MODEL.PDD",
                                 "*PDD-KVN: 1.0\n*Product: \"Hooked\"\n*% a comment\n"
                                 "*NoSuchKeyword\n*Include: MORE.PDD\n*FileVersion: \"1.5\"\n"
                                 "*Product:x\n");
  std::vector<UnknownKeyword> unknown;
  std::string withHook;
  // The hooked round runs first, because its result is what the round without a hook is compared
  // with.
  for (bool hooked : {true, false}) {
    if (handle_ != nullptr) {
      GlobalUnlock(handle_);
      DeleteParseState(handle_);
      handle_ = nullptr;
    }
    // Built by hand because the hook must be in place before the parse starts, and Parse would
    // create the state and run it at once.
    handle_ = NewParseState(nullptr);
    state_ = static_cast<PddParseState*>(GlobalLock(handle_));
    if (hooked) {
      state_->unknownKeywordHook = CollectUnknown;
      state_->unknownKeywordContext = &unknown;
    }
    path_ = Wide(path);
    ASSERT_EQ(ParseDescriptionFile(handle_, path_.c_str()), kPddOk);
    const std::string seen = Str(state_->productText) + "|" + Str(state_->versionText);
    if (hooked) withHook = seen;
    else EXPECT_EQ(seen, withHook);
  }
  EXPECT_EQ(withHook, "Hooked|1.5");
  // The comment line is not among the four. Entries come in reading order, so the two from
  // MORE.PDD stand between those of the outer file.
  ASSERT_EQ(unknown.size(), 4u);
  EXPECT_EQ(unknown[0].keyword, "NoSuchKeyword");
  EXPECT_EQ(unknown[0].line, 4);
  EXPECT_EQ(unknown[1].keyword, "Frobnicate:");
  EXPECT_EQ(unknown[1].file, folder_ + "/MORE.PDD");
  EXPECT_EQ(unknown[1].line, 2);
  EXPECT_EQ(unknown[2].keyword, "Zebra:");
  // A keyword runs up to the first blank and keeps its colon. "*Product:x" has no blank, so the
  // whole of it is the keyword, matches nothing, and leaves the product text at "Hooked".
  EXPECT_EQ(unknown[3].keyword, "Product:x");
  EXPECT_EQ(unknown[3].file, path);
  EXPECT_EQ(unknown[3].line, 7);
}

}  // namespace
