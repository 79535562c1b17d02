// The settings exports on the sample model: identifier dispatch and the
// record mark, the keyword lists, the plug-in's data pointer, the dialog
// outcomes with their commit, the export lists of both modules, and a
// plug-in that changes a setting through the module that called it.
#include "library/settings/ddi_exports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "library/settings/devmode_core.h"
#include "lifecycle/support/ddi_fixture.h"
#include "support/spooler_fixture.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace {

namespace fs = std::filesystem;
using dditest::ChangedOffsets;
using dditest::Expected;
using dditest::MarkedBuffer;
using dditest::TextOf;

// The DWORD form of -1, 4294967295: what DDIGetDWord answers when it can't serve an identifier or
// a record. It also serves below as an identifier of its own.
constexpr DWORD kMinus1 = 0xFFFFFFFFu;

class DdiExportsTest : public dditest::SampleFixture {};

// ---- numeric settings ----

TEST_F(DdiExportsTest, UndefinedIdentifiersAnswerTheirFailureAndChangeNothing) {
  // Numeric settings and keyword lists have separate identifiers: 110 is refused here, yet it
  // names a list with options in ListCountsAndDefaults.
  const DWORD ids[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   37,  75,   79,
                       110, 119, 140, 164, 177, 178, 183, 200, 219, 259, 1000, kMinus1};
  for (DWORD id : ids) {
    SCOPED_TRACE(id);
    const std::vector<uint8_t> before = record_.Bytes();
    EXPECT_EQ(DDIGetDWord(record_.get(), id), kMinus1);
    // A refused set answers 0 whatever the value. The whole record is compared afterwards, so a
    // write to a neighbouring field would show as well.
    EXPECT_EQ(DDISetDWord(record_.get(), id, 1), 0u);
    EXPECT_EQ(DDISetDWord(record_.get(), id, 0), 0u);
    EXPECT_EQ(record_.Bytes(), before);
  }
}

