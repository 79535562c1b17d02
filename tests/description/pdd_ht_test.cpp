// Threshold matrices of CustomDriverDither, on the keyword line and on the
// lines after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "description/support/parsed_description.h"
#include "library/description/pdd_state.h"
#include "winplat/testing.h"

namespace {

using pddtest::ParsedDescription;
using pddtest::CollectError;
using pddtest::ReportedError;

// Gives null when no entry has the name, so a test can tell a missing entry from one without a
// matrix.
PddOptionEntry* Dither(const ParsedDescription& parsed, const std::string& name) {
  for (PddOptionEntry* e = parsed.state()->driverDithers.head; e != nullptr; e = e->next) {
    if (pddtest::EntryName(e->name) == name) return e;
  }
  return nullptr;
}

// The matrix as {height, width, cells...}; empty when none is attached.
std::vector<int> Matrix(const ParsedDescription& parsed, const std::string& name) {
  PddOptionEntry* e = Dither(parsed, name);
  if (e == nullptr || e->attached == nullptr) return {};
  auto* m = static_cast<PddMatrixRecord*>(e->attached);
  std::vector<int> out{m->height, m->width};
  for (int i = 0; i < m->width * m->height; ++i) out.push_back(m->cells[i]);
  return out;
}

// Height 4 and width 4, then the values 0 to 15 once apiece, so a cell that is skipped, repeated
// or shifted changes the result.
const std::vector<int> kSixteen = {4,  4,  0,  8,  2,  10, 12, 4,  14, 6,
                                   3,  11, 1,  9,  15, 7,  13, 5};
// An error line after the matrix shows whether its lines were counted.
constexpr const char* kProbe = "*ImageableArea A4: \"1\"\r\n";

TEST(PddHt, HexDigitsAndNumbers) {
  struct Case {
    const char* digits;
    uint32_t value;
    bool error;
  } cases[] = {
      {"FF", 0xFF, false},        {"ff", 0xFF, false},       {"1fF", 0x1FF, false},
      {"0", 0, false},            {"12345678", 0x12345678, false},
      {"FFFFFFFF", 0xFFFFFFFF, false},
      {"123456789", 0, true},     {"", 0, true},             {"1G", 0, true},
      {"-1", 0, true},            {"1 ", 0, true},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so the check fails unless ParseHexNumber
    // writes the flag on success as well as on failure.
    bool error = !c.error;
    EXPECT_EQ(ParseHexNumber(c.digits, &error), c.value) << c.digits;
    EXPECT_EQ(error, c.error) << c.digits;
  }
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('a'), 10);
  EXPECT_EQ(HexDigitValue('F'), 15);
  EXPECT_EQ(HexDigitValue('g'), -1);
  EXPECT_EQ(HexDigitValue('x'), -1);
}

TEST(PddHt, MatrixOnTheKeywordLine) {
  ParsedDescription d(
      "*CustomDriverDither Dots/Round dots: 4 4 0 8 2 10 12 4 14 6 3 11 1 9 15 7 13 5\r\n" +
      std::string(kProbe));
  ASSERT_EQ(d.result(), 0);
  EXPECT_EQ(Matrix(d, "Dots"), kSixteen);
  const PddOptionEntry* dots = Dither(d, "Dots");
  EXPECT_EQ(std::string(dots->translation.text, dots->translation.length), "Round dots");
  ASSERT_EQ(d.errors().size(), 1u);
  EXPECT_EQ(d.errors()[0].line, 3);
}

TEST(PddHt, MatrixOverFollowingLinesCountsThem) {
  struct Case {
    const char* what;
    std::string lines;
    int probeLine;
  } cases[] = {
      {"one row a line",
       "*CustomDriverDither Dots: 4 4\r\n0 8 2 10\r\n12 4 14 6\r\n3 11 1 9\r\n15 7 13 5\r\n", 7},
      {"sizes on their own lines, LF ends",
       "*CustomDriverDither Dots:\n4\n\t4 0 8 2 10 12 4 14 6\n3 11 1 9 15 7 13 5\n", 6},
      {"blank line inside, rest of last line ignored",
       "*CustomDriverDither Dots: 4 4 0 8 2 10\r\n\r\n12 4 14 6 3 11 1 9 15 7 13 5 99 98\r\n",
       5},
  };
  for (const Case& c : cases) {
    ParsedDescription d(c.lines + kProbe);
    EXPECT_EQ(Matrix(d, "Dots"), kSixteen) << c.what;
    ASSERT_EQ(d.errors().size(), 1u) << c.what;
    EXPECT_EQ(d.errors()[0].code, kPddErrorLine) << c.what;
    EXPECT_EQ(d.errors()[0].line, c.probeLine) << c.what;
  }
}

