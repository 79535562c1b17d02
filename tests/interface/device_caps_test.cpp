/*
 * Asks the driver for its device capabilities and compares the answers with the sample model and
 * the stored settings. A call without an output buffer returns a value or a count; a call with one
 * also fills a list, and guard bytes behind the buffer reveal a write past its end. The tests
 * change the stored record or pass a caller's record to show which settings an answer depends on.
 * The last fixture adds a printer with a scriptable plug-in, which may answer before the driver
 * does.
 */
#include "interface/caps/device_caps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interface/caps/model_lists.h"
#include "interface/support/sample_record.h"
#include "lifecycle/support/process_description.h"
#include "support/spooler_fixture.h"
#include "winplat/host.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace {

namespace fs = std::filesystem;
using ifacetest::Dm;
using ifacetest::SampleRecord;
using ifacetest::StoreRecord;

constexpr WCHAR kPrinter[] = u"Caps Printer";
// The answer for a capability that is not supported or a query that fails; the call returns -1,
// seen here as a DWORD.
constexpr DWORD kMinus1 = 0xFFFFFFFFu;
constexpr BYTE kGuard = 0xA5;
constexpr size_t kGuardBytes = 32;

// The sample model as the process description, numbered by position: A4
// (the default) first, the custom page size 256, its alias UserDefined 257,
// then the custom print and cover sizes.
constexpr WORD kPaperIds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 257, 256, 14, 15};
// Must equal the number of entries in kPaperIds, since the buffers and the expected counts are
// sized by it.
constexpr int kPapers = 15;
// The number by position in this model's list, not the Windows constant for A4, which is 9.
constexpr WORD kA4 = 1;

// Converts character by character without a code page, which is right for the plain ASCII names
// and paths used here.
std::u16string Wide(const std::string& text) { return {text.begin(), text.end()}; }
std::string Narrow(const std::u16string& text) { return {text.begin(), text.end()}; }

// An output buffer of `bytes` with guard bytes behind it.
struct Output {
  // The whole block, not only the guard, starts with the guard value, so a byte the driver leaves
  // alone can also be recognised inside the buffer.
  explicit Output(size_t bytes) : size(bytes), data(bytes + kGuardBytes, kGuard) {}
  void* get() { return data.data(); }
  bool GuardIntact() const {
    for (size_t i = size; i < data.size(); ++i)
      if (data[i] != kGuard) return false;
    return true;
  }
  template <typename T>
  std::vector<T> As() const {
    // Copies the bytes into typed storage instead of casting the pointer, so neither alignment nor
    // aliasing matters. The guard bytes are left out, because the count comes from size.
    std::vector<T> out(size / sizeof(T));
    std::memcpy(out.data(), data.data(), out.size() * sizeof(T));
    return out;
  }
  // Name slot i of `chars` characters, up to its first zero.
  std::u16string Name(size_t i, size_t chars) const {
    std::u16string text(chars, u'\0');
    std::memcpy(text.data(), data.data() + i * chars * sizeof(WCHAR), chars * sizeof(WCHAR));
    // A name that fills its slot has no zero; find then returns npos and substr gives back all the
    // characters.
    return text.substr(0, text.find(u'\0'));
  }
  size_t size;
  std::vector<BYTE> data;
};

// Sets up a spooler state, a compiled description and one open printer with a valid stored record.
// The record is also kept in stored_, so that a test can alter it and store it again.
class DeviceCaps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    ASSERT_TRUE(description_.compiled());
    ASSERT_TRUE(AddTestPrinter(kPrinter, u"SO6000.PDD", 3, u"LPT1:", u"Sample Driver"));
    ASSERT_TRUE(OpenTestPrinter(kPrinter, &printer_));
    stored_ = SampleRecord(kPrinter, kA4);
    ASSERT_TRUE(StoreRecord(printer_, stored_));
  }
  void TearDown() override {
    // TearDown runs even when an assertion stops SetUp early, so the handle may still be null.
    if (printer_ != nullptr) ClosePrinter(printer_);
  }
  DWORD Caps(WORD capability, void* output = nullptr, DEVMODEW* devmode = nullptr) {
    return DrvDeviceCapabilities(printer_, kPrinter, capability, output, devmode);
  }
  // Edits the kept record, renews its checksums and stores it, in that order; the sums have to
  // cover the edited bytes. Changes add up within a test, because stored_ keeps them.
  void Restore(void (*change)(DriverDevmode*)) {
    change(Dm(stored_));
    UpdateDevmodeChecksums(Dm(stored_));
    ASSERT_TRUE(StoreRecord(printer_, stored_));
  }

  // Declared first and therefore destroyed last, after the description that is set up on top of
  // it.
  TempSpoolerState state_;
  desctest::ProcessDescription description_;
  HANDLE printer_ = nullptr;
  std::vector<BYTE> stored_;
};

