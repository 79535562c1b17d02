// The job's insert-page list, read from the cover setting and the plug-in.
#include "jobproc/inserts/insert_pages.h"

#include <algorithm>
#include <cstdint>

#include "library/plugin/oem_bridge.h"
#include "library/system/memblock.h"

namespace {

constexpr DWORD kPluginInsertsFlag = 0x100;  // FeatureFlags: ask the plug-in
constexpr WORD kFrontCoverFlag = 0x1000;     // CoverWordA bit 12

// Bits 10 and 11 of the sort word, so 0 to 3. A sort word of 0x0C02 gives order 3 here and layout
// 2 in LayoutKind.
int OrderFlags(DWORD sortWord) {
  return static_cast<int>((sortWord >> 10) & 3);
}
int LayoutKind(DWORD sortWord) {
  return static_cast<int>(sortWord & 0xFF);
}

// One answer of the plug-in's insert enumeration. Outputs it leaves alone
// read as 0.
struct PluginInsert {
  int Next = 0;
  int Page = 0;
  int Tray = 0;
  int Option = 0;
  int Count = 0;
};

// Enumeration 0 starts the list; each later call passes the Next of the answer before it, and a
// Next of 0 marks the last insert.
PluginInsert AskPlugin(DriverDevmode* settings, int enumeration) {
  PluginInsert answer;
  answer.Next = OEMGetIPPInfo(settings, enumeration, &answer.Page, &answer.Tray, &answer.Option,
                              &answer.Count);
  return answer;
}

// Lets the plug-in end an enumeration that is given up.
void EndPluginEnumeration(DriverDevmode* settings, int enumeration) {
  OEMGetIPPInfo(settings, enumeration, nullptr, nullptr, nullptr, nullptr);
}

// Ascending pages are what GetInsertPage's forward search depends on. Within a page the first-pass
// kinds go first, then the lower kind.
bool InsertSortsBefore(const InsertPageRecord& a, const InsertPageRecord& b) {
  if (a.Page != b.Page) return a.Page < b.Page;
  const bool firstA = IsInsertKindFirstPass(a.Kind), firstB = IsInsertKindFirstPass(b.Kind);
  if (firstA != firstB) return firstA;
  return a.Kind < b.Kind;
}

}  // namespace

void ClearInsertPages(InsertPageList* list) {
  if (list == nullptr) return;
  FreeLockedBlock(list->Records);
  list->Records = nullptr;
  list->Cursor = -1;
  list->Count = 0;
}

// Null means either that no inserts are wanted or that memory is short; the list is then left
// empty, with its cursor at -1.
InsertPageRecord* ReadInsertPages(InsertJobState* job, const PageSetupRecord* setup) {
  if (job == nullptr || job->Settings == nullptr) return nullptr;
  InsertPageList& list = job->InsertPages;
  ClearInsertPages(&list);
  DriverDevmode* settings = job->Settings;

  const bool askPlugin = (settings->FeatureFlags & kPluginInsertsFlag) != 0;
  const bool frontCover = (settings->CoverWordA & kFrontCoverFlag) != 0;
  PluginInsert insert;
  int64_t pluginInserts = 0;
  if (askPlugin) {
    // This first answer carries the first insert as well as the count, so it is kept for the loop
    // below and not asked for again.
    insert = AskPlugin(settings, 0);
    // The count is the plug-in's word only: one that cannot be a number of
    // sheets drops its inserts rather than the job's memory or its cover.
    if (insert.Count >= 0 && insert.Count < kMaxPluginInsertPages) {
      // Count leaves out the insert already in hand: a count of 2 reserves three records, and four
      // with a front cover.
      pluginInserts = static_cast<int64_t>(insert.Count) + 1;
    } else if (insert.Next != 0) {
      EndPluginEnumeration(settings, insert.Next);
    }
  }
  const int64_t wanted = pluginInserts + (frontCover ? 1 : 0);
  if (wanted <= 0) return nullptr;

  auto* records = static_cast<InsertPageRecord*>(
      AllocLockedBlock(static_cast<size_t>(wanted) * sizeof(InsertPageRecord)));
  if (records == nullptr) {
    if (pluginInserts > 0) EndPluginEnumeration(settings, insert.Next);
    return nullptr;
  }
  job->CoverKind = 0;
  job->TrailerKind = 0;

  const int order = OrderFlags(job->SortWord);
  const int layout = LayoutKind(job->SortWord);
  int64_t filled = 0;
  if (frontCover) {
    InsertPageRecord& cover = records[filled++];
    cover.Page = 0;
    cover.Tray = settings->CoverWordA & 0xFF;
    cover.CoverSettingLow = static_cast<LONG>(settings->OptionWordB & 0x7);
    cover.CoverSettingHigh = static_cast<LONG>((settings->OptionWordB >> 8) & 0xFF);
    // CoverWordA packs the cover: 0x1203 is a cover that is switched on, with option 2 and tray 3.
    const InsertMapping mapped =
        MapInsertOptionForPage(0, order, layout, (settings->CoverWordA >> 8) & 0x7, setup);
    cover.Kind = mapped.Kind;
    cover.InsertionCode = mapped.InsertionCode;
    // Set before the plug-in's inserts are mapped, because MapInsertOptionC takes the cover's kind
    // into account. Without a cover it stays 0.
    job->CoverKind = mapped.Kind;
  }
  if (pluginInserts > 0) {
    const int duplex = InsertSetupDuplex(setup);
    for (;;) {
      InsertPageRecord& record = records[filled++];
      record.Page = insert.Page;
      record.Tray = insert.Tray;
      const InsertMapping mapped =
          MapInsertOptionC(job->CoverKind, order, layout, insert.Option, duplex);
      record.Kind = mapped.Kind;
      record.InsertionCode = mapped.InsertionCode;
      // The second test keeps a plug-in that goes on past its announced count from writing beyond
      // the block.
      if (insert.Next == 0 || filled == wanted) break;
      insert = AskPlugin(settings, insert.Next);
    }
  }
  // A plug-in that ends its enumeration before its count leaves no empty
  // records behind: the list holds what was really announced.
  list.Records = records;
  list.Count = static_cast<LONG>(filled);
  // Records that compare equal keep the order they were filled in, the cover before the plug-in's.
  if (list.Count > 1) std::stable_sort(records, records + list.Count, InsertSortsBefore);
  list.Cursor = 0;
  return records;
}

// Pages must be asked for in ascending order, and each page until it answers null. With inserts on
// pages 2, 2 and 5, three calls for 2 give the first, the second and null; a call for 5 then gives
// the third. Inserts on pages passed over are skipped for good.
InsertPageRecord* GetInsertPage(InsertJobState* job, LONG page, const PageSetupRecord* setup) {
  if (job == nullptr) return nullptr;
  InsertPageList& list = job->InsertPages;
  if (list.Records == nullptr && ReadInsertPages(job, setup) == nullptr) return nullptr;
  if (list.Cursor < 0) return nullptr;
  for (LONG i = list.Cursor; i < list.Count; ++i) {
    if (list.Records[i].Page == page) {
      list.Cursor = i + 1;
      return &list.Records[i];
    }
    if (list.Records[i].Page > page) {
      list.Cursor = i;
      return nullptr;
    }
  }
  // Everything is handed out. The records stay, so later calls stop at the cursor test and do not
  // read the list again.
  list.Cursor = -1;
  return nullptr;
}
