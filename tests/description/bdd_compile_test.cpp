// The description compiler: array sizes, array contents, codes from names,
// the fixed part of the record, and failures.
#include "library/description/bdd_compile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "library/compiled/bdd_arrays.h"
#include "library/compiled/bdd_fixup.h"
#include "library/system/memblock.h"
#include "support/temp_dir.h"
#include "winplat/testing.h"

// Packed record fields are compared by value: gtest binds references, and a
// packed field's address need not be aligned for its type.
#define BYVAL(field) (static_cast<std::remove_cvref_t<decltype(field)>>(field))

namespace {

namespace A = BddArrayIndex;

// The flags every description starts with (the lock-paper, scaling,
// translation and restricted-settings defaults).
constexpr uint32_t kDefaultParseFlags =
    0x800 | 0x1000 | 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x800000;
// The seven bits together make 0x83B800, the exact header word of a description that changes no
// flag.
constexpr uint32_t kDefaultHeaderFlags = kDefaultParseFlags;  // these bits map to themselves

// Builds the expected bytes low byte first whatever the host's byte order: 600 is 0x258 and gives
// 58 02 00 00, and -1 gives four FF bytes. The cast to unsigned makes the shift work on the plain
// bit pattern of a negative value.
std::vector<uint8_t> Le32(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> out;
  for (int32_t v : values)
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
  return out;
}

// Copies the span, so the result can be compared as a value and stays readable after the array is
// unmapped.
std::vector<uint8_t> Bytes(std::span<const uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

// Pads a text with zeros to a full element. `size` must be at least the text's length, and one
// more where a terminator is expected: "Model X" has 7 characters and needs 8.
std::vector<uint8_t> Narrow(const std::string& text, size_t size) {
  std::vector<uint8_t> out(size, 0);
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

// A parse state built by hand, starting from the defaults every file gets.
class Description {
 public:
  // The state stays locked for the object's whole life, so the entry pointers that the helpers
  // below hand out can be used until the destructor runs.
  Description() {
    handle_ = NewParseState(reinterpret_cast<HANDLE>(0x4242));
    state_ = static_cast<PddParseState*>(GlobalLock(handle_));
    ApplyParseDefaults(state_);
  }
  // Unlocks before deleting. The description must outlive every Compile that uses it, because the
  // record is given only the handle and not a copy of the state.
  ~Description() {
    GlobalUnlock(handle_);
    DeleteParseState(handle_);
  }
  // A copy would unlock and delete the same handle a second time.
  Description(const Description&) = delete;
  Description& operator=(const Description&) = delete;

  HGLOBAL handle() const { return handle_; }
  PddParseState* operator->() const { return state_; }

  // The returned entry stays part of the state; tests use it to set more fields, to name it as a
  // default or to point a page-pixel entry at it.
  PddResolutionEntry* Resolution(std::string name, int32_t x, int32_t y) {
    PddResolutionEntry* entry = AddResolution(name.data(), &state_->resolutions);
    entry->xDpi = x;
    entry->yDpi = y;
    return entry;
  }
  // Sizes are in tenths of a point: Letter's 612 by 792 points are given as 6120 and 7920. The
  // printable and full-bleed areas are left for the caller to set.
  PddPageSizeEntry* Page(std::string name, int32_t width, int32_t height) {
    PddPageSizeEntry* entry = AddPageSize(state_, name.data(), nullptr);
    entry->paperWidth = width;
    entry->paperHeight = height;
    return entry;
  }
  // Empty texts stand for "not given": a list in which no entry has a value compiles to an empty
  // value array. A block that a test hangs on the entry's `attached` is left to the state, and no
  // test frees it.
  PddOptionEntry* Option(PddList<PddOptionEntry>& list, std::string name, const char* value = "",
                         const char* translation = "") {
    PddOptionEntry* entry = AddOption(name.data(), &list);
    SetPddText(&entry->value, value);
    SetPddText(&entry->translation, translation);
    return entry;
  }
  PddEnvironmentEntry* Environment(const char* name, const char* value) {
    PddEnvironmentEntry* entry = AddEnvironmentEntry(state_, name);
    SetPddText(&entry->value, value);
    return entry;
  }
  // One resolution, one page size and one input slot: the least that compiles.
  void Minimal() {
    Resolution("600dpi", 600, 600);
    Page("Letter", 6120, 7920);
    Option(state_->inputSlots, "upper");
  }

 private:
  HGLOBAL handle_ = nullptr;
  PddParseState* state_ = nullptr;
};

// A laid-out record that compiles descriptions and keeps its arrays mapped
// for reading.
class Record {
 public:
  // The layout is set before the sections are cleared, and both are done before the first Compile.
  Record() {
    LayoutBddBlocks(record_);
    ClearBddSections(record_);
  }
  // Frees the blocks even when a failed assertion leaves the test early.
  ~Record() { Release(); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // Unmaps first, since an earlier Compile on this record left its arrays mapped, and maps again
  // afterwards so that the readers below work. Mapping must succeed after a failed compile too,
  // because that leaves only empty arrays. The result is returned rather than asserted, so tests
  // of failures can use it.
  int Compile(const Description& description) {
    UnlockBddArrays(record_.Arrays, BddArrayCount);
    record_.ParseState = description.handle();
    const int result = CompileDescription(&record_);
    EXPECT_EQ(LockBddArrays(record_.Arrays, BddArrayCount), 1);
    return result;
  }
  // May be called more than once: a test can release early, and the destructor's second call then
  // finds only null handles.
  void Release() {
    UnlockBddArrays(record_.Arrays, BddArrayCount);
    FreeBddArrays(record_.Arrays, BddArrayCount);
  }

  BddHeader* operator->() { return &record_; }
  BddHeader& get() { return record_; }
  const BddArray& Array(int k) const { return record_.Arrays[k]; }
  std::vector<uint8_t> Element(int k, int index) const {
    return Bytes(BddElement(record_, k, index));
  }
  // Takes a byte offset, not an element index, so it can read past the first Count elements, where
  // the landscape half of the page pixels lies.
  std::vector<uint8_t> Run(int k, uint64_t offset, uint64_t length) const {
    return Bytes(BddArrayRun(record_.Arrays[k], offset, length));
  }
  // The 0xFFFF equals none of the words the tests expect, so it can't pass for a real code.
  uint16_t Word(int k, int index) const { return BddWordAt(record_, k, index, 0xFFFF); }
  // A wide text array's element after widening, read through a copy.
  std::u16string WideText(int k, int index) {
    // The pending widening is carried out on the clone alone; the record keeps its narrow text and
    // its mark. If the clone can't be made, the answer is an empty text, which fails the caller's
    // comparison.
    BddArray* copy = CloneBddArray(&record_.Arrays[k], &record_, nullptr);
    std::u16string text;
    if (copy == nullptr) return text;
    std::span<uint8_t> element = BddElement(*copy, index);
    // Joins byte pairs, low byte first, up to the first zero character. The value "22" in a 6-byte
    // element is 32 00 32 00 00 00 and gives two characters.
    for (size_t i = 0; i + 1 < element.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(element[i] | (element[i + 1] << 8));
      if (c == 0) break;
      text += c;
    }
    FreeBddArrayClone(copy);
    return text;
  }

 private:
  BddHeader record_{};
};

// An empty array has no elements, no size, no block and no mark left for a later fixup. `k` only
// labels the failure message, and DefaultIndex isn't looked at.
void ExpectEmpty(const BddArray& array, int k) {
  EXPECT_EQ(BYVAL(array.Count), 0) << k;
  EXPECT_EQ(BYVAL(array.ElementSize), 0) << k;
  EXPECT_EQ(BYVAL(array.TotalBytes), 0) << k;
  EXPECT_EQ(BYVAL(array.Handle), nullptr) << k;
  EXPECT_EQ(BYVAL(array.PendingFixup), 0) << k;
}

// Resets the controls on both sides of a test, so an allocation limit that a failed assertion left
// behind doesn't reach the next one.
class BddCompileTest : public ::testing::Test {
 protected:
  void SetUp() override { WinPlatTestResetControls(); }
  void TearDown() override { WinPlatTestResetControls(); }
};

TEST_F(BddCompileTest, MinimalDescriptionCompiles) {
  Description description;
  description.Minimal();
  Record record;
  ASSERT_EQ(record.Compile(description), 1);

  // Minimal adds nothing for the two insert-sheet arrays; their contents come from the defaults
  // that the description starts with. That is why they are filled while the other arrays from 13
  // on stay empty.
  for (int k = 13; k < BddArrayCount; ++k)
    if (k != A::InsertSheetKey && k != A::InsertSheetCodes) ExpectEmpty(record.Array(k), k);

  const BddArray& key = record.Array(A::InsertSheetKey);
  EXPECT_EQ(BYVAL(key.Count), 1);
  // The key has 23 characters, its last space included, and a terminator. It stays narrow, so
  // there is no doubling and no fixup mark.
  EXPECT_EQ(BYVAL(key.ElementSize), 24);
  EXPECT_EQ(BYVAL(key.TotalBytes), 24);
  EXPECT_EQ(BYVAL(key.PendingFixup), 0);
  EXPECT_EQ(record.Element(A::InsertSheetKey, 0), Narrow("KVNPAGESET Insertion = ", 24));

  const char* codes[18] = {"00", "01", "02", "03", "04", "01", "02", "03", "04",
                           "11", "12", "13", "14", "21", "22", "23", "24", "E1"};
  const BddArray& table = record.Array(A::InsertSheetCodes);
  EXPECT_EQ(BYVAL(table.Count), 18);
  // Two characters and a terminator make 3 bytes, and 18 codes make 54.
  EXPECT_EQ(BYVAL(table.ElementSize), 3);
  EXPECT_EQ(BYVAL(table.TotalBytes), 54);
  EXPECT_EQ(BYVAL(table.PendingFixup), 0);
  for (int i = 0; i < 18; ++i)
    EXPECT_EQ(record.Element(A::InsertSheetCodes, i), Narrow(codes[i], 3)) << i;

  // The three required groups, with their marks: names wide, no value texts.
  for (int k : {A::PaperDisplayNames, A::PaperNames}) {
    EXPECT_EQ(BYVAL(record.Array(k).Count), 1);
    // "Letter" needs 7 characters with its terminator, so 14 bytes once wide. The element has its
    // wide size from the start, although the text in it is still narrow until the fixup runs.
    EXPECT_EQ(BYVAL(record.Array(k).ElementSize), 14);
    EXPECT_EQ(BYVAL(record.Array(k).PendingFixup), BddFixupWidenTexts);
  }
  ExpectEmpty(record.Array(A::PaperValues), A::PaperValues);
  ExpectEmpty(record.Array(A::SlotValues), A::SlotValues);
  // One page takes two records of 44 bytes, portrait and landscape, and one element counts both.
  EXPECT_EQ(BYVAL(record.Array(A::PaperRecords).ElementSize), 88);
  EXPECT_EQ(BYVAL(record.Array(A::PaperRecords).TotalBytes), 88);
  EXPECT_EQ(BYVAL(record.Array(A::PaperIds).PendingFixup), BddFixupPaperIds);
  // The id is still zero at this point; the mark checked above says that it has yet to be filled
  // in.
  EXPECT_EQ(record.Element(A::PaperIds, 0), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(record.Word(A::SlotBinCodes, 0), 1);
  EXPECT_EQ(record.Element(A::Resolutions, 0), Le32({600, 600}));

  EXPECT_EQ(BYVAL(record->Version), 37);
  EXPECT_EQ(BYVAL(record->FirstArrayOffset), 362);
  EXPECT_EQ(BYVAL(record->Flags), kDefaultHeaderFlags);
  EXPECT_EQ(BYVAL(record->LanguageId), 9);
  EXPECT_EQ(BYVAL(record->DefaultFontPitch), 12);
  EXPECT_EQ(BYVAL(record->Throughput), 6);
  EXPECT_EQ(BYVAL(record->NumPrinterFonts), 45);
  EXPECT_EQ(BYVAL(record->WMarkFontType), -1);
  EXPECT_EQ(BYVAL(record->ParseState), description.handle());
  for (const CustomSizeBlock* block :
       {&record->CustomPage, &record->CustomPrint, &record->CustomCover}) {
    // None has to be -1, because 0 is the index of the first page.
    EXPECT_EQ(BYVAL(block->PaperIndex), -1);
    EXPECT_EQ(BYVAL(block->AliasIndex), -1);
    EXPECT_EQ(BYVAL(block->DefaultWidth), 0);
    EXPECT_EQ(BYVAL(block->Margins.Left), 0);
  }
  // The arrays are left unmapped.
  record.Release();
}

TEST_F(BddCompileTest, ArraysAreLeftUnmapped) {
  Description description;
  description.Minimal();
  // Uses a bare header, because Record::Compile maps the arrays again and would hide what the
  // compiler left.
  BddHeader record{};
  LayoutBddBlocks(record);
  record.ParseState = description.handle();
  ASSERT_EQ(CompileDescription(&record), 1);
  for (int k = 0; k < BddArrayCount; ++k) {
    EXPECT_EQ(BYVAL(record.Arrays[k].Data), nullptr) << k;
    // A block exists exactly where there are bytes to hold; an empty array has a null handle.
    EXPECT_EQ(record.Arrays[k].Handle != nullptr, record.Arrays[k].TotalBytes > 0) << k;
  }
  FreeBddArrays(record.Arrays, BddArrayCount);
}

// Each case leaves out one of the three groups that Minimal supplies, so each is shown to be
// required on its own.
TEST_F(BddCompileTest, AMissingRequiredGroupFailsButWritesTheFixedPart) {
  struct Case {
    const char* name;
    bool resolution, page, slot;
  };
  const Case cases[] = {{"no slot", true, true, false},
                        {"no page", true, false, true},
                        {"no resolution", false, true, true}};
  for (const Case& c : cases) {
    Description description;
    if (c.resolution) description.Resolution("300dpi", 300, 300);
    if (c.page) description.Page("A4", 5953, 8419);
    if (c.slot) description.Option(description->inputSlots, "lower");
    // Differs from the default of 6, so finding 33 in the record proves that the fixed part was
    // written from this state although the compile failed.
    description->throughput = 33;
    Record record;
    EXPECT_EQ(record.Compile(description), 0) << c.name;
    // Groups that were present must not leave arrays behind either: a failed compile gives all of
    // them or none.
    for (int k = 0; k < BddArrayCount; ++k) ExpectEmpty(record.Array(k), k);
    EXPECT_EQ(BYVAL(record->Version), 37) << c.name;
    EXPECT_EQ(BYVAL(record->Throughput), 33) << c.name;
    EXPECT_EQ(BYVAL(record->FirstArrayOffset), 362) << c.name;
    EXPECT_EQ(BYVAL(record->CustomPage.PaperIndex), -1) << c.name;
  }
}

// Without a readable state even the fixed part stays untouched, so Version is still 0. A missing
// group, by contrast, fails with Version already at 37.
TEST_F(BddCompileTest, MissingRecordOrStateWritesNothing) {
  EXPECT_EQ(CompileDescription(nullptr), 0);
  BddHeader record{};
  // A zeroed record has a null ParseState, which is the first of the two ways to have no state.
  EXPECT_EQ(CompileDescription(&record), 0);
  EXPECT_EQ(BYVAL(record.Version), 0);
  record.ParseState = reinterpret_cast<HANDLE>(0x9990);  // no such block
  EXPECT_EQ(CompileDescription(&record), 0);
  EXPECT_EQ(BYVAL(record.Version), 0);
}

TEST_F(BddCompileTest, ShortMemoryFreesEveryArray) {
  Description description;
  description.Minimal();
  description.Option(description->outputBins, "Top", "1");
  Record record;
  // Three allocations succeed and the fourth fails, which stops the compile part way; whatever it
  // had allocated for the arrays by then has to be released.
  WinPlatTestFailAllocationAfter(3);
  EXPECT_EQ(record.Compile(description), 0);
  WinPlatTestFailAllocationAfter(-1);
  for (int k = 0; k < BddArrayCount; ++k) ExpectEmpty(record.Array(k), k);
  // Running out of memory costs the arrays but not the fixed part.
  EXPECT_EQ(BYVAL(record->Version), 37);
}

TEST_F(BddCompileTest, PagePixelsHoldPortraitThenLandscapeBlocks) {
  Description description;
  PddResolutionEntry* resolutions[3] = {description.Resolution("300dpi", 300, 300),
                                        description.Resolution("600dpi", 600, 600),
                                        description.Resolution("1200dpi", 1200, 1200)};
  PddPageSizeEntry* pages[2] = {description.Page("A4", 5953, 8419),
                                description.Page("Letter", 6120, 7920)};
  description.Option(description->inputSlots, "upper");
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      std::string name = "pp" + std::to_string(i) + std::to_string(j);
      PddOptionEntry* entry = description.Option(description->pagePixels, name);
      // Each number names its own place: the thousands tell the field, the hundreds the page and
      // the last digit the resolution. So 2102 can only be the landscape width of page 1 at
      // resolution 2. The order is portrait width and height, then landscape width and height.
      auto* sizes = static_cast<PddPagePixels*>(AllocLockedBlock(sizeof(PddPagePixels)));
      *sizes = {pages[i],           resolutions[j],     100 * i + j,
                1000 + 100 * i + j, 2000 + 100 * i + j, 3000 + 100 * i + j};
      entry->attached = sizes;
    }
  }
  Record record;
  ASSERT_EQ(record.Compile(description), 1);
  const BddArray& pixels = record.Array(A::PagePixels);
  EXPECT_EQ(BYVAL(pixels.Count), 6);
  EXPECT_EQ(BYVAL(pixels.ElementSize), 8);
  // Count is 2 pages times 3 resolutions, but the total covers two such blocks: 6 * 8 * 2 = 96.
  // Reading only Count elements would miss the landscape half.
  EXPECT_EQ(BYVAL(pixels.TotalBytes), 96);
  EXPECT_EQ(BYVAL(pixels.PendingFixup), 0);
  // Page 1 at resolution 2: portrait element 1 * 3 + 2, landscape 6 + 5.
  EXPECT_EQ(record.Run(A::PagePixels, 5 * 8, 8), Le32({102, 1102}));
  EXPECT_EQ(record.Run(A::PagePixels, 11 * 8, 8), Le32({2102, 3102}));
  // Element 6 opens the landscape block, with page 0 at resolution 0.
  EXPECT_EQ(record.Run(A::PagePixels, 6 * 8, 8), Le32({2000, 3000}));
  ASSERT_NE(BddPagePixels(record.get(), 1, 2, true), nullptr);
  EXPECT_EQ(BYVAL(BddPagePixels(record.get(), 1, 2, true)->Width), 2102);
}

TEST_F(BddCompileTest, PagePixelPairsWithoutAnEntryAreZero) {
  Description description;
  description.Minimal();
  // A second resolution without a page-pixel entry gives the pair that must come out as zeros.
  description.Resolution("1200dpi", 1200, 1200);
  PddOptionEntry* entry = description.Option(description->pagePixels, "one");
  auto* sizes = static_cast<PddPagePixels*>(AllocLockedBlock(sizeof(PddPagePixels)));
  *sizes = {description->pageSizes.head, description->resolutions.head->next, 7, 8, 9, 10};
  entry->attached = sizes;
  Record record;
  ASSERT_EQ(record.Compile(description), 1);
  // One page and two resolutions make elements 0 and 1 portrait, 2 and 3 landscape. The entry
  // belongs to resolution 1, so it fills elements 1 and 3, and the other two are zero.
  EXPECT_EQ(record.Run(A::PagePixels, 0, 32), Le32({0, 0, 7, 8, 0, 0, 9, 10}));
}

TEST_F(BddCompileTest, BinCodesFromSlotNames) {
  struct Case {
    std::vector<std::string> names;
    std::vector<uint16_t> codes;
  };
  // Known names have fixed codes; the others count up from 256 in order of appearance. Known names
  // in between use up no number: "Tray 6" is third in its list but gets 257. The whole name has to
  // match, so a trailing space or one extra leading byte makes "upper" or "lower" unknown.
  const Case cases[] = {
      {{"upper", "Tray 5", "MANUAL"}, {1, 256, 4}},
      {{"Tray 5", "Manual Envelope Feed", "Tray 6", "casette"}, {256, 6, 257, 14}},
      {{"upper ", "\xE9lower"}, {256, 257}},
  };
  for (const Case& c : cases) {
    Description description;
    description.Resolution("600dpi", 600, 600);
    description.Page("Letter", 6120, 7920);
    for (const std::string& name : c.names) description.Option(description->inputSlots, name);
    Record record;
    ASSERT_EQ(record.Compile(description), 1);
    for (size_t i = 0; i < c.codes.size(); ++i)
      EXPECT_EQ(record.Word(A::SlotBinCodes, static_cast<int>(i)), c.codes[i]) << c.names[i];
  }
}

TEST_F(BddCompileTest, DriverDitherIdsAndThresholdMatrices) {
  Description description;
  description.Minimal();
  description.Option(description->driverDithers, "MS_Fine");
  PddOptionEntry* screen1 = description.Option(description->driverDithers, "Screen1");
  PddOptionEntry* screen2 = description.Option(description->driverDithers, "Screen2");
  // The default is the third entry, so index 2 must show up in the arrays that have one element
  // for each dither.
  description->defaultDither = screen2;
  auto* matrix = static_cast<PddMatrixRecord*>(AllocLockedBlock(sizeof(PddMatrixRecord)));
  matrix->width = 16;
  matrix->height = 16;
  matrix->cells = static_cast<uint8_t*>(AllocLockedBlock(256));
  // Cells run down from 255 to 0, so neither a zeroed block nor a reversed copy would compare
  // equal.
  for (int i = 0; i < 256; ++i) matrix->cells[i] = static_cast<uint8_t>(255 - i);
  screen1->attached = matrix;

  Record record;
  ASSERT_EQ(record.Compile(description), 1);
  EXPECT_EQ(record.Word(A::DitherIds, 0), 4);
  // Dithers without a fixed id get 257 and 258 here, while unknown slot names start at 256.
  EXPECT_EQ(record.Word(A::DitherIds, 1), 257);
  EXPECT_EQ(record.Word(A::DitherIds, 2), 258);
  const BddArray& cells = record.Array(A::ThresholdCells);
  // All cells together form a single element, whatever number of dithers there is.
  EXPECT_EQ(BYVAL(cells.Count), 1);
  EXPECT_EQ(BYVAL(cells.ElementSize), 256);
  EXPECT_EQ(BYVAL(cells.TotalBytes), 256);
  EXPECT_EQ(record.Run(A::ThresholdCells, 0, 256),
            std::vector<uint8_t>(matrix->cells, matrix->cells + 256));
  // The row begins with width and height and ends with the offset of its first cell. Dithers
  // without a matrix keep their place as rows of zeros, so a row's index always equals the
  // dither's index.
  EXPECT_EQ(record.Element(A::ThresholdMatrices, 1), Le32({16, 16, 0, 0}));
  EXPECT_EQ(record.Element(A::ThresholdMatrices, 0), Le32({0, 0, 0, 0}));
  EXPECT_EQ(record.Element(A::ThresholdMatrices, 2), Le32({0, 0, 0, 0}));
  for (int k : {A::DitherDisplayNames, A::DitherNames, A::DitherIds, A::ThresholdMatrices})
    EXPECT_EQ(BYVAL(record.Array(k).DefaultIndex), 2) << k;
  // The cells aren't kept per dither, so the default index doesn't apply to them.
  EXPECT_EQ(BYVAL(record.Array(A::ThresholdCells).DefaultIndex), 0);
  EXPECT_EQ(record.WideText(A::DitherNames, 1), u"Screen1");
}

TEST_F(BddCompileTest, SecondMatrixStartsAfterTheFirst) {
  Description description;
  description.Minimal();
  // The first matrix has 2 * 3 = 6 cells and the second 4 * 1 = 4, so the second starts at offset
  // 6 and the pool holds 10 bytes.
  const int sides[2][2] = {{2, 3}, {4, 1}};  // {width, height}
  for (int d = 0; d < 2; ++d) {
    PddOptionEntry* entry =
        description.Option(description->driverDithers, "Custom" + std::to_string(d));
    auto* matrix = static_cast<PddMatrixRecord*>(AllocLockedBlock(sizeof(PddMatrixRecord)));
    matrix->width = sides[d][0];
    matrix->height = sides[d][1];
    const int cells = sides[d][0] * sides[d][1];
    matrix->cells = static_cast<uint8_t*>(AllocLockedBlock(static_cast<size_t>(cells)));
    // The high digit tells the matrix and the low one the cell: 0x13 is cell 3 of the first, 0x20
    // is cell 0 of the second.
    for (int i = 0; i < cells; ++i) matrix->cells[i] = static_cast<uint8_t>(0x10 * (d + 1) + i);
    entry->attached = matrix;
  }
  Record record;
  ASSERT_EQ(record.Compile(description), 1);
  EXPECT_EQ(record.Element(A::ThresholdMatrices, 0), Le32({2, 3, 0, 0}));
  EXPECT_EQ(record.Element(A::ThresholdMatrices, 1), Le32({4, 1, 0, 6}));
  EXPECT_EQ(record.Run(A::ThresholdCells, 0, 10),
            (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x20, 0x21, 0x22, 0x23}));
}

// A name outside the table isn't an error: "Other" compiles to code 0 and keeps its place in the
// list.
TEST_F(BddCompileTest, FontMappingAndDownloadCodesFromNames) {
  Description description;
  description.Minimal();
  for (const char* name : {"ForceROM", "forcehost", "Other", "AutoMatchHost"})
    description.Option(description->fontMappings, name);
  for (const char* name : {"Outline", "BITMAP", "Vector"})
    description.Option(description->downloadMethods, name);
  // The defaults are the second mapping and the third download method, so both differ from the
  // index 0 of an array without a default.
  description->defaultFontMapping = description->fontMappings.head->next;
  description->defaultDownloadMethod = description->downloadMethods.head->next->next;
  Record record;
  ASSERT_EQ(record.Compile(description), 1);
  const uint16_t mapping[] = {2, 1, 0, 5};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(record.Word(A::FontMappingCodes, i), mapping[i]) << i;
  const uint16_t download[] = {1, 0, 0};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(record.Word(A::DownloadCodes, i), download[i]) << i;
  EXPECT_EQ(BYVAL(record.Array(A::FontMappingCodes).DefaultIndex), 1);
  EXPECT_EQ(BYVAL(record.Array(A::DownloadNames).DefaultIndex), 2);
  EXPECT_EQ(BYVAL(record.Array(A::DownloadCodes).DefaultIndex), 0);  // no default of its own
}

TEST_F(BddCompileTest, EnvironmentOverridesTheOptionWords) {
  struct Case {
    const char* name;
    const char* value;
    std::vector<int32_t> layout;  // SubpgBinding .. LayoutOrient
    std::vector<int32_t> binder;
    int32_t duplex;
  };
  // Without an override the parse state's words are copied: the defaults
  // are 0, 0, 1, 1, 1, 0, 0 and 0, 0, 0 and 0; the state sets CoverAlignment.
  const std::vector<int32_t> defaultLayout = {0, 0, 1, 1, 1, 0, 0};
  // 48 is 0x30, and its two bits arrive as LayoutOrient 3. 207 is 0xCF, the other six bits, and
  // flips the other six words, three of them from 1 to 0. 6 is binary 110, which sets BindingEdge
  // and CoverAlignment. A value that isn't a number changes nothing here, and "pagelayout" shows
  // that the name must match in case.
  const Case cases[] = {
      {"PageLayout", "48", {0, 0, 1, 1, 1, 0, 3}, {0, 0, 1}, 0},
      {"PageLayout", "207", {1, 1, 0, 0, 0, 1, 0}, {0, 0, 1}, 0},
      {"PageLayout", "junk", {0, 0, 1, 1, 1, 0, 0}, {0, 0, 1}, 0},
      {"pagelayout", "255", defaultLayout, {0, 0, 1}, 0},
      {"1UPBinder", "6", defaultLayout, {0, 1, 1}, 0},
      {"1UPBinder", "1", defaultLayout, {1, 0, 0}, 0},
      {"General", "3", defaultLayout, {0, 0, 1}, 1},
      {"Other", "1", defaultLayout, {0, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    Description description;
    description.Minimal();
    // Set to differ from its default, so it can be seen where the word came from. "1UPBinder" with
    // 1 clears it again: an override replaces all three binder words, not just those whose bits
    // are set.
    description->binderOptions[2] = 1;
    description.Environment(c.name, c.value);
    Record record;
    ASSERT_EQ(record.Compile(description), 1);
    const std::vector<int32_t> layout = {
        record->SubpgBinding, record->Use270Rot,      record->AutoRotate,  record->LockOrient,
        record->UseBestFit,   record->ScaleDownToFit, record->LayoutOrient};
    EXPECT_EQ(layout, c.layout) << c.name << "=" << c.value;
    const std::vector<int32_t> binder = {record->CoverLocation, record->BindingEdge,
                                         record->CoverAlignment};
    EXPECT_EQ(binder, c.binder) << c.name << "=" << c.value;
    EXPECT_EQ(BYVAL(record->PrivateDuplex), c.duplex) << c.name << "=" << c.value;
    // The entry is also stored as text, whether or not its name has a meaning for the option
    // words.
    EXPECT_EQ(record.WideText(A::EnvironmentNames, 0),
              std::u16string(c.name, c.name + strlen(c.name)));
    EXPECT_EQ(BYVAL(record.Array(A::EnvironmentValues).PendingFixup), BddFixupWidenTexts);
  }
}

TEST_F(BddCompileTest, HeaderFlagsFromParseFlags) {
  struct Case {
    uint32_t parse;
    int32_t colorDevice;
    uint32_t header;
  };
  // Most bits move to another place on the way, 0x80 to 0x8 for one. Header bit 0x4000000 comes
  // from a colorDevice of 3 and not from the parse bit of the same value, as the last row shows.
  const Case cases[] = {
      // Dithering: Both with DefaultDithering: Printer.
      {0x80 | 0x100 | 0x200, 1, 0x8 | 0x10 | 0x20},
      {0x100 | 0x200, 1, 0x10},  // printer default without printer dithering
      {0x80, 1, 0x8},
      {0x4, 1, 0x400},
      {0x8, 1, 0x200},
      {0x10, 1, 0x40},
      {0x20, 1, 0x80},
      {0x40, 1, 0x4},
      {0x400, 1, 0x100},
      {0x400000 | 0x80000, 1, 0x400000 | 0x80000},
      {0, 3, 0x4000000},
      {0, 0, 0},
      {0x4000000 | 0x8000000, 1, 0},  // no pair for these bits
  };
  for (const Case& c : cases) {
    Description description;
    description.Minimal();
    // Assigned, not added, so the default bits are gone and the header shows only what the row
    // sets.
    description->flags = c.parse;
    description->colorDevice = c.colorDevice;
    Record record;
    ASSERT_EQ(record.Compile(description), 1);
    EXPECT_EQ(BYVAL(record->Flags), c.header) << std::hex << c.parse;
  }
}

TEST_F(BddCompileTest, SecondDescriptionLeavesNothingOfTheFirst) {
  // Declared outside the block, so the record outlives the first description and meets the second
  // with all its old arrays and fields.
  Record record;
  {
    Description first;
    first.Minimal();
    first->flags |= 0x10 | 0x1000000;
    first->colorDevice = 3;
    PddPageSizeEntry* custom = first.Page("Custom", 0, 0);
    first->customPage = {100, 200,          3000,         4000,   500,
                         600, {1, 2, 3, 4}, {5, 6, 7, 8}, custom, nullptr};
    first.Option(first->outputBins, "Top", "1");
    first.Option(first->colorMaps, "Vivid", "2");
    SetPddText(&first->productText, "First Model");
    // These checks make sure that the first description really left something behind; without them
    // the rest could pass with nothing to clear.
    ASSERT_EQ(record.Compile(first), 1);
    ASSERT_EQ(BYVAL(record->CustomPage.PaperIndex), 1);
    ASSERT_EQ(BYVAL(record.Array(A::BinNames).Count), 1);
  }
  Description second;
  second.Minimal();
  ASSERT_EQ(record.Compile(second), 1);  // the first's blocks are freed, or the leak check fails
  EXPECT_EQ(BYVAL(record->Flags), kDefaultHeaderFlags);
  EXPECT_EQ(BYVAL(record->CustomPage.PaperIndex), -1);
  // Sizes and margins have to return to zero as well, not just the indices.
  for (const CustomSizeBlock* block :
       {&record->CustomPage, &record->CustomPrint, &record->CustomCover}) {
    EXPECT_EQ(BYVAL(block->MinWidth), 0);
    EXPECT_EQ(BYVAL(block->DefaultHeight), 0);
    EXPECT_EQ(BYVAL(block->Margins.Bottom), 0);
    EXPECT_EQ(BYVAL(block->FullBleedMargins.Left), 0);
  }
  for (int k : {A::BinNames, A::BinFlags, A::ColorMapNames, A::GrayscaleMarkers, A::ProductName})
    ExpectEmpty(record.Array(k), k);
  EXPECT_EQ(BYVAL(record.Array(A::PaperNames).Count), 1);
}

TEST_F(BddCompileTest, PaperRecordsByHand) {
  Description description;
  description.Resolution("600dpi", 600, 600);
  description.Option(description->inputSlots, "upper");
  PddPageSizeEntry* letter = description.Page("Letter", 6120, 7920);
  letter->paperFeed = 1;
  letter->printablePortrait = {{120, 130, 5880, 7660}};
  letter->printableLandscape = {{140, 150, 5840, 7620}};
  // Letter gets a full-bleed area for portrait only. Its landscape one stays zero, so the
  // landscape record must fall back to the whole sheet, 0, 0, 6120, 7920.
  letter->fullBleedPortrait = {{10, 20, 6100, 7880}};
  PddPageSizeEntry* a5 = description.Page("A5", 4196, 5953);
  a5->paperFeed = -1;
  a5->printablePortrait = {{100, 100, 3996, 5753}};
  a5->printableLandscape = {{100, 100, 3996, 5753}};
  // A width alone isn't enough: with no height the area counts as not given, and the sheet's 4196
  // by 5953 takes its place.
  a5->fullBleedLandscape = {{0, 0, 4196, 0}};  // no height: the whole sheet
  description->defaultPageSize = a5;

  Record record;
  ASSERT_EQ(record.Compile(description), 1);
  EXPECT_EQ(BYVAL(record.Array(A::PaperRecords).Count), 2);
  EXPECT_EQ(BYVAL(record.Array(A::PaperRecords).ElementSize), 88);
  EXPECT_EQ(BYVAL(record.Array(A::PaperRecords).TotalBytes), 176);
  // Portrait records at 44 * i, landscape ones at 44 * (2 + i).
  EXPECT_EQ(record.Run(A::PaperRecords, 0, 44),
            Le32({6120, 7920, 1, 120, 130, 5880, 7660, 10, 20, 6100, 7880}));
  // Landscape records start at 44 * 2 = 88. They keep the sheet's width and height in portrait
  // order; only the areas are the landscape ones.
  EXPECT_EQ(record.Run(A::PaperRecords, 88, 44),
            Le32({6120, 7920, 1, 140, 150, 5840, 7620, 0, 0, 6120, 7920}));
  EXPECT_EQ(record.Run(A::PaperRecords, 44, 44),
            Le32({4196, 5953, -1, 100, 100, 3996, 5753, 0, 0, 4196, 5953}));
  EXPECT_EQ(record.Run(A::PaperRecords, 132, 44),
            Le32({4196, 5953, -1, 100, 100, 3996, 5753, 0, 0, 4196, 5953}));
  for (int k : {A::PaperDisplayNames, A::PaperNames, A::PaperRecords})
    EXPECT_EQ(BYVAL(record.Array(k).DefaultIndex), 1) << k;
  // The ids take no default index, unlike the other paper arrays.
  EXPECT_EQ(BYVAL(record.Array(A::PaperIds).DefaultIndex), 0);
}

TEST_F(BddCompileTest, WideTextsByHand) {
  Description description;
  description.Minimal();
  // The translation is 10 characters long, two of them beyond ASCII, and sets the size for both
  // entries: (10 + 1) * 2 = 22 bytes.
  description.Option(description->mediaTypes, "Plain", "1", "Normal \xE9t\x80");
  description.Option(description->mediaTypes, "Thick", "22");
  Record record;
  ASSERT_EQ(record.Compile(description), 1);
  // Display texts: the translation when given, else the name; longest 10.
  const BddArray& display = record.Array(A::MediaDisplayNames);
  EXPECT_EQ(BYVAL(display.Count), 2);
  EXPECT_EQ(BYVAL(display.ElementSize), 22);
  EXPECT_EQ(BYVAL(display.PendingFixup), BddFixupWidenTexts);
  // An entry without a translation shows its name. The text is still one byte per character here,
  // padded to the wide size.
  EXPECT_EQ(record.Element(A::MediaDisplayNames, 1), Narrow("Thick", 22));

  BddArray* copy = CloneBddArray(&record->Arrays[A::MediaDisplayNames], &record.get(), nullptr);
  ASSERT_NE(copy, nullptr);
  const auto* data = static_cast<const uint8_t*>(copy->Data);
  // Widening goes by the Windows code page, not by plain zero extension: 0xE9 stays 0x00E9, but
  // 0x80 becomes 0x20AC, the euro sign, stored as AC 20.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 22),
            (std::vector<uint8_t>{'N', 0,   'o', 0,    'r', 0,   'm', 0,    'a',  0, 'l',
                                  0,   ' ', 0,   0xE9, 0,   't', 0,   0xAC, 0x20, 0, 0}));
  FreeBddArrayClone(copy);
  // Only the clone was widened, so the record's own array must still carry the mark.
  EXPECT_EQ(BYVAL(record.Array(A::MediaDisplayNames).PendingFixup), BddFixupWidenTexts);

  // The longest value is "22", so (2 + 1) * 2 = 6 bytes.
  EXPECT_EQ(BYVAL(record.Array(A::MediaValues).ElementSize), 6);
  EXPECT_EQ(record.WideText(A::MediaValues, 1), u"22");
}

TEST_F(BddCompileTest, ResolutionArrayByHand) {
  Description description;
  description.Resolution("600dpi", 600, 600);
  description->defaultResolution = description.Resolution("1200x600dpi", 1200, 600);
  description.Page("A4", 5953, 8419);
  description.Option(description->inputSlots, "upper");
  Record record;
  ASSERT_EQ(record.Compile(description), 1);
  const BddArray& resolutions = record.Array(A::Resolutions);
  EXPECT_EQ(BYVAL(resolutions.Count), 2);
  EXPECT_EQ(BYVAL(resolutions.ElementSize), 8);
  EXPECT_EQ(BYVAL(resolutions.TotalBytes), 16);
  EXPECT_EQ(BYVAL(resolutions.DefaultIndex), 1);
  // Written out byte by byte instead of through Le32, so the helper's own byte order is checked
  // too: 600 is 0x0258 and 1200 is 0x04B0.
  EXPECT_EQ(record.Run(A::Resolutions, 0, 16),
            (std::vector<uint8_t>{0x58, 0x02, 0, 0, 0x58, 0x02, 0, 0, 0xB0, 0x04, 0, 0, 0x58, 0x02,
                                  0, 0}));
}

TEST_F(BddCompileTest, CustomSizeBlocksByHand) {
  Description description;
  description.Minimal();
  PddPageSizeEntry* custom = description.Page("CustomPage", 0, 0);
  PddPageSizeEntry* cover = description.Page("CustomCover", 0, 0);
  // Six sizes come first, then the margins, the full-bleed margins, the page's own entry and the
  // entry it is an alias for. The margins are all different, so a change in their order shows.
  description->customPage = {720,
                             1440,
                             8640,
                             12240,
                             6120,
                             7920,
                             {11, 12, 13, 14},
                             {21, 22, 23, 24},
                             custom,
                             description->pageSizes.head};
  description->customCover = {1, 2, 3, 4, 5, 6, {31, 32, 33, 34}, {41, 42, 43, 44}, cover, nullptr};
  Record record;
  ASSERT_EQ(record.Compile(description), 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record.get());
  // The two entry pointers turn into list indices, 1 for the custom page and 0 for Letter. The
  // middle two margins change places: 11, 12, 13, 14 is stored as 11, 13, 12, 14. The block starts
  // at the odd offset 27, so it is compared as bytes.
  EXPECT_EQ(std::vector<uint8_t>(bytes + 27, bytes + 91),
            Le32({720, 1440, 8640, 12240, 6120, 7920, 1, 0, 11, 13, 12, 14, 21, 23, 22, 24}));
  // No custom print size: the page block's sizes and margins, indices none.
  EXPECT_EQ(std::vector<uint8_t>(bytes + 282, bytes + 346),
            Le32({720, 1440, 8640, 12240, 6120, 7920, -1, -1, 11, 13, 12, 14, 21, 23, 22, 24}));
  // The cover has sizes of its own and takes nothing from the page block. It is the third page,
  // index 2, and has no alias, hence -1.
  EXPECT_EQ(std::vector<uint8_t>(bytes + 218, bytes + 282),
            Le32({1, 2, 3, 4, 5, 6, 2, -1, 31, 33, 32, 34, 41, 43, 42, 44}));
}

TEST_F(BddCompileTest, BinsColorMapsAndSingleTexts) {
  Description description;
  description.Minimal();
  description.Option(description->outputBins, "Top", "1");
  PddOptionEntry* face = description.Option(description->outputBins, "FaceUp", "2");
  auto* flags = static_cast<uint16_t*>(AllocLockedBlock(sizeof(uint16_t)));
  *flags = 0x3 | 0x80;  // only the two known bits are kept
  face->attached = flags;
  description->defaultOutputBin = face;
  description.Option(description->colorMaps, "Vivid");
  PddOptionEntry* gray = description.Option(description->colorMaps, "Gray");
  // The block's presence alone marks the map as grayscale; the test writes nothing into it.
  gray->attached = AllocLockedBlock(sizeof(uint16_t));
  SetPddText(&description->productText, "Model X");
  SetPddText(&description->moduleName, "PLUG.DLL");
  SetPddText(&description->portraitText, "PORTRAIT");
  Record record;
  ASSERT_EQ(record.Compile(description), 1);
  EXPECT_EQ(record.Word(A::BinFlags, 0), 0);
  EXPECT_EQ(record.Word(A::BinFlags, 1), 3);
  for (int k : {A::BinDisplayNames, A::BinNames, A::BinValues, A::BinFlags})
    EXPECT_EQ(BYVAL(record.Array(k).DefaultIndex), 1) << k;
  EXPECT_EQ(record.Word(A::GrayscaleMarkers, 0), 0);
  EXPECT_EQ(record.Word(A::GrayscaleMarkers, 1), 1);
  // Neither colour map has a value text, so the whole value array is left out.
  ExpectEmpty(record.Array(A::ColorMapValues), A::ColorMapValues);
  EXPECT_EQ(record.WideText(A::ColorMapDisplayNames, 1), u"Gray");

  const BddArray& product = record.Array(A::ProductName);
  EXPECT_EQ(BYVAL(product.Count), 1);
  // The product name stays narrow: 7 characters and a terminator are 8 bytes. The module name is
  // widened later, so "PLUG.DLL" takes (8 + 1) * 2 = 18.
  EXPECT_EQ(BYVAL(product.ElementSize), 8);
  EXPECT_EQ(BYVAL(product.PendingFixup), 0);
  EXPECT_EQ(record.Element(A::ProductName, 0), Narrow("Model X", 8));
  EXPECT_EQ(BYVAL(record.Array(A::PluginModule).ElementSize), 18);
  EXPECT_EQ(BYVAL(record.Array(A::PluginModule).PendingFixup), BddFixupWidenTexts);
  EXPECT_EQ(record.Element(A::PortraitText, 0), Narrow("PORTRAIT", 9));
  // Single texts that were never set give empty arrays, not arrays with one empty string.
  ExpectEmpty(record.Array(A::FileVersion), A::FileVersion);
  ExpectEmpty(record.Array(A::RendererName), A::RendererName);
}

TEST_F(BddCompileTest, InsertSheetCodesGoToTheirTypeIndex) {
  Description description;
  description.Minimal();
  // Changes the value of an entry that the defaults already hold, so no element is added; its code
  // belongs at index 3.
  SetPddText(&FindOption(&description->insertSheetCodes, "Blank")->value, "X99");
  // This name is no sheet type. It still adds a nineteenth element, and its 6 characters widen
  // every element to 7 bytes, but its code is stored nowhere and element 18 stays zero.
  description.Option(description->insertSheetCodes, "NotAType", "LONGER");
  SetPddText(&description->insertSheetPrefix, "@PJL ");
  Record record;
  ASSERT_EQ(record.Compile(description), 1);
  const BddArray& codes = record.Array(A::InsertSheetCodes);
  EXPECT_EQ(BYVAL(codes.Count), 19);
  EXPECT_EQ(BYVAL(codes.ElementSize), 7);
  EXPECT_EQ(record.Element(A::InsertSheetCodes, 3), Narrow("X99", 7));
  EXPECT_EQ(record.Element(A::InsertSheetCodes, 17), Narrow("E1", 7));
  EXPECT_EQ(record.Element(A::InsertSheetCodes, 18), std::vector<uint8_t>(7, 0));
  EXPECT_EQ(record.Element(A::InsertSheetKey, 0), Narrow("@PJL ", 6));
}

TEST_F(BddCompileTest, FinishArraySizesAppliesRowsWhoseFieldIsSet) {
  struct Case {
    int32_t field;
    BddSizeRow row;
    int32_t count;
    int32_t elementSize, total, countAfter;
  };
  // A row names the array, the bytes per unit and the units to add. ElementSize holds the unit
  // count on entry and the byte size on return: 5 becomes (5 + 1) * 2 = 12, and 3 elements take
  // 36. A field of 0 means that nothing was found, so the added terminator must not turn it into a
  // size.
  const Case cases[] = {
      {5, {0, 2, 1}, 3, 12, 36, 3},    // wide text, longest 5
      {5, {0, 1, 1}, 3, 6, 18, 3},     // narrow text
      {1, {0, 8, 0}, 4, 8, 32, 4},     // fixed size
      {2, {0, 44, 0}, 2, 88, 176, 2},  // paper records
      {0, {0, 2, 1}, 3, 0, 0, 0},      // field 0: left empty
      {7, {0, 2, 1}, 0, 0, 0, 0},      // no elements
  };
  for (const Case& c : cases) {
    BddArray arrays[1] = {};
    arrays[0].ElementSize = c.field;
    // An array that ends up empty still counts as success.
    EXPECT_EQ(FinishArraySizes(arrays, &c.row, 1, c.count), 1);
    EXPECT_EQ(BYVAL(arrays[0].ElementSize), c.elementSize) << c.field << "/" << c.count;
    EXPECT_EQ(BYVAL(arrays[0].TotalBytes), c.total) << c.field << "/" << c.count;
    EXPECT_EQ(BYVAL(arrays[0].Count), c.countAfter) << c.field << "/" << c.count;
  }
}

TEST_F(BddCompileTest, FinishArraySizesRefusesATotalBeyond32Bits) {
  BddArray arrays[2] = {};
  // (120 + 1) * 2 = 242 bytes times 2^24 elements is 4060086272, more than the signed 32-bit total
  // can hold. The second array needs only 2 * 2^24 = 33554432 bytes.
  arrays[0].ElementSize = 120;
  arrays[1].ElementSize = 1;
  const BddSizeRow rows[] = {{0, 2, 1}, {1, 2, 0}};
  EXPECT_EQ(FinishArraySizes(arrays, rows, 2, 1 << 24), 0);
  EXPECT_EQ(BYVAL(arrays[0].TotalBytes), 0);
  EXPECT_EQ(BYVAL(arrays[0].Count), 0);
  EXPECT_EQ(BYVAL(arrays[1].TotalBytes), 2 << 24);  // the rows that fit are applied
}

TEST_F(BddCompileTest, StoreArrayStringCutsToTheElementAndMarks) {
  LockedBlock block(12);
  BddArray array{};
  array.Count = 2;
  array.ElementSize = 6;
  array.TotalBytes = 12;
  StoreArrayString(&array, 0, "abc", 3);
  EXPECT_EQ(BYVAL(array.PendingFixup), 0);  // no block: nothing stored
  array.Data = block.get();
  // The fill pattern shows which bytes the store leaves alone.
  std::memset(block.get(), 0x55, 12);
  // Element 1 starts at byte 6 and has room for 5 characters and the terminator, so "fgh" is
  // dropped and the result is still terminated.
  StoreArrayString(&array, 1, "abcdefgh", 8);
  EXPECT_EQ(BYVAL(array.PendingFixup), BddFixupWidenTexts);
  const auto* bytes = block.as<uint8_t>();
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12),
            (std::vector<uint8_t>{0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 'a', 'b', 'c', 'd', 'e', 0}));
  // Cleared so that a mark set by a refused store would be seen. The valid indices are 0 and 1; 2
  // and -1 must neither write nor mark.
  array.PendingFixup = 0;
  StoreArrayString(&array, 2, "x", 1);
  StoreArrayString(&array, -1, "x", 1);
  EXPECT_EQ(BYVAL(array.PendingFixup), 0);
  EXPECT_EQ(bytes[0], 0x55);
}

// ---- through the reader ----

void CountError(const char*, int, const WCHAR*, int, const char*, int, void* context) {
  // The context is the address of the owner's error counter.
  ++*static_cast<int*>(context);
}

// Takes a description text through the real file reader and then the compiler, and keeps the
// arrays mapped for reading. The constructor asserts nothing; tests check parsed(), errors() and
// compiled() themselves.
class ParsedRecord {
 public:
  explicit ParsedRecord(const std::string& body) {
    folder_ = drvtest::MakeTempDir("bdd_compile");
    const std::string path = folder_ + "/MODEL.PDD";
    // Binary mode keeps the line ends as given. The stream is a temporary, so the file is written
    // out and closed before the reader opens it.
    std::ofstream(path, std::ios::binary) << "*PDD-KVN: 1.0\r\n" << body;
    // Widens character by character, which is right for an ASCII path.
    const std::u16string widePath(path.begin(), path.end());
    handle_ = NewParseState(nullptr);
    auto* state = static_cast<PddParseState*>(GlobalLock(handle_));
    // The hook has to be in place before parsing starts, or early errors would go uncounted.
    state->errorHook = CountError;
    state->errorHookContext = &errors_;
    GlobalUnlock(handle_);
    parsed_ = ParseDescriptionFile(handle_, widePath.c_str());
    LayoutBddBlocks(record_);
    ClearBddSections(record_);
    record_.ParseState = handle_;
    // Runs whatever the parse answered, so a test must check parsed() before it reads anything
    // into this result.
    compiled_ = CompileDescription(&record_);
    LockBddArrays(record_.Arrays, BddArrayCount);
  }
  // Unmaps and frees the arrays first, then deletes the state, which this object owns, and the
  // folder.
  ~ParsedRecord() {
    UnlockBddArrays(record_.Arrays, BddArrayCount);
    FreeBddArrays(record_.Arrays, BddArrayCount);
    DeleteParseState(handle_);
    std::filesystem::remove_all(folder_);
  }
  ParsedRecord(const ParsedRecord&) = delete;
  ParsedRecord& operator=(const ParsedRecord&) = delete;

