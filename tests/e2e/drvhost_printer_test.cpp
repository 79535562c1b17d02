// drvhost's printer commands, run as separate processes on a temporary
// spooler state: add (the driver install), list, data, remove, and the exit
// codes of failures and bad usage.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/support/sample_printer.h"
#include "e2e/support/spooler_forms.h"
#include "support/temp_dir.h"
#include "winplat/host.h"
#include "winplat/spooler.h"

namespace {

using e2e::FormsOf;
using e2e::ListedForm;
using e2e::Result;
using e2e::Slurp;

namespace fs = std::filesystem;

using e2e::kBuiltModules;
constexpr auto& kModuleNames = e2e::kDriverModules;
// A plug-in module that loads (the model check of an add loads it).
const std::string kPlugin = DRV_BUILD_DIR "/tests/fixtures/plugin/BAREPLUG.DLL";
// The least description that compiles without an error.
const std::string kDescription =
    "*PDD-KVN: 1.0\n*Product: \"Sample Office 6000\"\n*Resolution 600dpi: \"600\"\n"
    "*PageSize A4: \"A4\"\n*PaperDimension A4: \"595.3 841.9\"\n*InputSlot upper: 1\n";

// An existing file is replaced whole, and binary mode keeps the bytes as given. The stream makes
// no folders, so a test that writes into a new one creates it first, as the model INI test does
// with windows.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Each test gets a temporary folder of its own with three parts: desc holds the model's source
// files, mods the driver modules to install from, and state is only named here and left for the
// commands to fill. A test may therefore change or delete source files without touching the build
// or another test.
class DrvhostPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = drvtest::MakeTempDir("drvhost_printer_test");
    ASSERT_FALSE(dir_.empty());
    state_ = dir_ + "/state";
    // The built modules and the sample model (its plug-in under a name in
    // another letter case): printer add ends with the driver initialising
    // the printer, so they must be the real ones.
    modules_ = dir_ + "/mods";
    ASSERT_TRUE(e2e::CopyDriverModules(modules_)) << "modules not built";
    e2e::CopySampleFiles(dir_ + "/desc", {"SO6000.PDD", "COMMON.PDD"});
    description_ = dir_ + "/desc/SO6000.PDD";
    // The add looks for SO6000.DLL beside the description, so this spelling makes it match without
    // regard to letter case. The installed copy is expected under the spelling found on disk.
    fs::copy_file(e2e::kBuiltSamples + "/SO6000.DLL", dir_ + "/desc/so6000.dll");
    Write(dir_ + "/desc/So6000.Ini", "[SubFontCount]\nCount=0\n");
    // This file and OTHER.INI lie beside the model but must not be installed with it. They show
    // that the add picks its files by name and does not copy the whole folder.
    Write(dir_ + "/desc/SO6000.bdd", "stale cache");
    Write(dir_ + "/desc/OTHER.INI", "not ours");
  }
  void TearDown() override {
    // The error_code overload keeps a failed clean-up from throwing out of the fixture.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs drvhost with `args`; `env` entries are set (an empty value unsets).
  Result Run(const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {}) {
    return e2e::RunDrvhost(args, dir_, env);
  }
  // The vector is taken by value because --state goes in front of it: it is an option of drvhost
  // itself and stands before the command.
  Result InState(std::vector<std::string> args) {
    args.insert(args.begin(), {"--state", state_});
    return Run(args);
  }
  // Both the description and the modules are given explicitly. Tests of the environment variables
  // or of the default module folder build their own command lines instead.
  Result Add(const std::string& name = "Sample Office 6000") {
    return InState({"printer", "add", name, "--description", description_, "--modules", modules_});
  }
  // The driver folder that the printers of a state share. This gives the path alone; nothing
  // exists there until an add has succeeded.
  std::string Installed() const { return state_ + "/drivers/x64/3"; }

  std::string dir_, state_, modules_, description_;
};

