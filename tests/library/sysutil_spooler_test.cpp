#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/system/memblock.h"
#include "library/system/sysutil.h"
#include "sysutil_test_support.h"
#include "winplat/spooler.h"

namespace {

struct KindLevels {
  int kind;
  std::vector<DWORD> printerLevels;
  std::vector<DWORD> driverLevels;
};

TEST(SysutilSpooler, AllowedLevelsOfEachKind) {
  const KindLevels table[] = {
      {1, {}, {}},
      {4, {1, 2, 5}, {1, 2, 3, 4, 5, 7}},
      {5, {1, 2, 5}, {1, 2, 3, 4, 5, 7}},
      {6, {1, 2, 3, 4, 5, 7}, {}},
      {7, {1, 2, 3, 4, 5, 7}, {1, 2, 3, 4, 5, 7}},
      {8, {1, 2, 3, 4, 5, 7, 8, 9}, {1, 2, 3, 4, 5, 6}},
      {9, {}, {}},
      {10, {1, 2, 3, 4, 5, 7, 8, 9}, {1, 2, 3, 4, 5, 6}},
      {11, {1, 2, 3, 4, 5, 7, 8, 9}, {1, 2, 3, 4, 5, 6}},
      {12, {1, 2, 3, 4, 5, 7, 8, 9}, {1, 2, 3, 4, 5, 6}},
      {13, {}, {}},
  };
  auto has = [](const std::vector<DWORD>& levels, DWORD level) {
    return std::find(levels.begin(), levels.end(), level) != levels.end();
  };
  for (const KindLevels& row : table) {
    for (DWORD level = 0; level <= 12; ++level) {
      EXPECT_EQ(PrinterInfoLevelAllowed(row.kind, level), has(row.printerLevels, level))
          << "kind " << row.kind << " printer level " << level;
      EXPECT_EQ(DriverInfoLevelAllowed(row.kind, level), has(row.driverLevels, level))
          << "kind " << row.kind << " driver level " << level;
    }
  }
}

// A state with one printer, opened with all access.
class SpoolerFixture {
 public:
  SpoolerFixture() {
    if (!state_.Ok() || !AddTestPrinter(u"Lab Printer", u"/x/y/MODEL.PDD")) return;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(u"Lab Printer", &printer_, &defaults)) printer_ = nullptr;
  }
  ~SpoolerFixture() {
    if (printer_ != nullptr) ClosePrinter(printer_);
  }
  HANDLE Printer() const { return printer_; }

 private:
  TempSpoolerState state_;
  HANDLE printer_ = nullptr;
};

TEST(SysutilSpooler, DriverInfoLevelsFollowTheKindOfEachCall) {
  SpoolerFixture f;
  ASSERT_NE(f.Printer(), nullptr);
  const struct {
    DWORD platform, major, minor;
    DWORD level;
    bool expectBlock;
  } cases[] = {
      {2, 5, 1, 2, true},    // XP
      {2, 4, 0, 2, true},    // NT 4.0
      {1, 4, 10, 2, true},   // Windows 98
      {2, 6, 1, 2, false},   // 6.1: kind 13 allows nothing
      {2, 3, 51, 2, false},  // NT 3.51
      {1, 4, 90, 2, false},  // Me
      {2, 5, 1, 0, false},   // level 0
      {2, 5, 1, 7, false},   // above XP's highest
      {2, 4, 0, 6, false},   // not among NT 4.0's levels
  };
  for (const auto& c : cases) {
    WinPlatTestSetOsVersion(c.platform, c.major, c.minor);
    LockedBlock info(GetPrinterDriverInfo(f.Printer(), c.level));
    EXPECT_EQ(static_cast<bool>(info), c.expectBlock)
        << c.platform << " " << c.major << "." << c.minor << " level " << c.level;
    if (info) {
      EXPECT_EQ(std::u16string(info.as<DRIVER_INFO_2W>()->pDataFile), u"/x/y/MODEL.PDD");
    }
  }
}

