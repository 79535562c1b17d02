// The description keywords: the keyword table, the handlers of the keyword
// lines and the defaults each file starts from.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "description/support/parsed_description.h"
#include "library/description/pdd_state.h"
#include "support/temp_dir.h"
#include "winplat/testing.h"

namespace {

using pddtest::CollectError;
using pddtest::ReportedError;

// Builds the string from the stored length, so the comparison does not depend on a terminator
// after the text.
std::string Str(const PddText& text) {
  return std::string(text.text, static_cast<size_t>(text.length));
}

// Steps to the entry at a zero-based position, which lets a test check the order of a list. An
// index past the end gives null.
template <typename Entry>
Entry* At(const PddList<Entry>& list, int index) {
  Entry* e = list.head;
  for (int i = 0; e != nullptr && i < index; ++i) e = e->next;
  return e;
}

// Returns the first entry whose full name matches with exact case, or null. Callers that use the
// result at once rely on an earlier line having created the entry.
template <typename Entry>
Entry* Named(const PddList<Entry>& list, const std::string& name) {
  for (Entry* e = list.head; e != nullptr; e = e->next) {
    if (Str(e->name) == name) return e;
  }
  return nullptr;
}

// Flags that ApplyParseDefaults sets on a fresh state.
constexpr uint32_t kDefaultFlags = 0x800 | 0x1000 | 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x800000;

// A fresh parse state with the file defaults, fed one keyword line at a time
// the way the reader does: the tokenizer starts after the star and takes the
// keyword, then the keyword's handler runs.
class PddparseTest : public ::testing::Test {
 protected:
  // Puts in by hand what the reader would otherwise supply. Line number 7 is a fixed marker that
  // reported errors must repeat, since Run does not advance it. The hook context points at
  // errors_, so reports gather there for the whole test.
  void SetUp() override {
    handle_ = NewParseState(nullptr);
    ASSERT_NE(handle_, nullptr);
    state_ = static_cast<PddParseState*>(GlobalLock(handle_));
    state_->fileName = u"MODEL.PDD";
    state_->lineNumber = 7;
    state_->errorHook = CollectError;
    state_->errorHookContext = &errors_;
    ApplyParseDefaults(state_);
  }
  // The state is unlocked before it is deleted; entry pointers kept by a test end here.
  void TearDown() override {
    GlobalUnlock(handle_);
    DeleteParseState(handle_);
  }

  // The handler's answer, or -1 when the keyword is not in the table.
  int Run(const std::string& text) {
    // The line is copied into a writable buffer that ends in CR, LF and a zero byte, like a line
    // from a file. The text must start with its star.
    std::vector<char> line(text.begin(), text.end());
    for (char c : std::string("\r\n")) line.push_back(c);
    line.push_back('\0');
    state_->line = line.data();
    state_->tokenCursor = line.data() + 1;
    // The first token includes the colon when the keyword ends in one. A keyword followed by an
    // option name has none, as in "PageSize A4:". The handler then goes on from the cursor this
    // call left behind.
    const PddKeyword* row = FindKeyword(PddNextToken(state_, kPddWhiteSpace));
    const int answer = row != nullptr ? row->handler(state_) : -1;
    // The buffer dies with this call, so both pointers into it are cleared. Texts that tests read
    // afterwards must not depend on it.
    state_->line = nullptr;
    state_->tokenCursor = nullptr;
    return answer;
  }

