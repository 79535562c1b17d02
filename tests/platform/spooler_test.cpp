// The spooler part of the stand-in: printers, handles, the GetPrinterW and
// GetPrinterDriverW probes and packing, stored settings, printer data,
// forms and job output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "winplat/host.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"
#include "winplat/testing.h"

namespace {

namespace fs = std::filesystem;

// Exercises the spooler calls against a real state folder on disk, checking each result and the
// error a refusal leaves. The fixture gives every test a fresh temporary folder holding one
// printer and removes it afterwards. Tests open handles with the access they need, store through
// an administering handle and read back, often through a second handle, so that the answer has to
// come from the stored state. Calls that fill a buffer are made twice, first for the size and then
// with that many bytes. The state folder and the test controls are not tied to a handle, so SetUp
// sets them before any handle is opened and TearDown resets them.
const std::u16string kPrinter = u"Sample Office 6000";

// Binary mode keeps CR LF pairs and zero bytes as they were written. A file that cannot be opened
// reads as an empty string, so a missing job file shows up as a failed comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Widens one char to one UTF-16 unit without decoding, so it is right for ASCII only; a UTF-8 path
// with multibyte characters would come out as different text.
std::u16string FromAscii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class SpoolerTest : public ::testing::Test {
 protected:
  // The order matters: the folder must be chosen before WinPlatAddPrinter, or the printer would go
  // into whatever state the process used before. The controls are reset first too, so a refusal or
  // write budget left by an earlier test cannot disturb this one.
  void SetUp() override {
    dir_ = drvtest::MakeTempDir("spooler_test");
    ASSERT_FALSE(dir_.empty());
    ASSERT_TRUE(WinPlatSetStateDirectory((dir_ + "/state").c_str()));
    WinPlatTestResetControls();
    WINPLAT_PRINTER_SPEC spec{kPrinter.c_str(), u"LPT1:",        u"Sample Driver",
                              u"/drv/TORVAqe.DLL", u"/drv/SO6000.PDD", u"/drv/PRANDEqe.DLL", 3};
    ASSERT_TRUE(WinPlatAddPrinter(&spec));
  }
  void TearDown() override {
    // Handles are closed while the state they refer to still exists; only then is the folder given
    // up and deleted. Results are ignored because a test may have deleted the printer under an
    // open handle.
    for (HANDLE h : open_) ClosePrinter(h);
    WinPlatTestResetControls();
    WinPlatSetStateDirectory(nullptr);
    std::error_code ec;
    // The error_code overload reports a failed removal in ec instead of throwing, so cleanup
    // trouble does not turn into a test failure.
    fs::remove_all(dir_, ec);
  }
  // Opens with exactly the access asked for and remembers the handle for TearDown, so callers need
  // not close it. A failed open is recorded but does not stop the test.
  HANDLE Open(DWORD access, const std::u16string& name = kPrinter) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.c_str(), &h, &defaults));
    if (h != nullptr) open_.push_back(h);
    return h;
  }
  void Close(HANDLE h) {
    // The handle leaves open_ before it is closed; otherwise TearDown would close it a second
    // time, and by then the value might stand for another handle.
    std::erase(open_, h);
    EXPECT_TRUE(ClosePrinter(h));
  }
  std::string State() const { return dir_ + "/state"; }

  std::string dir_;
  std::vector<HANDLE> open_;
};

// A settings record of `extra` private bytes after the 220 public ones.
std::vector<uint8_t> MakeDevmode(uint16_t extra, uint8_t seed) {
  std::vector<uint8_t> bytes(sizeof(DEVMODEW) + extra);
  // The step of 7 is odd, so the pattern repeats only after 256 bytes and neighbours differ: seed
  // 3 gives 3, 10, 17 and so on. A shifted or shortened copy therefore fails the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  DEVMODEW dm;
  // Going through a local DEVMODEW avoids treating the byte vector as a structure. The two sizes
  // are then set over the pattern, because their sum must equal the vector's length for the record
  // to be accepted.
  std::memcpy(&dm, bytes.data(), sizeof dm);
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmDriverExtra = extra;
  std::memcpy(bytes.data(), &dm, sizeof dm);
  return bytes;
}

// Every member but pDevMode stays null, which lets a test see that storing settings leaves the
// port and the names alone. Nothing is called after SetPrinterW, so its last error is still there
// for the caller.
bool SetDevmode(HANDLE h, std::vector<uint8_t>& devmode) {
  PRINTER_INFO_2W info{};
  info.pDevMode = reinterpret_cast<LPDEVMODEW>(devmode.data());
  return SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&info), 0);
}

// Runs the usual two calls: the first must fail and give the size, the second must succeed with
// exactly that size. The structure at the front of the result points into the vector's own
// storage, so the vector has to outlive every pointer taken from it.
std::vector<uint8_t> GetPrinterLevel(HANDLE h, DWORD level) {
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
  std::vector<uint8_t> buffer(needed);
  EXPECT_TRUE(GetPrinterW(h, level, buffer.data(), needed, &needed));
  return buffer;
}