  int parsed() const { return parsed_; }
  int errors() const { return errors_; }
  int compiled() const { return compiled_; }
  BddHeader& record() { return record_; }

 private:
  std::string folder_;
  HGLOBAL handle_ = nullptr;
  // -1 is no expected result, so a step that never ran can't look like success.
  int parsed_ = -1;
  int errors_ = 0;
  int compiled_ = -1;
  BddHeader record_{};
};

TEST_F(BddCompileTest, ParsedSmallDescriptionText) {
  ParsedRecord parsed(
      "*PrinterLanguage: pclxl\r\n"
      "*LanguageLevel: xlc\r\n"
      "*Product: \"Model Seven\"\r\n"
      "*Resolution 600dpi: \"600\"\r\n"
      "*DefaultResolution: 600dpi\r\n"
      "*PageSize Letter/US Letter: \"1\"\r\n"
      "*PaperDimension Letter: \"612 792\"\r\n"
      "*ImageableArea Letter: \"12 12 600 780\"\r\n"
      "*PageSize A4: \"26\"\r\n"
      "*PaperDimension A4: \"595.3 841.9\"\r\n"
      "*ImageableArea A4: \"12 12 583.3 829.9\"\r\n"
      "*DefaultPageSize: A4\r\n"
      "*InputSlot upper: 1\r\n"
      "*InputSlot Tray 5: 5\r\n"
      "*Dithering: Both\r\n"
      "*DefaultDithering: Printer\r\n"
      "*DuplexDevice: True\r\n"
      "*Environment PageLayout: 48\r\n");
  // Parsing reports success as 0, the compiler as 1.
  ASSERT_EQ(parsed.parsed(), 0);
  EXPECT_EQ(parsed.errors(), 0);
  ASSERT_EQ(parsed.compiled(), 1);
  BddHeader& record = parsed.record();
  EXPECT_EQ(BYVAL(record.PrinterLanguage), 4);
  EXPECT_EQ(BYVAL(record.LanguageWord), 0x8004);
  // 0x8, 0x10 and 0x20 come from the two dithering lines and 0x40 from the duplex one. The mask
  // leaves the default bits out of the comparison.
  EXPECT_EQ(record.Flags & 0x78u, 0x78u);  // dithering bits and duplex
  EXPECT_EQ(BYVAL(record.LayoutOrient), 3);
  EXPECT_EQ(BYVAL(record.Arrays[A::PaperRecords].Count), 2);
  EXPECT_EQ(BYVAL(record.Arrays[A::PaperRecords].DefaultIndex), 1);
  // Points turn into tenths, 612 into 6120. The third word is the paper feed, which the text
  // doesn't set.
  EXPECT_EQ(Bytes(BddArrayRun(record.Arrays[A::PaperRecords], 0, 12)), Le32({6120, 7920, 0}));
  EXPECT_EQ(Bytes(BddElement(record, A::ProductName, 0)), Narrow("Model Seven", 12));
  EXPECT_EQ(BddWordAt(record, A::SlotBinCodes, 0, 0), 1);
  // The code follows from the name, not from the value 5 in the text: "Tray 5" is no known name
  // and gets 256.
  EXPECT_EQ(BddWordAt(record, A::SlotBinCodes, 1, 0), 256);
  // The text after the slash is the display name. Its 9 characters take (9 + 1) * 2 = 20 bytes.
  EXPECT_EQ(Bytes(BddElement(record, A::PaperDisplayNames, 0)), Narrow("US Letter", 20));
  EXPECT_EQ(BYVAL(record.Arrays[A::InsertSheetCodes].Count), 18);
}

// The reader accepts a description without an input slot and reports no error; only the compiler
// insists on one.
TEST_F(BddCompileTest, ParsedDescriptionWithoutInputSlotDoesNotCompile) {
  ParsedRecord parsed(
      "*Resolution 600dpi: \"600\"\r\n"
      "*PageSize Letter: \"1\"\r\n"
      "*PaperDimension Letter: \"612 792\"\r\n");
  ASSERT_EQ(parsed.parsed(), 0);
  EXPECT_EQ(parsed.errors(), 0);
  EXPECT_EQ(parsed.compiled(), 0);
  EXPECT_EQ(BYVAL(parsed.record().Version), 37);
  EXPECT_EQ(BYVAL(parsed.record().Arrays[A::PaperNames].Handle), nullptr);
}

}  // namespace