  HGLOBAL handle_ = nullptr;
  PddParseState* state_ = nullptr;
  // Reports add up over all lines of a test and are not cleared between Run calls, so counts are
  // totals.
  std::vector<ReportedError> errors_;
};

// ---- the keyword table ----

constexpr const char* kAllKeywords[] = {
    "ApplyButtonInApps:", "ApplyButtonInPrinters:", "Collate:", "ColorDevice:", "ColorMap",
    "ColorSpace", "CustomCoverMargins:", "CustomCoverSize", "CustomDriverDither",
    "CustomPageAlias:", "CustomPageMargins:", "CustomPageSize", "CustomPrintMargins:",
    "CustomPrintSize", "DefaultColorMap:", "DefaultColorSpace:", "DefaultCustomCoverSize:",
    "DefaultCustomPageSize:", "DefaultCustomPrintSize:", "DefaultDithering:",
    "DefaultDownloadMethod:", "DefaultDriverDither:", "DefaultFontMapping:", "DefaultFontPitch:",
    "DefaultInputSlot:", "DefaultMediaType:", "DefaultOutputBin:", "DefaultPageSize:",
    "DefaultPrinterDither:", "DefaultResolution:", "DefaultWMarkFontType:", "Dithering:",
    "DownloadMethod:", "DriverDither:", "DuplexDevice:", "EnableTextClipping:", "Environment",
    "FileVersion:", "FillTraps:", "FontMapping:", "FullBleed:", "GeneralOptions",
    "GrayscaleMap:", "HideROMFonts:", "ImageableArea", "Include:", "InputSlot",
    "InsertSheetCode", "InsertSheetKey:", "LandscapeOrientation:", "LanguageLevel:",
    "LanguageVersion:", "LayoutOptions", "LockPaperBindmrgns:", "LockPaperBooklet:",
    "LockPaperFittosize:", "LockPaperNUP:", "LockPaperZoom:", "MediaType", "NumPrinterFonts:",
    "OneUpBinderOptions", "Orientation", "OutputBin", "PagePixels", "PageSize",
    "PageStackOrder", "PaperDimension", "PaperFeed", "PlugIn:", "Preview:", "PrinterDither",
    "PrinterLanguage:", "Product:", "RasterRotation:", "Resolution", "RestrictClientSettings:",
    "ScalingDevice:", "StapleDevice:", "StapleDirection", "StrokeTraps:", "Throughput:",
    "TranslationDevice:", "VRXRenderer:"};
// Fails the build if a name is added to or dropped from the list without changing the number.
static_assert(std::size(kAllKeywords) == 83);

TEST(PddparseTable, FindsEveryOneOfThe83Keywords) {
  // Collecting the row addresses shows that no two keywords end at the same row; comparing names
  // alone would not count the rows.
  std::set<const PddKeyword*> rows;
  for (const char* keyword : kAllKeywords) {
    const PddKeyword* row = FindKeyword(keyword);
    ASSERT_NE(row, nullptr) << keyword;
    EXPECT_STREQ(row->keyword, keyword);
    EXPECT_EQ(row->flag, 1);
    EXPECT_NE(row->handler, nullptr);
    rows.insert(row);
  }
  EXPECT_EQ(rows.size(), 83u);
}

// The misses cover wrong case, a colon missing or added, a shortened name, a longer name, and
// words that would sort before or after the table's entries. A lookup that compared just a prefix
// would accept some of them.
TEST(PddparseTable, MatchesExactlyAndCaseSensitively) {
  for (const char* miss : {"collate:", "COLLATE:", "Collate", "PageSize:", "DefaultPageSize",
                           "Include", "", "A", "Zzz", "ApplyButtonInApps", "VRXRenderer:x",
                           "PageSiz", "PageSizes"}) {
    EXPECT_EQ(FindKeyword(miss), nullptr) << '"' << miss << '"';
  }
  // A line without any token can hand the lookup a null pointer, which must give no row.
  EXPECT_EQ(FindKeyword(nullptr), nullptr);
}

// ---- defaults ----

TEST_F(PddparseTest, DefaultsOfAFreshFile) {
  // SetUp has already applied the defaults, so the fields are checked without running a line.
  EXPECT_EQ(state_->flags, kDefaultFlags);
  EXPECT_EQ(state_->languageId, 9);
  EXPECT_EQ(state_->nonEnglish, 0);
  EXPECT_EQ(state_->defaultFontPitch, 12);
  EXPECT_EQ(state_->throughput, 6);
  EXPECT_EQ(state_->printerFonts, 45);
  EXPECT_EQ(state_->watermarkFontType, -1);
  // Slots 2, 3 and 4 start at 1. The sub-option table further down shows them to be AutoRotate,
  // lockorient and UseBestFit.
  const int32_t layout[7] = {0, 0, 1, 1, 1, 0, 0};
  EXPECT_EQ(0, std::memcmp(state_->layoutOptions, layout, sizeof(layout)));
  // The combined value is zero exactly when all three options are zero.
  EXPECT_EQ(state_->binderOptions[0] | state_->binderOptions[1] | state_->binderOptions[2], 0);
  EXPECT_EQ(state_->generalOption, 0);
  EXPECT_EQ(Str(state_->insertSheetPrefix), "KVNPAGESET Insertion = ");

  // The pairs are listed in the order the defaults append them, and the loop checks by position.
  // Codes repeat, such as 01 for BlankFrontCover and DblBlankFrontCover, so an entry is identified
  // by its name and not by its code.
  const char* types[18][2] = {
      {"NormalPage", "00"},          {"BlankFrontCover", "01"},    {"BlankBackCover", "02"},
      {"Blank", "03"},               {"BlankFrontMagSort", "04"},  {"DblBlankFrontCover", "01"},
      {"DblBlankBackCover", "02"},   {"DblBlank", "03"},           {"DblBlankFrontMagSort", "04"},
      {"SimplexFrontCover", "11"},   {"SimplexBackCover", "12"},   {"SimplexPrinted", "13"},
      {"SimplexFrontMagSort", "14"}, {"DuplexFrontCover", "21"},   {"DuplexBackCover", "22"},
      {"DuplexPrinted", "23"},       {"DuplexFrontMagSort", "24"}, {"BlankDummy", "E1"}};
  ASSERT_EQ(state_->insertSheetCodes.count, 18);
  for (int i = 0; i < 18; ++i) {
    PddOptionEntry* entry = At(state_->insertSheetCodes, i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Str(entry->name), types[i][0]);
    EXPECT_EQ(Str(entry->value), types[i][1]);
  }
}

TEST_F(PddparseTest, DefaultsAppliedAgainResetOnlyTheirOwnValues) {
  // This is the opposite of a fresh state, so both the bits the defaults set and the bits they
  // clear become visible.
  state_->flags = 0xFFFFFFFFu & ~kDefaultFlags;  // every other bit set, the defaults' bits clear
  state_->throughput = 99;
  state_->layoutOptions[6] = 2;
  state_->languageWord = 0x8004;
  // Changes a default code first, so that the second round of defaults has something to restore.
  ASSERT_EQ(Run("*InsertSheetCode Blank: \"77\""), 0);
  ApplyParseDefaults(state_);
  // Two bits are cleared, those of LockPaperBindmrgns and FullBleed. The default bits are set
  // again, and the remaining bits keep their values.
  EXPECT_EQ(state_->flags, (0xFFFFFFFFu & ~(0x4000u | 0x1000000u)));
  EXPECT_EQ(state_->throughput, 6);
  EXPECT_EQ(state_->layoutOptions[6], 0);
  // The language word is not among the defaults, so a value from an earlier line survives.
  EXPECT_EQ(state_->languageWord, 0x8004);
  // The codes are found again by name and rewritten. Appending them a second time would have given
  // 36.
  EXPECT_EQ(state_->insertSheetCodes.count, 18);
  EXPECT_EQ(Str(Named(state_->insertSheetCodes, "Blank")->value), "03");
}

// ---- flag keywords ----

struct FlagCase {
  // The keyword with its colon but without the star, which the loop adds.
  const char* keyword;
  uint32_t bit;
};

// These keywords share one rule: the word true in any case sets the bit and a different word
// clears it.
TEST_F(PddparseTest, TrueTestFlags) {
  const FlagCase cases[] = {
      {"ApplyButtonInApps:", 0x1},       {"ApplyButtonInPrinters:", 0x2},
      {"EnableTextClipping:", 0x8},      {"DuplexDevice:", 0x10},
      {"Collate:", 0x20},                {"HideROMFonts:", 0x40},
      {"LockPaperBooklet:", 0x800},      {"LockPaperZoom:", 0x1000},
      {"LockPaperFittosize:", 0x2000},   {"LockPaperBindmrgns:", 0x4000},
      {"LockPaperNUP:", 0x8000},         {"StapleDevice:", 0x40000},
      {"RestrictClientSettings:", 0x800000}, {"FullBleed:", 0x1000000},
      {"Preview:", 0x2000000},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.keyword);
    const std::string keyword = std::string("*") + c.keyword;
    // Starting from no bits shows that the keyword sets its own bit and nothing else; starting
    // from all bits below shows the same for clearing.
    state_->flags = 0;
    EXPECT_EQ(Run(keyword + " tRUE"), 0);
    EXPECT_EQ(state_->flags, c.bit);
    state_->flags = 0xFFFFFFFFu;
    EXPECT_EQ(Run(keyword + "\tYes"), 0);  // any other word is false
    EXPECT_EQ(state_->flags, ~c.bit);
    // A missing word is an error and not a false value. It leaves the flags as the previous line
    // set them.
    EXPECT_EQ(Run(keyword), kPddErrorLine);  // no word
    EXPECT_EQ(state_->flags, ~c.bit);
  }
}

