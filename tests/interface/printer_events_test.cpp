/*
 * Drives the printer event, upgrade, old-port and form-unit functions with sample printers and
 * checks what they leave in the spooler: the stored settings record, the form list and the printer
 * data values. Small helpers read that state back as raw bytes and maps, so the expectations cover
 * duplicates and terminators too. The fixture sets up one printer with the sample plug-in; tests
 * that need another plug-in or model text build their own install. The upgrade and second-printer
 * tests send an initialize event first, because they start from the state it leaves.
 */
#include "interface/events/printer_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interface/settings/settings_lock.h"
#include "interface/support/sample_printer.h"
#include "library/settings/devmode_core.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace {

using ifacetest::Plugin;
using ifacetest::SampleInstall;
using ifacetest::StoredRecord;
using ifacetest::StoreRecord;

constexpr WCHAR kPrinter[] = u"Event Printer";
// Looked up by its exact text; this paper serves as the sign that the model's forms were added.
constexpr WCHAR kLetterForm[] = u"Letter 8.5 x 11 in";

// Plain copies of the values, so a Form stays valid after the enumeration buffer is gone.
struct Form {
  DWORD flags;
  SIZEL size;
  RECTL area;
};

// The spooler's forms by name; a name listed twice shows as a count.
std::map<std::u16string, std::vector<Form>> Forms(HANDLE printer) {
  std::map<std::u16string, std::vector<Form>> out;
  DWORD needed = 0, returned = 0;
  // Without a buffer this call can only report the byte count, so its result is ignored.
  EnumFormsW(printer, 1, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buffer(needed);
  if (needed == 0 || !EnumFormsW(printer, 1, buffer.data(), needed, &needed, &returned)) return out;
  for (DWORD i = 0; i < returned; ++i) {
    FORM_INFO_1W f;
    // pName points into the buffer, so the name is copied into the map key while the buffer still
    // exists.
    std::memcpy(&f, buffer.data() + i * sizeof f, sizeof f);
    out[f.pName].push_back({f.Flags, f.Size, f.ImageableArea});
  }
  return out;
}

// Returns the raw bytes of one printer data value. A missing value, an empty one and a failed read
// all come back as an empty vector.
std::vector<BYTE> Value(HANDLE printer, const char16_t* name) {
  DWORD type = 0, needed = 0;
  GetPrinterDataW(printer, name, &type, nullptr, 0, &needed);
  std::vector<BYTE> bytes(needed);
  // GetPrinterDataW returns an error code, so nonzero means failure and the unfilled buffer must
  // not pass for a value.
  if (needed == 0 || GetPrinterDataW(printer, name, &type, bytes.data(), needed, &needed) != 0)
    bytes.clear();
  return bytes;
}

// The text as it lies in memory, two bytes a character: "LPT1:" gives 10 bytes, or 12 with the
// terminator.
std::vector<BYTE> TextBytes(const std::u16string& text, bool terminator = true) {
  std::vector<BYTE> out(reinterpret_cast<const BYTE*>(text.data()),
                        reinterpret_cast<const BYTE*>(text.data() + text.size()));
  if (terminator) out.insert(out.end(), {0, 0});
  return out;
}

class PrinterEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use printer_
    // without a check.
    ASSERT_TRUE(install_.ok());
    printer_ = install_.AddPrinter(kPrinter);
    ASSERT_NE(printer_, nullptr);
  }

  SampleInstall install_{Plugin::Sample};
  HANDLE printer_ = nullptr;
};