// Each step is a separate process, so whatever a later command sees must have been written to the
// state folder by an earlier one.
TEST_F(DrvhostPrinterTest, AddListDataAndRemoveAcrossRuns) {
  Result add = Add();
  ASSERT_EQ(add.exit, 0) << add.err;

  for (const char* m : kModuleNames)
    EXPECT_EQ(Slurp(Installed() + "/" + m), Slurp(modules_ + "/" + m)) << m;
  EXPECT_EQ(Slurp(Installed() + "/SO6000.PDD"), Slurp(description_));
  EXPECT_EQ(Slurp(Installed() + "/so6000.dll"), Slurp(dir_ + "/desc/so6000.dll"));
  EXPECT_EQ(Slurp(Installed() + "/So6000.Ini"), "[SubFontCount]\nCount=0\n");
  EXPECT_FALSE(fs::exists(Installed() + "/SO6000.bdd"));
  EXPECT_FALSE(fs::exists(Installed() + "/OTHER.INI"));
  // The model's INI is expected twice, in the driver folder and in the state's windows folder,
  // both times with its source spelling.
  EXPECT_EQ(Slurp(state_ + "/windows/So6000.Ini"), "[SubFontCount]\nCount=0\n");

  Result list = InState({"printer", "list"});
  ASSERT_EQ(list.exit, 0) << list.err;
  // A line of the list is name, port and description path, parted by tabs. LPT1: is the port a
  // printer gets when --port is not given.
  EXPECT_EQ(list.out, "Sample Office 6000\tLPT1:\t" + Installed() + "/SO6000.PDD\n");

  // Binary data may run together or be parted by blanks: a run of 32 hex digits gives 16 bytes and
  // the four pairs give 4 more, the 20 that the listing shows below.
  ASSERT_EQ(InState({"printer", "data", "Sample Office 6000", "Blob", "--set", "binary",
                     "000102030405060708090a0b0c0d0e0f 10 11 12 13"})
                .exit,
            0);
  // The printer is found under another letter case. A string is stored as UTF-16 with its
  // terminator, so "SO6" takes (3 + 1) * 2 = 8 bytes.
  ASSERT_EQ(InState({"printer", "data", "sample office 6000", "Model", "--set", "string", "SO6"}).exit, 0);
  ASSERT_EQ(InState({"printer", "data", "Sample Office 6000", "count", "--set", "dword", "0x10"}).exit, 0);

  // Without a value name the command lists name, type and size in bytes. The first expected text
  // spans three lines and so fixes their order too: Blob, count, Model is alphabetical without
  // regard to case, whereas they were set as Blob, Model, count.
  Result values = InState({"printer", "data", "Sample Office 6000"});
  ASSERT_EQ(values.exit, 0) << values.err;
  // Beside the driver's own values (the compiled description and its
  // times, the job processor registration).
  for (const char* line : {"Blob\tbinary\t20\ncount\tdword\t4\nModel\tstring\t8\n",
                           "BDD_Time\tdword\t4\n", "SPLUserModePrinterDriver\tstring\t"})
    EXPECT_NE(values.out.find(line), std::string::npos) << line << "\n" << values.out;

  // With a value name the data comes as a hex dump, 16 bytes a row after a hexadecimal offset. The
  // 20 bytes therefore need a second row at offset 10. The name is matched without regard to case
  // here as well.
  Result blob = InState({"printer", "data", "Sample Office 6000", "BLOB"});
  ASSERT_EQ(blob.exit, 0) << blob.err;
  EXPECT_EQ(blob.out,
            "00000000  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n"
            "00000010  10 11 12 13\n");
  EXPECT_EQ(InState({"printer", "data", "Sample Office 6000", "Model"}).out,
            "00000000  53 00 4f 00 36 00 00 00\n");
  // The dword 0x10 is dumped in its stored order, low byte first.
  EXPECT_EQ(InState({"printer", "data", "Sample Office 6000", "count"}).out,
            "00000000  10 00 00 00\n");

  ASSERT_EQ(InState({"printer", "remove", "SAMPLE OFFICE 6000"}).exit, 0);
  list = InState({"printer", "list"});
  EXPECT_EQ(list.exit, 0);
  EXPECT_EQ(list.out, "");
}