// Unlike the true-or-false keywords, these have their own words and their own reaction to an
// unknown one. The scaling and translation keywords treat it as "not Driver" and clear the bit.
// The trap, dithering and orientation keywords report an error and keep the flags.
TEST_F(PddparseTest, WordFlags) {
  struct Case {
    const char* line;
    uint32_t before;
    int answer;
    uint32_t after;
  };
  // Accepted words of FillTraps, RasterRotation and StrokeTraps also set the shared bit 0x400000,
  // whichever side they name. So "Printer" turns 0x80000 into 0x400000, while a refused word does
  // not set it. Dithering collects bits, 0x80 for Printer and 0x100 for Driver, and Both gives
  // 0x180.
  const Case cases[] = {
      {"*ScalingDevice: Driver", 0, 0, 0x10000},
      {"*ScalingDevice: driver", 0x10000, 0, 0},  // exact case only
      {"*ScalingDevice: Printer", 0x10000, 0, 0},
      {"*TranslationDevice: Driver", 0, 0, 0x20000},
      {"*TranslationDevice: DRIVER", 0x20000, 0, 0},
      {"*FillTraps: Driver", 0, 0, 0x80000 | 0x400000},
      {"*FillTraps: \"Printer\"", 0x80000, 0, 0x400000},
      {"*FillTraps: Both", 0, kPddErrorLine, 0},
      {"*RasterRotation: Driver", 0, 0, 0x100000 | 0x400000},
      {"*RasterRotation: Printer", 0x100000, 0, 0x400000},
      {"*StrokeTraps: Driver", 0, 0, 0x200000 | 0x400000},
      {"*StrokeTraps: Printer", 0x200000 | 0x80000, 0, 0x400000 | 0x80000},
      {"*Dithering: Printer", 0, 0, 0x80},
      {"*Dithering: Driver", 0x80, 0, 0x180},  // Printer then Driver keeps both
      {"*Dithering: Both", 0, 0, 0x180},
      {"*Dithering: None", 0x180, kPddErrorLine, 0x180},
      {"*DefaultDithering: Printer", 0, 0, 0x200},
      {"*DefaultDithering: Driver", 0x200, 0, 0},
      {"*DefaultDithering: Host", 0x200, kPddErrorLine, 0x200},
      {"*LandscapeOrientation: Minus90", 0, 0, 0x4},
      {"*LandscapeOrientation: Plus90", 0x4, 0, 0},
      {"*LandscapeOrientation: Any", 0x4, 0, 0},
      {"*LandscapeOrientation: Minus180", 0x4, kPddErrorLine, 0x4},
      {"*ScalingDevice:", 0x10000, kPddErrorLine, 0x10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The starting flags are chosen per row, so each row stands alone and a bit that must be kept
    // or cleared is present beforehand.
    state_->flags = c.before;
    EXPECT_EQ(Run(c.line), c.answer);
    EXPECT_EQ(state_->flags, c.after);
  }
}

// The report carries the line number from the state, the handler's own error code and the source
// name. A good line adds no report, so the count stays at one.
TEST_F(PddparseTest, ErrorsAreReportedWithCodeOneFromPddparse) {
  EXPECT_EQ(Run("*Dithering: Sometimes"), kPddErrorLine);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].code, kPddErrorLine);
  EXPECT_EQ(errors_[0].line, 7);
  EXPECT_EQ(errors_[0].source, "pddparse");
  EXPECT_EQ(Run("*Dithering: Both"), 0);
  EXPECT_EQ(errors_.size(), 1u);
}

// ---- languages ----

TEST_F(PddparseTest, PrinterLanguageAndLanguageLevel) {
  struct Case {
    const char* language;  // null: no PrinterLanguage: line
    const char* level;
    // Values such as 77 and 55 are markers: finding them unchanged shows that the line stored
    // nothing.
    int32_t before;
    int32_t languageWord;
    int answer;
  };
  // The word joins a language number with extra bits. For pcl6 with xlc21 it is 4 + 0x8000 +
  // 0x2000 = 0xA004, and with xl21 the 0x8000 is missing. A level unknown to its language is not
  // an error: gdi with 2x2 answers 0 and leaves the word alone.
  const Case cases[] = {
      {nullptr, "xlc", 77, 77, kPddErrorLine},  // LanguageLevel before PrinterLanguage
      {"pcl5", "5c", 0, 0x8001, 0},      {"PCL5", "5EC", 0, 0x8002, 0},
      {"pcl5", "5e", 0, 2, 0},           {"pcl6", "6c", 0, 0x8004, 0},
      {"pclxl", "XLC", 0, 0x8004, 0},    {"pcl6", "xlc20", 0, 0x8004, 0},
      {"pcl6", "xlc21", 0, 0xA004, 0},   {"pcl6", "xlc30", 0, 0x9004, 0},
      {"pcl6", "xl21", 0, 0x2004, 0},    {"pcl6", "xl30", 0, 0x1004, 0},
      {"pcl6", "2", 0, 4, 0},            {"gdi", "1x1", 0, 8, 0},
      {"gdi", "3x1", 0, 0x8008, 0},      {"gdi", "1x8", 0, 0x8008, 0},
      {"gdi", "3x8", 0, 0x8008, 0},      {"gdi", "1X24", 0, 0x8008, 0},
      {"gdi", "2x2", 55, 55, 0},         {"ps", "ps3c", 0, 0x8010, 0},
      {"PS", "ps3", 0, 16, 0},           {"ps", "ps2", 55, 55, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language ? c.language : "-") + " " + c.level);
    // The language is reset for each row; otherwise the row without a PrinterLanguage line would
    // use the one left by an earlier row.
    state_->printerLanguage = 0;
    state_->languageWord = c.before;
    if (c.language != nullptr) {
      ASSERT_EQ(Run(std::string("*PrinterLanguage: ") + c.language), 0);
    }
    EXPECT_EQ(Run(std::string("*LanguageLevel: ") + c.level), c.answer);
    EXPECT_EQ(state_->languageWord, c.languageWord);
  }
  struct LanguageCase {
    const char* word;
    int32_t language;
  };
  // Names match in any case, and pcl6 and pclxl mean the same language number.
  for (const LanguageCase& c : std::initializer_list<LanguageCase>{
           {"pcl5", 1}, {"pcl6", 4}, {"PclXL", 4}, {"GDI", 8}, {"ps", 16}}) {
    state_->printerLanguage = 0;
    EXPECT_EQ(Run(std::string("*PrinterLanguage: ") + c.word), 0);
    EXPECT_EQ(state_->printerLanguage, c.language) << c.word;
  }
  // An unknown language is an error and keeps the 16 that the last row stored.
  EXPECT_EQ(Run("*PrinterLanguage: pcl"), kPddErrorLine);
  EXPECT_EQ(state_->printerLanguage, 16);
}

