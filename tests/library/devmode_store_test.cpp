#include "library/settings/devmode_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/settings/devmode_core.h"
#include "library/system/memblock.h"
#include "support/spooler_fixture.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"
#include "winplat/testing.h"
#include "lifecycle/support/process_description.h"

namespace {

constexpr WCHAR kPrinter[] = u"Store Test Printer";

// A description that names no plug-in: its job processor is the default
// module, MELSKOqe.DLL.
const std::string kWithoutPlugin = desctest::MinimalDescription("Sample Office 6000");

class DevmodeStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    file_ = std::make_unique<desctest::DescriptionFile>(kWithoutPlugin);
    UseDescription(file_->path());
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    description_.reset();
  }

  void AddPrinter(DWORD driverVersion, const WCHAR* name = kPrinter) {
    if (printer_) ClosePrinter(printer_);
    printer_ = nullptr;
    ASSERT_TRUE(AddTestPrinter(name, u"SO6000.PDD", driverVersion, u"LPT1:", u"Sample Driver"));
    ASSERT_TRUE(OpenTestPrinter(name, &printer_));
  }

  // The stored value's type and bytes; empty when it is missing.
  std::vector<BYTE> StoredValue(DWORD* type = nullptr) {
    DWORD t = 0, needed = 0;
    BYTE buffer[512];
    DWORD status = GetPrinterDataW(printer_, kJobProcessorValueName, &t, buffer, sizeof buffer,
                                   &needed);
    if (status != ERROR_SUCCESS) return {};
    if (type) *type = t;
    return std::vector<BYTE>(buffer, buffer + needed);
  }

  static std::vector<BYTE> TextBytes(const std::u16string& text) {
    std::vector<BYTE> bytes(2 * (text.size() + 1));
    std::memcpy(bytes.data(), text.c_str(), bytes.size());
    return bytes;
  }

  void StoreValue(const std::u16string& text) {
    std::vector<BYTE> bytes = TextBytes(text);
    ASSERT_EQ(SetPrinterDataW(printer_, kJobProcessorValueName, REG_SZ, bytes.data(),
                              static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }

  // The description the queries read from now on; an empty path leaves none.
  void UseDescription(const std::string& path) {
    description_.reset();
    if (path.empty()) return;
    description_ = std::make_unique<desctest::ProcessDescription>(path);
    ASSERT_TRUE(description_->compiled()) << path;
  }

  TempSpoolerState state_;
  HANDLE printer_ = nullptr;
  std::unique_ptr<desctest::DescriptionFile> file_;
  std::unique_ptr<desctest::ProcessDescription> description_;
};

// A whole record of this driver with 16 bytes of plug-in data.
std::vector<BYTE> MakeRecord(WORD languageWord = 4) {
  std::vector<BYTE> bytes(DriverDevmodeSize + 16);
  auto* r = reinterpret_cast<DriverDevmode*>(bytes.data());
  r->Public.dmSpecVersion = 0x401;
  r->Public.dmDriverVersion = 0x051F;
  r->Public.dmSize = 220;
  r->Public.dmDriverExtra = 524 + 16;
  r->PrivateSize = 744;
  r->PrivateHeaderEnd = 300;
  r->PluginDataSize = 16;
  std::memcpy(r->ModelName, "Sample Office 6000", 18);
  r->HeaderMarker = 0x1010;
  InitPrivateBlockTable(r);
  r->EndHeader.DataLength = 16;
  r->LanguageWord = languageWord;
  for (size_t i = 744; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i);
  return bytes;
}

DriverDevmode* Dm(std::vector<BYTE>& bytes) { return reinterpret_cast<DriverDevmode*>(bytes.data()); }

TEST_F(DevmodeStore, RegistrationByDriverVersionAndLanguageBit) {
  struct Row {
    DWORD driverVersion;
    WORD languageWord;
    const char16_t* expected;
  };
  const Row rows[] = {
      {2, 4, u"MELSKOqe.DLL"},
      {2, 4 | 0x10, u"MELSKOqe.DLL"},
      {3, 4, u"KVUMSTUB.DLL"},
      {3, 4 | 0x10, u"MELSKOqe.DLL"},
      {4, 0x8004, u"KVUMSTUB.DLL"},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::u16string name = u"Printer " + std::u16string(1, char16_t(u'A' + n++));
    AddPrinter(row.driverVersion, name.c_str());
    std::vector<BYTE> record = MakeRecord(row.languageWord);
    EXPECT_EQ(RegisterJobProcessor(printer_, Dm(record), 1), 1) << row.driverVersion;
    DWORD type = 0;
    EXPECT_EQ(StoredValue(&type), TextBytes(row.expected))
        << row.driverVersion << " " << row.languageWord;
    EXPECT_EQ(type, REG_SZ);
  }
}

TEST_F(DevmodeStore, RegistrationWritesTheDescriptionsPluginName) {
  AddPrinter(2);
  desctest::DescriptionFile named(kWithoutPlugin + "*PlugIn: SO6000PL.DLL\r\n");
  UseDescription(named.path());
  std::vector<BYTE> record = MakeRecord();
  EXPECT_EQ(RegisterJobProcessor(printer_, Dm(record), 1), 1);
  EXPECT_EQ(StoredValue(), TextBytes(u"SO6000PL.DLL"));
}

TEST_F(DevmodeStore, FlagZeroKeepsAValueDifferingOnlyInCase) {
  AddPrinter(2);
  StoreValue(u"melskoqe.dll");
  std::vector<BYTE> record = MakeRecord();
  EXPECT_EQ(RegisterJobProcessor(printer_, Dm(record), 0), 1);
  EXPECT_EQ(StoredValue(), TextBytes(u"melskoqe.dll"));
  EXPECT_EQ(RegisterJobProcessor(printer_, Dm(record), 1), 1);
  EXPECT_EQ(StoredValue(), TextBytes(u"MELSKOqe.DLL"));
}

TEST_F(DevmodeStore, FlagZeroReplacesAnotherName) {
  AddPrinter(2);
  StoreValue(u"MELSKOqe.DL");  // one character short
  std::vector<BYTE> record = MakeRecord();
  EXPECT_EQ(RegisterJobProcessor(printer_, Dm(record), 0), 1);
  EXPECT_EQ(StoredValue(), TextBytes(u"MELSKOqe.DLL"));
}

TEST_F(DevmodeStore, AccessDeniedCountsAsDoneOtherRefusalsFail) {
  AddPrinter(2);
  std::vector<BYTE> record = MakeRecord();
  WinPlatTestRefusePrinterData(ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegisterJobProcessor(printer_, Dm(record), 1), 1);
  EXPECT_TRUE(StoredValue().empty());
  WinPlatTestRefusePrinterData(ERROR_GEN_FAILURE);
  EXPECT_EQ(RegisterJobProcessor(printer_, Dm(record), 1), 0);
  EXPECT_TRUE(StoredValue().empty());
}

TEST_F(DevmodeStore, NoModuleNameFails) {
  AddPrinter(2);
  std::vector<BYTE> record = MakeRecord();
  // A record without a description, and no record at all.
  UseDescription("");
  EXPECT_EQ(RegisterJobProcessor(printer_, Dm(record), 1), 0);
  EXPECT_EQ(RegisterJobProcessor(printer_, nullptr, 1), 0);
  EXPECT_TRUE(StoredValue().empty());
}

TEST_F(DevmodeStore, StubNeedsNoModuleNameUnlessTheBitAsksForIt) {
  AddPrinter(3);
  UseDescription("");
  std::vector<BYTE> plain = MakeRecord(4);
  EXPECT_EQ(RegisterJobProcessor(printer_, Dm(plain), 1), 1);
  EXPECT_EQ(StoredValue(), TextBytes(u"KVUMSTUB.DLL"));
  std::vector<BYTE> asking = MakeRecord(4 | 0x10);
  EXPECT_EQ(RegisterJobProcessor(printer_, Dm(asking), 1), 0);
  EXPECT_EQ(StoredValue(), TextBytes(u"KVUMSTUB.DLL"));
}

TEST_F(DevmodeStore, LanguageBitChoosesTheNameBeforeTheOneWrite) {
  std::vector<BYTE> asking = MakeRecord(4 | 0x10);
  // A value differing only in case is kept by flag 0: no stub is written
  // over it on the way to the module name.
  AddPrinter(3, u"Kept");
  StoreValue(u"melskoqe.dll");
  EXPECT_EQ(RegisterJobProcessor(printer_, Dm(asking), 0), 1);
  EXPECT_EQ(StoredValue(), TextBytes(u"melskoqe.dll"));
  EXPECT_EQ(RegisterJobProcessor(printer_, Dm(asking), 1), 1);
  EXPECT_EQ(StoredValue(), TextBytes(u"MELSKOqe.DLL"));
  // When the module name can't be had, nothing is registered: not the stub
  // either.
  AddPrinter(3, u"Fresh");
  UseDescription("");
  for (int always : {0, 1}) {
    EXPECT_EQ(RegisterJobProcessor(printer_, Dm(asking), always), 0);
    EXPECT_TRUE(StoredValue().empty());
  }
  StoreValue(u"OTHER.DLL");
  EXPECT_EQ(RegisterJobProcessor(printer_, Dm(asking), 1), 0);
  EXPECT_EQ(StoredValue(), TextBytes(u"OTHER.DLL")) << "a failed registration changes nothing";
}

TEST_F(DevmodeStore, SaveStoresTheChecksummedRecordAndRegisters) {
  AddPrinter(3);
  std::vector<BYTE> record = MakeRecord();
  Dm(record)->PrinterHandle = printer_;
  EXPECT_EQ(SaveDefaultDevmodeForPlugin(Dm(record)), 1);
  EXPECT_EQ(Dm(record)->HeaderHash, HashBytes(record.data() + 220, 80));

  LockedBlock info;
  DWORD needed = 0;
  GetPrinterW(printer_, 2, nullptr, 0, &needed);
  ASSERT_GT(needed, 0u);
  info.reset(AllocLockedBlock(needed));
  ASSERT_TRUE(GetPrinterW(printer_, 2, info.as<BYTE>(), needed, &needed));
  const DEVMODEW* stored = info.as<PRINTER_INFO_2W>()->pDevMode;
  ASSERT_NE(stored, nullptr);
  ASSERT_EQ(size_t{stored->dmSize} + stored->dmDriverExtra, record.size());
  // The stored record carries no handle or address of this process.
  std::vector<BYTE> expected = record;
  std::memset(expected.data() + 620, 0, 728 - 620);
  UpdateDevmodeChecksums(Dm(expected));
  EXPECT_EQ(std::memcmp(stored, expected.data(), expected.size()), 0);
  EXPECT_NE(Dm(record)->PrinterHandle, nullptr);  // the caller's record keeps its own
  EXPECT_EQ(StoredValue(), TextBytes(u"KVUMSTUB.DLL"));
}

TEST_F(DevmodeStore, SaveWithoutRecordOrHandle) {
  AddPrinter(2);
  EXPECT_EQ(SaveDefaultDevmodeForPlugin(nullptr), 0);
  // Without a record no description names a job processor.
  EXPECT_EQ(SavePrinterDefaultDevmode(printer_, nullptr), 0);
  EXPECT_TRUE(StoredValue().empty());
  // The stub needs no name: registration only.
  AddPrinter(3, u"Stub Printer");
  EXPECT_EQ(SavePrinterDefaultDevmode(printer_, nullptr), 1);
  EXPECT_EQ(StoredValue(), TextBytes(u"KVUMSTUB.DLL"));
}

TEST_F(DevmodeStore, CopyRecomputesTheTargetsChecksums) {
  std::vector<BYTE> source = MakeRecord();
  std::vector<BYTE> target(source.size(), 0);
  CopyDevmode(Dm(target), source.data(), source.size());
  EXPECT_EQ(Dm(target)->HeaderHash, HashBytes(target.data() + 220, 80));
  EXPECT_NE(Dm(target)->Block0Header.Checksum, 0u);
  UpdateDevmodeChecksums(Dm(source));
  EXPECT_EQ(target, source);

  std::vector<BYTE> untouched(source.size(), 0x11);
  CopyDevmode(Dm(untouched), nullptr, source.size());
  CopyDevmode(nullptr, source.data(), source.size());
  EXPECT_EQ(untouched, std::vector<BYTE>(source.size(), 0x11));
}

TEST_F(DevmodeStore, FreeReleasesTheLongNameToo) {
  auto* record = static_cast<DriverDevmode*>(AllocLockedBlock(DriverDevmodeSize));
  ASSERT_NE(record, nullptr);
  record->LongPrinterName = static_cast<WCHAR*>(AllocLockedBlock(2 * 40));
  ASSERT_NE(record->LongPrinterName, nullptr);
  EXPECT_EQ(FreeDevmodeCopy(record), nullptr);  // a leak here fails the sanitizer run
  EXPECT_EQ(FreeDevmodeCopy(nullptr), nullptr);
}

}  // namespace
