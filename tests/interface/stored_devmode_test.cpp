#include "interface/settings/stored_devmode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "support/spooler_fixture.h"
#include "winplat/spooler.h"

namespace {

constexpr WCHAR kPrinter[] = u"Stored Test Printer";

class StoredDevmode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    ASSERT_TRUE(AddTestPrinter(kPrinter, u"SO6000.PDD", 3, u"LPT1:", u"Sample Driver"));
    ASSERT_TRUE(OpenTestPrinter(kPrinter, &printer_));
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
  }
  void Store(std::vector<BYTE>& record) {
    PRINTER_INFO_2W info{};
    info.pDevMode = reinterpret_cast<DEVMODEW*>(record.data());
    ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&info), 0));
  }

  TempSpoolerState state_;
  HANDLE printer_ = nullptr;
};

// A record as another process stored it: run-time fields full of its pointers.
std::vector<BYTE> MakeStoredRecord(size_t pluginBytes) {
  std::vector<BYTE> bytes(DriverDevmodeSize + pluginBytes);
  auto* r = reinterpret_cast<DriverDevmode*>(bytes.data());
  r->Public.dmSpecVersion = 0x401;
  r->Public.dmSize = 220;
  r->Public.dmDriverExtra = static_cast<WORD>(524 + pluginBytes);
  r->PrivateSize = 744;
  r->PrivateHeaderEnd = 300;
  InitPrivateBlockTable(r);
  r->EndHeader.DataLength = static_cast<WORD>(pluginBytes);
  std::memset(bytes.data() + 620, 0x77, 108);  // block 3
  r->FontSubstReady = 1;
  r->SubstPrinterFontCount = 5;
  r->PluginSession = 9;
  r->LanguageWord = 0x8004;
  UpdateDevmodeChecksums(r);
  return bytes;
}

TEST_F(StoredDevmode, CopyComesWithRuntimeFieldsCleared) {
  std::vector<BYTE> record = MakeStoredRecord(8);
  Store(record);
  DriverDevmode* copy = GetPrinterDevmode(printer_, nullptr, kPrinter);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->LanguageWord, 0x8004);
  EXPECT_EQ(copy->PrinterHandle, printer_);
  EXPECT_EQ(copy->PluginData, reinterpret_cast<BYTE*>(copy) + 744);
  EXPECT_EQ(copy->LongPrinterName, nullptr);
  EXPECT_EQ(copy->CommitTarget, nullptr);
  EXPECT_EQ(copy->OwnerContext, nullptr);
  EXPECT_EQ(copy->PluginRecord, nullptr);
  EXPECT_EQ(copy->FontSubstReady, 0);
  EXPECT_EQ(copy->SubstPrinterFontCount, 0);
  EXPECT_EQ(copy->PluginSession, 0);
  FreeDevmodeCopy(copy);
}

TEST_F(StoredDevmode, NoPluginDataNoPointer) {
  std::vector<BYTE> record = MakeStoredRecord(0);
  Store(record);
  DriverDevmode* copy = GetPrinterDevmode(printer_, nullptr, kPrinter);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->PluginData, nullptr);
  FreeDevmodeCopy(copy);
}

TEST_F(StoredDevmode, ForeignOrMissingRecordsGiveNone) {
  EXPECT_EQ(GetPrinterDevmode(printer_, nullptr, kPrinter), nullptr);
  struct Row {
    const char* what;
    void (*spoil)(DriverDevmode*);
  };
  const Row rows[] = {
      {"private size", [](DriverDevmode* r) { r->PrivateSize = 0; }},
      {"public size", [](DriverDevmode* r) { r->Public.dmSize = 212; }},
      {"driver extra", [](DriverDevmode* r) { r->Public.dmDriverExtra = 100; }},
  };
  for (const Row& row : rows) {
    std::vector<BYTE> record = MakeStoredRecord(8);
    row.spoil(reinterpret_cast<DriverDevmode*>(record.data()));
    Store(record);
    EXPECT_EQ(GetPrinterDevmode(printer_, nullptr, kPrinter), nullptr) << row.what;
  }
  EXPECT_EQ(GetPrinterDevmode(nullptr, nullptr, kPrinter), nullptr);
}

}  // namespace