// Just the low byte of a cell is stored: 0x1FF becomes 255, 256 becomes 0 and -1 becomes 255, none
// of them an error.
TEST(PddHt, CellValuesKeepTheLowByte) {
  ParsedDescription d(
      "*CustomDriverDither Hex: 2 3 0xFF 255 0x1FF 0X0a 256 -1\r\n");
  ASSERT_TRUE(d.errors().empty());
  // Height 2, width 3.
  EXPECT_EQ(Matrix(d, "Hex"), (std::vector<int>{2, 3, 255, 255, 255, 10, 0, 255}));
}

TEST(PddHt, RejectedHexCellIsErrorFive) {
  const char* cells[] = {"0x123456789", "0x", "0xZZ"};
  for (const char* cell : cells) {
    ParsedDescription d(std::string("*CustomDriverDither Bad: 2 2 7 ") + cell + " 9 9\r\n" +
                        kProbe);
    ASSERT_EQ(d.errors().size(), 2u) << cell;
    EXPECT_EQ(d.errors()[0].code, kPddErrorHalftone) << cell;
    EXPECT_EQ(d.errors()[0].line, 2);
    EXPECT_EQ(d.errors()[0].source, "pdd_ht");
    EXPECT_EQ(d.errors()[1].line, 3);
    // The rejected cell stays 0 and nothing after it is read.
    EXPECT_EQ(Matrix(d, "Bad"), (std::vector<int>{2, 2, 7, 0, 0, 0})) << cell;
  }
}

TEST(PddHt, KeywordLineBeforeTheLastCellIsLost) {
  ParsedDescription d(
      "*CustomDriverDither Short: 4 4\r\n"
      "1 2 3 4 5 6 7 8 9 10\r\n"
      "*PaperFeed A4: LongEdge\r\n" +
      std::string(kProbe));
  ASSERT_EQ(d.errors().size(), 2u);
  EXPECT_EQ(d.errors()[0].code, kPddErrorHalftone);
  EXPECT_EQ(d.errors()[0].line, 4);
  EXPECT_EQ(d.errors()[1].line, 5);
  std::vector<int> expected{4, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Matrix(d, "Short"), expected);
  // The PaperFeed line was swallowed: it is A4's ImageableArea that appended A4.
  PddPageSizeEntry* a4 = d.state()->pageSizes.head;
  ASSERT_NE(a4, nullptr);
  EXPECT_EQ(a4->paperFeed, 0);
}

// The last line has no line end, yet its 3 is stored; the error is for the fourth cell, which
// stays 0.
TEST(PddHt, EndOfFileBeforeTheLastCell) {
  ParsedDescription d("*CustomDriverDither Short: 2 2 1 2\r\n3");
  ASSERT_EQ(d.result(), 0);
  ASSERT_EQ(d.errors().size(), 1u);
  EXPECT_EQ(d.errors()[0].code, kPddErrorHalftone);
  EXPECT_EQ(Matrix(d, "Short"), (std::vector<int>{2, 2, 1, 2, 3, 0}));
}

// A side must be 1 to 256 and, unlike a cell, is not cut to its low byte: 0x101 is refused as 257
// rather than taken as 1. The entry still joins the list, with no matrix attached.
TEST(PddHt, SidesOutOfRangeAreErrorOne) {
  const char* sizes[] = {"0 4", "4 0", "300 4", "4 257", "-4 4", "0x101 1"};
  for (const char* size : sizes) {
    ParsedDescription d(std::string("*CustomDriverDither Odd: ") + size + " 1 2 3 4\r\n");
    ASSERT_EQ(d.errors().size(), 1u) << size;
    EXPECT_EQ(d.errors()[0].code, kPddErrorLine) << size;
    EXPECT_EQ(d.errors()[0].source, "pdd_ht");
    ASSERT_NE(Dither(d, "Odd"), nullptr);
    EXPECT_EQ(Dither(d, "Odd")->attached, nullptr) << size;
  }
  // The largest side there is.
  std::string big = "*CustomDriverDither Big: 256 1";
  for (int i = 0; i < 256; ++i) {
    big += ' ';
    big += std::to_string(i);
  }
  ParsedDescription d(big + "\r\n");
  EXPECT_TRUE(d.errors().empty());
  std::vector<int> matrix = Matrix(d, "Big");
  ASSERT_EQ(matrix.size(), 258u);
  EXPECT_EQ(matrix[257], 255);
}