TEST_F(DeviceCaps, ValuesFromTheSettingsAndTheModel) {
  // No output is passed, so list capabilities answer with their number of entries. DC_EXTRA is
  // 524, the driver's part alone, because this printer has no plug-in to add bytes.
  const struct {
    WORD capability;
    DWORD answer;
  } cases[] = {
      {DC_FIELDS, DM_ORIENTATION | DM_COPIES | DM_COLOR | DM_TTOPTION | DM_PAPERSIZE |
                      DM_DEFAULTSOURCE | DM_FORMNAME | DM_YRESOLUTION | DM_DUPLEX | DM_COLLATE |
                      DM_NUP},
      {DC_DUPLEX, 1},
      {DC_SIZE, 220},
      {DC_EXTRA, 524},
      {DC_VERSION, 0x401},
      {DC_DRIVER, 0x051F},
      {DC_TRUETYPE, 6},
      {DC_ORIENTATION, 90},
      {DC_COPIES, 9999},
      {DC_COLLATE, 1},
      {DC_PERSONALITY, kMinus1},
      {DC_PRINTRATE, 40},
      {DC_PRINTRATEPPM, 40},
      {DC_PRINTRATEUNIT, 1},
      {DC_PRINTERMEM, kMinus1},  // no plug-in: the plug-in call's own answer
      {DC_STAPLE, 1},
      {DC_COLORDEVICE, 1},
      {DC_NUP, 6},
      {DC_FILEDEPENDENCIES, 0},
      {DC_PAPERS, kPapers},
      {DC_PAPERSIZE, kPapers},
      {DC_PAPERNAMES, kPapers},
      {DC_MEDIAREADY, kPapers},
      {DC_BINS, 5},
      {DC_BINNAMES, 5},
      {DC_ENUMRESOLUTIONS, 3},
      {DC_BINADJUST, kMinus1},
      {DC_EMF_COMPLIANT, kMinus1},
      {DC_DATATYPE_PRODUCED, kMinus1},
      {DC_MANUFACTURER, kMinus1},
      {DC_MODEL, kMinus1},
      {0, kMinus1},
      {34, kMinus1},
      {0xFFFF, kMinus1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capability);
    EXPECT_EQ(Caps(c.capability), c.answer);
  }
}

TEST_F(DeviceCaps, SettingsFieldsFollowTheStoredRecord) {
  Restore([](DriverDevmode* r) {
    r->Public.dmDuplex = 0;
    r->Public.dmCollate = 0;
    // Clearing the field's bit is enough to turn the TrueType answer to 0; dmTTOption itself keeps
    // its value.
    r->Public.dmFields &= ~DM_TTOPTION;
  });
  EXPECT_EQ(Caps(DC_DUPLEX), 0u);
  EXPECT_EQ(Caps(DC_COLLATE), 0u);
  EXPECT_EQ(Caps(DC_TRUETYPE), 0u);
}

TEST_F(DeviceCaps, DuplexFollowsTheMergedSettings) {
  Restore([](DriverDevmode* r) { r->Public.dmDuplex = 0; });
  // A minimal caller record: only the duplex bit is set, so only that field is laid over the
  // stored settings. The value 2 comes back as 1, since the capability answers yes or no and not
  // with the duplex mode.
  DEVMODEW caller{};
  caller.dmSize = 220;
  caller.dmSpecVersion = DM_SPECVERSION;
  caller.dmFields = DM_DUPLEX;
  caller.dmDuplex = 2;
  EXPECT_EQ(Caps(DC_DUPLEX, nullptr, &caller), 1u);
  EXPECT_EQ(Caps(DC_DUPLEX), 0u) << "the stored record is not changed";
}