// The rows share one state and their order matters. English clears both the non-English marker and
// flag 0x400, which German had set. The two refused words come after Portuguese, so they must
// still show its number 22. "Span" shows that the beginning of a name is not enough.
TEST_F(PddparseTest, LanguageVersion) {
  struct Case {
    const char* word;
    int answer;
    uint8_t id;
    uint8_t nonEnglish;
    uint32_t flag;
  };
  const Case cases[] = {
      {"German", 0, 7, 1, 0x400},   {"English", 0, 9, 0, 0},     {"czech", 0, 5, 1, 0x400},
      {"SWEDISH", 0, 29, 1, 0x400}, {"Danish", 0, 6, 1, 0x400},  {"Portuguese", 0, 22, 1, 0x400},
      {"Klingon", kPddErrorLine, 22, 1, 0x400},  // unchanged
      {"Span", kPddErrorLine, 22, 1, 0x400},     // full length only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Run(std::string("*LanguageVersion: ") + c.word), c.answer);
    EXPECT_EQ(state_->languageId, c.id);
    EXPECT_EQ(state_->nonEnglish, c.nonEnglish);
    EXPECT_EQ(state_->flags & 0x400, c.flag);
  }
}

// ---- numbers ----

TEST_F(PddparseTest, Numbers) {
  struct Case {
    const char* line;
    // A pointer to the member lets one loop check fields of different keywords.
    int32_t PddParseState::*field;
    int32_t value;
  };
  // A printer font count that is not accepted falls back to 45 instead of keeping the previous
  // value: after 12 has been stored, the oversized number gives 45. It equals 2 to the 32nd plus
  // 12, so plain truncation would have passed as 12. Throughput takes signed numbers, reads a
  // plain word as 0 and stops at the 32-bit limits.
  const Case cases[] = {
      {"*NumPrinterFonts: 33", &PddParseState::printerFonts, 45},
      {"*NumPrinterFonts: 80", &PddParseState::printerFonts, 80},
      {"*NumPrinterFonts: 0", &PddParseState::printerFonts, 0},
      {"*NumPrinterFonts: 12fonts", &PddParseState::printerFonts, 12},
      {"*NumPrinterFonts: 4294967308", &PddParseState::printerFonts, 45},  // no wrap to 12
      {"*DefaultWMarkFontType: 2", &PddParseState::watermarkFontType, -1},
      {"*DefaultWMarkFontType: 1", &PddParseState::watermarkFontType, 1},
      {"*DefaultWMarkFontType: 0", &PddParseState::watermarkFontType, 0},
      {"*Throughput: 12", &PddParseState::throughput, 12},
      {"*Throughput: \"20\"", &PddParseState::throughput, 20},
      {"*Throughput: -5", &PddParseState::throughput, -5},
      {"*Throughput: ppm", &PddParseState::throughput, 0},
      {"*Throughput: 99999999999999999999", &PddParseState::throughput,
       std::numeric_limits<int32_t>::max()},
      {"*Throughput: -99999999999", &PddParseState::throughput,
       std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), 0);
    EXPECT_EQ(state_->*c.field, c.value);
  }
  EXPECT_EQ(Run("*DefaultFontPitch: 10"), 0);
  EXPECT_EQ(state_->defaultFontPitch, 10);
  // 266 is 256 + 10, so the stored byte is 10.
  EXPECT_EQ(Run("*DefaultFontPitch: 266"), 0);  // low 8 bits
  EXPECT_EQ(state_->defaultFontPitch, 10);
  // A missing number is an error here, unlike text that is no number. Throughput must still hold
  // the minimum from the last row of the table.
  EXPECT_EQ(Run("*DefaultFontPitch:"), kPddErrorLine);
  EXPECT_EQ(Run("*Throughput:"), kPddErrorLine);
  EXPECT_EQ(state_->throughput, std::numeric_limits<int32_t>::min());
}

// The keyword stores one of two numbers, 3 for true and 1 for false, rather than a flag bit.
TEST_F(PddparseTest, ColorDevice) {
  EXPECT_EQ(Run("*ColorDevice: True"), 0);
  EXPECT_EQ(state_->colorDevice, 3);
  EXPECT_EQ(Run("*ColorDevice: False"), 0);
  EXPECT_EQ(state_->colorDevice, 1);
}

// ---- texts ----

TEST_F(PddparseTest, SingleTexts) {
  struct Case {
    const char* line;
    // A pointer to the text member, so that one loop serves keywords that write to different
    // fields.
    PddText PddParseState::*field;
    const char* text;
  };
  // PlugIn takes the first word, while InsertSheetKey takes the rest of the line with outer blanks
  // removed. Product reads the text inside the doubled quotes. An orientation text ends at a
  // backslash, so "Port\nrait", written with a real backslash, gives "Port". A missing closing
  // quote is accepted. Names other than Portrait, which matches in any case, go to the landscape
  // text.
  const Case cases[] = {
      {"*PlugIn: MODELUI.DLL trailing", &PddParseState::moduleName, "MODELUI.DLL"},
      {"*VRXRenderer: vrx64", &PddParseState::rendererName, "vrx64"},
      {"*FileVersion: \"2.10 beta\"", &PddParseState::versionText, "2.10 beta"},
      {"*FileVersion: 3.0", &PddParseState::versionText, "3.0"},
      {"*Product: \"\"Model 9000\" PCL XL", &PddParseState::productText, "Model 9000"},
      {"*InsertSheetKey: \"PAGESET = \"", &PddParseState::insertSheetPrefix, "PAGESET = "},
      {"*InsertSheetKey:   KEY: x  ", &PddParseState::insertSheetPrefix, "KEY: x"},
      {"*Orientation Portrait: \"Port\\nrait\"", &PddParseState::portraitText, "Port"},
      {"*Orientation portrait: \"Upright\"", &PddParseState::portraitText, "Upright"},
      {"*Orientation Landscape: \"Wide page\"", &PddParseState::landscapeText, "Wide page"},
      {"*Orientation Other: \"Sideways", &PddParseState::landscapeText, "Sideways"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), 0);
    EXPECT_EQ(Str(state_->*c.field), c.text);
  }
  // A missing text is refused, and so is an orientation text without quotes.
  for (const char* line : {"*PlugIn:", "*FileVersion:", "*InsertSheetKey:",
                           "*Orientation Portrait: bare", "*Orientation"}) {
    EXPECT_EQ(Run(line), kPddErrorLine) << line;
  }
  // The refused portrait line must not have replaced the last good text.
  EXPECT_EQ(Str(state_->portraitText), "Upright");
}

// A longer word is not an error; it is shortened. The length field must say 120 too, since readers
// take the text by its length.
TEST_F(PddparseTest, LongTextsAreCutTo120Bytes) {
  const std::string longName(200, 'n');
  EXPECT_EQ(Run("*PlugIn: " + longName), 0);
  EXPECT_EQ(state_->moduleName.length, 120);
  EXPECT_EQ(std::string(state_->moduleName.text, 120), longName.substr(0, 120));
}

// ---- option lists ----

