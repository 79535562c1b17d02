/*
 * Stores hand-built settings records on a test printer and checks what comes back as a working
 * copy. MakeStoredRecord supplies a well-formed record carrying stale run-time values; the fixture
 * tests write it with StoreRecord and read it through ReadStoredDevmode, which returns a copy for
 * the caller to free, or null when the record does not fit this driver. The later tests need no
 * printer: they run the clearing, long-name and attach steps directly on byte buffers. Sizes and
 * offsets are spelled out as numbers, so a change to the record layout must be matched here.
 */
#include "interface/settings/stored_devmode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interface/support/sample_printer.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "library/system/memblock.h"
#include "support/spooler_fixture.h"
#include "winplat/spooler.h"

namespace {

using ifacetest::DeviceName;
using ifacetest::StoreRecord;

constexpr WCHAR kPrinter[] = u"Stored Test Printer";

// Each test gets its own spooler state and an open printer with no settings stored by the test
// yet, which the missing-record check relies on.
class StoredDevmode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    ASSERT_TRUE(AddTestPrinter(kPrinter, u"SO6000.PDD", 3, u"LPT1:", u"Sample Driver"));
    ASSERT_TRUE(OpenTestPrinter(kPrinter, &printer_));
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the handle may still be null. Closing here
    // comes before the destruction of state_, so the handle does not outlive its spooler state.
    if (printer_) ClosePrinter(printer_);
  }

  TempSpoolerState state_;
  HANDLE printer_ = nullptr;
};

// A record as another process stored it: run-time fields full of its
// pointers and another device name.
std::vector<BYTE> MakeStoredRecord(size_t pluginBytes) {
  // The vector starts zeroed, so whatever is not set below, plug-in bytes included, reads as zero.
  std::vector<BYTE> bytes(DriverDevmodeSize + pluginBytes);
  auto* r = reinterpret_cast<DriverDevmode*>(bytes.data());
  r->Public.dmSpecVersion = 0x401;
  r->Public.dmSize = 220;
  // The private part after the 220 public bytes is 524 bytes, and plug-in data adds to it: with 8
  // plug-in bytes this is 532, and 220 + 532 = 752 is the whole record.
  r->Public.dmDriverExtra = static_cast<WORD>(524 + pluginBytes);
  std::memcpy(r->Public.dmDeviceName, u"Elsewhere", sizeof u"Elsewhere");
  r->PrivateSize = 744;
  r->PrivateHeaderEnd = 300;
  InitPrivateBlockTable(r);
  r->EndHeader.DataLength = static_cast<WORD>(pluginBytes);
  // Fills the pointer fields with a non-null pattern, so one that survived the read would fail its
  // null check.
  std::memset(bytes.data() + 620, 0x77, 108);  // block 3
  r->FontSubstReady = 1;
  r->SubstPrinterFontCount = 5;
  r->SubstTrueTypeCount = 6;
  r->MonoOverride = 1;
  r->PluginSession = 9;
  r->SavedPluginSession = 10;
  r->LanguageWord = 0x8004;
  // Must stay last: a field written after this would leave the checksums out of step with the
  // contents.
  UpdateDevmodeChecksums(r);
  return bytes;
}

