// The property sheets of the printer interface module, driven through the
// module's exports by the headless sheet host, with the scriptable plug-in
// as the printer model's plug-in.
#include "interface/sheets/property_sheets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "interface/support/sample_record.h"
#include "library/settings/ddi_exports.h"
#include "library/settings/devmode_store.h"
#include "library/system/memblock.h"
#include "lifecycle/support/bdd_test_printer.h"
#include "support/spooler_fixture.h"
#include "winplat/kernel.h"
#include "winplat/propsheet.h"
#include "winplat/spooler.h"
#include "winplat/testing.h"

namespace {

namespace fs = std::filesystem;
using ifacetest::Dm;

constexpr WCHAR kPrinter[] = u"Sheet Printer";
// Must equal the size the plug-in is told to answer in SetUp, since the stored sample record
// carries this many plug-in bytes.
constexpr size_t kPluginBytes = 16;
// 744 + 16 = 760 bytes, the extent of a whole record in these tests.
constexpr size_t kRecordBytes = DriverDevmodeSize + kPluginBytes;
// Fills output buffers beforehand, so that a write past the caller's room, or into a refused
// output, shows.
constexpr BYTE kGuard = 0xA5;
constexpr ULONG_PTR kDialogCommitted = 1;

// Converts character by character, which holds for the ASCII paths and names used here.
std::u16string Wide(const std::string& text) { return {text.begin(), text.end()}; }
std::string Narrow(const std::u16string& text) { return {text.begin(), text.end()}; }

using SheetFn = LONG (*)(PROPSHEETUI_INFO*, LONG_PTR);

// Sets up a printer whose model plug-in is the scriptable one, with a known record stored for it.
// The plug-in's behaviour is set through the function pointers, the sheets run through the
// module's exports, and the outcome is read from the plug-in's log, the caller's buffers and the
// stored record.
class PropertySheets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    const std::string folder = PrinterDriverDirectory() + "/3";
    fs::create_directories(folder);
    for (const char* name : {"SO6000.PDD", "COMMON.PDD"})
      fs::copy_file(std::string(DRV_SOURCE_DIR) + "/samples/" + name, folder + "/" + name);
    // The test plug-in takes the name SO6000.DLL, beside the SO6000.PDD it belongs to, so that it
    // is loaded as this model's plug-in.
    fs::copy_file(std::string(DRV_BUILD_DIR) + "/tests/fixtures/plugin/FULLPLUG.DLL",
                  folder + "/SO6000.DLL");
    ASSERT_TRUE(AddTestPrinter(kPrinter, Wide(folder + "/SO6000.PDD").c_str()));
    ASSERT_TRUE(OpenTestPrinter(kPrinter, &printer_));

    // Loading the same path again yields the same module instance, so answers set through these
    // pointers are seen when the printer module calls the plug-in.
    plugin_ = LoadLibraryW(Wide(folder + "/SO6000.DLL").c_str());
    ASSERT_NE(plugin_, nullptr);
    reset_ = reinterpret_cast<void (*)()>(GetProcAddress(plugin_, "TestPluginReset"));
    answers_ = reinterpret_cast<void (*)(const char*, const char*)>(
        GetProcAddress(plugin_, "TestPluginAnswers"));
    script_ = reinterpret_cast<void (*)(const char*, DWORD, LONG)>(
        GetProcAddress(plugin_, "TestPluginScriptSetting"));
    log_ = reinterpret_cast<const char* (*)()>(GetProcAddress(plugin_, "TestPluginLog"));
    ASSERT_TRUE(reset_ && answers_ && script_ && log_);
    reset_();
    answers_("OEM_GetCustDataSize", "16");
    answers_("OEM_GetCustDataSizeEx", "0");
    // Two pages unless a test asks for none.
    answers_("pages", "2");

    module_ = LoadLibraryW(Wide(std::string(DRV_BUILD_DIR) + "/modules/PRANDEqe.DLL").c_str());
    ASSERT_NE(module_, nullptr);
    document_ = reinterpret_cast<SheetFn>(GetProcAddress(module_, "DrvDocumentPropertySheets"));
    device_ = reinterpret_cast<SheetFn>(GetProcAddress(module_, "DrvDevicePropertySheets"));
    ASSERT_TRUE(document_ && device_);