// The forms are read back through the second printer, after two adds, so a form doubled by the
// second add would upset the count below.
TEST_F(DrvhostPrinterTest, AddGivesANewStateTheSpoolersOwnForms) {
  ASSERT_EQ(Add().exit, 0);
  ASSERT_EQ(Add("Second").exit, 0);  // a state that has forms keeps them
  struct Expected {
    std::u16string name;
    LONG width, height;
  };
  // Sizes are in thousandths of a millimetre: A4 is 210000 by 297000, and Letter's 8.5 inches are
  // 8.5 * 25400 = 215900. The order counts, since the forms are compared by index.
  const Expected expected[] = {
      {u"Letter", 215900, 279400},   {u"Legal", 215900, 355600},      {u"A4", 210000, 297000},
      {u"A3", 297000, 420000},       {u"A5", 148000, 210000},         {u"B5 (JIS)", 182000, 257000},
      {u"Executive", 184150, 266700}, {u"Envelope #10", 104775, 241300},
      {u"Envelope DL", 110000, 220000},
  };
  // The spooler's own forms; the model's papers come beside them as
  // printer forms.
  std::vector<ListedForm> forms;
  for (const ListedForm& f : FormsOf(state_, u"Second"))
    if (f.flags == FORM_BUILTIN) forms.push_back(f);
  // This must stop the test on a mismatch, because the loop uses the index of forms to read
  // expected and would run past its end if there were more.
  ASSERT_EQ(forms.size(), std::size(expected));
  for (size_t i = 0; i < forms.size(); ++i) {
    const ListedForm& f = forms[i];
    EXPECT_EQ(f.name, expected[i].name) << i;
    EXPECT_EQ(f.flags, FORM_BUILTIN) << i;
    EXPECT_EQ(f.width, expected[i].width) << i;
    EXPECT_EQ(f.height, expected[i].height) << i;
    // The printable area of these forms is the whole sheet: it starts at 0, 0 and ends at the
    // form's width and height.
    EXPECT_EQ(f.area.left, 0) << i;
    EXPECT_EQ(f.area.top, 0) << i;
    EXPECT_EQ(f.area.right, expected[i].width) << i;
    EXPECT_EQ(f.area.bottom, expected[i].height) << i;
  }
}

TEST_F(DrvhostPrinterTest, AStateWithItsOwnFormsKeepsThemAndGetsTheBuiltInOnes) {
  // The form is added from within the test process, before any drvhost run, so the add meets a
  // state that has forms but no printer.
  WinPlatSetStateDirectory(state_.c_str());
  // The name field is a pointer to non-const characters, hence the cast on the literal. The form
  // is 100 by 150 mm, with its printable area covering the sheet.
  FORM_INFO_1W own{FORM_PRINTER, const_cast<LPWSTR>(u"House Form"), {100000, 150000},
                   {0, 0, 100000, 150000}};
  ASSERT_TRUE(WinPlatAddForm(&own));
  WinPlatSetStateDirectory(nullptr);
  ASSERT_EQ(Add().exit, 0);
  // The house form stays first; the built-in forms and then the driver's
  // printer forms come after it.
  const std::vector<ListedForm> forms = FormsOf(state_, u"Sample Office 6000");
  // One house form and nine built-in ones make ten. The driver's printer forms follow and their
  // number is left open, so this is a lower bound that also makes the indexes up to 9 valid.
  ASSERT_GE(forms.size(), 10u);
  EXPECT_EQ(forms[0].name, u"House Form");
  EXPECT_EQ(forms[0].flags, static_cast<DWORD>(FORM_PRINTER));
  EXPECT_EQ(forms[1].name, u"Letter");
  EXPECT_EQ(forms[9].name, u"Envelope DL");
}

