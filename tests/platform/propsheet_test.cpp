/*
 * Drives the property sheet host from both ends: a test opens, queries and closes a sheet, while
 * the host calls back into a sheet function that registers pages, and into the dialog procedures
 * of those pages. The callbacks leave their traces in global logs, which the tests compare with
 * the expected order once the sheet is closed. Other globals steer the first sheet function and
 * must be set before the host call that reads them. SetUp resets those globals and logs; the
 * second sheet's logs are cleared by its own test.
 */
#include "winplat/propsheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winplat/kernel.h"
#include "winplat/window.h"

namespace {

// A sheet function that logs its reasons, adds one page and inserts
// another at INIT, and reports its result at DESTROY.
std::vector<std::string> g_calls;
// What Sheet returns for INIT. A test sets -1 to make the open fail after the pages were already
// added.
LONG g_initAnswer = 1;
// Reported through CPSFUNC_SET_RESULT at DESTROY. Zero means that no such call is made, so an
// explicit result of zero can't be tested with it.
LONG_PTR g_setResult = 0;
std::vector<UINT> g_pageMessages;

// Logs the notification code in place of WM_NOTIFY itself, so that PSN_APPLY and PSN_RESET can be
// told apart. Both pages of Sheet share this procedure and its log.
LONG_PTR PageProc(HWND, UINT message, ULONG_PTR, LONG_PTR lParam) {
  g_pageMessages.push_back(message == WM_NOTIFY ? reinterpret_cast<PSHNOTIFY*>(lParam)->hdr.code
                                                : message);
  return 1;
}

LONG Sheet(PROPSHEETUI_INFO* info, LONG_PTR lParam) {
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      g_calls.push_back("init " + std::to_string(info->lParamInit));
      // A writable local array, so the text can be changed after the add call; a host that kept
      // the pointer would later show "Xdded", or read a dead stack frame.
      WCHAR title[] = u"Added";
      PROPSHEETPAGEW page{};
      page.dwSize = sizeof page;
      page.pszTitle = title;
      page.pfnDlgProc = PageProc;
      info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                            reinterpret_cast<LONG_PTR>(&page), 0);
      // The title's text is gone before the host is asked for it.
      title[0] = u'X';
      PROPSHEETPAGEW inserted = page;
      inserted.pszTitle = u"Inserted";
      INSERTPSUIPAGE_INFO insert{sizeof insert, PSUIPAGEINSERT_PROPSHEETPAGE,
                                 INSPSUIPAGE_MODE_LAST_CHILD, reinterpret_cast<ULONG_PTR>(&inserted), 0, 0};
      info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_INSERT_PSUIPAGEW, 0,
                            reinterpret_cast<LONG_PTR>(&insert));
      // Not a page: refused.
      INSERTPSUIPAGE_INFO other = insert;
      // The refused insert must leave no trace either: the open test still counts two pages.
      other.Type = 1;
      EXPECT_EQ(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_INSERT_PSUIPAGEW, 0,
                                      reinterpret_cast<LONG_PTR>(&other)),
                0);
      return g_initAnswer;
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
      header->Flags = 6;
      header->pTitle = const_cast<LPWSTR>(u"Title");
      g_calls.push_back("header");
      return 1;
    }
    case PROPSHEETUI_REASON_SET_RESULT:
      g_calls.push_back("result " + std::to_string(reinterpret_cast<SETRESULT_INFO*>(lParam)->Result));
      // Leaves 1 or 0 as the sheet's result, which is what the close returns when nothing is
      // reported at DESTROY.
      info->Result = static_cast<ULONG_PTR>(reinterpret_cast<SETRESULT_INFO*>(lParam)->Result);
      return 1;
    case PROPSHEETUI_REASON_DESTROY:
      g_calls.push_back("destroy");
      // Runs after SET_RESULT, so a value reported here replaces the one stored there: with 7 a
      // cancelled close returns 7, not CPSUI_CANCEL.
      if (g_setResult != 0)
        info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_RESULT,
                              reinterpret_cast<LONG_PTR>(info->hComPropSheet), g_setResult);
      return 1;
  }
  return -1;
}

class PropSheetHost : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_pageMessages.clear();
    g_initAnswer = 1;
    g_setResult = 0;
  }
};

