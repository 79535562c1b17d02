// Printers whose stored record is damaged: listed as damaged (not as
// printers), removed like any printer, and their name refused for a new
// printer until then, with a code of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/spooler_fixture.h"
#include "winplat/host.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"
#include "winplat/spooler_state.h"

namespace {

namespace fs = std::filesystem;

// Takes a list of names, each ended by a null, and stops at an empty name or at the end. "ghost",
// null, "other", null, null gives two names.
std::vector<std::u16string> Split(const std::u16string& list) {
  std::vector<std::u16string> names;
  for (size_t at = 0; at < list.size() && list[at] != 0;) {
    size_t end = list.find(u'\0', at);
    names.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// The first call, without a buffer, gives the size in characters and the second fills it, so no
// printer may be added between the two.
std::vector<std::u16string> Printers() {
  std::u16string list(WinPlatEnumPrinters(nullptr, 0), u'\0');
  WinPlatEnumPrinters(list.data(), static_cast<DWORD>(list.size()));
  return Split(list);
}

std::vector<std::u16string> Damaged() {
  std::u16string list(WinPlatEnumDamagedPrinters(nullptr, 0), u'\0');
  WinPlatEnumDamagedPrinters(list.data(), static_cast<DWORD>(list.size()));
  return Split(list);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the spooler reads it.
void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One way to spoil a record. The function gets the folder of the printer to damage and may also
// reach its neighbours through the parent.
struct Damage {
  const char* name;
  std::function<void(const fs::path& folder)> apply;
};
// gtest finds this by its name and argument type, and shows the case's name in messages instead of
// the raw bytes of the struct.
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }


const Damage kDamages[] = {
    {"cut short",
     [](const fs::path& f) {
       std::string bytes = ReadAll(f / "printer");
       WriteAll(f / "printer", bytes.substr(0, bytes.size() / 2));
     }},
    {"wrong tag",
     [](const fs::path& f) {
       std::string bytes = ReadAll(f / "printer");
       bytes[0] = 'X';
       WriteAll(f / "printer", bytes);
     }},
    {"a length past the end",
     [](const fs::path& f) {
       std::string bytes = ReadAll(f / "printer");
       // The file keeps its size, so the damage shows only when the stored length is checked
       // against what is there.
       bytes[7] = '\x7f';
       WriteAll(f / "printer", bytes);
     }},
    {"empty", [](const fs::path& f) { WriteAll(f / "printer", ""); }},
    {"missing", [](const fs::path& f) { fs::remove(f / "printer"); }},
    {"a folder in its place",
     [](const fs::path& f) {
       fs::remove(f / "printer");
       fs::create_directory(f / "printer");
     }},
    {"a FIFO in its place",
     [](const fs::path& f) {
       // Opening a FIFO for reading normally blocks until someone writes, so a spooler that simply
       // opened the record would hang here rather than fail.
       fs::remove(f / "printer");
       ::mkfifo((f / "printer").c_str(), 0644);
     }},
    {"another printer's record",
     [](const fs::path& f) {
       // The folder name is "other" in hex, byte by byte: 6f for o, 74 for t. The copied record is
       // whole in itself and wrong only in its place.
       fs::copy_file(f.parent_path() / "6f74686572" / "printer", f / "printer",
                     fs::copy_options::overwrite_existing);
     }},
};

class SpoolerDamagedTest : public ::testing::TestWithParam<Damage> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    // Both printers have to exist before the damage is done: one case copies the record of
    // "other", and the tests also check that this printer stays usable.
    ASSERT_TRUE(AddTestPrinter(u"Ghost", u"/drv/SO6000.PDD"));
    ASSERT_TRUE(AddTestPrinter(u"other", u"/drv/SO6000.PDD"));
    // The folder is named after the lower-case form, although the printer was added as "Ghost".
    folder_ = state_.Path() / "printers" / "67686f7374";  // "ghost"
    ASSERT_TRUE(fs::exists(folder_ / "printer"));
    GetParam().apply(folder_);
  }
  TempSpoolerState state_;
  fs::path folder_;
};

TEST_P(SpoolerDamagedTest, IsListedAsDamagedAndTakesNoHandle) {
  EXPECT_EQ(Printers(), std::vector<std::u16string>{u"other"});
  // The capital letter is lost: the damaged printer is listed in the lower-case form that its
  // folder carries.
  EXPECT_EQ(Damaged(), std::vector<std::u16string>{u"ghost"});
  EXPECT_TRUE(WinPlatIsPrinterDamaged(u"GHOST"));
  EXPECT_FALSE(WinPlatIsPrinterDamaged(u"other"));
  // A name that was never added isn't damaged, even though one of the cases is a missing record.
  EXPECT_FALSE(WinPlatIsPrinterDamaged(u"nobody"));
  HANDLE handle = nullptr;
  EXPECT_FALSE(OpenTestPrinter(u"Ghost", &handle));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

TEST_P(SpoolerDamagedTest, AddIsRefusedAsDamagedUntilRemoved) {
  // Clears the last error, so the code checked below has to come from this call.
  SetLastError(0);
  EXPECT_FALSE(AddTestPrinter(u"ghost", u"/drv/OTHER.PDD"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  // An existing whole printer is still refused as existing.
  EXPECT_FALSE(AddTestPrinter(u"OTHER", u"/drv/OTHER.PDD"));
  EXPECT_EQ(GetLastError(), ERROR_PRINTER_ALREADY_EXISTS);

  // Removal takes the whole folder, which frees the name. A second removal therefore finds no such
  // printer.
  ASSERT_TRUE(WinPlatDeletePrinter(u"Ghost"));
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_TRUE(Damaged().empty());
  EXPECT_FALSE(WinPlatDeletePrinter(u"Ghost"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);

  ASSERT_TRUE(AddTestPrinter(u"Ghost", u"/drv/NEW.PDD"));
  // The name has its capital again, since the new record can be read.
  EXPECT_EQ(Printers(), (std::vector<std::u16string>{u"Ghost", u"other"}));
  EXPECT_FALSE(WinPlatIsPrinterDamaged(u"Ghost"));
}

INSTANTIATE_TEST_SUITE_P(Damages, SpoolerDamagedTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) {
                           // gtest allows just letters, digits and underscores in these names, so
                           // "another printer's record" becomes "another_printer_s_record".
                           std::string name;
                           for (const char* c = info.param.name; *c != 0; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST(SpoolerDamagedNamesTest, ALongNameIsShownByItsFirstPart) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  const std::u16string name(150, u'n');
  ASSERT_TRUE(AddTestPrinter(name.c_str(), u"/drv/SO6000.PDD"));
  std::vector<fs::path> folders;
  // The folder is found by listing rather than worked out from the name; the check for exactly one
  // entry makes sure it is the right one.
  for (const auto& entry : fs::directory_iterator(state.Path() / "printers"))
    folders.push_back(entry);
  ASSERT_EQ(folders.size(), 1u);
  fs::remove(folders[0] / "printer");
  const std::vector<std::u16string> damaged = Damaged();
  ASSERT_EQ(damaged.size(), 1u);
  // Of the 150 characters 91 are shown, followed by three dots. The full name must still find and
  // remove the printer below.
  EXPECT_EQ(damaged[0], std::u16string(91, u'n') + u"...");
  EXPECT_TRUE(WinPlatIsPrinterDamaged(name.c_str()));
  ASSERT_TRUE(WinPlatDeletePrinter(name.c_str()));
  EXPECT_TRUE(Damaged().empty());
}

}  // namespace
