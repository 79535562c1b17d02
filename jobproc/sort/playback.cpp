/*
 * Replays a sorted job from its data and index files to the printer. PlaybackSortFiles rewinds
 * both files, hands a SortPlaybackWriter to SortAndWriteJob, then copies whatever follows the last
 * tag. The writer's methods either copy a stored byte range through CopyDataRange or generate page
 * setup and origins anew for the place a page has on its sorted sheet. The data file's position is
 * shared state: range copies and origin replays seek first, while the chunk functions read on from
 * where it stands. Functions returning int give 1 for success, also when there is nothing to
 * write, and 0 for failure.
 */
#include "jobproc/sort/playback.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "graphics/render/layout/page_placement.h"
#include "jobproc/framing/job_operators.h"
#include "jobproc/inserts/insert_tables.h"
#include "jobproc/job/output_sink.h"
#include "jobproc/sort/sort_engine.h"
#include "library/compiled/description_queries.h"

namespace {

constexpr uint64_t kRecordHead = 6;
constexpr size_t kCommentTextLimit = 120;

// Failure is noted in two places, on the job and on its writer; either one makes the output
// incomplete.
bool OutputFailed(const JobContext* context) {
  return context->OutputFailed != 0 || (context->Writer.StateFlags & kWriterOutputFailed) != 0;
}

// Reads exactly `count` bytes at the file's position.
bool ReadExactly(HANDLE data, void* buffer, DWORD count) {
  if (count == 0) return true;
  DWORD got = count;
  // A short read counts as failure, so callers never work on a partly filled buffer.
  return ReadTempFile(data, buffer, &got) != 0 && got == count;
}

void Comment(JobContext* context, const std::string& text) {
  EmitComment(context, reinterpret_cast<const BYTE*>(text.data()), text.size());
}

// The limit applies to each part, so an insertion comment built from prefix and name can reach 240
// characters.
std::string CutText(const char* text) {
  std::string value(text);
  if (value.size() > kCommentTextLimit) value.resize(kCommentTextLimit);
  return value;
}

// Prefix and name fall back separately: with neither supplied, the comment reads "KVNPAGESET
// Insertion = NormalPage". Codes outside 1..17 write nothing.
void WriteInsertionComment(JobContext* context, int code) {
  if (code < 1 || code > 17) return;
  char prefix[kCommentTextLimit + 1] = {};
  char name[kCommentTextLimit + 1] = {};
  std::string text;
  if (GetPageSetPrefix(context->Settings, prefix, sizeof prefix) && prefix[0] != 0)
    text = CutText(prefix);
  else
    text = "KVNPAGESET Insertion = ";
  if (GetInsertSheetCode(context->Settings, code, name, sizeof name) && name[0] != 0)
    text += CutText(name);
  else
    text += "NormalPage";
  Comment(context, text);
}

// The first and second pages present on a sheet.
void SheetPages(CContainerTag* sheet, CTag** first, CTag** second) {
  *first = *second = nullptr;
  // Empty child slots are skipped. A null second page tells WriteSetup that the sheet has one
  // page, which then counts as both front and back.
  for (auto& child : sheet->Children) {
    if (child == nullptr) continue;
    if (*first == nullptr) {
      *first = child.get();
    } else {
      *second = child.get();
      return;
    }
  }
}

int PresentChildren(const CContainerTag* container) {
  int n = 0;
  for (const auto& child : container->Children) n += child != nullptr ? 1 : 0;
  return n;
}

// The 1-based place of `target` among the subpages below `node` in tree
// order; counts up to it in *counter.
bool SubpagePlace(CTag* node, const CTag* target, int* counter) {
  if (node == nullptr) return false;
  if (dynamic_cast<CSubPage*>(node) != nullptr) {
    // Counting before comparing makes the place 1-based: if the target is the third subpage met,
    // the counter stops at 3. The search doesn't descend into a subpage.
    ++*counter;
    return node == target;
  }
  if (auto* container = dynamic_cast<CContainerTag*>(node))
    for (auto& child : container->Children)
      if (SubpagePlace(child.get(), target, counter)) return true;
  return false;
}

CSortDoc* DocumentOf(CTag* node) {
  while (node != nullptr && dynamic_cast<CSortDoc*>(node) == nullptr) node = node->Parent;
  return static_cast<CSortDoc*>(node);
}

const PageSetupRecord* PageSetupOf(CPage* page, HANDLE data) {
  // Null means the page carries no setup of its own. WriteSetup then tries the setup node itself,
  // while WriteOrigin fails.
  if (page == nullptr || page->PrivateSetup == nullptr) return nullptr;
  return LoadPageSetupRecord(*page->PrivateSetup, data);
}

// The position of the last tag record, checked against the data file.
bool LastTagPosition(HANDLE index, int64_t dataSize, int64_t* position) {
  const int64_t size = TempFileSize(index);
  if (size < 0) return false;
  // An index without a single whole record is no error: -1 tells the caller that there is no last
  // tag.
  if (size < static_cast<int64_t>(sizeof(TagRecord))) {
    *position = -1;
    return true;
  }
  if (size % static_cast<int64_t>(sizeof(TagRecord)) != 0) return false;
  if (!SeekTempFile(index, size - static_cast<int64_t>(sizeof(TagRecord)))) return false;
  TagRecord last{};
  if (!ReadExactly(index, &last, sizeof last)) return false;
  // Keeps the caller's tail length, data size minus position, from going negative. A position
  // equal to the size is allowed and gives an empty tail.
  if (static_cast<int64_t>(last.Position) > dataSize) return false;
  *position = last.Position;
  return true;
}

}  // namespace