// Compares addresses as integers, since ordering pointers into different objects has no defined
// result in C++. The end is excluded, and only the first byte of p is tested, not the length of
// what it points to.
bool Inside(const std::vector<uint8_t>& buffer, const void* p) {
  auto b = reinterpret_cast<uintptr_t>(buffer.data());
  auto q = reinterpret_cast<uintptr_t>(p);
  return q >= b && q < b + buffer.size();
}

// ---- printers and handles ----

TEST_F(SpoolerTest, OpenUnknownPrinterFailsWithInvalidPrinterName) {
  // A non-null start value proves that the failed open itself writes null to the handle.
  HANDLE h = reinterpret_cast<HANDLE>(0x1234);
  EXPECT_FALSE(OpenPrinterW(u"No Such Printer", &h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(h, nullptr);
}

TEST_F(SpoolerTest, PrinterNamesCompareWithoutCase) {
  HANDLE h = Open(PRINTER_ACCESS_USE, u"SAMPLE office 6000");
  auto info = GetPrinterLevel(h, 5);
  const auto* pi = reinterpret_cast<const PRINTER_INFO_5W*>(info.data());
  EXPECT_EQ(std::u16string(pi->pPrinterName), kPrinter);  // the stored spelling
  // Differs from the fixture's printer in case and port, so the refusal rests on the name alone.
  WINPLAT_PRINTER_SPEC again{u"sample OFFICE 6000", u"LPT2:", u"x", u"x", u"x", u"x", 3};
  EXPECT_FALSE(WinPlatAddPrinter(&again));
  EXPECT_EQ(GetLastError(), ERROR_PRINTER_ALREADY_EXISTS);
}

TEST_F(SpoolerTest, BadHandlesAreRefused) {
  HANDLE bogus = reinterpret_cast<HANDLE>(0x5678);
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterW(bogus, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(GetPrinterDriverW(bogus, nullptr, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The printer data calls answer with the error code itself, whereas the calls around them return
  // false and leave the code in GetLastError.
  EXPECT_EQ(GetPrinterDataW(bogus, u"x", nullptr, nullptr, 0, &needed), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetPrinterDataW(bogus, u"x", REG_BINARY, nullptr, 0), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ClosePrinter(bogus));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE h = Open(PRINTER_ACCESS_USE);
  // Goes through the fixture's Close, so TearDown does not try this handle again.
  Close(h);
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));  // closed handles are gone
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SpoolerTest, NamesWithAnyCharacterRoundTrip) {
  // Every character the spooler takes in a name (no backslash or comma).
  const std::u16string odd = u"a/b;c:*?\"<>|.. \u00c9t\u00e9";
  WINPLAT_PRINTER_SPEC spec{odd.c_str(), u"FILE:", u"d", u"p", u"f", u"c", 3};
  ASSERT_TRUE(WinPlatAddPrinter(&spec));
  // The lookup changes the case of the accented letter as well as the ASCII ones, so folding
  // limited to A to Z would fail here.
  HANDLE h = Open(PRINTER_ACCESS_USE, u"A/B;C:*?\"<>|.. \u00c9T\u00c9");
  auto info = GetPrinterLevel(h, 5);
  EXPECT_EQ(std::u16string(reinterpret_cast<const PRINTER_INFO_5W*>(info.data())->pPrinterName),
            odd);
  // With no buffer the call answers the length in characters, terminators included. The second
  // call must report the same length, which shows the whole list fitted.
  std::u16string list(WinPlatEnumPrinters(nullptr, 0), u'\0');
  ASSERT_EQ(WinPlatEnumPrinters(list.data(), static_cast<DWORD>(list.size())), list.size());
  // Ordering by raw code would put the fixture's printer first, because 'S' is 0x53 and 'a' is
  // 0x61. Each name has its own terminator and one more closes the list.
  EXPECT_EQ(list, odd + u'\0' + kPrinter + u'\0' + u'\0');  // sorted without case
}

TEST_F(SpoolerTest, DeletedPrinterFailsOnOpenHandlesAndCannotBeDeletedTwice) {
  HANDLE h = Open(PRINTER_ACCESS_USE);
  ASSERT_TRUE(WinPlatDeletePrinter(u"sample office 6000"));
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
  // The handle outlives its printer: the error speaks of the printer name and not of an invalid
  // handle.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  EXPECT_FALSE(WinPlatDeletePrinter(kPrinter.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(WinPlatEnumPrinters(nullptr, 0), 1u);  // just the final terminator
  // The existence test comes first because this form of is_empty throws for a path that is not
  // there. Either no folder or an empty one is accepted.
  EXPECT_FALSE(fs::exists(State() + "/printers") && !fs::is_empty(State() + "/printers"));
}

// ---- GetPrinterW ----

class GetPrinterProbe : public SpoolerTest, public ::testing::WithParamInterface<DWORD> {};

// Walks the buffer size up to the boundary: none, a dummy pointer with size 0, 4 bytes, one byte
// short, then exact. Each refusal must report the same size and write nothing.
TEST_P(GetPrinterProbe, SizeQueriesNeverTouchTheBuffer) {
  HANDLE h = Open(PRINTER_ACCESS_USE);
  DWORD level = GetParam();
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  DWORD first = needed;
  EXPECT_GT(first, 32u);
  needed = 0;  // the driver's second probe: pointer value 1, size 0
  // Address 1 cannot be written, so an implementation that looks at the pointer before the size
  // would crash here.
  EXPECT_FALSE(GetPrinterW(h, level, reinterpret_cast<LPBYTE>(1), 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, first);
  uint8_t small[4] = {0xAB, 0xAB, 0xAB, 0xAB};
  EXPECT_FALSE(GetPrinterW(h, level, small, sizeof small, &needed));
  EXPECT_EQ(needed, first);
  for (uint8_t b : small) EXPECT_EQ(b, 0xAB);
  // One byte short is the closest refusal there is. The 0xCD fill shows that not even the fixed
  // part, which would have fitted, was written ahead of the strings.
  std::vector<uint8_t> buffer(first - 1, 0xCD);
  EXPECT_FALSE(GetPrinterW(h, level, buffer.data(), first - 1, &needed));
  EXPECT_EQ(buffer, std::vector<uint8_t>(first - 1, 0xCD));
  buffer.assign(first, 0);
  EXPECT_TRUE(GetPrinterW(h, level, buffer.data(), first, &needed));
}

// Runs the probe as three separate tests, one for each level that GetPrinterW is expected to
// answer.
INSTANTIATE_TEST_SUITE_P(Levels, GetPrinterProbe, ::testing::Values(1u, 2u, 5u));

TEST_F(SpoolerTest, GetPrinterRefusesOtherLevels) {
  HANDLE h = Open(PRINTER_ACCESS_USE);
  for (DWORD level : {0u, 3u, 4u, 7u, 9u}) {
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(h, level, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL) << level;
  }
}

TEST_F(SpoolerTest, Level2PacksStringsInsideTheBufferWithoutSettings) {
  HANDLE h = Open(PRINTER_ACCESS_USE);
  auto buffer = GetPrinterLevel(h, 2);
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  // A printer that has had no settings stored answers null here instead of a pointer to an empty
  // record.
  EXPECT_EQ(pi->pDevMode, nullptr);
  EXPECT_EQ(pi->pServerName, nullptr);
  ASSERT_TRUE(Inside(buffer, pi->pPrinterName));
  ASSERT_TRUE(Inside(buffer, pi->pPortName));
  ASSERT_TRUE(Inside(buffer, pi->pDriverName));
  EXPECT_EQ(std::u16string(pi->pPrinterName), kPrinter);
  EXPECT_EQ(std::u16string(pi->pPortName), u"LPT1:");
  EXPECT_EQ(std::u16string(pi->pDriverName), u"Sample Driver");
  // Strings must start behind the fixed structure; an offset counted from the wrong place would
  // overlap its members.
  EXPECT_GE(reinterpret_cast<const uint8_t*>(pi->pPrinterName), buffer.data() + sizeof *pi);
  // the last string ends exactly at the end of the answer
  EXPECT_EQ(buffer[buffer.size() - 1], 0);
  // Both bytes are needed because the terminator is one UTF-16 unit. Space reserved but not used
  // would not be caught here if it were zero.
  EXPECT_EQ(buffer[buffer.size() - 2], 0);
}

TEST_F(SpoolerTest, Level1And5CarryNameAndPort) {
  HANDLE h = Open(PRINTER_ACCESS_USE);
  auto one = GetPrinterLevel(h, 1);
  const auto* p1 = reinterpret_cast<const PRINTER_INFO_1W*>(one.data());
  EXPECT_EQ(std::u16string(p1->pName), kPrinter);
  EXPECT_EQ(std::u16string(p1->pDescription), kPrinter + u",Sample Driver,");
  auto five = GetPrinterLevel(h, 5);
  const auto* p5 = reinterpret_cast<const PRINTER_INFO_5W*>(five.data());
  EXPECT_EQ(std::u16string(p5->pPrinterName), kPrinter);
  EXPECT_EQ(std::u16string(p5->pPortName), u"LPT1:");
  EXPECT_TRUE(Inside(five, p5->pPortName));
}

// ---- SetPrinterW: stored settings ----

TEST_F(SpoolerTest, StoredSettingsSurviveAReopenByteForByte) {
  HANDLE admin = Open(PRINTER_ALL_ACCESS);
  // Makes a record of 220 + 544 = 764 bytes.
  auto devmode = MakeDevmode(524 + 20, 3);
  ASSERT_TRUE(SetDevmode(admin, devmode));
  // Closing the writing handle first means the settings read below cannot come from something held
  // by that handle.
  Close(admin);
  HANDLE h = Open(PRINTER_ACCESS_USE);
  auto buffer = GetPrinterLevel(h, 2);
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  ASSERT_NE(pi->pDevMode, nullptr);
  ASSERT_TRUE(Inside(buffer, pi->pDevMode));
  // The record follows data of varying length, so its start has to be padded; callers read it as a
  // structure.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pi->pDevMode) % 8, 0u);
  const auto* stored = reinterpret_cast<const uint8_t*>(pi->pDevMode);
  EXPECT_EQ(std::vector<uint8_t>(stored, stored + devmode.size()), devmode);
  EXPECT_EQ(std::u16string(pi->pPortName), u"LPT1:");  // the rest of the record is unchanged

  // A second store replaces the first.
  HANDLE admin2 = Open(PRINTER_ACCESS_ADMINISTER);
  // This record is 220 bytes against 764 before. The handle h was opened before this store, so the
  // read below also shows that settings are fetched at the time of the call and not when the
  // handle is opened.
  auto smaller = MakeDevmode(0, 9);
  ASSERT_TRUE(SetDevmode(admin2, smaller));
  buffer = GetPrinterLevel(h, 2);
  pi = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  ASSERT_NE(pi->pDevMode, nullptr);
  EXPECT_EQ(std::memcmp(pi->pDevMode, smaller.data(), smaller.size()), 0);
}

// Settings of an odd length: the texts packed after them stay 2-aligned.
TEST_F(SpoolerTest, TextsAfterOddSizedSettingsStayAligned) {
  HANDLE admin = Open(PRINTER_ALL_ACCESS);
  // 220 + 523 = 743 bytes. A text placed straight behind the record would start at an odd address,
  // so one byte of padding is needed.
  auto devmode = MakeDevmode(523, 5);
  ASSERT_TRUE(SetDevmode(admin, devmode));
  auto buffer = GetPrinterLevel(admin, 2);
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  ASSERT_NE(pi->pDevMode, nullptr);
  for (const WCHAR* text : {pi->pPrinterName, pi->pPortName, pi->pDriverName}) {
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(Inside(buffer, text));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(text) % alignof(WCHAR), 0u);
  }
  EXPECT_EQ(std::u16string(pi->pPortName), u"LPT1:");
}

TEST_F(SpoolerTest, SetPrinterChecksAccessLevelAndSizes) {
  auto devmode = MakeDevmode(0, 1);
  HANDLE user = Open(PRINTER_ACCESS_USE);
  // The record itself is valid, so only the handle's access can be the cause of the refusal.
  EXPECT_FALSE(SetDevmode(user, devmode));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  HANDLE admin = Open(PRINTER_ALL_ACCESS);
  PRINTER_INFO_2W info{};
  info.pDevMode = reinterpret_cast<LPDEVMODEW>(devmode.data());
  EXPECT_FALSE(SetPrinterW(admin, 1, reinterpret_cast<LPBYTE>(&info), 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);

  struct Case {
    uint16_t dmSize, dmDriverExtra;
  };
  // The first three give a dmSize too small for a usable record; 71 ends one byte before
  // dmDriverExtra does, at byte 72. The last adds up to 65537, which would wrap to 1 if the sum
  // were kept in sixteen bits.
  for (Case c : {Case{0, 0}, Case{64, 0}, Case{71, 100}, Case{220, 65317}}) {
    // The buffer has just 220 bytes whatever the sizes claim, so the refusal must come from the
    // two members alone, before the private bytes are read.
    std::vector<uint8_t> bad(sizeof(DEVMODEW));
    DEVMODEW dm{};
    dm.dmSize = c.dmSize;
    dm.dmDriverExtra = c.dmDriverExtra;
    std::memcpy(bad.data(), &dm, sizeof dm);
    EXPECT_FALSE(SetDevmode(admin, bad)) << c.dmSize << "+" << c.dmDriverExtra;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // Confirms that none of the refused calls left settings behind.
  auto buffer = GetPrinterLevel(admin, 2);
  EXPECT_EQ(reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pDevMode, nullptr);
}

TEST_F(SpoolerTest, StoredSettingsThatDoNotMatchTheirFileAreAbsent) {
  HANDLE admin = Open(PRINTER_ALL_ACCESS);
  auto devmode = MakeDevmode(100, 5);
  ASSERT_TRUE(SetDevmode(admin, devmode));
  std::string file;
  // The search finds the file by its own name, which keeps this test independent of how the
  // printer's folder is named.
  for (const auto& e : fs::recursive_directory_iterator(State() + "/printers"))
    if (e.path().filename() == "devmode") file = e.path().string();
  ASSERT_FALSE(file.empty());
  // The record is 220 + 100 = 320 bytes and the file becomes 319. Reading the printer must still
  // succeed, with the settings reported as absent.
  fs::resize_file(file, devmode.size() - 1);  // one byte short of dmSize + dmDriverExtra
  auto buffer = GetPrinterLevel(admin, 2);
  EXPECT_EQ(reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data())->pDevMode, nullptr);
}

// ---- drivers ----

TEST_F(SpoolerTest, DriverInfo2ProbesAndPacks) {
  HANDLE h = Open(PRINTER_ACCESS_USE);
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  DWORD first = needed;
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 2, reinterpret_cast<LPBYTE>(1), 0, &needed));
  EXPECT_EQ(needed, first);
  uint8_t small[4] = {7, 7, 7, 7};
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 2, small, 4, &needed));
  // Four untouched sevens add up to 28.
  EXPECT_EQ(small[0] + small[1] + small[2] + small[3], 28);
  std::vector<uint8_t> buffer(first);
  // The size came from a call with a null environment, and it must also fit the call that names
  // the environment, since both mean the same driver.
  ASSERT_TRUE(GetPrinterDriverW(h, u"Windows x64", 2, buffer.data(), first, &needed));
  const auto* di = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
  EXPECT_EQ(di->cVersion, 3u);
  EXPECT_EQ(std::u16string(di->pName), u"Sample Driver");
  EXPECT_EQ(std::u16string(di->pEnvironment), u"Windows x64");
  EXPECT_EQ(std::u16string(di->pDriverPath), u"/drv/TORVAqe.DLL");
  EXPECT_EQ(std::u16string(di->pDataFile), u"/drv/SO6000.PDD");
  EXPECT_EQ(std::u16string(di->pConfigFile), u"/drv/PRANDEqe.DLL");
  EXPECT_TRUE(Inside(buffer, di->pConfigFile));
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 3, buffer.data(), first, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  // The buffer is large enough, so the refusal is about the environment and not the size.
  EXPECT_FALSE(GetPrinterDriverW(h, u"Windows NT x86", 2, buffer.data(), first, &needed));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PRINTER_DRIVER);
}