    stored_ = ifacetest::SampleRecord(kPrinter, 9, kPluginBytes);
    ASSERT_TRUE(ifacetest::StoreRecord(printer_, stored_));
    // Read back from the spooler, so later comparisons are against what a reader gets and not
    // against what was handed in.
    stored_ = ifacetest::StoredRecord(printer_);
    ASSERT_EQ(stored_.size(), kRecordBytes);
  }
  // Runs even after a SetUp that stopped at a failed check, hence the tests for null. The reset
  // calls into the plug-in and so has to come before its FreeLibrary.
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
    if (plugin_ != nullptr) {
      reset_();
      FreeLibrary(plugin_);
    }
    if (printer_ != nullptr) ClosePrinter(printer_);
  }

  // Builds a call on the fixture's printer. cbOut is separate from the buffer's real size, so a
  // test can claim less room than there is and look at the bytes behind it.
  DOCUMENTPROPERTYHEADER DocumentHeader(DWORD fMode, std::vector<BYTE>* out = nullptr,
                                        DWORD cbOut = 0) {
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = printer_;
    header.fMode = fMode;
    if (out != nullptr) header.pdmOut = reinterpret_cast<DEVMODEW*>(out->data());
    header.cbOut = cbOut;
    return header;
  }
  DEVICEPROPERTYHEADER DeviceHeader() {
    return DEVICEPROPERTYHEADER{sizeof(DEVICEPROPERTYHEADER), 0, printer_, nullptr};
  }
  std::string Log() const { return log_(); }
  bool Logged(const std::string& line) const { return Log().find(line) != std::string::npos; }

  TempSpoolerState state_;
  HANDLE printer_ = nullptr;
  HMODULE plugin_ = nullptr, module_ = nullptr;
  void (*reset_)() = nullptr;
  void (*answers_)(const char*, const char*) = nullptr;
  void (*script_)(const char*, DWORD, LONG) = nullptr;
  const char* (*log_)() = nullptr;
  SheetFn document_ = nullptr, device_ = nullptr;
  // The record stored before the sheet opens; finding it unchanged afterwards proves that nothing
  // was stored.
  std::vector<BYTE> stored_;
};

// ---- document sheets ----

TEST_F(PropertySheets, DocumentSheetHandsOnThePluginsPages) {
  DOCUMENTPROPERTYHEADER header = DocumentHeader(0);
  LONG init = 0;
  // The header has to live until the sheet is closed, because results such as the printer name are
  // returned through it.
  HANDLE sheet = WinPlatPropSheetOpen(document_, reinterpret_cast<LONG_PTR>(&header), &init);
  ASSERT_NE(sheet, nullptr) << Log();
  EXPECT_EQ(init, 1);
  ASSERT_EQ(WinPlatPropSheetPageCount(sheet), 2u);
  for (DWORD i = 0; i < 2; ++i) {
    PROPSHEETPAGEW page{};
    UINT function = 0;
    ASSERT_TRUE(WinPlatPropSheetGetPage(sheet, i, &page, &function));
    // A document sheet passes on ready property pages, while the device sheet further down inserts
    // its pages by another function code.
    EXPECT_EQ(function, static_cast<UINT>(CPSFUNC_ADD_PROPSHEETPAGEW));
    EXPECT_EQ(page.dwSize, 88u);
    EXPECT_EQ(Narrow(page.pszTitle), "Page " + std::to_string(i + 1));
  }
  WORD flags = 0;
  EXPECT_EQ(Narrow(WinPlatPropSheetTitle(sheet, &flags)), Narrow(kPrinter));
  EXPECT_EQ(flags, 6);
  // The reason tells the plug-in what kind of sheet opens: 0 for a document here, 4 for per-user
  // defaults and 1 for a device sheet in later tests.
  EXPECT_TRUE(Logged("OEM_BeginSession reason=0")) << Log();
  EXPECT_TRUE(Logged("WM_INITDIALOG")) << Log();
  // Closing with FALSE acts as Cancel: the pages get PSN_RESET, not PSN_APPLY, and the session is
  // still ended.
  EXPECT_EQ(WinPlatPropSheetClose(sheet, FALSE), CPSUI_CANCEL);
  EXPECT_TRUE(Logged("PSN_RESET")) << Log();
  EXPECT_TRUE(Logged("OEM_EndSession")) << Log();
  EXPECT_EQ(ifacetest::StoredRecord(printer_), stored_) << "Cancel keeps the stored record";
  EXPECT_EQ(header.pszPrinterName != nullptr, true) << "the name the call used";
}