TEST(SysutilSpooler, DriverInfoFailsWhenTheBlockCannotBeHad) {
  SpoolerFixture f;
  ASSERT_NE(f.Printer(), nullptr);
  WinPlatTestFailAllocationAfter(0);
  EXPECT_EQ(GetPrinterDriverInfo(f.Printer(), 2), nullptr);
  WinPlatTestFailAllocationAfter(-1);
  EXPECT_EQ(GetPrinterDriverInfo(nullptr, 2), nullptr);
}

// GetPrinterInfo keeps the kind of its first call for the whole process, so
// each of these runs in a process of its own. The child reports what went
// wrong on stderr and through its exit code.
class ChildChecks {
 public:
  void Check(bool ok, const char* what) {
    if (!ok) failures_ += std::string(what) + "\n";
  }
  [[noreturn]] void Finish() {
    std::fputs(failures_.c_str(), stderr);
    // The child's own state directory; its test body never gets to remove it.
    std::error_code ignored;
    std::filesystem::remove_all(WinPlatGetStateDirectory(), ignored);
    std::exit(failures_.empty() ? 0 : 1);
  }

 private:
  std::string failures_;
};

std::u16string PrinterNameAt(HANDLE printer, DWORD level) {
  LockedBlock info(GetPrinterInfo(printer, level));
  if (!info) return u"<none>";
  const WCHAR* name = level == 2 ? info.as<PRINTER_INFO_2W>()->pPrinterName
                                 : info.as<PRINTER_INFO_5W>()->pPrinterName;
  return name == nullptr ? u"<null>" : std::u16string(name);
}

bool Refused(HANDLE printer, DWORD level) {
  return !LockedBlock(GetPrinterInfo(printer, level));
}

void FirstCallUnderXp(HANDLE printer) {
  ChildChecks checks;
  WinPlatTestSetOsVersion(2, 5, 1);
  checks.Check(PrinterNameAt(printer, 2) == u"Lab Printer", "level 2 under XP");
  checks.Check(PrinterNameAt(printer, 5) == u"Lab Printer", "level 5 under XP");
  checks.Check(Refused(printer, 0), "level 0 refused");
  checks.Check(Refused(printer, 6), "level 6 refused");
  checks.Check(Refused(printer, 10), "level 10 refused");
  WinPlatTestSetOsVersion(2, 6, 1);  // kind 13 now, but the table stays XP's
  checks.Check(PrinterNameAt(printer, 2) == u"Lab Printer", "table kept after the first call");
  WCHAR name[64];
  checks.Check(
      GetPrinterNameFromHandle(printer, name, 64) == 1 && std::u16string(name) == u"Lab Printer",
      "name from handle");
  WCHAR small[8] = {u'x'};
  checks.Check(GetPrinterNameFromHandle(printer, small, 8) == 0 && small[0] == 0,
               "name that does not fit is refused");
  checks.Finish();
}

void FirstCallUnderKind13(HANDLE printer) {
  ChildChecks checks;
  WinPlatTestSetOsVersion(2, 6, 1);
  checks.Check(Refused(printer, 2), "level 2 refused under 6.1");
  checks.Check(Refused(printer, 5), "level 5 refused under 6.1");
  WinPlatTestSetOsVersion(2, 5, 1);
  checks.Check(Refused(printer, 2), "still refused after switching to XP");
  WCHAR name[64] = {u'x'};
  checks.Check(GetPrinterNameFromHandle(printer, name, 64) == 0 && name[0] == 0,
               "no name without levels 2 and 5");
  checks.Finish();
}