TEST_F(PddparseTest, OptionsWithValues) {
  // An option line carries a name, an optional translation after the slash and a value after the
  // colon. The translation runs up to the colon and may contain blanks.
  EXPECT_EQ(Run("*ColorMap Vivid/Vivid colours: \"VIVID\""), 0);
  EXPECT_EQ(Run("*ColorSpace sRGB: RGB"), 0);
  EXPECT_EQ(Run("*PrinterDither Screen/Fine screen: 2"), 0);
  EXPECT_EQ(Run("*OutputBin Upper/Upper tray: UPPER more"), 0);
  EXPECT_EQ(Run("*InputSlot Tray1/Tray 1: TRAY1"), 0);
  EXPECT_EQ(Run("*InputSlot Manual"), 0);  // the word is optional
  // A media type has the word Type before its quoted value, and the value kept is the quoted text
  // alone.
  EXPECT_EQ(Run("*MediaType Plain/Plain paper: Type \"PLAIN PAPER\""), 0);
  EXPECT_EQ(Run("*Environment PageLayout: 48"), 0);

  struct Expect {
    PddOptionEntry* entry;
    const char* name;
    const char* translation;
    const char* value;
  };
  // A part that was not given reads as an empty text, as for the translation of sRGB and both
  // texts of Manual. The bare word UPPER ends at the blank, so "more" is dropped.
  const Expect expected[] = {
      {Named(state_->colorMaps, "Vivid"), "Vivid", "Vivid colours", "VIVID"},
      {Named(state_->colorSpaces, "sRGB"), "sRGB", "", "RGB"},
      {Named(state_->printerDithers, "Screen"), "Screen", "Fine screen", "2"},
      {Named(state_->outputBins, "Upper"), "Upper", "Upper tray", "UPPER"},
      {Named(state_->inputSlots, "Tray1"), "Tray1", "Tray 1", "TRAY1"},
      {Named(state_->inputSlots, "Manual"), "Manual", "", ""},
      {Named(state_->mediaTypes, "Plain"), "Plain", "Plain paper", "PLAIN PAPER"},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(e.entry, nullptr);
    EXPECT_EQ(Str(e.entry->translation), e.translation);
    EXPECT_EQ(Str(e.entry->value), e.value);
  }
  // Environment entries are of a type of their own, so they cannot go into the table above.
  PddEnvironmentEntry* env = Named(state_->environment, "PageLayout");
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(Str(env->value), "48");
  EXPECT_EQ(state_->inputSlots.count, 2);
}

// The entry is added before its value is read, so an error on the value leaves an entry with its
// name in the list. A caller cannot conclude from an error that the option is absent.
TEST_F(PddparseTest, MissingValuesFailButKeepTheEntry) {
  for (const char* line : {"*ColorMap Dull:", "*OutputBin Lower:", "*MediaType Thick: Type",
                           "*Environment General:"}) {
    EXPECT_EQ(Run(line), kPddErrorLine) << line;
  }
  EXPECT_NE(Named(state_->colorMaps, "Dull"), nullptr);
  EXPECT_NE(Named(state_->outputBins, "Lower"), nullptr);
  EXPECT_NE(Named(state_->mediaTypes, "Thick"), nullptr);
  EXPECT_NE(Named(state_->environment, "General"), nullptr);
  // Without a name there is nothing to add, so the list still holds just "Dull".
  EXPECT_EQ(Run("*ColorMap"), kPddErrorLine);
  EXPECT_EQ(state_->colorMaps.count, 1);
}

TEST_F(PddparseTest, DefaultWordOptions) {
  // "unknown" in any case is ignored
  for (const char* line : {"*DefaultInputSlot: unknown", "*DefaultMediaType: UNKNOWN",
                           "*DefaultOutputBin: Unknown", "*DefaultPageSize: uNKNOWN",
                           "*DefaultResolution: unknown"}) {
    EXPECT_EQ(Run(line), 0) << line;
  }
  // The word unknown must neither set a default nor create an option of that name in any of the
  // five lists.
  EXPECT_EQ(state_->defaultInputSlot, nullptr);
  EXPECT_EQ(state_->defaultMediaType, nullptr);
  EXPECT_EQ(state_->defaultOutputBin, nullptr);
  EXPECT_EQ(state_->defaultPageSize, nullptr);
  EXPECT_EQ(state_->defaultResolution, nullptr);
  EXPECT_EQ(state_->inputSlots.count + state_->mediaTypes.count + state_->outputBins.count +
                state_->pageSizes.count + state_->resolutions.count,
            0);

  // a default before its option creates the entry; the option line fills it in
  EXPECT_EQ(Run("*DefaultInputSlot: Tray2"), 0);
  EXPECT_EQ(Run("*InputSlot Tray2/Second tray: T2"), 0);
  ASSERT_EQ(state_->inputSlots.count, 1);
  // The default is a pointer to the list entry. The later option line has to fill that same entry
  // in; a second one would leave the default without translation and value.
  EXPECT_EQ(state_->defaultInputSlot, state_->inputSlots.head);
  EXPECT_EQ(Str(state_->defaultInputSlot->translation), "Second tray");
  EXPECT_EQ(Str(state_->defaultInputSlot->value), "T2");

  EXPECT_EQ(Run("*DefaultMediaType: Glossy"), 0);
  EXPECT_EQ(Run("*DefaultOutputBin: Top"), 0);
  EXPECT_EQ(Str(state_->defaultMediaType->name), "Glossy");
  EXPECT_EQ(Str(state_->defaultOutputBin->name), "Top");
  // An absent word is an error, in contrast to the word unknown.
  for (const char* line : {"*DefaultInputSlot:", "*DefaultPageSize:", "*DefaultResolution:"}) {
    EXPECT_EQ(Run(line), kPddErrorLine) << line;
  }
}

// Page sizes have their own entry type and list, so the order of default first and option second
// is checked for them separately.
TEST_F(PddparseTest, DefaultPageSizeBeforeItsPageSize) {
  EXPECT_EQ(Run("*DefaultPageSize: A4"), 0);
  ASSERT_NE(state_->defaultPageSize, nullptr);
  EXPECT_EQ(Run("*PageSize A4/A4 210 x 297 mm: \"PAPER A4\""), 0);
  ASSERT_EQ(state_->pageSizes.count, 1);
  EXPECT_EQ(state_->defaultPageSize, state_->pageSizes.head);
  EXPECT_EQ(Str(state_->defaultPageSize->translation), "A4 210 x 297 mm");
  EXPECT_EQ(Str(state_->defaultPageSize->value), "PAPER A4");
}

