// The sheet assembly: the counters of the job context decide the cell and
// side of every page, and every side of a sheet gets one BeginPage and one
// EndPage, or none at all when it is the suppressed back of a simplex
// insert sheet.
#include "jobproc/sheets/sheet_assembly.h"

#include <cstring>
#include <string>

#include "graphics/render/layout/layout_state.h"
#include "graphics/render/layout/layout_math.h"
#include "graphics/render/layout/page_placement.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "jobproc/framing/job_header.h"
#include "jobproc/framing/job_operators.h"
#include "jobproc/inserts/insert_pages.h"
#include "jobproc/inserts/insert_tables.h"
#include "jobproc/job/job_seams.h"
#include "jobproc/job/output_sink.h"
#include "jobproc/sort/sort_files.h"
#include "graphics/render/layout/layout_math.h"
#include "graphics/render/layout/page_placement.h"
#include "library/compiled/description_queries.h"
#include "library/plugin/oem_bridge.h"

namespace {

// The first bytes of a setup: its paper, trays and duplex.
constexpr size_t kSheetMediaBytes = offsetof(PageSetupRecord, CellOrientationByShape);
static_assert(kSheetMediaBytes == 112);

// The longest description text a page-set comment carries.
constexpr size_t kPageSetTextBytes = 120;

constexpr char kInsertionPrefix[] = "KVNPAGESET Insertion = ";
constexpr char kNormalPage[] = "NormalPage";
constexpr char kBeginSet[] = "KVNPAGESET BeginSet = 1";
constexpr char kEndSet[] = "KVNPAGESET EndSet = 1";

// A job whose pages are reordered at its end: what would go to the printer
// goes into the sort data file, with a tag at every boundary the sort needs.
bool Recording(const JobContext* context) {
  return SortWord(context) != 0 && context->SortFiles != nullptr &&
         (context->SortFiles->SortFlags & SortRecording) != 0;
}

// The tag goes after every byte written so far: the writer's buffer first.
void RecordTag(JobContext* context, int32_t type) {
  if (!Recording(context)) return;
  FlushJobWriter(context);
  SortJobContext sort = MakeSortJob(context);
  WriteTag(&sort, type);
}

// A recorded side may land anywhere: what is written between two sides (the
// plug-in's page-header hook) goes with the side that opens next, inside
// its page header, as it comes before that side's BeginPage in a job
// printed straight away.
void HoldBytesForNextSide(JobContext* context) {
  if (!Recording(context)) return;
  FlushJobWriter(context);
  SortJobContext sort = MakeSortJob(context);
  HoldSideBytes(&sort);
}

void RecordBytes(JobContext* context, const void* bytes, DWORD length) {
  if (Recording(context)) JobWrite(context, bytes, length);
}

// The position group of the pending insert's code, 0 without one.
int32_t PendingInsertGroup(const JobContext* context) {
  const InsertPageRecord* insert = context->PendingInsert;
  return insert != nullptr ? GetInsertionPositionGroup(insert->InsertionCode) : 0;
}

int LayoutKind(const JobContext* context) {
  return static_cast<int>(SortWord(context) & kLayoutKindMask);
}

int OrderFlags(const JobContext* context) {
  return static_cast<int>((SortWord(context) >> 10) & 0x3);
}

LONG TrayValue(JobContext* context, int slot) {
  const int value = context->Settings != nullptr ? GetInputSlotValue(context->Settings, slot) : -1;
  return value == -1 ? 1 : value;
}

void SetPendingInsert(JobContext* context, const InsertPageRecord* insert) {
  if (insert == nullptr) {
    context->PendingInsert = nullptr;
    return;
  }
  if (insert != &context->PendingInsertRecord) context->PendingInsertRecord = *insert;
  context->PendingInsert = &context->PendingInsertRecord;
}

// The job's insert-page list seen through the insert pages' own state.
InsertJobState InsertState(const JobContext* context) {
  return InsertJobState{context->Settings, SortWord(context), context->InsertPages,
                        context->CoverKind, context->TrailerKind};
}
void StoreInsertState(JobContext* context, const InsertJobState& state) {
  context->InsertPages = state.InsertPages;
  context->CoverKind = state.CoverKind;
  context->TrailerKind = state.TrailerKind;
}

// The job's own copy of the layout engine, on the job's layout with the
// writer state as its device. The snapshot in hand at a page's start is
// the one the last page ended with, so the job places the new page itself.
void ReevaluateJobSheet(JobContext* context) {
  if (!LaysOutPages(context->Layout) || context->Settings == nullptr) return;
  JobLayoutDevice device(context);
  LayoutStartSheet(device.get());
}

void EndJobLayoutPage(JobContext* context) {
  if (LaysOutPages(context->Layout)) context->Layout.PageChecked = 0;
}

// The record of a page: the layout's setup, or the settings' own.
void BuildPageRecord(JobContext* context, PageSetupRecord* record) {
  if (LaysOutPages(context->Layout))
    *record = context->Layout.Setup;
  else
    FillSheetSetupFromSettings(context, record);
}

void OpenSheet(JobContext* context, PageSetupRecord* record, bool suppressed);
void CloseSheet(JobContext* context, WORD copies);
void OpenSheetPage(JobContext* context, bool blank);
void CloseSheetPage(JobContext* context, bool blank);
void PlaceInsertPage(JobContext* context, PageSetupRecord* record, const InsertPageRecord* insert);

void PadBlankPages(JobContext* context, int count) {
  for (int i = 0; i < count; ++i) {
    OpenSheetPage(context, true);
    CloseSheetPage(context, true);
  }
}

void PlaceSubpageCell(JobContext* context) {
  PDEV* w = &context->Writer;
  const DriverDevmode* settings = context->Settings;
  const int64_t dpiX = settings != nullptr ? settings->Public.dmPrintQuality : 0;
  const int64_t dpiY = settings != nullptr ? settings->Public.dmYResolution : 0;
  const PaperGeometry& paper = LaysOutPages(context->Layout) ? context->Layout.SheetPaper : w->Paper;
  const int64_t bx = int64_t{paper.Left} * dpiX / 720;
  const int64_t by = int64_t{paper.Top} * dpiY / 720;
  if (!LaysOutPages(context->Layout)) {
    XLSetPageOrigin(context, ClampLong(bx), ClampLong(by));
    XLSetPageScale(w, 1.0f, 1.0f);
    XLSetPageRotation(w, 0);
    return;
  }
  // A page in a layout cell: its origin in two steps, the page's offset in
  // its cell and then the cell's own place, which PCL XL adds to the first;
  // then the page's scale and rotation about that origin. A recorded page
  // leaves the second step to the playback, which knows the cell the page
  // lands in, so that it keeps its offset inside whichever cell that is.
  const LayoutState& layout = context->Layout;
  const LayoutPoint origin = PageOriginOnSheet(layout);
  const int64_t tx = int64_t{layout.CellInsetX} + origin.x - layout.CellX;
  const int64_t ty = int64_t{layout.CellInsetY} + origin.y - layout.CellY;
  XLSetPageOrigin(context, ClampLong(bx + tx), ClampLong(by + ty));
  if (Recording(context)) {
    // The cell the layout placed this page in, counted as the layout counts
    // it: the sheet's own page count can run one cell apart from it (a
    // cover leaves half a side blank before the first page), and a pair
    // taken against another cell would carry that cell's distance along.
    const int pps = SheetPagesPerSide(context);
    int slot = 0;
    {
      JobLayoutDevice device(context);
      slot = LayoutSlotOfPage(device.get(), static_cast<int>(device.get()->LayoutPageCount), pps);
    }
    const int side = slot / pps < 1 ? 0 : 1;
    const int entry = slot % pps < 16 ? slot % pps : 15;
    const LONG* cell = layout.Setup.CellTable[side][entry];
    // The playback rebuilds the cell's place from the setup of the side the
    // page lands on: its cell, its side shift and its printable area (or
    // the alternate offset). What this page's place holds beyond that (a
    // side shift the layout applied to the page without storing it in the
    // setup, as it does outside the reordering kinds) goes into the shift
    // pair, so that a page keeps the place it has in a job printed straight
    // away. The first origin step already carries the page's poster tile
    // and its turn, so neither is counted here again.
    const LayoutOriginValues v = GetLayoutOriginValues(layout, static_cast<int>(dpiX));
    const bool alternate = v.AlternateConditions[0] != 0 && v.AlternateConditions[1] != 0;
    const int64_t areaX = alternate ? v.AlternateOffset[0] : layout.Setup.PrintableLeft;
    const int64_t areaY = alternate ? v.AlternateOffset[1] : layout.Setup.PrintableTop;
    const int64_t rebuiltX = int64_t{cell[0]} + layout.Setup.SideShift[0] + areaX - bx;
    const int64_t rebuiltY = int64_t{cell[1]} + layout.Setup.SideShift[1] + areaY - by;
    RecordTag(context, TagSubpageOrigin);
    SortJobContext sort = MakeSortJob(context);
    WriteSubpageOriginRecord(&sort, ClampLong(int64_t{layout.CellX} - cell[0]),
                             ClampLong(int64_t{layout.CellY} - cell[1]),
                             ClampLong(bx + layout.CellInsetX), ClampLong(by + layout.CellInsetY),
                             ClampLong(int64_t{layout.CellX} - rebuiltX),
                             ClampLong(int64_t{layout.CellY} - rebuiltY));
    RecordTag(context, TagEndOfSection);
  } else {
    XLSetPageOrigin(context, layout.CellX - layout.CellInsetX, layout.CellY - layout.CellInsetY);
  }
  const float unit = layout.ScaleUnit > 0 ? static_cast<float>(layout.ScaleUnit) : 1.0f;
  XLSetPageScale(w, static_cast<float>(layout.Placement.ScaleX) / unit,
                 static_cast<float>(layout.Placement.ScaleY) / unit);
  XLSetPageRotation(w, static_cast<SHORT>(layout.Placement.Rotation % 360));
}

void BeginSubpage(JobContext* context) {
  if (LaysOutPages(context->Layout)) XLPushGS(context);
  ReevaluateJobSheet(context);
  PlaceSubpageCell(context);
}

void EndSubpage(JobContext* context) {
  if (context->PushDepth > 0) XLPopGS(context);
}

void OpenSheet(JobContext* context, PageSetupRecord* record, bool suppressed) {
  if ((context->SheetState & (kSheetSideOpen | kSheetSideSuppressed)) != 0) return;
  context->SheetState |= kSheetSideOpen;
  const bool recording = Recording(context);
  if (recording && SheetCellIndex(context) == 0 &&
      (SheetSides(record) == 1 || SheetSideIndex(context, record) == 0))
    RecordTag(context, TagSheet);
  RecordTag(context, TagPageHeader);
  if (suppressed) {
    context->SheetState |= kSheetSideSuppressed;
  } else if (recording) {
    // The playback writes the side's BeginPage and comments where the side
    // lands; the record carries what they need.
    const int32_t group = PendingInsertGroup(context);
    std::memcpy(record->InsertionGroup, &group, sizeof group);
    RecordTag(context, TagEndOfSection);
    RecordTag(context, TagPageSetup);
    RecordBytes(context, record, sizeof *record);
  } else {
    EmitBeginPage(context, record);
    WritePageSetInsertion(context, GetSheetInsertionCode(context, record));
  }
  if (!suppressed) context->SheetSetup = *record;
  RecordTag(context, TagEndOfSection);
}

void CloseSheet(JobContext* context, WORD copies) {
  if ((context->SheetState & (kSheetSideOpen | kSheetSideSuppressed)) == 0) return;
  context->SheetState &= static_cast<BYTE>(~kSheetSideOpen);
  RecordTag(context, TagPageFooter);
  if ((context->SheetState & kSheetSideSuppressed) == 0) EmitEndPage(context, copies);
  context->SheetState &= static_cast<BYTE>(~kSheetSideSuppressed);
  if (!Recording(context)) return;
  RecordTag(context, TagEndOfSection);
  // The side that ends a sheet closes the sheet too.
  if (SheetCellIndex(context) == 0 &&
      (SheetSides(&context->SheetSetup) != 2 || SheetSideIndex(context, &context->SheetSetup) == 0))
    RecordTag(context, TagEndOfSection);
  // Nothing written from here until the next side opens is inside a tag.
  HoldBytesForNextSide(context);
}

void OpenSheetPage(JobContext* context, bool blank) {
  if ((context->SheetState & kSheetPageOpen) != 0) return;
  context->SheetState |= kSheetPageOpen;
  if (Recording(context)) {
    RecordTag(context, TagSubpage);
    ++context->SortFiles->SortSubpageCount;
    RecordTag(context, TagSubpageProperties);
    const SubpageProperties properties{PendingInsertGroup(context), blank ? 0 : 1, 0};
    RecordBytes(context, &properties, sizeof properties);
    RecordTag(context, TagEndOfSection);
  }
  if (!blank) BeginSubpage(context);
}

void CloseSheetPage(JobContext* context, bool blank) {
  if ((context->SheetState & kSheetPageOpen) == 0) return;
  context->SheetState &= static_cast<BYTE>(~kSheetPageOpen);
  ++context->PagesPlaced;
  ++context->PagesEmitted;
  if (!blank) EndSubpage(context);
  RecordTag(context, TagEndOfSection);
  EndJobLayoutPage(context);
}

// Fills the open side with blanks.
void PadOpenSide(JobContext* context) {
  const int cell = SheetCellIndex(context);
  if (cell != 0) PadBlankPages(context, SheetPagesPerSide(context) - cell);
}

void FinishSheetForInsert(JobContext* context, PageSetupRecord* record,
                          const InsertPageRecord* insert) {
  const int perSide = SheetPagesPerSide(context);
  const int sides = SheetSides(record);
  PadOpenSide(context);
  CloseSheet(context, context->PageCopies);
  const int sidesUsed = (context->PagesPlaced / perSide) % sides;
  if (sidesUsed >= 1 && sidesUsed <= sides - 1) {
    InsertPageRecord* previous = context->PendingInsert;
    InsertPageRecord saved = context->PendingInsertRecord;
    InsertPageRecord filler{};
    if (insert == nullptr) {
      filler.Kind = 0;
      filler.Page = static_cast<LONG>(context->Writer.DocumentPageCount);
      filler.Tray = record->Source;
      filler.InsertionCode = 17;
      insert = &filler;
    }
    // The comment of the side reads the pending insert.
    InsertPageRecord held = *insert;
    context->PendingInsertRecord = held;
    context->PendingInsert = &context->PendingInsertRecord;
    OpenSheet(context, record, context->SheetSetup.Duplex == 1);
    PadBlankPages(context, perSide);
    context->PendingInsertRecord = saved;
    context->PendingInsert = previous;
  }
  context->PagesPlaced = 0;
  CloseSheet(context, context->PageCopies);
}

void ApplyPendingInsert(JobContext* context, PageSetupRecord* record) {
  LONG kind = 0;
  if (context->PendingInsert != nullptr)
    kind = context->PendingInsert->Kind;
  else if (SheetSideIndex(context, &context->SheetSetup) != 0 &&
           SheetNeedsBreak(context, record, &context->SheetSetup))
    kind = 21;
  const InsertKindRule* rule = GetInsertKindRule(kind);
  if (rule == nullptr) return;
  if (rule->Continuation == 0) {
    PadOpenSide(context);
    CloseSheet(context, context->PageCopies);
    if (context->PendingInsert != nullptr) {
      context->PendingInsert->Kind = 12;
      context->PendingInsert->InsertionCode = 17;
    }
  } else if (rule->Continuation == 1) {
    PageSetupRecord sheet = context->SheetSetup;
    FinishSheetForInsert(context, &sheet, context->PendingInsert);
  }
  // Whether the open sheet has room left is a question of its own sides: a
  // simplex insert sheet is full after its front whatever the next page's
  // setup asks for.
  if (SheetCellIndex(context) != 0 || SheetSideIndex(context, &context->SheetSetup) != 0) {
    std::memcpy(record, &context->SheetSetup, kSheetMediaBytes);
  } else {
    context->PagesPlaced = 0;
    SetPendingInsert(context, nullptr);
  }
}

void PlaceInsertPage(JobContext* context, PageSetupRecord* record, const InsertPageRecord* insert) {
  PageSetupRecord copy = *record;
  FinishSheetForInsert(context, record, insert);
  if (insert == nullptr) return;
  const InsertKindRule* rule = GetInsertKindRule(insert->Kind);
  if (rule == nullptr) return;
  SetPendingInsert(context, insert);
  copy.Source = TrayValue(context, insert->Tray);
  if (rule->SheetDuplex == 1 || copy.Duplex == 1) copy.Duplex = rule->SheetDuplex;
  const int perSide = SheetPagesPerSide(context);
  switch (rule->Placement) {
    case 0:
      OpenSheet(context, &copy, false);
      PadBlankPages(context, perSide);
      CloseSheet(context, context->PageCopies);
      break;
    case 1:
      OpenSheet(context, &copy, false);
      PadBlankPages(context, perSide);
      FinishSheetForInsert(context, &copy, context->PendingInsert);
      SetPendingInsert(context, nullptr);
      break;
    case 2:
      OpenSheet(context, &copy, false);
      PadBlankPages(context, perSide / 2);
      break;
    default:
      break;
  }
  if (context->PendingInsert != nullptr) {
    std::memcpy(record, &copy, kSheetMediaBytes);
  } else {
    record->PaperId = record->SheetPaperBlock[0];
    record->PaperIndex = record->SheetPaperBlock[1];
    record->PaperLength = record->SheetPaperBlock[2];
    record->PaperWidth = record->SheetPaperBlock[3];
    record->PaperKind = record->SheetPaperBlock[4];
  }
}

bool InsertMatches(const InsertPageRecord& insert, int pass, LONG low, LONG high) {
  if (pass == 0) return insert.Page == 0;
  if (insert.Page < low || insert.Page >= high) return false;
  return IsInsertKindFirstPass(insert.Kind) == (pass == 1);
}

void ProcessInsertPages(JobContext* context, PageSetupRecord* record) {
  if (context->InsertPages.Records == nullptr && context->Settings != nullptr) {
    InsertJobState state = InsertState(context);
    ReadInsertPages(&state, record);
    StoreInsertState(context, state);
  }
  const LONG c0 = context->InsertPages.Cursor;
  const LONG pages = static_cast<LONG>(context->Writer.DocumentPageCount);
  ApplyPendingInsert(context, record);
  const int perSide = SheetPagesPerSide(context);
  const LONG low = pages + 1;
  const LONG high = !LaysOutPages(context->Layout)
                        ? pages + 2
                        : pages + (LayoutKind(context) == 2 ? perSide / 2 : perSide) + 1;
  LONG furthest = c0;
  for (int pass = 0; pass < 3 && c0 >= 0; ++pass) {
    for (LONG i = c0; context->PendingInsert == nullptr; ++i) {
      const InsertPageList& list = context->InsertPages;
      if (list.Records == nullptr || i >= list.Count) break;
      const InsertPageRecord insert = list.Records[i];
      if (insert.Page >= (pass == 0 ? 1 : high)) break;
      context->InsertPages.Cursor = i;
      if (!InsertMatches(insert, pass, low, high)) continue;
      PlaceInsertPage(context, record, &insert);
      if (i + 1 > furthest) furthest = i + 1;
    }
  }
  if (c0 >= 0) {
    const LONG count = context->InsertPages.Count;
    const LONG reached = furthest < count ? furthest : count;
    context->InsertPages.Cursor = c0;
    if (reached > context->InsertPages.Cursor) context->InsertPages.Cursor = reached;
  }
}

void AppendTrailingInserts(JobContext* context, PageSetupRecord* record, int pagesAdded) {
  const DriverDevmode* settings = context->Settings;
  const int kind = LayoutKind(context);
  const InsertMapping mapped = MapInsertOptionA(context->CoverKind, OrderFlags(context), kind,
                                                (settings->CoverWordB >> 8) & 0x7, record->Duplex);
  context->TrailerKind = mapped.Kind;
  const int group = GetInsertModeGroup(kind);
  const bool bySheet = group == 1 || group == 2;
  if (bySheet && pagesAdded >= GetInsertKindSideValue(mapped.Kind, 1)) return;
  InsertPageRecord insert{};
  insert.Page = static_cast<LONG>(context->Writer.DocumentPageCount);
  insert.Tray = bySheet ? record->SlotIndex : static_cast<LONG>(settings->CoverWordB & 0xFF);
  const bool duplex = bySheet ? record->Duplex != 1 : GetInsertKindDuplex(mapped.Kind, 0) != 0;
  insert.Kind = duplex ? 3 : 1;
  insert.InsertionCode = mapped.InsertionCode;
  PlaceInsertPage(context, record, &insert);
}

// A booklet in signatures ends on a whole signature: blank sheets until the
// sheets recorded are a multiple of its size.
void PadBookletSignature(JobContext* context, PageSetupRecord* record) {
  const int perSignature = context->Settings->SignatureSheets;
  if (perSignature <= 0 || context->SortFiles == nullptr) return;
  InsertPageRecord blank{};
  blank.Kind = record->Duplex != 1 ? 3 : 1;
  blank.Page = static_cast<LONG>(context->Writer.DocumentPageCount);
  blank.Tray = record->Source;
  blank.InsertionCode = 17;
  // Each blank adds one sheet; one that adds none ends the padding.
  for (int i = 0; i < perSignature && context->SortFiles->SortSheetCount % perSignature != 0; ++i) {
    const int32_t before = context->SortFiles->SortSheetCount;
    PlaceInsertPage(context, record, &blank);
    if (context->SortFiles->SortSheetCount == before) break;
  }
}

void BeginJobPage(JobContext* context) {
  PageSetupRecord record;
  ReevaluateJobSheet(context);
  BuildPageRecord(context, &record);
  const int perSide = SheetPagesPerSide(context);
  const int kind = LayoutKind(context);
  int a = LaysOutPages(context->Layout) ? SheetCellIndex(context) : 0;
  if (context->PendingInsert == nullptr && a != 0 &&
      SheetNeedsBreak(context, &record, &context->SheetSetup)) {
    PageSetupRecord sheet = context->SheetSetup;
    PlaceInsertPage(context, &sheet, nullptr);
  } else if (a != 0 && kind == 2 && a >= perSide / 2) {
    if (perSide - a > 0) PadBlankPages(context, perSide - a);
    CloseSheet(context, context->PageCopies);
  }
  if (context->PendingInsert != nullptr) ApplyPendingInsert(context, &record);
  if (LaysOutPages(context->Layout)) a = SheetCellIndex(context);
  if ((context->SheetState & (kSheetSideOpen | kSheetSideSuppressed)) == 0 && a == 0) {
    int side = SheetSideIndex(context, &record);
    if (context->Settings != nullptr) {
      context->Settings->OwnerContext = context;
      ApplyPluginDataRule(context->Settings);
      HoldBytesForNextSide(context);
      OEMPDLCustPageHeader(context->Settings);
    }
    if (side == 0 && kind == 7 && context->Settings != nullptr) {
      InsertPageRecord blank{};
      blank.Kind = 1;
      blank.Page = 0;
      blank.Tray = context->Settings->BlankSheetSlot;
      blank.InsertionCode = 3;
      PlaceInsertPage(context, &record, &blank);
    } else {
      ProcessInsertPages(context, &record);
    }
    side = SheetSideIndex(context, &record);
    OpenSheet(context, &record, side != 0 && context->SheetSetup.Duplex == 1);
  }
  OpenSheetPage(context, false);
}

}  // namespace

