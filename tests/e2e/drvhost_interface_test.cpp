// drvhost's commands that answer through the printer interface module's
// exports: settings, caps and properties, on a fresh state with the sample
// model (and, for the property pages, the scriptable plug-in as its
// plug-in module).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/support/sample_printer.h"
#include "interface/support/sample_record.h"
#include "winplat/host.h"
#include "winplat/spooler.h"

namespace {

namespace fs = std::filesystem;
using e2e::Result;

constexpr char kPrinter[] = "Office";
// The same name for the spooler calls of this process; it must stay equal to kPrinter, which goes
// on the command lines.
constexpr char16_t kPrinterW[] = u"Office";

class DrvhostInterfaceTest : public e2e::DrvhostTest {
 protected:
  void TearDown() override {
    // Install leaves the process pointed at this test's state directory, so it is released before
    // the base class takes the fixture down.
    WinPlatSetStateDirectory(nullptr);
    DrvhostTest::TearDown();
  }

  // Installs the sample model as printer "Office", its plug-in module the
  // sample's own or `plugin`, and stores a record of this driver with
  // `pluginBytes` of plug-in data as its settings.
  void Install(const std::string& plugin, size_t pluginBytes) {
    const std::string model = (dir_ / "model").string();
    e2e::CopySampleFiles(model, {"SO6000.PDD", "COMMON.PDD", "SO6000.INI"});
    // Whichever plug-in is passed, it takes the sample module's file name, so the same description
    // and the same AddPrinter call serve both kinds of install.
    fs::copy_file(plugin, model + "/SO6000.DLL");
    Result add = AddPrinter(kPrinter, model + "/SO6000.PDD", e2e::kBuiltModules);
    ASSERT_EQ(add.exit, 0) << add.err;
    ASSERT_TRUE(WinPlatSetStateDirectory(state_.c_str()));
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(kPrinterW, &printer, &defaults));
    std::vector<BYTE> record = ifacetest::SampleRecord(kPrinterW, 9, pluginBytes);
    // Three copies mark the record as this one: tests look for 3 in the output and in what is
    // stored afterwards. The edit comes after SampleRecord has built the record, so the checksums
    // must be computed again before it is stored.
    ifacetest::Dm(record)->Public.dmCopies = 3;
    UpdateDevmodeChecksums(ifacetest::Dm(record));
    EXPECT_TRUE(ifacetest::StoreRecord(printer, record));
    ClosePrinter(printer);
  }
  void InstallSample() { Install(e2e::kBuiltSamples + "/SO6000.DLL", 64); }
  void InstallScripted() {
    Install(std::string(DRV_BUILD_DIR) + "/tests/fixtures/plugin/FULLPLUG.DLL", 2);
  }
};

TEST_F(DrvhostInterfaceTest, SettingsByIdentifier) {
  InstallSample();
  // Copies (21), orientation (13 -> 1 portrait) and an identifier nobody
  // answers, as asked.
  Result asked = Run({"settings", kPrinter, "21", "119"});
  ASSERT_EQ(asked.exit, 0) << asked.err;
  // An identifier asked for by number is printed even when nothing answers it, as -1, while the
  // list of all leaves it out.
  EXPECT_EQ(asked.out, "21: 3\n119: -1\n");
  // All identifiers that answer: copies among them, 119 not.
  Result all = Run({"settings", kPrinter});
  ASSERT_EQ(all.exit, 0) << all.err;
  EXPECT_NE(all.out.find("\n21: 3\n"), std::string::npos) << all.out;
  EXPECT_EQ(all.out.find("\n119: "), std::string::npos) << all.out;
}