// Each page-pixel entry lands at its own page and resolution, whatever the
// order of the entries, for many pages as for a few.
TEST_F(BddCompileTest, ManyPagePixelEntriesLandAtTheirPairs) {
  // 400 pages at two resolutions make 800 entries.
  constexpr int kPages = 400;
  Description description;
  PddResolutionEntry* resolutions[2] = {description.Resolution("300dpi", 300, 300),
                                        description.Resolution("600dpi", 600, 600)};
  std::vector<PddPageSizeEntry*> pages;
  for (int i = 0; i < kPages; ++i) {
    const std::string number = std::to_string(i);
    pages.push_back(description.Page("P" + number, 5000 + i, 7000 + i));
  }
  description.Option(description->inputSlots, "upper");
  // Last page first, so no entry's position follows from its order.
  for (int i = kPages - 1; i >= 0; --i) {
    for (int j = 0; j < 2; ++j) {
      const std::string page = std::to_string(i), resolution = std::to_string(j);
      // Every entry gets a name of its own, made from its page and resolution.
      const std::string name = "pp" + page + "-" + resolution;
      PddOptionEntry* entry = description.Option(description->pagePixels, name);
      auto* sizes = static_cast<PddPagePixels*>(AllocLockedBlock(sizeof(PddPagePixels)));
      *sizes = {pages[i], resolutions[j], 10 * i + j, 20 * i + j, 30 * i + j, 40 * i + j};
      entry->attached = sizes;
    }
  }
  Record record;
  ASSERT_EQ(record.Compile(description), 1);
  // Count is the number of pairs and isn't doubled for landscape.
  EXPECT_EQ(BYVAL(record.Array(A::PagePixels).Count), 2 * kPages);
  for (int i = 0; i < kPages; ++i) {
    for (int j = 0; j < 2; ++j) {
      const PagePixelEntry* portrait = BddPagePixels(record.get(), i, j, false);
      const PagePixelEntry* landscape = BddPagePixels(record.get(), i, j, true);
      // Stops before a null entry would be read below.
      ASSERT_NE(portrait, nullptr);
      ASSERT_NE(landscape, nullptr);
      // 10 * i + j differs for every pair, since j is at most 1, so an entry in the wrong place
      // can't go unnoticed.
      EXPECT_EQ(BYVAL(portrait->Width), 10 * i + j) << i << "/" << j;
      EXPECT_EQ(BYVAL(portrait->Height), 20 * i + j) << i << "/" << j;
      EXPECT_EQ(BYVAL(landscape->Width), 30 * i + j) << i << "/" << j;
      EXPECT_EQ(BYVAL(landscape->Height), 40 * i + j) << i << "/" << j;
    }
  }
}
