// The description queries on the sample model and on small descriptions
// made for one answer each. Expected values are worked out from the files:
// lengths are points x 10 (1/720 inch), ".land" areas are written with each
// pair turned, and areas are {x, y, right - x, bottom - y}.
#include "library/compiled/description_queries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "lifecycle/support/process_description.h"
#include "library/compiled/description_data.h"
#include "library/system/memblock.h"

// Packed record fields are compared by value: gtest binds references, and a
// packed field's address need not be aligned for its type.
#ifndef BYVAL
#define BYVAL(field) (static_cast<std::remove_cvref_t<decltype(field)>>(field))
#endif

namespace {

using desctest::DescriptionFile;
using desctest::ProcessDescription;

// Paper indices of the sample model, in the order the file first names them
// (DefaultPageSize names A4 before any PageSize line).
enum SamplePaper {
  kA4 = 0,
  kLetter = 1,
  kLegal = 2,
  kA3 = 6,
  kUserDefined = 11,  // the custom page size's alias
  kCustom = 12,       // made by CustomPageSize
  kCustomPrint = 13,
  kCustomCover = 14,
  kPaperCount = 15,
};

DriverDevmode NewRecord() {
  DriverDevmode record{};
  record.Public.dmOrientation = 1;
  std::memcpy(record.ModelName, "Sample Office 6000", 18);
  return record;
}

class SampleQueries : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(description_.compiled()); }
  ProcessDescription description_;
  DriverDevmode record_ = NewRecord();
};