// The densities are read from the option's name, not from its value. A single number counts for
// both directions, so 600dpi gives 600 and 600, while 1200x600dpi gives 1200 and 600. The ending
// dpi may be missing, and so may the value.
TEST_F(PddparseTest, ResolutionDotsPerInch) {
  struct Case {
    const char* line;
    const char* name;
    int32_t x, y;
    const char* value;
  };
  const Case cases[] = {
      {"*Resolution 600dpi/Normal: \"RES600\"", "600dpi", 600, 600, "RES600"},
      {"*Resolution 1200x600dpi: \"HQ\"", "1200x600dpi", 1200, 600, "HQ"},
      {"*Resolution 300", "300", 300, 300, ""},
      {"*DefaultResolution: 2400x1200dpi", "2400x1200dpi", 2400, 1200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), 0);
    // The entry made by the DefaultResolution line goes through the same check, so a default named
    // before its option already has its densities.
    PddResolutionEntry* e = Named(state_->resolutions, c.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->xDpi, c.x);
    EXPECT_EQ(e->yDpi, c.y);
    EXPECT_EQ(Str(e->value), c.value);
  }
  EXPECT_EQ(Str(Named(state_->resolutions, "600dpi")->translation), "Normal");
  EXPECT_EQ(Str(state_->defaultResolution->name), "2400x1200dpi");
  EXPECT_EQ(state_->resolutions.count, 4);
}

