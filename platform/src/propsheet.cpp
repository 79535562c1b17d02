// The headless property-sheet host: one sheet function driven from INIT to
// DESTROY, with the pages it adds recorded.
#include "winplat/propsheet.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "winplat/window.h"

namespace {

// Plays the part of the property-sheet window for a sheet function, without showing anything. Open
// sends INIT, during which the function calls back into ComPropSheet to add pages; then it asks
// for the header and sends the page procedures WM_INITDIALOG. Close tells the pages to apply or
// reset, gives the sheet function the result and DESTROY, and frees the host. One SheetHost keeps
// the state between these calls, and its address is the handle for both the callback and the
// caller.
constexpr uint32_t kSheetMagic = 0x50534854;  // "PSHT"
// A sheet function that keeps adding pages is cut off here.
constexpr size_t kMaxPages = 256;
// Longer titles are cut here, which also bounds the read of a text without a terminator.
constexpr size_t kMaxTitleChars = 1024;

// A page as it was handed over, and the dialog window its procedure gets
// with every message (for the values it keeps between them).
struct RecordedPage {
  // A shallow copy: only pszTitle is redirected, to `title` below, and other pointers still lead
  // to the sheet function's memory. The object cannot be copied, since a copy would point at the
  // first one's title and destroy its window twice.
  PROPSHEETPAGEW page;
  UINT function;
  std::u16string title;
  HWND window = nullptr;

  RecordedPage(const PROPSHEETPAGEW& given, UINT how) : page(given), function(how) {}
  RecordedPage(const RecordedPage&) = delete;
  RecordedPage& operator=(const RecordedPage&) = delete;
  ~RecordedPage() {
    if (window != nullptr) WinPlatDestroyDialogWindow(window);
  }
};

struct SheetHost {
  uint32_t magic = kSheetMagic;
  PFNPROPSHEETUI sheet = nullptr;
  // The same structure goes into every call, so what the sheet function stores in it is still
  // there at the next reason.
  PROPSHEETUI_INFO info{};
  // Held by pointer so that a page keeps its address when the vector grows; its procedure is given
  // that address at WM_INITDIALOG.
  std::vector<std::unique_ptr<RecordedPage>> pages;
  std::u16string title;
  WORD titleFlags = 0;
  bool resultReported = false;
  LONG_PTR reportedResult = 0;
};

// Reads the magic through the handle, so anything but null must point at readable memory.
SheetHost* HostOf(HANDLE handle) {
  auto* host = static_cast<SheetHost*>(handle);
  return host != nullptr && host->magic == kSheetMagic ? host : nullptr;
}

std::u16string BoundedText(LPCWSTR text) {
  std::u16string out;
  if (text == nullptr) return out;
  for (size_t i = 0; i < kMaxTitleChars && text[i] != 0; ++i) out += text[i];
  return out;
}

// Answers the page's place counted from 1, so the third page gives 3, and 0 means refused. The
// page joins the list last: on an earlier failure the list is unchanged and the unique_ptr cleans
// up.
LONG_PTR RecordPage(SheetHost* host, const PROPSHEETPAGEW* page, UINT function) {
  if (page == nullptr || host->pages.size() >= kMaxPages) return 0;
  auto recorded = std::unique_ptr<RecordedPage>(new (std::nothrow) RecordedPage(*page, function));
  if (!recorded) return 0;
  recorded->window = WinPlatCreateDialogWindow();
  if (recorded->window == nullptr) return 0;
  recorded->title = BoundedText(page->pszTitle);
  // Set only once the title has its final text, as assigning to the string could move its
  // characters. A null title becomes an empty one.
  recorded->page.pszTitle = recorded->title.c_str();
  host->pages.push_back(std::move(recorded));
  return static_cast<LONG_PTR>(host->pages.size());
}

// The sheet callback the sheet function is handed.
LONG_PTR ComPropSheet(HANDLE hComPropSheet, UINT function, LONG_PTR lParam1, LONG_PTR lParam2) {
  SheetHost* host = HostOf(hComPropSheet);
  if (host == nullptr) return 0;
  switch (function) {
    case CPSFUNC_ADD_PROPSHEETPAGEW:
      return RecordPage(host, reinterpret_cast<const PROPSHEETPAGEW*>(lParam1), function);
    // Here the page comes inside the structure in lParam2; lParam1 is not read, and the page goes
    // to the end of the list.
    case CPSFUNC_INSERT_PSUIPAGEW: {
      const auto* insert = reinterpret_cast<const INSERTPSUIPAGE_INFO*>(lParam2);
      if (insert == nullptr || insert->cbSize < sizeof(INSERTPSUIPAGE_INFO) ||
          insert->Type != PSUIPAGEINSERT_PROPSHEETPAGE)
        return 0;
      return RecordPage(host, reinterpret_cast<const PROPSHEETPAGEW*>(insert->dwData1), function);
    }
    // A later report replaces an earlier one. The flag is kept apart from the value so that a
    // reported 0 still counts.
    case CPSFUNC_SET_RESULT:
      host->resultReported = true;
      host->reportedResult = lParam2;
      return 1;
    default:
      return 0;
  }
}

LONG CallSheet(SheetHost* host, WORD reason, LONG_PTR lParam) {
  host->info.Reason = reason;
  return host->sheet(&host->info, lParam);
}

// Every page's dialog procedure gets `message`; notifications carry `code`.
void TellPages(SheetHost* host, UINT message, UINT code) {
  // A page procedure must not add pages from here, since growing the vector would invalidate this
  // loop's iterator.
  for (const auto& recorded : host->pages) {
    PROPSHEETPAGEW& page = recorded->page;
    if (page.pfnDlgProc == nullptr) continue;
    if (message == WM_INITDIALOG) {
      // The procedure gets the recorded copy itself, so a change it makes there lasts and shows in
      // WinPlatPropSheetGetPage.
      page.pfnDlgProc(recorded->window, WM_INITDIALOG, 0, reinterpret_cast<LONG_PTR>(&page));
    } else {
      PSHNOTIFY notify{{recorded->window, 0, code}, 0};
      page.pfnDlgProc(recorded->window, WM_NOTIFY, 0, reinterpret_cast<LONG_PTR>(&notify));
    }
  }
}

}  // namespace

