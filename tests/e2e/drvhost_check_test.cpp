// `drvhost check`, run as a separate process: the sample model compiles with
// the summary its description implies, --dump lists the fixed part and all 53
// descriptors, errors name the file and line they are in (an included file
// too, with any line ends), and files that cannot be read or compiled fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/support/sample_printer.h"

namespace {

using e2e::Result;
using e2e::Slurp;

namespace fs = std::filesystem;

const std::string kSampleModel = DRV_SOURCE_DIR "/samples/SO6000.PDD";

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Replaces every "\n" of the text with the given line end.
std::string WithLineEnds(const std::string& text, const std::string& end) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += end;
    else
      out += c;
  }
  return out;
}

class DrvhostCheckTest : public e2e::DrvhostTest {
 protected:
  // Runs `drvhost check ARGS` in the temporary folder, on a state of its own.
  Result Check(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--state", (dir_ / ".state").string(), "check"};
    all.insert(all.end(), args.begin(), args.end());
    return e2e::RunDrvhost(all, dir_.string(), {}, dir_.string());
  }
};

TEST_F(DrvhostCheckTest, SampleModelCompilesWithItsSummary) {
  Result r = Check({kSampleModel});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kSampleModel +
                       ": compiled\n"
                       "product: Sample Office 6000\n"
                       "version: 2.10\n"
                       "papers: 15 (default \"A4 210 x 297 mm\")\n"
                       "input slots: 5 (default \"Automatically Select\")\n"
                       "output bins: 4 (default \"Top Bin (Face Down)\")\n"
                       "resolutions: 3 (default \"600 dpi\")\n"
                       "media types: 8 (default \"Plain Paper\")\n"
                       // The later default line (a printer dither) holds the
                       // shared default, so the driver dithers fall to index 0.
                       "driver dithers: 6 (default \"Fine\")\n"
                       "printer dithers: 3 (default \"Printer Selects\")\n"
                       "colour maps: 4 (default \"Office Documents\")\n");
}

TEST_F(DrvhostCheckTest, DumpListsTheFixedPartAndEveryDescriptor) {
  Result r = Check({kSampleModel, "--dump"});
  ASSERT_EQ(r.exit, 0) << r.err;

  std::map<std::string, std::string> fields;
  std::vector<std::string> arrays;
  for (const std::string& line : Lines(r.out)) {
    if (line.rfind("array ", 0) == 0) {
      arrays.push_back(line);
      continue;
    }
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 2);
  }

  ASSERT_EQ(arrays.size(), 53u);
  for (size_t k = 0; k < arrays.size(); ++k)
    EXPECT_EQ(arrays[k].rfind("array " + std::to_string(k) + ": count ", 0), 0u) << arrays[k];
  const std::map<int, std::string> expected = {
      {0, "count 15, size 60, total 900"},   // widest display text "Envelope Monarch 3.9 x 7.5 in"
      {2, "count 15, size 88, total 1320"},  // both orientations of a paper
      {12, "count 3, size 8, total 24"},
      {13, "count 1, size 19, total 19"},  // "Sample Office 6000" and its terminator
      {28, "count 0, size 0, total 0"},    // font mappings carry no value texts
      {36, "count 6, size 16, total 96"},
      {37, "count 1, size 80, total 80"},  // an 8 x 8 and a 4 x 4 matrix
      {39, "count 18, size 3, total 54"},
      {40, "count 45, size 8, total 720"},  // 15 papers x 3 resolutions, two orientations
      {41, "count 6, size 32, total 192"},  // Environment names, two from the included file
  };
  for (const auto& [k, text] : expected)
    EXPECT_EQ(arrays[static_cast<size_t>(k)], "array " + std::to_string(k) + ": " + text);

  const std::map<std::string, std::string> header = {
      {"Version", "37"},
      {"PrinterLanguage", "4"},
      {"LanguageWord", "0xA004"},
      {"Flags", "0x757BEFB"},
      {"Throughput", "40"},
      {"NumPrinterFonts", "80"},
      {"DefaultFontPitch", "10"},
      // The Environment entries (130, 5, 1) decide over the sub-option lines.
      {"Use270Rot", "1"},
      {"ScaleDownToFit", "1"},
      {"AutoRotate", "1"},
      {"CoverLocation", "1"},
      {"CoverAlignment", "1"},
      {"PrivateDuplex", "1"},
      {"FirstArrayOffset", "362"},
      {"CustomPage.MinWidth", "2160"},
      {"CustomPage.DefaultHeight", "7920"},
      {"CustomPage.PaperIndex", "12"},
      {"CustomPage.AliasIndex", "11"},
      {"CustomPrint.Margins.Left", "60"},
      {"CustomCover.AliasIndex", "-1"},
  };
  for (const auto& [name, value] : header) EXPECT_EQ(fields[name], value) << name;
}

