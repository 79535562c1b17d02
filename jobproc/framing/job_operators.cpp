// The framing operators: one small function each, on the job's writer
// state, so that the job's bytes follow the graphics module's in one
// encoding.
#include "jobproc/framing/job_operators.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "jobproc/job/output_sink.h"
#include "graphics/render/layout/paper_geometry.h"
#include "library/compiled/description_queries.h"

namespace {

PDEV* Writer(JobContext* context) {
  return &context->Writer;
}

// A paper size in uint16: a length that does not fit is held at the
// bound rather than wrapped into some other size.
WORD MediaLength(LONG value) {
  if (value < 0) return 0;
  return value > 0xFFFF ? 0xFFFF : static_cast<WORD>(value);
}

}  // namespace

void XLBeginSession(JobContext* context, WORD unitsX, WORD unitsY, BYTE measure, BYTE errorReport) {
  PDEV* w = Writer(context);
  XLAttrUInt16XY(w, unitsX, unitsY, xljob::UnitsPerMeasure);
  XLAttrUByte(w, measure, xljob::Measure);
  XLAttrUByte(w, errorReport, xljob::ErrorReport);
  XLOperator(w, xl::BeginSession);
}

void XLEndSession(JobContext* context) {
  XLOperator(Writer(context), xl::EndSession);
}

void XLOpenDataSource(JobContext* context, BYTE sourceType, BYTE dataOrg) {
  PDEV* w = Writer(context);
  XLAttrUByte(w, sourceType, xljob::SourceType);
  XLAttrUByte(w, dataOrg, xljob::DataOrg);
  XLOperator(w, xl::OpenDataSource);
}

void XLCloseDataSource(JobContext* context) {
  XLOperator(Writer(context), xl::CloseDataSource);
}

void XLEndPage(JobContext* context, WORD copies) {
  PDEV* w = Writer(context);
  XLAttrUInt16(w, copies, xljob::PageCopies);
  XLOperator(w, xl::EndPage);
}

void XLComment(JobContext* context, const BYTE* text, size_t length) {
  PDEV* w = Writer(context);
  XLUByteArray(w, text, text != nullptr ? length : 0);
  XLAttrId(w, xljob::CommentData);
  XLOperator(w, xl::Comment);
}

void XLSetPageOrigin(JobContext* context, LONG x, LONG y) {
  PDEV* w = Writer(context);
  if (x >= 0 && x <= 255 && y >= 0 && y <= 255)
    XLAttrUByteXY(w, static_cast<BYTE>(x), static_cast<BYTE>(y), xljob::PageOrigin);
  else
    XLAttrSInt16XY(w, static_cast<SHORT>(x), static_cast<SHORT>(y), xljob::PageOrigin);
  XLOperator(w, xl::SetPageOrigin);
}

void XLPushGS(JobContext* context) {
  XLOperator(Writer(context), xl::PushGS);
  ++context->PushDepth;
}

void XLPopGS(JobContext* context) {
  // A pop without its push would unbalance the printer's state stack.
  if (context->PushDepth <= 0) return;
  XLOperator(Writer(context), xl::PopGS);
  --context->PushDepth;
}

// CustomMediaSize and its units: a paper by its size in tenths of a
// millimetre.
void XLCustomMediaSize(PDEV* w, LONG width, LONG length) {
  XLAttrUInt16XY(w, MediaLength(width), MediaLength(length), xljob::CustomMediaSize);
  XLAttrUByte(w, 2, xljob::CustomMediaSizeUnits);
}

// The portrait size of the setup's paper in tenths of a millimetre: the
// setup's own when it has one, else the paper's geometry in the
// description (the size its pages were laid out on). False when neither
// is known.
bool PaperSizeOf(JobContext* context, const PageSetupRecord* setup, LONG* width, LONG* length) {
  if (setup->PaperWidth > 0 && setup->PaperLength > 0) {
    *width = setup->PaperWidth;
    *length = setup->PaperLength;
    return true;
  }
  PaperGeometry g{};
  if (context->Settings == nullptr ||
      ComputePaperGeometry(context->Settings, &g, setup->PaperIndex, 0, kPortrait) == 0 ||
      g.Width <= 0 || g.Height <= 0)
    return false;
  *width = static_cast<LONG>(int64_t{g.Width} * 254 / 720);
  *length = static_cast<LONG>(int64_t{g.Height} * 254 / 720);
  return *width > 0 && *length > 0;
}