int CopyDataRange(JobContext* context, HANDLE data, int64_t offset, int64_t length) {
  if (length == 0) return 1;
  if (context == nullptr || offset < 0 || length < 0) return 0;
  const int64_t size = TempFileSize(data);
  // Comparing with size - offset avoids the sum offset + length, which could overflow.
  if (size < 0 || offset > size || length > size - offset) return 0;
  if (!SeekTempFile(data, offset)) return 0;
  BYTE buffer[kPlaybackChunk];
  return CopyTempToPrinter(context, data, buffer, static_cast<uint64_t>(length));
}

int CopyTempToPrinter(JobContext* context, HANDLE data, BYTE* buffer, uint64_t count) {
  if (count == 0) return 1;
  // Generated operators wait in the writer's buffer; they come first.
  FlushJobWriter(context);
  uint64_t remaining = count;
  while (remaining > 0) {
    const DWORD chunk = static_cast<DWORD>(remaining < kPlaybackChunk ? remaining : kPlaybackChunk);
    // Taken off before the call, so the callee sees only the bytes beyond this chunk.
    // ForwardDeviceRecords lowers it further when it reads on to complete a record: with 1000 left
    // and 200 read ahead, the loop resumes with 800.
    remaining -= chunk;
    if (!CopyTempChunk(context, data, buffer, chunk, &remaining)) return 0;
  }
  return 1;
}

int CopyTempChunk(JobContext* context, HANDLE data, BYTE* buffer, DWORD chunk,
                  uint64_t* remaining) {
  if (context == nullptr || !ReadExactly(data, buffer, chunk)) return 0;
  if (UsesDeviceRecords(context))
    return ForwardDeviceRecords(context, data, buffer, chunk, remaining);
  return JobWrite(context, buffer, chunk) != 0 ? 1 : 0;
}

// Hands the chunk to the sink, then completes and sends the record its end cut through. The next
// chunk therefore starts on a record boundary.
int ForwardDeviceRecords(JobContext* context, HANDLE data, const BYTE* chunk, DWORD length,
                         uint64_t* remaining) {
  if (context == nullptr || context->Job == nullptr || remaining == nullptr) return 0;
  const OutputSink* sink = context->Job->Sink;
  DWORD taken = 0;
  // A failed call counts as nothing taken, whatever it stored in the count.
  if (CallOutputSink(sink, chunk, length, &taken) == 0 && length != 0) taken = 0;
  if (taken >= length) return 1;
  // The rest begins a record that the chunk's end cut.
  const uint64_t held = length - taken;
  BYTE head[kRecordHead] = {};
  std::memcpy(head, chunk + taken, static_cast<size_t>(held < kRecordHead ? held : kRecordHead));
  uint64_t inHand = held;
  // The cut may fall inside the six-byte head. With 4 bytes held, 2 more are read so that the
  // payload length can be decoded.
  if (held < kRecordHead) {
    const DWORD missing = static_cast<DWORD>(kRecordHead - held);
    if (*remaining < missing || !ReadExactly(data, head + held, missing)) return 0;
    *remaining -= missing;
    inHand = kRecordHead;
  }
  uint32_t payload = 0;
  // The length follows the first two bytes, lowest byte first: 10 01 00 00 in hex gives 272.
  for (int i = 0; i < 4; ++i) payload |= static_cast<uint32_t>(head[2 + i]) << (8 * i);
  // A record that ends inside the bytes held would have been taken whole; one
  // that reaches past its range is damaged.
  if (!SortDeviceRecordFits(inHand, payload, inHand + *remaining)) return 0;
  // Added in 64 bits so that a huge payload can't wrap; the total must still fit the DWORD the
  // sink takes.
  const uint64_t total = uint64_t{payload} + kRecordHead;
  if (total > UINT32_MAX) return 0;
  std::unique_ptr<BYTE[]> record(new (std::nothrow) BYTE[static_cast<size_t>(total)]);
  if (record == nullptr) return 0;
  // If the head was completed from the file, only `head` has all six bytes. Otherwise every held
  // byte, payload included, is still in the chunk.
  if (held < kRecordHead) {
    std::memcpy(record.get(), head, kRecordHead);
  } else {
    std::memcpy(record.get(), chunk + taken, static_cast<size_t>(held));
  }
  // With 10 bytes held and a payload of 100, the total is 106 and 96 are still to be read.
  const uint64_t rest = total - inHand;
  if (!ReadExactly(data, record.get() + inHand, static_cast<DWORD>(rest))) return 0;
  *remaining -= rest;
  DWORD took = 0;
  CallOutputSink(sink, record.get(), static_cast<DWORD>(total), &took);
  // The record is sent only once, so the sink must take all of it.
  return took == total ? 1 : 0;
}