TEST_F(PropSheetHost, OpenRecordsPagesAndCloseRunsTheReasonsInOrder) {
  // The rows cover OK, cancel, and cancel with a result reported at DESTROY. The third shows that
  // the reported value changes the answer but not the notification, which stays PSN_RESET.
  const struct {
    BOOL ok;
    LONG_PTR reported;
    LONG_PTR answer;
    UINT notification;
  } cases[] = {{TRUE, 0, CPSUI_OK, PSN_APPLY}, {FALSE, 0, CPSUI_CANCEL, PSN_RESET}, {FALSE, 7, 7, PSN_RESET}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    // gtest calls SetUp once per test, not per row, so the logs are cleared by hand here. It must
    // come before the next line, because it also zeroes g_setResult.
    SetUp();
    g_setResult = c.reported;
    LONG init = 0;
    HANDLE sheet = WinPlatPropSheetOpen(Sheet, 42, &init);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(init, 1);
    ASSERT_EQ(WinPlatPropSheetPageCount(sheet), 2u);
    PROPSHEETPAGEW page{};
    UINT function = 0;
    ASSERT_TRUE(WinPlatPropSheetGetPage(sheet, 0, &page, &function));
    EXPECT_EQ(function, static_cast<UINT>(CPSFUNC_ADD_PROPSHEETPAGEW));
    EXPECT_EQ(std::u16string(page.pszTitle), u"Added") << "the title was copied";
    ASSERT_TRUE(WinPlatPropSheetGetPage(sheet, 1, &page, &function));
    EXPECT_EQ(function, static_cast<UINT>(CPSFUNC_INSERT_PSUIPAGEW));
    EXPECT_EQ(std::u16string(page.pszTitle), u"Inserted");
    EXPECT_FALSE(WinPlatPropSheetGetPage(sheet, 2, &page, &function));
    WORD flags = 0;
    EXPECT_EQ(std::u16string(WinPlatPropSheetTitle(sheet, &flags)), u"Title");
    EXPECT_EQ(flags, 6);
    EXPECT_EQ(WinPlatPropSheetClose(sheet, c.ok), c.answer);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"init 42", "header",
                                                 "result " + std::to_string(c.ok ? 1 : 0),
                                                 "destroy"}));
    // Both pages are initialised before either is notified, and both get the same notification.
    EXPECT_EQ(g_pageMessages,
              (std::vector<UINT>{WM_INITDIALOG, WM_INITDIALOG, c.notification, c.notification}));
  }
}

// A page that keeps its own lParam in its window, as a page keeps the record
// it edits, and reads it back when the sheet closes.
std::vector<HWND> g_windows;
std::vector<LONG_PTR> g_kept;
LONG_PTR KeepingPageProc(HWND window, UINT message, ULONG_PTR, LONG_PTR lParam) {
  if (message == WM_INITDIALOG) {
    g_windows.push_back(window);
    // At WM_INITDIALOG lParam points to the page record, whose own lParam is 11 or 22. Keeping it
    // in the window shows that the two pages don't share storage.
    SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam);
  } else if (message == WM_NOTIFY) {
    EXPECT_EQ(reinterpret_cast<const PSHNOTIFY*>(lParam)->hdr.hwndFrom, window);
    g_kept.push_back(GetWindowLongPtrW(window, DWLP_USER));
  }
  return 1;
}

LONG KeepingSheet(PROPSHEETUI_INFO* info, LONG_PTR) {
  if (info->Reason != PROPSHEETUI_REASON_INIT) return 1;
  for (LONG_PTR value : {11, 22}) {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.pfnDlgProc = KeepingPageProc;
    page.lParam = value;
    info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                          reinterpret_cast<LONG_PTR>(&page), 0);
  }
  return 1;
}

TEST_F(PropSheetHost, EachPageHasAWindowForTheSheetsLife) {
  g_windows.clear();
  g_kept.clear();
  HANDLE sheet = WinPlatPropSheetOpen(KeepingSheet, 0, nullptr);
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(g_windows.size(), 2u);
  EXPECT_NE(g_windows[0], nullptr);
  EXPECT_NE(g_windows[0], g_windows[1]);
  WinPlatPropSheetClose(sheet, TRUE);
  EXPECT_EQ(g_kept, (std::vector<LONG_PTR>{11, 22}));
  for (HWND window : g_windows) {
    // A return of 0 could also be a stored zero, so the last error is cleared first and then has
    // to name the invalid handle.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(window, DWLP_USER), 0) << "gone with the sheet";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  }
}

// Sheet adds its pages before it answers -1, so the host has something to give up. DESTROY still
// follows, but neither the header nor a result is asked for.
TEST_F(PropSheetHost, FailedInitDestroysAndGivesNoSheet) {
  g_initAnswer = -1;
  LONG init = 0;
  EXPECT_EQ(WinPlatPropSheetOpen(Sheet, 0, &init), nullptr);
  EXPECT_EQ(init, -1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"init 0", "destroy"}));
  EXPECT_EQ(WinPlatPropSheetOpen(nullptr, 0, &init), nullptr);
  EXPECT_EQ(WinPlatPropSheetPageCount(nullptr), 0u);
  EXPECT_EQ(WinPlatPropSheetClose(nullptr, TRUE), 0);
}

}  // namespace