TEST_F(PropertySheets, DocumentOkCommitsIntoTheCallersOutput) {
  // On PSN_APPLY the plug-in sets setting 21 to 5. The stored record has 1 copy, so a 5 in the
  // output can only come from the sheet.
  script_("PSN_APPLY", 21, 5);  // copies
  // The application's output holds a record already, as a returned one does.
  std::vector<BYTE> out(kRecordBytes + 32, kGuard);
  std::copy(stored_.begin(), stored_.end(), out.begin());
  // Claims exactly the 760 bytes of a record, which leaves the last 32 bytes of the buffer as
  // guard.
  DOCUMENTPROPERTYHEADER header = DocumentHeader(DM_COPY | DM_PROMPT, &out, kRecordBytes);
  HANDLE sheet = WinPlatPropSheetOpen(document_, reinterpret_cast<LONG_PTR>(&header), nullptr);
  ASSERT_NE(sheet, nullptr) << Log();
  EXPECT_EQ(WinPlatPropSheetClose(sheet, TRUE), CPSUI_OK) << Log();
  EXPECT_TRUE(Logged("PSN_APPLY outcome=1 result=1")) << Log();
  const DriverDevmode* result = Dm(out);
  EXPECT_EQ(BYVAL(result->Public.dmCopies), 5);
  EXPECT_EQ(BYVAL(result->PrivateSize), DriverDevmodeSize);
  // The private part is 744 - 220 = 524 bytes, and the plug-in's 16 bytes count as driver extra
  // too: 540.
  EXPECT_EQ(BYVAL(result->Public.dmDriverExtra), 524 + kPluginBytes);
  // A record that leaves the process carries no handle or address.
  const BYTE* runtime = out.data() + offsetof(DriverDevmode, Reserved620);
  // These 108 bytes run from offset 620 to 727.
  EXPECT_EQ(std::vector<BYTE>(runtime, runtime + 108), std::vector<BYTE>(108, 0));
  EXPECT_EQ(BYVAL(result->PluginSession), 0);
  EXPECT_EQ(std::vector<BYTE>(out.begin() + kRecordBytes, out.end()), std::vector<BYTE>(32, kGuard));
  EXPECT_EQ(ifacetest::StoredRecord(printer_), stored_) << "a document sheet stores nothing";
}

TEST_F(PropertySheets, DocumentOutputTooSmallIsNeverWritten) {
  script_("PSN_APPLY", 21, 5);
  // The first size, 759, lacks a single byte. The second, 300, would hold the 220-byte public part
  // but not the driver's whole record, so a partial copy would show as well.
  for (DWORD cbOut : {DWORD{kRecordBytes - 1}, DWORD{300}}) {
    SCOPED_TRACE(cbOut);
    std::vector<BYTE> out(kRecordBytes + 32, kGuard);
    DOCUMENTPROPERTYHEADER header = DocumentHeader(DM_COPY | DM_PROMPT, &out, cbOut);
    HANDLE sheet = WinPlatPropSheetOpen(document_, reinterpret_cast<LONG_PTR>(&header), nullptr);
    ASSERT_NE(sheet, nullptr) << Log();
    WinPlatPropSheetClose(sheet, TRUE);
    // The whole buffer is compared, so a copy cut to the claimed size would fail here just as an
    // overrun would.
    EXPECT_EQ(out, std::vector<BYTE>(kRecordBytes + 32, kGuard));
  }
}