struct Area {
  LONG width = -1, height = -1, printableWidth = -1, printableHeight = -1, x = -1, y = -1;
  bool operator==(const Area&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Area& a) {
  return out << "{" << a.width << ", " << a.height << ", " << a.printableWidth << ", "
             << a.printableHeight << ", " << a.x << ", " << a.y << "}";
}

Area AreaOf(DriverDevmode* record, int paper, int orientation, int* answer = nullptr) {
  Area a;
  const int result = GetPaperArea(record, paper, &a.width, &a.height, &a.printableWidth,
                                  &a.printableHeight, &a.x, &a.y, orientation);
  if (answer != nullptr) *answer = result;
  return a;
}

TEST_F(SampleQueries, HeaderValues) {
  EXPECT_EQ(GetPrinterFontCount(&record_), 80);
  // The sample names no watermark font type: the settings choose.
  EXPECT_EQ(GetWatermarkDownloadMode(&record_), -1);
  // From the included COMMON.PDD.
  EXPECT_EQ(GetWatermarkThreshold(&record_), 160);
  record_.FontMode = 4;
  EXPECT_EQ(GetPrinterFontCount(&record_), 0);
}

TEST_F(SampleQueries, PaperAreasInBothOrientationsAndFullBleed) {
  struct Row {
    int paper;
    int orientation;
    DWORD featureFlags;
    Area expected;
  };
  const Row rows[] = {
      // Letter 612 x 792, area "12 12 600 780", full bleed the whole sheet.
      {kLetter, 1, 0, {6120, 7920, 5880, 7680, 120, 120}},
      // Letter.land "12 14.4 780 597.6" turned: x 144, y 120, right 5976, bottom 7800.
      {kLetter, 2, 0, {6120, 7920, 5832, 7680, 144, 120}},
      {kLetter, 1, 0x2000000, {6120, 7920, 6120, 7920, 0, 0}},
      {kLetter, 2, 0x2000000, {6120, 7920, 6120, 7920, 0, 0}},
      // Legal 612 x 1008, area "12 12 600 996" for both orientations.
      {kLegal, 2, 0, {6120, 10080, 5880, 9840, 120, 120}},
      // A4 595.3 x 841.9, area "12 12 583.3 829.9"; A4.land "18 12 830 577" turned.
      {kA4, 1, 0, {5953, 8419, 5713, 8179, 120, 120}},
      {kA4, 2, 0, {5953, 8419, 5650, 8120, 120, 180}},
      // Any orientation other than 2 is portrait.
      {kA4, 0, 0, {5953, 8419, 5713, 8179, 120, 120}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "paper " << row.paper << " orientation " << row.orientation
                                    << " flags " << row.featureFlags);
    record_.FeatureFlags = row.featureFlags;
    int answer = 0;
    EXPECT_EQ(AreaOf(&record_, row.paper, row.orientation, &answer), row.expected);
    EXPECT_EQ(answer, 1);
  }
}

TEST_F(SampleQueries, PaperAreaOutputsAreOptionalAndIndexChecked) {
  LONG height = 0;
  EXPECT_EQ(GetPaperArea(&record_, kA3, nullptr, &height, nullptr, nullptr, nullptr, nullptr, 1), 1);
  EXPECT_EQ(height, 11906);
  for (int bad : {-1, int{kPaperCount}, 1000}) {
    Area untouched;
    int answer = -1;
    EXPECT_EQ(AreaOf(&record_, bad, 1, &answer), untouched) << bad;
    EXPECT_EQ(answer, 0) << bad;
  }
}

TEST_F(SampleQueries, CustomPaperTakesTheRecordsSizeAndFillsItWhenZero) {
  // Zero sizes are set from the paper's own record (the default custom size
  // 612 x 792); the margins are CustomPageMargins' 12 points on every side.
  EXPECT_EQ(AreaOf(&record_, kCustom, 1), (Area{6120, 7920, 5880, 7680, 120, 120}));
  EXPECT_EQ(BYVAL(record_.CustomWidth), 6120);
  EXPECT_EQ(BYVAL(record_.CustomHeight), 7920);
  // Set sizes are answered as they are; the alias counts as the custom paper.
  record_.CustomWidth = 5000;
  record_.CustomHeight = 6000;
  EXPECT_EQ(AreaOf(&record_, kUserDefined, 2), (Area{5000, 6000, 4760, 5760, 120, 120}));
  // Full bleed: CustomPageMargins' last four numbers are 0.
  record_.FeatureFlags = 0x2000000;
  EXPECT_EQ(AreaOf(&record_, kCustom, 1), (Area{5000, 6000, 5000, 6000, 0, 0}));
}

TEST_F(SampleQueries, PagePixelsFromTheTableAndComputed) {
  struct Row {
    int paper;
    int resolution;  // 0: 600 dpi, 1: 1200 dpi, 2: 1200 x 600 dpi
    int orientation;
    LONG width, height;
  };
  const Row rows[] = {
      // "PagePixels Letter: 1200dpi 9800 12800": both orientations, turned for landscape.
      {kLetter, 1, 1, 9800, 12800},
      {kLetter, 1, 2, 12800, 9800},
      // "PagePixels A4.port: 600dpi 4760 6815" and "A4.land: 1200x600dpi 6766 9416".
      {kA4, 0, 1, 4760, 6815},
      {kA4, 2, 2, 6766, 9416},
      // Entries the compiler computed: printable 5880 x 7680 at 600 dpi.
      {kLetter, 0, 1, 4900, 6400},
      // Printable 5713 x 8179 at 1200 x 600 dpi: 9521, 6815.
      {kA4, 2, 1, 9521, 6815},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "paper " << row.paper << " resolution " << row.resolution
                                    << " orientation " << row.orientation);
    record_.ResolutionIndex = static_cast<WORD>(row.resolution);
    LONG width = -1, height = -1;
    EXPECT_EQ(GetPagePixelSize(&record_, row.paper, &width, &height, row.orientation), 1);
    EXPECT_EQ(width, row.width);
    EXPECT_EQ(height, row.height);
  }
}