void FirstCallUnderWindows95(HANDLE printer) {
  ChildChecks checks;
  WinPlatTestSetOsVersion(1, 4, 0);
  checks.Check(LockedBlock(GetPrinterInfo(printer, 1)).get() != nullptr, "level 1 allowed");
  checks.Check(PrinterNameAt(printer, 5) == u"Lab Printer", "level 5 allowed");
  checks.Check(Refused(printer, 3), "level 3 refused");
  checks.Finish();
}

TEST(SysutilSpooler, PrinterInfoLevelsAreFixedByTheFirstCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SpoolerFixture f;
  ASSERT_NE(f.Printer(), nullptr);
  EXPECT_EXIT(FirstCallUnderXp(f.Printer()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(FirstCallUnderKind13(f.Printer()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(FirstCallUnderWindows95(f.Printer()), ::testing::ExitedWithCode(0), "");
}

TEST(SysutilSpooler, DriverDataFileIsCopiedWhenItFits) {
  SpoolerFixture f;
  ASSERT_NE(f.Printer(), nullptr);
  WinPlatTestSetOsVersion(2, 6, 1);  // asked directly, whatever the kind
  WCHAR path[64];
  EXPECT_TRUE(GetDriverDataFile(f.Printer(), path, 64));
  EXPECT_EQ(std::u16string(path), u"/x/y/MODEL.PDD");
  WCHAR small[14] = {u'x'};  // one short of the terminator
  EXPECT_FALSE(GetDriverDataFile(f.Printer(), small, 14));
  EXPECT_EQ(small[0], 0);
  EXPECT_FALSE(GetDriverDataFile(nullptr, path, 64));
}

TEST(SysutilSpooler, ReadPrinterDataValue) {
  SpoolerFixture f;
  ASSERT_NE(f.Printer(), nullptr);
  const BYTE bytes[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(SetPrinterDataW(f.Printer(), u"Stored", REG_BINARY, bytes, sizeof bytes), 0u);
  ASSERT_EQ(SetPrinterDataW(f.Printer(), u"Empty", REG_BINARY, bytes, 0), 0u);

  DWORD type = 99, size = 99;
  LockedBlock value(ReadPrinterDataValue(f.Printer(), u"Stored", &type, &size));
  ASSERT_TRUE(value);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, sizeof bytes);
  EXPECT_EQ(std::memcmp(value.get(), bytes, sizeof bytes), 0);

  const struct {
    HANDLE printer;
    const WCHAR* name;
  } misses[] = {{f.Printer(), u"Missing"},
                {f.Printer(), u"Empty"},
                {f.Printer(), u""},
                {f.Printer(), nullptr},
                {nullptr, u"Stored"}};
  for (const auto& m : misses) {
    type = 99, size = 99;
    EXPECT_EQ(ReadPrinterDataValue(m.printer, m.name, &type, &size), nullptr);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(size, 0u);
  }
  WinPlatTestFailAllocationAfter(0);
  EXPECT_EQ(ReadPrinterDataValue(f.Printer(), u"Stored", &type, &size), nullptr);
}

// The stored value of `name`, as (type, bytes).
std::pair<DWORD, std::vector<BYTE>> Stored(HANDLE printer, const WCHAR* name) {
  DWORD type = 0, size = 0;
  LockedBlock value(ReadPrinterDataValue(printer, name, &type, &size));
  if (!value) return {0, {}};
  const BYTE* p = value.as<BYTE>();
  return {type, std::vector<BYTE>(p, p + size)};
}

TEST(SysutilSpooler, WriteIfChangedSkipsAnEqualValue) {
  SpoolerFixture f;
  ASSERT_NE(f.Printer(), nullptr);
  std::vector<BYTE> small = {9, 8, 7, 6};
  std::vector<BYTE> large(300);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<BYTE>(i * 13);
  for (const std::vector<BYTE>* v : {&small, &large}) {
    const DWORD length = static_cast<DWORD>(v->size());
    ASSERT_EQ(WritePrinterDataIfChanged(f.Printer(), u"Value", REG_BINARY, v->data(), length), 0u);
    EXPECT_EQ(Stored(f.Printer(), u"Value"), std::make_pair(DWORD{REG_BINARY}, *v));
    // A refused write would answer 5; an equal value is not written at all.
    WinPlatTestRefusePrinterData(ERROR_ACCESS_DENIED);
    EXPECT_EQ(WritePrinterDataIfChanged(f.Printer(), u"Value", REG_BINARY, v->data(), length), 0u)
        << length;
    WinPlatTestRefusePrinterData(0);
  }
}

TEST(SysutilSpooler, WriteIfChangedRewritesWhatDiffers) {
  SpoolerFixture f;
  ASSERT_NE(f.Printer(), nullptr);
  std::vector<BYTE> base(120);
  for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<BYTE>(i + 1);
  auto prefix = [&](size_t n) { return std::vector<BYTE>(base.begin(), base.begin() + n); };
  std::vector<BYTE> lastByteChanged = prefix(40);
  lastByteChanged.back() ^= 0xFF;
  std::vector<BYTE> largeChanged = base;
  largeChanged[119] ^= 0xFF;

  const struct {
    const char* what;
    DWORD storedType;
    std::vector<BYTE> stored;
    DWORD newType;
    std::vector<BYTE> written;
  } cases[] = {
      {"same bytes, other type", REG_BINARY, prefix(8), REG_DWORD, prefix(8)},
      {"stored value shorter", REG_BINARY, prefix(6), REG_BINARY, prefix(8)},
      {"stored value longer", REG_BINARY, prefix(10), REG_BINARY, prefix(8)},
      {"one byte differs", REG_BINARY, prefix(40), REG_BINARY, lastByteChanged},
      {"large value, one byte differs", REG_BINARY, base, REG_BINARY, largeChanged},
      {"empty value", REG_BINARY, {}, REG_BINARY, {}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(SetPrinterDataW(f.Printer(), u"Value", c.storedType, c.stored.data(),
                              static_cast<DWORD>(c.stored.size())),
              0u);
    WinPlatTestRefusePrinterData(ERROR_ACCESS_DENIED);
    EXPECT_EQ(WritePrinterDataIfChanged(f.Printer(), u"Value", c.newType, c.written.data(),
                                        static_cast<DWORD>(c.written.size())),
              ERROR_ACCESS_DENIED)
        << c.what;
    WinPlatTestRefusePrinterData(0);
    if (!c.written.empty()) {
      EXPECT_EQ(WritePrinterDataIfChanged(f.Printer(), u"Value", c.newType, c.written.data(),
                                          static_cast<DWORD>(c.written.size())),
                0u)
          << c.what;
      EXPECT_EQ(Stored(f.Printer(), u"Value"), std::make_pair(c.newType, c.written)) << c.what;
    }
  }
}

TEST(SysutilSpooler, WriteIfChangedWritesWhenTheCompareBlockCannotBeHad) {
  SpoolerFixture f;
  ASSERT_NE(f.Printer(), nullptr);
  std::vector<BYTE> large(200, 0x5A);
  ASSERT_EQ(SetPrinterDataW(f.Printer(), u"Value", REG_BINARY, large.data(), 200), 0u);
  WinPlatTestRefusePrinterData(ERROR_ACCESS_DENIED);
  WinPlatTestFailAllocationAfter(0);
  EXPECT_EQ(WritePrinterDataIfChanged(f.Printer(), u"Value", REG_BINARY, large.data(), 200),
            ERROR_ACCESS_DENIED);
  WinPlatTestFailAllocationAfter(-1);
  EXPECT_EQ(WritePrinterDataIfChanged(f.Printer(), u"Value", REG_BINARY, large.data(), 200), 0u);
  EXPECT_EQ(WritePrinterDataIfChanged(f.Printer(), u"Value", REG_BINARY, nullptr, 4),
            ERROR_INVALID_PARAMETER);
}

}  // namespace