TEST_F(DdiExportsTest, BothRangesAreServedAndASetChangesOnlyItsField) {
  // `result` is the answer of the set, `after` what a get then reads, and `stored` the raw bytes
  // expected at `offset`, low byte first. Signed values come back as DWORD, so -100 is compared in
  // its unsigned form.
  const struct {
    DWORD id;
    LONG value;
    DWORD result, after;
    size_t offset;        // of the stored value
    std::vector<uint8_t> stored;
  } cases[] = {
      {21, 3, 1, 3, offsetof(DriverDevmode, Public.dmCopies), {3, 0}},
      {23, 18, 1, 18, offsetof(DriverDevmode, HalftonePatternCode), {18, 0, 0, 0}},
      // AdjustA of kind 3, the first colour record: -100 is stored as 0.
      {168, -100, 1, static_cast<DWORD>(-100), offsetof(DriverDevmode, ColorSettings) + 2, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Starts the byte at 100, so that storing -100 as 0 is a visible change; over a field that
    // already held 0 the case would prove nothing.
    record_->ColorSettings[0].AdjustA = 100;
    std::vector<uint8_t> expected = record_.Bytes();
    // Only the bytes of the one field are patched into the expected image. A set that also touched
    // a counter or a checksum would fail the comparison of the whole record.
    std::copy(c.stored.begin(), c.stored.end(), expected.begin() + static_cast<long>(c.offset));
    EXPECT_EQ(DDISetDWord(record_.get(), c.id, c.value), c.result);
    EXPECT_EQ(record_.Bytes(), expected);
    EXPECT_EQ(DDIGetDWord(record_.get(), c.id), c.after);
  }
}

TEST_F(DdiExportsTest, RecordWithoutTheMarkIsNeitherReadNorWritten) {
  // The mark needs both a private size of 744 and an extent that covers the record. The public
  // part takes 220 bytes, so an extra of 524 gives exactly 744, while 100 gives only 320.
  const struct {
    const char* name;
    WORD privateSize;
    WORD driverExtra;
  } cases[] = {
      {"private size 743", 743, 524},
      {"private size 0", 0, 524},
      {"extent shorter than the record", 744, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record_->PrivateSize = c.privateSize;
    record_->Public.dmDriverExtra = c.driverExtra;
    const std::vector<uint8_t> before = record_.Bytes();
    // Identifiers 21, 23 and 168 work on a sound record in the test above, so their failure here
    // comes from the mark and not from the dispatch.
    for (DWORD id : {9u, 21u, 23u, 168u, 258u}) {
      EXPECT_EQ(DDIGetDWord(record_.get(), id), kMinus1) << id;
      EXPECT_EQ(DDISetDWord(record_.get(), id, 2), 0u) << id;
    }
    // The other exports read fields beyond the public part too.
    std::vector<WCHAR> buffer = MarkedBuffer(8);
    // The length stays 8 after these refusals. That differs from an index outside a known list,
    // which stores 0 in it.
    LONG length = 8;
    EXPECT_EQ(DDIGetString(record_.get(), 1, buffer.data(), &length), 0);
    EXPECT_EQ(DDIGetKeywordOptionString(record_.get(), 18, 0, buffer.data(), &length), 0);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(buffer, MarkedBuffer(8));
    EXPECT_EQ(DDIGetKeywordNumOptions(record_.get(), 18), -1);
    EXPECT_EQ(DDIGetKeywordDefaultOption(record_.get(), 18), -1);
    // Starts as a non-null pointer, so the null found afterwards must have been stored by the
    // call. The answer is still the address of the caller's variable, even for a refused record.
    void* data = &length;
    EXPECT_EQ(DDIGetCustDataPtr(record_.get(), &data), &data);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(DDISetDialogResult(record_.get(), 1), 0);
    EXPECT_EQ(record_.Bytes(), before);
  }
  EXPECT_EQ(DDIGetDWord(nullptr, 21), kMinus1);
  EXPECT_EQ(DDISetDWord(nullptr, 21, 2), 0u);
}

TEST_F(DdiExportsTest, SetStringNeverWrites) {
  const std::vector<uint8_t> before = record_.Bytes();
  for (DWORD id : {0u, 1u, 4u, 5u, 177u})
    EXPECT_EQ(DDISetString(record_.get(), id, u"new text", 9), 0) << id;
  EXPECT_EQ(DDISetString(nullptr, 1, u"x", 2), 0);
  EXPECT_EQ(record_.Bytes(), before);
}

// ---- keyword lists ----

TEST_F(DdiExportsTest, ListCountsAndDefaults) {
  // An unknown list id answers -1 for both the count and the default, while 0 is a real default:
  // the first option. The size of list 10 depends on the model, so the row takes it from the
  // function itself and the lower bound after the loop checks it.
  const struct {
    DWORD listId;
    LONG count, defaultIndex;
  } cases[] = {
      {10, DDIGetKeywordNumOptions(record_.get(), 10), IndexOf(BddArrayIndex::PaperNames, u"A4")},
      {17, 8, 0},  {18, 5, 0},  {19, 4, 0},  {20, 3, 0},  {47, 2, 0},
      {114, 6, 0}, {172, 4, 0}, {173, 4, 0}, {175, 4, 0}, {179, 3, 0},
      {182, 3, 0}, {189, 2, 0},
      {11, -1, -1}, {21, -1, -1}, {171, -1, -1}, {176, -1, -1}, {183, -1, -1}, {0, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listId);
    EXPECT_EQ(DDIGetKeywordNumOptions(record_.get(), c.listId), c.count);
    EXPECT_EQ(DDIGetKeywordDefaultOption(record_.get(), c.listId), c.defaultIndex);
  }
  EXPECT_GE(DDIGetKeywordNumOptions(record_.get(), 10), 12);
  EXPECT_GE(DDIGetKeywordNumOptions(record_.get(), 110), 4) << "driver dithers";
}

TEST_F(DdiExportsTest, ListCountsWithoutADescription) {
  EXPECT_EQ(DDIGetKeywordNumOptions(nullptr, 18), -1);
  EXPECT_EQ(DDIGetKeywordDefaultOption(nullptr, 18), -1);
  // A handle that names no description block can't be locked.
  HGLOBAL small = GlobalAlloc(GHND, 16);
  // A handle that is set but can't be used gives a count of 0, whereas a null handle gives -1. The
  // default index is -1 in both cases, so a caller can't tell them apart by that.
  record_->DescriptionHandle = small;
  EXPECT_EQ(DDIGetKeywordNumOptions(record_.get(), 18), 0);
  EXPECT_EQ(DDIGetKeywordDefaultOption(record_.get(), 18), -1);
  // Detached before the block is freed, so that the record is not left holding a dead handle.
  record_->DescriptionHandle = nullptr;
  EXPECT_EQ(DDIGetKeywordNumOptions(record_.get(), 18), -1);
  EXPECT_EQ(DDIGetKeywordDefaultOption(record_.get(), 18), -1);
  GlobalFree(small);
}

// What one option call left behind: its answer, the length it stored and the buffer. The buffer
// starts out marked, so characters the call didn't write can be recognised.
struct OptionCall {
  BOOL answer;
  LONG length;
  std::vector<WCHAR> buffer;
};

// Makes one call of either text export. `size` is the room really allocated and `capacity` the
// length the export is told; keeping them apart lets a test see writes past the stated capacity. A
// negative `size` passes a null buffer, which asks for the length only.
OptionCall Option(DriverDevmode* record, DWORD listId, LONG index, int size, LONG capacity,
                  bool translation) {
  OptionCall call{0, capacity, MarkedBuffer(size < 0 ? 0 : static_cast<size_t>(size))};
  WCHAR* buffer = size < 0 ? nullptr : call.buffer.data();
  call.answer = translation
                    ? DDIGetKeywordOptionTranslation(record, listId, index, buffer, &call.length)
                    : DDIGetKeywordOptionString(record, listId, index, buffer, &call.length);
  return call;
}

TEST_F(DdiExportsTest, OptionNamesAndDisplayTexts) {
  const struct {
    DWORD listId;
    LONG index;
    std::u16string name, display;
  } cases[] = {
      {179, 1, u"Smooth", u"Smooth Gradations"},
      {181, 2, u"Detail", u"Fine Detail"},
      {173, 1, u"Photo", u"Photographs"},
      {189, 1, u"WideRGB", u"Wide-Gamut RGB"},
      {18, 3, u"Manual", u"Manual Feed"},
      {20, 2, u"1200x600dpi", u"1200 x 600 dpi (Fast Fine)"},
      {10, IndexOf(BddArrayIndex::PaperNames, u"Letter"), u"Letter", u"Letter 8.5 x 11 in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listId);
    OptionCall name = Option(record_.get(), c.listId, c.index, 40, 40, false);
    EXPECT_EQ(name.answer, 1);
    // The stored length counts the terminator: "Smooth" has 6 characters and answers 7.
    EXPECT_EQ(name.length, static_cast<LONG>(c.name.size() + 1));
    EXPECT_EQ(TextOf(name.buffer), c.name);
    OptionCall display = Option(record_.get(), c.listId, c.index, 40, 40, true);
    EXPECT_EQ(display.answer, 1);
    EXPECT_EQ(TextOf(display.buffer), c.display);
  }
}

// Walks one text of 7 characters, terminator included, through each kind of buffer: none, exact,
// one too small and of zero capacity. Then it separates the refusals by what they leave in the
// length.
TEST_F(DdiExportsTest, OptionTextsFollowTheBufferProtocol) {
  // "Smooth": 7 with its terminator.
  OptionCall query = Option(record_.get(), 179, 1, -1, 0, false);
  EXPECT_EQ(query.answer, 1);
  EXPECT_EQ(query.length, 7);
  OptionCall exact = Option(record_.get(), 179, 1, 10, 7, false);
  EXPECT_EQ(exact.answer, 1);
  EXPECT_EQ(exact.buffer, Expected(u"Smooth", 10));
  // One character too few: the text is cut to 5 characters plus the terminator, and the call still
  // answers 1. A caller can't learn of the cut from the answer; it has to compare with the length
  // from a query.
  OptionCall cut = Option(record_.get(), 179, 1, 10, 6, false);
  EXPECT_EQ(cut.answer, 1);
  EXPECT_EQ(cut.length, 6);
  EXPECT_EQ(cut.buffer, Expected(u"Smoot", 10));
  // Zero capacity with a real buffer is a refusal, unlike the null buffer above, which is a query
  // and succeeds.
  OptionCall zero = Option(record_.get(), 179, 1, 10, 0, false);
  EXPECT_EQ(zero.answer, 0);
  EXPECT_EQ(zero.buffer, MarkedBuffer(10));

  // List 179 has 3 options, so 3 is the first index past its end; -1 checks the lower side.
  for (LONG index : {3, -1, 1000}) {
    SCOPED_TRACE(index);
    for (bool translation : {false, true}) {
      OptionCall outside = Option(record_.get(), 179, index, 10, 10, translation);
      EXPECT_EQ(outside.answer, 0);
      EXPECT_EQ(outside.length, 0) << "an index outside the list stores 0";
      EXPECT_EQ(outside.buffer, MarkedBuffer(10));
    }
  }
  OptionCall unknown = Option(record_.get(), 11, 0, 10, 10, false);
  EXPECT_EQ(unknown.answer, 0);
  EXPECT_EQ(unknown.length, 10) << "a list id outside the table leaves the length";
  EXPECT_EQ(Option(nullptr, 179, 0, 10, 10, false).answer, 0);
  record_->DescriptionHandle = nullptr;
  OptionCall detached = Option(record_.get(), 179, 0, 10, 10, true);
  EXPECT_EQ(detached.answer, 0);
  EXPECT_EQ(detached.length, 10);
}

// A buffer that can't be written must give answer 0 with the length as it was handed in, not a
// fault and not a partly written text.
TEST_F(DdiExportsTest, OptionTextsRefuseAnUnwritableBuffer) {
  dditest::ReadOnlyTail pages;
  ASSERT_TRUE(pages.ready());
  for (bool translation : {false, true}) {
    SCOPED_TRACE(translation);
    // List 11 is not in the table, so it is refused with any buffer; it is here to show that the
    // length and the pages stay as they were on that path too.
    for (DWORD listId : {179u, 10u, 11u}) {
      SCOPED_TRACE(listId);
      for (auto [buffer, capacity] : {std::pair{pages.ReadOnly(), 10}, std::pair{pages.Tail(40, 1), 40}}) {
        // Set anew for each call, because the exports write their result into the same variable
        // that carries the capacity in.
        LONG length = capacity;
        const BOOL answer =
            translation ? DDIGetKeywordOptionTranslation(record_.get(), listId, 1, buffer, &length)
                        : DDIGetKeywordOptionString(record_.get(), listId, 1, buffer, &length);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(length, capacity);
      }
    }
  }
  EXPECT_TRUE(pages.Untouched());
}

TEST_F(DdiExportsTest, EmptyDisplayTextFallsBackToTheNameWhereTheListHasOne) {
  // Zeros over element 1 of both display lists make those texts empty, while the name lists keep
  // theirs. Any text that still comes back must therefore be the name.
  PatchElement(BddArrayIndex::SlotDisplayNames, 1, {0, 0});
  PatchElement(BddArrayIndex::ColorMapDisplayNames, 1, {0, 0});
  OptionCall slot = Option(record_.get(), 18, 1, 20, 20, true);
  EXPECT_EQ(slot.answer, 1);
  EXPECT_EQ(TextOf(slot.buffer), u"Upper");
  OptionCall colorMap = Option(record_.get(), 173, 1, 20, 20, true);
  EXPECT_EQ(colorMap.answer, 0) << "colour maps have no fallback";
  // Without a fallback, an empty text looks to the caller just like an index outside the list:
  // answer 0, length 0 and an unwritten buffer.
  EXPECT_EQ(colorMap.length, 0);
  EXPECT_EQ(colorMap.buffer, MarkedBuffer(20));
}

// ---- the plug-in's data ----

TEST_F(DdiExportsTest, CustDataPtrStoresThePluginData) {
  dditest::RecordImage withData(16);
  // A dummy non-null value, set again before the null-record call, so that each result is seen to
  // be stored and not left over.
  void* data = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(DDIGetCustDataPtr(withData.get(), &data), &data);
  EXPECT_EQ(data, withData->PluginData);
  data = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(DDIGetCustDataPtr(nullptr, &data), &data);
  EXPECT_EQ(data, nullptr);
  // With no variable to store into, the answer is null; in the calls above it is the address of
  // that variable.
  EXPECT_EQ(DDIGetCustDataPtr(withData.get(), nullptr), nullptr);
}

// ---- dialog outcomes ----

// The target image after a commit of `record` for `length` bytes.
std::vector<uint8_t> CommittedImage(const std::vector<uint8_t>& target,
                                    const std::vector<uint8_t>& record, size_t length) {
  // Begins as the target's own image, so everything past `length` keeps the target's bytes.
  // `length` must not exceed either image.
  std::vector<uint8_t> out = target;
  std::memcpy(out.data(), record.data(), length);
  auto* committed = reinterpret_cast<DriverDevmode*>(out.data());
  // Reads from the untouched input, because the copy above has already replaced the target's
  // pointers in `out`.
  const auto* own = reinterpret_cast<const DriverDevmode*>(target.data());
  committed->LongPrinterName = own->LongPrinterName;
  committed->PluginData = own->PluginData;
  committed->CommitTarget = nullptr;
  committed->PluginRecord = nullptr;
  // The copy brought the record's counter along, so the result is the record's value plus 1,
  // whatever the target held before.
  committed->ChangeCounter = static_cast<WORD>(committed->ChangeCounter + 1);
  // Comes last, so that the checksums are taken of the finished image, with the pointers and the
  // counter already in place.
  UpdateDevmodeChecksums(committed);
  return out;
}

TEST_F(DdiExportsTest, OutcomeWithoutCommitKeepsOnlyTheCancelBit) {
  // Outcome 0 reduces the state to bit 0x2: 0x8003 becomes 2, and 0x8001 becomes 0.
  const struct {
    LONG before, after;
  } cases[] = {{0x2, 2}, {0x8003, 2}, {0x8001, 0}, {0, 0}, {1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    record_->DialogState = c.before;
    const std::vector<uint8_t> before = record_.Bytes();
    EXPECT_EQ(DDISetDialogResult(record_.get(), 0), 1);
    EXPECT_EQ(BYVAL(record_->DialogState), c.after);
    std::vector<size_t> changed = ChangedOffsets(before, record_.Bytes());
    // The subtraction is unsigned: an offset below the field wraps to a huge number, so this one
    // comparison checks both ends of the 4-byte field.
    for (size_t at : changed) EXPECT_LT(at - offsetof(DriverDevmode, DialogState), 4u);
  }
}

// The target is sound here, so the refusals come from the outcome value alone. 0x10001 has 1 in
// its low 16 bits and shows that the outcome is not cut to 16 bits before it is compared.
TEST_F(DdiExportsTest, OtherOutcomesChangeNothing) {
  dditest::RecordImage target;
  record_->CommitTarget = target.get();
  record_->DialogState = 0x8002;
  const std::vector<uint8_t> before = record_.Bytes(), targetBefore = target.Bytes();
  for (LONG outcome : {3, -1, 4, 0x10001}) {
    EXPECT_EQ(DDISetDialogResult(record_.get(), outcome), 0) << outcome;
  }
  EXPECT_EQ(DDISetDialogResult(nullptr, 1), 0);
  EXPECT_EQ(record_.Bytes(), before);
  EXPECT_EQ(target.Bytes(), targetBefore);
}

TEST_F(DdiExportsTest, CommitCopiesIntoATargetOfItsOwnSize) {
  dditest::RecordImage target;
  // 41 and 7 differ so that the source of the new counter is plain: 8 follows the record, 42 would
  // follow the target.
  target->ChangeCounter = 41;
  record_->ChangeCounter = 7;
  record_->Public.dmCopies = 9;
  record_->CommitTarget = target.get();
  // A dummy pointer, there only to show that the committed copy holds null instead. It is taken
  // out again at the end, so the record does not keep an address that points nowhere.
  record_->PluginRecord = reinterpret_cast<OemPluginRecord*>(0x10);
  // Built before the call, while both images are still in their old state. The target therefore
  // receives the DialogState the record had before the outcome was stored in it.
  const std::vector<uint8_t> expected =
      CommittedImage(target.Bytes(), record_.Bytes(), DriverDevmodeSize);
  EXPECT_EQ(DDISetDialogResult(record_.get(), 1), 1);
  EXPECT_EQ(target.Bytes(), expected);
  EXPECT_EQ(BYVAL(target->ChangeCounter), 8) << "the record's counter plus 1";
  EXPECT_EQ(BYVAL(record_->DialogState), 1);
  EXPECT_EQ(BYVAL(record_->CommitTarget), target.get()) << "the record keeps its target";
  record_->PluginRecord = nullptr;
}

TEST_F(DdiExportsTest, CommitNeverWritesBeyondTheTargetsExtent) {
  // The record carries 32 bytes of plug-in data; the target has room for none.
  dditest::RecordImage big(32);
  // This copy also overwrites the larger record's extent and its data pointer with those of the
  // sample, so the next two lines have to set both again.
  std::memcpy(big.get(), record_.get(), DriverDevmodeSize);
  // 744 + 32 - 220 = 556 bytes behind the public part, which makes the whole extent 776.
  big->Public.dmDriverExtra = static_cast<WORD>(DriverDevmodeSize + 32 - DevmodePublicSize);
  std::memset(big->PluginData = reinterpret_cast<BYTE*>(big.get()) + DriverDevmodeSize, 0x3C, 32);
  dditest::RecordImage target;
  big->CommitTarget = target.get();
  // The shorter extent decides: the record has 776 bytes and the target 744, so 744 are copied.
  const std::vector<uint8_t> expected =
      CommittedImage(target.Bytes(), big.Bytes(), DriverDevmodeSize);
  EXPECT_EQ(DDISetDialogResult(big.get(), 1), 1);
  EXPECT_EQ(target.Bytes(), expected) << "744 bytes copied, the guard behind untouched";

  // A larger target takes the whole record and keeps the rest of its room.
  dditest::RecordImage roomy(64);
  big->CommitTarget = roomy.get();
  // Here the record is the shorter one: 776 of the target's 808 bytes are replaced, and its last
  // 32 stay.
  const std::vector<uint8_t> roomyExpected =
      CommittedImage(roomy.Bytes(), big.Bytes(), DriverDevmodeSize + 32);
  EXPECT_EQ(DDISetDialogResult(big.get(), 1), 1);
  EXPECT_EQ(roomy.Bytes(), roomyExpected);
  // The pointer and the bytes are separate matters: the address must stay inside the target, while
  // the 32 bytes it points to are the record's, brought over by the copy.
  EXPECT_EQ(BYVAL(roomy->PluginData), reinterpret_cast<BYTE*>(roomy.get()) + DriverDevmodeSize)
      << "the target's data stays its own";
  EXPECT_EQ(std::vector<uint8_t>(roomy->PluginData, roomy->PluginData + 32),
            std::vector<uint8_t>(32, 0x3C));
}

TEST_F(DdiExportsTest, CommitKeepsTheTargetsOwnBlocks) {
  dditest::RecordImage target;
  WCHAR ownName[] = u"Target name";
  WCHAR recordName[] = u"Record name";
  target->LongPrinterName = ownName;
  record_->LongPrinterName = recordName;
  record_->CommitTarget = target.get();
  EXPECT_EQ(DDISetDialogResult(record_.get(), 1), 1);
  EXPECT_EQ(BYVAL(target->LongPrinterName), ownName);
  EXPECT_EQ(BYVAL(target->PluginData), nullptr);
  // The name is a local array that ends with this test, so the record lets go of it first.
  record_->LongPrinterName = nullptr;
}

TEST_F(DdiExportsTest, TargetWithoutTheMarkOrRoomIsRefused) {
  // A target has to pass the same two conditions as a record: 744 in the private size, and an
  // extent that covers it. An extra of 300 gives only 520 bytes.
  const struct {
    const char* name;
    WORD privateSize, driverExtra;
  } cases[] = {{"no mark", 0, 524}, {"too short", 744, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dditest::RecordImage target;
    target->PrivateSize = c.privateSize;
    target->Public.dmDriverExtra = c.driverExtra;
    record_->CommitTarget = target.get();
    record_->DialogState = 0;
    // The record is compared too, since a refused target must leave even DialogState alone. The
    // target is therefore checked before any state is changed.
    const std::vector<uint8_t> before = record_.Bytes(), targetBefore = target.Bytes();
    EXPECT_EQ(DDISetDialogResult(record_.get(), 1), 0);
    EXPECT_EQ(DDISetDialogResult(record_.get(), 2), 0);
    EXPECT_EQ(record_.Bytes(), before);
    EXPECT_EQ(target.Bytes(), targetBefore);
  }
  record_->CommitTarget = record_.get();
  EXPECT_EQ(DDISetDialogResult(record_.get(), 1), 0) << "a record is not its own target";
  record_->CommitTarget = nullptr;
}

// The printer's stored default settings, empty when none.
std::vector<uint8_t> StoredDefault(HANDLE printer) {
  // The first call passes no buffer and only learns the size; the second fetches the data. A size
  // of 0 or a failed second call reads as no default.
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<uint8_t> info(needed);
  if (needed == 0 || !GetPrinterW(printer, 2, info.data(), needed, &needed)) return {};
  const auto* printerInfo = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  if (printerInfo->pDevMode == nullptr) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(printerInfo->pDevMode);
  // The settings lie inside `info`, which is gone on return, so they are copied out by their full
  // extent, private part included.
  return {bytes, bytes + DevmodeExtent(printerInfo->pDevMode)};
}

TEST_F(DdiExportsTest, SaveWithoutTargetStoresTheDefault) {
  // Without a target the default is stored in either mode. Bit 0x8000 decides the final state: 0
  // ends as 1, but 0x8000 and 0x8002 both end as 3.
  const struct {
    LONG before, after;
  } cases[] = {{0, 1}, {0x8000, 3}, {0x8002, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    record_->DialogState = c.before;
    // The copies tell the stored settings apart from what was there before: 11 for the first case,
    // 13 for the other two.
    record_->Public.dmCopies = static_cast<SHORT>(c.after + 10);
    EXPECT_EQ(DDISetDialogResult(record_.get(), 2), 1);
    EXPECT_EQ(BYVAL(record_->DialogState), c.after);
    const std::vector<uint8_t> stored = StoredDefault(printer_.handle());
    // Must stop the test on a short result, because the cast below reads the bytes as a full
    // record.
    ASSERT_GE(stored.size(), DriverDevmodeSize);
    const auto* saved = reinterpret_cast<const DriverDevmode*>(stored.data());
    EXPECT_EQ(BYVAL(saved->Public.dmCopies), c.after + 10);
  }
}

TEST_F(DdiExportsTest, FailedSaveAnswersZero) {
  // Without a printer handle the save has nowhere to go, which makes the failure certain.
  record_->PrinterHandle = nullptr;
  record_->DialogState = 0x8000;
  EXPECT_EQ(DDISetDialogResult(record_.get(), 2), 0);
  EXPECT_EQ(BYVAL(record_->DialogState), 0x8000) << "no target: the state is left";

  dditest::RecordImage target;
  record_->CommitTarget = target.get();
  // The state is still 0x8000 from above. With a target the steps are commit, clear the mode bit,
  // save, and set the final state, so an answer of 0 here does not mean that nothing changed: the
  // target already has the new settings.
  EXPECT_EQ(DDISetDialogResult(record_.get(), 2), 0);
  EXPECT_EQ(BYVAL(target->ChangeCounter), 1) << "committed before the save";
  EXPECT_EQ(BYVAL(record_->DialogState), 0) << "the mode bit is cleared before the save";
}

TEST_F(DdiExportsTest, SaveWithTargetStoresOnlyInEditMode) {
  dditest::RecordImage target;
  record_->CommitTarget = target.get();
  // Without bit 0x8000 a save that has a target stops at the commit: the target gets 4 copies, and
  // the printer still has no default.
  record_->DialogState = 0;
  record_->Public.dmCopies = 4;
  EXPECT_EQ(DDISetDialogResult(record_.get(), 2), 1);
  EXPECT_EQ(BYVAL(record_->DialogState), 1);
  EXPECT_EQ(BYVAL(target->Public.dmCopies), 4);
  EXPECT_TRUE(StoredDefault(printer_.handle()).empty()) << "no save outside edit mode";

  // With the bit set both happen, commit and save, and the final state is 1. The same start
  // without a target ends as 3.
  record_->DialogState = 0x8000;
  record_->Public.dmCopies = 6;
  EXPECT_EQ(DDISetDialogResult(record_.get(), 2), 1);
  EXPECT_EQ(BYVAL(record_->DialogState), 1);
  EXPECT_EQ(BYVAL(target->Public.dmCopies), 6);
  const std::vector<uint8_t> stored = StoredDefault(printer_.handle());
  ASSERT_GE(stored.size(), DriverDevmodeSize);
  EXPECT_EQ(BYVAL(reinterpret_cast<const DriverDevmode*>(stored.data())->Public.dmCopies), 6);
}

// ---- the modules ----

std::u16string ModulePath(const char* name) {
  return bddtest::Wide(std::string(DRV_BUILD_DIR) + "/modules/" + name);
}

// GetProcAddress looks names up by their exact spelling, so these must match the export lists
// letter for letter.
constexpr const char* kDdiNames[] = {
    "DDIGetDWord",           "DDISetDWord",
    "DDIGetString",          "DDISetString",
    "DDIGetKeywordNumOptions", "DDIGetKeywordDefaultOption",
    "DDIGetKeywordOptionString", "DDIGetKeywordOptionTranslation",
    "DDIGetCustDataPtr",     "DDISetDialogResult",
};

TEST(DdiModuleExportsTest, BothModulesExportTheSettingsFunctions) {
  for (const char* module : {"PRANDEqe.DLL", "MELSKOqe.DLL"}) {
    SCOPED_TRACE(module);
    HMODULE handle = LoadLibraryW(ModulePath(module).c_str());
    ASSERT_NE(handle, nullptr);
    for (const char* name : kDdiNames) EXPECT_NE(GetProcAddress(handle, name), nullptr) << name;
    // The counterpart of the loop above: it fails if an internal routine finds its way into the
    // export list.
    EXPECT_EQ(GetProcAddress(handle, "GetLowSetting"), nullptr) << "the routines stay inside";
    FreeLibrary(handle);
  }
}

// A plug-in that changes a setting through the settings exports of the
// printer interface module that called it.
class DdiPluginRoundTripTest : public ::testing::Test {
 protected:
  using StartDocFn = int (*)(DriverDevmode*, const WCHAR*);
  using EndDocFn = int (*)(DriverDevmode*);

  // Installs a printer whose data file and plug-in share a folder and a base name, then loads the
  // plug-in and the printer interface module. The printer's files must be in place before the
  // module is asked to start a document.
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    const std::string driverDir = PrinterDriverDirectory();
    ASSERT_FALSE(driverDir.empty());
    const std::string folder = driverDir + "/3";
    fs::create_directories(folder);
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the printer refers to it.
    std::ofstream(folder + "/MODEL.PDD") << "*PDD-KVN: 1.0\n";
    fs::copy_file(std::string(DRV_BUILD_DIR) + "/tests/fixtures/plugin/FULLPLUG.DLL",
                  folder + "/MODEL.DLL");
    const std::u16string data = bddtest::Wide(folder + "/MODEL.PDD");
    ASSERT_TRUE(AddTestPrinter(u"P", data.c_str()));
    // Loaded from the installed path and not from the fixtures folder: the script and the log work
    // only if the test and the module share one loaded instance of the plug-in.
    plugin_ = LoadLibraryW(bddtest::Wide(folder + "/MODEL.DLL").c_str());
    ASSERT_NE(plugin_, nullptr);
    reset_ = reinterpret_cast<void (*)()>(GetProcAddress(plugin_, "TestPluginReset"));
    script_ = reinterpret_cast<void (*)(const char*, DWORD, LONG)>(
        GetProcAddress(plugin_, "TestPluginScriptSetting"));
    log_ = reinterpret_cast<const char* (*)()>(GetProcAddress(plugin_, "TestPluginLog"));
    ASSERT_TRUE(reset_ && script_ && log_);
    reset_();
    module_ = LoadLibraryW(ModulePath("PRANDEqe.DLL").c_str());
    ASSERT_NE(module_, nullptr);
    startDoc_ = reinterpret_cast<StartDocFn>(GetProcAddress(module_, "OEMStartDoc"));
    endDoc_ = reinterpret_cast<EndDocFn>(GetProcAddress(module_, "OEMEndDoc"));
    ASSERT_TRUE(startDoc_ && endDoc_);
    // Ties the record to the printer added above; the names have to agree.
    record_.SetName(u"P");
  }
  // Runs even when an assertion in SetUp failed, hence the checks for null. The reset is code
  // inside the plug-in, so it has to be called before the plug-in is freed.
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
    if (plugin_ != nullptr) {
      reset_();
      FreeLibrary(plugin_);
    }
  }

  TempSpoolerState state_;
  HMODULE plugin_ = nullptr, module_ = nullptr;
  void (*reset_)() = nullptr;
  void (*script_)(const char*, DWORD, LONG) = nullptr;
  const char* (*log_)() = nullptr;
  StartDocFn startDoc_ = nullptr;
  EndDocFn endDoc_ = nullptr;
  dditest::RecordImage record_;
};

TEST_F(DdiPluginRoundTripTest, PluginSetsASettingThroughItsCaller) {
  // Scripts two sets for the time the plug-in spends in OEM_StartDoc: 21 is the copies and
  // succeeds, while 37 is an undefined identifier and must fail through the same path.
  script_("OEM_StartDoc", 21, 5);
  script_("OEM_StartDoc", 37, 1);
  const std::vector<uint8_t> before = record_.Bytes();
  ASSERT_EQ(startDoc_(record_.get(), u"Report"), 1);
  EXPECT_EQ(BYVAL(record_->Public.dmCopies), 5);
  const std::string log = log_();
  EXPECT_NE(log.find("OEM_StartDoc doc=Report"), std::string::npos) << log;
  EXPECT_NE(log.find("DDISetDWord id=21 value=5 before=1 result=1 after=5\n"), std::string::npos)
      << log;
  // 4294967295 is -1 printed as unsigned: the plug-in's reads of the undefined identifier fail
  // both before and after its set.
  EXPECT_NE(log.find("DDISetDWord id=37 value=1 before=4294967295 result=0 after=4294967295\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(endDoc_(record_.get()), 1);
  // Besides the copies only the session fields of the bridge changed.
  for (size_t at : ChangedOffsets(before, record_.Bytes())) {
    // Both tests rely on unsigned wrap, as a changed offset in front of a field gives a huge
    // difference. They allow the 2 bytes of the copies and the 8 of the session pointer, even
    // after the document has ended.
    const bool copies = at - offsetof(DriverDevmode, Public.dmCopies) < 2;
    const bool session = at - offsetof(DriverDevmode, PluginSession) < 8;
    EXPECT_TRUE(copies || session) << "offset " << at;
  }
}

}  // namespace