TEST_F(SpoolerTest, DriverDirectoryInBothForms) {
  const std::string expected = State() + "/drivers/x64";
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The wide form counts bytes, two for each character and two for the terminator, so the buffer
  // below has needed / 2 units.
  EXPECT_EQ(needed, (expected.size() + 1) * 2);
  std::u16string wide(needed / 2, u'?');
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(wide.data()),
                                         needed, &needed));
  // Comparing the whole buffer checks the terminator too, and the '?' fill would show any unit
  // left unwritten.
  EXPECT_EQ(wide, FromAscii(expected) + u'\0');
  EXPECT_TRUE(fs::is_directory(expected));

  EXPECT_FALSE(GetPrinterDriverDirectoryA(nullptr, nullptr, 1, nullptr, 0, &needed));
  // One byte for each character here, so the narrow answer is half the size of the wide one.
  EXPECT_EQ(needed, expected.size() + 1);
  std::string narrow(needed, '?');
  ASSERT_TRUE(GetPrinterDriverDirectoryA(nullptr, "Windows x64", 1,
                                         reinterpret_cast<LPBYTE>(narrow.data()), needed, &needed));
  EXPECT_EQ(narrow, expected + '\0');
  EXPECT_FALSE(GetPrinterDriverDirectoryA(nullptr, nullptr, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
}

// ---- printer data ----

TEST_F(SpoolerTest, MissingValueAnswersFileNotFound) {
  HANDLE h = Open(PRINTER_ACCESS_USE);
  DWORD type = 99, needed = 99;
  uint8_t buffer[8];
  EXPECT_EQ(GetPrinterDataW(h, u"Model", &type, buffer, sizeof buffer, &needed),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(SpoolerTest, ValuesKeepTheirTypeAndBytes) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  struct Case {
    const char16_t* name;
    DWORD type;
    std::vector<uint8_t> bytes;
  };
  // Covers zero and high bytes, the number 0x12345678 stored low byte first, a text whose
  // terminator belongs to the value, and a value of no bytes, which must exist and not count as
  // missing.
  const Case cases[] = {
      {u"BDD_Data", REG_BINARY, {0, 1, 2, 0xFF, 0x80}},
      {u"BDD_Time", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {u"Model", REG_SZ, {'S', 0, 'O', 0, 0, 0}},
      {u"Empty", REG_BINARY, {}},
  };
  for (const Case& c : cases)
    ASSERT_EQ(SetPrinterDataW(h, c.name, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
              ERROR_SUCCESS);
  // Reading needs no administer access, and a second handle shows the values are not private to
  // the one that wrote them.
  HANDLE reader = Open(PRINTER_ACCESS_USE);
  for (const Case& c : cases) {
    DWORD type = 0, needed = 0;
    // The buffer is 4 bytes too large on purpose: needed must give the length of the value, not of
    // the buffer. It also gives the empty value a real buffer.
    std::vector<uint8_t> out(c.bytes.size() + 4, 0xEE);
    ASSERT_EQ(GetPrinterDataW(reader, c.name, &type, out.data(), static_cast<DWORD>(out.size()),
                              &needed),
              ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(needed, c.bytes.size());
    out.resize(needed);
    EXPECT_EQ(out, c.bytes);
  }
  // case-insensitive value names; the listing keeps the real names, sorted
  DWORD type = 0, needed = 0;
  EXPECT_EQ(GetPrinterDataW(reader, u"bdd_time", &type, nullptr, 0, &needed), ERROR_MORE_DATA);
  std::u16string list(WinPlatEnumPrinterData(kPrinter.c_str(), nullptr, 0), u'\0');
  WinPlatEnumPrinterData(kPrinter.c_str(), list.data(), static_cast<DWORD>(list.size()));
  // The length is spelled out because a plain literal would stop at its first zero: 9 + 9 + 6 + 6
  // for the names with their terminators, plus 1 for the list, makes 31.
  EXPECT_EQ(list, std::u16string(u"BDD_Data\0BDD_Time\0Empty\0Model\0\0", 31));
}

TEST_F(SpoolerTest, ShortBufferAnswersMoreDataWithNeededAndType) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  std::vector<uint8_t> value(300, 0x5A);
  ASSERT_EQ(SetPrinterDataW(h, u"Blob", REG_BINARY, value.data(), 300), ERROR_SUCCESS);
  DWORD type = 0, needed = 0;
  EXPECT_EQ(GetPrinterDataW(h, u"Blob", &type, nullptr, 0, &needed), ERROR_MORE_DATA);
  EXPECT_EQ(needed, 300u);
  EXPECT_EQ(type, REG_BINARY);
  // One byte short of 300: the call must leave the buffer alone and not fill it with a partial
  // value.
  std::vector<uint8_t> small(299, 0x11);
  EXPECT_EQ(GetPrinterDataW(h, u"Blob", &type, small.data(), 299, &needed), ERROR_MORE_DATA);
  EXPECT_EQ(small, std::vector<uint8_t>(299, 0x11));
}

TEST_F(SpoolerTest, WritesNeedAdministerAccess) {
  HANDLE admin = Open(PRINTER_ALL_ACCESS);
  uint8_t one = 1;
  ASSERT_EQ(SetPrinterDataW(admin, u"V", REG_BINARY, &one, 1), ERROR_SUCCESS);
  HANDLE user = Open(PRINTER_ACCESS_USE);
  uint8_t two = 2;
  EXPECT_EQ(SetPrinterDataW(user, u"V", REG_BINARY, &two, 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DeletePrinterDataW(user, u"V"), ERROR_ACCESS_DENIED);
  HANDLE noDefaults = nullptr;
  ASSERT_TRUE(OpenPrinterW(kPrinter.c_str(), &noDefaults, nullptr));  // PRINTER_ACCESS_USE
  // Opened directly because Open passes a PRINTER_DEFAULTSW; it is added by hand so that TearDown
  // closes it.
  open_.push_back(noDefaults);
  EXPECT_EQ(SetPrinterDataW(noDefaults, u"V", REG_BINARY, &two, 1), ERROR_ACCESS_DENIED);
  uint8_t out = 0;
  DWORD needed = 0;
  ASSERT_EQ(GetPrinterDataW(user, u"V", nullptr, &out, 1, &needed), ERROR_SUCCESS);
  // Still the administrator's 1, so the refused write and the refused delete changed nothing.
  EXPECT_EQ(out, 1);
}

TEST_F(SpoolerTest, RefusalControlAnswersWithoutWriting) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  uint8_t before = 1, after = 2;
  ASSERT_EQ(SetPrinterDataW(h, u"V", REG_BINARY, &before, 1), ERROR_SUCCESS);
  // The handle has full access, so the errors below can only come from this control. Passing 0
  // later turns it off.
  WinPlatTestRefusePrinterData(ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetPrinterDataW(h, u"V", REG_BINARY, &after, 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetPrinterDataW(h, u"New", REG_BINARY, &after, 1), ERROR_ACCESS_DENIED);
  WinPlatTestRefusePrinterData(0);
  uint8_t out = 0;
  DWORD needed = 0;
  ASSERT_EQ(GetPrinterDataW(h, u"V", nullptr, &out, 1, &needed), ERROR_SUCCESS);
  EXPECT_EQ(out, 1);
  // A refused write must not leave an empty value under the new name either.
  EXPECT_EQ(GetPrinterDataW(h, u"New", nullptr, &out, 1, &needed), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SetPrinterDataW(h, u"V", REG_BINARY, &after, 1), ERROR_SUCCESS);
}

TEST_F(SpoolerTest, DeleteRemovesOneValue) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  uint8_t b = 7;
  ASSERT_EQ(SetPrinterDataW(h, u"Keep", REG_BINARY, &b, 1), ERROR_SUCCESS);
  ASSERT_EQ(SetPrinterDataW(h, u"Drop", REG_BINARY, &b, 1), ERROR_SUCCESS);
  EXPECT_EQ(DeletePrinterDataW(h, u"DROP"), ERROR_SUCCESS);
  EXPECT_EQ(DeletePrinterDataW(h, u"Drop"), ERROR_FILE_NOT_FOUND);
  DWORD needed = 0;
  EXPECT_EQ(GetPrinterDataW(h, u"Drop", nullptr, nullptr, 0, &needed), ERROR_FILE_NOT_FOUND);
  // ERROR_MORE_DATA is the proof that the value exists: it has 1 byte and the offered buffer has
  // none.
  EXPECT_EQ(GetPrinterDataW(h, u"Keep", nullptr, nullptr, 0, &needed), ERROR_MORE_DATA);
}

// ---- forms ----

FORM_INFO_1W Form(const char16_t* name, LONG cx, LONG cy) {
  // Leaves margins of 1000 at left and right and 2000 at top and bottom, in thousandths of a
  // millimetre. A width of 215900 gives a right edge of 214900, and a height of 279400 a bottom
  // edge of 277400. The name is not copied, so it must outlive the form.
  return FORM_INFO_1W{FORM_PRINTER, const_cast<LPWSTR>(name), {cx, cy}, {1000, 2000, cx - 1000, cy - 2000}};
}

TEST_F(SpoolerTest, FormsStartEmptyAndListInOrderAdded) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  DWORD needed = 99, returned = 99;
  // With no forms there is nothing to fit, so a null buffer succeeds here, unlike once forms
  // exist. Starting both counts at 99 shows that they are written.
  EXPECT_TRUE(EnumFormsW(h, 1, nullptr, 0, &needed, &returned));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(returned, 0u);

  FORM_INFO_1W letter = Form(u"Letter 8.5 x 11 in", 215900, 279400);
  FORM_INFO_1W a4 = Form(u"A4", 210000, 297000);
  ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&letter)));
  ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&a4)));

  EXPECT_FALSE(EnumFormsW(h, 1, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(returned, 0u);
  // Two fixed records come first, then the names: 18 and 2 characters with a terminator each, at
  // two bytes a character, make 44 bytes.
  EXPECT_EQ(needed, 2 * sizeof(FORM_INFO_1W) + (18 + 1 + 2 + 1) * 2);
  std::vector<uint8_t> buffer(needed);
  ASSERT_TRUE(EnumFormsW(h, 1, buffer.data(), needed, &needed, &returned));
  ASSERT_EQ(returned, 2u);
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
  EXPECT_EQ(std::u16string(forms[0].pName), u"Letter 8.5 x 11 in");
  EXPECT_EQ(forms[0].Flags, FORM_PRINTER);
  EXPECT_EQ(forms[0].Size.cx, 215900);
  EXPECT_EQ(forms[0].Size.cy, 279400);
  EXPECT_EQ(forms[0].ImageableArea.right, 214900);
  EXPECT_EQ(forms[0].ImageableArea.bottom, 277400);
  EXPECT_EQ(std::u16string(forms[1].pName), u"A4");
  EXPECT_EQ(forms[1].Size.cy, 297000);
  EXPECT_TRUE(Inside(buffer, forms[1].pName));

  // the list is the spooler's, not the printer's
  WINPLAT_PRINTER_SPEC other{u"Other", u"LPT2:", u"d", u"p", u"f", u"c", 3};
  ASSERT_TRUE(WinPlatAddPrinter(&other));
  HANDLE h2 = Open(PRINTER_ACCESS_USE, u"Other");
  EXPECT_FALSE(EnumFormsW(h2, 1, nullptr, 0, &needed, &returned));
  // Equal to the size for the first printer, so the second one sees the same two forms.
  EXPECT_EQ(needed, buffer.size());
}

TEST_F(SpoolerTest, AddFormRefusesDuplicatesNoAccessAndBadForms) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  FORM_INFO_1W a4 = Form(u"A4", 210000, 297000);
  ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&a4)));
  // Differs in case and size, so the name alone makes it a duplicate.
  FORM_INFO_1W again = Form(u"a4", 100000, 100000);
  EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&again)));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  HANDLE user = Open(PRINTER_ACCESS_USE);
  FORM_INFO_1W b5 = Form(u"B5", 182000, 257000);
  EXPECT_FALSE(AddFormW(user, 1, reinterpret_cast<LPBYTE>(&b5)));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(AddFormW(h, 2, reinterpret_cast<LPBYTE>(&b5)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);

  FORM_INFO_1W flat = Form(u"Flat", 1000, 0);
  EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&flat)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_SIZE);
  FORM_INFO_1W unnamed = Form(u"", 1000, 1000);
  EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&unnamed)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME);
  FORM_INFO_1W builtin = Form(u"Letter", 215900, 279400);
  builtin.Flags = FORM_BUILTIN;
  EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<LPBYTE>(&builtin)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(WinPlatAddForm(&builtin));  // the host may add the spooler's own forms

  DWORD needed = 0, returned = 0;
  EnumFormsW(h, 1, nullptr, 0, &needed, &returned);
  std::vector<uint8_t> buffer(needed);
  ASSERT_TRUE(EnumFormsW(h, 1, buffer.data(), needed, &needed, &returned));
  // Just A4 and the built-in form: each refused form left the list unchanged. The built-in one
  // comes second because it was added last.
  EXPECT_EQ(returned, 2u);
  EXPECT_EQ(reinterpret_cast<const FORM_INFO_1W*>(buffer.data())[1].Flags, FORM_BUILTIN);
}

