// The Sample Office 6000's plug-in module (SO6000.DLL): a session for every
// call the driver makes, 64 bytes of its own data behind the settings record
// (a signature, a version and the job comment), acceptance of the loaded
// description, one property page ("Job Comment") and one PJL comment line at
// the head of every job.
//
// It keeps no state of its own beyond the driver module that asked for its
// page: everything it knows lives in its data behind the record, which it
// reaches through the settings exports of the module that called it, and its
// bytes go into the job through that module's PDLDeviceWrite. A module that
// lacks an export simply gets nothing done.
#include <cstring>
#include <type_traits>

#include "library/plugin/plugin_interface.h"
#include "winplat/kernel.h"
#include "winplat/module_entry.h"
#include "winplat/propsheet.h"
#include "winplat/window.h"

namespace {

// ---- the plug-in's data behind the settings record ----

constexpr char kSignature[4] = {'S', 'O', '6', 'K'};
constexpr WORD kDataVersion = 1;
constexpr size_t kCommentChars = 48;  // with its terminator
constexpr char kDefaultComment[] = "SAMPLE OFFICE 6000";

#pragma pack(push, 1)
struct PluginData {
  char Signature[4];
  WORD Version;
  WORD Size;  // sizeof(PluginData)
  DWORD Flags;
  BYTE Reserved[4];
  char JobComment[kCommentChars];  // printable ASCII, terminated
};
#pragma pack(pop)
static_assert(sizeof(PluginData) == 64);
static_assert(offsetof(PluginData, JobComment) == 16);
static_assert(sizeof(kDefaultComment) <= kCommentChars);

constexpr DWORD kFlagJobComment = 0x1;  // write the PJL comment line

// Nonzero session values; each reason gets its own, so nested sessions can
// be told apart.
constexpr LONG kSessionBase = 0x6000;
constexpr int kLastReason = kSessionWriteData;

// ---- the settings exports of the calling module (none built in all) ----

// DDIGetCustDataPtr(record, address of a pointer): stores the record's
// plug-in data pointer and answers the address.
using DdiGetCustDataPtrFn = void** (*)(DriverDevmode* record, void** data);

// The module whose code called the plug-in: the driver module that bound it.
// The bridge is linked into each module, so even a call it passes straight
// on returns into that module.
#define CALLING_MODULE() WinPlatModuleFromAddress(__builtin_return_address(0))

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

// The plug-in's data of `record`, as the caller's settings exports report
// it; null when the module has no such export or the record has no data.
PluginData* DataOf(HMODULE module, DriverDevmode* record) {
  auto getData = Export<DdiGetCustDataPtrFn>(module, "DDIGetCustDataPtr");
  if (getData == nullptr || record == nullptr) return nullptr;
  void* data = nullptr;
  getData(record, &data);
  return static_cast<PluginData*>(data);
}

void InitData(PluginData* data) {
  std::memset(data, 0, sizeof *data);
  std::memcpy(data->Signature, kSignature, sizeof kSignature);
  data->Version = kDataVersion;
  data->Size = sizeof(PluginData);
  data->Flags = kFlagJobComment;
  std::memcpy(data->JobComment, kDefaultComment, sizeof kDefaultComment);
}

// Data that another version (or damage) left is not trusted.
bool IsValidData(const BYTE* bytes) {
  if (bytes == nullptr) return false;
  PluginData data;
  std::memcpy(&data, bytes, sizeof data);
  if (std::memcmp(data.Signature, kSignature, sizeof kSignature) != 0 ||
      data.Version != kDataVersion || data.Size != sizeof(PluginData))
    return false;
  for (size_t i = 0; i < kCommentChars; ++i) {
    char c = data.JobComment[i];
    if (c == 0) return true;
    if (c < 0x20 || c > 0x7E) return false;  // a line break would end the PJL line
  }
  return false;  // not terminated
}

// "@PJL COMMENT <text>\r\n" into `line`; answers its length.
size_t FormatCommentLine(const char* text, char (&line)[kCommentChars + 16]) {
  constexpr char kPrefix[] = "@PJL COMMENT ";
  size_t n = 0;
  for (const char* p = kPrefix; *p != 0;) line[n++] = *p++;
  for (size_t i = 0; i + 1 < kCommentChars && text[i] != 0;) line[n++] = text[i++];
  line[n++] = '\r';
  line[n++] = '\n';
  return n;
}

// ---- the property page ----

// DDISetDialogResult(record, outcome) of the driver module: 0 no commit,
// 1 commit.
using DdiSetDialogResultFn = BOOL (*)(DriverDevmode* record, LONG outcome);
constexpr LONG kOutcomeNoCommit = 0;
constexpr LONG kOutcomeCommit = 1;
constexpr WCHAR kPageTitle[] = u"Job Comment";

// The sheet host, not the driver, calls a page's dialog procedure, so the
// page reports through the module that asked for it. Only a driver module
// with property sheets asks, and its sheets are open while the page lives.
HMODULE g_pageModule = nullptr;

// The page's dialog procedure. The page's lParam is the record the sheet
// edits; the page keeps it in its window's user value. The page changes
// nothing itself: OK commits the record as the sheet left it, Cancel
// commits nothing.
LONG_PTR JobCommentPage(HWND window, UINT message, ULONG_PTR, LONG_PTR lParam) {
  if (message == WM_INITDIALOG) {
    const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, page != nullptr ? page->lParam : 0);
    return 1;
  }
  if (message != WM_NOTIFY || lParam == 0) return 0;
  const UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
  if (code != PSN_APPLY && code != PSN_RESET) return 0;
  auto* record = reinterpret_cast<DriverDevmode*>(GetWindowLongPtrW(window, DWLP_USER));
  auto report = Export<DdiSetDialogResultFn>(g_pageModule, "DDISetDialogResult");
  if (record == nullptr || report == nullptr) return 0;
  report(record, code == PSN_APPLY ? kOutcomeCommit : kOutcomeNoCommit);
  return 1;
}

}  // namespace