// The line ends of the including file, of the included file.
struct LineEnds {
  const char* name;
  const char* main;
  const char* included;
};
void PrintTo(const LineEnds& ends, std::ostream* os) {
  *os << ends.name;
}

class DrvhostCheckLineEndsTest : public DrvhostCheckTest,
                                 public ::testing::WithParamInterface<LineEnds> {};

TEST_P(DrvhostCheckLineEndsTest, ErrorsNameTheirFileAndLine) {
  Write(dir_ / "common/FONTS.PDD", WithLineEnds("*PDD-KVN: 1.0\n"
                                                 "*% shared\n"
                                                 "\n"
                                                 "*FontMapping: Sideways\n"
                                                 "*DownloadMethod: Outline\n",
                                                 GetParam().included));
  Write(dir_ / "MODEL.PDD", WithLineEnds("*PDD-KVN: 1.0\n"
                                          "*Product: \"Check Model\"\n"
                                          "*Include: common/FONTS.PDD\n"
                                          "*Resolution 600dpi: \"600\"\n"
                                          "*PageSize A4: \"A4\"\n"
                                          "*PaperDimension A4: \"595.3 841.9\"\n"
                                          "*InputSlot upper: 1\n"
                                          "*Dithering: Sometimes\n",
                                          GetParam().main));
  Result r = Check({"MODEL.PDD"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(Lines(r.err), (std::vector<std::string>{
                              "common/FONTS.PDD:4: Error in common/FONTS.PDD at line 4",
                              "    *FontMapping: Sideways",
                              "MODEL.PDD:8: Error in MODEL.PDD at line 8",
                              "    *Dithering: Sometimes",
                              "drvhost: MODEL.PDD: compiles, but 2 errors were reported",
                          }));
  // The summary still shows what was compiled.
  EXPECT_NE(r.out.find("product: Check Model\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("papers: 1 (default \"A4\")\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(AllLineEnds, DrvhostCheckLineEndsTest,
                         ::testing::Values(LineEnds{"LfIncludesCrLf", "\n", "\r\n"},
                                           LineEnds{"CrLfIncludesCr", "\r\n", "\r"},
                                           LineEnds{"CrIncludesLf", "\r", "\n"}),
                         [](const ::testing::TestParamInfo<LineEnds>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(DrvhostCheckTest, FilesThatCannotBeReadOrCompiledFail) {
  Write(dir_ / "NOHEADER.PDD", "*Product: \"No Header\"\n");
  Write(dir_ / "NOSLOT.PDD",
        "*PDD-KVN: 1.0\n*Resolution 600dpi: \"600\"\n*PageSize A4: \"A4\"\n"
        "*PaperDimension A4: \"595.3 841.9\"\n");
  struct Case {
    const char* file;
    const char* firstError;
  };
  const Case cases[] = {
      {"MISSING.PDD", "MISSING.PDD:0: Unable to open PDD File."},
      {"NOHEADER.PDD", "NOHEADER.PDD:1: Invalid PDD File (NOHEADER.PDD at line 1)."},
      {"NOSLOT.PDD",
       "drvhost: NOSLOT.PDD: does not compile (it needs resolutions, page sizes and input slots)"},
  };
  for (const Case& c : cases) {
    Result r = Check({c.file});
    EXPECT_EQ(r.exit, 1) << c.file;
    EXPECT_EQ(r.out, "") << c.file;
    ASSERT_FALSE(Lines(r.err).empty()) << c.file;
    EXPECT_EQ(Lines(r.err)[0], c.firstError);
  }
}

TEST_F(DrvhostCheckTest, BadUsageExitsTwo) {
  EXPECT_EQ(Check({}).exit, 2);
  EXPECT_EQ(Check({kSampleModel, "--frobnicate"}).exit, 2);
  EXPECT_EQ(Check({kSampleModel, kSampleModel}).exit, 2);
}

// A file that does not open keeps the reader's text and says why the
// system refused it.
TEST_F(DrvhostCheckTest, UnopenableFilesSayWhy) {
  fs::create_directories(dir_ / "FOLDER.PDD");
  Write(dir_ / "SECRET.PDD", "*PDD-KVN: 1.0\n");
  fs::permissions(dir_ / "SECRET.PDD", fs::perms::none);
  const bool root = ::geteuid() == 0;  // root reads it all the same
  struct Case {
    const char* file;
    std::string reason;
  };
  const Case cases[] = {
      {"MISSING.PDD", "drvhost: cannot open MISSING.PDD: No such file or directory"},
      {"FOLDER.PDD", "drvhost: cannot open FOLDER.PDD: Is a directory"},
      {"SECRET.PDD", root ? "" : "drvhost: cannot open SECRET.PDD: Permission denied"},
  };
  for (const Case& c : cases) {
    if (c.reason.empty()) continue;
    Result r = Check({c.file});
    EXPECT_EQ(r.exit, 1) << c.file;
    EXPECT_EQ(Lines(r.err),
              (std::vector<std::string>{std::string(c.file) + ":0: Unable to open PDD File.", c.reason}))
        << c.file;
  }
}

// A keyword the reader does not know is a warning with its line: the check
// passes and the summary is what it is without the line.
TEST_F(DrvhostCheckTest, UnknownKeywordsWarnWithoutFailing) {
  const std::string body =
      "*Product: \"Check Model\"\n*Resolution 600dpi: \"600\"\n*PageSize A4: \"A4\"\n"
      "*PaperDimension A4: \"595.3 841.9\"\n*InputSlot upper: 1\n";
  Write(dir_ / "PLAIN.PDD", "*PDD-KVN: 1.0\n" + body);
  Write(dir_ / "ODD.PDD", "*PDD-KVN: 1.0\n*Frobnicate: \"yes\"\n" + body + "*Include: MORE.PDD\n");
  Write(dir_ / "MORE.PDD", "*PDD-KVN: 1.0\r\n*% fine\r\n*Gizmo 2\r\n");
  Result plain = Check({"PLAIN.PDD"});
  Result odd = Check({"ODD.PDD"});
  ASSERT_EQ(odd.exit, 0) << odd.err;
  EXPECT_EQ(Lines(odd.err), (std::vector<std::string>{
                                "ODD.PDD:2: warning: unknown keyword 'Frobnicate:', line skipped",
                                "    *Frobnicate: \"yes\"",
                                "MORE.PDD:3: warning: unknown keyword 'Gizmo', line skipped",
                                "    *Gizmo 2",
                            }));
  ASSERT_EQ(plain.exit, 0) << plain.err;
  EXPECT_EQ(odd.out.substr(odd.out.find('\n')), plain.out.substr(plain.out.find('\n')));
}

// Only the first part of an endless line is shown.
TEST_F(DrvhostCheckTest, ALongOffendingLineIsCut) {
  Write(dir_ / "LONG.PDD", "*PDD-KVN: 1.0\n*PrinterLanguage: " + std::string(3000, 'x') + "\n");
  Result r = Check({"LONG.PDD"});
  EXPECT_EQ(r.exit, 1);
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "LONG.PDD:2: Error in LONG.PDD at line 2");
  EXPECT_EQ(lines[1], "    *PrinterLanguage: " + std::string(160 - 18, 'x') + "...");
}

}  // namespace
