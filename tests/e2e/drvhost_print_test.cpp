// drvhost's `print` in separate processes on a temporary spooler state: a
// printer whose modules folder holds the real graphics and printer interface
// modules with the recording job processor, job scripts printed through
// them (the hooks and records in order, the device-state snapshots, the
// settings records, the document name, the page data in OUT), bad script
// lines, and failed writes leaving no OUT behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/support/pnm_pictures.h"
#include "e2e/support/printed_jobs.h"
#include "e2e/support/sample_printer.h"
#include "graphics/render/device/pdev.h"
#include "interface/driver_devmode.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "tests/tools/support/pxl_builder.h"
#include "tools/pxldump/pxl_job.h"

namespace {

using e2e::Result;
namespace fs = std::filesystem;

// drvhost receives this name as one argument, space included. The settings check widens it
// character by character and compares it with dmDeviceName, so it has to stay plain ASCII and fit
// that 32-unit field.
const std::string kPrinter = "Recorded Office";
using e2e::kSampleJobs;

using Entry = e2e::LoggedHook;

// Copies `length` bytes starting at `from` without checking them against the vector's size, so a
// caller has to assert the record's length first, as the snapshot check does before it reads
// either signature.
std::string Text(const std::vector<unsigned char>& bytes, size_t from, size_t length) {
  return std::string(bytes.begin() + static_cast<long>(from),
                     bytes.begin() + static_cast<long>(from + length));
}

// Gives each test a printer of its own, and the ways to print to it and read back what the
// recording job processor logged. SetUp adds the printer, Print runs the job into out_, and
// Sequence and OutFolder turn the log and OUT's folder into lists a test can compare whole. The
// drawing tests derive from it too.
class DrvhostPrintTest : public e2e::DrvhostTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp returns only from that function. The wrapper ends this one
    // as well, so nothing below works with a dir_ that was never made.
    ASSERT_NO_FATAL_FAILURE(DrvhostTest::SetUp());
    // OUT gets a folder to itself, apart from the log and the scripts in dir_, so that OutFolder
    // shows only what a print left there.
    out_ = dir_ / "out" / "job.pxl";
    fs::create_directories(out_.parent_path());
    log_ = dir_ / "hooks.log";
    // The module runs inside the drvhost process, so the environment is how it learns where to
    // write its log.
    env_["RECORDING_JOBPROC_LOG"] = log_.string();
    const fs::path modules =
        CopyBuiltModules("modules", e2e::kRecordingJobProcessor);
    // Adding the printer must not write the hook log: the bad-script test expects no log file at
    // all after this setup and a refused script.
    Result add = AddSamplePrinter(kPrinter, modules);
    ASSERT_EQ(add.exit, 0) << add.err;
  }
  // OUT is always out_, so a second print in one test goes to the same file. The log isn't cleared
  // here: a test that counts the hooks of a later print removes log_ before it, as
  // SamplesPrintTheirSheets does.
  Result Print(const fs::path& job, std::vector<std::string> extra = {},
               std::map<std::string, std::string> env = {}) {
    std::vector<std::string> args{"print", kPrinter, job.string(), "-o", out_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args, env);
  }
  // Each call overwrites the same test.job, so a script has to be printed before the next one is
  // written. Binary mode keeps line ends such as "\r\n" as the test gives them, and the returned
  // path is the prefix that script errors are checked against.
  fs::path Script(const std::string& text) {
    const fs::path path = dir_ / "test.job";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::vector<Entry> Log() const { return e2e::ReadHookLog(log_); }
  // The log as hook names, a record by its type: "W01" for a snapshot.
  std::vector<std::string> Sequence() const {
    // Hooks keep their names, while writes are told apart by their first byte, the record type.
    // One vector comparison then checks both which calls came and their order.
    std::vector<std::string> names;
    for (const Entry& e : Log()) {
      if (e.name != "DrvSplWritePrinter") {
        names.push_back(e.name);
      } else {
        // A byte prints as two hex digits, so "W", the digits and the terminator take four of the
        // eight characters. A record without bytes shows as "W00" instead of reading past its end.
        char type[8];
        std::snprintf(type, sizeof type, "W%02X", e.bytes.empty() ? 0 : e.bytes[0]);
        names.push_back(type);
      }
    }
    return names;
  }
  // Nothing but the files a test made is left in OUT's folder.
  std::vector<std::string> OutFolder() const {
    // A directory iterator gives entries in no set order, so this list compares reliably only with
    // a single expected name, as the tests here do, unless it is sorted first.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out_.parent_path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path out_, log_;
};

// What one page adds to the log: a snapshot and a settings record, twice over, between the page's
// start and its end. Page data sent to the printer does not appear among them.
const std::vector<std::string> kPage = {"DrvSplStartPage", "W01", "W02", "W01", "W02",
                                        "DrvSplEndPage"};

// Checks the same log twice: first as a sequence of names, then record by record for the contents.
// The sequence check is what proves that the records are there, since the loop simply passes over
// a type that never comes.
TEST_F(DrvhostPrintTest, ThreePagesReachTheJobProcessorInOrder) {
  Result r = Print(kSampleJobs / "three-pages.job");
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  std::vector<std::string> expected = {"DrvSplStartDoc", "W01", "W02", "W08"};
  for (int page = 0; page < 3; ++page) expected.insert(expected.end(), kPage.begin(), kPage.end());
  expected.insert(expected.end(), {"DrvSplEndDoc", "DrvSplClose"});
  EXPECT_EQ(Sequence(), expected);

  int snapshots = 0, settings = 0;
  for (const Entry& e : Log()) {
    if (e.name != "DrvSplWritePrinter" || e.bytes.empty()) continue;
    if (e.bytes[0] == 0x01) {
      ++snapshots;
      // A record is its type byte followed by the body, so offsets into the structure are shifted
      // by one. Finding the signature both at the front and at SignatureEnd shows that the
      // snapshot is neither cut short nor displaced.
      ASSERT_EQ(e.bytes.size(), 1 + kPdevSize);
      EXPECT_EQ(Text(e.bytes, 1, 4), "XLCP");
      EXPECT_EQ(Text(e.bytes, 1 + offsetof(PDEV, SignatureEnd), 4), "XLCP");
    } else if (e.bytes[0] == 0x02) {
      ++settings;
      // The settings start at the odd offset 1, where a DEVMODEW pointer would be misaligned, so
      // the public part is copied into a local. The size assertion has to come before the copy to
      // keep it inside the record.
      DEVMODEW dm{};
      ASSERT_GE(e.bytes.size(), 1 + sizeof dm);
      std::memcpy(&dm, e.bytes.data() + 1, sizeof dm);
      // The structure's own two sizes must account for the whole record: the public part, then the
      // driver's private part, with nothing behind them.
      EXPECT_EQ(e.bytes.size(), 1u + dm.dmSize + dm.dmDriverExtra);
      EXPECT_EQ(dm.dmSize, DevmodePublicSize);
      EXPECT_EQ(dm.dmOrientation, 2);  // the script's "set 22 1"
      // Widening each character is enough for an ASCII name. The comparison covers the name's 15
      // units, 30 bytes, and not the terminator or the rest of the field.
      const std::u16string device(kPrinter.begin(), kPrinter.end());
      EXPECT_EQ(std::memcmp(dm.dmDeviceName, device.data(), device.size() * 2), 0);
    } else if (e.bytes[0] == 0x08) {
      // The document name travels as UTF-16, low byte first, with no terminator: 11 characters
      // make 22 bytes, 23 with the type byte.
      const std::string name = "Three pages";
      ASSERT_EQ(e.bytes.size(), 1 + 2 * name.size());
      for (size_t i = 0; i < name.size(); ++i) {
        EXPECT_EQ(e.bytes[1 + 2 * i], static_cast<unsigned char>(name[i]));
        EXPECT_EQ(e.bytes[2 + 2 * i], 0);
      }
    }
  }
  // One of each at the document's start and two of each on every page: 1 + 3 * 2 = 7.
  EXPECT_EQ(snapshots, 7);
  EXPECT_EQ(settings, 7);
  // Page data reaches the printer: the second page's pass-through bytes.
  EXPECT_EQ(e2e::Slurp(out_.string()), "  ");
  EXPECT_EQ(OutFolder(), std::vector<std::string>{"job.pxl"});
}

// The script itself sets 22 to 1, so portrait in the records proves that --set is applied after
// it. Setting 22 counts from 0 where dmOrientation counts from 1: value 0 arrives as 1, value 1 as
// 2. All seven records must carry the override, the one at the document's start included.
TEST_F(DrvhostPrintTest, CommandLineSettingsComeAfterTheScripts) {
  Result r = Print(kSampleJobs / "three-pages.job", {"--set", "22=0", "--set", "21=2"});
  ASSERT_EQ(r.exit, 0) << r.err;
  int settings = 0;
  for (const Entry& e : Log()) {
    if (e.name != "DrvSplWritePrinter" || e.bytes.empty() || e.bytes[0] != 0x02) continue;
    ++settings;
    DEVMODEW dm{};
    std::memcpy(&dm, e.bytes.data() + 1, sizeof dm);
    EXPECT_EQ(dm.dmOrientation, 1);
    EXPECT_EQ(dm.dmCopies, 2);
  }
  EXPECT_EQ(settings, 7);
  // The exit codes separate two kinds of refusal: "22=9" is well formed but the setting won't take
  // the value, which gives 1, while "22" without a value is a usage error, which gives 2.
  Result refused = Print(kSampleJobs / "one-page.job", {"--set", "22=9"});
  EXPECT_EQ(refused.exit, 1);
  EXPECT_NE(refused.err.find("setting 22 refused the value 9"), std::string::npos) << refused.err;
  Result usage = Print(kSampleJobs / "one-page.job", {"--set", "22"});
  EXPECT_EQ(usage.exit, 2);
}

// Each sample's "# sheets: N" is the number of pages it prints.
TEST_F(DrvhostPrintTest, SamplesPrintTheirSheets) {
  for (const char* name : {"one-page.job", "three-pages.job", "images.job", "line-art.job",
                           "photos.job", "patterns.job"}) {
    SCOPED_TRACE(name);
    std::ifstream in(kSampleJobs / name);
    std::string first;
    std::getline(in, first);
    // Asserted because the lines below depend on it: the prefix is 10 characters long, and stoi
    // throws if no number follows it.
    ASSERT_EQ(first.rfind("# sheets: ", 0), 0u) << first;
    const int sheets = std::stoi(first.substr(10));
    // Without this the counts would include the pages of the samples printed before. Removing a
    // log that isn't there yet, as on the first round, is no error.
    fs::remove(log_);
    Result r = Print(kSampleJobs / name);
    ASSERT_EQ(r.exit, 0) << r.err;
    // Starts and ends are counted apart, so a page that was begun but never finished shows up as a
    // difference.
    int starts = 0, ends = 0;
    for (const std::string& s : Sequence()) {
      starts += s == "DrvSplStartPage";
      ends += s == "DrvSplEndPage";
    }
    EXPECT_EQ(starts, sheets);
    EXPECT_EQ(ends, sheets);
  }
}

TEST_F(DrvhostPrintTest, StandardOutputGetsTheJob) {
  const fs::path job = Script("page\nescape passthrough 1B45 0a\n");
  // Uses Run directly because Print always names out_ as the output.
  Result r = Run({"print", kPrinter, job.string(), "-o", "-"});
  ASSERT_EQ(r.exit, 0) << r.err;
  // The literal is split after \x1b because the E would otherwise be read as another hex digit of
  // the escape.
  EXPECT_EQ(r.out, "\x1b" "E\n");
  // Without a name the document has no name record.
  for (const std::string& s : Sequence()) EXPECT_NE(s, "W08");
}

// A name with quotes and a letter beyond ASCII, and a document of no page.
TEST_F(DrvhostPrintTest, NamesAreUtf16AndADocumentMayBeEmpty) {
  Result r = Print(Script("document \"Zo\xC3\xAB \\\"q\\\"\"  # the name\n"));
  ASSERT_EQ(r.exit, 0) << r.err;
  // The name record must be in this list for the loop below to check anything: with no W08 in the
  // log, the loop would pass without comparing a byte.
  EXPECT_EQ(Sequence(), (std::vector<std::string>{"DrvSplStartDoc", "W01", "W02", "W08",
                                                  "DrvSplEndDoc", "DrvSplClose"}));
  const std::u16string name = u"Zo\u00EB \"q\"";
  for (const Entry& e : Log()) {
    if (e.name != "DrvSplWritePrinter" || e.bytes.empty() || e.bytes[0] != 0x08) continue;
    // The name is 7 UTF-16 units once the two backslashes are gone, so the record has 1 + 14 = 15
    // bytes. The script's two UTF-8 bytes C3 AB have become the single unit 00EB, sent as EB 00.
    ASSERT_EQ(e.bytes.size(), 1 + 2 * name.size());
    for (size_t i = 0; i < name.size(); ++i) {
      EXPECT_EQ(e.bytes[1 + 2 * i], name[i] & 0xFF);
      EXPECT_EQ(e.bytes[2 + 2 * i], name[i] >> 8);
    }
  }
  // A document without pages still produces OUT, with zero bytes in it.
  EXPECT_EQ(e2e::Slurp(out_.string()), "");
  EXPECT_TRUE(fs::exists(out_));
}

// A script and the start of the error it must give. `error` begins with the line number and is
// compared as a prefix, so the real message may go on after it.
struct BadScript {
  const char* text;
  const char* error;  // after "FILE:"
};

const BadScript kBadScripts[] = {
    {"page\nfrobnicate\n", "2: unknown command 'frobnicate'"},
    {"# c\n\npage\nset 22 1\n", "4: set must come before the first page"},
    {"set 22\n", "1: set takes a setting identifier and a value"},
    {"set x 1\n", "1: set takes a setting identifier and a value"},
    {"set 22 99999999999\n", "1: set takes a setting identifier and a value"},
    {"document \"a\"\ndocument \"b\"\n", "2: the document is named twice"},
    {"document name\n", "1: document takes one quoted name"},
    {"document \"open\n", "1: unterminated quoted text"},
    {"document \"a\\tb\"\n", "1: a backslash in quoted text"},
    {"page\ndocument \"late\"\n", "2: document must come before the first page"},
    {"page now\n", "1: page takes nothing"},
    {"escape passthrough 20\n", "1: escape outside a page"},
    {"page\nescape passthrough 2\n", "2: escape passthrough takes page data as pairs of hex digits"},
    {"page\nescape passthrough zz\n", "2: escape passthrough takes page data"},
    {"page\nescape passthrough\n", "2: escape passthrough takes page data"},
    {"page\nescape setcopycount 2\n", "2: unknown escape 'setcopycount'"},
    {"page\r\nfrob\r\n", "2: unknown command 'frob'"},
};

TEST_F(DrvhostPrintTest, BadLinesAreNamedAndNothingIsPrinted) {
  for (const BadScript& c : kBadScripts) {
    SCOPED_TRACE(c.text);
    const fs::path job = Script(c.text);
    Result r = Print(job);
    EXPECT_EQ(r.exit, 2);
    // Searching backwards from position 0 can only match at the very start, so this is a
    // starts-with test: the message has to open with the script's path and line.
    EXPECT_EQ(r.err.rfind(job.string() + ":" + c.error, 0), 0u) << r.err;
    // The whole script is read before the job begins. "page\nfrobnicate\n" has a good page line
    // ahead of the bad one, yet no hook may have been called and no OUT made.
    EXPECT_FALSE(fs::exists(out_));
    EXPECT_FALSE(fs::exists(log_));
  }
  // Over the largest pass-through the escape takes.
  const fs::path big = Script("page\nescape passthrough " + std::string(2 * 65536, 'a') + "\n");
  // The script carries 2 * 65536 hex digits, which are 65536 bytes, exactly one more than the
  // escape takes.
  Result r = Print(big);
  EXPECT_EQ(r.exit, 2);
  EXPECT_NE(r.err.find(":2: escape passthrough takes at most 65535 bytes"), std::string::npos)
      << r.err.substr(0, 200);
  Result missing = Print(dir_ / "no-such.job");
  EXPECT_EQ(missing.exit, 2);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(log_));
}