TEST_F(StoredDevmode, CopyComesAttachedWithRuntimeFieldsCleared) {
  std::vector<BYTE> record = MakeStoredRecord(8);
  ASSERT_TRUE(StoreRecord(printer_, record));
  DriverDevmode* copy = ReadStoredDevmode(printer_, nullptr);
  ASSERT_NE(copy, nullptr);
  // An ordinary setting survives, which shows that the read clears selected fields and not the
  // whole private part.
  EXPECT_EQ(copy->LanguageWord, 0x8004);
  EXPECT_EQ(copy->PrinterHandle, printer_);
  // Plug-in data starts right behind the fixed 744 bytes, and the pointer refers into the copy
  // itself, so it is valid only as long as the copy.
  EXPECT_EQ(copy->PluginData, reinterpret_cast<BYTE*>(copy) + 744);
  EXPECT_EQ(DeviceName(copy), kPrinter);
  EXPECT_EQ(copy->LongPrinterName, nullptr);  // 19 characters: no long name
  // ClearDevmodeRuntimeFields leaves this field alone, so its null has to come from another step
  // of the read.
  EXPECT_EQ(copy->CommitTarget, nullptr);
  EXPECT_EQ(copy->OwnerContext, nullptr);
  EXPECT_EQ(copy->PluginRecord, nullptr);
  EXPECT_EQ(copy->DocumentNameHandle, nullptr);
  EXPECT_EQ(copy->SubstMapping, nullptr);
  EXPECT_EQ(copy->FontSubstTableRef, nullptr);
  EXPECT_EQ(copy->FontSubstReady, 0);
  EXPECT_EQ(copy->SubstPrinterFontCount, 0);
  EXPECT_EQ(copy->SubstTrueTypeCount, 0);
  EXPECT_EQ(copy->MonoOverride, 0);
  EXPECT_EQ(copy->PluginSession, 0);
  EXPECT_EQ(copy->SavedPluginSession, 0);
  FreeDevmodeCopy(copy);
}

TEST_F(StoredDevmode, NoPluginDataNoPointer) {
  std::vector<BYTE> record = MakeStoredRecord(0);
  ASSERT_TRUE(StoreRecord(printer_, record));
  DriverDevmode* copy = ReadStoredDevmode(printer_, nullptr);
  ASSERT_NE(copy, nullptr);
  // The driver extra is exactly 524 here, the smallest accepted value. With nothing behind the
  // record, the pointer stays null instead of pointing at its end.
  EXPECT_EQ(copy->PluginData, nullptr);
  FreeDevmodeCopy(copy);
}

TEST_F(StoredDevmode, ForeignOrMissingRecordsGiveNone) {
  // Has to come before the loop, while the printer still has no stored record.
  EXPECT_EQ(ReadStoredDevmode(printer_, nullptr), nullptr);
  struct Row {
    const char* what;
    void (*spoil)(DriverDevmode*);
  };
  // Each row breaks one size. The value 523 is one below the 524 that a record without plug-in
  // data carries, so it pins the lower limit.
  const Row rows[] = {
      {"private size", [](DriverDevmode* r) { r->PrivateSize = 0; }},
      {"public size", [](DriverDevmode* r) { r->Public.dmSize = 212; }},
      {"driver extra", [](DriverDevmode* r) { r->Public.dmDriverExtra = 100; }},
      {"driver extra 523", [](DriverDevmode* r) { r->Public.dmDriverExtra = 523; }},
  };
  for (const Row& row : rows) {
    // A fresh record for each row keeps the earlier row's damage out, so a null result belongs to
    // this row's field.
    std::vector<BYTE> record = MakeStoredRecord(8);
    row.spoil(reinterpret_cast<DriverDevmode*>(record.data()));
    ASSERT_TRUE(StoreRecord(printer_, record));
    EXPECT_EQ(ReadStoredDevmode(printer_, nullptr), nullptr) << row.what;
  }
  EXPECT_EQ(ReadStoredDevmode(nullptr, nullptr), nullptr);
}