// Each of these keywords has a fixed set of names. A name outside the set is reported as an error,
// yet its entry stays in the list, so later lines can still find it.
TEST_F(PddparseTest, NamedOptionsKeepEntriesOutsideTheirSet) {
  struct Case {
    const char* line;
    int answer;
  };
  const Case cases[] = {
      {"*FontMapping: ForceROM", 0},      {"*FontMapping: autoMatchHost", 0},
      {"*FontMapping: Bogus", kPddErrorLine}, {"*FontMapping: ForceRO", kPddErrorLine},
      {"*DownloadMethod: Outline", 0},    {"*DownloadMethod: Vector", kPddErrorLine},
      {"*DriverDither: MS_Fine", 0},      {"*DriverDither: Screen1", kPddErrorLine},
      {"*DriverDither: kvn_gray64", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.answer) << c.line;
  // Two accepted and two refused names make four entries. "ForceRO" has one of its own and is not
  // taken as short for ForceROM.
  EXPECT_EQ(state_->fontMappings.count, 4);
  EXPECT_NE(Named(state_->fontMappings, "Bogus"), nullptr);
  EXPECT_EQ(state_->downloadMethods.count, 2);
  EXPECT_EQ(state_->driverDithers.count, 3);
  EXPECT_NE(Named(state_->driverDithers, "Screen1"), nullptr);

  EXPECT_EQ(Run("*DefaultFontMapping: userSub"), 0);
  EXPECT_EQ(Str(state_->defaultFontMapping->name), "userSub");
  // The refused default still adds its name to the list, but the default itself stays at the last
  // accepted name.
  EXPECT_EQ(Run("*DefaultFontMapping: Other"), kPddErrorLine);
  EXPECT_EQ(Str(state_->defaultFontMapping->name), "userSub");
  EXPECT_NE(Named(state_->fontMappings, "Other"), nullptr);
  EXPECT_EQ(Run("*DefaultDownloadMethod: Bitmap"), 0);
  EXPECT_EQ(Str(state_->defaultDownloadMethod->name), "Bitmap");
  EXPECT_EQ(Run("*DefaultFontMapping:"), kPddErrorLine);
}

// The driver and printer dither defaults write to one pointer, so whichever line comes last
// decides which list it points into.
TEST_F(PddparseTest, TheSharedDefaultDither) {
  ASSERT_EQ(Run("*DriverDither: Screen1"), kPddErrorLine);  // a custom name, kept
  EXPECT_EQ(Run("*DefaultDriverDither: Screen1  "), 0);
  EXPECT_EQ(state_->defaultDither, Named(state_->driverDithers, "Screen1"));
  // A driver default must be a standard name or one already in the list. Screen2 is neither;
  // unlike a refused font mapping it is not added, which the count of 2 further down confirms.
  EXPECT_EQ(Run("*DefaultDriverDither: Screen2"), kPddErrorLine);
  EXPECT_EQ(state_->defaultDither, Named(state_->driverDithers, "Screen1"));
  EXPECT_EQ(Run("*DefaultDriverDither: MS_Coarse"), 0);  // standard: appended
  EXPECT_EQ(Str(state_->defaultDither->name), "MS_Coarse");
  EXPECT_EQ(state_->driverDithers.count, 2);
  // A printer dither default may be a new name: it is appended without an error, and the blank at
  // its end is not part of the name.
  EXPECT_EQ(Run("*DefaultPrinterDither: Halftone1 "), 0);  // the later line wins
  EXPECT_EQ(state_->defaultDither, Named(state_->printerDithers, "Halftone1"));
  EXPECT_EQ(Run("*DefaultDriverDither: Screen1"), 0);
  EXPECT_EQ(state_->defaultDither, Named(state_->driverDithers, "Screen1"));
  EXPECT_EQ(state_->printerDithers.count, 1);
}

// The two keywords share one 16-bit word attached to the output bin: 0x1 for reverse stacking and
// 0x2 for stapling from the bottom. The word is created when a bit first has to be set, so Normal
// on a new bin leaves the pointer null.
TEST_F(PddparseTest, OutputBinFlagWords) {
  EXPECT_EQ(Run("*PageStackOrder  Upper: Normal"), 0);
  PddOptionEntry* upper = Named(state_->outputBins, "Upper");
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(upper->attached, nullptr);
  EXPECT_EQ(Run("*PageStackOrder Upper: REVERSE"), 0);
  ASSERT_NE(upper->attached, nullptr);
  EXPECT_EQ(*static_cast<uint16_t*>(upper->attached), 0x1);
  EXPECT_EQ(state_->flags & 0x40000, 0u);

  // The bit is added to the existing one, giving 0x3. An accepted staple direction also sets the
  // flag that StapleDevice controls.
  EXPECT_EQ(Run("*StapleDirection Upper: fromBottom"), 0);
  EXPECT_EQ(*static_cast<uint16_t*>(upper->attached), 0x3);
  EXPECT_EQ(state_->flags & 0x40000, 0x40000u);
  EXPECT_EQ(Run("*StapleDirection Upper: FromTop"), 0);  // never cleared
  EXPECT_EQ(Run("*PageStackOrder Upper: Normal"), 0);
  EXPECT_EQ(*static_cast<uint16_t*>(upper->attached), 0x3);

  state_->flags = 0;
  // The refused word must not set the staple flag. The bin is still created, and the later lines
  // find it again, so the count is 2 with nothing attached.
  EXPECT_EQ(Run("*StapleDirection Lower: Sideways"), kPddErrorLine);
  EXPECT_EQ(state_->flags, 0u);
  EXPECT_EQ(Run("*PageStackOrder Lower: Backwards"), kPddErrorLine);
  EXPECT_EQ(Run("*PageStackOrder Lower:"), kPddErrorLine);
  EXPECT_EQ(state_->outputBins.count, 2);
  EXPECT_EQ(Named(state_->outputBins, "Lower")->attached, nullptr);
}

// The name must belong to a colour map already in the list; the keyword does not create one. The
// mark is a small block on the entry's attached pointer.
TEST_F(PddparseTest, GrayscaleMapMarksAnExistingColourMap) {
  EXPECT_EQ(Run("*GrayscaleMap: Mono"), kPddErrorLine);
  EXPECT_EQ(state_->colorMaps.count, 0);
  ASSERT_EQ(Run("*ColorMap Mono/Monochrome: MONO"), 0);
  EXPECT_EQ(Run("*GrayscaleMap: \"Mono\""), 0);
  PddOptionEntry* mono = Named(state_->colorMaps, "Mono");
  ASSERT_NE(mono->attached, nullptr);
  void* marker = mono->attached;
  EXPECT_EQ(*static_cast<uint16_t*>(marker), 1);
  // Marking the same map again keeps the existing block, so the entry does not lose the first one.
  EXPECT_EQ(Run("*GrayscaleMap: Mono"), 0);
  EXPECT_EQ(mono->attached, marker);
}

// An alias can refer to a page that so far exists just through a DefaultPageSize line. An unknown
// name is refused without adding a page or setting the alias.
TEST_F(PddparseTest, CustomPageAliasNamesAnExistingPageSize) {
  EXPECT_EQ(Run("*CustomPageAlias: Letter"), kPddErrorLine);
  EXPECT_EQ(state_->customPage.alias, nullptr);
  ASSERT_EQ(Run("*DefaultPageSize: Letter"), 0);
  EXPECT_EQ(Run("*CustomPageAlias: Letter   "), 0);
  EXPECT_EQ(state_->customPage.alias, state_->defaultPageSize);
}

// The default may come first here too: the option line completes the entry it created. The second
// half shows that a quoted name is accepted.
TEST_F(PddparseTest, DefaultColourMapAndSpace) {
  EXPECT_EQ(Run("*DefaultColorMap: Vivid"), 0);
  EXPECT_EQ(Run("*ColorMap Vivid/Vivid colours: V"), 0);
  EXPECT_EQ(state_->defaultColorMap, state_->colorMaps.head);
  EXPECT_EQ(state_->colorMaps.count, 1);
  EXPECT_EQ(Run("*DefaultColorSpace: \"sRGB\""), 0);
  EXPECT_EQ(Str(state_->defaultColorSpace->name), "sRGB");
}

// The list already holds the 18 default types, so a known name replaces its code in place. A name
// outside them is an error but is still appended, which makes 19. A missing code leaves the
// default 03.
TEST_F(PddparseTest, InsertSheetCodes) {
  EXPECT_EQ(Run("*InsertSheetCode DuplexPrinted: \"9Z\""), 0);
  EXPECT_EQ(Str(Named(state_->insertSheetCodes, "DuplexPrinted")->value), "9Z");
  EXPECT_EQ(Run("*InsertSheetCode Bogus: 77"), kPddErrorLine);
  EXPECT_NE(Named(state_->insertSheetCodes, "Bogus"), nullptr);
  EXPECT_EQ(Run("*InsertSheetCode Blank:"), kPddErrorLine);
  EXPECT_EQ(Str(Named(state_->insertSheetCodes, "Blank")->value), "03");
  EXPECT_EQ(state_->insertSheetCodes.count, 19);
}

TEST_F(PddparseTest, SubOptions) {
  struct Case {
    const char* line;
    int answer;
    // Points straight at the field the line should change, or at one a refused line must leave
    // alone.
    int32_t* slot;
    int32_t value;
  };
  int32_t* layout = state_->layoutOptions;
  int32_t* binder = state_->binderOptions;
  // The rows build on one another: after a refused line the slot must hold what an earlier row
  // stored. LayoutOrient has three states, 0 from the defaults, 1 for port and 2 for land. The
  // other values must fit their sub-option, so TRAILING suits CoverAlignment but not
  // CoverLocation. PrivateDuplex belongs to GeneralOptions and is refused elsewhere.
  const Case cases[] = {
      {"*LayoutOptions SubpgBinding: TRUE", 0, &layout[0], 1},
      {"*LayoutOptions Use270Rot/Rotate 270: true", 0, &layout[1], 1},
      {"*LayoutOptions   AutoRotate: FALSE", 0, &layout[2], 0},
      {"*LayoutOptions lockorient: False", 0, &layout[3], 0},
      {"*LayoutOptions UseBestFit: \"FALSE\"", 0, &layout[4], 0},
      {"*LayoutOptions ScaleDownToFit: TRUE", 0, &layout[5], 1},
      {"*LayoutOptions LayoutOrient: land", 0, &layout[6], 2},
      {"*LayoutOptions LayoutOrient: PORT", 0, &layout[6], 1},
      {"*LayoutOptions LayoutOrient: TRUE", kPddErrorLine, &layout[6], 1},
      {"*LayoutOptions AutoRotate: DOC", kPddErrorLine, &layout[2], 0},
      {"*LayoutOptions Spin: TRUE", kPddErrorLine, &layout[2], 0},
      {"*LayoutOptions AutoRotate:", kPddErrorLine, &layout[2], 0},
      {"*OneUpBinderOptions CoverLocation: LAST", 0, &binder[0], 1},
      {"*OneUpBinderOptions BindingEdge: Trailing", 0, &binder[1], 1},
      {"*OneUpBinderOptions CoverAlignment: TRAILING", 0, &binder[2], 1},
      {"*OneUpBinderOptions CoverAlignment: LEADING", 0, &binder[2], 0},
      {"*OneUpBinderOptions CoverLocation: TRAILING", kPddErrorLine, &binder[0], 1},
      {"*OneUpBinderOptions PrivateDuplex: TRUE", kPddErrorLine, &state_->generalOption, 0},
      {"*GeneralOptions PrivateDuplex: TRUE", 0, &state_->generalOption, 1},
      {"*GeneralOptions AutoRotate: FALSE", kPddErrorLine, &layout[2], 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), c.answer);
    EXPECT_EQ(*c.slot, c.value);
  }
}