TEST_F(PrinterEvents, InitializeStoresDefaultsAddsFormsAndWritesPrinterData) {
  ASSERT_TRUE(DrvPrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE, 0, 0));

  std::vector<BYTE> stored = StoredRecord(printer_);
  // 744 bytes are the driver's own record, which is what PrivateSize counts; the 64 bytes of
  // plug-in data follow it.
  ASSERT_EQ(stored.size(), 744u + 64u);
  const auto* r = reinterpret_cast<const DriverDevmode*>(stored.data());
  EXPECT_EQ(ifacetest::DeviceName(r), kPrinter);
  EXPECT_EQ(r->PrivateSize, 744);
  for (size_t i = 620; i < 728; ++i) ASSERT_EQ(stored[i], 0) << i;  // no address of this process

  // 8.5 x 11 inches (6120 x 7920 in 1/720 inch); the sample model prints
  // full bleed, so the printable area of its papers is the whole sheet.
  const auto forms = Forms(printer_);
  ASSERT_EQ(forms.count(kLetterForm), 1u);
  ASSERT_EQ(forms.at(kLetterForm).size(), 1u);
  const Form& letter = forms.at(kLetterForm)[0];
  EXPECT_EQ(letter.flags, FORM_PRINTER);
  // 8.5 inches at 25400 thousandths of a millimetre each are 215900, and 11 inches are 279400.
  EXPECT_EQ(letter.size.cx, 215900);
  EXPECT_EQ(letter.size.cy, 279400);
  EXPECT_EQ(letter.area.left, 0);
  EXPECT_EQ(letter.area.top, 0);
  EXPECT_EQ(letter.area.right, 215900);
  EXPECT_EQ(letter.area.bottom, 279400);
  for (const char16_t* paper :
       {u"A4 210 x 297 mm", u"Envelope Monarch 3.9 x 7.5 in", u"A3 297 x 420 mm"})
    EXPECT_EQ(forms.count(paper), 1u) << std::string(paper, paper + 4);

  // "Model" receives the name of the printer the event was sent for, terminator included.
  EXPECT_EQ(Value(printer_, u"Model"), TextBytes(kPrinter));
  EXPECT_EQ(Value(printer_, u"SPLUserModePrinterDriver"), TextBytes(u"KVUMSTUB.DLL"));
}

// A model with margins: 12 points (120 in 1/720 inch) on each side give
// (120 * 254 / 720) * 100 = 4200, the printable 5880 x 7680 give 207400 x
// 270900.
TEST(PrinterEventsForms, PrintableAreaInThousandthsOfAMillimetre) {
  // The form is named by the text after the slash, "Office Letter", not by the keyword "Wide".
  // Points times ten give 1/720 inch: 612 becomes 6120, and 600 - 12 = 588 becomes 5880.
  SampleInstall install(
      Plugin::Sample,
      "*Product: \"Margins\"\r\n*PrinterLanguage: pclxl\r\n*LanguageLevel: xl20\r\n"
      "*Resolution 600dpi/R: \"600\"\r\n"
      "*PageSize Wide/Office Letter: \"LETTER\"\r\n"
      "*PaperDimension Wide: \"612 792\"\r\n"
      "*ImageableArea Wide: \"12 12 600 780\"\r\n"
      "*InputSlot Upper/Upper Tray: 1\r\n");
  ASSERT_TRUE(install.ok());
  HANDLE printer = install.AddPrinter(kPrinter);
  ASSERT_NE(printer, nullptr);
  ASSERT_TRUE(DrvPrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE, 0, 0));
  const auto forms = Forms(printer);
  ASSERT_EQ(forms.count(u"Office Letter"), 1u);
  const Form& f = forms.at(u"Office Letter")[0];
  EXPECT_EQ(f.size.cx, 215900);
  EXPECT_EQ(f.size.cy, 279400);
  EXPECT_EQ(f.area.left, 4200);
  EXPECT_EQ(f.area.top, 4200);
  // Right and bottom are edges, not extents. 4200 + 207400 = 211600 leaves 4300 to the sheet's
  // edge at 215900, against 4200 on the left, because the conversion cuts to whole hundreds.
  EXPECT_EQ(f.area.right, 4200 + 207400);
  EXPECT_EQ(f.area.bottom, 4200 + 270900);
}

TEST_F(PrinterEvents, SecondPrinterOfTheModelAddsNoFormAgain) {
  ASSERT_TRUE(DrvPrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE, 0, 0));
  const auto first = Forms(printer_);
  HANDLE second = install_.AddPrinter(u"Second Printer");
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(DrvPrinterEvent(u"Second Printer", PRINTER_EVENT_INITIALIZE, 0, 0));
  // The first printer is initialized once more, so a repeat on the same printer is covered as well
  // as a new one.
  ASSERT_TRUE(DrvPrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE, 0, 0));
  const auto after = Forms(second);
  ASSERT_EQ(after.size(), first.size());
  // The size of the map alone would hide a form added twice, since both entries fall under one
  // name.
  for (const auto& [name, entries] : after) EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(Value(second, u"Model"), TextBytes(u"Second Printer"));
  EXPECT_FALSE(StoredRecord(second).empty());
}

