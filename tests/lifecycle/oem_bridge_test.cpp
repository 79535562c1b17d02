// The plug-in bridge against the scriptable test plug-in (tests/fixtures/plugin):
// which names are bound, what each export passes and answers, the session
// nesting, the kept records, the module path rules and the older header
// hooks streamed through PDLDeviceWrite.
#include "library/plugin/oem_bridge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "library/compiled/bdd_cache.h"
#include "library/compiled/description_data.h"
#include "library/system/memblock.h"
#include "support/spooler_fixture.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"
#include "winplat/testing.h"

namespace fs = std::filesystem;

// Gives a copy of a record's field. The test macros bind their arguments by reference, and a
// temporary avoids binding to a member that may not be aligned for its type.
#define BYVAL(field) (static_cast<std::remove_cvref_t<decltype(field)>>(field))

namespace {

// Widens each char by itself, which is right for ASCII only; the names and paths of these tests
// keep to that.
std::u16string Wide(const std::string& text) { return {text.begin(), text.end()}; }

// The variants differ in their exports: FULL has the current names, OLD the older ones, NOBEGIN
// lacks the entry that opens a session, and BARE has none of the entries the bridge looks for
// here.
std::string PluginBuild(const char* variant) {
  return std::string(DRV_BUILD_DIR) + "/tests/fixtures/plugin/" + variant + "PLUG.DLL";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search goes on one character after each hit, so overlapping hits count too: "aa" is found
  // twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The control exports of one loaded test plug-in.
struct PluginControl {
  HMODULE module = nullptr;
  void (*reset)() = nullptr;
  void (*answers)(const char*, const char*) = nullptr;
  const char* (*log)() = nullptr;

  // Answers a copy, so a log kept by a test does not change with later calls. A control from an
  // install without a plug-in has null pointers and must not be asked.
  std::string Log() const { return log(); }
  // The values are a comma list used up call by call: "11,22" gives 11, then 22. A single value
  // serves repeated calls.
  void Answers(const char* entry, const char* values) const { answers(entry, values); }
};

class OemBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    root_ = state_.Path().string();
    driverDir_ = PrinterDriverDirectory();
    ASSERT_FALSE(driverDir_.empty());
    // The folder has to exist before the first install; it is where plug-ins go unless a test
    // names another place.
    fs::create_directories(driverDir_ + "/3");
    // The bridge passes this instance where a call brings none of its own, which the logs show as
    // inst=1. Property pages and device installs take the caller's instance instead and log inst=0
    // for null.
    SetLibraryModuleInstance(GetModuleHandleW(nullptr));
  }

  // The description and the writer module go first, then the references the test itself holds on
  // its plug-ins. What the bridge keeps for the whole process would otherwise reach into the next
  // test.
  void TearDown() override {
    ReleaseDescriptionData(nullptr, 1);
    DropCachedDescriptionNames();
    if (printer_ != nullptr) ClosePrinter(printer_);
    UnloadPdlWriter();
    for (PluginControl& control : controls_) FreeLibrary(control.module);
    SetLibraryModuleInstance(nullptr);
  }

  // Installs printer `printer` whose description is <folder>/<model>.PDD,
  // with the test plug-in `variant` (null: none) as <folder>/<model>.DLL.
  // Answers the plug-in's control (its module loaded by the same path).
  PluginControl Install(const char* printer, const char* variant, const std::string& model = "MODEL",
                        std::string folder = {}, const std::string& description = "*PDD-KVN: 1.0\n") {
    if (folder.empty()) folder = driverDir_ + "/3";
    fs::create_directories(folder);
    const std::string pdd = folder + "/" + model + ".PDD";
    std::ofstream(pdd, std::ios::trunc) << description;
    const std::u16string name = Wide(printer), data = Wide(pdd);
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
    // a control.
    EXPECT_TRUE(AddTestPrinter(name.c_str(), data.c_str()));
    PluginControl control;
    if (variant == nullptr) return control;
    const std::string dll = folder + "/" + model + ".DLL";
    fs::copy_file(PluginBuild(variant), dll, fs::copy_options::overwrite_existing);
    // Loading by the path the bridge will use gives both sides the same module, so answers set
    // here steer the bridge's calls and its log is the one read here.
    control.module = LoadLibraryW(Wide(dll).c_str());
    EXPECT_NE(control.module, nullptr) << dll;
    // The exports cannot be looked up in a missing module; the failure is already recorded.
    if (control.module == nullptr) return control;
    control.reset = reinterpret_cast<void (*)()>(GetProcAddress(control.module, "TestPluginReset"));
    control.answers = reinterpret_cast<void (*)(const char*, const char*)>(
        GetProcAddress(control.module, "TestPluginAnswers"));
    control.log = reinterpret_cast<const char* (*)()>(GetProcAddress(control.module, "TestPluginLog"));
    // Starts with an empty log and default answers, because many tests compare the whole log.
    control.reset();
    // From here TearDown owns this reference and gives it back.
    controls_.push_back(control);
    return control;
  }

  // Installs as Install does with the full plug-in, without keeping the
  // plug-in loaded: answers the module's path, so that a test sees when the
  // bridge unloads it.
  std::u16string InstallUnheld(const char* printer, const std::string& model) {
    PluginControl control = Install(printer, "FULL", model);
    // The entry is taken off the list before the reference is freed, or TearDown would free it a
    // second time. The pointers in the control are of no use after that, which is why only the
    // path is returned.
    if (!controls_.empty() && controls_.back().module == control.module) controls_.pop_back();
    if (control.module != nullptr) FreeLibrary(control.module);
    return Wide(driverDir_ + "/3/" + model + ".DLL");
  }

  // The sample model as <driver>/3/MODEL.PDD (its include beside it), with
  // PlugIn naming the plug-in itself as the PDLDeviceWrite module; the
  // printer "Sample" opened into printer_.
  PluginControl InstallSample(const char* variant) {
    std::ifstream in(std::string(DRV_SOURCE_DIR) + "/samples/SO6000.PDD");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Points the description at the plug-in beside it, so a test can follow the whole way from the
    // description to the module that receives the bytes.
    text = std::regex_replace(text, std::regex("\\*PlugIn: [^\r\n]*"), "*PlugIn: MODEL.DLL");
    fs::copy_file(std::string(DRV_SOURCE_DIR) + "/samples/COMMON.PDD", driverDir_ + "/3/COMMON.PDD",
                  fs::copy_options::overwrite_existing);
    PluginControl plugin = Install("Sample", variant, "MODEL", {}, text);
    // TearDown closes this handle; the tests copy it into their record as PrinterHandle.
    EXPECT_TRUE(OpenPrinterW(u"Sample", &printer_, nullptr));
    return plugin;
  }