TEST(StoredDevmodeFields, ClearKeepsHandleAndCommitTarget) {
  // A non-zero fill makes every cleared byte differ from the snapshot; with zeros, clearing would
  // go unseen.
  std::vector<BYTE> bytes(DriverDevmodeSize, 0x5C);
  auto* r = reinterpret_cast<DriverDevmode*>(bytes.data());
  r->PrinterHandle = reinterpret_cast<HANDLE>(0x1234);
  r->CommitTarget = reinterpret_cast<DriverDevmode*>(0x5678);
  // Taken after the two kept fields are set, so their test values do not count as changes.
  const std::vector<BYTE> before = bytes;
  ClearDevmodeRuntimeFields(r);
  EXPECT_EQ(r->PrinterHandle, reinterpret_cast<HANDLE>(0x1234));
  EXPECT_EQ(r->CommitTarget, reinterpret_cast<DriverDevmode*>(0x5678));
  // Exactly these bytes change: block 3 but the two kept fields, and the
  // run-time values of block 0.
  std::vector<size_t> changed;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != before[i]) changed.push_back(i);
  std::vector<size_t> expected;
  auto add = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i) expected.push_back(i);
  };
  add(316, 1);   // FontSubstReady
  add(318, 4);   // both substitution counts
  add(350, 1);   // MonoOverride
  add(388, 8);   // both session values
  add(620, 4);   // reserved
  // Block 3 spans 620 to 727. Leaving out 624 to 631 and 720 to 727, the two kept pointers, gives
  // the 4 bytes above and these 88.
  add(632, 88);  // DescriptionHandle .. LongPrinterName
  EXPECT_EQ(changed, expected);
}

TEST(StoredDevmodeFields, LongPrinterNameOnlyAboveThirtyCharacters) {
  struct Row {
    size_t chars;
    bool kept;
  };
  // The limit lies between 30 and 31 characters. A short name still returns 1, since having no
  // long name is a normal result and not a failure.
  for (const Row row : {Row{0, false}, Row{30, false}, Row{31, true}, Row{220, true}}) {
    std::vector<BYTE> bytes(DriverDevmodeSize, 0);
    auto* r = reinterpret_cast<DriverDevmode*>(bytes.data());
    const std::u16string name(row.chars, u'n');
    ASSERT_EQ(StoreLongPrinterName(r, name.c_str()), 1) << row.chars;
    if (row.kept) {
      ASSERT_NE(r->LongPrinterName, nullptr) << row.chars;
      EXPECT_EQ(std::u16string(r->LongPrinterName), name);
    } else {
      EXPECT_EQ(r->LongPrinterName, nullptr) << row.chars;
    }
    // The long name is a block of its own that the record does not release, so the test frees it.
    if (r->LongPrinterName) FreeLockedBlock(r->LongPrinterName);
  }
  std::vector<BYTE> bytes(DriverDevmodeSize, 0);
  const std::u16string huge(5000, u'h');
  // A name far too long is refused with 0 and not cut.
  EXPECT_EQ(StoreLongPrinterName(reinterpret_cast<DriverDevmode*>(bytes.data()), huge.c_str()), 0);
}

// A name of 31 characters: the device name holds its first 31, the long
// name all of it.
TEST(StoredDevmodeFields, AttachTakesTheNameInBothFields) {
  std::vector<BYTE> bytes = MakeStoredRecord(0);
  auto* r = reinterpret_cast<DriverDevmode*>(bytes.data());
  const std::u16string name = u"A printer of thirty-one chars!!";
  ASSERT_EQ(name.size(), 31u);
  const StoredDevmodeAttach attach{nullptr, false};
  ASSERT_EQ(AttachStoredDevmode(r, reinterpret_cast<HANDLE>(0x10), name.c_str(), nullptr, attach),
            1);
  EXPECT_EQ(DeviceName(r), name);
  ASSERT_NE(r->LongPrinterName, nullptr);
  EXPECT_EQ(std::u16string(r->LongPrinterName), name);
  WCHAR* first = r->LongPrinterName;  // the attach overwrites the field, it never frees
  const std::u16string longer = name + u"XY";
  ASSERT_EQ(AttachStoredDevmode(r, nullptr, longer.c_str(), nullptr, attach), 1);
  // The second name has 33 characters: the device name keeps 31, leaving room for the terminator
  // in its 32, while the long name keeps them all.
  EXPECT_EQ(DeviceName(r), longer.substr(0, 31));
  EXPECT_EQ(std::u16string(r->LongPrinterName), longer);
  FreeLockedBlock(first);
  FreeLockedBlock(r->LongPrinterName);
}

}  // namespace