// Run is used in place of InState so that no --state is on the command line. The variables hold
// for one process, so the list has to be given the state again.
TEST_F(DrvhostPrinterTest, PortOptionAndStateFromTheEnvironment) {
  Result add = Run({"printer", "add", "P2", "--description", description_, "--port", "FILE:"},
                   {{"DRVHOST_STATE", state_}, {"DRVHOST_MODULES", modules_}});
  ASSERT_EQ(add.exit, 0) << add.err;
  Result list = Run({"printer", "list"}, {{"DRVHOST_STATE", state_}});
  EXPECT_EQ(list.out, "P2\tFILE:\t" + Installed() + "/SO6000.PDD\n");
}

// The file already there is spelled SO6000.INI and the model's is So6000.Ini. The add must see
// them as the same name; otherwise a second file would appear beside the edited one, which the
// last check rules out.
TEST_F(DrvhostPrinterTest, AnExistingModelIniIsNeverOverwritten) {
  fs::create_directories(state_ + "/windows");
  Write(state_ + "/windows/SO6000.INI", "edited by the user");
  ASSERT_EQ(Add().exit, 0);
  EXPECT_EQ(Slurp(state_ + "/windows/SO6000.INI"), "edited by the user");
  EXPECT_FALSE(fs::exists(state_ + "/windows/So6000.Ini"));
}

TEST_F(DrvhostPrinterTest, IncludedFilesAreInstalledToo) {
  std::string text = Slurp(description_);
  const std::string include = "*Include: COMMON.PDD\n";
  // The text must be found before it is replaced, since replace throws when its position is npos.
  ASSERT_NE(text.find(include), std::string::npos);
  text.replace(text.find(include), include.size(),
               "*Include: \"common.pdd\"\n*Include: ../up.pdd\n");
  Write(description_, text);
  // An include inside an included file: deeper.pdd is named by COMMON.PDD alone, so it is
  // installed only if the includes are followed further than the first level.
  const std::string common = Slurp(dir_ + "/desc/COMMON.PDD") + "*Include: deeper.pdd\n";
  Write(dir_ + "/desc/COMMON.PDD", common);
  Write(dir_ + "/desc/deeper.pdd", "*PDD-KVN: 1.0\n");
  // The file exists, so its absence from the install is due to its path and not to a failed open.
  // Joined to the driver folder, "../up.pdd" would land one level up in drivers/x64, which is why
  // both places are checked.
  Write(dir_ + "/up.pdd", "*PDD-KVN: 1.0\n");
  Result add = Add();
  ASSERT_EQ(add.exit, 0) << add.err;
  // The description asks for "common.pdd" in quotes and lower case, but the copy keeps the name
  // the file has on disk.
  EXPECT_EQ(Slurp(Installed() + "/COMMON.PDD"), common);
  EXPECT_TRUE(fs::exists(Installed() + "/deeper.pdd"));
  // Only bare names in the description's own folder are part of the model.
  EXPECT_FALSE(fs::exists(state_ + "/drivers/x64/up.pdd"));
  EXPECT_FALSE(fs::exists(Installed() + "/up.pdd"));
}