  // A settings record of this driver for `printer`.
  std::unique_ptr<DriverDevmode> Record(const char* printer) {
    auto record = std::make_unique<DriverDevmode>();
    // Zero means no session, no kept plug-in record, no description and no long printer name, the
    // state every test starts from.
    std::memset(record.get(), 0, sizeof(DriverDevmode));
    // The bridge takes this size as the mark of a record of this driver; a test below sets it to
    // 743 and is refused.
    record->PrivateSize = DriverDevmodeSize;
    record->Public.dmSize = 220;
    // The public part takes 220 bytes and the whole record 744, which leaves 524 for the driver.
    record->Public.dmDriverExtra = DriverDevmodeSize - 220;
    const std::u16string name = Wide(printer);
    // Copies the terminator too. The field holds 32 characters, so names given here may have 31 at
    // most; longer ones go through LongPrinterName.
    std::memcpy(record->Public.dmDeviceName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    return record;
  }

  // Declared first and so destroyed last, after the other members of the fixture.
  TempSpoolerState state_;
  std::string root_;  // the state directory
  std::string driverDir_;
  std::vector<PluginControl> controls_;
  HANDLE printer_ = nullptr;
};

// ---- paths ----

TEST_F(OemBridgeTest, PluginPathReplacesTheLastThreeCharacters) {
  // Only the description is installed. The path is worked out from its name by turning PDD into
  // DLL, whether or not such a module exists.
  Install("P", nullptr, "SO6000");
  WCHAR path[kPluginPathCapacity];
  ASSERT_EQ(GetPluginModulePath(u"P", path), 1);
  EXPECT_EQ(std::u16string(path), Wide(driverDir_ + "/3/SO6000.DLL"));
  // An unknown printer and an empty name both answer 0, since neither has a description to start
  // from.
  EXPECT_EQ(GetPluginModulePath(u"Unknown", path), 0);
  EXPECT_EQ(GetPluginModulePath(u"", path), 0);
}

TEST_F(OemBridgeTest, ModulePathMustLieInTheDriverDirectory) {
  const std::string root = driverDir_;
  std::string upper = root;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string backslashed = root + "/3/X.DLL";
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  // None of these files exist: the decision rests on the path alone. Allowed are the driver
  // directory and its folders 2 and 3, directly, in either letter case and with either slash. A
  // path with a dot part is refused even where it would lead back inside, as /3/../X.DLL does.
  const struct {
    std::string path;
    int safe;
  } cases[] = {
      {root + "/X.DLL", 1},           {root + "/3/X.DLL", 1},        {root + "/2/X.DLL", 1},
      {upper + "/3/X.DLL", 1},        {backslashed, 1},              {root + "/4/X.DLL", 0},
      {root + "/3/../X.DLL", 0},      {root + "/3/../../x64/X.DLL", 0},
      {root + "/./X.DLL", 0},         {root + "/3/sub/X.DLL", 0},    {"/tmp/X.DLL", 0},
      {root + "/3/", 0},              {root, 0},                     {"X.DLL", 0},
      {"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsDriverDirectoryModulePath(Wide(c.path).c_str()), c.safe) << c.path;
  EXPECT_EQ(IsDriverDirectoryModulePath(nullptr), 0);
}

TEST_F(OemBridgeTest, WriterSearchFollowsTheModuleLoadingRule) {
  fs::create_directories(driverDir_ + "/2");
  auto record = Record("P");
  const BYTE byte = 'w';
  // Which folders are tried depends on the Windows version. From 5.0 on, NT systems try 3, then 2,
  // then the directory itself; NT 4.0 and 98 leave out 3. A folder whose module fails to load is
  // passed over and the next one is tried.
  const struct {
    const char* name;
    DWORD platform, major, minor;
    std::vector<std::string> modules, broken;  // folders below the driver directory
    std::optional<std::string> expected;       // the folder whose module serves
  } cases[] = {
      {"XP takes the 3 folder first", 2, 5, 1, {"3", "2", ""}, {}, "3"},
      {"2000 takes the 3 folder first", 2, 5, 0, {"3", ""}, {}, "3"},
      {"NT 4.0 has no 3 folder", 2, 4, 0, {"3", "2"}, {}, "2"},
      {"NT 4.0 never loads from 3", 2, 4, 0, {"3"}, {}, std::nullopt},
      {"98 has no 3 folder", 1, 4, 10, {"3", ""}, {}, ""},
      {"a failed load falls through", 2, 5, 1, {"2"}, {"3"}, "2"},
      {"to the directory itself", 2, 5, 1, {""}, {"3", "2"}, ""},
      {"nothing loads", 2, 5, 1, {}, {"3", "2", ""}, std::nullopt},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WinPlatTestSetOsVersion(c.platform, c.major, c.minor);
    // A fresh file name each round: a module loaded once stays answerable
    // by its name.
    const std::string number = std::to_string(round++);
    // The first round uses W0.DLL, the next W1.DLL, and so on, so an earlier round's module cannot
    // be mistaken for this one's.
    const std::string file = "W" + number + ".DLL";
    std::vector<std::pair<std::string, PluginControl>> loaded;
    for (const std::string& folder : c.modules) {
      const std::string path = driverDir_ + (folder.empty() ? "" : "/" + folder) + "/" + file;
      fs::copy_file(PluginBuild("OLD"), path);
      PluginControl control;
      // The test holds every copy loaded. Each is a file of its own with a log of its own, which
      // is what tells the folders apart.
      control.module = LoadLibraryW(Wide(path).c_str());
      ASSERT_NE(control.module, nullptr) << path;
      control.log = reinterpret_cast<const char* (*)()>(GetProcAddress(control.module, "TestPluginLog"));
      controls_.push_back(control);
      loaded.emplace_back(folder, control);
    }
    for (const std::string& folder : c.broken)
      std::ofstream(driverDir_ + (folder.empty() ? "" : "/" + folder) + "/" + file) << "no module";
    const PdlDeviceWriteFn write = BindPdlWriterModule(Wide(file).c_str());
    EXPECT_EQ(write != nullptr, c.expected.has_value());
    // Called even where nothing was bound; the logs then have to stay without the byte.
    WriteThroughPdlWriter(record.get(), &byte, 1);
    // Exactly the expected folder's copy may have received the byte. An expected "" means the
    // directory itself, while no expected value equals no folder, so then every copy has to be
    // silent.
    for (const auto& [folder, control] : loaded)
      EXPECT_EQ(control.Log().find("PDLDeviceWrite bytes=w") != std::string::npos,
                folder == c.expected)
          << "folder '" << folder << "'";
    // The next round must not write through this round's module.
    UnloadPdlWriter();
  }
}

TEST_F(OemBridgeTest, PluginOutsideTheDriverDirectoryIsNotLoaded) {
  const std::string elsewhere = root_ + "/elsewhere";
  Install("Outside", "FULL", "MODEL", elsewhere);
  // The path is checked before the module is loaded, so the calls end as they do for a printer
  // without a plug-in: no record, and -1 for the size.
  EXPECT_EQ(GetPluginRecord(nullptr, u"Outside"), nullptr);
  EXPECT_EQ(OEMGetCustDataSize(u"Outside"), -1);
  EXPECT_EQ(controls_.back().Log(), "") << "nothing of the module may run";
  // A description reached through ".." is refused as well.
  Install("Dotted", nullptr, "MODEL", driverDir_ + "/3/../3");
  EXPECT_EQ(GetPluginRecord(nullptr, u"Dotted"), nullptr);
}

TEST_F(OemBridgeTest, ALinkInTheDriverDirectoryIsNotFollowedOutOfIt) {
  // The plug-in itself outside, watched through its own control.
  const std::string elsewhere = root_ + "/elsewhere";
  PluginControl outside = Install("Source", "FULL", "MODEL", elsewhere);
  const std::string outsideDll = elsewhere + "/MODEL.DLL";
  // A printer whose description lies in the driver directory, with a link
  // there in place of its plug-in.
  Install("Linked", nullptr, "LINKED");
  fs::create_symlink(outsideDll, driverDir_ + "/3/LINKED.DLL");
  // A printer whose folder "2" is a link to the outside folder.
  fs::create_directory_symlink(elsewhere, driverDir_ + "/2");
  // Written through the link, so the description's path reads as inside the driver directory while
  // the file lies outside it.
  std::ofstream(driverDir_ + "/2/MODEL.PDD") << "*PDD-KVN: 1.0\n";
  ASSERT_TRUE(AddTestPrinter(u"Folder", Wide(driverDir_ + "/2/MODEL.PDD").c_str()));
  // One printer has a linked file and the other a linked folder. Both paths look right as text, so
  // the check has to follow the links.
  for (const char16_t* printer : {u"Linked", u"Folder"}) {
    EXPECT_EQ(GetPluginRecord(nullptr, printer), nullptr);
    EXPECT_EQ(OEMGetCustDataSize(printer), -1);
  }
  // Nor as the PDLDeviceWrite module, in any folder.
  fs::create_symlink(outsideDll, driverDir_ + "/3/W.DLL");
  fs::create_symlink(outsideDll, driverDir_ + "/W.DLL");
  EXPECT_EQ(BindPdlWriterModule(u"W.DLL"), nullptr);
  // This name exists only behind the linked folder 2, so a refusal means that the folders searched
  // for the writer have their links followed too.
  EXPECT_EQ(BindPdlWriterModule(u"MODEL.DLL"), nullptr) << "through the linked folder";
  EXPECT_EQ(outside.Log(), "") << "nothing of the module may run";

  // A link that stays inside the directory is followed.
  PluginControl inside = Install("Real", "FULL", "REAL", driverDir_);
  fs::create_symlink(driverDir_ + "/REAL.DLL", driverDir_ + "/3/INNER.DLL");
  std::ofstream(driverDir_ + "/3/INNER.PDD") << "*PDD-KVN: 1.0\n";
  ASSERT_TRUE(AddTestPrinter(u"Inner", Wide(driverDir_ + "/3/INNER.PDD").c_str()));
  EXPECT_EQ(OEMGetCustDataSize(u"Inner"), 1);
  EXPECT_NE(BindPdlWriterModule(u"INNER.DLL"), nullptr);
  auto settings = Record("Inner");
  const BYTE byte = 'i';
  EXPECT_EQ(WriteThroughPdlWriter(settings.get(), &byte, 1), 1);
  // The link leads to the very module held here, so the calls made through INNER.DLL appear in
  // this log, in order.
  EXPECT_EQ(inside.Log(), "OEM_GetCustDataSize\nPDLDeviceWrite bytes=i\n");
}

// ---- binding ----

TEST_F(OemBridgeTest, CurrentNamesAreBoundBeforeOlderOnes) {
  PluginControl plugin = Install("P", "FULL");
  OemPluginRecord* record = GetPluginRecord(nullptr, u"P");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(IsPluginRecord(record), 1);
  // A new record starts with one reference, owned by the caller, who gives it back with
  // ReleasePluginRecord.
  EXPECT_EQ(BYVAL(record->RefCount), 1);
  EXPECT_EQ(std::u16string(record->PrinterName), u"P");
  for (int slot = 0; slot < kPluginSlotCount; ++slot) {
    // The table of names runs parallel to the slots, so one index serves both.
    const char* name = kPluginEntryNames[slot].name;
    void* expected = GetProcAddress(plugin.module, name);
    if (slot == kSlotSetQZVList) expected = nullptr;  // not looked up under XP
    EXPECT_EQ(record->Entries[slot], expected) << name;
  }
  // OEMInitCustData is there but OEM_InitCustDataEx serves.
  EXPECT_EQ(record->Entries[kSlotInitCustData], nullptr);
  ReleasePluginRecord(record, 0);
  // The pointer is stale by now, so the check has to answer without relying on what it points to.
  EXPECT_EQ(IsPluginRecord(record), 0);
}

TEST_F(OemBridgeTest, OlderNamesFillTheirSlots) {
  PluginControl plugin = Install("P", "OLD");
  OemPluginRecord* record = GetPluginRecord(nullptr, u"P");
  ASSERT_NE(record, nullptr);
  // Pairs each slot with the older export that fills it. The older header entries have slots of
  // their own, because they fill a buffer in several calls where the current ones are called once.
  const struct {
    PluginSlot slot;
    const char* oldName;
  } cases[] = {{kSlotDevCaps, "OEMDevCaps"},
               {kSlotGetCustDataSize, "OEMGetCustDataSize"},
               {kSlotGetCustDataSizeEx, "OEMGetCustDataSizeEx"},
               {kSlotReadCustData, "OEMReadCustData"},
               {kSlotWriteCustData, "OEMWriteCustData"},
               {kSlotUpdateCustData, "OEMUpdateCustData"},
               {kSlotInitCustData, "OEMInitCustData"},
               {kSlotPJLCustJobHeaderOld, "OEMPJLCustJobHeader"},
               {kSlotPCLCustJobHeaderOld, "OEMPCLCustJobHeader"}};
  for (const auto& c : cases) {
    // Checked before the comparison: if the export were missing, both sides would be null and
    // would compare equal.
    EXPECT_NE(record->Entries[c.slot], nullptr) << c.oldName;
    EXPECT_EQ(record->Entries[c.slot], GetProcAddress(plugin.module, c.oldName)) << c.oldName;
  }
  EXPECT_EQ(record->Entries[kSlotPJLCustJobHeader], nullptr);
  // There is no older name for sessions, so a plug-in of this kind runs without them and its calls
  // log session=0.
  EXPECT_EQ(record->Entries[kSlotBeginSession], nullptr);
  ReleasePluginRecord(record, 0);
}

TEST_F(OemBridgeTest, SetQzvListIsLookedUpOnlyOutsideTheNtKindsThatLackIt) {
  PluginControl plugin = Install("P", "FULL");
  // Set before the record is made, because the version decides at binding time which names are
  // looked up.
  WinPlatTestSetOsVersion(2, 6, 1);  // kind 13
  OemPluginRecord* record = GetPluginRecord(nullptr, u"P");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Entries[kSlotSetQZVList], GetProcAddress(plugin.module, "OEM_SetQZVList"));
  ReleasePluginRecord(record, 0);
}

TEST_F(OemBridgeTest, OnlyTheOldSizeEntryServesTheSize) {
  PluginControl plugin = Install("P", "OLD");
  plugin.Answers("OEMGetCustDataSize", "40");
  plugin.Answers("OEMGetCustDataSizeEx", "8");
  EXPECT_EQ(OEMGetCustDataSize(u"P"), 40);
  // Each size has its own entry, and only the extended one is given the printer name.
  EXPECT_EQ(OEMGetCustDataSizeEx(u"P", nullptr), 8);
  EXPECT_EQ(plugin.Log(), "OEMGetCustDataSize\nOEMGetCustDataSizeEx name=P\n");
}

TEST_F(OemBridgeTest, InitCustDataCallsOnlyTheExtendedEntry) {
  PluginControl plugin = Install("P", "FULL");
  auto record = Record("P");
  plugin.Answers("OEM_InitCustDataEx", "7");
  EXPECT_EQ(OEMInitCustData(record.get()), 7);
  // The whole log is this single line: the older OEMInitCustData, which this plug-in has too, is
  // not called after the extended entry.
  EXPECT_EQ(plugin.Log(), "OEM_InitCustDataEx inst=1 session=0 saved=0\n");
  // A record without this driver's mark is refused.
  record->PrivateSize = 743;
  EXPECT_EQ(OEMInitCustData(record.get()), 0);
  EXPECT_EQ(Count(plugin.Log(), "OEM_InitCustDataEx"), 1u);
}

TEST_F(OemBridgeTest, InitCustDataFallsBackToTheOldEntry) {
  PluginControl plugin = Install("P", "OLD");
  auto record = Record("P");
  EXPECT_EQ(OEMInitCustData(record.get()), 1);
  EXPECT_EQ(plugin.Log(), "OEMInitCustData session=0 saved=0\n");
}

TEST_F(OemBridgeTest, TotalDevmodeSizeAddsBothSizes) {
  PluginControl plugin = Install("P", "FULL");
  // The driver's own 744 bytes are added to both answers: 744 + 100 + 20 = 864. A negative part
  // makes the total 0. So does 65000, since 65744 is more than 16 bits hold, and the last pair,
  // whose sum would wrap to a negative int.
  const struct {
    const char* size;
    const char* sizeEx;
    int total;
  } cases[] = {{"100", "20", 864}, {"0", "0", 744}, {"-1", "20", 0},
               {"20", "-5", 0},    {"65000", "0", 0}, {"2147483647", "2147483647", 0}};
  for (const auto& c : cases) {
    plugin.Answers("OEM_GetCustDataSize", c.size);
    plugin.Answers("OEM_GetCustDataSizeEx", c.sizeEx);
    EXPECT_EQ(OEMTotalDevmodeSize(u"P", nullptr), c.total) << c.size << " + " << c.sizeEx;
  }
  Install("Bare", "BARE", "BARE");
  // A plug-in without size entries adds nothing, but it is there, so the answer is 744 and not the
  // 0 given for no plug-in.
  EXPECT_EQ(OEMTotalDevmodeSize(u"Bare", nullptr), 744);
}

// ---- sessions ----

TEST_F(OemBridgeTest, NestedWriteInsideTheDocumentRestoresTheOuterSession) {
  PluginControl plugin = Install("P", "FULL");
  // The document gets session 11 and the write inside it session 22.
  plugin.Answers("OEM_BeginSession", "11,22");
  auto record = Record("P");
  EXPECT_EQ(OEMStartDoc(record.get(), u"Report"), 1);
  EXPECT_EQ(BYVAL(record->PluginSession), 11);
  EXPECT_EQ(IsPluginRecord(BYVAL(record->PluginRecord)), 1);

  EXPECT_EQ(OEMWriteCustData(record.get()), 1);
  // The write parked 11 in SavedPluginSession, worked under 22 and put 11 back, leaving the saved
  // field at 0. Without that, the end of the document would close the wrong session.
  EXPECT_EQ(BYVAL(record->PluginSession), 11);
  EXPECT_EQ(BYVAL(record->SavedPluginSession), 0);

  EXPECT_EQ(OEMEndDoc(record.get()), 1);
  EXPECT_EQ(BYVAL(record->PluginSession), 0);
  EXPECT_EQ(BYVAL(record->PluginRecord), nullptr);
  // The third line shows the order: the outer session is already saved when the inner one is asked
  // for. Every session is ended under its own number, the inner one first.
  EXPECT_EQ(plugin.Log(),
            "OEM_BeginSession reason=2 inst=1 reserved=0 name=P session=0 saved=0\n"
            "OEM_StartDoc doc=Report session=11 saved=0\n"
            "OEM_BeginSession reason=6 inst=1 reserved=0 name=P session=11 saved=11\n"
            "OEM_WriteCustData session=22 saved=11\n"
            "OEM_EndSession session=22 saved=11\n"
            "OEM_EndDoc session=11 saved=0\n"
            "OEM_EndSession session=11 saved=0\n");
}

TEST_F(OemBridgeTest, EndDocTwiceCallsNothingTheSecondTime) {
  PluginControl plugin = Install("P", "FULL");
  auto record = Record("P");
  ASSERT_EQ(OEMStartDoc(record.get(), nullptr), 1);
  EXPECT_EQ(OEMEndDoc(record.get()), 1);
  // A copy taken after the first end; the two later calls must add no line to it.
  const std::string log = plugin.Log();
  // The first end released the record and cleared it in the settings, so there is no open document
  // left to end or to abort.
  EXPECT_EQ(OEMEndDoc(record.get()), 0);
  EXPECT_EQ(OEMAbortDoc(record.get()), 0);
  EXPECT_EQ(plugin.Log(), log);
}

TEST_F(OemBridgeTest, DocumentAnswersCountInSixteenBits) {
  PluginControl plugin = Install("P", "FULL");
  auto record = Record("P");
  // Only the low 16 bits count, read as signed: 0x10001 is 1, and 65535 is -1.
  plugin.Answers("OEM_StartDoc", "65537");  // 0x10001
  EXPECT_EQ(OEMStartDoc(record.get(), nullptr), 1);
  plugin.Answers("OEM_AbortDoc", "65535");
  EXPECT_EQ(OEMAbortDoc(record.get()), -1);
  EXPECT_EQ(Count(plugin.Log(), "OEM_AbortDoc"), 1u);
  // The answer of the plug-in does not hold the cleanup back: the document is closed even after
  // -1.
  EXPECT_EQ(BYVAL(record->PluginRecord), nullptr);
}

TEST_F(OemBridgeTest, RefusedSessionsCallNothingAndKeepNothing) {
  PluginControl plugin = Install("P", "FULL");
  // A session of 0 is a refusal. Nothing else of the plug-in may be called after it.
  plugin.Answers("OEM_BeginSession", "0");
  auto record = Record("P");
  EXPECT_EQ(OEMStartDoc(record.get(), nullptr), 0);
  EXPECT_EQ(BYVAL(record->PluginRecord), nullptr);

  // Stands for an outer session. A refused inner one has to leave it in place and clear the saved
  // copy.
  record->PluginSession = 5;
  EXPECT_EQ(OEMWriteCustData(record.get()), 0);
  EXPECT_EQ(OEMReadCustData(record.get()), 0);
  EXPECT_EQ(BYVAL(record->PluginSession), 5);
  EXPECT_EQ(BYVAL(record->SavedPluginSession), 0);
  EXPECT_EQ(OEMDevInstall(record.get(), u"P", nullptr, nullptr), 0);
  void* pages = nullptr;
  int count = 0;
  EXPECT_EQ(OEMGetPropertyPages(record.get(), u"P", nullptr, 1, &pages, &count), 0);
  EXPECT_EQ(BYVAL(record->PluginRecord), nullptr);

  const std::string log = plugin.Log();
  // One request each from the start of the document, the write, the read, the install and the
  // property pages. The total of five lines shows that no other entry ran.
  EXPECT_EQ(Count(log, "OEM_BeginSession"), 5u);
  EXPECT_EQ(Count(log, "\n"), 5u) << log;
}

TEST_F(OemBridgeTest, InstallAndUpdateSessionsStayOpen) {
  PluginControl plugin = Install("P", "FULL");
  plugin.Answers("OEM_BeginSession", "31,32");
  auto record = Record("P");
  // The module handle is passed on but not used as a module; any value other than null shows as
  // inst=1.
  EXPECT_EQ(OEMDevInstall(record.get(), u"P", nullptr, reinterpret_cast<HMODULE>(0x10)), 1);
  EXPECT_EQ(BYVAL(record->PluginSession), 31);
  plugin.Answers("OEM_UpdateCustData", "9");
  EXPECT_EQ(OEMUpdateCustData(record.get(), 77), 9);
  // The update opens session 32 over 31 without saving or ending it, unlike a read or write, and
  // 32 stays in the record for later calls.
  EXPECT_EQ(BYVAL(record->PluginSession), 32);
  EXPECT_EQ(plugin.Log(),
            "OEM_BeginSession reason=3 inst=1 reserved=0 name=P session=0 saved=0\n"
            "OEM_DevInstall name=P zeros=1 session=31 saved=0\n"
            "OEM_BeginSession reason=5 inst=1 reserved=0 name=P session=31 saved=0\n"
            "OEM_UpdateCustData value=77 session=32 saved=0\n");
}

// ---- property sheets ----

TEST_F(OemBridgeTest, PropertyPagesKeepTheRecordUntilEndSession) {
  PluginControl plugin = Install("P", "FULL");
  plugin.Answers("OEM_BeginSession", "41");
  plugin.Answers("pages", "2");
  auto record = Record("P");
  void* pages = nullptr;
  int count = 0;
  // Asking whether the plug-in has pages opens no session: the log below starts with the session
  // of the pages call.
  EXPECT_EQ(OEMQuorbixUI(u"P"), 1);
  EXPECT_EQ(OEMGetPropertyPages(record.get(), u"P", nullptr, 4, &pages, &count), 1);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(count, 2);
  // The pages live on after the call returns, so their session and the plug-in record have to live
  // on as well.
  EXPECT_EQ(BYVAL(record->PluginSession), 41);
  EXPECT_EQ(IsPluginRecord(BYVAL(record->PluginRecord)), 1);
  // The block of page handles belongs to the caller, who frees it apart from the session.
  FreeLockedBlock(pages);

  // Ends the session and drops the record kept for the sheets; this is the call that completes
  // OEMGetPropertyPages.
  EXPECT_EQ(OEMEndSession(record.get()), 1);
  EXPECT_EQ(BYVAL(record->PluginSession), 0);
  EXPECT_EQ(BYVAL(record->PluginRecord), nullptr);
  EXPECT_EQ(plugin.Log(),
            "OEM_BeginSession reason=4 inst=0 reserved=0 name=P session=0 saved=0\n"
            "OEM_InitUIData session=41 saved=0\n"
            "OEM_GetPropertyPages session=41 saved=0\n"
            "OEM_EndSession session=41 saved=0\n");
}

TEST_F(OemBridgeTest, PropertyPagesWithoutPagesEndTheSessionAtOnce) {
  PluginControl plugin = Install("P", "FULL");
  plugin.Answers("pages", "0");
  auto record = Record("P");
  void* pages = nullptr;
  int count = 0;
  EXPECT_EQ(OEMGetPropertyPages(record.get(), u"P", nullptr, 0, &pages, &count), 0);
  // With no pages no sheet will ever close, so nobody would call OEMEndSession later; the record
  // is given back inside the call.
  EXPECT_EQ(BYVAL(record->PluginRecord), nullptr);
  EXPECT_EQ(Count(plugin.Log(), "OEM_EndSession"), 1u);
}

TEST_F(OemBridgeTest, APluginWithoutSessionsIsNeverAskedToEndOne) {
  PluginControl plugin = Install("P", "NOBEGIN");
  auto record = Record("P");
  void* pages = nullptr;
  int count = 0;
  // Without an entry for opening a session the calls go ahead with session 0, while a plug-in
  // whose entry answers 0 is refused.
  EXPECT_EQ(OEMWriteCustData(record.get()), 1);
  EXPECT_EQ(OEMStartDoc(record.get(), u"doc"), 1);
  EXPECT_EQ(OEMEndDoc(record.get()), 1);
  EXPECT_EQ(OEMStartDoc(record.get(), u"doc"), 1);
  EXPECT_EQ(OEMAbortDoc(record.get()), 1);
  EXPECT_EQ(OEMDocumentEvent(nullptr, nullptr, 1, 0, nullptr, 744, record.get(), u"P"), 1);
  EXPECT_EQ(OEMDevInstall(record.get(), u"P", nullptr, nullptr), 1);
  EXPECT_EQ(OEMEndSession(record.get()), 1);
  // Sheets with pages keep the record until OEMEndSession; without pages
  // the record goes at once.
  plugin.Answers("pages", "1");
  EXPECT_EQ(OEMGetPropertyPages(record.get(), u"P", nullptr, 4, &pages, &count), 1);
  ASSERT_NE(pages, nullptr);
  FreeLockedBlock(pages);
  EXPECT_EQ(IsPluginRecord(BYVAL(record->PluginRecord)), 1);
  EXPECT_EQ(OEMEndSession(record.get()), 1);
  EXPECT_EQ(BYVAL(record->PluginRecord), nullptr);
  plugin.Answers("pages", "0");
  EXPECT_EQ(OEMGetPropertyPages(record.get(), u"P", nullptr, 4, &pages, &count), 0);
  EXPECT_EQ(BYVAL(record->PluginRecord), nullptr);

  const std::string log = plugin.Log();
  // Ending a session that was never opened would hand the plug-in a number it did not give out.
  EXPECT_EQ(Count(log, "OEM_EndSession"), 0u) << log;
  // Makes sure that the calls did reach the plug-in; otherwise the count of 0 above would prove
  // nothing.
  for (const char* entry : {"OEM_WriteCustData", "OEM_StartDoc", "OEM_EndDoc", "OEM_AbortDoc",
                            "OEM_DocumentEvent", "OEM_DevInstall", "OEM_GetPropertyPages"})
    EXPECT_NE(log.find(entry), std::string::npos) << entry;
  EXPECT_EQ(BYVAL(record->PluginSession), 0);
}

TEST_F(OemBridgeTest, EndSessionEndsOnlyAnOpenSession) {
  PluginControl plugin = Install("P", "FULL");
  auto record = Record("P");
  // Having nothing to end is a success as long as the plug-in is there; without one the answer is
  // 0.
  EXPECT_EQ(OEMEndSession(record.get()), 1) << "no session is open";
  plugin.Answers("OEM_BeginSession", "61");
  // The install leaves its session open, which gives the next call something to end.
  EXPECT_EQ(OEMDevInstall(record.get(), u"P", nullptr, nullptr), 1);
  EXPECT_EQ(OEMEndSession(record.get()), 1);
  EXPECT_EQ(BYVAL(record->PluginSession), 0);
  EXPECT_EQ(OEMEndSession(record.get()), 1) << "that session has ended";
  // Three calls of OEMEndSession, but one line for it: the number in the record is cleared after
  // the first real end.
  EXPECT_EQ(plugin.Log(),
            "OEM_BeginSession reason=3 inst=0 reserved=0 name=P session=0 saved=0\n"
            "OEM_DevInstall name=P zeros=1 session=61 saved=0\n"
            "OEM_EndSession session=61 saved=0\n");
}

TEST_F(OemBridgeTest, PropertyPageCountIsHeldToTheBlock) {
  PluginControl plugin = Install("P", "FULL");
  auto record = Record("P");
  void* pages = nullptr;
  int count = 0;
  plugin.Answers("pages", "2");
  // The plug-in hands over a block with 2 pages but reports 9. The count is cut to what the block
  // can hold, so that a caller does not read past it.
  plugin.Answers("pages.claimed", "9");
  EXPECT_EQ(OEMGetPropertyPages(record.get(), u"P", nullptr, 0, &pages, &count), 1);
  EXPECT_EQ(count, 2);
  FreeLockedBlock(pages);
  EXPECT_EQ(OEMEndSession(record.get()), 1);
  // Pages that are not a global block count as none: the sheets end at once.
  plugin.Answers("pages", "0");
  plugin.Answers("pages.claimed", "3");
  EXPECT_EQ(OEMGetPropertyPages(record.get(), u"P", nullptr, 0, &pages, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(pages, nullptr);
  EXPECT_EQ(BYVAL(record->PluginRecord), nullptr);
  // One end for the sheets with pages, through OEMEndSession, and one made by the failed call
  // itself.
  EXPECT_EQ(Count(plugin.Log(), "OEM_EndSession"), 2u);
}

TEST_F(OemBridgeTest, SheetCallsAreForwardedToThePluginsOwnFunctions) {
  PluginControl plugin = Install("P", "FULL");
  plugin.Answers("DrvDocumentPropertySheets", "7");
  // The front of the spooler's document property header, down to the printer name. The forwarder
  // reads that name to find the plug-in.
  struct {
    WORD cbSize, Reserved;
    HANDLE printer;
    const WCHAR* name;
  } header = {48, 0, nullptr, u"P"};
  // Follows the PROPSHEETUI_INFO of Windows. Its init member carries the address of the header, so
  // the forwarder can find the name when the second argument is 0.
  struct {
    WORD cbSize, Version, Flags, Reason;
    HANDLE sheet;
    void* callback;
    LONG_PTR init;
    ULONG_PTR userData, result;
  } info = {48, 0x100, 0, 0, nullptr, nullptr, reinterpret_cast<LONG_PTR>(&header), 0, 0};
  EXPECT_EQ(OEMDocPropSheets(&info, 0), 7);  // INIT
  info.Reason = 2;                           // DESTROY
  EXPECT_EQ(OEMDocPropSheets(&info, 0), 7);
  // Without an info block the second argument is the header itself; both ways have to lead to the
  // same printer.
  EXPECT_EQ(OEMDocPropSheets(nullptr, reinterpret_cast<LONG_PTR>(&header)), 7);
  EXPECT_EQ(OEMDevPropSheets(nullptr, reinterpret_cast<LONG_PTR>(&header)), 1);
  EXPECT_EQ(plugin.Log(),
            "DrvDocumentPropertySheets info=1 param=0\n"
            "DrvDocumentPropertySheets info=1 param=0\n"
            "DrvDocumentPropertySheets info=0 param=1\n"
            "DrvDevicePropertySheets info=0 param=1\n");
  header.name = nullptr;
  // Without a name there is no plug-in to find, and the answer is the -1 of a missing plug-in.
  EXPECT_EQ(OEMDocPropSheets(nullptr, reinterpret_cast<LONG_PTR>(&header)), -1);
}

// A property sheet as the forwarders see it: its info block (the same one
// for every call of the sheet) and the property header it points to.
struct ForwardedSheet {
  struct {
    WORD cbSize, Reserved;
    HANDLE printer;
    const WCHAR* name;
  } header;
  struct {
    WORD cbSize, Version, Flags, Reason;
    HANDLE sheet;
    void* callback;
    LONG_PTR init;
    ULONG_PTR userData, result;
  } info;

  // The info block points at the header of the same object, so one object carries everything a
  // sheet's calls need.
  explicit ForwardedSheet(const WCHAR* printer)
      : header{48, 0, nullptr, printer},
        info{48, 0x100, 0, 0, nullptr, nullptr, reinterpret_cast<LONG_PTR>(&header), 0, 0} {}
  // A copy would still point at the header of the original, and its info block would have another
  // address and pass for another sheet.
  ForwardedSheet(const ForwardedSheet&) = delete;
  ForwardedSheet& operator=(const ForwardedSheet&) = delete;
  // Only the reason changes between calls. The address of the info block stays the same, by which
  // the calls of one sheet can be recognised.
  LONG Call(LONG (*forwarder)(void*, LONG_PTR), WORD reason) {
    info.Reason = reason;
    return forwarder(&info, 0);
  }
};

// GetModuleHandleW takes no reference, so asking does not keep the module loaded.
bool Loaded(const std::u16string& path) {
  return GetModuleHandleW(path.c_str()) != nullptr;
}

// The reasons a property sheet is called for, in the order of its life: created, asked for its
// title, destroyed.
constexpr WORD kInit = 0, kInfoHeader = 1, kDestroy = 2;
// Both forwarders keep references for open sheets, so the tests below run the same steps through
// each.
const struct {
  const char* name;
  LONG (*forwarder)(void*, LONG_PTR);
} kForwarders[] = {{"document", OEMDocPropSheets}, {"device", OEMDevPropSheets}};

TEST_F(OemBridgeTest, ASheetOfAnotherPrinterLeavesAnOpenSheetsPluginLoaded) {
  // The test keeps no reference on either plug-in, so whatever is loaded later is held by the
  // bridge.
  const std::u16string first = InstallUnheld("P", "MODEL");
  const std::u16string second = InstallUnheld("Q", "OTHER");
  for (const auto& kind : kForwarders) {
    SCOPED_TRACE(kind.name);
    ForwardedSheet p(u"P"), q(u"Q");
    // The first call of a sheet loads the plug-in and takes a reference that lasts until the
    // destroy call.
    ASSERT_EQ(p.Call(kind.forwarder, kInit), 1);
    ASSERT_TRUE(Loaded(first));
    // A bridge that remembered only one open sheet would drop P's plug-in here, while code of it
    // is still in use by P's sheet.
    ASSERT_EQ(q.Call(kind.forwarder, kInit), 1);
    EXPECT_TRUE(Loaded(first)) << "P's sheet is still open";
    EXPECT_TRUE(Loaded(second));
    // Each sheet's later calls reach its own plug-in and leave the other's.
    EXPECT_EQ(p.Call(kind.forwarder, kInfoHeader), 1);
    EXPECT_TRUE(Loaded(second));
    EXPECT_EQ(q.Call(kind.forwarder, kInfoHeader), 1);
    EXPECT_TRUE(Loaded(first));
    EXPECT_EQ(p.Call(kind.forwarder, kDestroy), 1);
    EXPECT_FALSE(Loaded(first)) << "the last reference to P's plug-in is gone";
    EXPECT_TRUE(Loaded(second));
    EXPECT_EQ(q.Call(kind.forwarder, kDestroy), 1);
    // Nothing is loaded at the end of a round, so the second forwarder starts from the same state.
    EXPECT_FALSE(Loaded(second));
  }
}

TEST_F(OemBridgeTest, TwoSheetsOfOnePrinterEachGiveTheirReferenceBack) {
  const std::u16string plugin = InstallUnheld("P", "MODEL");
  for (const auto& kind : kForwarders) {
    // Both orders are tried, since a bridge that kept its sheets as a stack would pass only when
    // the last one opened closes first.
    for (bool firstClosesFirst : {true, false}) {
      SCOPED_TRACE(std::string(kind.name) + (firstClosesFirst ? ", first" : ", last") +
                   " opened closes first");
      ForwardedSheet a(u"P"), b(u"P");
      // Two sheets share one module and hold one reference each. The module has to outlast the
      // first destroy and go with the second.
      ASSERT_EQ(a.Call(kind.forwarder, kInit), 1);
      ASSERT_EQ(b.Call(kind.forwarder, kInit), 1);
      ForwardedSheet& early = firstClosesFirst ? a : b;
      ForwardedSheet& late = firstClosesFirst ? b : a;
      EXPECT_EQ(early.Call(kind.forwarder, kDestroy), 1);
      EXPECT_TRUE(Loaded(plugin)) << "the other sheet is still open";
      // The remaining sheet still works, so the other one gave back its own reference and not this
      // one's.
      EXPECT_EQ(late.Call(kind.forwarder, kInfoHeader), 1);
      EXPECT_EQ(late.Call(kind.forwarder, kDestroy), 1);
      EXPECT_FALSE(Loaded(plugin)) << "no reference is left behind";
    }
  }
}

// ---- document events ----

TEST_F(OemBridgeTest, DocumentEventOpensASessionAroundARecordsEvent) {
  PluginControl plugin = Install("P", "FULL");
  plugin.Answers("OEM_BeginSession", "51");
  auto record = Record("P");
  // Create-DC pre event: the record being handed out is the output.
  EXPECT_EQ(OEMDocumentEvent(nullptr, nullptr, 1, 16, nullptr, 744, record.get(), u"P"), 1);
  EXPECT_EQ(BYVAL(record->PluginRecord), nullptr);
  EXPECT_EQ(BYVAL(record->PluginSession), 0);
  // Any other escape goes by the printer name, without a session.
  plugin.Answers("OEM_DocumentEvent", "65535");
  // 65535 is read as a signed 16-bit number, giving -1. The log shows no session around this
  // event.
  EXPECT_EQ(OEMDocumentEvent(nullptr, nullptr, 5, 0, nullptr, 0, nullptr, u"P"), -1);
  // With neither a record nor a name no plug-in can be found; the answer is 0 and nothing is
  // logged.
  EXPECT_EQ(OEMDocumentEvent(nullptr, nullptr, 5, 0, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(plugin.Log(),
            "OEM_BeginSession reason=2 inst=1 reserved=0 name=P session=0 saved=0\n"
            "OEM_DocumentEvent escape=1 in=16 out=744\n"
            "OEM_EndSession session=51 saved=0\n"
            "OEM_DocumentEvent escape=5 in=0 out=0\n");
}

// ---- watermarks ----

TEST_F(OemBridgeTest, OldWatermarkEntryReportsNoWeight) {
  PluginControl plugin = Install("P", "OLD");
  auto record = Record("P");
  // Room for 50 and 32 characters and a terminator each.
  WCHAR text[51], face[33];
  // Weight and style start with values that are not expected back, so the -1 and the 0 must have
  // been written by the call.
  int flags = 0, weight = 400, size = 0, angle = 0, red = 0, green = 0, blue = 0, x = 0, y = 0,
      style = 9;
  EXPECT_EQ(OEMGetWmarkParams(record.get(), 3, text, face, &flags, &weight, &size, &angle, &red,
                              &green, &blue, &x, &y, &style),
            1);
  // The older entry has no weight or style to give: -1 marks the weight as unknown and the style
  // becomes 0.
  EXPECT_EQ(weight, -1);
  EXPECT_EQ(flags, 2);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(angle, 900);
  EXPECT_EQ(blue, 3);
  EXPECT_EQ(y, 8);
  EXPECT_EQ(style, 0);
  EXPECT_EQ(std::u16string(text), u"W");
  EXPECT_EQ(plugin.Log(), "OEM_GetWmarkParams number=3 session=0 saved=0\n");
  // Watermark number 0 and a missing record are turned away before the plug-in is called, as the
  // single log line at the end confirms.
  EXPECT_EQ(OEMGetWmarkParams(record.get(), 0, text, face, &flags, &weight, &size, &angle, &red,
                              &green, &blue, &x, &y, &style),
            0);
  EXPECT_EQ(OEMGetWmarkParams(nullptr, 3, text, face, &flags, &weight, &size, &angle, &red,
                              &green, &blue, &x, &y, &style),
            0);
  EXPECT_EQ(Count(plugin.Log(), "\n"), 1u);
}

TEST_F(OemBridgeTest, ExtendedWatermarkEntryTextsStayTerminated) {
  Install("P", "FULL");
  auto record = Record("P");
  WCHAR text[51], face[33];
  int flags = 0, weight = 0, size = 0, angle = 0, red = 0, green = 0, blue = 0, x = 0, y = 0,
      style = 0;
  EXPECT_EQ(OEMGetWmarkParams(record.get(), 1, text, face, &flags, &weight, &size, &angle, &red,
                              &green, &blue, &x, &y, &style),
            1);
  EXPECT_EQ(weight, 700);
  EXPECT_EQ(style, 1);
  // The plug-in's text takes all 50 places and its face name all 32; the last element of each
  // buffer is left for the terminator.
  EXPECT_EQ(std::u16string(text), std::u16string(50, u'T'));
  EXPECT_EQ(std::u16string(face), std::u16string(32, u'F'));
}

// ---- other record calls ----

TEST_F(OemBridgeTest, DevCapsPassesTheCapabilityInSixteenBits) {
  PluginControl plugin = Install("P", "FULL");
  auto record = Record("P");
  plugin.Answers("OEM_DevCaps", "12");
  int handled = 5;
  // 0x10003 is cut to its low 16 bits, so the plug-in is asked for capability 3.
  EXPECT_EQ(OEMDevCaps(nullptr, u"P", 0x10003, nullptr, record.get(), &handled), 12);
  EXPECT_EQ(handled, 1);
  // Without a place for the handled flag the caller could not tell an answer from a refusal, so
  // nothing is asked.
  EXPECT_EQ(OEMDevCaps(nullptr, u"P", 3, nullptr, record.get(), nullptr), -1);
  handled = 5;
  EXPECT_EQ(OEMDevCaps(nullptr, u"P", 3, nullptr, nullptr, &handled), -1);
  // The flag is set to 0 even when the record is missing; the 5 put there before must not survive.
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(plugin.Log(), "OEM_DevCaps cap=3 device=P session=0 saved=0\n");
}

TEST_F(OemBridgeTest, DeleteAndSmallCallsPassTheirArguments) {
  PluginControl plugin = Install("P", "FULL");
  auto record = Record("P");
  plugin.Answers("OEM_GetIPPInfo", "4");
  int page = 0, tray = 0, option = 0, count = 0;
  EXPECT_EQ(OEMGetIPPInfo(record.get(), 2, &page, &tray, &option, &count), 4);
  // Filled in by the plug-in through the caller's pointer, beside the answer itself.
  EXPECT_EQ(page, 3);
  EXPECT_EQ(OEMBidiGetPrinterData(record.get(), 6), 1);
  // Goes by the printer name alone, since a printer being deleted has no settings record here; the
  // log line therefore shows no session.
  EXPECT_EQ(OEMDevDelete(u"P", 4, 8, 9), 1);
  EXPECT_EQ(plugin.Log(),
            "OEM_GetIPPInfo enum=2 session=0 saved=0\n"
            "OEM_BidiGetPrinterData value=6 session=0 saved=0\n"
            "OEM_DevDelete name=P event=4 flags=8 value=9\n");
}

TEST_F(OemBridgeTest, EnableAndDisableOwnARecord) {
  Install("P", "FULL");
  OemPluginRecord* record = nullptr;
  // The caller owns the record handed out and gives it back through OEMDisable.
  EXPECT_EQ(OEMEnable(u"P", &record), 1);
  EXPECT_EQ(IsPluginRecord(record), 1);
  // OEMDisable sets the caller's pointer to null, so a copy is needed to ask whether the record is
  // really gone.
  OemPluginRecord* kept = record;
  EXPECT_EQ(OEMDisable(&record), 1);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(IsPluginRecord(kept), 0);
  // The pointer is null now; a second disable answers 0 and frees nothing.
  EXPECT_EQ(OEMDisable(&record), 0);
  EXPECT_EQ(OEMEnable(u"P", nullptr), 0);
}

TEST_F(OemBridgeTest, CachedRecordsServeOnlyTheirOwnPrinter) {
  Install("P", "FULL");
  Install("Q", "FULL", "OTHER");
  OemPluginRecord* first = GetPluginRecord(nullptr, u"P");
  ASSERT_NE(first, nullptr);
  // A kept record of the same printer is reused and gains a reference, so each acquire needs its
  // own release.
  EXPECT_EQ(AcquirePluginRecord(nullptr, u"P", first), first);
  EXPECT_EQ(BYVAL(first->RefCount), 2);
  // The kept record belongs to P, so it is freed in spite of its two references and a new one is
  // made for Q. Any other copy of the old pointer is stale from here on.
  OemPluginRecord* other = AcquirePluginRecord(nullptr, u"Q", first);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(IsPluginRecord(first), 0) << "released with force";
  EXPECT_EQ(IsPluginRecord(other), 1);
  // A record the bridge did not make is neither used nor freed.
  OemPluginRecord forged{};
  forged.Size = OemPluginRecordSize;
  forged.Version = OemPluginRecordVersion;
  forged.Module = other->Module;
  forged.PrinterName = const_cast<WCHAR*>(u"Q");
  EXPECT_EQ(IsPluginRecord(&forged), 0);
  // Must do nothing even with force: the structure lies on the stack, and its module belongs to
  // the record beside it.
  ReleasePluginRecord(&forged, 1);
  OemPluginRecord* fresh = AcquirePluginRecord(nullptr, u"Q", &forged);
  EXPECT_NE(fresh, &forged);
  ReleasePluginRecord(fresh, 0);
  ReleasePluginRecord(other, 0);
  EXPECT_EQ(IsPluginRecord(other), 0);
}

TEST_F(OemBridgeTest, SettingsPrinterNamePrefersTheLongName) {
  auto record = Record("Short");
  WCHAR name[MAX_PATH + 1];
  // The answer is the length without the terminator. It comes from the device name, as no long
  // name is set.
  EXPECT_EQ(GetSettingsPrinterName(record.get(), name, MAX_PATH + 1), 5u);
  EXPECT_EQ(std::u16string(name), u"Short");
  // The 32 characters of the field are all used, so reading has to stop at its end.
  for (WCHAR& c : record->Public.dmDeviceName) c = u'D';  // full, no terminator
  EXPECT_EQ(GetSettingsPrinterName(record.get(), name, MAX_PATH + 1), 32u);
  WCHAR longName[] = u"A printer name longer than thirty characters";
  record->LongPrinterName = longName;
  // The device name is still filled with D here, so this also shows that the long name comes
  // first.
  EXPECT_EQ(std::u16string(name, GetSettingsPrinterName(record.get(), name, MAX_PATH + 1)),
            std::u16string(longName));
  EXPECT_EQ(GetSettingsPrinterName(nullptr, name, 5), 0u);
}

TEST_F(OemBridgeTest, ANameThatDoesNotFitIsNeverCutIntoAnother) {
  auto record = Record("Short");
  WCHAR name[MAX_PATH + 1];
  const std::u16string text = u"A printer name longer than thirty characters";  // 44
  std::u16string longName = text;
  record->LongPrinterName = longName.data();
  const struct {
    size_t capacity;
    // The name has 44 characters and needs 45 places with its terminator. At 44 the answer is 0
    // and the buffer an empty string, not the first 43 characters.
    size_t answer;
  } cases[] = {{45, 44}, {44, 0}, {5, 0}, {1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    // Filler without a zero in it, so the empty string of the failing cases must come from the
    // call.
    std::fill(std::begin(name), std::end(name), u'#');
    EXPECT_EQ(GetSettingsPrinterName(record.get(), name, c.capacity), c.answer);
    EXPECT_EQ(std::u16string(name), c.answer == 0 ? u"" : text);
  }
  record->LongPrinterName = nullptr;
  for (WCHAR& c : record->Public.dmDeviceName) c = u'D';  // full, no terminator
  // The same rule for the short name: 32 characters need 33 places.
  EXPECT_EQ(GetSettingsPrinterName(record.get(), name, 33), 32u);
  EXPECT_EQ(GetSettingsPrinterName(record.get(), name, 32), 0u);

  // A name longer than the bridge's room fails every call instead of being
  // cut; the spooler takes names of 220 characters at most, so a printer of
  // that length stands for the one a cut could name.
  const std::string prefix(220, 'p');
  PluginControl plugin = Install(prefix.c_str(), "FULL");
  auto cut = Record("x");
  // 220 + 260 = 480 characters, starting with the full name of the installed printer. Cut at the
  // right place it would name that printer and reach its plug-in.
  std::u16string longer = Wide(prefix + std::string(MAX_PATH, 'q'));
  cut->LongPrinterName = longer.data();
  EXPECT_EQ(AcquirePluginRecord(cut.get(), nullptr, nullptr), nullptr);
  EXPECT_EQ(OEMWriteCustData(cut.get()), 0);
  EXPECT_EQ(OEMGetConfig(cut.get(), 0), 0);
  EXPECT_EQ(OEMStartDoc(cut.get(), nullptr), 0);
  EXPECT_EQ(BYVAL(cut->PluginRecord), nullptr);
  // An empty log shows that none of the calls above reached the plug-in of the printer with the
  // shorter name.
  EXPECT_EQ(plugin.Log(), "");
  // The printer's own name, exactly, still serves.
  auto own = Record("x");
  std::u16string exact = Wide(prefix);
  own->LongPrinterName = exact.data();
  EXPECT_EQ(OEMWriteCustData(own.get()), 1);
  EXPECT_NE(plugin.Log().find("OEM_WriteCustData"), std::string::npos);
}

// ---- without a plug-in, and with a plug-in that has no entries ----

TEST_F(OemBridgeTest, WithoutAPluginEveryExportAnswersItsDefault) {
  Install("P", nullptr);
  auto record = Record("P");
  DriverDevmode* r = record.get();
  int handled = 7;
  void* pages = nullptr;
  int count = 0;
  WCHAR text[51], face[33];
  int v[10] = {};
  OemPluginRecord* plugin = nullptr;
  const struct {
    const char* name;
    long long answer;
    long long expected;
  } cases[] = {
      {"OEMTotalDevmodeSize", OEMTotalDevmodeSize(u"P", nullptr), 0},
      {"OEMGetCustDataSize", OEMGetCustDataSize(u"P"), -1},
      {"OEMGetCustDataSizeEx", OEMGetCustDataSizeEx(u"P", nullptr), -1},
      {"OEMInitCustData", OEMInitCustData(r), 0},
      {"OEMReadCustData", OEMReadCustData(r), 0},
      {"OEMWriteCustData", OEMWriteCustData(r), 0},
      {"OEMUpdateCustData", OEMUpdateCustData(r, 1), 0},
      {"OEMReadFontSubs", OEMReadFontSubs(r, nullptr), -1},
      {"OEMWriteFontSubs", OEMWriteFontSubs(r, nullptr), -1},
      {"OEMDevCaps", OEMDevCaps(nullptr, u"P", 1, nullptr, r, &handled), -1},
      {"OEMDevInstall", OEMDevInstall(r, u"P", nullptr, nullptr), 0},
      {"OEMGetPropertyPages", OEMGetPropertyPages(r, u"P", nullptr, 0, &pages, &count), 0},
      {"OEMBidiGetPrinterData", OEMBidiGetPrinterData(r, 0), 0},
      {"OEMGetConfig", OEMGetConfig(r, 0), 0},
      {"OEMGetConfigEx", OEMGetConfigEx(r, 0), 0},
      {"OEMPJLCustJobHeader", OEMPJLCustJobHeader(r), 0},
      {"OEMPDLCustJobHeader", OEMPDLCustJobHeader(r), 0},
      {"OEMPDLCustPageHeader", OEMPDLCustPageHeader(r), 0},
      {"OEMPJLCustJobFooter", OEMPJLCustJobFooter(r), 0},
      {"OEMStartDoc", OEMStartDoc(r, nullptr), 0},
      {"OEMEndDoc", OEMEndDoc(r), 0},
      {"OEMAbortDoc", OEMAbortDoc(r), 0},
      {"OEMQuorbixUI", OEMQuorbixUI(u"P"), 0},
      {"OEMDocPropSheets", OEMDocPropSheets(nullptr, 0), -1},
      {"OEMDevPropSheets", OEMDevPropSheets(nullptr, 0), -1},
      {"OEMGetWmarkParams", OEMGetWmarkParams(r, 1, text, face, &v[0], &v[1], &v[2], &v[3], &v[4],
                                              &v[5], &v[6], &v[7], &v[8], &v[9]),
       0},
      {"OEMGetIPPInfo", OEMGetIPPInfo(r, 0, nullptr, nullptr, nullptr, nullptr), 0},
      {"OEMGetDiskFontList", OEMGetDiskFontList(r, nullptr), 0},
      {"OEMEnable", OEMEnable(u"P", &plugin), 0},
      {"OEMDisable", OEMDisable(&plugin), 0},
      {"OEMDocumentEvent", OEMDocumentEvent(nullptr, nullptr, 1, 0, nullptr, 0, r, u"P"), 0},
      {"OEMDevDelete", OEMDevDelete(u"P", 4, 0, 0), 0},
      {"OEMSetQZVList", OEMSetQZVList(r, nullptr), 1},
      {"OEMEndSession", OEMEndSession(r), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.answer, c.expected) << c.name;
  // The 7 set before the calls is gone, so the flag is written even with no plug-in to ask.
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(BYVAL(r->DescriptionHandle), nullptr) << "no description is loaded";
  EXPECT_EQ(BYVAL(r->PluginRecord), nullptr);
}

// A plug-in that is there but lacks an entry is not the same as no plug-in: initialising, reading,
// writing, installing and the document calls now succeed with 1, and the size is 0 where it was
// -1.
TEST_F(OemBridgeTest, MissingEntriesAnswerTheirDefaults) {
  PluginControl plugin = Install("P", "BARE");
  auto record = Record("P");
  DriverDevmode* r = record.get();
  int handled = 0;
  const struct {
    const char* name;
    long long answer;
    long long expected;
  } cases[] = {
      {"OEMGetCustDataSize", OEMGetCustDataSize(u"P"), 0},
      {"OEMInitCustData", OEMInitCustData(r), 1},
      {"OEMReadCustData", OEMReadCustData(r), 1},
      {"OEMWriteCustData", OEMWriteCustData(r), 1},
      {"OEMUpdateCustData", OEMUpdateCustData(r, 1), 0},
      {"OEMDevCaps", OEMDevCaps(nullptr, u"P", 1, nullptr, r, &handled), -1},
      {"OEMDevInstall", OEMDevInstall(r, u"P", nullptr, nullptr), 1},
      {"OEMBidiGetPrinterData", OEMBidiGetPrinterData(r, 0), 0},
      {"OEMPJLCustJobHeader", OEMPJLCustJobHeader(r), 0},
      {"OEMStartDoc", OEMStartDoc(r, nullptr), 1},
      {"OEMEndDoc", OEMEndDoc(r), 1},
      {"OEMQuorbixUI", OEMQuorbixUI(u"P"), 0},
      {"OEMDocumentEvent", OEMDocumentEvent(nullptr, nullptr, 1, 0, nullptr, 0, r, u"P"), 0},
      {"OEMDevDelete", OEMDevDelete(u"P", 4, 0, 0), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.answer, c.expected) << c.name;
  EXPECT_EQ(plugin.Log(), "");
  // The start and end of the document balance, even though the plug-in had neither entry.
  EXPECT_EQ(BYVAL(r->PluginRecord), nullptr);
}

// ---- the older header hooks ----

TEST_F(OemBridgeTest, LegacyHeaderStreamsThroughPdlDeviceWrite) {
  PluginControl plugin = Install("P", "OLD");
  auto record = Record("P");
  record->HeaderHookValue = 0x55;
  // Bound by hand, because this printer's description names no writer module.
  ASSERT_NE(BindPdlWriterModule(u"MODEL.DLL"), nullptr);
  // The older hook is called again and again with a buffer of 1024 bytes: 5 bytes, a refusal that
  // is tried again, 3 bytes, and 0 for the end. The answer is 5 + 3 = 8.
  plugin.Answers("OEMPJLCustJobHeader", "5,-1,3,0");
  EXPECT_EQ(OEMPJLCustJobHeader(record.get()), 8);
  const std::string log = plugin.Log();
  EXPECT_EQ(Count(log, "OEMPJLCustJobHeader cap=1024 hook=85"), 4u) << log;
  EXPECT_NE(log.find("PDLDeviceWrite bytes=aaaaa\n"), std::string::npos) << log;
  // The letter goes by the number of the call, so c is the third: the refused second call sent
  // nothing.
  EXPECT_NE(log.find("PDLDeviceWrite bytes=ccc\n"), std::string::npos) << log;
  EXPECT_EQ(Count(log, "PDLDeviceWrite"), 2u);
  // The writer module is unloaded afterwards.
  const BYTE byte = 'x';
  // A later job has to find its own writer, so no module stays bound once the header is through.
  EXPECT_EQ(WriteThroughPdlWriter(record.get(), &byte, 1), 0);
}

TEST_F(OemBridgeTest, LegacyHeaderChunksNeverExceedTheBuffer) {
  PluginControl plugin = Install("P", "OLD");
  auto record = Record("P");
  ASSERT_NE(BindPdlWriterModule(u"MODEL.DLL"), nullptr);
  // 2000 is cut to the 1024 bytes the buffer has. 65536 has only zeros in its low 16 bits and adds
  // nothing; taken as a full count it would have sent a second chunk.
  plugin.Answers("OEMPCLCustPageHeader", "2000,65536,0");
  EXPECT_EQ(OEMPDLCustPageHeader(record.get()), 1024);
  EXPECT_NE(plugin.Log().find("PDLDeviceWrite bytes=" + std::string(1024, 'a') + "\n"),
            std::string::npos);
  EXPECT_EQ(Count(plugin.Log(), "PDLDeviceWrite"), 1u);
}

TEST_F(OemBridgeTest, LegacyHeaderGivesUpAfterTooManyRefusals) {
  PluginControl plugin = Install("P", "OLD");
  auto record = Record("P");
  plugin.Answers("OEMPJLCustJobFooter", "-1");
  EXPECT_EQ(OEMPJLCustJobFooter(record.get()), 0);
  // A refusal is normally tried again, so a plug-in that always refuses would loop for ever
  // without this limit.
  EXPECT_EQ(Count(plugin.Log(), "OEMPJLCustJobFooter"),
            static_cast<size_t>(kLegacyHeaderMaxRefusals));
}

TEST_F(OemBridgeTest, LegacyHeaderWithoutWriterDropsTheBytes) {
  PluginControl plugin = Install("P", "OLD");
  auto record = Record("P");
  plugin.Answers("OEMPCLCustJobHeader", "4,0");
  // No description names a writer module: the bytes go nowhere.
  EXPECT_EQ(OEMPDLCustJobHeader(record.get()), 4);
  EXPECT_EQ(Count(plugin.Log(), "PDLDeviceWrite"), 0u);
}

TEST_F(OemBridgeTest, WriterModuleNameOutsideTheDriverDirectoryIsRefused) {
  Install("P", "OLD");
  // Two of these lead to the module just installed and are refused all the same: a writer is named
  // by its bare file name, and the search supplies the folder.
  for (const char16_t* name : {u"../3/MODEL.DLL", u"3/MODEL.DLL", u"/tmp/MODEL.DLL", u""})
    EXPECT_EQ(BindPdlWriterModule(name), nullptr);
  EXPECT_EQ(BindPdlWriterModule(u"MISSING.DLL"), nullptr);
  // A module without PDLDeviceWrite is not kept.
  std::ofstream(driverDir_ + "/3/NOTADLL.DLL") << "not a module";
  // The file is found but does not load, and as no other folder has that name nothing is bound.
  EXPECT_EQ(BindPdlWriterModule(u"NOTADLL.DLL"), nullptr);
}

TEST_F(OemBridgeTest, CurrentHeaderEntryGetsTheHookValueAndData) {
  PluginControl plugin = Install("P", "FULL");
  auto record = Record("P");
  record->HeaderHookValue = 3;
  BYTE data[4] = {};
  record->PluginData = data;
  plugin.Answers("OEM_PDLCustJobHeader", "17");
  // The current entry does its own output and is called once. Its answer is passed on as it is,
  // without the loop of the older hooks.
  EXPECT_EQ(OEMPDLCustJobHeader(record.get()), 17);
  EXPECT_EQ(plugin.Log(), "OEM_PDLCustJobHeader hook=3 data=1 session=0 saved=0\n");
}

// ---- the description through the plug-in ----

TEST_F(OemBridgeTest, GetConfigLoadsTheDescriptionAndAsksThePlugin) {
  PluginControl plugin = InstallSample("FULL");
  auto record = Record("Sample");
  // The description is loaded through the printer handle, so the record needs an open one before
  // the call.
  record->PrinterHandle = printer_;
  plugin.Answers("OEM_GetConfig", "1,0");
  EXPECT_EQ(OEMGetConfig(record.get(), 0), 1);
  // The record is given the description block of the process, not one of its own.
  EXPECT_EQ(BYVAL(record->DescriptionHandle), ProcessDescriptionBlock());
  EXPECT_NE(LastDescriptionSource(), DescriptionSource::None);
  // The description is loaded by now, so this 0 can come only from the second answer of the
  // plug-in.
  EXPECT_EQ(OEMGetConfig(record.get(), 0), 0) << "the plug-in's answer decides";
  EXPECT_EQ(Count(plugin.Log(), "OEM_GetConfig value=0"), 2u);
}

TEST_F(OemBridgeTest, FailedLoadIsNotReportedAsLoaded) {
  // The description includes a file that does not exist, which makes the load fail although the
  // plug-in is in place.
  PluginControl plugin = Install("Broken", "FULL", "BROKEN", {}, "*PDD-KVN: 1.0\n*Include: NONE.PDD\n");
  auto record = Record("Broken");
  ASSERT_TRUE(OpenPrinterW(u"Broken", &printer_, nullptr));
  record->PrinterHandle = printer_;
  EXPECT_EQ(OEMGetConfig(record.get(), 0), 0);
  // The plug-in is asked only after a successful load, so it cannot turn a failed one into a
  // success.
  EXPECT_EQ(Count(plugin.Log(), "OEM_GetConfig"), 0u);
}

TEST_F(OemBridgeTest, LegacyHeaderFindsItsWriterThroughTheDescription) {
  PluginControl plugin = InstallSample("OLD");
  auto record = Record("Sample");
  // No writer is bound by the test. The header call loads the description through this handle,
  // takes MODEL.DLL from its PlugIn line and sends the 6 bytes there.
  record->PrinterHandle = printer_;
  plugin.Answers("OEMPJLCustJobHeader", "6,0");
  EXPECT_EQ(OEMPJLCustJobHeader(record.get()), 6);
  EXPECT_NE(plugin.Log().find("PDLDeviceWrite bytes=aaaaaa\n"), std::string::npos) << plugin.Log();
}

}  // namespace
