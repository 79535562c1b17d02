// Finding the job processor from the graphics module's file name, loading
// it and binding its seven hooks.
#include "graphics/render/device/job_processor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "graphics/support/recording_jobproc.h"
#include "support/temp_dir.h"

namespace {

using jptest::RecordingJobProcessor;

// The buffer starts full of '#', so the check for an empty string after a refusal proves that the
// terminator was written. A refusal comes back as a marker text, which lets the table compare both
// outcomes the same way.
std::u16string Derive(const std::u16string& path, size_t capacity = kModulePathChars) {
  std::u16string out(capacity, u'#');
  if (!DeriveJobProcessorPath(path.c_str(), out.data(), capacity)) {
    EXPECT_EQ(out[0], u'\0') << "a refused derivation leaves its buffer empty";
    return u"(refused)";
  }
  // Building from c_str() stops at the terminator, so the leftover '#' filler never reaches the
  // comparison.
  return std::u16string(out.c_str());
}

TEST(JobProcessorTest, NameDerivation) {
  struct Case {
    std::u16string path;
    std::u16string expected;
  };
  // The two lengths fail in different places: 300 makes a file name that brings the path to 307
  // characters, while 256 puts the excess into a single directory part.
  const std::u16string longName(300, u'x');
  const std::u16string longPart(256, u'y');
  const Case cases[] = {
      {u"C:\\drivers\\x64\\3\\TORVAqe.DLL", u"C:\\drivers\\x64\\3\\MELSKOqe.DLL"},
      {u"/state/drivers/x64/TORVAqe.DLL", u"/state/drivers/x64/MELSKOqe.DLL"},
      {u"/d/torvaqe.dll", u"/d/MELSKOqe.dll"},
      {u"/d/ToRvAq1.Dll", u"/d/MELSKOq1.Dll"},
      // At most two characters follow the stem.
      {u"/d/TORVAqe2.DLL", u"/d/MELSKOqe.DLL"},
      {u"/d/TORVA.DLL", u"/d/MELSKO.DLL"},
      {u"/d/TORVAq", u"/d/MELSKOq"},
      // Any other name keeps its stem with ".UPD".
      {u"/d/PRINTX.DLL", u"/d/PRINTX.UPD"},
      {u"/d/TORV.DLL", u"/d/TORV.UPD"},
      {u"/d/noext", u"/d/noext.UPD"},
      {u"/d.v2/PRINTX", u"/d.v2/PRINTX.UPD"},
      // The result must stay a plain name in the module's own directory.
      {u"TORVAqe.DLL", u"(refused)"},
      {u"C:TORVAqe.DLL", u"(refused)"},
      {u"/d/../e/TORVAqe.DLL", u"(refused)"},
      {u"/d/.DLL", u"(refused)"},
      {u"/d/", u"(refused)"},
      {u"", u"(refused)"},
      // Paths and parts longer than their buffers.
      {u"/d/" + longName + u".DLL", u"(refused)"},
      {u"/" + longPart + u"/TORVAqe.DLL", u"(refused)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Derive(c.path), c.expected) << std::string(c.path.begin(), c.path.end());
  // The derived path is one character longer than its source: "/d/MELSKOqe.DLL" has 15 characters
  // and needs 16 with its terminator. A capacity of 15 would hold the source path but must be
  // refused.
  EXPECT_EQ(Derive(u"/d/TORVAqe.DLL", 15), u"(refused)");
  EXPECT_EQ(Derive(u"/d/TORVAqe.DLL", 16), u"/d/MELSKOqe.DLL");
  // Called directly because Derive reads out[0]; with no buffer and zero capacity, the refusal
  // must not try to store a terminator.
  EXPECT_FALSE(DeriveJobProcessorPath(nullptr, nullptr, 0));
}

TEST(JobProcessorTest, TheModuleBesideTheGraphicsModuleIsBoundAndCalled) {
  RecordingJobProcessor recording;
  ASSERT_TRUE(recording.Ready());
  const JobProcessorEntries& e = JobProcessor();
  ASSERT_NE(e.DrvSplStartDoc, nullptr);
  ASSERT_NE(e.DrvSplStartPage, nullptr);
  ASSERT_NE(e.DrvSplEndPage, nullptr);
  ASSERT_NE(e.DrvSplEndDoc, nullptr);
  ASSERT_NE(e.DrvSplClose, nullptr);
  ASSERT_NE(e.DrvSplAbort, nullptr);
  ASSERT_NE(e.DrvSplWritePrinter, nullptr);

  // The printer handle is a made-up number that no open call returned, so the test needs no
  // printer.
  HANDLE job = e.DrvSplStartDoc(reinterpret_cast<HANDLE>(uintptr_t{0x77}), 1);
  ASSERT_NE(job, nullptr);
  // The zero bytes inside the record show that its size, not a terminator, bounds what is passed
  // on: all five bytes must come back.
  BYTE record[] = {0x08, 'a', 0, 'b', 0};
  DWORD written = 0;
  EXPECT_NE(e.DrvSplWritePrinter(job, record, sizeof record, &written), FALSE);
  EXPECT_EQ(written, sizeof record);
  EXPECT_NE(e.DrvSplStartPage(job), FALSE);
  e.DrvSplClose(job);
  const auto entries = recording.Entries();
  // Exactly the four calls made above are logged, so loading and binding the module leave no
  // entries of their own.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "DrvSplStartDoc");
  EXPECT_EQ(entries[1].name, "DrvSplWritePrinter");
  EXPECT_EQ(entries[1].bytes, std::vector<BYTE>(record, record + sizeof record));
  EXPECT_EQ(entries[2].name, "DrvSplStartPage");
  EXPECT_EQ(entries[3].name, "DrvSplClose");
}

TEST(JobProcessorTest, AnyOtherNameFindsItsUpdFile) {
  // PRINTX.DLL lacks the TORVA stem, so the module has to be found as PRINTX.UPD.
  RecordingJobProcessor recording("other", "PRINTX.DLL");
  ASSERT_TRUE(recording.Ready());
  EXPECT_NE(JobProcessor().DrvSplWritePrinter, nullptr);
}

// Hooks are bound one by one, and a module that lacks one still counts as ready. Callers therefore
// have to test the entry they need, not just whether a module is loaded.
TEST(JobProcessorTest, AMissingExportLeavesOnlyItsEntryEmpty) {
  RecordingJobProcessor recording("noabort");
  ASSERT_TRUE(recording.Ready());
  const JobProcessorEntries& e = JobProcessor();
  EXPECT_EQ(e.DrvSplAbort, nullptr);
  EXPECT_NE(e.DrvSplStartDoc, nullptr);
  EXPECT_NE(e.DrvSplStartPage, nullptr);
  EXPECT_NE(e.DrvSplEndPage, nullptr);
  EXPECT_NE(e.DrvSplEndDoc, nullptr);
  EXPECT_NE(e.DrvSplClose, nullptr);
  EXPECT_NE(e.DrvSplWritePrinter, nullptr);
}

TEST(JobProcessorTest, NoModuleClearsEveryEntry) {
  {
    // The enclosing block ends this object's life before JobProcessorModule() is checked, so its
    // destructor has to leave no module behind.
    RecordingJobProcessor recording;
    ASSERT_TRUE(recording.Ready());
    EXPECT_EQ(BindJobProcessor(nullptr), 0);
    // The reference is taken while the table is empty and read again after rebinding, so the
    // entries must be refilled in place.
    const JobProcessorEntries& e = JobProcessor();
    EXPECT_EQ(e.DrvSplStartDoc, nullptr);
    EXPECT_EQ(e.DrvSplWritePrinter, nullptr);
    EXPECT_EQ(BindJobProcessor(recording.Module()), 1);
    EXPECT_NE(e.DrvSplWritePrinter, nullptr);
  }
  EXPECT_EQ(JobProcessorModule(), nullptr);
  // A graphics module with nothing beside it loads nothing.
  const std::u16string lone =
      jptest::Wide(std::string(DRV_BUILD_DIR) + "/tests/fixtures/FIXTUREqe.DLL");
  // This module itself loads, so the null result below can only come from the search for its
  // neighbour.
  HMODULE module = LoadLibraryW(lone.c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(LoadJobProcessor(module), nullptr);
  FreeLibrary(module);
}

TEST(JobProcessorTest, EnsureLoadsOnceAndReleaseLetsTheNextEnableLoadAgain) {
  const std::u16string path = jptest::Wide(jptest::FixtureDirectory("named") + "/TORVAqe.DLL");
  HMODULE graphics = LoadLibraryW(path.c_str());
  ASSERT_NE(graphics, nullptr);
  EnsureJobProcessor(graphics);
  // The pointer is copied out of the table because the table changes later; the second
  // EnsureJobProcessor must leave the same address there.
  const auto first = JobProcessor().DrvSplStartDoc;
  ASSERT_NE(first, nullptr);
  EnsureJobProcessor(graphics);
  EXPECT_EQ(JobProcessor().DrvSplStartDoc, first);
  ReleaseJobProcessor();
  EXPECT_EQ(JobProcessor().DrvSplStartDoc, nullptr);
  EnsureJobProcessor(graphics);
  // Only non-null is required here, since a module loaded again may land at another address.
  EXPECT_NE(JobProcessor().DrvSplStartDoc, nullptr);
  ReleaseJobProcessor();
  FreeLibrary(graphics);
}

}  // namespace

namespace {

TEST(JobProcessorTest, TheRecordingJobProcessorCanKeepItsLogInAFile) {
  RecordingJobProcessor recording;
  ASSERT_TRUE(recording.Ready());
  const drvtest::TempDir scratch("recording_jobproc");
  ASSERT_TRUE(scratch.Ok());
  // The variable is set after the module is ready, yet the file must hold the whole job from
  // DrvSplStartDoc on, so the setting has to take effect on a module already loaded.
  const std::filesystem::path log = std::filesystem::path(scratch.path()) / "recording.log";
  ::setenv("RECORDING_JOBPROC_LOG", log.c_str(), 1);
  const JobProcessorEntries& e = JobProcessor();
  HANDLE job = e.DrvSplStartDoc(nullptr, 1);
  BYTE record[] = {0x20, 'S', 'P'};
  DWORD written = 0;
  e.DrvSplWritePrinter(job, record, sizeof record, &written);
  e.DrvSplClose(job);
  ::unsetenv("RECORDING_JOBPROC_LOG");
  // No check that the file opened is needed: a missing log reads as an empty string and fails the
  // comparison.
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(log);
  // The written bytes follow the call's name in hexadecimal: 0x20, 'S' (0x53) and 'P' (0x50) give
  // 205350.
  EXPECT_EQ(text, "DrvSplStartDoc\nDrvSplWritePrinter 205350\nDrvSplClose\n");
}

}  // namespace