// An application's record of an older version, or without room for the
// plug-in's data, gets the sheet's result in its own version and sizes.
TEST_F(PropertySheets, DocumentOkCopiesIntoTheCallersOwnShape) {
  script_("PSN_APPLY", 21, 5);    // copies
  script_("PSN_APPLY", 203, 77);  // a private setting
  // Room for the driver's 744 bytes, but not for the 16 bytes of plug-in data that the sheet's own
  // record has.
  constexpr DWORD kRoom = DriverDevmodeSize;
  const struct {
    const char* name;
    WORD size, specVersion;
  } cases[] = {{"no plug-in data", 220, DM_SPECVERSION}, {"older public part", 212, 0x400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> in = ifacetest::SampleRecord(kPrinter, 9, 0);
    Dm(in)->Public.dmSize = c.size;
    Dm(in)->Public.dmSpecVersion = c.specVersion;
    std::vector<BYTE> out(kRoom + 32, kGuard);
    DOCUMENTPROPERTYHEADER header = DocumentHeader(DM_COPY | DM_PROMPT, &out, kRoom);
    // With an input record given, its version and sizes decide the shape of the output, which
    // holds nothing but guard bytes at this point.
    header.pdmIn = &Dm(in)->Public;
    HANDLE sheet = WinPlatPropSheetOpen(document_, reinterpret_cast<LONG_PTR>(&header), nullptr);
    ASSERT_NE(sheet, nullptr) << Log();
    EXPECT_EQ(WinPlatPropSheetClose(sheet, TRUE), CPSUI_OK) << Log();
    const DriverDevmode* result = Dm(out);
    EXPECT_EQ(BYVAL(result->Public.dmSize), c.size);
    EXPECT_EQ(BYVAL(result->Public.dmSpecVersion), c.specVersion);
    // 524, not 540: the caller's record has no plug-in data, so the result must not claim any.
    EXPECT_EQ(BYVAL(result->Public.dmDriverExtra), 524);
    EXPECT_EQ(BYVAL(result->Public.dmCopies), 5);
    EXPECT_EQ(std::vector<BYTE>(out.begin() + kRoom, out.end()), std::vector<BYTE>(32, kGuard))
        << "nothing past the caller's room";
    const BYTE* runtime = out.data() + offsetof(DriverDevmode, Reserved620);
    EXPECT_EQ(std::vector<BYTE>(runtime, runtime + 108), std::vector<BYTE>(108, 0));
    EXPECT_EQ(BYVAL(result->PluginSession), 0);
    // The case with the 212-byte public part ends here, since that is not this driver's own public
    // size.
    if (c.size != DevmodePublicSize) continue;
    // A whole record of this driver: it has the private settings, claims no
    // plug-in data it lacks, and handed back it gives the sheet's settings
    // again.
    EXPECT_EQ(BYVAL(result->Setting203), 77);
    EXPECT_EQ(BYVAL(result->EndHeader.DataLength), 0);
    EXPECT_EQ(BYVAL(result->PluginDataSize), 0u);
    // Round trip: the smaller record goes in as pdmIn of a plain copy, and a full 760-byte record,
    // with room for the plug-in's data again, comes out.
    std::vector<BYTE> again(kRecordBytes, 0);
    DOCUMENTPROPERTYHEADER copy = DocumentHeader(DM_COPY, &again, kRecordBytes);
    copy.pdmIn = &Dm(out)->Public;
    ASSERT_EQ(document_(nullptr, reinterpret_cast<LONG_PTR>(&copy)), 1);
    EXPECT_EQ(BYVAL(Dm(again)->Public.dmCopies), 5);
    EXPECT_EQ(BYVAL(Dm(again)->Setting203), 77);
  }
}

TEST_F(PropertySheets, PerUserDefaultsCommitAndStore) {
  // 7 differs from the 1 copy stored beforehand, so the value read at the end shows that the
  // commit was stored.
  script_("PSN_APPLY", 21, 7);
  answers_("apply.outcome", "2");  // commit and save
  DOCUMENTPROPERTYHEADER header = DocumentHeader(DM_USER_DEFAULT);
  HANDLE sheet = WinPlatPropSheetOpen(document_, reinterpret_cast<LONG_PTR>(&header), nullptr);
  ASSERT_NE(sheet, nullptr) << Log();
  EXPECT_TRUE(Logged("OEM_BeginSession reason=4")) << Log();
  // Unlike an ordinary document sheet, which fills the caller's output and stores nothing, this
  // one writes the commit to the printer's stored record.
  WinPlatPropSheetClose(sheet, TRUE);
  EXPECT_TRUE(Logged("PSN_APPLY outcome=2 result=1")) << Log();
  std::vector<BYTE> now = ifacetest::StoredRecord(printer_);
  ASSERT_EQ(now.size(), kRecordBytes);
  EXPECT_EQ(BYVAL(Dm(now)->Public.dmCopies), 7);
}

TEST_F(PropertySheets, DocumentWithoutASheet) {
  // The size query: the whole record, the plug-in's data included.
  DOCUMENTPROPERTYHEADER query = DocumentHeader(0);
  // Without a sheet host and with no mode bits the call just answers the size, both as its result
  // and in cbOut: 744 + 16 = 760.
  EXPECT_EQ(document_(nullptr, reinterpret_cast<LONG_PTR>(&query)), static_cast<LONG>(kRecordBytes));
  EXPECT_EQ(query.cbOut, kRecordBytes);
  // The record into an output that holds it.
  std::vector<BYTE> out(kRecordBytes + 32, kGuard);
  DOCUMENTPROPERTYHEADER copy = DocumentHeader(DM_COPY, &out, kRecordBytes);
  // The direct calls answer 1 for a copy made and -1 for a failure.
  EXPECT_EQ(document_(nullptr, reinterpret_cast<LONG_PTR>(&copy)), 1);
  EXPECT_EQ(BYVAL(Dm(out)->Public.dmCopies), 1);
  EXPECT_EQ(BYVAL(Dm(out)->Public.dmDuplex), 1);
  // Handles and addresses mean nothing to the caller, so the copy leaves without them.
  EXPECT_EQ(Dm(out)->PrinterHandle, nullptr);
  EXPECT_EQ(Dm(out)->PluginData, nullptr);
  EXPECT_EQ(out[DriverDevmodeSize + 5], 5) << "the plug-in data comes along";
  EXPECT_EQ(std::vector<BYTE>(out.begin() + kRecordBytes, out.end()), std::vector<BYTE>(32, kGuard));
  // An output one byte short gets nothing.
  std::vector<BYTE> shortOut(kRecordBytes + 32, kGuard);
  DOCUMENTPROPERTYHEADER tight = DocumentHeader(DM_COPY, &shortOut, kRecordBytes - 1);
  // The copy is all or nothing: one byte short gives -1 and leaves the output untouched, never a
  // shortened record.
  EXPECT_EQ(document_(nullptr, reinterpret_cast<LONG_PTR>(&tight)), -1);
  EXPECT_EQ(shortOut, std::vector<BYTE>(kRecordBytes + 32, kGuard));
  // No header, or a header too short to be one.
  EXPECT_EQ(document_(nullptr, 0), -1);
  DOCUMENTPROPERTYHEADER cut = DocumentHeader(0);
  // Eight bytes end before the printer handle, so the rest of the header may not be relied on even
  // though it is filled in here.
  cut.cbSize = 8;
  EXPECT_EQ(document_(nullptr, reinterpret_cast<LONG_PTR>(&cut)), -1);
}

TEST_F(PropertySheets, NoPrinterNoSheet) {
  DOCUMENTPROPERTYHEADER header = DocumentHeader(0);
  header.hPrinter = nullptr;
  EXPECT_EQ(document_(nullptr, reinterpret_cast<LONG_PTR>(&header)), -1);
  DEVICEPROPERTYHEADER device = DeviceHeader();
  device.hPrinter = nullptr;
  LONG init = 0;
  EXPECT_EQ(WinPlatPropSheetOpen(device_, reinterpret_cast<LONG_PTR>(&device), &init), nullptr);
  // The host gives back no sheet, and init carries the sheet function's own answer.
  EXPECT_EQ(init, -1);
}

// ---- device sheets ----

TEST_F(PropertySheets, DeviceSheetInsertsThePagesAndOkStoresTheCommit) {
  script_("PSN_APPLY", 21, 5);
  DEVICEPROPERTYHEADER header = DeviceHeader();
  HANDLE sheet = WinPlatPropSheetOpen(device_, reinterpret_cast<LONG_PTR>(&header), nullptr);
  ASSERT_NE(sheet, nullptr) << Log();
  ASSERT_EQ(WinPlatPropSheetPageCount(sheet), 2u);
  UINT function = 0;
  // A null page pointer asks for the function code alone.
  ASSERT_TRUE(WinPlatPropSheetGetPage(sheet, 1, nullptr, &function));
  EXPECT_EQ(function, static_cast<UINT>(CPSFUNC_INSERT_PSUIPAGEW));
  EXPECT_TRUE(Logged("OEM_BeginSession reason=1")) << Log();
  WinPlatPropSheetClose(sheet, TRUE);
  EXPECT_TRUE(Logged("PSN_APPLY outcome=1 result=1")) << Log();
  // The commit is in the store by the time the close returns. Outcome 1 is enough for a device
  // sheet, whereas a document sheet with the same outcome stores nothing.
  std::vector<BYTE> now = ifacetest::StoredRecord(printer_);
  ASSERT_EQ(now.size(), kRecordBytes);
  EXPECT_EQ(BYVAL(Dm(now)->Public.dmCopies), 5) << "the committed change is stored";
  EXPECT_EQ(BYVAL(Dm(now)->DialogState), kDialogCommitted);
  // An address from this process would be useless to the next reader of the stored record.
  EXPECT_EQ(Dm(now)->LongPrinterName, nullptr);
}

TEST_F(PropertySheets, DeviceCommitKeepsWhatOthersStoredMeanwhile) {
  script_("PSN_APPLY", 21, 5);
  DEVICEPROPERTYHEADER header = DeviceHeader();
  HANDLE sheet = WinPlatPropSheetOpen(device_, reinterpret_cast<LONG_PTR>(&header), nullptr);
  ASSERT_NE(sheet, nullptr) << Log();
  // Another program changes the orientation while the sheet is open.
  std::vector<BYTE> other = stored_;
  Dm(other)->Public.dmOrientation = 2;
  // The checksums have to follow the changed field, so that the record still reads as whole when
  // the sheet closes.
  UpdateDevmodeChecksums(Dm(other));
  ASSERT_TRUE(ifacetest::StoreRecord(printer_, other));
  WinPlatPropSheetClose(sheet, TRUE);
  std::vector<BYTE> now = ifacetest::StoredRecord(printer_);
  ASSERT_EQ(now.size(), kRecordBytes);
  // Both changes survive: copies from the sheet, orientation from the other program. Storing the
  // sheet's whole record would have put the old orientation back.
  EXPECT_EQ(BYVAL(Dm(now)->Public.dmCopies), 5);
  EXPECT_EQ(BYVAL(Dm(now)->Public.dmOrientation), 2);
}

TEST_F(PropertySheets, DeviceCancelOrNoResultStoresNothing) {
  // Scripted for both rounds, so a commit that slipped through would show as 5 copies in the
  // stored record.
  script_("PSN_APPLY", 21, 5);
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    // With OK, a plug-in that never reports a result.
    answers_("pages", ok ? "0" : "2");
    DEVICEPROPERTYHEADER header = DeviceHeader();
    HANDLE sheet = WinPlatPropSheetOpen(device_, reinterpret_cast<LONG_PTR>(&header), nullptr);
    ASSERT_NE(sheet, nullptr) << Log();
    // With no pages there is none to take PSN_APPLY, so OK by itself reports no result and nothing
    // is committed.
    EXPECT_EQ(WinPlatPropSheetPageCount(sheet), ok ? 0u : 2u);
    WinPlatPropSheetClose(sheet, ok);
    EXPECT_EQ(ifacetest::StoredRecord(printer_), stored_);
  }
}