// A script that is valid in itself, the variables that make the recording module fail during its
// run, and a part of the message expected on stderr.
struct FailedWrite {
  const char* name;
  const char* script;
  std::map<std::string, std::string> env;
  const char* message;
};

// Each failure happens after the job has started, so unlike a bad script it gives exit code 1 and
// leaves hooks in the log. The test checks both sides of the cleanup: OUT as it was before, and
// the job closed in the module.
TEST_F(DrvhostPrintTest, AFailedWriteLeavesNoOutput) {
  const FailedWrite cases[] = {
      // The printer takes no byte: the last page's data is lost at its end.
      {"PrinterLastPage", "page\nescape passthrough 2020\n", {{"RECORDING_JOBPROC_PRINTER_BUDGET", "0"}},
       "DrvEndDoc failed"},
      // ... or the next page can't start.
      {"PrinterMiddlePage", "page\nescape passthrough 2020\npage\n",
       {{"RECORDING_JOBPROC_PRINTER_BUDGET", "1"}}, "DrvStartPage failed"},
      // The job processor refuses the records from the document's start on.
      {"JobProcessorRefusesRecords", "page\npage\n", {{"RECORDING_JOBPROC_FAIL_RECORDS_AFTER", "0"}},
       "DrvStartPage failed"},
      {"JobProcessorRefusesAPage", "page\npage\npage\n",
       {{"RECORDING_JOBPROC_REFUSE_START_PAGE", "2"}}, "DrvStartPage failed"},
  };
  for (const FailedWrite& c : cases) {
    SCOPED_TRACE(c.name);
    // An OUT from an earlier run has to survive a failed one untouched. The temporary stream is
    // closed at the end of this statement, so the text is on disk before drvhost starts.
    std::ofstream(out_) << "kept";
    fs::remove(log_);
    Result r = Print(Script(c.script), {}, c.env);
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(e2e::Slurp(out_.string()), "kept");
    // The job's own working file, if it made one beside OUT, has to be gone as well.
    EXPECT_EQ(OutFolder(), std::vector<std::string>{"job.pxl"});
    // The job is closed all the same.
    const std::vector<std::string> hooks = Sequence();
    // Guards the index below: with fewer than two hooks, size() - 2 would wrap round to a huge
    // number.
    ASSERT_GE(hooks.size(), 2u);
    EXPECT_EQ(hooks[hooks.size() - 2], "DrvSplEndDoc");
    EXPECT_EQ(hooks.back(), "DrvSplClose");
  }
  // The refused page is named.
  Result r = Print(Script("page\npage\n"), {}, {{"RECORDING_JOBPROC_REFUSE_START_PAGE", "2"}});
  EXPECT_NE(r.err.find("DrvStartPage failed: out of memory (error 8) on page 2"), std::string::npos)
      << r.err;
}