// ---- job output ----

TEST_F(SpoolerTest, JobBytesGoToTheOutputFile) {
  HANDLE h = Open(PRINTER_ACCESS_USE);
  DWORD written = 0;
  char data[] = "\x1b%-12345X@PJL\r\n";
  // A write before a document is started is refused, and the file comparison at the end shows that
  // these 4 bytes did not reach the job.
  EXPECT_FALSE(WritePrinter(h, data, 4, &written));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  std::u16string out = FromAscii(dir_ + "/job.prn");
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc"), out.data(), nullptr};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(job, 0u);
  // A handle carries one document at a time. The refusal must leave the first one open, as the
  // writes below depend on it.
  EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_STATE);
  ASSERT_TRUE(WritePrinter(h, data, 5, &written));
  EXPECT_EQ(written, 5u);
  // The array holds 15 bytes and a terminator, so sizeof data - 6 is 10, and 5 + 10 writes
  // everything but the terminator.
  ASSERT_TRUE(WritePrinter(h, data + 5, sizeof data - 6, &written));
  ASSERT_TRUE(EndDocPrinter(h));
  EXPECT_EQ(ReadFile(dir_ + "/job.prn"), std::string(data, sizeof data - 1));
  EXPECT_FALSE(EndDocPrinter(h));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
}

