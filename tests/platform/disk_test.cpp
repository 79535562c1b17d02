// The stand-in's writers on a full and on a read-only disk (the disk fault
// control): each store fails with the disk's own reason, leaves nothing
// behind, and what was stored before can still be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/spooler_fixture.h"
#include "winplat/host.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"
#include "winplat/testing.h"

namespace {

namespace fs = std::filesystem;

// One kind of broken disk: the suffix for the test name, the fault to switch on, and the error
// each refused call must report.
struct Disk {
  const char* name;
  DWORD fault;
  DWORD error;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// raw bytes.
void PrintTo(const Disk& c, std::ostream* os) { *os << c.name; }


const Disk kDisks[] = {
    {"Full", WINPLAT_DISK_FULL, ERROR_DISK_FULL},
    {"ReadOnly", WINPLAT_DISK_READ_ONLY, ERROR_WRITE_PROTECT},
};

// Every entry under `root`, temporaries included.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names.push_back(fs::relative(entry.path(), root).string());
  // Directory iteration has no fixed order, so the names are sorted to let two snapshots be
  // compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

// Starts each test with a working disk, one open printer and one stored value. Tests call Break()
// once their own files are in place; teardown repairs the disk.
class DiskTest : public ::testing::TestWithParam<Disk> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    ASSERT_TRUE(AddTestPrinter(u"P", u"/drv/SO6000.PDD"));
    ASSERT_TRUE(OpenTestPrinter(u"P", &printer_));
    const DWORD value = 7;
    ASSERT_EQ(SetPrinterDataW(printer_, u"Kept", REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                              sizeof value),
              ERROR_SUCCESS);
    // Taken last, after the printer and its value are stored, so any later difference comes from
    // the test itself.
    before_ = Tree(state_.Path());
  }
  void TearDown() override {
    // The fault is set outside the fixture, so it is cleared here even when a test stopped early,
    // and before the printer is closed.
    WinPlatTestSetDiskFault(WINPLAT_DISK_OK);
    if (printer_ != nullptr) ClosePrinter(printer_);
  }
  void Break() { WinPlatTestSetDiskFault(GetParam().fault); }

  TempSpoolerState state_;
  HANDLE printer_ = nullptr;
  std::vector<std::string> before_;
};

TEST_P(DiskTest, StateChangesFailWithTheDisksReasonAndLeaveNothing) {
  Break();
  const DWORD value = 8;
  EXPECT_EQ(SetPrinterDataW(printer_, u"New", REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof value),
            GetParam().error);
  // Replacing a stored value must fail too, and must not damage the old 7, which is read back
  // below.
  EXPECT_EQ(SetPrinterDataW(printer_, u"Kept", REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof value),
            GetParam().error);
  // SetPrinterDataW returns its error directly, while the next calls report through the last
  // error, which is cleared first so that an old code cannot pass.
  SetLastError(0);
  EXPECT_FALSE(AddTestPrinter(u"Q", u"/drv/SO6000.PDD"));
  EXPECT_EQ(GetLastError(), GetParam().error);
  FORM_INFO_1W form{FORM_USER, const_cast<LPWSTR>(u"House"), {10, 10}, {0, 0, 10, 10}};
  SetLastError(0);
  EXPECT_FALSE(WinPlatAddForm(&form));
  EXPECT_EQ(GetLastError(), GetParam().error);
  // This compares names only; the contents are covered by reading the value back.
  EXPECT_EQ(Tree(state_.Path()), before_);

  // What was stored reads as before.
  DWORD type = 0, got = 0, needed = 0;
  EXPECT_EQ(
      GetPrinterDataW(printer_, u"Kept", &type, reinterpret_cast<BYTE*>(&got), sizeof got, &needed),
      ERROR_SUCCESS);
  EXPECT_EQ(got, 7u);
  EXPECT_EQ(WinPlatEnumPrinters(nullptr, 0), 3u);

  WinPlatTestSetDiskFault(WINPLAT_DISK_OK);
  // The same add now works, so the refused attempt left nothing that blocks the name.
  EXPECT_TRUE(AddTestPrinter(u"Q", u"/drv/SO6000.PDD"));
}

TEST_P(DiskTest, FilesAreNotCreatedOrNotWritten) {
  const std::string path = (state_.Path() / "temp" / "out.bin").string();
  const std::u16string wide(path.begin(), path.end());
  // Made while the disk still works, so the failures below come from the fault and not from a
  // missing folder.
  fs::create_directories(state_.Path() / "temp");
  Break();
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (GetParam().fault == WINPLAT_DISK_READ_ONLY) {
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
    EXPECT_FALSE(fs::exists(path));
  } else {
    // A full disk still makes the empty file; no byte goes in.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Starts at 99 so that the zero below must have been written by the call.
    DWORD written = 99;
    EXPECT_FALSE(WriteFile(file, "abc", 3, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(written, 0u);
    CloseHandle(file);
    EXPECT_EQ(fs::file_size(path), 0u);
  }
  const std::string folder = (state_.Path() / "temp" / "sub").string();
  const std::u16string wideFolder(folder.begin(), folder.end());
  // Unlike an empty file, a folder is refused on the full disk as well.
  EXPECT_FALSE(CreateDirectoryW(wideFolder.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), GetParam().error);
}

// The names become test name suffixes, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Disks, DiskTest, ::testing::ValuesIn(kDisks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