// Exit code 2 stands for a command line that can't be understood, such as a missing JOB or -o or
// an unknown option. Code 1 stands for one that is understood but can't be carried out: no folder
// for OUT, a path that is refused, or an unknown printer.
TEST_F(DrvhostPrintTest, UsageErrors) {
  const fs::path job = kSampleJobs / "one-page.job";
  EXPECT_EQ(Run({"print", kPrinter, job.string()}).exit, 2);
  EXPECT_EQ(Run({"print", kPrinter, "-o", out_.string()}).exit, 2);
  EXPECT_EQ(Run({"print", kPrinter, job.string(), "-o", out_.string(), "--bogus"}).exit, 2);
  Result help = Run({"print", "--help"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.out.find("Usage: drvhost [--state DIR] print NAME JOB -o OUT"), std::string::npos);
  // OUT's folder must be there; nothing is left behind.
  Result noFolder = Run({"print", kPrinter, job.string(), "-o", (dir_ / "none" / "x").string()});
  EXPECT_EQ(noFolder.exit, 1);
  EXPECT_NE(noFolder.err.find("cannot write beside"), std::string::npos) << noFolder.err;
  // On this platform a backslash is an ordinary character in a file name, so the folder can be
  // made. drvhost must refuse the path with a message of its own and leave the folder empty.
  const fs::path slashed = dir_ / "a\\b";
  fs::create_directories(slashed);
  Result backslash = Run({"print", kPrinter, job.string(), "-o", (slashed / "x").string()});
  EXPECT_EQ(backslash.exit, 1);
  EXPECT_NE(backslash.err.find("has a backslash"), std::string::npos) << backslash.err;
  EXPECT_TRUE(fs::is_empty(slashed));
  Result missing = Run({"print", "No Such Printer", job.string(), "-o", out_.string()});
  EXPECT_EQ(missing.exit, 1);
  EXPECT_FALSE(fs::exists(out_));
}

}  // namespace