// Null means the sheet function was missing, memory ran out or INIT was refused; initAnswer, 0
// unless INIT was sent, helps tell these apart.
HANDLE WinPlatPropSheetOpen(PFNPROPSHEETUI sheet, LONG_PTR lParamInit, LONG* initAnswer) {
  if (initAnswer != nullptr) *initAnswer = 0;
  if (sheet == nullptr) return nullptr;
  auto* host = new (std::nothrow) SheetHost;
  if (host == nullptr) return nullptr;
  host->sheet = sheet;
  host->info.cbSize = sizeof(PROPSHEETUI_INFO);
  host->info.Version = 0x0100;
  host->info.hComPropSheet = host;
  host->info.pfnComPropSheet = ComPropSheet;
  host->info.lParamInit = lParamInit;
  const LONG answer = CallSheet(host, PROPSHEETUI_REASON_INIT, 0);
  if (initAnswer != nullptr) *initAnswer = answer;
  if (answer <= 0) {
    // DESTROY follows even a refused INIT, giving the function its chance to free what it set up.
    CallSheet(host, PROPSHEETUI_REASON_DESTROY, 0);
    host->magic = 0;
    delete host;
    return nullptr;
  }
  PROPSHEETUI_INFO_HEADER header{};
  header.cbSize = sizeof header;
  if (CallSheet(host, PROPSHEETUI_REASON_GET_INFO_HEADER, reinterpret_cast<LONG_PTR>(&header)) > 0) {
    // Copied, because the text belongs to the sheet function. If the header request is refused,
    // the title stays empty and the flags 0.
    host->title = BoundedText(header.pTitle);
    host->titleFlags = header.Flags;
  }
  TellPages(host, WM_INITDIALOG, 0);
  return host;
}

DWORD WinPlatPropSheetPageCount(HANDLE sheetHost) {
  SheetHost* host = HostOf(sheetHost);
  return host != nullptr ? static_cast<DWORD>(host->pages.size()) : 0;
}

// The pointers in the copied page, the title among them, are good only until the host is closed.
BOOL WinPlatPropSheetGetPage(HANDLE sheetHost, DWORD index, PROPSHEETPAGEW* page, UINT* function) {
  SheetHost* host = HostOf(sheetHost);
  if (host == nullptr || index >= host->pages.size()) return FALSE;
  if (page != nullptr) *page = host->pages[index]->page;
  if (function != nullptr) *function = host->pages[index]->function;
  return TRUE;
}

// The text belongs to the host and ends with it. An unknown handle gives an empty text, not null.
LPCWSTR WinPlatPropSheetTitle(HANDLE sheetHost, WORD* flags) {
  SheetHost* host = HostOf(sheetHost);
  if (flags != nullptr) *flags = host != nullptr ? host->titleFlags : 0;
  return host != nullptr ? host->title.c_str() : u"";
}

// The pages hear first, so what they do on apply can still shape the result the sheet function
// then reports. A result given through CPSFUNC_SET_RESULT wins over info.Result, and both are read
// before the host is deleted.
LONG_PTR WinPlatPropSheetClose(HANDLE sheetHost, BOOL ok) {
  SheetHost* host = HostOf(sheetHost);
  if (host == nullptr) return 0;
  TellPages(host, WM_NOTIFY, ok ? PSN_APPLY : PSN_RESET);
  SETRESULT_INFO result{sizeof(SETRESULT_INFO), 0, host, ok ? CPSUI_OK : CPSUI_CANCEL};
  CallSheet(host, PROPSHEETUI_REASON_SET_RESULT, reinterpret_cast<LONG_PTR>(&result));
  CallSheet(host, PROPSHEETUI_REASON_DESTROY, 0);
  const LONG_PTR answer =
      host->resultReported ? host->reportedResult : static_cast<LONG_PTR>(host->info.Result);
  host->magic = 0;
  delete host;
  return answer;
}