// The BeginPage goes out ahead of the page-set comments; a null setup leaves just the comments.
// Write failures aren't reported here: PlaybackSortFiles checks the failure flags at the end.
int EmitSheetPageSetup(JobContext* context, PageSetupRecord* setup, int insertionCode,
                       int setFlags) {
  if (setup != nullptr) EmitBeginPage(context, setup);
  WriteInsertionComment(context, insertionCode);
  if ((setFlags & 0x1) != 0) Comment(context, "KVNPAGESET BeginSet = 1");
  if ((setFlags & 0x2) != 0) Comment(context, "KVNPAGESET EndSet = 1");
  return 1;
}

// The high word is the divisor, 720 if zero, and the low word a signed amount. At resolution 600
// with divisor 720, an amount of 36 gives 30 whatever the sheet count. An amount of -36 grows with
// it: 5 sheets give 36 * 4 * 600 / 720 = 120, and a single sheet gives 0.
LONG CreepOffset(DWORD packed, int sheetCount, int resolution) {
  int64_t unit = static_cast<int64_t>(packed >> 16);
  if (unit == 0) unit = 720;
  const int64_t amount = static_cast<int16_t>(packed & 0xFFFF);
  int64_t shift = 0;
  if (amount < 0)
    shift = -amount * (static_cast<int64_t>(sheetCount) - 1) * resolution / unit;
  else
    shift = amount * resolution / unit;
  if (shift > INT32_MAX) return INT32_MAX;
  if (shift < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(shift);
}

int ReplaySubpageOrigin(JobContext* context, HANDLE data, int position, int64_t offset,
                        int64_t length, int sheetCount, int pageValue, int sheetValue,
                        int sideValue, const PageSetupRecord& setup) {
  if (context == nullptr || position < 1) return 0;
  const int64_t size = TempFileSize(data);
  SubpageOriginRecord r{};
  // The stored range may be longer than the record but not shorter, and the record must lie wholly
  // inside the data file.
  if (length < static_cast<int64_t>(sizeof r) || offset < 0 || size < 0 || offset > size ||
      static_cast<int64_t>(sizeof r) > size - offset || !SeekTempFile(data, offset) ||
      !ReadExactly(data, &r, sizeof r))
    return 0;
  if (!PageSetupRecordUsable(setup)) return 0;
  // Both sides of a duplex sheet count their cells together.
  const int64_t perSheet = setup.PagesPerSide < 1 ? 1 : setup.PagesPerSide;
  const int64_t cells = setup.Duplex == 2 || setup.Duplex == 3 ? perSheet * 2 : perSheet;
  // Positions wrap after each full sheet. With 4 cells a side and duplex, position 6 gives k = 5,
  // which is side 1, entry 1; position 9 starts again at the front's first cell.
  const int64_t k = (position - 1) % cells;
  // Cells past the front's are the back's, on the back's own grid (its
  // margins fall where the sheet turned over puts them).
  const int64_t side = k / perSheet < 2 ? k / perSheet : 1;
  const int64_t entry = k % perSheet < 16 ? k % perSheet : 15;
  const LONG* at = setup.CellTable[side][entry];
  const int resolution =
      context->Settings != nullptr ? context->Settings->Public.dmPrintQuality : 0;
  const LayoutOriginValues v = GetLayoutOriginValues(context->Layout, resolution);
  // The cell's origin on the printable area, moved by the side's shift.
  int64_t x = int64_t{at[0]} + setup.SideShift[0];
  int64_t y = int64_t{at[1]} + setup.SideShift[1];
  // Both conditions must hold for the alternate offset to replace the printable area's corner; the
  // two are never added together.
  if (v.AlternateConditions[0] != 0 && v.AlternateConditions[1] != 0) {
    x += v.AlternateOffset[0];
    y += v.AlternateOffset[1];
  } else {
    // The sheet's printable area: the recorded correction took the one
    // the page was recorded on off again.
    x += setup.PrintableLeft;
    y += setup.PrintableTop;
  }
  // Mirrors the binding shifts between the two sides: a stored ShiftX of 30 moves the page by -30
  // on side 1 and by +30 on side -1.
  const int64_t sigma = sideValue > 0 ? 1 : -1;
  int64_t sx = v.StoredShiftSwitch != 0 ? r.ShiftX : 0;
  int64_t sy = v.StoredShiftSwitch != 0 ? r.ShiftY : 0;
  sx = -sigma * sx;
  sy = -sigma * sy;
  // A negative step counts the sheets from the other end. On side 1 with 5 sheets, sheet value 1
  // gives 10 for a step of 10, but (5 - 1 - 1) * -10 = -30 for a step of -10.
  int64_t base = (v.ShiftStep < 0 ? int64_t{sheetCount} - sheetValue - 1 : int64_t{sheetValue}) *
                 sigma * v.ShiftStep;
  if (pageValue != 0) {
    const int64_t creep = CreepOffset(v.Creep, sheetCount, resolution);
    if (sideValue == 1) base += creep;
    if (sideValue == -1) base -= creep;
  }
  // Half the centre offset is left out only when the page value is nonzero and the creep switch is
  // 1.
  if (!(pageValue != 0 && v.CreepSwitch == 1)) base += (v.CentreOffset / 2) * sigma;
  // A landscape sheet folds across its width: the binding shifts go along
  // that axis. The shift pair is the page's own place beyond its cell (both
  // axes), which it keeps wherever it lands.
  x += sx;
  y += sy;
  if (setup.Orientation == 2)
    x += base;
  else
    y += base;
  x -= r.CorrectionX;
  y -= r.CorrectionY;
  const auto clamp = [](int64_t value) {
    return static_cast<LONG>(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
  };
  // The sums are kept in 64 bits and limited only here, so a large intermediate value can't wrap.
  XLSetPageOrigin(context, clamp(x), clamp(y));
  return 1;
}

int SortPlaybackWriter::CopyRange(int64_t offset, int64_t length) {
  return CopyDataRange(context_, data_, offset, length);
}

int SortPlaybackWriter::WriteSetup(CPSI& node) {
  auto* page = dynamic_cast<CPage*>(node.Parent);
  auto* sheet = page != nullptr ? dynamic_cast<CSheet*>(page->Parent) : nullptr;
  // A setup whose page isn't directly on a sheet writes nothing and still succeeds.
  if (sheet == nullptr) return 1;
  CTag* first = nullptr;
  CTag* second = nullptr;
  SheetPages(sheet, &first, &second);
  // Each page may pass on only its own end of the set. If both pages of a sheet have SetFlags 3,
  // the first writes BeginSet and the second EndSet; a lone page writes both.
  const bool front = second == nullptr || first == page;
  const bool back = second == nullptr || second == page;
  const PageSetupRecord* loaded = PageSetupOf(page, data_);
  if (loaded == nullptr) loaded = LoadPageSetupRecord(node, data_);
  // A side without its setup can't be given its BeginPage: the job would
  // print part of itself as if whole.
  if (loaded == nullptr) return 0;
  // A local copy, because EmitSheetPageSetup takes a setup it may change.
  PageSetupRecord setup = *loaded;
  int32_t group = 0;
  std::memcpy(&group, setup.InsertionGroup, sizeof group);
  const int printed = IsBlankNode(data_, page) ? 0 : 1;
  const int code = GetInsertionCode(group, second != nullptr ? 1 : 0, printed);
  // The sort marks where each bundle's page set opens and closes.
  const int flags = (page->SetFlags & (front ? 0x1 : 0)) | (page->SetFlags & (back ? 0x2 : 0));
  return EmitSheetPageSetup(context_, &setup, code, flags);
}

int SortPlaybackWriter::WriteOrigin(COffset& node) {
  // Climbs from the origin through subpage, side, side list, page and sheet to the bundle. A
  // missing link leaves the later pointers null, so the one check on the bundle covers them.
  CTag* subpage = node.Parent;
  CTag* side = subpage != nullptr ? subpage->Parent : nullptr;
  CTag* sideList = side != nullptr ? side->Parent : nullptr;
  auto* page = sideList != nullptr ? dynamic_cast<CPage*>(sideList->Parent) : nullptr;
  auto* sheet = page != nullptr ? dynamic_cast<CSheet*>(page->Parent) : nullptr;
  auto* bundle = sheet != nullptr ? dynamic_cast<CContainerTag*>(sheet->Parent) : nullptr;
  if (bundle == nullptr || dynamic_cast<CSubPage*>(subpage) == nullptr) return 0;
  int position = 0;
  // Counted over the whole sheet, not the side, as ReplaySubpageOrigin expects when it splits the
  // position into side and cell.
  if (!SubpagePlace(sheet, subpage, &position)) return 0;
  const PageSetupRecord* setup = PageSetupOf(page, data_);
  if (setup == nullptr) return 0;
  return ReplaySubpageOrigin(context_, data_, position, node.Offset, node.Length,
                             PresentChildren(bundle), page->GetValue(), sheet->GetValue(),
                             side->GetValue(), *setup);
}

// A subpage is dropped only on a loaded, nonzero mark; missing or unreadable properties keep it.
bool SortPlaybackWriter::SkipSubpage(CSubPage& node) {
  if (node.PrivateProperties == nullptr) return false;
  const SubpageProperties* properties = LoadPropertiesRecord(*node.PrivateProperties, data_);
  return properties != nullptr && properties->DropMark != 0;
}

int SortPlaybackWriter::CopyEntry(const CTag* entry) {
  if (entry == nullptr) return 1;
  return CopyRange(entry->Offset, entry->Length);
}

// Switches the document's active watermark: the old one's footer, then the new one's header. With
// 3 active, a node for 5 writes footer 3 and header 5, and another node for 5 writes nothing. An
// id of 0 leaves the active one open.
int SortPlaybackWriter::WriteWatermark(CWaterMark& node) {
  if (node.Passive != 0) return 1;
  const int32_t id = node.GetValue();
  CSortDoc* doc = DocumentOf(&node);
  if (id == 0 || doc == nullptr) return 1;
  if (id == doc->ActiveWatermark) return 1;
  if (doc->ActiveWatermark != 0 &&
      !CopyEntry(RegisterWatermarkFooter(*doc, doc->ActiveWatermark, 0, 0)))
    return 0;
  if (!CopyEntry(RegisterWatermarkHeader(*doc, id, 0, 0))) return 0;
  // Set only after the header is copied, so a failed copy doesn't mark the new watermark as open.
  doc->ActiveWatermark = id;
  return 1;
}

int SortPlaybackWriter::WriteJobFooter(CJobFtr& node) {
  CSortDoc* doc = DocumentOf(&node);
  // The last watermark has no successor to close it, so its footer is written here, ahead of the
  // job footer.
  if (doc != nullptr && doc->ActiveWatermark != 0) {
    if (!CopyEntry(RegisterWatermarkFooter(*doc, doc->ActiveWatermark, 0, 0))) return 0;
    doc->ActiveWatermark = 0;
  }
  return CopyRange(node.Offset, node.Length);
}

int PlaybackSortFiles(SortJobContext& job) {
  JobContext* context = job.Owner;
  SortFileState* state = job.SortFiles;
  if (context == nullptr || state == nullptr || context->Settings == nullptr) return 0;
  if ((state->SortFlags & SortPlayback) == 0) return 0;
  if (!SeekTempFile(state->DataFile, 0) || !SeekTempFile(state->IndexFile, 0)) return 0;
  ResetPageAttrCache(&context->SheetSetup);
  const SortEngineJob engine{&job, context->Settings, context->CoverKind, context->TrailerKind};
  SortPlaybackWriter writer(context, state->DataFile);
  if (!SortAndWriteJob(engine, state->SortSheetCount, context->Layout.PagesPerSide, writer))
    return 0;
  // What the job wrote after its last tag: the plug-in's job footer and the
  // closing UEL.
  const int64_t size = TempFileSize(state->DataFile);
  int64_t last = -1;
  if (size < 0 || !LastTagPosition(state->IndexFile, size, &last)) return 0;
  // The tail starts at the last tag's position: with 5000 bytes of data and a last position of
  // 4800, 200 bytes are copied. Without tags, no tail is copied.
  if (last >= 0 && !CopyDataRange(context, state->DataFile, last, size - last)) return 0;
  // Flushed before the flags are read, so that a failure in writing the last buffered operators
  // still counts.
  FlushJobWriter(context);
  return OutputFailed(context) ? 0 : 1;
}