// ---- drawing commands ----

class DrvhostDrawingTest : public DrvhostPrintTest {
 protected:
  // OUT's page content inside one job and page, as the printer reads it.
  pxltest::Stream Page() const {
    // OUT here holds page content without the operators that open and close a job or a page, so
    // the builder supplies them. All of OUT goes into one page, whatever number of pages the
    // script had.
    const std::string body = e2e::Slurp(out_.string());
    pxltest::Stream s;
    s.jobStart().pageStart();
    s.bytes.insert(s.bytes.end(), body.begin(), body.end());
    s.pageEnd().jobEnd();
    return s;
  }
  // Puts just the stream header in front of OUT, with no job or page operators round it. The items
  // a test counts are therefore the ones drvhost wrote, while Page gives the complete stream that
  // the checker needs.
  pxl::Job Operators() const {
    static const std::string kHeader = ") HP-PCL XL;2;1;\n";
    const std::string body = e2e::Slurp(out_.string());
    std::vector<uint8_t> stream(kHeader.begin(), kHeader.end());
    stream.insert(stream.end(), body.begin(), body.end());
    return pxl::ParseJob(stream);
  }
  // Puts pictures and scripts together in dir_, so a script can name a picture without a folder.
  // Binary mode keeps the sample bytes as given.
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
};