TEST_F(DrvhostPrinterTest, FailedAddsLeaveNoPrinter) {
  ASSERT_EQ(Add().exit, 0);
  // Printer names that differ only in letter case count as the same printer.
  Result twice = Add("sample OFFICE 6000");
  EXPECT_EQ(twice.exit, 1);
  EXPECT_NE(twice.err.find("already exists"), std::string::npos) << twice.err;

  Result noDescription =
      InState({"printer", "add", "X", "--description", dir_ + "/missing.PDD", "--modules", modules_});
  EXPECT_EQ(noDescription.exit, 1);
  EXPECT_NE(noDescription.err.find("missing.PDD"), std::string::npos) << noDescription.err;

  // Removed from the test's own copy of the modules, so the build is untouched. The message has to
  // name the missing module.
  fs::remove(modules_ + "/MELSKOqe.DLL");
  Result noModules = Add("Y");
  EXPECT_EQ(noModules.exit, 1);
  EXPECT_NE(noModules.err.find("MELSKOqe.DLL"), std::string::npos) << noModules.err;

  // None of the three failed adds may show up here, and the first printer must be as it was.
  EXPECT_EQ(InState({"printer", "list"}).out,
            "Sample Office 6000\tLPT1:\t" + Installed() + "/SO6000.PDD\n");
}

TEST_F(DrvhostPrinterTest, ExitCodes) {
  // The printer has to exist, so that the cases naming it fail because of their value or type and
  // not because of an unknown printer.
  ASSERT_EQ(Add().exit, 0);
  // Exit code 1 is for a well-formed command that fails at its work, 2 for a command line that is
  // itself wrong.
  struct Case {
    std::vector<std::string> args;
    int exit;
  };
  // InState puts --state before each of these, so the empty case is a run with options but no
  // command. Among the bad data, "abc" has an odd number of hex digits, and 4294967296 is 2^32,
  // one more than a dword holds.
  const Case cases[] = {
      {{"printer", "remove", "Nobody"}, 1},
      {{"printer", "data", "Nobody"}, 1},
      {{"printer", "data", "Nobody", "Model"}, 1},
      {{"printer", "data", "Sample Office 6000", "NoSuchValue"}, 1},
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"printer"}, 2},
      {{"printer", "explode"}, 2},
      {{"printer", "add", "Z"}, 2},
      {{"printer", "add", "Z", "--description"}, 2},
      {{"printer", "list", "extra"}, 2},
      {{"printer", "remove"}, 2},
      {{"printer", "data", "Sample Office 6000", "V", "--set", "float", "1"}, 2},
      {{"printer", "data", "Sample Office 6000", "V", "--set", "binary", "abc"}, 2},
      {{"printer", "data", "Sample Office 6000", "V", "--set", "dword", "4294967296"}, 2},
      {{"--os-version", "six", "printer", "list"}, 2},
      {{"--bogus"}, 2},
  };
  for (const Case& c : cases) {
    Result r = InState(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.exit, c.exit) << shown << "\n" << r.err;
    // Besides its exit code, each failure must say something on the error stream.
    EXPECT_FALSE(r.err.empty()) << shown;
  }
  // The counterpart of the "six" case: the option is accepted with a proper version, so it was the
  // value that was refused.
  EXPECT_EQ(InState({"--os-version", "6.1", "printer", "list"}).exit, 0);
}

// Help needs no state, so these runs give none.
TEST_F(DrvhostPrinterTest, HelpTellsTheCommands) {
  Result main = Run({"--help"});
  EXPECT_EQ(main.exit, 0);
  EXPECT_NE(main.out.find("Usage: drvhost [--state DIR] [--os-version M.m] COMMAND"),
            std::string::npos);
  Result printer = Run({"printer", "--help"});
  EXPECT_EQ(printer.exit, 0);
  for (const char* line : {"printer add NAME --description FILE [--port PORT] [--modules DIR]",
                           "printer list", "printer remove NAME", "printer data NAME VALUE --set TYPE DATA"})
    EXPECT_NE(printer.out.find(line), std::string::npos) << line;
  // --help wins over the missing name and description, which would otherwise be bad usage, and an
  // add shows the same text as the whole printer group.
  EXPECT_EQ(Run({"printer", "add", "--help"}).out, printer.out);
}