JobLayoutDevice::JobLayoutDevice(JobContext* context)
    : context_(context), device_(&context->Writer), ownSettings_(context->Writer.Devmode) {
  device_->Devmode = context->Settings;
  CopyLayoutState(&device_->Layout, &context->Layout);
  device_->LayoutPageCount = context->Writer.DocumentPageCount;
}

JobLayoutDevice::~JobLayoutDevice() {
  CopyLayoutState(&context_->Layout, &device_->Layout);
  device_->Devmode = ownSettings_;
}

int SheetPagesPerSide(const JobContext* context) {
  const LONG p = context->Layout.PagesPerSide;
  // A layout of no cells can't hold a page: one page a side, as without one.
  return p > 0 ? static_cast<int>(p) : 1;
}

int SheetSides(const PageSetupRecord* setup) {
  return setup != nullptr && setup->Duplex > 1 ? 2 : 1;
}

int SheetCellIndex(const JobContext* context) {
  return context->PagesPlaced % SheetPagesPerSide(context);
}

int SheetSideIndex(const JobContext* context, const PageSetupRecord* setup) {
  return (context->PagesPlaced / SheetPagesPerSide(context)) % SheetSides(setup);
}

bool SheetNeedsBreak(const JobContext* context, const PageSetupRecord* record,
                     const PageSetupRecord* sheet) {
  if (record->Source != sheet->Source || record->Destination != sheet->Destination ||
      record->PaperId != sheet->PaperId)
    return true;
  if (context->Settings != nullptr && IsCustomPaperIndex(context->Settings, record->PaperIndex))
    return record->PaperLength != sheet->PaperLength || record->PaperWidth != sheet->PaperWidth;
  return false;
}