extern "C" {

PLUGIN_EXPORT LONG OEM_BeginSession(DriverDevmode* record, HMODULE, const WCHAR*, LONG_PTR,
                                    int reason) {
  if (record == nullptr || reason < 0 || reason > kLastReason) return 0;
  return kSessionBase + reason + 1;
}

PLUGIN_EXPORT int OEM_EndSession(DriverDevmode*) { return 1; }

PLUGIN_EXPORT int OEM_GetCustDataSize() { return static_cast<int>(sizeof(PluginData)); }

// A new record gets the plug-in's defaults behind it. A caller that can't
// say where the data is (no settings export, or a record without room for
// it) gets a record without them; that is no reason to refuse the record.
PLUGIN_EXPORT int OEM_InitCustData(DriverDevmode* record) {
  if (record == nullptr) return 0;
  if (PluginData* data = DataOf(CALLING_MODULE(), record)) InitData(data);
  return 1;
}

// The plug-in's one page, in a locked global block that the caller frees.
PLUGIN_EXPORT int OEM_GetPropertyPages(DriverDevmode* record, void** pages, int* count) {
  if (pages == nullptr || count == nullptr) return 0;
  *pages = nullptr;
  *count = 0;
  if (record == nullptr) return 0;
  HGLOBAL block = GlobalAlloc(GHND, sizeof(PROPSHEETPAGEW));
  auto* page = block != nullptr ? static_cast<PROPSHEETPAGEW*>(GlobalLock(block)) : nullptr;
  if (page == nullptr) {
    if (block != nullptr) GlobalFree(block);
    return 0;
  }
  g_pageModule = CALLING_MODULE();
  page->dwSize = sizeof(PROPSHEETPAGEW);
  page->pszTitle = kPageTitle;
  page->pfnDlgProc = &JobCommentPage;
  page->lParam = reinterpret_cast<LONG_PTR>(record);
  *pages = page;
  *count = 1;
  return 1;
}

// Every description the driver loads for this model is fine with it.
PLUGIN_EXPORT int OEM_GetConfig(DriverDevmode* record, LONG_PTR) { return record != nullptr; }

// The job's PJL header: one comment line naming the model (or the comment
// kept in the plug-in's data), written through the caller's PDLDeviceWrite.
// Answers the bytes of the line once the write took them, else 0.
PLUGIN_EXPORT int OEM_PJLCustJobHeader(DriverDevmode* record, DWORD, BYTE* pluginData) {
  if (record == nullptr) return 0;
  auto write = Export<PdlDeviceWriteFn>(CALLING_MODULE(), kPdlDeviceWriteName);
  if (write == nullptr) return 0;
  const char* text = kDefaultComment;
  PluginData data;
  if (IsValidData(pluginData)) {
    std::memcpy(&data, pluginData, sizeof data);
    if ((data.Flags & kFlagJobComment) == 0) return 0;
    text = data.JobComment;
  }
  char line[kCommentChars + 16];
  size_t length = FormatCommentLine(text, line);
  if (write(record, reinterpret_cast<const BYTE*>(line), static_cast<DWORD>(length)) <= 0) return 0;
  return static_cast<int>(length);
}

}  // extern "C"

// The exports have the types the bridge binds them by.
static_assert(std::is_same_v<decltype(&OEM_BeginSession), OemBeginSessionFn>);
static_assert(std::is_same_v<decltype(&OEM_EndSession), OemEndSessionFn>);
static_assert(std::is_same_v<decltype(&OEM_GetCustDataSize), OemGetCustDataSizeFn>);
static_assert(std::is_same_v<decltype(&OEM_InitCustData), OemInitCustDataFn>);
static_assert(std::is_same_v<decltype(&OEM_GetConfig), OemGetConfigFn>);
static_assert(std::is_same_v<decltype(&OEM_GetPropertyPages), OemGetPropertyPagesFn>);
static_assert(std::is_same_v<decltype(&JobCommentPage), DLGPROC>);
static_assert(std::is_same_v<decltype(&OEM_PJLCustJobHeader), OemPJLCustJobHeaderFn>);
