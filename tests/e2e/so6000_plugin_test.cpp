// The sample model's plug-in SO6000.DLL, loaded as the driver loads it. This
// program plays the driver module that calls it: it exports the calls the
// plug-in looks up in its caller, DDIGetCustDataPtr, PDLDeviceWrite and
// DDISetDialogResult, and plays the sheet host for the plug-in's page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "interface/driver_devmode.h"
#include "library/plugin/plugin_interface.h"
#include "winplat/kernel.h"
#include "winplat/propsheet.h"
#include "winplat/window.h"

namespace {

// The exported calls below take no test context, so the tests steer them and read back what they
// received through these globals, which SetUp resets before each test.
bool g_noData = false;         // DDIGetCustDataPtr reports no plug-in data
int g_writeAnswer = -1;        // -1: PDLDeviceWrite answers the count
std::string g_written;         // what PDLDeviceWrite was handed
DriverDevmode* g_writtenFor = nullptr;
// What the page reported through DDISetDialogResult: record and outcome.
std::vector<std::pair<DriverDevmode*, LONG>> g_results;

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL DDISetDialogResult(DriverDevmode* record,
                                                                          LONG outcome) {
  g_results.emplace_back(record, outcome);
  return 1;
}

// Hands the record's own PluginData pointer out through data, or null for a null record or while
// g_noData is set. The return value is the out-pointer itself, not the data.
extern "C" __attribute__((visibility("default"))) void** DDIGetCustDataPtr(DriverDevmode* record,
                                                                            void** data) {
  if (data != nullptr) *data = record == nullptr || g_noData ? nullptr : record->PluginData;
  return data;
}

extern "C" __attribute__((visibility("default"))) int PDLDeviceWrite(DriverDevmode* record,
                                                                     const BYTE* bytes,
                                                                     DWORD count) {
  // The bytes are appended and kept even when g_writeAnswer makes the call report something else,
  // so a line written in several pieces still compares whole, and a test that expects only the
  // latest output must clear g_written first.
  g_writtenFor = record;
  g_written.append(reinterpret_cast<const char*>(bytes), count);
  return g_writeAnswer < 0 ? static_cast<int>(count) : g_writeAnswer;
}

namespace {

// The u prefix on the empty first literal applies to the whole concatenation, so the narrow build
// path becomes UTF-16.
const std::u16string kPluginPath = u"" DRV_BUILD_DIR "/samples/SO6000.DLL";
constexpr size_t kDataSize = 64;
const std::string kDefaultLine = "@PJL COMMENT SAMPLE OFFICE 6000\r\n";

// A settings record with room for the plug-in's data behind it.
struct RecordWithData {
  // Zeroed and aligned to 8 because the raw bytes are viewed as a DriverDevmode; the plug-in's 64
  // bytes follow directly after it.
  alignas(8) uint8_t bytes[DriverDevmodeSize + kDataSize] = {};
  DriverDevmode* record() { return reinterpret_cast<DriverDevmode*>(bytes); }
  uint8_t* data() { return bytes + DriverDevmodeSize; }
  // PluginData points into this same object. A copied record would still point at the original's
  // data, so each record is built in place.
  RecordWithData() {
    BYTE* data = bytes + DriverDevmodeSize;
    std::memcpy(bytes + offsetof(DriverDevmode, PluginData), &data, sizeof data);
  }
};

class So6000PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_noData = false;
    g_writeAnswer = -1;
    g_written.clear();
    g_writtenFor = nullptr;
    g_results.clear();
    module_ = LoadLibraryW(kPluginPath.c_str());
    ASSERT_NE(module_, nullptr) << "SO6000.DLL not built";
  }
  void TearDown() override {
    // TearDown also runs after SetUp has failed fatally, when there may be no module to free.
    if (module_ != nullptr) FreeLibrary(module_);
  }
  template <typename Fn>
  Fn Entry(const char* name) {
    // The cast cannot check the signature, so Fn must match the real entry. A missing name gives
    // null, which the tests that call the result at once would crash on.
    return reinterpret_cast<Fn>(GetProcAddress(module_, name));
  }

  HMODULE module_ = nullptr;
};

TEST_F(So6000PluginTest, ExportsOnlyItsEntries) {
  for (const char* name :
       {"OEM_BeginSession", "OEM_EndSession", "OEM_GetCustDataSize", "OEM_InitCustData",
        "OEM_GetConfig", "OEM_PJLCustJobHeader", "OEM_GetPropertyPages"})
    EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
  for (const char* name : {"OEM_InitCustDataEx", "OEM_StartDoc", "OEMInitCustData", "InitData"})
    EXPECT_EQ(GetProcAddress(module_, name), nullptr) << name;
}