TEST_F(DrvhostPrinterTest, ModulesComeFromTheBuildByDefault) {
  for (const char* m : kModuleNames)
    if (!fs::exists(kBuiltModules + "/" + m)) GTEST_SKIP() << "modules not built yet";
  Result add = InState({"printer", "add", "Built", "--description", description_});
  ASSERT_EQ(add.exit, 0) << add.err;
  for (const char* m : kModuleNames)
    EXPECT_EQ(fs::file_size(Installed() + "/" + m), fs::file_size(kBuiltModules + "/" + m));
}

// What an add leaves when it fails: no printer, no driver files, no forms.
void ExpectNothingMade(const std::string& state) {
  std::error_code ec;
  // A printers folder that exists but is empty is accepted. Existence is tested first because
  // is_empty cannot answer for a missing path; on an error it returns false, so a folder that
  // cannot be read counts as holding printers.
  const bool printers = fs::exists(state + "/printers") && !fs::is_empty(state + "/printers", ec);
  EXPECT_FALSE(printers);
  EXPECT_FALSE(fs::exists(state + "/drivers/x64/3/SO6000.PDD"));
  EXPECT_FALSE(fs::exists(state + "/drivers/x64/3/PRANDEqe.DLL"));
  // A successful add gives a new state its forms, so their absence shows that the model was
  // checked before the state was written to.
  EXPECT_FALSE(fs::exists(state + "/forms"));
}

// A model that can never load is refused before anything is made, with the
// reason: the description must read and compile, the plug-in must load.
TEST_F(DrvhostPrinterTest, AModelThatCannotWorkIsRefusedAndNothingMade) {
  struct Case {
    const char* what;
    std::string description;  // empty: keep the fixture's
    std::string plugin;       // "-": none
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"no description", "*Product: \"Not one\"\n", "", {}},
      {"does not compile", "*PDD-KVN: 1.0\n*Product: \"Bare\"\n", "", {}},
      {"errors", kDescription + "*PrinterLanguage: nothing\n*Include: gone.pdd\n", "", {}},
      {"no plug-in", "", "-", {}},
      {"plug-in that is no module", "", "text, not code", {}},
  };
  for (const Case& c : cases) {
    // Each case starts without a state, so what ExpectNothingMade finds can come from that case
    // alone.
    fs::remove_all(state_);
    // An empty description field means kDescription is written, which replaces the sample's text
    // in the test folder. The plug-in cases thus run with a description that compiles.
    Write(description_, c.description.empty() ? kDescription : c.description);
    // The old plug-in has to go first: the "-" case needs it absent, and copy_file without options
    // fails when the target exists.
    fs::remove(dir_ + "/desc/so6000.dll");
    if (c.plugin.empty()) fs::copy_file(kPlugin, dir_ + "/desc/so6000.dll");
    else if (c.plugin != "-") Write(dir_ + "/desc/so6000.dll", c.plugin);
    Result r = Add();
    EXPECT_EQ(r.exit, 1) << c.what;
    // Comparing the two positions allows the description's own errors to be printed ahead of the
    // drvhost message.
    EXPECT_EQ(r.err.find("drvhost: cannot add printer 'Sample Office 6000': "), r.err.find("drvhost:"))
        << c.what << "\n" << r.err;
    ExpectNothingMade(state_);
  }
  // kDescription is six lines long, so the two added lines are 7 and 8, the numbers in the
  // expected messages. An unknown keyword value and an include that cannot be opened each count as
  // one error, which makes the total of 2.
  Write(description_, kDescription + "*PrinterLanguage: nothing\n*Include: gone.pdd\n");
  // The last case left a text file under this name, hence the overwrite. With a plug-in that
  // loads, the description is the one thing wrong.
  fs::copy_file(kPlugin, dir_ + "/desc/so6000.dll", fs::copy_options::overwrite_existing);
  Result errors = Add();
  EXPECT_EQ(errors.err, description_ + ":7: Error in " + description_ + " at line 7\n"
                        "    *PrinterLanguage: nothing\n" +
                        description_ + ":8: Unable to open PDD File.\n"
                        "    *Include: gone.pdd\n"
                        "drvhost: cannot add printer 'Sample Office 6000': " + description_ +
                        " has 2 errors (drvhost check shows them all)\n");
  fs::remove(dir_ + "/desc/so6000.dll");
  Write(description_, kDescription);
  // The message gives the name looked for, SO6000.DLL, and not the lower-case spelling the fixture
  // used.
  Result noPlugin = Add();
  EXPECT_EQ(noPlugin.err, "drvhost: cannot add printer 'Sample Office 6000': its plug-in module is "
                          "missing: cannot open " + dir_ + "/desc/SO6000.DLL: No such file or directory\n");
  Result missing =
      InState({"printer", "add", "X", "--description", dir_ + "/nothing.PDD", "--modules", modules_});
  EXPECT_EQ(missing.err, "drvhost: cannot add printer 'X': cannot open " + dir_ +
                             "/nothing.PDD: No such file or directory\n");
  // A folder given as the description is refused with a reason of its own, different from that of
  // a missing file.
  Result folder = InState({"printer", "add", "X", "--description", dir_, "--modules", modules_});
  EXPECT_EQ(folder.err, "drvhost: cannot add printer 'X': cannot open " + dir_ + ": Is a directory\n");
  ExpectNothingMade(state_);
}