int GetSheetInsertionCode(const JobContext* context, const PageSetupRecord* record) {
  const InsertPageRecord* insert = context->PendingInsert;
  if (insert == nullptr) return kNoInsertionCode;
  const int group = GetInsertionPositionGroup(insert->InsertionCode);
  const int duplex = GetInsertKindDuplex(insert->Kind, record->Duplex != 1 ? 1 : 0);
  const bool back =
      IsInsertBackSide(context->PagesPlaced, SheetPagesPerSide(context), SheetSides(record));
  const int printed = GetInsertKindSideFlag(insert->Kind, back);
  const int code = GetInsertionCode(group, duplex, printed);
  return code >= 0 && code < kInsertionCodeCount ? code : kNoInsertionCode;
}

void FillSheetSetupFromSettings(JobContext* context, PageSetupRecord* record) {
  std::memset(record, 0, sizeof *record);
  DriverDevmode* settings = context->Settings;
  if (settings == nullptr) {
    ResetPageAttrCache(record);
    return;
  }
  const DEVMODEW& dm = settings->Public;
  record->Orientation = dm.dmOrientation;
  record->RequestedOrientation = dm.dmOrientation;
  record->CellOrientation = dm.dmOrientation;
  record->Rotate180 = (settings->OrientationBits & 0x01) != 0 ? 1 : 0;
  record->Duplex = dm.dmDuplex;
  record->DuplexAllowed = dm.dmDuplex > 1 ? 1 : 0;
  const PaperGeometry& paper = context->Writer.Paper;
  record->PrintableLeft = static_cast<LONG>(int64_t{paper.Left} * dm.dmPrintQuality / 720);
  record->PrintableTop = static_cast<LONG>(int64_t{paper.Top} * dm.dmYResolution / 720);
  settings->PaperIndex = GetCurrentPaperIndex(settings);
  record->PaperId = dm.dmPaperSize;
  record->PaperIndex = settings->PaperIndex;
  record->PaperLength = dm.dmPaperLength;
  record->PaperWidth = dm.dmPaperWidth;
  record->PaperKind = IsCustomPaperIndex(settings, settings->PaperIndex) ? 3 : 0;
  record->SheetPaperBlock[0] = record->PaperId;
  record->SheetPaperBlock[1] = record->PaperIndex;
  record->SheetPaperBlock[2] = record->PaperLength;
  record->SheetPaperBlock[3] = record->PaperWidth;
  record->SheetPaperBlock[4] = record->PaperKind;
  record->SlotIndex = settings->InputSlotIndex;
  record->Source = TrayValue(context, settings->InputSlotIndex);
  const int bin = GetOutputBinValue(settings, settings->OutputBinIndex);
  record->Destination = bin == -1 ? 1 : bin;
  record->PagesPerSide = -1;
}