TEST_F(PddparseTest, FailedAllocationsAreLineErrors) {
  // These two entries are made while memory is still available, so the later failures hit the
  // attached blocks and not the entries.
  ASSERT_EQ(Run("*ColorMap Mono: M"), 0);
  ASSERT_EQ(Run("*OutputBin Upper: U"), 0);
  // From here on allocations fail until the call with -1 ends it.
  WinPlatTestFailAllocationAfter(0);
  EXPECT_EQ(Run("*InputSlot Tray1: T1"), kPddErrorLine);
  EXPECT_EQ(Run("*GrayscaleMap: Mono"), kPddErrorLine);
  EXPECT_EQ(Run("*PageStackOrder Upper: Reverse"), kPddErrorLine);
  EXPECT_EQ(Run("*DefaultPageSize: A4"), kPddErrorLine);
  WinPlatTestFailAllocationAfter(-1);
  // A failed line must leave the lists and pointers as they were, with no half-made entry.
  EXPECT_EQ(state_->inputSlots.count, 0);
  EXPECT_EQ(state_->colorMaps.head->attached, nullptr);
  EXPECT_EQ(state_->outputBins.head->attached, nullptr);
  EXPECT_EQ(state_->defaultPageSize, nullptr);
  // The same line works once memory is available again, so the failure left nothing behind that
  // blocks a second try.
  EXPECT_EQ(Run("*GrayscaleMap: Mono"), 0);
  EXPECT_NE(state_->colorMaps.head->attached, nullptr);
}

// The state is created before the failure is switched on, so the limit counts just what the
// defaults allocate. Five allocations allow five codes, one for each entry.
TEST(PddparseDefaults, InsertCodesStopAtAFailedAllocation) {
  HGLOBAL handle = NewParseState(nullptr);
  ASSERT_NE(handle, nullptr);
  auto* state = static_cast<PddParseState*>(GlobalLock(handle));
  WinPlatTestFailAllocationAfter(5);
  ApplyParseDefaults(state);
  WinPlatTestFailAllocationAfter(-1);
  EXPECT_EQ(state->insertSheetCodes.count, 5);
  // The plain values do not depend on the codes and are set even though the list is incomplete.
  EXPECT_EQ(state->throughput, 6);
  ApplyParseDefaults(state);  // the rest is appended, the first five found again
  EXPECT_EQ(state->insertSheetCodes.count, 18);
  GlobalUnlock(handle);
  DeleteParseState(handle);
}

// ---- whole files ----

// Writes files into a fresh folder and parses the first through the reader.
class PddparseFile : public ::testing::Test {
 protected:
  // No defaults are applied here, unlike in the single-line fixture, because the reader does this
  // itself at the start of a file. The file name and line number also come from the reader.
  void SetUp() override {
    folder_ = drvtest::MakeTempDir("pddparse");
    ASSERT_FALSE(folder_.empty());
    handle_ = NewParseState(nullptr);
    ASSERT_NE(handle_, nullptr);
    state_ = static_cast<PddParseState*>(GlobalLock(handle_));
    state_->errorHook = CollectError;
    state_->errorHookContext = &errors_;
  }
  // Releases the state first and then removes the folder with the files written by the test.
  void TearDown() override {
    GlobalUnlock(handle_);
    DeleteParseState(handle_);
    std::filesystem::remove_all(folder_);
  }
  void Write(const std::string& name, const std::string& body) {
    // Binary mode keeps the line endings exactly as given. The stream is a temporary, so the file
    // is flushed and closed at the end of the statement, before Parse can open it.
    std::ofstream(folder_ + "/" + name, std::ios::binary) << body;
  }
  int Parse(const std::string& name) {
    const std::string path = folder_ + "/" + name;
    // Widens the path one byte per character, which is right for ASCII paths. The result is kept
    // in a member, so the pointer passed on stays good after the call.
    path_.assign(path.begin(), path.end());
    return ParseDescriptionFile(handle_, path_.c_str());
  }

  std::string folder_;
  std::u16string path_;
  HGLOBAL handle_ = nullptr;
  PddParseState* state_ = nullptr;
  std::vector<ReportedError> errors_;
};

// Including a file applies the defaults to the shared state again. What the outer file set before
// its Include line is lost where a default exists; lines after it count as usual, and what the
// included file sets stays.
TEST_F(PddparseFile, AnIncludedFileStartsFromTheDefaultsAgain) {
  Write("MODEL.PDD",
        "*PDD-KVN: 1.0\r\n"
        "*Throughput: 9\r\n"
        "*LockPaperZoom: False\r\n"
        "*FullBleed: True\r\n"
        "*Collate: True\r\n"
        "*InsertSheetCode Blank: \"77\"\r\n"
        "*Include: PART.PDD\r\n"
        "*NumPrinterFonts: 12\r\n");
  Write("PART.PDD",
        "*PDD-KVN: 1.0\r\n"
        "*DefaultFontPitch: 10\r\n");
  ASSERT_EQ(Parse("MODEL.PDD"), 0);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(state_->throughput, 6);
  // LockPaperZoom is set again and FullBleed is cleared, as both belong to the defaults. Collate
  // has no default, so its bit 0x20 remains.
  EXPECT_EQ(state_->flags, kDefaultFlags | 0x20);  // Collate kept, the defaults back
  EXPECT_EQ(Str(Named(state_->insertSheetCodes, "Blank")->value), "03");
  EXPECT_EQ(state_->insertSheetCodes.count, 18);
  EXPECT_EQ(state_->defaultFontPitch, 10);
  // The NumPrinterFonts line stands after the Include line, so reading has gone on in the outer
  // file and no later reset has touched the value.
  EXPECT_EQ(state_->printerFonts, 12);
}

// The lines end in a bare LF here, which the reader has to accept as well as CR LF.
TEST_F(PddparseFile, KeywordLinesOfAFile) {
  Write("MODEL.PDD",
        "*PDD-KVN: 1.0\n"
        "*% a comment\n"
        "*DefaultPageSize: A4\n"
        "*PageSize A4/A4 210 x 297 mm: \"A4\"\n"
        "*LanguageLevel: xlc\n"
        "*PrinterLanguage: pclxl\n"
        "*LanguageLevel: xlc\n"
        "*FontMapping: Nowhere\n"
        "*ScalingDevice: driver\n"
        "*NumPrinterFonts: 33\n");
  // Line errors do not stop the reading: the parse answers 0, and the lines after a bad one still
  // take effect.
  ASSERT_EQ(Parse("MODEL.PDD"), 0);
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_EQ(errors_[0].line, 5);  // LanguageLevel before PrinterLanguage
  EXPECT_EQ(errors_[1].line, 8);  // FontMapping outside the six
  for (const ReportedError& e : errors_) {
    EXPECT_EQ(e.code, kPddErrorLine);
    EXPECT_EQ(e.source, "pddparse");
  }
  EXPECT_EQ(state_->languageWord, 0x8004);
  EXPECT_NE(Named(state_->fontMappings, "Nowhere"), nullptr);
  // The defaults had set this bit; the word in lower case does not match Driver and clears it
  // without an error.
  EXPECT_EQ(state_->flags & 0x10000, 0u);
  EXPECT_EQ(state_->printerFonts, 45);
  ASSERT_EQ(state_->pageSizes.count, 1);
  EXPECT_EQ(state_->defaultPageSize, state_->pageSizes.head);
  EXPECT_EQ(Str(state_->defaultPageSize->translation), "A4 210 x 297 mm");
}

}  // namespace