// Printers share the driver folder: an add copies only what differs, so
// the other printers' descriptions keep their files and times, and it never
// replaces a different file another printer uses.
TEST_F(DrvhostPrinterTest, ASharedDriverFolderKeepsEveryPrintersFiles) {
  ASSERT_EQ(Add("First").exit, 0);
  const std::string installed = Installed() + "/SO6000.PDD";
  const fs::file_time_type before = fs::last_write_time(installed);
  // The file time is set back by an hour so that a rewrite would show plainly, even if both adds
  // ran within one tick of the file system's clock.
  const fs::file_time_type old = before - std::chrono::hours(1);
  fs::last_write_time(installed, old);
  ASSERT_EQ(Add("Second").exit, 0);  // the same model again
  EXPECT_EQ(fs::last_write_time(installed), old);

  // Another model whose description has the same file name.
  fs::create_directories(dir_ + "/other");
  // The same file name with one more line at the end: the contents differ, so this is a clash and
  // not the same model again.
  Write(dir_ + "/other/SO6000.PDD", kDescription + "*% another model\n");
  fs::copy_file(dir_ + "/desc/so6000.dll", dir_ + "/other/SO6000.DLL");
  Result clash = InState({"printer", "add", "Third", "--description", dir_ + "/other/SO6000.PDD",
                          "--modules", modules_});
  EXPECT_EQ(clash.exit, 1);
  // Both printers use the file, but the message names the first of them.
  EXPECT_EQ(clash.err, "drvhost: " + dir_ + "/other/SO6000.PDD differs from " + installed +
                           ", which printer 'First' uses; give this model's files other names, or "
                           "remove that printer\n");
  // The refused add must leave the installed description as it was, and the list below must not
  // show Third.
  EXPECT_EQ(Slurp(installed), Slurp(description_));
  EXPECT_EQ(InState({"printer", "list"}).out, "First\tLPT1:\t" + installed + "\nSecond\tLPT1:\t" +
                                                  installed + "\n");
  // Once no printer uses it, the file may be replaced.
  ASSERT_EQ(InState({"printer", "remove", "First"}).exit, 0);
  // Both removals are needed, as the file stays in use while either printer is left.
  ASSERT_EQ(InState({"printer", "remove", "Second"}).exit, 0);
  Result replaced = InState({"printer", "add", "Third", "--description", dir_ + "/other/SO6000.PDD",
                             "--modules", modules_});
  EXPECT_EQ(replaced.exit, 0) << replaced.err;
  EXPECT_EQ(Slurp(installed), kDescription + "*% another model\n");
}

}  // namespace