TEST_F(SpoolerTest, JobsWithoutOutputFileAreNumberedInThePrinterFolder) {
  HANDLE h = Open(PRINTER_ACCESS_USE);
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc"), nullptr, nullptr};
  std::vector<std::string> files;
  for (int i = 0; i < 2; ++i) {
    DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_EQ(job, static_cast<DWORD>(i + 1));
    char byte = static_cast<char>('A' + i);
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, &byte, 1, &written));
    ASSERT_TRUE(EndDocPrinter(h));
  }
  for (const auto& e : fs::recursive_directory_iterator(State() + "/printers"))
    if (e.path().extension() == ".prn") files.push_back(e.path().filename().string() + "=" + ReadFile(e.path()));
  // Directory iteration has no fixed order, so the list is sorted before it is compared.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"1.prn=A", "2.prn=B"}));
}

TEST_F(SpoolerTest, WritePrinterStopsAtTheBudget) {
  HANDLE h = Open(PRINTER_ACCESS_USE);
  std::u16string out = FromAscii(dir_ + "/budget.prn");
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"Doc"), out.data(), nullptr};
  ASSERT_NE(StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  // The budget counts bytes over several writes: 6 fit, then 4 of the next 8, then none. The
  // failing write still reports the bytes it took, so written is meaningful after a failure.
  WinPlatTestFailWritePrinterAfter(10);
  DWORD written = 99;
  ASSERT_TRUE(WritePrinter(h, const_cast<char*>("012345"), 6, &written));
  EXPECT_EQ(written, 6u);
  EXPECT_FALSE(WritePrinter(h, const_cast<char*>("6789ABCD"), 8, &written));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_EQ(written, 4u);
  EXPECT_FALSE(WritePrinter(h, const_cast<char*>("E"), 1, &written));
  EXPECT_EQ(written, 0u);
  WinPlatTestFailWritePrinterAfter(-1);
  ASSERT_TRUE(WritePrinter(h, const_cast<char*>("Z"), 1, &written));
  ASSERT_TRUE(EndDocPrinter(h));
  // The 4 bytes of the partly failed write stay in the file, and the job carries on once -1 has
  // lifted the budget.
  EXPECT_EQ(ReadFile(dir_ + "/budget.prn"), "0123456789Z");
}

}  // namespace