TEST_F(SampleQueries, PagePixelsOfTheCustomPaperAreComputed) {
  record_.CustomWidth = 6120;
  record_.CustomHeight = 7920;
  record_.ResolutionIndex = 2;  // 1200 x 600 dpi
  LONG width = 0, height = 0;
  // (6120 - 240) x 1200 / 720 and (7920 - 240) x 600 / 720.
  EXPECT_EQ(GetPagePixelSize(&record_, kCustom, &width, &height, 1), 1);
  EXPECT_EQ(width, 9800);
  EXPECT_EQ(height, 6400);
  // Landscape swaps the custom sizes before the margins come off.
  EXPECT_EQ(GetPagePixelSize(&record_, kUserDefined, &width, &height, 2), 1);
  EXPECT_EQ(width, 12800);
  EXPECT_EQ(height, 4900);
  // A resolution the model doesn't have, a negative paper, no outputs.
  record_.ResolutionIndex = 3;
  EXPECT_EQ(GetPagePixelSize(&record_, kCustom, &width, &height, 1), 0);
  EXPECT_EQ(GetPagePixelSize(&record_, kLetter, &width, &height, 1), 0);
  record_.ResolutionIndex = 0;
  EXPECT_EQ(GetPagePixelSize(&record_, -1, &width, &height, 1), 0);
  EXPECT_EQ(GetPagePixelSize(&record_, kLetter, nullptr, nullptr, 1), 0);
}

TEST_F(SampleQueries, ComputedPagePixelsUseTheLandscapeRecordWhenAsked) {
  BddHeader* record = LockDescriptionData(description_.block());
  ASSERT_NE(record, nullptr);
  record_.ResolutionIndex = 1;  // 1200 dpi
  LONG width = 0, height = 0;
  // Letter's landscape printable area 5832 x 7680.
  EXPECT_EQ(ComputePagePixels(&record_, kLetter, record, &width, &height, false, true), 1);
  EXPECT_EQ(width, 9720);
  EXPECT_EQ(height, 12800);
  EXPECT_EQ(ComputePagePixels(&record_, kLetter, record, &width, &height, false, false), 1);
  EXPECT_EQ(width, 9800);
  EXPECT_EQ(height, 12800);
  EXPECT_EQ(ComputePagePixels(&record_, kPaperCount, record, &width, &height, false, false), 0);
  UnlockDescriptionData(description_.block());
}

TEST_F(SampleQueries, FindPaperBySizeInTenthsOfAMillimetre) {
  struct Row {
    int width, height, tolerance;
    int expected;
  };
  const Row rows[] = {
      {2100, 2970, 0, kA4},  // 5953 x 254 / 720 = 2100, 8419 x 254 / 720 = 2970
      {2159, 2794, 0, kLetter},
      {2101, 2970, 0, -1},
      {2101, 2970, 1, kA4},
      {2098, 2972, 2, kA4},  // bounds included
      {2097, 2970, 2, -1},
      {2970, 4200, 0, kA3},
      // Only the print size's paper has 588 x 768: it is not the custom page.
      {2074, 2709, 0, kCustomPrint},
      {2201, 2794, 0, kCustomCover},
      {100, 100, 5, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FindPaperBySize(&record_, row.width, row.height, row.tolerance), row.expected)
        << row.width << " x " << row.height << " +- " << row.tolerance;
  }
}

TEST_F(SampleQueries, FindPaperBySizeSkipsTheCustomPaperAndItsAlias) {
  // The custom paper and its alias are 612 x 792 like Letter; with Letter's
  // width changed in place, nothing of that size is left.
  BddHeader* record = LockDescriptionData(description_.block());
  ASSERT_NE(record, nullptr);
  const BddArray& papers = record->Arrays[BddArrayIndex::PaperRecords];
  auto* data = static_cast<uint8_t*>(GlobalLock(papers.Handle));
  ASSERT_NE(data, nullptr);
  const int32_t changed = 1000;
  std::memcpy(data + kLetter * sizeof(PaperRecord), &changed, sizeof changed);  // portrait width
  GlobalUnlock(papers.Handle);
  UnlockDescriptionData(description_.block());
  EXPECT_EQ(FindPaperBySize(&record_, 2159, 2794, 0), -1);
}