void WritePageSetInsertion(JobContext* context, int insertionCode) {
  if (insertionCode <= 0 || insertionCode >= kInsertionCodeCount) return;
  char buffer[kPageSetTextBytes + 1] = {};
  std::string text;
  if (context->Settings != nullptr &&
      GetPageSetPrefix(context->Settings, buffer, sizeof buffer) != 0)
    text = std::string(buffer, strnlen(buffer, kPageSetTextBytes));
  else
    text = kInsertionPrefix;
  std::memset(buffer, 0, sizeof buffer);
  if (context->Settings != nullptr &&
      GetInsertSheetCode(context->Settings, insertionCode, buffer, sizeof buffer) != 0)
    text.append(buffer, strnlen(buffer, kPageSetTextBytes));
  else
    text += kNormalPage;
  EmitComment(context, reinterpret_cast<const BYTE*>(text.data()), text.size());
}

void WritePageSetBoundary(JobContext* context, BYTE flags) {
  if ((flags & kPageSetBegin) != 0)
    EmitComment(context, reinterpret_cast<const BYTE*>(kBeginSet), sizeof kBeginSet - 1);
  if ((flags & kPageSetEnd) != 0)
    EmitComment(context, reinterpret_cast<const BYTE*>(kEndSet), sizeof kEndSet - 1);
}