void XLPageMedia(JobContext* context, PageSetupRecord* setup) {
  PDEV* w = Writer(context);
  PageSetupRecord& cache = context->SheetSetup;
  char* text = reinterpret_cast<char*>(setup->PaperValueText);
  std::memset(text, 0, sizeof setup->PaperValueText);
  if (context->Settings != nullptr && IsCustomPaperIndex(context->Settings, setup->PaperIndex)) {
    XLCustomMediaSize(w, setup->PaperWidth, setup->PaperLength);
  } else {
    if (context->Settings != nullptr) GetPaperValue(context->Settings, setup->PaperIndex, text, 40);
    const size_t length = strnlen(text, 40);
    // A paper the description gives no media name for (the custom print
    // area is one) is named by its size: a printer refuses an empty name.
    LONG width = 0, paperLength = 0;
    if (length == 0 && PaperSizeOf(context, setup, &width, &paperLength)) {
      XLCustomMediaSize(w, width, paperLength);
    } else {
      XLUByteArray(w, setup->PaperValueText, length);
      XLAttrId(w, xljob::MediaSize);
    }
  }
  if (setup->Source != cache.Source)
    XLAttrUByte(w, static_cast<BYTE>(setup->Source), xljob::MediaSource);
  XLAttrUByte(w, static_cast<BYTE>(setup->Destination), xljob::MediaDestination);
  cache.PaperId = setup->PaperId;
  cache.PaperLength = setup->PaperLength;
  cache.PaperWidth = setup->PaperWidth;
  cache.Source = setup->Source;
  cache.Destination = setup->Destination;
}

void XLBeginPageDuplex(JobContext* context, PageSetupRecord* setup, BYTE orientation,
                       BYTE duplexMode) {
  PDEV* w = Writer(context);
  XLAttrUByte(w, orientation, xljob::Orientation);
  XLPageMedia(context, setup);
  XLAttrUByte(w, duplexMode, xljob::DuplexPageMode);
  XLOperator(w, xl::BeginPage);
}

void XLBeginPageSimplex(JobContext* context, PageSetupRecord* setup, BYTE orientation) {
  PDEV* w = Writer(context);
  XLAttrUByte(w, orientation, xljob::Orientation);
  XLPageMedia(context, setup);
  XLAttrUByte(w, 0, xljob::SimplexPageMode);
  XLOperator(w, xl::BeginPage);
}

void EmitBeginPage(JobContext* context, PageSetupRecord* setup) {
  if (context == nullptr || setup == nullptr) return;
  const BYTE o = GetXLOrientation(context, setup->Orientation, setup->Rotate180);
  const BYTE m = GetDuplexPageMode(setup->Duplex);
  if (m == 0)
    XLBeginPageSimplex(context, setup, o);
  else
    XLBeginPageDuplex(context, setup, o, DuplexBinding(m, o));
}

void EmitComment(JobContext* context, const BYTE* text, size_t length) {
  XLComment(context, text, length);
}

void EmitEndPage(JobContext* context, WORD copies) {
  XLEndPage(context, copies);
}

void EndJobStream(JobContext* context) {
  XLCloseDataSource(context);
  XLEndSession(context);
  JobWrite(context, kUniversalExit, kUniversalExitLength);
}

void ResetPageAttrCache(PageSetupRecord* setup) {
  if (setup == nullptr) return;
  std::fill(std::begin(setup->SheetPaperBlock), std::end(setup->SheetPaperBlock), -1);
  setup->PaperId = setup->PaperIndex = setup->PaperLength = setup->PaperWidth = -1;
  setup->PaperKind = -1;
  setup->CellOrientationByShape = setup->Orientation = -1;
  setup->RequestedOrientation = setup->CellOrientation = -1;
  setup->Duplex = -1;
  setup->Source = -1;
  setup->Destination = -1;
}

BYTE GetXLOrientation(const JobContext* context, LONG orientation, LONG rotate180) {
  BYTE o = orientation == 1 ? 0 : 1;
  if (rotate180 != 0) o = static_cast<BYTE>(o + 2);
  const bool swapLandscape = context != nullptr && context->Settings != nullptr &&
                             (context->Settings->HookFlags & 0x08) != 0;
  if (orientation == 2 && swapLandscape) {
    if (o == 1)
      o = 3;
    else if (o == 3)
      o = 1;
  }
  return o;
}

BYTE GetDuplexPageMode(LONG duplex) {
  if (duplex == 2) return 2;
  if (duplex == 3) return 1;
  return 0;
}

BYTE DuplexBinding(BYTE mode, BYTE orientation) {
  const bool turned = orientation == 1 || orientation == 3;
  return (mode == 1 && turned) || (mode == 2 && !turned) ? 1 : 0;
}