// The bytes of one printer data value; a missing value and a failed read both give an empty
// vector.
std::vector<BYTE> PrinterData(HANDLE printer, const char16_t* name) {
  DWORD type = 0, needed = 0;
  GetPrinterDataW(printer, name, &type, nullptr, 0, &needed);
  std::vector<BYTE> bytes(needed);
  if (needed == 0 || GetPrinterDataW(printer, name, &type, bytes.data(), needed, &needed) != 0)
    bytes.clear();
  return bytes;
}

TEST_F(PropertySheets, DeviceSheetClosingKeepsThePortWhateverTheOutcome) {
  // The port's characters without a terminator.
  const std::vector<BYTE> port = {'L', 0, 'P', 0, 'T', 0, '1', 0, ':', 0};
  const struct {
    const char* name;
    const char* pages;
    BOOL ok;
  } cases[] = {{"OK", "2", TRUE}, {"Cancel", "2", FALSE}, {"no result reported", "0", TRUE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A round closed with OK may have stored its commit, so the starting record is put back first.
    ASSERT_TRUE(ifacetest::StoreRecord(printer_, stored_));
    // Removes the value left by the previous round, which would otherwise pass for this round's.
    // The result is ignored because the first round has nothing to delete.
    DeletePrinterDataW(printer_, u"OldPort");
    answers_("pages", c.pages);
    DEVICEPROPERTYHEADER header = DeviceHeader();
    HANDLE sheet = WinPlatPropSheetOpen(device_, reinterpret_cast<LONG_PTR>(&header), nullptr);
    ASSERT_NE(sheet, nullptr) << Log();
    EXPECT_TRUE(PrinterData(printer_, u"OldPort").empty()) << "written as the sheet closes";
    // The port is kept even after Cancel or a sheet without a result, so it does not depend on a
    // commit.
    WinPlatPropSheetClose(sheet, c.ok);
    EXPECT_EQ(PrinterData(printer_, u"OldPort"), port);
  }
}

TEST_F(PropertySheets, DeviceSheetWithoutSettingsFails) {
  HANDLE bare = nullptr;
  // Nothing is stored for this printer, and its model file is named without the driver folder that
  // SetUp uses.
  ASSERT_TRUE(AddTestPrinter(u"Bare", u"SO6000.PDD"));
  ASSERT_TRUE(OpenTestPrinter(u"Bare", &bare));
  DEVICEPROPERTYHEADER header{sizeof(DEVICEPROPERTYHEADER), 0, bare, nullptr};
  LONG init = 0;
  EXPECT_EQ(WinPlatPropSheetOpen(device_, reinterpret_cast<LONG_PTR>(&header), &init), nullptr);
  EXPECT_EQ(init, -1);
  ClosePrinter(bare);
}

// ---- the sheet mode ----

TEST(PropertySheetRecords, PerUserDefaultsOutsideWindows2000AreMode4) {
  // Under 5.1 the per-user flag gives mode 4 with or without DM_COPY, while under 5.0 the same
  // flag gives 0.
  const struct {
    DWORD major, minor, fMode;
    int mode;
  } cases[] = {
      {5, 1, DM_USER_DEFAULT, 4},            // XP
      {5, 1, DM_USER_DEFAULT | DM_COPY, 4},  // XP
      {5, 0, DM_USER_DEFAULT, 0},            // Windows 2000
      {5, 1, DM_COPY, 0},                    // not per user; not the shell's process
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fMode);
    // The 2 is the NT platform number. The version is overridden beyond this loop, which is why
    // the controls are reset after it.
    WinPlatTestSetOsVersion(2, c.major, c.minor);
    DOCUMENTPROPERTYHEADER header{};
    header.fMode = c.fMode;
    EXPECT_EQ(GetPropertySheetMode(&header), c.mode);
  }
  WinPlatTestResetControls();
  // A null header is allowed and gives the ordinary mode.
  EXPECT_EQ(GetPropertySheetMode(nullptr), 0);
}