void StartJobPage(JobContext* context) {
  if (context == nullptr) return;
  if ((context->JobState & kJobPageInProgress) == 0) {
    context->JobState |= kJobPageInProgress;
    if ((context->JobState & kJobHeaderWritten) == 0) {
      context->JobState |= kJobHeaderWritten;
      WriteJobHeaderPJL(context);
      WriteJobHeaderPDL(context);
    }
  }
  EndJobPage(context);
  BeginJobPage(context);
  context->JobState |= kJobPageStarted;
}

void EndJobPage(JobContext* context) {
  if (context == nullptr || (context->SheetState & kSheetPageOpen) == 0) return;
  CloseSheetPage(context, false);
  if ((context->SheetState & (kSheetSideOpen | kSheetSideSuppressed)) != 0 &&
      (!LaysOutPages(context->Layout) || SheetCellIndex(context) == 0))
    CloseSheet(context, context->PageCopies);
  EndJobLayoutPage(context);
}

void FinishJobSheets(JobContext* context) {
  if (context == nullptr || context->Settings == nullptr) return;
  PageSetupRecord record;
  BuildPageRecord(context, &record);
  const bool trailing = (context->Settings->CoverWordB & 0x1000) != 0;
  CloseSheetPage(context, false);
  ApplyPendingInsert(context, &record);
  int added = 0;
  if (SortWord(context) != 0) {
    const LONG before = context->PagesEmitted;
    PlaceInsertPage(context, &record, nullptr);
    added = static_cast<int>(context->PagesEmitted - before);
  }
  if (trailing) AppendTrailingInserts(context, &record, added);
  if (LayoutKind(context) == 4 && (context->Settings->FeatureFlags & 0x10000000) != 0)
    PadBookletSignature(context, &record);
  CloseSheet(context, context->PageCopies);
}
