// The printer interface's current settings: the stored record when it is
// whole and of this build, else fresh defaults stored under the settings
// lock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "interface/settings/default_devmode.h"
#include "interface/settings/settings_lock.h"
#include "interface/settings/stored_devmode.h"
#include "interface/support/sample_printer.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"

namespace {

using ifacetest::Plugin;
using ifacetest::SampleInstall;
using ifacetest::StoredRecord;
using ifacetest::StoreRecord;

constexpr WCHAR kPrinter[] = u"Current Settings";

class PrinterDevmode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(install_.ok());
    printer_ = install_.AddPrinter(kPrinter);
    ASSERT_NE(printer_, nullptr);
  }

  // The defaults as bytes, built once here, as a stored record carries them.
  std::vector<BYTE> Defaults() {
    DriverDevmode* r = CreateDefaultDevmode(printer_);
    EXPECT_NE(r, nullptr);
    if (!r) return {};
    std::vector<BYTE> bytes(reinterpret_cast<BYTE*>(r),
                            reinterpret_cast<BYTE*>(r) + DevmodeExtent(&r->Public));
    FreeDevmodeCopy(r);
    std::memset(bytes.data() + 620, 0, 108);
    UpdateDevmodeChecksums(reinterpret_cast<DriverDevmode*>(bytes.data()));
    return bytes;
  }

  SampleInstall install_{Plugin::Sample};
  HANDLE printer_ = nullptr;
};

// The stored record of a good copy: this driver's defaults with no run-time
// address in it.
void ExpectStoredDefaults(HANDLE printer, const std::vector<BYTE>& defaults) {
  std::vector<BYTE> stored = StoredRecord(printer);
  ASSERT_EQ(stored.size(), defaults.size());
  EXPECT_EQ(stored, defaults);
  for (size_t i = 620; i < 728; ++i) ASSERT_EQ(stored[i], 0) << i;
}

struct StoredCase {
  const char* what;
  bool store;                     // a record is stored before
  void (*spoil)(DriverDevmode*);  // how it is spoiled (null: as built)
};

const StoredCase kRebuiltCases[] = {
    {"missing", false, nullptr},
    {"another driver version", true, [](DriverDevmode* r) { r->Public.dmDriverVersion = 0x061F; }},
    {"another private size", true, [](DriverDevmode* r) { r->PrivateSize = 700; }},
    {"another public size", true, [](DriverDevmode* r) { r->Public.dmSize = 212; }},
    {"a private part cut short", true, [](DriverDevmode* r) { r->Public.dmDriverExtra = 300; }},
};

TEST_F(PrinterDevmode, MissingOtherVersionOrCorruptIsRebuiltAndStored) {
  const std::vector<BYTE> defaults = Defaults();
  ASSERT_FALSE(defaults.empty());
  for (const StoredCase& c : kRebuiltCases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> stored = defaults;
    auto* s = reinterpret_cast<DriverDevmode*>(stored.data());
    s->Public.dmCopies = 7;  // shows whether the stored record was kept
    UpdateDevmodeChecksums(s);
    if (c.spoil) c.spoil(s);
    if (c.store) {
      ASSERT_TRUE(StoreRecord(printer_, stored));
    }
    DriverDevmode* current = GetPrinterDevmode(printer_, nullptr, kPrinter);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->Public.dmCopies, 1);
    EXPECT_EQ(current->Public.dmDriverVersion, 0x051F);
    EXPECT_EQ(current->PrinterHandle, printer_);
    ExpectStoredDefaults(printer_, defaults);
    FreeDevmodeCopy(current);
  }
}

TEST_F(PrinterDevmode, AWholeStoredRecordOfThisBuildIsKept) {
  std::vector<BYTE> stored = Defaults();
  ASSERT_FALSE(stored.empty());
  auto* s = reinterpret_cast<DriverDevmode*>(stored.data());
  s->Public.dmCopies = 7;
  UpdateDevmodeChecksums(s);
  ASSERT_TRUE(StoreRecord(printer_, stored));
  DriverDevmode* current = GetPrinterDevmode(printer_, nullptr, kPrinter);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->Public.dmCopies, 7);
  EXPECT_EQ(current->PluginData, reinterpret_cast<BYTE*>(current) + 744);
  EXPECT_NE(current->DescriptionHandle, nullptr);  // attached
  FreeDevmodeCopy(current);
  EXPECT_EQ(StoredRecord(printer_), stored);
}

// Another thread holds the settings lock: fresh defaults, nothing stored.
TEST_F(PrinterDevmode, BusyLockGivesDefaultsThatAreNotStored) {
  std::mutex m;
  std::condition_variable cv;
  bool held = false, done = false;
  std::thread holder([&] {
    EnterCriticalSection(SettingsLock());
    {
      std::lock_guard guard(m);
      held = true;
    }
    cv.notify_all();
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
    LeaveCriticalSection(SettingsLock());
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return held; });
  }
  DriverDevmode* current = GetPrinterDevmode(printer_, nullptr, kPrinter);
  {
    std::lock_guard guard(m);
    done = true;
  }
  cv.notify_all();
  holder.join();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->Public.dmCopies, 1);
  EXPECT_TRUE(StoredRecord(printer_).empty());
  FreeDevmodeCopy(current);

  // With the lock free again the defaults are stored.
  current = GetPrinterDevmode(printer_, nullptr, kPrinter);
  ASSERT_NE(current, nullptr);
  EXPECT_FALSE(StoredRecord(printer_).empty());
  FreeDevmodeCopy(current);
}

// Without a plug-in no defaults can be built: only a whole stored record
// of this build answers.
TEST(PrinterDevmodeWithoutPlugin, OnlyAValidStoredRecordAnswers) {
  SampleInstall install(Plugin::None);
  ASSERT_TRUE(install.ok());
  HANDLE printer = install.AddPrinter(kPrinter);
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(GetPrinterDevmode(printer, nullptr, kPrinter), nullptr);
  EXPECT_TRUE(StoredRecord(printer).empty());

  std::vector<BYTE> stored(DriverDevmodeSize, 0);
  auto* s = reinterpret_cast<DriverDevmode*>(stored.data());
  s->Public.dmSpecVersion = 0x401;
  s->Public.dmDriverVersion = GetDevmodeDriverVersion();
  s->Public.dmSize = 220;
  s->Public.dmDriverExtra = 524;
  s->Public.dmCopies = 3;
  s->PrivateSize = 744;
  s->PrivateHeaderEnd = 300;
  InitPrivateBlockTable(s);
  UpdateDevmodeChecksums(s);
  ASSERT_TRUE(StoreRecord(printer, stored));
  DriverDevmode* current = GetPrinterDevmode(printer, nullptr, kPrinter);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->Public.dmCopies, 3);
  FreeDevmodeCopy(current);
}

}  // namespace