// ---- the device sheet's snapshot ----

// A record in a block of its own with a long printer name, as the store
// hands one out.
DriverDevmode* LongNamedRecord(const std::u16string& name) {
  std::vector<BYTE> bytes = ifacetest::SampleRecord(name, 9, kPluginBytes);
  auto* record = static_cast<DriverDevmode*>(AllocLockedBlock(bytes.size()));
  std::memcpy(record, bytes.data(), bytes.size());
  // The name gets a block of its own, so whoever frees the record must free this one too. The size
  // counts the terminator and is in bytes: (53 + 1) * 2 = 108 for the name used below.
  auto* longName = static_cast<WCHAR*>(AllocLockedBlock((name.size() + 1) * sizeof(WCHAR)));
  std::memcpy(longName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  record->LongPrinterName = longName;
  // Points into the record's own block, right behind the 744 bytes, so it is never freed
  // separately and has to be set anew for a copy.
  record->PluginData = reinterpret_cast<BYTE*>(record) + DriverDevmodeSize;
  return record;
}

TEST(PropertySheetRecords, SnapshotAndCommitNeverShareTheLongName) {
  // At 53 characters the name does not fit the device name field, which has room for 31 and a
  // terminator.
  const std::u16string name = u"A printer whose name is longer than thirty characters";
  DriverDevmode* working = LongNamedRecord(name);
  DriverDevmode* snapshot = MakeDeviceSheetSnapshot(working);
  ASSERT_NE(snapshot, nullptr);
  const size_t extent = kRecordBytes;
  // The snapshot is one block with two records: the commit target at the start and, 760 bytes on,
  // the state at opening that serves as the base for the merge.
  auto* base = reinterpret_cast<DriverDevmode*>(reinterpret_cast<BYTE*>(snapshot) + extent);
  for (DriverDevmode* half : {snapshot, base}) {
    // Neither half keeps an address from the working record, so freeing the snapshot block alone
    // is enough and cannot touch the working record's name.
    EXPECT_EQ(half->LongPrinterName, nullptr);
    EXPECT_EQ(half->PluginData, nullptr);
  }
  // Has to be set before the dialog result, because reporting the result is what copies the
  // working settings into this target.
  working->CommitTarget = snapshot;
  ASSERT_EQ(DDISetDWord(working, 21, 5), 1u);
  ASSERT_EQ(DDISetDialogResult(working, 1), 1);
  EXPECT_EQ(BYVAL(snapshot->Public.dmCopies), 5);
  EXPECT_EQ(snapshot->LongPrinterName, nullptr) << "the commit keeps the target's own";
  EXPECT_EQ(BYVAL(base->Public.dmCopies), 1) << "the opening state stays";

  // The printer's settings meanwhile: another orientation, a name of their own.
  DriverDevmode* current = LongNamedRecord(name);
  current->Public.dmOrientation = 2;
  WCHAR* currentName = current->LongPrinterName;
  // Copies differ between the halves, 1 in the base and 5 in the target, and are carried over.
  // Orientation agrees in both, so the 2 set meanwhile stays.
  MergeDeviceSheetCommit(snapshot, extent, current);
  EXPECT_EQ(BYVAL(current->Public.dmCopies), 5);
  EXPECT_EQ(BYVAL(current->Public.dmOrientation), 2);
  // Taking over another record's pointer here would lose the block that current owns.
  EXPECT_EQ(current->LongPrinterName, currentName);
  EXPECT_EQ(current->PluginData, reinterpret_cast<BYTE*>(current) + DriverDevmodeSize);

  // Each name block is freed once, with its own record (the sanitizer
  // tells a second free or a leak).
  FreeLockedBlock(snapshot);
  FreeDevmodeCopy(working);
  FreeDevmodeCopy(current);
}

// ---- the run-time fields ----

TEST(PropertySheetRecords, RuntimeBytesAreTheProcessLocalFields) {
  // The offsets with + 1, + 3 and + 7 lie inside their fields and check that a field counts over
  // its width, not just at its first byte. The last row is the first byte after the record, where
  // plug-in data begins; that belongs to the settings.
  const struct {
    size_t offset;
    bool runtime;
  } cases[] = {
      {offsetof(DriverDevmode, FontSubstReady), true},
      {offsetof(DriverDevmode, SubstTrueTypeCount) + 1, true},
      {offsetof(DriverDevmode, InputSlotIndex), false},
      {offsetof(DriverDevmode, MonoOverride), true},
      {offsetof(DriverDevmode, NupSetting), false},
      {offsetof(DriverDevmode, PluginSession), true},
      {offsetof(DriverDevmode, SavedPluginSession) + 3, true},
      {offsetof(DriverDevmode, DefaultPitch), false},
      {offsetof(DriverDevmode, PrinterHandle), true},
      {offsetof(DriverDevmode, CommitTarget) + 7, true},
      {offsetof(DriverDevmode, EndHeader), false},
      {DriverDevmodeSize, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRuntimeDevmodeByte(c.offset), c.runtime) << c.offset;
}

}  // namespace