TEST_F(SampleQueries, PaperFeedsIdsAndCustomTest) {
  EXPECT_EQ(GetPaperFeed(&record_, kLetter), 1);  // LongEdge
  EXPECT_EQ(GetPaperFeed(&record_, kLegal), 0);   // ShortEdge
  EXPECT_EQ(GetPaperFeed(&record_, kA4), 1);
  EXPECT_EQ(GetPaperFeed(&record_, kPaperCount), 0);
  EXPECT_EQ(GetPaperFeed(&record_, -1), 0);

  EXPECT_EQ(GetPaperId(&record_, kLetter), 2);
  EXPECT_EQ(GetPaperId(&record_, kCustom), 256);
  EXPECT_EQ(GetPaperId(&record_, kUserDefined), 257);
  EXPECT_EQ(GetPaperId(&record_, kPaperCount), 0);
  EXPECT_EQ(FindPaperIndex(&record_, 2), kLetter);
  EXPECT_EQ(FindPaperIndex(&record_, 256), kCustom);
  EXPECT_EQ(FindPaperIndex(&record_, 0x10000 + 2), kLetter);  // compared as 16-bit values
  EXPECT_EQ(FindPaperIndex(&record_, 999), 0);

  EXPECT_EQ(IsCustomPaperIndex(&record_, kCustom), 1);
  EXPECT_EQ(IsCustomPaperIndex(&record_, kUserDefined), 1);
  EXPECT_EQ(IsCustomPaperIndex(&record_, kCustomPrint), 0);
  EXPECT_EQ(IsCustomPaperIndex(&record_, kLetter), 0);
  EXPECT_EQ(IsCustomPaperIndex(&record_, -1), 0);
}

TEST_F(SampleQueries, PaperValueTextAndInteger) {
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(GetPaperValue(&record_, kLetter, buffer, 10), 0);  // "LETTER" has no number
  EXPECT_STREQ(buffer, "LETTER");
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(GetPaperValue(&record_, kLetter, buffer, 3), 0);
  EXPECT_EQ(std::string(buffer, 5), std::string("LET\0x", 5));  // capacity + 1 bytes
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(GetPaperValue(&record_, kPaperCount, buffer, 10), 0);
  EXPECT_EQ(buffer[0], 'x');  // untouched
  EXPECT_EQ(GetPaperValue(&record_, kA3, nullptr, 0), 0);
}