TEST_F(DeviceCaps, NoSettingsNoAnswer) {
  // An application's record while the printer's settings are another
  // printer's.
  std::vector<BYTE> caller = SampleRecord(kPrinter, kA4);
  // The caller's record is valid in itself, but the device name asked for does not match the
  // printer's stored settings, so the query fails. With the matching name the same record is
  // accepted below.
  EXPECT_EQ(DrvDeviceCapabilities(printer_, u"Another Printer", DC_COPIES, nullptr,
                                  &Dm(caller)->Public),
            kMinus1);
  EXPECT_EQ(Caps(DC_COPIES, nullptr, &Dm(caller)->Public), 9999u);
  // No stored record at all.
  HANDLE bare = nullptr;
  // This printer exists and opens, but nothing was stored for it, and the query does not fall back
  // to defaults.
  ASSERT_TRUE(AddTestPrinter(u"Bare", u"SO6000.PDD"));
  ASSERT_TRUE(OpenTestPrinter(u"Bare", &bare));
  EXPECT_EQ(DrvDeviceCapabilities(bare, u"Bare", DC_COPIES, nullptr, nullptr), kMinus1);
  ClosePrinter(bare);
}

// Each list is asked for twice, first for its count and then with a buffer of exactly that many
// entries, so one entry too many would land in the guard bytes.
TEST_F(DeviceCaps, NumberListsFillExactlyTheirEntries) {
  const struct {
    WORD capability;
    size_t entryBytes;
    std::vector<DWORD> expected;  // each entry widened
  } cases[] = {
      {DC_PAPERS, 2, std::vector<DWORD>(std::begin(kPaperIds), std::end(kPaperIds))},
      {DC_BINS, 2, {7, 1, 2, 4, 256}},
      {DC_ENUMRESOLUTIONS, 8, {600, 600, 1200, 1200, 1200, 600}},
      {DC_NUP, 4, {1, 2, 4, 6, 9, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capability);
    const DWORD count = Caps(c.capability);
    // An 8-byte entry is a pair of 32-bit numbers: the 3 resolutions give 6 values to compare.
    const size_t values = c.entryBytes == 8 ? 2 * count : count;
    ASSERT_EQ(values, c.expected.size());
    Output out(count * c.entryBytes);
    EXPECT_EQ(Caps(c.capability, out.get()), count);
    std::vector<DWORD> got;
    if (c.entryBytes == 2)
      for (WORD v : out.As<WORD>()) got.push_back(v);
    else
      for (DWORD v : out.As<DWORD>()) got.push_back(v);
    EXPECT_EQ(got, c.expected);
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST_F(DeviceCaps, PaperSizesInTenthsOfAMillimetre) {
  // Each paper takes two LONGs, so paper i has its width at 2 * i and its height at 2 * i + 1.
  Output out(kPapers * 2 * sizeof(LONG));
  ASSERT_EQ(Caps(DC_PAPERSIZE, out.get()), static_cast<DWORD>(kPapers));
  const std::vector<LONG> sizes = out.As<LONG>();
  const struct {
    int paper;
    LONG width, height;
  } cases[] = {
      {0, 2100, 2970},   // A4, 5953 x 8419
      {1, 2159, 2794},   // Letter, 6120 x 7920
      {4, 1479, 2100},   // A5, 4195 x 5953: truncated
      {10, 984, 1905},   // Monarch, 2790 x 5400
      {11, 2159, 2794},  // the alias: the record's custom size
      {12, 2159, 2794},  // the custom page size itself
      {13, 2074, 2709},  // the custom print size's paper: its own, 5880 x 7680
  };
  // Sizes are converted from 1/720 inch by 254 / 720 and cut, not rounded: 4195 * 254 / 720 is
  // 1479.9 and gives 1479.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paper);
    EXPECT_EQ(sizes[2 * c.paper], c.width);
    EXPECT_EQ(sizes[2 * c.paper + 1], c.height);
  }
  EXPECT_TRUE(out.GuardIntact());
  // The custom size follows the record.
  Restore([](DriverDevmode* r) {
    r->CustomWidth = 7200;
    r->CustomHeight = 3600;
  });
  ASSERT_EQ(Caps(DC_PAPERSIZE, out.get()), static_cast<DWORD>(kPapers));
  // Entries 24 and 25 belong to paper 12, the custom page. 7200 units are 10 inches, or 2540
  // tenths of a millimetre, and 3600 are half of that.
  EXPECT_EQ(out.As<LONG>()[24], 2540);
  EXPECT_EQ(out.As<LONG>()[25], 1270);
}

TEST_F(DeviceCaps, NamesAreCutToTheirSlots) {
  const struct {
    WORD capability;
    size_t chars;
    size_t index;
    std::u16string name;
  } cases[] = {
      {DC_PAPERNAMES, kPaperNameChars, 0, u"A4 210 x 297 mm"},
      {DC_PAPERNAMES, kPaperNameChars, 1, u"Letter 8.5 x 11 in"},
      {DC_MEDIAREADY, kPaperNameChars, 12, u"Custom Paper Size"},
      {DC_BINNAMES, kBinNameChars, 0, u"Automatically Select"},
      // 33 characters in the description: the slot holds 24, unterminated.
      {DC_BINNAMES, kBinNameChars, 4, u"Tray 3 (3000-Sheet High "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    const DWORD count = Caps(c.capability);
    // The slots have a fixed width whatever the length of the names, so a reader has to step by
    // the slot size and must not rely on a terminator.
    Output out(count * c.chars * sizeof(WCHAR));
    ASSERT_EQ(Caps(c.capability, out.get()), count);
    EXPECT_EQ(Narrow(out.Name(c.index, c.chars)), Narrow(c.name));
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST_F(DeviceCaps, FileDependenciesAnswerAnEmptyText) {
  // Room for two characters. Only the terminator of an empty text is written, so the third byte
  // keeps its guard value, and the count stays 0.
  Output out(4);
  EXPECT_EQ(Caps(DC_FILEDEPENDENCIES, out.get()), 0u);
  EXPECT_EQ(out.data[0], 0);
  EXPECT_EQ(out.data[1], 0);
  EXPECT_EQ(out.data[2], kGuard);
}

TEST_F(DeviceCaps, ExtentsOverTheModelsForms) {
  // Forms named as the model's papers count; another form does not.
  for (auto [name, width, height] :
       {std::tuple{u"Letter 8.5 x 11 in", 215900, 279400},
        std::tuple{u"A4 210 x 297 mm", 210000, 297000}, std::tuple{u"Tabloid", 279400, 431800}}) {
    // Form sizes are in thousandths of a millimetre and the answers in tenths, so 215900 becomes
    // 2159.
    FORM_INFO_1W form{FORM_USER, const_cast<LPWSTR>(name), {width, height}, {0, 0, width, height}};
    ASSERT_TRUE(WinPlatAddForm(&form));
  }
  // The low word is the width and the high word the length, each taken over the forms on its own.
  // The minimum joins A4's width, 2100, with Letter's length, 2794, and so matches neither form.
  // Tabloid would raise the maximum to 2794 by 4318 if it counted.
  EXPECT_EQ(Caps(DC_MINEXTENT), 2100u | (2794u << 16));
  EXPECT_EQ(Caps(DC_MAXEXTENT), 2159u | (2970u << 16));
}

TEST_F(DeviceCaps, NoModelFormsNoExtent) {
  FORM_INFO_1W form{FORM_USER, const_cast<LPWSTR>(u"Tabloid"), {279400, 431800}, {0, 0, 279400, 431800}};
  ASSERT_TRUE(WinPlatAddForm(&form));
  // With no form to measure the answer is 0, not the -1 of a failed query.
  EXPECT_EQ(Caps(DC_MINEXTENT), 0u);
  EXPECT_EQ(Caps(DC_MAXEXTENT), 0u);
}

TEST_F(DeviceCaps, NullOutputsWriteNothing) {
  // These capabilities write through the output pointer when there is one; with null they must
  // still return their count.
  for (WORD capability : {DC_PAPERS, DC_PAPERSIZE, DC_PAPERNAMES, DC_BINS, DC_BINNAMES,
                          DC_ENUMRESOLUTIONS, DC_NUP, DC_FILEDEPENDENCIES})
    EXPECT_NE(Caps(capability, nullptr), kMinus1) << capability;
}

// ---- the plug-in first ----

class DeviceCapsPlugin : public DeviceCaps {
 protected:
  // Adds a second printer whose description path has a plug-in beside it under the same base name.
  // The base fixture's printer stays as it is, without a plug-in.
  void SetUp() override {
    DeviceCaps::SetUp();
    const std::string folder = PrinterDriverDirectory() + "/3";
    fs::create_directories(folder);
    std::ofstream(folder + "/SO6000.PDD") << "*PDD-KVN: 1.0\n";
    fs::copy_file(std::string(DRV_BUILD_DIR) + "/tests/fixtures/plugin/FULLPLUG.DLL",
                  folder + "/SO6000.DLL");
    const std::u16string data = Wide(folder + "/SO6000.PDD");
    ASSERT_TRUE(AddTestPrinter(kPlugged, data.c_str()));
    ASSERT_TRUE(OpenTestPrinter(kPlugged, &plugged_));
    std::vector<BYTE> record = SampleRecord(kPlugged, kA4);
    ASSERT_TRUE(StoreRecord(plugged_, record));
    // Loading the same path again yields the same module, so answers set through these pointers
    // are the ones the driver's calls receive. Holding the module also keeps them alive between
    // calls.
    plugin_ = LoadLibraryW(Wide(folder + "/SO6000.DLL").c_str());
    ASSERT_NE(plugin_, nullptr);
    reset_ = reinterpret_cast<void (*)()>(GetProcAddress(plugin_, "TestPluginReset"));
    answers_ = reinterpret_cast<void (*)(const char*, const char*)>(
        GetProcAddress(plugin_, "TestPluginAnswers"));
    log_ = reinterpret_cast<const char* (*)()>(GetProcAddress(plugin_, "TestPluginLog"));
    ASSERT_TRUE(reset_ && answers_ && log_);
    reset_();
  }
  void TearDown() override {
    if (plugged_ != nullptr) ClosePrinter(plugged_);
    if (plugin_ != nullptr) {
      // Called before FreeLibrary, because the pointer leads into the module and must not be used
      // once that is released.
      reset_();
      FreeLibrary(plugin_);
    }
    DeviceCaps::TearDown();
  }
  DWORD PluggedCaps(WORD capability) {
    return DrvDeviceCapabilities(plugged_, kPlugged, capability, nullptr, nullptr);
  }

  static constexpr WCHAR kPlugged[] = u"Plugged";
  HANDLE plugged_ = nullptr;
  HMODULE plugin_ = nullptr;
  void (*reset_)() = nullptr;
  void (*answers_)(const char*, const char*) = nullptr;
  const char* (*log_)() = nullptr;
};

TEST_F(DeviceCapsPlugin, PluginThatHandlesACapabilityOverridesTheDriver) {
  // Answers are given as text and apply to the entry point, not to one capability; both queries
  // below therefore get the same number.
  answers_("OEM_DevCaps", "4321");
  EXPECT_EQ(PluggedCaps(DC_COPIES), 4321u);
  EXPECT_EQ(PluggedCaps(DC_PAPERS), 4321u);
  // 18 is the number of DC_COPIES; the log shows that the plug-in was told both the capability and
  // the device name.
  EXPECT_NE(std::string(log_()).find("OEM_DevCaps cap=18 device=Plugged"), std::string::npos)
      << log_();
}

TEST_F(DeviceCapsPlugin, PluginThatDeclinesLeavesTheDriversAnswer) {
  answers_("OEM_DevCaps", "4321");
  // The plug-in still returns 4321 but reports the capability as not handled, so the driver's own
  // 9999 and 15 are used.
  answers_("OEM_DevCaps.handled", "0");
  EXPECT_EQ(PluggedCaps(DC_COPIES), 9999u);
  EXPECT_EQ(PluggedCaps(DC_PAPERS), static_cast<DWORD>(kPapers));
  // The driver has no value of its own for printer memory, so it passes on what the plug-in
  // returned even when that declines.
  EXPECT_EQ(PluggedCaps(DC_PRINTERMEM), 4321u) << "the plug-in's own answer";
}

}  // namespace