TEST_F(DrvhostDrawingTest, ImagesComeBackAsTheirSourceFiles) {
  Result r = Print(kSampleJobs / "images.job");
  ASSERT_EQ(r.exit, 0) << r.err;
  pxl::CheckResult result;
  // Decoding also checks the stream and reports through `result`. That has to be asserted before
  // the images are used, since a fault may leave fewer of them than expected.
  const std::vector<pxl::DecodedImage> images = pxl::DecodeImages(Page().bytes, &result);
  ASSERT_TRUE(result.ok) << pxl::FormatFault(result.fault);
  ASSERT_GE(images.size(), 2u);
  ASSERT_EQ(images.size(), 3u);
  const auto gray = e2e::PnmRows(kSampleJobs / "gray.pgm");
  const auto colour = e2e::PnmRows(kSampleJobs / "colour.ppm");
  // The sample model prints in colour: the gray picture goes as indices
  // into an RGB palette, every entry a gray.
  const pxl::DecodedImage& first = images[0];
  EXPECT_EQ(first.info.width, 16u);
  EXPECT_EQ(first.info.height, 8u);
  ASSERT_EQ(first.info.mapping, 1u);
  ASSERT_EQ(first.info.paletteSamples, 3u);
  ASSERT_EQ(first.rows.size(), gray.size());
  for (size_t y = 0; y < gray.size(); ++y) {
    ASSERT_EQ(first.rows[y].size(), gray[y].size());
    for (size_t x = 0; x < gray[y].size(); ++x) {
      // The rows hold palette indices, one byte each, and every entry has three samples. Index 5,
      // for example, starts at byte 15 and needs bytes 15 to 17, hence the bound on entry + 2.
      // Comparing the looked-up colour leaves the order of the palette free.
      const size_t entry = size_t{first.rows[y][x]} * 3;
      ASSERT_LT(entry + 2, first.info.palette.size());
      for (size_t c = 0; c < 3; ++c)
        EXPECT_EQ(first.info.palette[entry + c], gray[y][x]) << y << "," << x;
    }
  }
  // The colour picture at its own size and stretched: the printer scales
  // an enlargement, so both carry the source's rows.
  for (size_t i : {1u, 2u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(images[i].info.width, 8u);
    EXPECT_EQ(images[i].info.height, 6u);
    EXPECT_EQ(images[i].info.samples, 3u);
    EXPECT_EQ(images[i].rows, colour);
  }
  // Drawn where the script puts them, the third at the size it asks for.
  const pxl::Job job = Operators();
  const std::vector<const pxl::Item*> begins = job.operators(xl::BeginImage);
  ASSERT_EQ(begins.size(), 3u);
  // The second colour picture is drawn twenty times larger, 8 x 6 to 160 x 120. Only the
  // destination size says so, since its rows were just found equal to the unscaled source.
  for (auto [index, w, h] : {std::tuple{1, 8.0, 6.0}, std::tuple{2, 160.0, 120.0}}) {
    const pxl::Attribute* size = begins[index]->find(xl::DestinationSize);
    ASSERT_NE(size, nullptr);
    ASSERT_EQ(size->value.size(), 2u);
    EXPECT_EQ(size->value[0], w);
    EXPECT_EQ(size->value[1], h);
  }
}

// A bilevel picture: 1 bits are black, each row's pad bits ignored.
TEST_F(DrvhostDrawingTest, BilevelImageKeepsItsBits) {
  // 10 x 3: rows of two bytes, the last six bits of each pad.
  const std::string bits = {'\xF0', '\x40', '\x0F', '\x80', '\xAA', '\xC0'};
  // The two bits that count in each row's second byte are its highest: 0x40 gives pixels 8 and 9
  // as 0 and 1, 0x80 as 1 and 0, 0xC0 as 1 and 1. The comment line in the header has to be skipped
  // by the reader.
  WriteFile("dots.pbm", "P4\n# dots\n10 3\n" + bits);
  WriteFile("dots.job", "page\nimage 50 60 dots.pbm\n");
  Result r = Print(dir_ / "dots.job");
  ASSERT_EQ(r.exit, 0) << r.err;
  pxl::CheckResult result;
  const std::vector<pxl::DecodedImage> images = pxl::DecodeImages(Page().bytes, &result);
  ASSERT_TRUE(result.ok) << pxl::FormatFault(result.fault);
  ASSERT_EQ(images.size(), 1u);
  const pxl::DecodedImage& image = images[0];
  ASSERT_EQ(image.info.width, 10u);
  ASSERT_EQ(image.info.height, 3u);
  ASSERT_EQ(image.info.bitsPerSample, 1u);
  ASSERT_EQ(image.info.mapping, 1u);
  ASSERT_EQ(image.info.palette.size(), 2u * image.info.paletteSamples);
  for (size_t y = 0; y < 3; ++y) {
    for (size_t x = 0; x < 10; ++x) {
      // Pixel x is in byte x / 8, highest bit first. For x = 9 in row 0 that is the byte 0x40
      // shifted right by 6, which gives 1, a black pixel.
      const unsigned source = (static_cast<unsigned char>(bits[2 * y + x / 8]) >> (7 - x % 8)) & 1;
      const unsigned index = (image.rows[y][x / 8] >> (7 - x % 8)) & 1;
      // The level is read through the palette, so it doesn't matter whether the stream gives black
      // index 0 or index 1. The step between entries is the palette's sample count, 1 or 3.
      const uint8_t level = image.info.palette[index * image.info.paletteSamples];
      EXPECT_EQ(level, source != 0 ? 0 : 255) << y << "," << x;
    }
  }
}

TEST_F(DrvhostDrawingTest, RectAndLineReachTheirOperators) {
  WriteFile("box.job",
            "page\nbrush solid 10 20 30\nrect 100 200 50 40\npen 3 0 0 0\nline 10 20 300 400\n");
  Result r = Print(dir_ / "box.job");
  ASSERT_EQ(r.exit, 0) << r.err;
  const pxl::Job job = Operators();
  // Gives -1 when the attribute is missing or too short. No value expected below is negative, so a
  // missing attribute fails the comparison instead of dereferencing null.
  auto attr = [](const pxl::Item* item, uint16_t id, size_t element) {
    const pxl::Attribute* a = item->find(id);
    return a != nullptr && element < a->value.size() ? a->value[element] : -1.0;
  };
  ASSERT_EQ(job.operators(xl::Rectangle).size(), 1u);
  const pxl::Item* box = job.operators(xl::Rectangle)[0];
  // The script gives a corner and a size, the operator takes two corners: 100 + 50 = 150 and 200 +
  // 40 = 240.
  EXPECT_EQ(attr(box, xl::BoundingBox, 0), 100);
  EXPECT_EQ(attr(box, xl::BoundingBox, 1), 200);
  EXPECT_EQ(attr(box, xl::BoundingBox, 2), 150);
  EXPECT_EQ(attr(box, xl::BoundingBox, 3), 240);
  ASSERT_FALSE(job.operators(xl::SetBrushSource).empty());
  const pxl::Item* brush = job.operators(xl::SetBrushSource)[0];
  EXPECT_EQ(attr(brush, xl::RGBColor, 0), 10);
  EXPECT_EQ(attr(brush, xl::RGBColor, 1), 20);
  EXPECT_EQ(attr(brush, xl::RGBColor, 2), 30);
  // Only the line is painted as a path; the rect has an operator of its own.
  EXPECT_EQ(job.operators(xl::PaintPath).size(), 1u);
  ASSERT_FALSE(job.operators(xl::SetPenWidth).empty());
  EXPECT_EQ(attr(job.operators(xl::SetPenWidth)[0], xl::PenWidth, 0), 3);
  pxl::CheckResult result;
  // The decoded images are not wanted here. The call is made for its check of the whole stream,
  // and the tests below use it in the same way.
  pxl::DecodeImages(Page().bytes, &result);
  EXPECT_TRUE(result.ok) << pxl::FormatFault(result.fault);
}

// The path operators of the job in order, from each NewPath to its
// PaintPath, one string a path.
std::vector<std::vector<uint8_t>> PathOperators(const pxl::Job& job) {
  std::vector<std::vector<uint8_t>> paths;
  bool open = false;
  for (const pxl::Item& item : job.items) {
    if (item.kind != pxl::ItemKind::Operator) continue;
    if (item.op == xl::NewPath) {
      paths.emplace_back();
      open = true;
    }
    // Operators between a PaintPath and the next NewPath belong to no path and are passed over. A
    // path that is used for clipping has no PaintPath, so its list stays open until the next
    // NewPath.
    if (!open) continue;
    if (item.op == xl::SetCursor || item.op == xl::LineRelPath || item.op == xl::BezierRelPath ||
        item.op == xl::CloseSubPath || item.op == xl::PaintPath)
      paths.back().push_back(item.op);
    if (item.op == xl::PaintPath) open = false;
  }
  return paths;
}

TEST_F(DrvhostDrawingTest, PathBlocksReachTheirOperators) {
  WriteFile("paths.job",
            "page\n"
            "brush solid 200 0 0\npen 2 0 0 255\n"
            "path\n"
            "  move 100 100\n  lineto 300 100\n  lineto 300 300\n  close\n"
            "  move 400 400\n  bezier 450 350 550 450 600 400\n  lineto 600 600\n"
            "end\n"
            "fill winding\n"
            "stroke\n"
            "strokefill alternate\n"
            "path\n  move 10 10\n  bezier 20 0 30 20 40 10\nend\nfill\n");
  Result r = Print(dir_ / "paths.job");
  ASSERT_EQ(r.exit, 0) << r.err;
  const pxl::Job job = Operators();
  const uint8_t kCursor = xl::SetCursor, kLine = xl::LineRelPath, kCurve = xl::BezierRelPath,
                kClose = xl::CloseSubPath, kPaint = xl::PaintPath;
  // Two lineto lines in a row become one LineRelPath, so the first figure shows a single line
  // operator between its cursor and its close. The block stays in force after `end`: fill, stroke
  // and strokefill each send it again, which gives three equal paths before the second block's
  // one.
  const std::vector<uint8_t> first = {kCursor, kLine, kClose, kCursor, kCurve, kLine, kPaint};
  const std::vector<uint8_t> second = {kCursor, kCurve, kPaint};
  EXPECT_EQ(PathOperators(job),
            (std::vector<std::vector<uint8_t>>{first, first, first, second}));
  // Winding, then even-odd for strokefill and the plain fill (the default).
  std::vector<double> modes;
  for (const pxl::Item* item : job.operators(xl::SetFillMode)) {
    const pxl::Attribute* mode = item->find(xl::FillMode);
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->value.size(), 1u);
    modes.push_back(mode->value[0]);
  }
  // Only the first and the last mode are compared, because the number of SetFillMode operators is
  // not fixed here: 0 is winding, 1 is even-odd.
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.front(), 0);
  EXPECT_EQ(modes.back(), 1);
  // The stroke and the strokefill carry the pen's colour.
  bool blue = false;
  // One pen source with exactly 0, 0, 255 is enough, since other operators may set a different pen
  // or none. The size is tested before the elements are read.
  for (const pxl::Item* item : job.operators(xl::SetPenSource)) {
    const pxl::Attribute* c = item->find(xl::RGBColor);
    blue = blue || (c != nullptr && c->value.size() == 3 && c->value[0] == 0 &&
                    c->value[1] == 0 && c->value[2] == 255);
  }
  EXPECT_TRUE(blue);
  pxl::CheckResult result;
  pxl::DecodeImages(Page().bytes, &result);
  EXPECT_TRUE(result.ok) << pxl::FormatFault(result.fault);
}