// The second line reuses the entry, so the count stays 1, and its matrix brings its own size, 1 by
// 2 in place of 1 by 1.
TEST(PddHt, LaterMatrixReplacesTheEarlierOne) {
  ParsedDescription d(
      "*CustomDriverDither Twice: 1 1 5\r\n"
      "*CustomDriverDither Twice: 1 2 6 7\r\n");
  ASSERT_TRUE(d.errors().empty());
  EXPECT_EQ(d.state()->driverDithers.count, 1);
  EXPECT_EQ(Matrix(d, "Twice"), (std::vector<int>{1, 2, 6, 7}));
}

TEST(PddHt, MissingNameIsErrorOne) {
  ParsedDescription d("*CustomDriverDither\r\n");
  ASSERT_EQ(d.errors().size(), 1u);
  EXPECT_EQ(d.errors()[0].code, kPddErrorLine);
  EXPECT_EQ(d.errors()[0].source, "pdd_ht");
  EXPECT_EQ(d.state()->driverDithers.head, nullptr);
}

TEST(PddHt, OverlongLineInsideTheMatrixIsErrorOne) {
  ParsedDescription d("*CustomDriverDither Long: 2 2 1\r\n" + std::string(1100, '7') +
                      "\r\n2 3 4\r\n" + kProbe);
  ASSERT_EQ(d.errors().size(), 2u);
  EXPECT_EQ(d.errors()[0].code, kPddErrorLine);
  EXPECT_EQ(d.errors()[0].line, 3);
  EXPECT_EQ(d.errors()[0].source, "pdd_ht");
  EXPECT_EQ(d.errors()[1].line, 5);
  EXPECT_EQ(Matrix(d, "Long"), (std::vector<int>{2, 2, 1, 0, 0, 0}));
}

TEST(PddHt, MatrixInAnIncludedFileReadsThatFile) {
  ParsedDescription d("*Include: MORE.PDD\r\n" + std::string(kProbe),
                      "*CustomDriverDither Inc: 2 2\r\n1 2\r\n3 4\r\n" + std::string(kProbe));
  EXPECT_EQ(Matrix(d, "Inc"), (std::vector<int>{2, 2, 1, 2, 3, 4}));
  ASSERT_EQ(d.errors().size(), 2u);
  EXPECT_EQ(d.errors()[0].line, 5);  // in MORE.PDD
  EXPECT_EQ(d.errors()[1].line, 3);  // back in MODEL.PDD
}

// Calls the handler directly instead of parsing a whole description, so that the allocation
// failure can be armed after the parse state exists and hit the matrix record alone.
TEST(PddHt, MatrixBlockThatCannotBeAllocatedIsErrorThree) {
  HGLOBAL handle = NewParseState(nullptr);
  ASSERT_NE(handle, nullptr);
  auto* state = static_cast<PddParseState*>(GlobalLock(handle));
  std::vector<ReportedError> errors;
  state->errorHook = CollectError;
  state->errorHookContext = &errors;
  state->fileName = u"hand.pdd";
  char line[] = "*CustomDriverDither Mem: 2 2 1 2 3 4\r\n";
  state->line = line;
  // No parser runs here to move the cursor, so it is set by hand past the keyword and its space,
  // at the name.
  state->tokenCursor = line + std::strlen("*CustomDriverDither ");
  WinPlatTestFailAllocationAfter(1);  // the entry, then no matrix record
  const int answer = HandleCustomDriverDither(state);
  WinPlatTestFailAllocationAfter(-1);
  EXPECT_EQ(answer, kPddErrorMemory);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, kPddErrorMemory);
  ASSERT_NE(state->driverDithers.head, nullptr);
  EXPECT_EQ(state->driverDithers.head->attached, nullptr);
  GlobalUnlock(handle);
  DeleteParseState(handle);
}

}  // namespace