// "Model" says the forms are there: none added, "Model" not rewritten. A
// value too long for the buffer counts as absent.
TEST_F(PrinterEvents, RecordedModelMeansNoForms) {
  struct Row {
    std::u16string model;
    bool formsAdded;
  };
  // The empty text still takes two bytes, its terminator, yet counts as no record. The last text
  // needs 35 characters, or 70 bytes, with its terminator.
  const Row rows[] = {{u"Recorded", false}, {u"", true}, {std::u16string(34, u'M'), true}};
  for (const Row& row : rows) {
    // A new install for each row keeps the forms and "Model" of one row out of the next.
    SampleInstall install(Plugin::Sample);
    ASSERT_TRUE(install.ok());
    HANDLE printer = install.AddPrinter(kPrinter);
    ASSERT_NE(printer, nullptr);
    const std::vector<BYTE> value = TextBytes(row.model);
    ASSERT_EQ(
        SetPrinterDataW(printer, u"Model", REG_SZ, value.data(), static_cast<DWORD>(value.size())),
        0u);
    ASSERT_TRUE(DrvPrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE, 0, 0));
    EXPECT_EQ(Forms(printer).count(kLetterForm), row.formsAdded ? 1u : 0u) << row.model.size();
    EXPECT_EQ(Value(printer, u"Model"), row.formsAdded ? TextBytes(kPrinter) : value)
        << row.model.size();
    EXPECT_FALSE(StoredRecord(printer).empty());
  }
}

// When no defaults can be built the event fails as a whole and leaves forms and "Model" undone. A
// busy lock is milder: there just the storing is skipped.
TEST(PrinterEventsFailures, NoDefaultsNoStoreNoForms) {
  SampleInstall install(Plugin::None);
  ASSERT_TRUE(install.ok());
  HANDLE printer = install.AddPrinter(kPrinter);
  ASSERT_NE(printer, nullptr);
  EXPECT_FALSE(DrvPrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE, 0, 0));
  EXPECT_TRUE(StoredRecord(printer).empty());
  EXPECT_EQ(Forms(printer).count(kLetterForm), 0u);
  EXPECT_TRUE(Value(printer, u"Model").empty());
  // A printer that cannot be opened, and the other events, answer 1.
  EXPECT_TRUE(DrvPrinterEvent(u"No Such Printer", PRINTER_EVENT_INITIALIZE, 0, 0));
  for (int event : {PRINTER_EVENT_ADD_CONNECTION, PRINTER_EVENT_CACHE_REFRESH, 99})
    EXPECT_TRUE(DrvPrinterEvent(kPrinter, event, 0, 0)) << event;
}