TEST_F(DrvhostDrawingTest, ClipLinesReachTheirOperators) {
  WriteFile("clips.job",
            "page\n"
            "clip rect 100 120 50 40\nrect 0 0 500 500\n"
            "clip none\nrect 0 0 10 10\n"
            "clip path\n  move 0 0\n  lineto 200 0\n  lineto 100 200\n  close\nend\n"
            "rect 0 0 300 300\n");
  Result r = Print(dir_ / "clips.job");
  ASSERT_EQ(r.exit, 0) << r.err;
  const pxl::Job job = Operators();
  // The clip operators in order, and the path the clip path sends.
  std::vector<uint8_t> clips;
  // Collecting the clip operators together with the rectangles shows that each clip is in force
  // before the drawing it applies to, and not merely that it occurs somewhere in the job.
  for (const pxl::Item& item : job.items)
    if (item.kind == pxl::ItemKind::Operator &&
        (item.op == xl::SetClipRectangle || item.op == xl::SetClipToPage ||
         item.op == xl::SetClipReplace || item.op == xl::Rectangle))
      clips.push_back(item.op);
  EXPECT_EQ(clips, (std::vector<uint8_t>{xl::SetClipRectangle, xl::Rectangle, xl::SetClipToPage,
                                         xl::Rectangle, xl::SetClipReplace, xl::Rectangle}));
  const std::vector<const pxl::Item*> boxes = job.operators(xl::SetClipRectangle);
  ASSERT_EQ(boxes.size(), 1u);
  const pxl::Attribute* box = boxes[0]->find(xl::BoundingBox);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->value.size(), 4u);
  // As with rect, position and size become two corners: 100 + 50 = 150 and 120 + 40 = 160.
  EXPECT_EQ(box->value[0], 100);
  EXPECT_EQ(box->value[1], 120);
  EXPECT_EQ(box->value[2], 150);
  EXPECT_EQ(box->value[3], 160);
  const std::vector<uint8_t> triangle = {xl::SetCursor, xl::LineRelPath, xl::CloseSubPath};
  bool outlined = false;
  // From each NewPath the search runs to whichever comes first, SetClipReplace or PaintPath. Only
  // a path that ends in the clip operator is compared, and it must be exactly the triangle: the
  // cursor, one operator for both lines, and the close.
  for (size_t i = 0; i + 1 < job.items.size(); ++i) {
    if (job.items[i].op != xl::NewPath || job.items[i].kind != pxl::ItemKind::Operator) continue;
    std::vector<uint8_t> ops;
    size_t j = i + 1;
    for (; j < job.items.size() && job.items[j].op != xl::SetClipReplace &&
           job.items[j].op != xl::PaintPath;
         ++j)
      if (job.items[j].kind == pxl::ItemKind::Operator) ops.push_back(job.items[j].op);
    if (j < job.items.size() && job.items[j].op == xl::SetClipReplace) outlined = ops == triangle;
  }
  EXPECT_TRUE(outlined);
  pxl::CheckResult result;
  pxl::DecodeImages(Page().bytes, &result);
  EXPECT_TRUE(result.ok) << pxl::FormatFault(result.fault);
}

