// The job header at the first page and the footers at the end of the
// document, as the printer receives them.
#include "jobproc/framing/job_header.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "library/compiled/bdd_format.h"
#include "library/compiled/description_data.h"
#include "support/job_printer.h"

namespace {

// The Universal Exit Language sequence of PJL. It opens the header and ends the document, so its
// position and number show where a job begins and ends.
const std::string kUel = "\x1B%-12345X";
const std::string kStartPageMarker = "StartPage";

// Fixes the settings that show up in the header, so that its text can be compared byte for byte.
// Tests change settings_ or the plug-in's answers first and then call FirstPage; Output returns
// what reached the printer.
class JobHeaderTest : public JobPrinterTest {
 protected:
  void SetUp() override {
    JobPrinterTest::SetUp();
    settings_->LanguageWord = 4;
    // The two resolutions differ so that the source of a number shows: the DPI comment, the
    // RESOLUTION line and the session units all expect 600, the value of dmYResolution.
    settings_->Public.dmYResolution = 600;
    settings_->Public.dmPrintQuality = 300;
    settings_->VersionMajor = 11;
    settings_->VersionMinor = 1;
    // The version line pads the build to four digits: 11, 1 and 39 print as 11.1.0039.
    settings_->VersionBuild = 39;
    // Five copies without collation are made page by page: PageCopies becomes 5 and no QTY line is
    // written.
    settings_->Public.dmCopies = 5;
    settings_->Public.dmCollate = 0;
  }
  // Starting the job writes no header yet; the StartPage record brings it out. A failed ASSERT in
  // here leaves just this helper and the calling test runs on, so later checks may fail as a
  // consequence.
  void FirstPage(const std::u16string& name = u"Letter") {
    StartJob(name);
    ASSERT_TRUE(Send(Record(kRecordStartPage, kStartPageMarker.data(), kStartPageMarker.size())));
  }
  // The session start at 600 units: 58 02 is 0x0258, 600 with the low byte first, given once for
  // each direction. The lengths 16 and 9 are passed because the literals contain zero bytes, at
  // which a plain C string would end.
  static std::string Session600() {
    return std::string("\xD1\x58\x02\x58\x02\xF8\x89\xC0\x00\xF8\x86\xC0\x03\xF8\x8F\x41", 16) +
           std::string("\xC0\x00\xF8\x88\xC0\x01\xF8\x82\x48", 9);
  }
};

TEST_F(JobHeaderTest, TheFirstPageWritesTheWholeHeaderInOrder) {
  FirstPage();
  const std::string expected = kUel + "@PJL\n" +
                               "@PJL COMMENT Stellavox PCL6 Driver Version 11.1.0039 on WinXP\n"
                               "@PJL COMMENT for P at 600 by 600 DPI\n"
                               "@PJL COMMENT Driver Release: 080609\n"
                               "@PJL COMMENT App Vers: jobproc_tests 3.14 \n"
                               "@PJL COMMENT Job Name: Letter\n"
                               "@PJL SET RESOLUTION=600\n"
                               "@PJL ENTER LANGUAGE=PCLXL\n"
                               ") HP-PCL XL;2;0;" +
                               std::string(kStreamHeaderComment) + Session600();
  // The page's side follows the header: its BeginPage starts with the
  // orientation.
  const std::string printed = Output();
  // Comparing the whole header as a prefix catches a missing, added or moved line. The output must
  // be longer, as the page's own bytes follow.
  ASSERT_GT(printed.size(), expected.size());
  EXPECT_EQ(printed.substr(0, expected.size()), expected);
  // The byte after C0 is the orientation's value. It is skipped here, since this test looks just
  // at where the page begins.
  EXPECT_EQ(printed.substr(expected.size(), 1), "\xC0");
  EXPECT_EQ(printed.substr(expected.size() + 2, 2), "\xF8\x28");
  EXPECT_EQ(Context()->PageCopies, 5);
  EXPECT_NE(Context()->JobState & kJobHeaderWritten, 0);
}

// A second snapshot, settings record and StartPage in the same job must not start another header.
TEST_F(JobHeaderTest, TheHeaderIsWrittenOncePerJob) {
  FirstPage();
  ASSERT_TRUE(SendSnapshot());
  ASSERT_TRUE(SendSettings());
  ASSERT_TRUE(Send(Record(kRecordStartPage, kStartPageMarker.data(), kStartPageMarker.size())));
  const std::string printed = Output();
  // The bare @PJL line sits right behind the opening exit sequence. The second search starts one
  // byte further on and would find a repeated header anywhere in the output.
  EXPECT_EQ(printed.find("@PJL\n"), kUel.size());
  EXPECT_EQ(printed.find("@PJL\n", kUel.size() + 1), std::string::npos);
}

// Answer 1 from the plug-in's footer call adds a second exit sequence, answer 0 leaves the one the
// driver writes itself. In both cases the session is closed before them.
TEST_F(JobHeaderTest, FootersCloseTheSessionAndAddTheExitThePluginAsksFor) {
  struct Case {
    const char* footerAnswer;
    std::string tail;
  };
  const std::string close = "\x49\x42";
  for (const Case& c : {Case{"1", close + kUel + kUel}, Case{"0", close + kUel}}) {
    SCOPED_TRACE(c.footerAnswer);
    plugin_.Answers("OEM_PJLCustJobFooter", c.footerAnswer);
    FirstPage();
    // DrvSplEndDoc writes the footers and DrvSplClose ends the job. The fixture's pointer is
    // cleared because the handle is gone, and only then is the output read.
    EXPECT_TRUE(DrvSplEndDoc(job_));
    DrvSplClose(job_);
    job_ = nullptr;
    const std::string printed = Output();
    ASSERT_GE(printed.size(), c.tail.size());
    EXPECT_EQ(printed.substr(printed.size() - c.tail.size()), c.tail);
    // The last side's EndPage, with the job's copies, comes before them.
    EXPECT_EQ(printed.substr(printed.size() - c.tail.size() - 6, 6),
              std::string("\xC1\x05\x00\xF8\x31\x44", 6));
    // The next case prints into a fresh spooler job.
    std::u16string file = WideText(output_.string());
    // A level 1 document without a name, printed to the fixture's output file with the default
    // data type. docOpen_ tells the fixture that a document is open again.
    DOC_INFO_1W info{nullptr, file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    docOpen_ = true;
  }
  const std::string log = plugin_.Log();
  EXPECT_NE(log.find("OEM_PJLCustJobHeader"), std::string::npos);
  EXPECT_NE(log.find("OEM_PDLCustJobHeader"), std::string::npos);
}

// Footers depend on a header having been written. A job that ends before its first StartPage sends
// no bytes, not even an exit sequence.
TEST_F(JobHeaderTest, NoHeaderNoFooter) {
  StartJob();
  EXPECT_TRUE(DrvSplEndDoc(job_));
  EXPECT_EQ(Output(), "");
}

// The job name comes from the application and lands inside a PJL comment line. A line break in it
// would start a new command, and an escape character could form an exit sequence that ends PJL
// early.
TEST_F(JobHeaderTest, HostileNamesCannotAddOrBreakAPjlCommand) {
  FirstPage(u"Bad\r\n@PJL SET COPIES=99 \"x\"\x1B%-12345X\t" + std::u16string(200, u'n'));
  const std::string printed = Output();
  const std::string prefix = "@PJL COMMENT Job Name: ";
  const size_t at = printed.find(prefix);
  ASSERT_NE(at, std::string::npos);
  const size_t end = printed.find('\n', at);
  const std::string line = printed.substr(at + prefix.size(), end - at - prefix.size());
  // The line breaks, quotes, escape and tab are dropped and the printable rest closes up: 31
  // characters up to the X, then the first three of the n's. What remains of the sequence is plain
  // text without its escape.
  EXPECT_EQ(line.substr(0, 34), "Bad@PJL SET COPIES=99 x%-12345Xnnn");
  // With 200 n's behind it the name is far over the limit, so the line is cut to exactly
  // kPjlNameLimit characters.
  EXPECT_EQ(line.size(), kPjlNameLimit);
  // Only the header's own exit and no command from the name.
  EXPECT_EQ(printed.find("\n@PJL SET COPIES"), std::string::npos);
  // The last exit sequence in the output is the one at position 0, so there is no other.
  EXPECT_EQ(printed.rfind(kUel), 0u);
}

// Bit 0x8000 adds a C to the name and bit 0x4000 changes nothing: 0x4004 is PCL6, 0xC004 is PCL6C.
// A word with two language bits, such as 3, or with none gives the question marks.
TEST_F(JobHeaderTest, PersonalityNamesByLanguageWord) {
  const struct {
    WORD word;
    const char* name;
  } cases[] = {{1, "PCL5"},      {2, "PCL5e"},      {4, "PCL6"},        {8, "GDI"},
               {16, "PS"},       {0x8001, "PCL5C"}, {0x8002, "PCL5eC"}, {0x8004, "PCL6C"},
               {0x8008, "GDIC"}, {0x8010, "PSC"},   {0x4004, "PCL6"},   {0xC004, "PCL6C"},
               {3, "????"},      {0, "????"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_STREQ(PersonalityName(c.word), c.name);
  }
}

// Classes 30 and 21 have headers of their own; 20 and 0 share the 2;0 one, which class 7 gets too
// in the stream start cases below.
TEST_F(JobHeaderTest, StreamHeaderByProtocolClass) {
  EXPECT_STREQ(StreamHeader(30), ") HP-PCL XL;3;0;");
  EXPECT_STREQ(StreamHeader(21), ") HP-PCL XL;2;1;");
  EXPECT_STREQ(StreamHeader(20), ") HP-PCL XL;2;0;");
  EXPECT_STREQ(StreamHeader(0), ") HP-PCL XL;2;0;");
  EXPECT_EQ(std::string(kStreamHeaderComment).size(), kStreamHeaderCommentLength);
  // The first line end is the last character, so the comment is one line and the binary session
  // data starts right after it.
  EXPECT_EQ(std::string(kStreamHeaderComment).find('\n'), kStreamHeaderCommentLength - 1);
}

// The five copies move from the pages to the printer. Were both set, each page would come out five
// times in each of five sets, 25 in all.
TEST_F(JobHeaderTest, CollatedCopiesAreAskedOfThePrinterOnce) {
  settings_->Public.dmCollate = 1;
  FirstPage();
  EXPECT_EQ(Context()->PageCopies, 1);
  const std::string printed = Output();
  EXPECT_NE(printed.find("@PJL SET RESOLUTION=600\n@PJL SET QTY=5\n@PJL ENTER LANGUAGE=PCLXL\n"),
            std::string::npos);
  // The first and the last QTY are the same one, so the command is written once.
  EXPECT_EQ(printed.find("QTY"), printed.rfind("QTY"));
}

// The language line follows the low bits of the word: 4 enters PCLXL, 2 enters PCL, and 8 gets no
// line at all. The higher bits, 0x4000 and 0x8000, do not suppress it.
TEST_F(JobHeaderTest, OtherLanguagesEnterNoneOrPcl) {
  const struct {
    WORD word;
    const char* line;
  } cases[] = {
      {0x4004, "@PJL ENTER LANGUAGE=PCLXL\n"}, {0x8002, "@PJL ENTER LANGUAGE=PCL\n"}, {8, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    settings_->LanguageWord = c.word;
    FirstPage();
    DrvSplEndDoc(job_);
    DrvSplClose(job_);
    job_ = nullptr;
    const std::string printed = Output();
    if (c.line != nullptr)
      EXPECT_NE(printed.find(c.line), std::string::npos);
    else
      EXPECT_EQ(printed.find("ENTER LANGUAGE"), std::string::npos);
    std::u16string file = WideText(output_.string());
    DOC_INFO_1W info{nullptr, file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    docOpen_ = true;
  }
}

}  // namespace

namespace {

// ColorSettings records are stored kinds 3, 0, 1, 2: the first is the one
// colour option of a job without per-object colour, the other three are the
// per-object ones.
struct GrayCase {
  const char* what;
  // 0 makes options[0] count and 1 makes options[1] to options[3] count. For other values the
  // options are not decisive; the answer then depends on whether the description has colour maps.
  WORD perObject;
  BYTE options[4];
  bool gray;
};

void Apply(DriverDevmode* settings, const GrayCase& c) {
  settings->PerObjectColor = c.perObject;
  for (int i = 0; i < 4; ++i) settings->ColorSettings[i].ColorOption = c.options[i];
}

// The options that do not count are set to mislead: "single, option 3" has 4 in the three
// per-object records and is still not gray, and one per-object record that differs, the 2, is
// enough to make the job a colour one.
TEST_F(JobHeaderTest, WithoutColourMapsGrayIsColourOptionFour) {
  const GrayCase cases[] = {
      {"single, option 4", 0, {4, 0, 0, 0}, true},
      {"single, option 3", 0, {3, 4, 4, 4}, false},
      {"per object, all 4", 1, {0, 4, 4, 4}, true},
      {"per object, one not 4", 1, {4, 4, 2, 4}, false},
      {"other per-object value", 2, {0, 0, 0, 0}, true},
  };
  FirstPage();
  // The job works on its own copy of the settings, and that copy carries the description handle.
  // Changing settings_ after the job has started would not reach it.
  DriverDevmode* settings = Context()->Settings;
  ASSERT_NE(settings, nullptr);
  ASSERT_NE(settings->DescriptionHandle, nullptr);
  for (const GrayCase& c : cases) {
    Apply(settings, c);
    EXPECT_EQ(IsGrayJob(settings), c.gray) << c.what;
  }
  EXPECT_FALSE(IsGrayJob(nullptr));
  // Without a description even option 4 does not count as gray. The handle is put back afterwards,
  // so that the job still has its description when it ends.
  void* description = settings->DescriptionHandle;
  settings->DescriptionHandle = nullptr;
  Apply(settings, cases[0]);
  EXPECT_FALSE(IsGrayJob(settings));
  settings->DescriptionHandle = description;
}

// Two things must hold: the language word has the colour bit 0x8000, and the options make the job
// gray. That is why word 4 gets no line although all its options are 4, while 0x8001 gets one.
TEST_F(JobHeaderTest, RenderModeLineOnlyForAGrayColourJob) {
  const struct {
    WORD language;
    WORD perObject;
    BYTE options[4];
    bool line;
  } cases[] = {
      {0x8004, 0, {4, 0, 0, 0}, true},  {0xC004, 0, {4, 0, 0, 0}, true},
      {0x8004, 0, {0, 4, 4, 4}, false}, {4, 0, {4, 4, 4, 4}, false},
      {0x8004, 1, {0, 4, 4, 4}, true},  {0x8004, 1, {4, 4, 0, 4}, false},
      {0x8004, 2, {0, 0, 0, 0}, true},  {0x8001, 0, {4, 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.language << "/" << c.perObject << "/" << int{c.options[0]}
                                    << int{c.options[2]});
    settings_->LanguageWord = c.language;
    settings_->PerObjectColor = c.perObject;
    for (int i = 0; i < 4; ++i) settings_->ColorSettings[i].ColorOption = c.options[i];
    FirstPage();
    const std::string printed = Output();
    const std::string render =
        "@PJL COMMENT Job Name: Letter\n@PJL SET RENDERMODE = GRAYSCALE\n"
        "@PJL SET RESOLUTION=600\n";
    // The first check fixes the line's place between the job name and the resolution; the second
    // makes sure that the command does not turn up elsewhere when no line is expected.
    EXPECT_EQ(printed.find(render) != std::string::npos, c.line);
    EXPECT_EQ(printed.find("RENDERMODE") != std::string::npos, c.line);
    DrvSplClose(job_);
    job_ = nullptr;
    std::u16string file = WideText(output_.string());
    DOC_INFO_1W info{nullptr, file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    docOpen_ = true;
  }
}

// Gives the job's description two colour maps, the second marked grayscale.
void AddColourMaps(DriverDevmode* settings) {
  BddHeader* record = LockDescriptionData(static_cast<HGLOBAL>(settings->DescriptionHandle));
  ASSERT_NE(record, nullptr);
  BddArray& names = record->Arrays[BddArrayIndex::ColorMapDisplayNames];
  names.Count = 2;
  BddArray& flags = record->Arrays[BddArrayIndex::GrayscaleMarkers];
  // One 16-bit flag for each map, in map order, so the colour option serves as the index: option 0
  // is the colour map, option 1 the gray one.
  const uint16_t marks[2] = {0, 1};
  flags.Count = 2;
  flags.ElementSize = 2;
  flags.TotalBytes = sizeof marks;
  // The descriptor is packed: its handle is stored bytewise. The description
  // frees the block with its arrays.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof marks);
  // If the allocation fails, a null handle is stored and the description is still unlocked. The
  // ASSERT at the end reports the failure after that, so it cannot leave the lock held.
  if (block != nullptr) {
    std::memcpy(GlobalLock(block), marks, sizeof marks);
    GlobalUnlock(block);
  }
  std::memcpy(reinterpret_cast<uint8_t*>(&flags) + offsetof(BddArray, Handle), &block,
              sizeof block);
  UnlockDescriptionData(static_cast<HGLOBAL>(settings->DescriptionHandle));
  ASSERT_NE(block, nullptr);
}

// With maps present the option is an index and 4 loses its special meaning. Option 7 is beyond the
// two maps and gives no gray job, and the per-object value 2, gray without maps, is not gray here.
TEST_F(JobHeaderTest, WithColourMapsGrayIsTheGrayscaleFlagOfTheChosenMap) {
  const GrayCase cases[] = {
      {"single, gray map", 0, {1, 0, 0, 0}, true},
      {"single, colour map", 0, {0, 1, 1, 1}, false},
      {"single, no such map", 0, {7, 1, 1, 1}, false},
      {"per object, all gray", 1, {0, 1, 1, 1}, true},
      {"per object, one colour", 1, {1, 1, 0, 1}, false},
      {"other per-object value", 2, {1, 1, 1, 1}, false},
  };
  FirstPage();
  DriverDevmode* settings = Context()->Settings;
  ASSERT_NE(settings, nullptr);
  ASSERT_NE(settings->DescriptionHandle, nullptr);
  AddColourMaps(settings);
  // The test plug-in's description has no model text, so making it current
  // would load it again, without the maps added here.
  SetDescriptionCurrentFn([](DriverDevmode*) { return 1; });
  for (const GrayCase& c : cases) {
    Apply(settings, c);
    EXPECT_EQ(IsGrayJob(settings), c.gray) << c.what;
  }
  // The hook is set through a free function and outlives the fixture, so it is taken back to keep
  // later tests from running with it.
  SetDescriptionCurrentFn(nullptr);
}

// The bytes from the language line to the open data source, by the writer's
// protocol class and the resolution the session measures in.
struct StreamStartCase {
  // Handed to the fixture before the job starts, as the stream header depends on the class the
  // writer has at the first page.
  DWORD protocolClass;
  SHORT resolution;
  const char* streamHeader;
  std::string units;  // UnitsPerMeasure's two values, low byte first
};

class JobHeaderStreamStartTest : public JobHeaderTest,
                                 public testing::WithParamInterface<StreamStartCase> {};

// The comparison starts at the RESOLUTION line and leaves out the comments before it, whose DPI
// text changes with the resolution as well.
TEST_P(JobHeaderStreamStartTest, LanguageLineStreamHeaderSessionAndDataSource) {
  const StreamStartCase& c = GetParam();
  protocolClass_ = c.protocolClass;
  settings_->Public.dmYResolution = c.resolution;
  FirstPage();
  const std::string expected = std::string("@PJL SET RESOLUTION=") + std::to_string(c.resolution) +
                               "\n@PJL ENTER LANGUAGE=PCLXL\n" + c.streamHeader +
                               kStreamHeaderComment + "\xD1" + c.units +
                               std::string("\xF8\x89\xC0\x00\xF8\x86\xC0\x03\xF8\x8F\x41", 11) +
                               std::string("\xC0\x00\xF8\x88\xC0\x01\xF8\x82\x48", 9);
  const std::string printed = Output();
  const size_t at = printed.find("@PJL SET RESOLUTION=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(printed.substr(at, expected.size()), expected);
}

// The units follow from the resolution: 300 is 0x012C, sent as 2C 01, and 1200 is 0x04B0, sent as
// B0 04. Class 7 has no header of its own and falls back on 2;0.
INSTANTIATE_TEST_SUITE_P(
    ByProtocolAndResolution, JobHeaderStreamStartTest,
    testing::Values(
        StreamStartCase{30, 600, ") HP-PCL XL;3;0;", std::string("\x58\x02\x58\x02", 4)},
        StreamStartCase{21, 300, ") HP-PCL XL;2;1;", std::string("\x2C\x01\x2C\x01", 4)},
        StreamStartCase{20, 1200, ") HP-PCL XL;2;0;", std::string("\xB0\x04\xB0\x04", 4)},
        StreamStartCase{7, 600, ") HP-PCL XL;2;0;", std::string("\x58\x02\x58\x02", 4)}),
    [](const testing::TestParamInfo<StreamStartCase>& info) {
      // gtest accepts letters, digits and underscores in these names and wants them unique, which
      // gives names such as Class30At600.
      return "Class" + std::to_string(info.param.protocolClass) + "At" +
             std::to_string(info.param.resolution);
    });

// The copies every EndPage carries, and the printer's copies of a collated
// job, which prints each page once and has the printer repeat the job.
struct CopiesCase {
  SHORT collate;
  SHORT copies;
  // The count as EndPage carries it, a 16-bit value. It is 1 for a collated job whatever number
  // was asked for.
  WORD pageCopies;
  int jobCopies;  // the QTY line's value; 0 for no line
};

class JobHeaderCopiesTest : public JobHeaderTest, public testing::WithParamInterface<CopiesCase> {};

TEST_P(JobHeaderCopiesTest, EndPageCarriesThePageCopies) {
  const CopiesCase& c = GetParam();
  settings_->Public.dmCollate = c.collate;
  settings_->Public.dmCopies = c.copies;
  // Answer 0 leaves a single exit sequence at the end, which the expected tail below counts on.
  plugin_.Answers("OEM_PJLCustJobFooter", "0");
  FirstPage();
  EXPECT_EQ(Context()->PageCopies, c.pageCopies);
  EXPECT_TRUE(DrvSplEndDoc(job_));
  DrvSplClose(job_);
  job_ = nullptr;
  // The count goes out low byte first: 300 is 0x012C and gives 2C 01, 9999 is 0x270F and gives 0F
  // 27. The remaining bytes end the page, the data source and the session.
  const std::string tail = std::string("\xC1") + static_cast<char>(c.pageCopies & 0xFF) +
                           static_cast<char>(c.pageCopies >> 8) +
                           std::string("\xF8\x31\x44\x49\x42", 5) + kUel;
  const std::string printed = Output();
  ASSERT_GE(printed.size(), tail.size());
  EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
  // Copies per page never also go to the printer as a PJL command.
  EXPECT_EQ(printed.find("@PJL SET COPIES"), std::string::npos);
  const size_t qty = printed.find("@PJL SET QTY=");
  // A collated job of one copy needs no repeat, so it has no QTY line, just like the uncollated
  // ones.
  if (c.jobCopies == 0) {
    EXPECT_EQ(qty, std::string::npos);
  } else {
    // After the resolution, before the plug-in's header and the language.
    const std::string line =
        "@PJL SET RESOLUTION=600\n@PJL SET QTY=" + std::to_string(c.jobCopies) +
        "\n@PJL ENTER LANGUAGE=PCLXL\n";
    EXPECT_NE(printed.find(line), std::string::npos);
    EXPECT_EQ(qty, printed.rfind("@PJL SET QTY="));
  }
}

// Counts are brought into the range 1 to 9999 before they are used: 0 and -3 become 1, 12000
// becomes 9999. With collation the limited count goes to QTY, so -3 gives no line and 12000 gives
// 9999.
INSTANTIATE_TEST_SUITE_P(
    ByCollateAndCopies, JobHeaderCopiesTest,
    testing::Values(CopiesCase{1, 2, 1, 2}, CopiesCase{1, 9999, 1, 9999}, CopiesCase{1, 1, 1, 0},
                    CopiesCase{0, 1, 1, 0}, CopiesCase{0, 2, 2, 0}, CopiesCase{0, 300, 300, 0},
                    CopiesCase{0, 9999, 9999, 0},
                    // A record from outside asking for no copies, fewer than
                    // none, or more than the printer counts.
                    CopiesCase{0, 0, 1, 0}, CopiesCase{0, -3, 1, 0}, CopiesCase{1, -3, 1, 0},
                    CopiesCase{0, 12000, 9999, 0}, CopiesCase{1, 12000, 1, 9999}),
    [](const testing::TestParamInfo<CopiesCase>& info) {
      const SHORT copies = info.param.copies;
      // A minus sign is not allowed in a gtest name, so -3 is spelled Minus3.
      return std::string(info.param.collate == 1 ? "Collated" : "Uncollated") +
             (copies < 0 ? "Minus" + std::to_string(-copies) : std::to_string(copies));
    });

}  // namespace

namespace {

// The header lines the description gives: its file version and the
// orientation text of the job's orientation.
struct DescribedCase {
  // Also used as the gtest name, so it can have no blanks or punctuation.
  const char* name;
  std::string description;  // lines after the first
  SHORT orientation;
  std::string versionLine;      // empty: none
  std::string orientationLine;  // empty: none
};

class JobHeaderDescribedTest : public JobHeaderTest,
                               public testing::WithParamInterface<DescribedCase> {
 protected:
  // The order matters: the description text has to be in place before the base SetUp builds the
  // printer from it, and settings_ can be changed only once that call has created it.
  void SetUp() override {
    descriptionText_ = kSmallModelDescription + GetParam().description;
    JobHeaderTest::SetUp();
    settings_->Public.dmOrientation = GetParam().orientation;
  }
};

// The doubled backslash puts the two characters \n into the description text. Reading the
// description turns them into the line end that the expected PJL command has.
const std::string kOrientationTexts =
    "*Orientation Portrait: \"@PJL SET ORIENTATION=PORTRAIT\\n\"\n"
    "*Orientation Landscape: \"@PJL SET ORIENTATION=LANDSCAPE\\n\"\n";

// The version line belongs between the DPI and driver release comments, the orientation line
// between the job name and the resolution. Where a case leaves both empty, the header is the same
// as for a description without these entries.
TEST_P(JobHeaderDescribedTest, TheHeaderInOrderWithTheDescriptionsLines) {
  const DescribedCase& c = GetParam();
  FirstPage();
  const std::string expected = kUel + "@PJL\n" +
                               "@PJL COMMENT Stellavox PCL6 Driver Version 11.1.0039 on WinXP\n"
                               "@PJL COMMENT for P at 600 by 600 DPI\n" +
                               c.versionLine +
                               "@PJL COMMENT Driver Release: 080609\n"
                               "@PJL COMMENT App Vers: jobproc_tests 3.14 \n"
                               "@PJL COMMENT Job Name: Letter\n" +
                               c.orientationLine +
                               "@PJL SET RESOLUTION=600\n"
                               "@PJL ENTER LANGUAGE=PCLXL\n"
                               ") HP-PCL XL;2;0;" +
                               std::string(kStreamHeaderComment) + Session600();
  const std::string printed = Output();
  ASSERT_GT(printed.size(), expected.size());
  EXPECT_EQ(printed.substr(0, expected.size()), expected);
}

// A version of 45 digits is cut to 40. The orientation text is chosen by dmOrientation, 1 for
// portrait and 2 for landscape; value 3, or an orientation the description has no text for, leaves
// the line out rather than borrowing another's text.
INSTANTIATE_TEST_SUITE_P(
    ByDescriptionAndOrientation, JobHeaderDescribedTest,
    testing::Values(
        DescribedCase{"Version", "*FileVersion: \"3.07\"\n", 1, "@PJL COMMENT PDD Version: 3.07\n",
                      ""},
        DescribedCase{"LongVersionCut", "*FileVersion: \"" + std::string(45, '7') + "\"\n", 1,
                      "@PJL COMMENT PDD Version: " + std::string(40, '7') + "\n", ""},
        DescribedCase{"Portrait", kOrientationTexts, 1, "", "@PJL SET ORIENTATION=PORTRAIT\n"},
        DescribedCase{"Landscape", "*FileVersion: \"1.5\"\n" + kOrientationTexts, 2,
                      "@PJL COMMENT PDD Version: 1.5\n", "@PJL SET ORIENTATION=LANDSCAPE\n"},
        DescribedCase{"OtherOrientation", kOrientationTexts, 3, "", ""},
        // Only the portrait text: a landscape job has no line.
        DescribedCase{"LandscapeWithoutText",
                      "*Orientation Portrait: \"@PJL SET ORIENTATION=PORTRAIT\\n\"\n", 2, "", ""},
        // A command without its line end still ends its line.
        DescribedCase{"UnendedCommand",
                      "*Orientation Portrait: \"@PJL SET ORIENTATION=PORTRAIT\"\n", 1, "",
                      "@PJL SET ORIENTATION=PORTRAIT\n"},
        // A display text is not a PJL command and stays out of the header.
        DescribedCase{"DisplayText", "*Orientation Portrait: \"Portrait\"\n", 1, "", ""}),
    [](const testing::TestParamInfo<DescribedCase>& info) { return info.param.name; });

}  // namespace

namespace {

// A booklet job (layout kind 1 or 4) printed on both sides is marked as a
// duplex booklet; a simplex one (dmDuplex 1) is not.
TEST_F(JobHeaderTest, BookletDuplexMarksOnlyABookletPrintedOnBothSides) {
  // Both conditions are varied alone: kind 1 with duplex 1 and kind 4 with duplex 0 fail on the
  // sides, kinds 2 and 0 with duplex values 2 and 3 fail on the layout.
  const struct {
    SHORT duplex;
    DWORD kind;
    BYTE marked;
  } cases[] = {{2, 1, 1}, {3, 4, 1}, {1, 1, 0}, {0, 4, 0}, {2, 2, 0}, {3, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.duplex << "/" << c.kind);
    settings_->Public.dmDuplex = c.duplex;
    // The job is opened step by step instead of through FirstPage, because the layout kind has to
    // go in with the snapshot, ahead of the settings, the name and the first page.
    job_ = DrvSplStartDoc(printer_, 1);
    ASSERT_NE(job_, nullptr);
    ASSERT_TRUE(SendSnapshot(c.kind));
    ASSERT_TRUE(SendSettings());
    ASSERT_TRUE(SendName(u"Booklet"));
    ASSERT_TRUE(Send(Record(kRecordStartPage, kStartPageMarker.data(), kStartPageMarker.size())));
    EXPECT_NE(Context()->JobState & kJobHeaderWritten, 0);
    // The mark is read after the header is written and while the job is open; the context belongs
    // to the job and is gone after DrvSplClose.
    EXPECT_EQ(Context()->BookletDuplex, c.marked);
    DrvSplEndDoc(job_);
    DrvSplClose(job_);
    job_ = nullptr;
  }
}

}  // namespace
