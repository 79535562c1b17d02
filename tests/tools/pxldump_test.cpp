// The pxldump program: usage, exit codes, listing, check, standard input
// and image files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/pxl_builder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs the built pxldump program through the shell and checks its exit status, its output and the
// image files it writes. Each test has its own temporary folder, where Write puts the input job
// and Run leaves the captured output before reading it into out_ and err_. The expected statuses
// are 0 for success, 1 for a fault in the job and 2 for wrong usage or a file that cannot be
// opened. DRV_BUILD_DIR must be a string literal, as it is joined to the path at compile time.
const char kProgram[] = DRV_BUILD_DIR "/tools/pxldump/pxldump";

// Reads in binary, so image bytes come back unchanged; a file that cannot be opened gives an empty
// string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Holds the folder and the output of the latest run; each Run replaces out_ and err_.
class Pxldump : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = drvtest::MakeTempDir("pxldump_test");
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Write(const char* name, const std::vector<uint8_t>& bytes) {
    fs::path path = folder_ / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Runs the program with these arguments (and shell redirections); the
  // exit status, with standard output and error in out_ and err_.
  int Run(const std::string& arguments) {
    // The arguments go in unquoted so that a test can add a redirection, which leaves callers to
    // quote their own paths. Single quotes protect the output paths, so the folder's name must not
    // contain one.
    std::string command = std::string(kProgram) + " " + arguments + " >'" +
                          (folder_ / "out").string() + "' 2>'" + (folder_ / "err").string() + "'";
    int status = std::system(command.c_str());
    out_ = ReadText(folder_ / "out");
    err_ = ReadText(folder_ / "err");
    // An exit status lies between 0 and 255, so -1 matches no expected code when the command did
    // not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::vector<uint8_t> SoundJob() {
    pxltest::Stream s;
    s.jobStart().pageStart().grayImage(4, 2);
    // Mode 1 is run-length: FD 01 gives the row 1 1 1 1 and 03 01 02 03 04 gives the row 1 2 3 4,
    // 7 bytes for a 4 by 2 image.
    s.readImage(0, 2, 1).data({0xFD, 1, 0x03, 1, 2, 3, 4});
    s.op(0xB2).pageEnd().jobEnd();
    return s.bytes;
  }

  fs::path folder_;
  std::string out_;
  std::string err_;
};

TEST_F(Pxldump, AnswersUsageWithExitCodes) {
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(out_.find("Usage: pxldump"), std::string::npos);
  EXPECT_NE(out_.find("Exit status"), std::string::npos);
  struct Case {
    const char* arguments;
    const char* message;
  } cases[] = {{"", "no input file"},
               {"--bogus x", "unknown option --bogus"},
               {"a b", "one input file only"},
               {"--images", "--images needs a folder"},
               {"'/nonexistent/job.pxl'", "cannot open"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.arguments), 2) << c.arguments;
    EXPECT_NE(err_.find(c.message), std::string::npos) << c.arguments << ": " << err_;
  }
}

TEST_F(Pxldump, ListsAJob) {
  const std::string job = Write("job.pxl", SoundJob()).string();
  EXPECT_EQ(Run("'" + job + "'"), 0) << err_;
  EXPECT_NE(out_.find("       0  UEL\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("BeginSession UnitsPerMeasure=(600, 600):uint16_xy Measure=eInch"),
            std::string::npos);
  EXPECT_NE(out_.find("ReadImage StartLine=0:uint16 BlockHeight=2:uint16 "
                      "CompressMode=eRLECompression data=7 [fd 01 03 01 02 03 04]"),
            std::string::npos)
      << out_;
}

TEST_F(Pxldump, ChecksAJobFromAFileOrStandardInput) {
  fs::path job = Write("job.pxl", SoundJob());
  EXPECT_EQ(Run("--check '" + job.string() + "'"), 0) << err_;
  EXPECT_NE(out_.find("ok: 1 session, 1 page, 1 image, 0 patterns, 0 fonts"), std::string::npos)
      << out_;
  // With --check alone the summary stands without the listing; adding --list brings both.
  EXPECT_EQ(out_.find("BeginSession"), std::string::npos);
  EXPECT_EQ(Run("--check --list - < '" + job.string() + "'"), 0) << err_;
  EXPECT_NE(out_.find("BeginSession"), std::string::npos);
  EXPECT_NE(out_.find("-: ok:"), std::string::npos);
}

TEST_F(Pxldump, NamesTheOffsetOfTheFirstFault) {
  std::vector<uint8_t> bytes = SoundJob();
  // Cut off EndPage and what follows it: the job ends inside its page.
  bytes.resize(bytes.size() - 17);
  fs::path job = Write("cut.pxl", bytes);
  EXPECT_EQ(Run("--check '" + job.string() + "'"), 1);
  EXPECT_NE(err_.find("offset " + std::to_string(bytes.size()) + " ("), std::string::npos) << err_;
  EXPECT_NE(err_.find("ends inside an open page"), std::string::npos) << err_;
  // A reader fault fails the listing too.
  pxltest::Stream s;
  // This header is 17 bytes long, so the bad tag is at offset 17.
  s.text(") HP-PCL XL;2;0;\n").u8(0x30);
  const std::string broken = Write("broken.pxl", s.bytes).string();
  EXPECT_EQ(Run("'" + broken + "'"), 1);
  EXPECT_NE(err_.find("offset 17 (0x11): unknown tag 0x30"), std::string::npos) << err_;
}

TEST_F(Pxldump, RefusesRunsAcrossRowsWhenAskedTo) {
  pxltest::Stream s;
  s.jobStart().pageStart().grayImage(4, 2);
  // 0xF9 repeats its byte 257 - 249 = 8 times, which fills both rows of 4 in one run. That passes
  // by default and fails only with --rows-aligned.
  s.readImage(0, 2, 1).data({0xF9, 0x07});
  s.op(0xB2).pageEnd().jobEnd();
  fs::path job = Write("runs.pxl", s.bytes);
  EXPECT_EQ(Run("--check '" + job.string() + "'"), 0) << err_;
  EXPECT_EQ(Run("--check --rows-aligned '" + job.string() + "'"), 1);
  EXPECT_NE(err_.find("across the end of row 0"), std::string::npos) << err_;
}

TEST_F(Pxldump, WritesTheDecodedImages) {
  fs::path job = Write("job.pxl", SoundJob());
  // The test does not create this folder, so the program has to.
  fs::path images = folder_ / "images";
  EXPECT_EQ(Run("--images '" + images.string() + "' '" + job.string() + "'"), 0) << err_;
  EXPECT_NE(out_.find("image-000.pgm"), std::string::npos) << out_;
  // The literal has no zero byte, which would end the expected string early. The two decoded rows
  // follow the PGM header directly, one byte to a pixel.
  EXPECT_EQ(ReadText(images / "image-000.pgm"),
            std::string("P5\n4 2\n255\n\x01\x01\x01\x01\x01\x02\x03\x04"));
}

}  // namespace