// Three drawings with two brushes: the hatch for the first rect, the tile for the second and for
// the path. The tile's six sample bytes are all non-zero because the literal is appended as a C
// string, which would end at a zero byte.
TEST_F(DrvhostDrawingTest, HatchAndPatternBrushesAreDownloaded) {
  // A 3 x 2 gray tile.
  WriteFile("tile.pgm", std::string("P5\n3 2\n255\n") + "\x10\x20\x30\x40\x50\x60");
  WriteFile("brushes.job",
            "page\nbrush hatch cross 0 128 0\nrect 10 10 100 100\n"
            "brush pattern tile.pgm\nrect 200 200 50 50\n"
            "path\nmove 0 0\nlineto 90 0\nlineto 0 90\nclose\nend\nfill\n");
  Result r = Print(dir_ / "brushes.job");
  ASSERT_EQ(r.exit, 0) << r.err;
  const pxl::Job job = Operators();
  const std::vector<const pxl::Item*> patterns = job.operators(xl::BeginRastPattern);
  // The path fill's brush is an object of its own call, realized afresh.
  ASSERT_EQ(patterns.size(), 3u);
  auto attr = [](const pxl::Item* item, uint16_t id, size_t element) {
    const pxl::Attribute* a = item->find(id);
    return a != nullptr && element < a->value.size() ? a->value[element] : -1.0;
  };
  // The tile is still the current brush when the path is filled, so the third download has the
  // tile's width of 3 and not the hatch's 8.
  EXPECT_EQ(attr(patterns[2], xl::SourceWidth, 0), 3);
  // The hatch at its own size; the picture enlarged four times.
  EXPECT_EQ(attr(patterns[0], xl::SourceWidth, 0), 8);
  EXPECT_EQ(attr(patterns[0], xl::SourceHeight, 0), 8);
  EXPECT_EQ(attr(patterns[0], xl::DestinationSize, 0), 8);
  EXPECT_EQ(attr(patterns[1], xl::SourceWidth, 0), 3);
  EXPECT_EQ(attr(patterns[1], xl::SourceHeight, 0), 2);
  // Element 1 is the height: 2 rows enlarged four times make 8.
  EXPECT_EQ(attr(patterns[1], xl::DestinationSize, 1), 8);
  // The hatch's rows: a vertical line in the last column, the last row full.
  const std::vector<const pxl::Item*> reads = job.operators(xl::ReadRastPattern);
  ASSERT_EQ(reads.size(), 3u);
  ASSERT_GE(reads[0]->data.size(), 32u);
  // A row of 8 one-bit pixels needs one byte but takes four in the data, hence 32 bytes for 8 rows
  // and the step of 4. 0x01 sets only the last column, 0xFF the whole row.
  for (size_t y = 0; y < 8; ++y) EXPECT_EQ(reads[0]->data[y * 4], y == 7 ? 0xFF : 0x01) << y;
  // The hatch's two colours: white, and the brush's green.
  bool green = false;
  // The palette must be exactly these two colours in this order, because the bits checked above
  // are indices into it: 0 for white, 1 for the brush's colour.
  for (const pxl::Item& item : job.items) {
    const pxl::Attribute* palette = item.find(xl::PaletteData);
    green = green || (palette != nullptr && palette->value.elements == std::vector<double>{255, 255, 255, 0, 128, 0});
  }
  EXPECT_TRUE(green);
  EXPECT_EQ(job.operators(xl::PaintPath).size(), 1u);
  pxl::CheckResult result;
  pxl::DecodeImages(Page().bytes, &result);
  EXPECT_TRUE(result.ok) << pxl::FormatFault(result.fault);
}

TEST_F(DrvhostDrawingTest, PenJoinCapAndDashReachTheirOperators) {
  WriteFile("pens.job",
            "page\npen 4 0 0 0 join bevel cap butt dash 10 5\nline 10 10 500 10\n"
            "pen 2 0 0 0 cap square join miter\nline 10 50 500 50\n");
  Result r = Print(dir_ / "pens.job");
  ASSERT_EQ(r.exit, 0) << r.err;
  const pxl::Job job = Operators();
  // Each operator's value, in order, up to each line's PaintPath.
  std::vector<std::vector<std::pair<uint8_t, std::vector<double>>>> lines(1);
  // Each PaintPath opens a new list, so lists 0 and 1 hold what was set ahead of the first and the
  // second line. Two lines therefore give three lists, the last one for whatever follows the
  // second line.
  for (const pxl::Item& item : job.items) {
    if (item.kind != pxl::ItemKind::Operator) continue;
    if (item.op == xl::PaintPath) lines.emplace_back();
    if (item.op != xl::SetLineJoin && item.op != xl::SetLineCap && item.op != xl::SetLineDash)
      continue;
    // Join and cap have their value in their first attribute. A dash operator has one of two: the
    // dash lengths, or the mark for a solid line when there are none.
    const pxl::Attribute* a = item.op != xl::SetLineDash ? &item.attributes.at(0)
                              : item.find(xl::LineDashStyle) != nullptr
                                  ? item.find(xl::LineDashStyle)
                                  : item.find(xl::SolidLine);
    ASSERT_NE(a, nullptr);
    lines.back().push_back({item.op, a->value.elements});
  }
  ASSERT_EQ(lines.size(), 3u);
  // Returns the first value set for the operator in that list, or an empty vector when it was not
  // sent, which then fails the comparison.
  auto find = [](const auto& ops, uint8_t op) {
    for (const auto& [code, value] : ops)
      if (code == op) return value;
    return std::vector<double>{};
  };
  // Bevel join 2, butt cap 0; dash and gap at 2:1.
  EXPECT_EQ(find(lines[0], xl::SetLineJoin), std::vector<double>{2});
  EXPECT_EQ(find(lines[0], xl::SetLineCap), std::vector<double>{0});
  const std::vector<double> dash = find(lines[0], xl::SetLineDash);
  ASSERT_EQ(dash.size(), 2u);
  // Only the proportion of dash 10 to gap 5 is checked, so the unit the lengths are sent in may
  // differ from the script's.
  EXPECT_EQ(dash[0], 2 * dash[1]);
  // Miter join 0, square cap 2, a solid line again.
  EXPECT_EQ(find(lines[1], xl::SetLineJoin), std::vector<double>{0});
  EXPECT_EQ(find(lines[1], xl::SetLineCap), std::vector<double>{2});
  // The second pen has no dash clause, but the printer still has the first pen's dashes, so the
  // solid line has to be sent explicitly.
  EXPECT_EQ(find(lines[1], xl::SetLineDash), std::vector<double>{0});
  pxl::CheckResult result;
  pxl::DecodeImages(Page().bytes, &result);
  EXPECT_TRUE(result.ok) << pxl::FormatFault(result.fault);
}