TEST_F(So6000PluginTest, SizesSessionsAndConfig) {
  EXPECT_EQ(Entry<OemGetCustDataSizeFn>("OEM_GetCustDataSize")(), 64);
  RecordWithData r;
  auto begin = Entry<OemBeginSessionFn>("OEM_BeginSession");
  // Each reason must give a session number that is nonzero and differs from those of all earlier
  // reasons; zero is the refusal, as for -1, 7 and a null record below.
  std::vector<LONG> sessions;
  for (int reason = kSessionDocumentSheets; reason <= kSessionWriteData; ++reason) {
    LONG session = begin(r.record(), module_, u"Sample Office 6000", 0, reason);
    EXPECT_NE(session, 0) << reason;
    for (LONG earlier : sessions) EXPECT_NE(session, earlier) << reason;
    sessions.push_back(session);
  }
  EXPECT_EQ(begin(r.record(), module_, u"P", 0, -1), 0);
  EXPECT_EQ(begin(r.record(), module_, u"P", 0, 7), 0);
  EXPECT_EQ(begin(nullptr, module_, u"P", 0, kSessionStartDoc), 0);
  EXPECT_EQ(Entry<OemEndSessionFn>("OEM_EndSession")(r.record()), 1);
  EXPECT_EQ(Entry<OemGetConfigFn>("OEM_GetConfig")(r.record(), 0), 1);
  EXPECT_EQ(Entry<OemGetConfigFn>("OEM_GetConfig")(nullptr, 0), 0);
}

TEST_F(So6000PluginTest, InitCustDataFillsOnlyItsData) {
  RecordWithData r;
  // The filler makes any byte the entry leaves untouched show up, including the ones that must
  // become zero.
  std::memset(r.data(), 0xEE, kDataSize);
  std::vector<uint8_t> before(r.bytes, r.bytes + DriverDevmodeSize);
  ASSERT_EQ(Entry<OemInitCustDataFn>("OEM_InitCustData")(r.record()), 1);

  // Signature at 0, version 1 at 4, size 64 at 6, the comment switch at 8, and the text from 16 to
  // the end. The two-byte values are little-endian. The 18 characters need no terminator copied,
  // since the rest of the array is already zero.
  uint8_t expected[kDataSize] = {'S', 'O', '6', 'K', 1, 0, 64, 0, 1, 0, 0, 0};
  std::memcpy(expected + 16, "SAMPLE OFFICE 6000", 18);
  EXPECT_EQ(std::vector<uint8_t>(r.data(), r.data() + kDataSize),
            std::vector<uint8_t>(expected, expected + kDataSize));
  EXPECT_EQ(std::vector<uint8_t>(r.bytes, r.bytes + DriverDevmodeSize), before);
}

TEST_F(So6000PluginTest, InitCustDataWithoutDataLeavesTheRecord) {
  RecordWithData r;
  std::memset(r.data(), 0xEE, kDataSize);
  // Finding no plug-in data still counts as success and touches nothing; only a null record is
  // answered with 0.
  g_noData = true;
  EXPECT_EQ(Entry<OemInitCustDataFn>("OEM_InitCustData")(r.record()), 1);
  EXPECT_EQ(std::vector<uint8_t>(r.data(), r.data() + kDataSize),
            std::vector<uint8_t>(kDataSize, 0xEE));
  EXPECT_EQ(Entry<OemInitCustDataFn>("OEM_InitCustData")(nullptr), 0);
}

TEST_F(So6000PluginTest, JobHeaderWritesOneCommentLine) {
  RecordWithData r;
  ASSERT_EQ(Entry<OemInitCustDataFn>("OEM_InitCustData")(r.record()), 1);
  auto header = Entry<OemPJLCustJobHeaderFn>("OEM_PJLCustJobHeader");

  EXPECT_EQ(header(r.record(), 0, r.data()), static_cast<int>(kDefaultLine.size()));
  EXPECT_EQ(g_written, kDefaultLine);
  EXPECT_EQ(g_writtenFor, r.record());

  // The comment kept in the data, when it is sound; else the model's name.
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, std::string>> patches;  // offset, bytes
    std::string line;
  };
  // Text has 48 bytes, offsets 16 to 63, so 47 characters and a terminator just fit and 48 leave
  // none. Explicit lengths keep the embedded zeros: without its zero, "FLOOR 3" would run on as
  // "FLOOR 3OFFICE 6000". The size patch is octal, bytes 64 and 1, which reads as 320 although its
  // low byte still matches.
  const Case cases[] = {
      {"own comment", {{16, std::string("FLOOR 3\0", 8)}}, "@PJL COMMENT FLOOR 3\r\n"},
      {"longest comment", {{16, std::string(47, 'X') + '\0'}}, "@PJL COMMENT " + std::string(47, 'X') + "\r\n"},
      {"line break in the comment", {{16, std::string("A\r\n@PJL X\0", 10)}}, kDefaultLine},
      {"comment not terminated", {{16, std::string(48, 'X')}}, kDefaultLine},
      {"another signature", {{0, "SO7K"}}, kDefaultLine},
      {"another version", {{4, std::string("\2\0", 2)}}, kDefaultLine},
      {"another size", {{6, std::string("\100\1", 2)}}, kDefaultLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh record for each case, so no patch carries over into the next.
    RecordWithData patched;
    ASSERT_EQ(Entry<OemInitCustDataFn>("OEM_InitCustData")(patched.record()), 1);
    for (const auto& [offset, bytes] : c.patches)
      std::memcpy(patched.data() + offset, bytes.data(), bytes.size());
    g_written.clear();
    EXPECT_EQ(header(patched.record(), 0, patched.data()), static_cast<int>(c.line.size()));
    EXPECT_EQ(g_written, c.line);
  }

  g_written.clear();
  EXPECT_EQ(header(r.record(), 0, nullptr), static_cast<int>(kDefaultLine.size()));
  EXPECT_EQ(g_written, kDefaultLine);
}