TEST_F(DrvhostInterfaceTest, SettingsFields) {
  InstallSample();
  Result r = Run({"settings", kPrinter, "--fields"});
  ASSERT_EQ(r.exit, 0) << r.err;
  for (const char* line : {"dmDeviceName: Office\n", "dmSize: 220\n", "dmDriverExtra: 588\n",
                           "dmCopies: 3\n", "dmDuplex: 1\n", "dmFormName: A4 210 x 297 mm\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  // Found at position 0, so the field listing opens with the device name.
  EXPECT_EQ(r.out.rfind("dmDeviceName: ", 0), 0u);
}

TEST_F(DrvhostInterfaceTest, CapsByName) {
  InstallSample();
  const struct {
    const char* name;
    std::string out;
  } cases[] = {
      {"copies", "9999\n"},
      {"duplex", "1\n"},
      {"collate", "1\n"},
      {"orientation", "90\n"},
      {"color", "1\n"},
      {"version", "0x401\n"},
      {"extra", "588\n"},
      {"nup", "1\n2\n4\n6\n9\n16\n"},
      {"enumresolutions", "600 600\n1200 1200\n1200 600\n"},
      {"binnames", "Automatically Select\nTray 1 (Multi-Purpose)\nTray 2\nManual Feed\n"
                   "Tray 3 (3000-Sheet High \n"},
      {"mediatypes", "-1\n"},
  };
  // Output is compared in full, one value or pair to a line. The last bin name stops after 24
  // characters, the size of a DC_BINNAMES entry, which cuts it off after the space behind "High".
  // The media types answer -1 here, and the command still exits 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = Run({"caps", kPrinter, c.name});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  Result names = Run({"caps", kPrinter, "papernames"});
  ASSERT_EQ(names.exit, 0) << names.err;
  EXPECT_EQ(names.out.rfind("A4 210 x 297 mm\nLetter 8.5 x 11 in\n", 0), 0u) << names.out;
  // Paper sizes come in tenths of a millimetre and in the order of the names: 210 mm is 2100, and
  // 8.5 x 11 inches, 215.9 x 279.4 mm, is 2159 2794.
  Result sizes = Run({"caps", kPrinter, "papersize"});
  ASSERT_EQ(sizes.exit, 0) << sizes.err;
  EXPECT_EQ(sizes.out.rfind("2100 2970\n2159 2794\n", 0), 0u) << sizes.out;
}

TEST_F(DrvhostInterfaceTest, CapsUsage) {
  InstallSample();
  // Exit 2 is for arguments that are wrong in themselves, exit 1 for a well-formed request that
  // names an unknown printer.
  EXPECT_EQ(Run({"caps", kPrinter, "nonsense"}).exit, 2);
  EXPECT_EQ(Run({"caps", kPrinter}).exit, 2);
  EXPECT_EQ(Run({"caps", "Nobody", "copies"}).exit, 1);
  EXPECT_EQ(Run({"settings", kPrinter, "x1"}).exit, 2);
  EXPECT_EQ(Run({"settings", "Nobody"}).exit, 1);
}

// The sample plug-in's one page: OK commits, Cancel does not; the device
// sheets store the commit and keep the port.
TEST_F(DrvhostInterfaceTest, PropertiesOfTheSampleModel) {
  InstallSample();
  // The cases share one install and the test does not reset the record between them, so the case
  // that stores a DialogState of 1 stands last; placed earlier, its 1 could still be found by the
  // others.
  const struct {
    std::vector<std::string> options;
    const char* out;
    BYTE storedDialogState;
  } cases[] = {
      {{}, "sheet: Office\npage 1: Job Comment\nresult: 0\n", 0},
      {{"--ok"}, "sheet: Office\npage 1: Job Comment\nresult: 1\n", 0},
      {{"--device"}, "sheet: Office\npage 1: Job Comment\nresult: 0\n", 0},
      {{"--device", "--ok"}, "sheet: Office\npage 1: Job Comment\nresult: 1\n", 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"properties", kPrinter};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(testing::PrintToString(c.options));
    Result r = Run(args);
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    ASSERT_TRUE(WinPlatSetStateDirectory(state_.c_str()));
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(kPrinterW, &printer, &defaults));
    std::vector<BYTE> stored = ifacetest::StoredRecord(printer);
    DWORD type = 0, needed = 0;
    // With no buffer the call only asks for the size: a missing value gives ERROR_FILE_NOT_FOUND,
    // a present one gives another code and its length in `needed`. It is asked before the handle
    // is closed.
    const DWORD oldPort = GetPrinterDataW(printer, u"OldPort", &type, nullptr, 0, &needed);
    ClosePrinter(printer);
    WinPlatSetStateDirectory(nullptr);
    // The size is asserted before the bytes are viewed as a record, since a short or empty one
    // would be read past its end.
    ASSERT_GE(stored.size(), DriverDevmodeSize);
    EXPECT_EQ(ifacetest::Dm(stored)->DialogState, c.storedDialogState);
    EXPECT_EQ(ifacetest::Dm(stored)->Public.dmCopies, 3);
    // The port is looked at for the device sheets only, whether they end with OK or Cancel.
    if (c.options.empty() || c.options[0] != "--device") continue;
    EXPECT_NE(oldPort, static_cast<DWORD>(ERROR_FILE_NOT_FOUND))
        << "the device sheet keeps the port";
    EXPECT_GT(needed, 0u);
  }
}

TEST_F(DrvhostInterfaceTest, PropertiesOkAndCancel) {
  InstallScripted();
  // The two runs show the same sheet and page; only the result line tells OK (1) from Cancel (0).
  Result cancel = Run({"properties", kPrinter});
  ASSERT_EQ(cancel.exit, 0) << cancel.err;
  EXPECT_EQ(cancel.out, "sheet: Office\npage 1: Page 1\nresult: 0\n");
  Result ok = Run({"properties", kPrinter, "--ok"});
  ASSERT_EQ(ok.exit, 0) << ok.err;
  EXPECT_EQ(ok.out, "sheet: Office\npage 1: Page 1\nresult: 1\n");
  // The device sheets: OK stores the commit, which marks the stored record
  // committed.
  Result device = Run({"properties", kPrinter, "--device", "--ok"});
  ASSERT_EQ(device.exit, 0) << device.err;
  EXPECT_EQ(device.out, "sheet: Office\npage 1: Page 1\nresult: 1\n");
  ASSERT_TRUE(WinPlatSetStateDirectory(state_.c_str()));
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(kPrinterW, &printer, &defaults));
  std::vector<BYTE> stored = ifacetest::StoredRecord(printer);
  ClosePrinter(printer);
  ASSERT_GE(stored.size(), DriverDevmodeSize);
  EXPECT_EQ(ifacetest::Dm(stored)->DialogState, 1);
  EXPECT_EQ(ifacetest::Dm(stored)->Public.dmCopies, 3);
  EXPECT_EQ(Run({"properties", kPrinter, "--bogus"}).exit, 2);
}

}  // namespace