// A rop line holds for one drawing only. The first rect gets 5A, the second is back at F0, the
// pattern copy, without any line asking for it, and the image gets 88.
TEST_F(DrvhostDrawingTest, RopLinesSetTheNextDrawingsOperation) {
  WriteFile("rops.job",
            "page\nrop 5A\nrect 10 10 100 100\nrect 200 10 100 100\n"
            "rop 88\nimage 10 200 gray.pgm\n");
  // The script names the picture without a folder, so a copy has to be beside it before the print.
  std::filesystem::copy_file(kSampleJobs / "gray.pgm", dir_ / "gray.pgm");
  Result r = Print(dir_ / "rops.job");
  ASSERT_EQ(r.exit, 0) << r.err;
  const pxl::Job job = Operators();
  // The operation in force at each rectangle and image.
  const std::vector<double> rops = e2e::RopsAt(job, {xl::Rectangle, xl::BeginImage});
  // The second rect is a plain pattern copy again.
  EXPECT_EQ(rops, (std::vector<double>{0x5A, 0xF0, 0x88}));
  pxl::CheckResult result;
  pxl::DecodeImages(Page().bytes, &result);
  EXPECT_TRUE(result.ok) << pxl::FormatFault(result.fault);
}

TEST_F(DrvhostDrawingTest, BadDrawingLinesAreScriptErrors) {
  // Each picture is wrong in one way: short.pgm has 2 of its 16 bytes, deep.pgm has all its data
  // but two bytes a sample, text.pgm is the plain-text form. huge.pgm has no picture data at all,
  // so its width must be refused before the length of the data is looked at.
  WriteFile("short.pgm", "P5\n4 4\n255\nab");
  WriteFile("deep.pgm", "P5\n1 1\n65535\nab");
  WriteFile("huge.pgm", "P5\n70000 1\n255\n");
  WriteFile("text.pgm", "P2\n1 1\n255\n0\n");
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"image 0 0 missing.pgm", "missing.pgm"},
      {"image 0 0 short.pgm", "is shorter than its picture"},
      {"image 0 0 deep.pgm", "over 8 bits"},
      {"image 0 0 huge.pgm", "outside 1-65535"},
      {"image 0 0 text.pgm", "is not a binary PNM"},
      {"image 0 0", "image takes"},
      {"image 0 0 short.pgm 0 5", "image takes"},
      {"brush solid 1 2 256", "brush takes"},
      {"brush hatch 1 2 3", "brush takes"},
      {"brush hatch sideways 1 2 3", "brush takes"},
      {"brush hatch cross 1 2 300", "brush takes"},
      {"brush pattern missing.pgm", "missing.pgm"},
      {"brush pattern text.pgm", "is not a binary PNM"},
      {"rect 0 0 0 5", "rect takes"},
      {"rect 0 0 x 5", "rect takes"},
      {"pen 0 1 2 3", "pen takes"},
      {"pen 1 1 2 3 join pointy", "pen takes"},
      {"pen 1 1 2 3 cap", "pen takes"},
      {"pen 1 1 2 3 dash", "pen takes"},
      {"pen 1 1 2 3 dash 0 4", "pen takes"},
      {"pen 1 1 2 3 cap butt cap round", "pen takes"},
      {"pen 1 1 2 3 dash 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "pen takes"},
      {"line 1 2 3", "line takes"},
      {"line 1 2 3 99999999999", "line takes"},
      {"move 1 2", "move outside a path block"},
      {"end", "end outside a path block"},
      {"fill", "fill needs a path block"},
      {"path 1", "path takes nothing"},
      {"rop 5", "rop takes"},
      {"rop GG", "rop takes"},
      {"rop 5A 5A", "rop takes"},
      {"clip rect 1 2 0 4", "clip takes"},
      {"clip", "clip takes"},
      {"clip none 1", "clip takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const fs::path job = Script(std::string("page\n") + c.line + "\n");
    Result r = Print(job);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err.rfind(job.string() + ":2: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out_));
  }
  // Lines inside a path block, reported at their own line.
  struct BlockCase {
    // The expected line is normally the one that can't be accepted, but a block without an end is
    // reported at the line that opened it. The cases also fix how long things last: close ends the
    // figure, so lineto needs a new move; a new page drops the path; and a rop still waiting is an
    // error at the next page line, or at its own line when the script ends.
    const char* text;
    int line;
    const char* message;
  } blocks[] = {
      {"page\npath\nlineto 1 2\nend\n", 3, "lineto needs a move first"},
      {"page\npath\nmove 1 2\nclose\nlineto 3 4\nend\n", 5, "lineto needs a move first"},
      {"page\npath\nmove 1 2\nbezier 1 2 3 4\nend\n", 4, "bezier takes"},
      {"page\npath\nmove 1 2\nrect 0 0 5 5\nend\n", 4, "rect inside the path block of line 2"},
      {"page\npath\nend\n", 3, "the path block has no move"},
      {"page\npath\nmove 1 2\n", 2, "the path block has no end"},
      {"page\npath\nmove 1 2\nend\nfill sideways\n", 5, "fill takes at most a fill mode"},
      {"page\npath\nmove 1 2\nend\nstroke winding\n", 5, "stroke takes nothing"},
      {"page\npath\nmove 1 2\nend\npage\nstroke\n", 6, "stroke needs a path block"},
      {"page\npath\nmove 1 2\nmove 9 99999999\nend\n", 4, "move takes"},
      {"page\nclip path\nmove 1 2\nclip none\nend\n", 4, "clip inside the path block"},
      {"page\nclip path\nend\n", 3, "the path block has no move"},
      {"page\nrop CC\nline 1 2 3 4\n", 3, "the rop of line 2 uses a source"},
      {"page\nrop 5A\n", 2, "the rop of line 2 has no drawing line after it"},
      {"page\nrop 5A\npage\n", 3, "the rop of line 2 has no drawing line after it"},
  };
  for (const BlockCase& c : blocks) {
    SCOPED_TRACE(c.text);
    const fs::path job = Script(c.text);
    Result r = Print(job);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err.rfind(job.string() + ":" + std::to_string(c.line) + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  const fs::path early = Script("rect 0 0 5 5\n");
  Result r = Print(early);
  EXPECT_EQ(r.exit, 2);
  EXPECT_NE(r.err.find(early.string() + ":1: rect outside a page"), std::string::npos) << r.err;
}