// While another thread holds the settings lock the defaults are not stored;
// forms and "Model" still come.
TEST_F(PrinterEvents, BusyLockStoresNothingButAddsForms) {
  std::mutex m;
  std::condition_variable cv;
  bool held = false, done = false;
  // The lock has to be held by a second thread, because a critical section lets its owner enter
  // again.
  std::thread holder([&] {
    EnterCriticalSection(SettingsLock());
    {
      // This guard must end before the wait below locks the same mutex; std::mutex cannot be
      // locked twice by one thread.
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
  // The call must return while the lock is held: done is set afterwards, so a call that waited for
  // the lock would hang. Its result is checked after the join, since leaving the test with a
  // joinable thread would end the process.
  const BOOL result = DrvPrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE, 0, 0);
  {
    std::lock_guard guard(m);
    done = true;
  }
  cv.notify_all();
  holder.join();
  EXPECT_TRUE(result);
  EXPECT_TRUE(StoredRecord(printer_).empty());
  // This value goes with the stored record: where the record is not stored, it is not written
  // either.
  EXPECT_TRUE(Value(printer_, u"SPLUserModePrinterDriver").empty());
  EXPECT_EQ(Forms(printer_).count(kLetterForm), 1u);
  EXPECT_EQ(Value(printer_, u"Model"), TextBytes(kPrinter));
}

// The plug-in is told of the install and of the deletion.
TEST(PrinterEventsPlugin, InstallAndDeleteReachThePlugin) {
  SampleInstall install(Plugin::Scripted);
  ASSERT_TRUE(install.ok());
  ASSERT_NE(install.controls().reset, nullptr);
  ASSERT_NE(install.AddPrinter(kPrinter), nullptr);
  ASSERT_TRUE(DrvPrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE, 0, 0));
  EXPECT_NE(install.controls().Log().find("OEM_DevInstall name=Event Printer zeros=1"),
            std::string::npos)
      << install.controls().Log();
  install.controls().reset();
  // Event 4 is PRINTER_EVENT_DELETE. The different numbers 5 and 6 would show flags and value
  // being swapped on the way.
  EXPECT_TRUE(DrvPrinterEvent(kPrinter, PRINTER_EVENT_DELETE, 5, 6));
  EXPECT_NE(
      install.controls().Log().find("OEM_DevDelete name=Event Printer event=4 flags=5 value=6"),
      std::string::npos)
      << install.controls().Log();
}

TEST_F(PrinterEvents, UpgradeRebuildsASettingsRecordOfAnotherVersion) {
  ASSERT_TRUE(DrvPrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE, 0, 0));
  std::vector<BYTE> stored = StoredRecord(printer_);
  ASSERT_FALSE(stored.empty());
  auto* s = reinterpret_cast<DriverDevmode*>(stored.data());
  s->Public.dmDriverVersion = 0x061F;
  // Marks the old record: finding 1 copy afterwards shows that it was rebuilt, not just given the
  // right version.
  s->Public.dmCopies = 9;
  ASSERT_TRUE(StoreRecord(printer_, stored));

  DRIVER_UPGRADE_INFO_1W info{const_cast<LPWSTR>(kPrinter), nullptr};
  EXPECT_TRUE(DrvUpgradePrinter(1, reinterpret_cast<BYTE*>(&info)));
  std::vector<BYTE> after = StoredRecord(printer_);
  ASSERT_FALSE(after.empty());
  const auto* a = reinterpret_cast<const DriverDevmode*>(after.data());
  EXPECT_EQ(a->Public.dmDriverVersion, 0x051F);
  EXPECT_EQ(a->Public.dmCopies, 1);

  struct Row {
    const char* what;
    DWORD level;
    DRIVER_UPGRADE_INFO_1W* info;
  };
  DRIVER_UPGRADE_INFO_1W unknown{const_cast<LPWSTR>(u"No Such Printer"), nullptr};
  DRIVER_UPGRADE_INFO_1W unnamed{nullptr, nullptr};
  // The level 2 row passes the same valid info as the successful call, so the level alone explains
  // its refusal.
  const Row rows[] = {{"level 2", 2, &info},
                      {"no info", 1, nullptr},
                      {"no name", 1, &unnamed},
                      {"unknown printer", 1, &unknown}};
  for (const Row& row : rows) {
    // Cleared so that the error read below comes from this call.
    SetLastError(0);
    EXPECT_FALSE(DrvUpgradePrinter(row.level, reinterpret_cast<BYTE*>(row.info))) << row.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << row.what;
  }
}

TEST_F(PrinterEvents, OldPortIsThePortWithoutTerminator) {
  EXPECT_EQ(SaveOldPort(printer_), 1);
  EXPECT_EQ(Value(printer_, u"OldPort"), TextBytes(u"LPT1:", false));
  // A second call with the same port still reports success.
  EXPECT_EQ(SaveOldPort(printer_), 1);  // unchanged
  EXPECT_EQ(SaveOldPort(nullptr), 0);
}

TEST(PrinterEventsUnits, FormUnits) {
  struct Row {
    LONG in, out;
  };
  // The division by 720 cuts off before the factor 100: 2 * 254 / 720 is 0, while 3 * 254 / 720 is
  // 1 and gives 100.
  for (const Row row : {Row{6120, 215900}, Row{7920, 279400}, Row{120, 4200}, Row{5880, 207400},
                        Row{2, 0}, Row{3, 100}, Row{0, 0}})
    EXPECT_EQ(FormUnitsFrom720(row.in), row.out) << row.in;
}

}  // namespace