TEST_F(So6000PluginTest, JobHeaderThatIsNotWrittenCountsNothing) {
  RecordWithData r;
  ASSERT_EQ(Entry<OemInitCustDataFn>("OEM_InitCustData")(r.record()), 1);
  auto header = Entry<OemPJLCustJobHeaderFn>("OEM_PJLCustJobHeader");

  r.data()[8] = 0;  // the comment switched off
  EXPECT_EQ(header(r.record(), 0, r.data()), 0);
  EXPECT_EQ(g_written, "");

  // Switched on again, so that the zero below comes from the refused write and not from the
  // switch.
  r.data()[8] = 1;
  g_writeAnswer = 0;  // the writer refuses
  EXPECT_EQ(header(r.record(), 0, r.data()), 0);
  EXPECT_EQ(header(nullptr, 0, r.data()), 0);
}

// One page, in a global block the caller owns; shown in a window, it keeps
// its record and reports OK as a commit and Cancel as none, through the
// module that asked for it.
TEST_F(So6000PluginTest, OnePageReportsTheOutcomeOfItsSheet) {
  auto getPages = Entry<OemGetPropertyPagesFn>("OEM_GetPropertyPages");
  RecordWithData r;
  void* pages = nullptr;
  int count = 0;
  ASSERT_EQ(getPages(r.record(), &pages, &count), 1);
  ASSERT_EQ(count, 1);
  HGLOBAL block = GlobalHandle(pages);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(GlobalSize(block), sizeof(PROPSHEETPAGEW));
  // Copied out before the block is freed. The title and the dialog procedure are used after that,
  // so neither may live inside the block.
  PROPSHEETPAGEW page = *static_cast<const PROPSHEETPAGEW*>(pages);
  GlobalUnlock(block);
  GlobalFree(block);  // the page itself was handed over by value
  EXPECT_EQ(page.dwSize, sizeof(PROPSHEETPAGEW));
  EXPECT_EQ(std::u16string(page.pszTitle), u"Job Comment");
  ASSERT_NE(page.pfnDlgProc, nullptr);

  const struct {
    UINT code;
    LONG outcome;
  } cases[] = {{PSN_APPLY, 1}, {PSN_RESET, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    g_results.clear();
    HWND window = WinPlatCreateDialogWindow();
    ASSERT_NE(window, nullptr);
    // WM_INITDIALOG must come first, with the page as its parameter: it ties the window to the
    // record that a later notification reports.
    EXPECT_EQ(page.pfnDlgProc(window, WM_INITDIALOG, 0, reinterpret_cast<LONG_PTR>(&page)), 1);
    PSHNOTIFY notify{{window, 0, c.code}, 0};
    EXPECT_EQ(page.pfnDlgProc(window, WM_NOTIFY, 0, reinterpret_cast<LONG_PTR>(&notify)), 1);
    EXPECT_EQ(g_results, (std::vector<std::pair<DriverDevmode*, LONG>>{{r.record(), c.outcome}}));
    WinPlatDestroyDialogWindow(window);
  }
  // Other notifications, and a window that never got its record, report
  // nothing.
  HWND fresh = WinPlatCreateDialogWindow();
  PSHNOTIFY apply{{fresh, 0, PSN_APPLY}, 0};
  // Notification codes are unsigned and count down from zero, so the wraparound is intended.
  PSHNOTIFY other{{fresh, 0, 0u - 200u}, 0};
  g_results.clear();
  // Sent before WM_INITDIALOG, so even an apply is answered with 0; the next two calls initialise
  // the window and then send a code that is neither apply nor reset.
  EXPECT_EQ(page.pfnDlgProc(fresh, WM_NOTIFY, 0, reinterpret_cast<LONG_PTR>(&apply)), 0);
  page.pfnDlgProc(fresh, WM_INITDIALOG, 0, reinterpret_cast<LONG_PTR>(&page));
  EXPECT_EQ(page.pfnDlgProc(fresh, WM_NOTIFY, 0, reinterpret_cast<LONG_PTR>(&other)), 0);
  EXPECT_TRUE(g_results.empty());
  WinPlatDestroyDialogWindow(fresh);

  // Both outputs still hold the values of the first call, so this shows that a refused call clears
  // them.
  EXPECT_EQ(getPages(nullptr, &pages, &count), 0);
  EXPECT_EQ(pages, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(getPages(r.record(), nullptr, &count), 0);
}

}  // namespace