TEST_F(SampleQueries, PaperMarginsOfTheThreeCustomBlocks) {
  struct Row {
    int kind;
    DWORD flags;
    LONG expected;  // the same on every side in the sample
  };
  const Row rows[] = {{0, 0, 120}, {0, 0x2000000, 0}, {1, 0, 60},
                      {2, 0, 120}, {2, 0x2000000, 0}, {7, 0, 120}};
  for (const Row& row : rows) {
    record_.FeatureFlags = row.flags;
    LONG left = -1, top = -1, right = -1, bottom = -1;
    EXPECT_EQ(GetPaperMargins(&record_, row.kind, &left, &top, &right, &bottom), 1);
    EXPECT_EQ(std::vector<LONG>({left, top, right, bottom}), std::vector<LONG>(4, row.expected))
        << "kind " << row.kind << " flags " << row.flags;
  }
  EXPECT_EQ(GetPaperMargins(&record_, 1, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(SampleQueries, SlotsAndBins) {
  const int slotValues[] = {1, 3, 5, 2, 7};  // Auto, Upper, Lower, Manual, HCI3000
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GetInputSlotValue(&record_, i), slotValues[i]) << i;
  EXPECT_EQ(GetInputSlotValue(&record_, 5), 0);

  // FaceDown, FaceUp (Reverse), Stapler (FromTop), Offset (FromBottom).
  const int binValues[] = {1, 2, 3, 4};
  const int reverse[] = {0, 1, 0, 0};
  const int fromBottom[] = {0, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(GetOutputBinValue(&record_, i), binValues[i]) << i;
    EXPECT_EQ(IsBinReverseOrder(&record_, i), reverse[i]) << i;
    EXPECT_EQ(IsBinStapleFromBottom(&record_, i), fromBottom[i]) << i;
  }
  for (int bad : {-1, 4}) {
    EXPECT_EQ(GetOutputBinValue(&record_, bad), 0);
    EXPECT_EQ(IsBinReverseOrder(&record_, bad), 0);
    EXPECT_EQ(IsBinStapleFromBottom(&record_, bad), 0);
  }
}

TEST_F(SampleQueries, ModuleNameVersionAndOrientationTexts) {
  WCHAR module[65];
  EXPECT_EQ(GetJobProcessorModuleName(&record_, module), 12);  // PlugIn: MELSKOqe.DLL
  EXPECT_EQ(std::u16string(module), u"MELSKOqe.DLL");
  EXPECT_EQ(GetJobProcessorModuleName(&record_, nullptr), 0);

  char version[41];
  std::memset(version, 'x', sizeof version);
  EXPECT_EQ(GetDescriptionVersion(&record_, version), 40);
  EXPECT_STREQ(version, "2.10");

  char text[64];
  EXPECT_EQ(FormatOrientationPJL(&record_, text, sizeof text), 8);
  EXPECT_STREQ(text, "Portrait");
  record_.Public.dmOrientation = 2;
  // The text ends at its "\n".
  EXPECT_EQ(FormatOrientationPJL(&record_, text, sizeof text), 9);
  EXPECT_STREQ(text, "Landscape");
  EXPECT_EQ(FormatOrientationPJL(&record_, text, 5), 4);
  EXPECT_STREQ(text, "Land");
  record_.Public.dmOrientation = 3;
  std::strcpy(text, "kept");
  EXPECT_EQ(FormatOrientationPJL(&record_, text, sizeof text), 0);
  EXPECT_STREQ(text, "kept");
}

TEST_F(SampleQueries, InsertSheetPrefixAndCodes) {
  char text[64];
  EXPECT_EQ(GetPageSetPrefix(&record_, text, sizeof text), 1);
  EXPECT_STREQ(text, "SO6000PAGESET Insertion = ");
  EXPECT_EQ(GetPageSetPrefix(&record_, text, 7), 1);
  EXPECT_STREQ(text, "SO6000");
  EXPECT_EQ(GetPageSetPrefix(&record_, text, 0), 0);

  struct Row {
    int type;
    const char* code;  // null: answers 0
  };
  const Row rows[] = {
      {0, "00"},   // NormalPage: the default code
      {1, "01"},   // BlankFrontCover
      {2, "02"},   // BlankBackCover
      {5, "01"},   // DblBlankFrontCover: default
      {13, "21"},  // DuplexFrontCover
      {14, "22"},  // DuplexBackCover
      {17, "F1"},  // BlankDummy: the file's code replaces the default E1
      {18, nullptr},
      {-1, nullptr},
  };
  for (const Row& row : rows) {
    std::strcpy(text, "kept");
    EXPECT_EQ(GetInsertSheetCode(&record_, row.type, text, sizeof text), row.code ? 1 : 0)
        << row.type;
    EXPECT_STREQ(text, row.code ? row.code : "kept") << row.type;
  }
  EXPECT_EQ(GetInsertSheetCode(&record_, 13, text, 2), 1);
  EXPECT_STREQ(text, "2");
}

TEST_F(SampleQueries, EnvironmentValues) {
  record_.DescriptionHandle = description_.block();
  struct Row {
    const char* key;
    const char* value;  // null: no entry
  };
  const Row rows[] = {
      {"FontCacheSize", "2048"}, {"WMarkThreshhold", "160"}, {"PageLayout", "130"},
      {"PrinterMemory", "512"},  {"printermemory", nullptr}, {"PrinterMemor", nullptr},
      {"", nullptr},
  };
  for (const Row& row : rows) {
    char* value = GetEnvironmentValue(&record_, row.key);
    if (row.value == nullptr) {
      EXPECT_EQ(value, nullptr) << row.key;
    } else {
      ASSERT_NE(value, nullptr) << row.key;
      EXPECT_STREQ(value, row.value);
    }
    FreeEnvironmentValue(value);
  }
  FreeEnvironmentValue(nullptr);
  EXPECT_EQ(GetEnvironmentValue(&record_, nullptr), nullptr);
}

TEST_F(SampleQueries, EnvironmentValueReadsTheAttachedDescriptionAsItIs) {
  // Without making the description current: a record attached to nothing
  // gets nothing.
  record_.DescriptionHandle = nullptr;
  EXPECT_EQ(GetEnvironmentValue(&record_, "PrinterMemory"), nullptr);
  // A block too small for a record is not read as one.
  HGLOBAL small = GlobalAlloc(GHND, 64);
  record_.DescriptionHandle = small;
  EXPECT_EQ(GetEnvironmentValue(&record_, "PrinterMemory"), nullptr);
  GlobalFree(small);
}

TEST_F(SampleQueries, PaperDisplayTexts) {
  WCHAR text[32];
  EXPECT_EQ(GetPaperDisplayText(description_.block(), kA4, text, 32), 15);
  EXPECT_EQ(std::u16string(text), u"A4 210 x 297 mm");
  EXPECT_EQ(GetPaperDisplayText(description_.block(), kA4, text, 3), 2);
  EXPECT_EQ(std::u16string(text), u"A4");
  EXPECT_EQ(GetPaperDisplayText(description_.block(), kPaperCount, text, 32), -1);
  EXPECT_EQ(GetPaperDisplayText(nullptr, 0, text, 32), -1);
  EXPECT_EQ(GetPaperDisplayText(description_.block(), 0, text, 0), -1);
}

// ---- small descriptions for single answers ----

class SmallDescription : public ::testing::Test {
 protected:
  void Load(const std::string& body) {
    description_.reset();  // before the next one takes the process block
    file_ = std::make_unique<DescriptionFile>(body);
    description_ = std::make_unique<ProcessDescription>(file_->path());
    ASSERT_TRUE(description_->compiled());
  }
  void TearDown() override {
    description_.reset();
    file_.reset();
  }
  std::unique_ptr<DescriptionFile> file_;
  std::unique_ptr<ProcessDescription> description_;
  DriverDevmode record_ = NewRecord();
};

TEST_F(SmallDescription, WatermarkThresholdDefaults) {
  const std::pair<const char*, int> rows[] = {
      {"*Environment WMarkThreshhold: 200\r\n", 200},
      {"*Environment WMarkThreshhold: 0\r\n", 999},
      {"*Environment WMarkThreshhold: dark\r\n", 999},
      {"*Environment WMarkThreshhold: 75%\r\n", 75},
      {"*Environment Other: 5\r\n", 999},
  };
  for (const auto& [line, expected] : rows) {
    Load(desctest::MinimalDescription("M") + line);
    EXPECT_EQ(GetWatermarkThreshold(&record_), expected) << line;
  }
}

TEST_F(SmallDescription, ModuleNameDefaultAndCut) {
  Load(desctest::MinimalDescription("M"));
  WCHAR module[65];
  EXPECT_EQ(GetJobProcessorModuleName(&record_, module), 12);
  EXPECT_EQ(std::u16string(module), u"MELSKOqe.DLL");

  Load(desctest::MinimalDescription("M") + "*PlugIn: SO6000PL.DLL\r\n");
  EXPECT_EQ(GetJobProcessorModuleName(&record_, module), 12);
  EXPECT_EQ(std::u16string(module), u"SO6000PL.DLL");

  const std::string longName(70, 'N');
  Load(desctest::MinimalDescription("M") + "*PlugIn: " + longName + "\r\n");
  EXPECT_EQ(GetJobProcessorModuleName(&record_, module), 64);
  EXPECT_EQ(std::u16string(module), std::u16string(64, u'N'));
}

TEST_F(SmallDescription, DefaultModuleNameNeedsThirteenCharacters) {
  WCHAR name[13];
  EXPECT_EQ(GetDefaultJobProcessorModuleName(name, 12), 0);
  EXPECT_EQ(GetDefaultJobProcessorModuleName(nullptr, 13), 0);
  EXPECT_EQ(GetDefaultJobProcessorModuleName(name, 13), 12);
  EXPECT_EQ(std::u16string(name), u"MELSKOqe.DLL");
}

TEST_F(SmallDescription, VersionTextIsCutToForty) {
  const std::string version = "1234567890123456789012345678901234567890ABCDEF";
  Load(desctest::MinimalDescription("M") + "*FileVersion: \"" + version + "\"\r\n");
  char text[41];
  EXPECT_EQ(GetDescriptionVersion(&record_, text), 40);
  EXPECT_EQ(std::string(text), version.substr(0, 40));
  Load(desctest::MinimalDescription("M"));
  EXPECT_EQ(GetDescriptionVersion(&record_, text), 0);
}

TEST_F(SmallDescription, ValueIntegersFeedsAndMarginOrder) {
  Load(
      "*Product: \"M\"\r\n"
      "*Resolution 600dpi/600 dpi: \"600\"\r\n"
      "*PageSize Odd/Odd: \"-12abc\"\r\n"
      "*PaperDimension Odd: \"100 200\"\r\n"
      "*ImageableArea Odd: \"1 1 99 199\"\r\n"
      "*PaperFeed Odd: Sideways\r\n"
      "*CustomPageSize Custom/Custom: \"72 72 720 720\"\r\n"
      "*DefaultCustomPageSize: 300 400\r\n"
      "*CustomPageMargins: 1 2 3 4 5 6 7 8\r\n"
      "*InputSlot Auto/Auto: 42nd\r\n");
  char text[16];
  EXPECT_EQ(GetPaperValue(&record_, 0, text, 15), -12);
  EXPECT_STREQ(text, "-12abc");
  EXPECT_EQ(GetPaperFeed(&record_, 0), -1);  // a word the parser doesn't know
  EXPECT_EQ(GetInputSlotValue(&record_, 0), 42);
  // The description gives left, top, right, bottom.
  LONG left = 0, top = 0, right = 0, bottom = 0;
  EXPECT_EQ(GetPaperMargins(&record_, 0, &left, &top, &right, &bottom), 1);
  EXPECT_EQ(std::vector<LONG>({left, top, right, bottom}), std::vector<LONG>({10, 20, 30, 40}));
  record_.FeatureFlags = 0x2000000;
  EXPECT_EQ(GetPaperMargins(&record_, 0, &left, &top, &right, &bottom), 1);
  EXPECT_EQ(std::vector<LONG>({left, top, right, bottom}), std::vector<LONG>({50, 60, 70, 80}));
  // No custom cover or print size: those blocks copy the page block.
  EXPECT_EQ(GetPaperMargins(&record_, 2, &left, &top, &right, &bottom), 1);
  EXPECT_EQ(std::vector<LONG>({left, top, right, bottom}), std::vector<LONG>({50, 60, 70, 80}));
  // The custom paper's area: 3000 x 4000 less the margins.
  record_.FeatureFlags = 0;
  EXPECT_EQ(AreaOf(&record_, 1, 1), (Area{3000, 4000, 2960, 3940, 10, 20}));
}

TEST_F(SmallDescription, FirstOfTwoEnvironmentEntriesOfOneName) {
  Load(desctest::MinimalDescription("M") +
       "*Environment Key: first\r\n"
       "*Environment Kez: second\r\n");
  // The parser keeps one entry a name; give the second the first's name.
  BddHeader* record = LockDescriptionData(description_->block());
  ASSERT_NE(record, nullptr);
  BddArray& names = record->Arrays[BddArrayIndex::EnvironmentNames];
  ASSERT_EQ(BYVAL(names.Count), 2);
  auto* data = static_cast<uint8_t*>(GlobalLock(names.Handle));
  ASSERT_NE(data, nullptr);
  const char16_t y = u'y';
  std::memcpy(data + names.ElementSize + 2 * sizeof(char16_t), &y, sizeof y);
  GlobalUnlock(names.Handle);
  UnlockDescriptionData(description_->block());

  record_.DescriptionHandle = description_->block();
  char* value = GetEnvironmentValue(&record_, "Key");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "first");
  FreeEnvironmentValue(value);
  EXPECT_EQ(GetEnvironmentValue(&record_, "key"), nullptr);
  EXPECT_EQ(GetEnvironmentValue(&record_, "Kez"), nullptr);
}

// ---- without a description ----

int NoDescription(DriverDevmode*) { return 0; }

TEST(DescriptionQueriesDefaults, EveryQueryAnswersItsDefault) {
  InitDescriptionData();
  SetDescriptionCurrentFn(NoDescription);
  DriverDevmode record = NewRecord();
  LONG a = 7, b = 7;
  char text[64] = "kept";
  WCHAR wide[65] = u"kept";
  EXPECT_EQ(GetPrinterFontCount(&record), 0);
  EXPECT_EQ(GetWatermarkDownloadMode(&record), -1);
  EXPECT_EQ(GetWatermarkThreshold(&record), 999);
  EXPECT_EQ(GetJobProcessorModuleName(&record, wide), 0);
  EXPECT_EQ(std::u16string(wide), u"kept");
  EXPECT_EQ(GetOutputBinValue(&record, 0), 0);
  EXPECT_EQ(IsBinReverseOrder(&record, 0), 0);
  EXPECT_EQ(IsBinStapleFromBottom(&record, 0), 0);
  EXPECT_EQ(GetPaperFeed(&record, 0), 0);
  EXPECT_EQ(IsCustomPaperIndex(&record, 0), 0);
  EXPECT_EQ(FindPaperIndex(&record, 1), 0);
  EXPECT_EQ(GetPaperId(&record, 0), 0);
  EXPECT_EQ(GetPaperValue(&record, 0, text, 10), 0);
  EXPECT_EQ(GetInputSlotValue(&record, 0), 0);
  EXPECT_EQ(GetPaperArea(&record, 0, &a, &b, nullptr, nullptr, nullptr, nullptr, 1), 0);
  EXPECT_EQ(GetPagePixelSize(&record, 0, &a, &b, 1), 0);
  EXPECT_EQ(FindPaperBySize(&record, 2100, 2970, 10), -1);
  EXPECT_EQ(GetPaperMargins(&record, 0, &a, &b, nullptr, nullptr), 0);
  EXPECT_EQ(GetDescriptionVersion(&record, text), 0);
  EXPECT_EQ(FormatOrientationPJL(&record, text, sizeof text), 0);
  EXPECT_EQ(GetPageSetPrefix(&record, text, sizeof text), 0);
  EXPECT_EQ(GetInsertSheetCode(&record, 1, text, sizeof text), 0);
  EXPECT_EQ(GetEnvironmentValue(&record, "WMarkThreshhold"), nullptr);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 7);
  EXPECT_STREQ(text, "kept");
  // No settings record at all.
  EXPECT_EQ(GetPrinterFontCount(nullptr), 0);
  EXPECT_EQ(GetPaperArea(nullptr, 0, &a, &b, nullptr, nullptr, nullptr, nullptr, 1), 0);
  EXPECT_EQ(FindPaperBySize(nullptr, 2100, 2970, 10), -1);
  SetDescriptionCurrentFn(nullptr);
  ShutdownDescriptionData();
}

}  // namespace
