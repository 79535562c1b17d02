// The persisted images of the compiled description: their layout, round
// trips through both forms, and the refusal of every kind of damage.
#include "library/compiled/bdd_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "library/compiled/bdd_cache.h"
#include "library/compiled/bdd_fixup.h"
#include "library/system/memblock.h"
#include "lifecycle/support/bdd_test_printer.h"

namespace {

namespace A = BddArrayIndex;
using bddtest::OwnRecord;
using bddtest::Snapshot;

// The cache file keeps a descriptor at its full in-memory length of 37 bytes, while printer data
// keeps the first 20. Offset arithmetic in the tests has to take the stride from the form under
// test.
constexpr size_t kFileDescriptorStride = BddArrayDescriptorSize;

// A small description for the fuzz seeds: every kind of array that has a
// rule of its own (texts, paper records, page pixels, a dither matrix).
constexpr char kSmallDescription[] =
    "*PDD-KVN: 1.0\r\n"
    "*Product: \"Seed\"\r\n"
    "*Resolution 600dpi: \"600\"\r\n"
    "*PageSize A4/A4 210 x 297 mm: \"A4\"\r\n"
    "*PaperDimension A4: \"595.3 841.9\"\r\n"
    "*ImageableArea A4: \"12 12 583.3 829.9\"\r\n"
    "*InputSlot upper/Tray 1: 4\r\n"
    "*CustomDriverDither Tiny: 2 2 1 2 3 4\r\n"
    "*PagePixels A4: 600dpi 4760 6815\r\n";

// Copies a built image out of its locked block and then releases the block, in that order because
// the bytes are gone afterwards. A null block, the builders' sign of refusal, gives an empty
// vector, so callers test for failure with empty().
std::vector<uint8_t> TakeBlock(uint8_t* block, size_t length) {
  std::vector<uint8_t> bytes;
  if (block != nullptr) bytes.assign(block, block + length);
  FreeLockedBlock(block);
  return bytes;
}

// An empty result means that the record was refused. The length starts at 0 and is set by the
// builder.
std::vector<uint8_t> PrinterDataImage(BddHeader* record) {
  size_t length = 0;
  uint8_t* block = BuildBddPrinterDataImage(record, &length);
  return TakeBlock(block, length);
}

std::vector<uint8_t> FileImage(BddHeader* record) {
  size_t length = 0;
  uint8_t* block = BuildBddFileImage(record, &length);
  return TakeBlock(block, length);
}

// Overwrites four bytes in place without growing the vector, so the offset must lie at least four
// bytes before the end. memcpy is used because descriptor fields are not aligned: the first one
// starts at byte 362, which is no multiple of 4.
void PutI32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}
int32_t GetI32(const std::vector<uint8_t>& bytes, size_t offset) {
  int32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}
void PutU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// What the post-load fix-ups leave, without a spooler: texts widened, paper
// ids numbered from 1, no marks.
void EmulateFixups(BddHeader* record) {
  // The arrays must be mapped first, since both the widening and the numbering below write through
  // Data, which is null while an array is unmapped.
  ASSERT_EQ(LockBddArrays(record->Arrays, BddArrayCount), 1);
  for (BddArray& array : record->Arrays)
    if (array.PendingFixup == BddFixupWidenTexts) RunBddFixup(&array, record, nullptr);
  // Three papers get the ids 1, 2 and 3. What matters is that none stays 0: the image builders
  // refuse a zero id once the mark is gone.
  BddArray& ids = record->Arrays[A::PaperIds];
  for (int i = 0; i < ids.Count; ++i) {
    const uint16_t id = static_cast<uint16_t>(i + 1);
    std::memcpy(static_cast<uint8_t*>(ids.Data) + 2 * i, &id, sizeof id);
  }
  // The paper-id routine was not run, for it needs a printer, so its mark is cleared by hand.
  ids.PendingFixup = BddFixupNone;
  UnlockBddArrays(record->Arrays, BddArrayCount);
}

// Returns 1 on success. The wide path is held in a local so that the pointer passed on stays valid
// for the whole call.
int Compile(BddHeader* record, const std::string& path) {
  const std::u16string wide = bddtest::Wide(path);
  return BuildCompiledDescription(nullptr, record, wide.c_str());
}

// Where array k's fields and data lie in one of the two images.
struct ImageForm {
  // Printed with each failure, since the same damage is tried on both forms.
  const char* name;
  // Distance between the starts of two neighbouring descriptors: 20 in printer data, 37 in the
  // cache file.
  size_t descriptorStride;
  // Offset of array 0's contents, right behind everything of fixed length.
  size_t dataStart;
  std::function<int(BddHeader*, const uint8_t*, size_t)> load;
};
// The contents start at 1422 here: 362 header bytes and 1060 bytes of 20-byte descriptors.
const ImageForm kPrinterDataForm{"printer data", BddStoredDescriptorSize, BddPrinterDataPrefix,
                                 LoadBddPrinterDataImage};
const ImageForm kFileForm{"cache file", kFileDescriptorStride, BddHeaderSize, LoadBddFileImage};

// Finds a descriptor field by its byte offset: 0 count, 4 element size, 8 total bytes, 12 default
// index, 16 fix-up mark. The total of array 2 lies at 362 + 2 * 20 + 8 = 410 in printer data and
// at 362 + 2 * 37 + 8 = 444 in the cache file.
size_t Field(const ImageForm& form, int k, size_t field) {
  return BddFirstArrayOffset + form.descriptorStride * static_cast<size_t>(k) + field;
}
// Contents lie back to back in array order, so the start of array k is dataStart plus the totals
// of the arrays before it. With totals of 100 and 40 in printer data, array 2 starts at 1422 + 140
// = 1562. The totals are read from the image as it stands, so a damage that changes them must ask
// for its offset first.
size_t DataOffset(const ImageForm& form, const std::vector<uint8_t>& image, int k) {
  size_t offset = form.dataStart;
  for (int j = 0; j < k; ++j) offset += static_cast<size_t>(GetI32(image, Field(form, j, 8)));
  return offset;
}

// Gives each test a freshly compiled sample record that has not been through its fix-ups: texts
// still narrow, paper ids 0, marks set. That is the state printer data stores; tests of the cache
// file make a second record with FixedUp.
class BddImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Done before compiling, so that an allocation failure armed elsewhere cannot make the compile
    // fail.
    WinPlatTestResetControls();
    ASSERT_EQ(Compile(compiled_.get(), std::string(DRV_SOURCE_DIR) + "/samples/SO6000.PDD"), 1);
  }
  // Runs even when an assertion ended the test early, so an armed allocation failure does not
  // reach the next test.
  void TearDown() override { WinPlatTestResetControls(); }

  // The compiled record after emulated fix-ups, for the file form.
  void FixedUp(OwnRecord& record) {
    // A fatal failure here ends this helper alone and the calling test goes on, which is why
    // callers also check the image they build.
    ASSERT_EQ(Compile(record.get(), std::string(DRV_SOURCE_DIR) + "/samples/SO6000.PDD"), 1);
    EmulateFixups(record.get());
  }

  OwnRecord compiled_;
};

// Checks the layout with literal offsets instead of the library's constants, so that a changed
// constant shows up as a format change.
TEST_F(BddImageTest, PrinterDataImageHoldsHeaderStoredDescriptorsAndArrays) {
  const std::vector<uint8_t> image = PrinterDataImage(compiled_.get());
  ASSERT_FALSE(image.empty());
  uint64_t sum = 0;
  for (const BddArray& a : compiled_->Arrays) sum += static_cast<uint64_t>(a.TotalBytes);
  ASSERT_EQ(image.size(), 1422 + sum);
  // The header length, stored low byte first at offset 152. It equals the offset of the first
  // descriptor.
  EXPECT_EQ(image[152] | (image[153] << 8), 362);
  const auto* record = reinterpret_cast<const uint8_t*>(compiled_.get());
  EXPECT_EQ(0, std::memcmp(image.data(), record, 362));
  // A stored descriptor is the first 20 bytes of the 37 in memory. For k = 2 the comparison is
  // between image byte 402 and record byte 436.
  for (int k = 0; k < BddArrayCount; ++k)
    EXPECT_EQ(0, std::memcmp(image.data() + 362 + 20 * k, record + 362 + 37 * k, 20)) << k;
  // The paper display texts come first, still narrow and marked.
  const BddArray& texts = compiled_->Arrays[A::PaperDisplayNames];
  EXPECT_EQ(BYVAL(texts.PendingFixup), BddFixupWidenTexts);
  std::vector<uint8_t> first(static_cast<size_t>(texts.TotalBytes));
  // Building the image left the arrays unmapped, so they are mapped again to read the texts.
  ASSERT_EQ(LockBddArrays(compiled_->Arrays, BddArrayCount), 1);
  std::memcpy(first.data(), texts.Data, first.size());
  UnlockBddArrays(compiled_->Arrays, BddArrayCount);
  EXPECT_EQ(0, std::memcmp(image.data() + 1422, first.data(), first.size()));
}

// Compares twice: the loaded record with the compiled one, then the image built from the loaded
// record with the first image. The second comparison also shows that a loaded record can itself be
// stored.
TEST_F(BddImageTest, PrinterDataRoundTripGivesTheSameRecord) {
  const std::vector<uint8_t> image = PrinterDataImage(compiled_.get());
  ASSERT_FALSE(image.empty());
  OwnRecord loaded;
  ASSERT_EQ(LoadBddPrinterDataImage(loaded.get(), image.data(), image.size()), 1);
  EXPECT_EQ(Snapshot(*loaded.get()), Snapshot(*compiled_.get()));
  // Handed back unmapped, with the marks of the stored form.
  for (const BddArray& a : loaded->Arrays) EXPECT_EQ(BYVAL(a.Data), nullptr);
  EXPECT_EQ(BYVAL(loaded->Arrays[A::PaperIds].PendingFixup), BddFixupPaperIds);
  // And stored again, byte for byte.
  EXPECT_EQ(PrinterDataImage(loaded.get()), image);
}

TEST_F(BddImageTest, FileImageIsTheWholeRecordWithoutRunTimeValues) {
  OwnRecord fixed;
  FixedUp(fixed);
  // A record being compiled holds its parse state; no image does.
  fixed->ParseState = reinterpret_cast<HANDLE>(0x1234);
  const std::vector<uint8_t> image = FileImage(fixed.get());
  ASSERT_GE(image.size(), BddHeaderSize);
  // The format version, low byte first.
  EXPECT_EQ(image[0] | (image[1] << 8), 37);
  // The eight bytes of ParseState. The made-up handle set above is not zero, so zeros here show
  // that the builder cleared the field in the image.
  for (size_t i = 2339; i < 2347; ++i) EXPECT_EQ(image[i], 0) << i;
  // Bytes 21 to 36 of a descriptor are its two 8-byte run-time values, the handle and the mapped
  // address, which mean nothing to another process.
  for (int k = 0; k < BddArrayCount; ++k)
    for (size_t i = 21; i < 37; ++i) EXPECT_EQ(image[362 + 37 * k + i], 0) << k << " " << i;
  uint64_t sum = 0;
  for (const BddArray& a : fixed->Arrays) sum += static_cast<uint64_t>(a.TotalBytes);
  EXPECT_EQ(image.size(), BddHeaderSize + sum);
  fixed->ParseState = nullptr;
}

// The file form is stored after the fix-ups, so the record loaded from it has wide texts and
// numbered papers and needs no spooler.
TEST_F(BddImageTest, FileRoundTripGivesTheSameRecord) {
  OwnRecord fixed;
  FixedUp(fixed);
  const std::vector<uint8_t> image = FileImage(fixed.get());
  ASSERT_FALSE(image.empty());
  OwnRecord loaded;
  ASSERT_EQ(LoadBddFileImage(loaded.get(), image.data(), image.size()), 1);
  EXPECT_EQ(Snapshot(*loaded.get()), Snapshot(*fixed.get()));
  EXPECT_EQ(FileImage(loaded.get()), image);
}

// Options without value texts leave their value array empty while its
// group's default lies past the first entry.
TEST_F(BddImageTest, EmptyValueArraysRoundTrip) {
  bddtest::TempFolder folder;
  const std::string path = folder.path() + "/EMPTY.PDD";
  // The unnamed stream is closed at the end of this statement, so the description is complete on
  // disk before Compile reads it.
  std::ofstream(path, std::ios::binary) << kSmallDescription
                                        << "*MediaType Plain/Plain Paper\r\n"
                                           "*MediaType Recycled/Recycled Paper\r\n"
                                           "*DefaultMediaType: Recycled\r\n";
  OwnRecord record;
  ASSERT_EQ(Compile(record.get(), path), 1);
  ASSERT_EQ(BYVAL(record->Arrays[A::MediaNames].Count), 2);
  // Recycled is the second medium, hence index 1. The value array of the same group has no
  // entries, so an index of 1 would break the rule that a default lies below the count if it were
  // stored unchanged.
  EXPECT_EQ(BYVAL(record->Arrays[A::MediaNames].DefaultIndex), 1);
  EXPECT_EQ(BYVAL(record->Arrays[A::MediaValues].Count), 0);
  const std::vector<uint8_t> image = PrinterDataImage(record.get());
  ASSERT_FALSE(image.empty());
  OwnRecord loaded;
  ASSERT_EQ(LoadBddPrinterDataImage(loaded.get(), image.data(), image.size()), 1);
  // The empty array's default is stored as 0; everything else as it was.
  EXPECT_EQ(BYVAL(loaded->Arrays[A::MediaValues].DefaultIndex), 0);
  // The one expected difference is levelled out, so the snapshots can be compared whole.
  record->Arrays[A::MediaValues].DefaultIndex = 0;
  EXPECT_EQ(Snapshot(*loaded.get()), Snapshot(*record.get()));
}

TEST_F(BddImageTest, RunTimeValuesInAFileAreIgnored) {
  OwnRecord fixed;
  FixedUp(fixed);
  std::vector<uint8_t> image = FileImage(fixed.get());
  ASSERT_FALSE(image.empty());
  // Fills the handle and address of each descriptor with a pattern that is neither zero nor a real
  // block. A loader that copied descriptors whole would carry these values into the record.
  for (int k = 0; k < BddArrayCount; ++k) std::memset(image.data() + 362 + 37 * k + 21, 0xAB, 16);
  std::memset(image.data() + 2339, 0xCD, 8);
  OwnRecord loaded;
  ASSERT_EQ(LoadBddFileImage(loaded.get(), image.data(), image.size()), 1);
  EXPECT_EQ(BYVAL(loaded->ParseState), nullptr);
  EXPECT_EQ(Snapshot(*loaded.get()), Snapshot(*fixed.get()));
}

// One kind of damage, applied to a good image of either form.
struct Damage {
  const char* name;
  // Changes the image in place and takes the form because the same field lies at different offsets
  // in the two.
  std::function<void(const ImageForm&, std::vector<uint8_t>&)> apply;
};

// The damages shared by both forms. Where possible an entry keeps the other rules intact, for
// instance by adjusting the total along with the element size, so that the rule it names is the
// one put to the test. A new check in the loaders should get an entry here.
const std::vector<Damage>& Damages() {
  static const std::
      vector<Damage>
          damages =
              {
                  {"shorter than its descriptors",
                   [](const ImageForm& f, std::vector<uint8_t>& b) { b.resize(f.dataStart - 1); }},
                  {"cut inside the arrays",
                   [](const ImageForm&, std::vector<uint8_t>& b) { b.pop_back(); }},
                  {"empty", [](const ImageForm&, std::vector<uint8_t>& b) { b.clear(); }},
                  {"header length 361",
                   [](const ImageForm&, std::vector<uint8_t>& b) { PutU16(b, 152, 361); }},
                  {"format version 36",
                   [](const ImageForm&, std::vector<uint8_t>& b) { PutU16(b, 0, 36); }},
                  {"section 1 header of another length",
                   [](const ImageForm&, std::vector<uint8_t>& b) { PutU16(b, 202 + 4, 64); }},
                  {"negative count",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     // A count is a signed 32-bit value, so it has to be checked before it is used
                     // as a size.
                     PutI32(b, Field(f, A::PaperNames, 0), -1);
                   }},
                  {"negative element size",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     PutI32(b, Field(f, A::SlotNames, 4), -2);
                   }},
                  {"negative total",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     PutI32(b, Field(f, A::ProductName, 8), -1);
                   }},
                  {"total other than count x element size",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     const size_t total = Field(f, A::PaperNames, 8);
                     // Two bytes less is still a positive total that fits the image, so a check of
                     // the length alone would let it pass.
                     PutI32(b, total, GetI32(b, total) - 2);
                   }},
                  {"totals beyond the bytes present",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     // Size and total grow together, so for a single element they still agree with
                     // each other. What is wrong is that 1 MB of contents is announced and not
                     // present.
                     PutI32(b, Field(f, A::ProductName, 4), 1 << 20);
                     PutI32(b, Field(f, A::ProductName, 8), 1 << 20);
                   }},
                  {"count times element size past 32 bits",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     // 0x10000 * 0x10000 is 2^32, whose low 32 bits are 0, the very total written
                     // below. The product must be formed in 64 bits for the mismatch to be seen.
                     PutI32(b, Field(f, A::SlotValues, 0), 0x10000);
                     PutI32(b, Field(f, A::SlotValues, 4), 0x10000);
                     PutI32(b, Field(f, A::SlotValues, 8), 0);
                   }},
                  {"paper records of 44 bytes",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     // A paper takes two 44-byte records, 88 bytes in one element. Here count,
                     // size and total agree with each other, so the refusal has to come from the
                     // fixed element size.
                     const int32_t count = GetI32(b, Field(f, A::PaperRecords, 0));
                     PutI32(b, Field(f, A::PaperRecords, 4), 44);
                     PutI32(b, Field(f, A::PaperRecords, 8), 44 * count);
                   }},
                  {"paper ids of 4 bytes",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     // Six ids of 2 bytes become three of 4, with the same 12 bytes in total.
                     // Halving the count keeps the descriptor consistent, and only the width of an
                     // id is wrong.
                     const int32_t count = GetI32(b, Field(f, A::PaperIds, 0));
                     PutI32(b, Field(f, A::PaperIds, 0), count / 2);
                     PutI32(b, Field(f, A::PaperIds, 4), 4);
                     PutI32(b, Field(f, A::PaperIds, 8), 4 * (count / 2));
                   }},
                  {"page pixels without the landscape block",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     // This array holds two blocks of count entries, so its total is twice count *
                     // 8. Six entries need 96 bytes; the 48 written here would satisfy the rule of
                     // an ordinary array.
                     const int32_t count = GetI32(b, Field(f, A::PagePixels, 0));
                     PutI32(b, Field(f, A::PagePixels, 8), 8 * count);
                   }},
                  {"threshold cells in two elements",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     // The cells form one element, however many there are, so a filled array has a
                     // count of 1.
                     PutI32(b, Field(f, A::ThresholdCells, 0), 2);
                   }},
                  {"default index at the count",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     // The smallest index that is too large: with 5 entries the valid ones are 0
                     // to 4, and 5 is written.
                     PutI32(b, Field(f, A::PaperDisplayNames, 12),
                            GetI32(b, Field(f, A::PaperDisplayNames, 0)));
                   }},
                  {"negative default index",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     PutI32(b, Field(f, A::Resolutions, 12), -1);
                   }},
                  {"fix-up mark 7",
                   [](const ImageForm& f,
                      std::vector<uint8_t>&
                          b) { PutI32(b, Field(f, A::PaperDisplayNames, 16), 7); }},
                  {"negative fix-up mark",
                   [](const ImageForm& f,
                      std::vector<uint8_t>& b) { PutI32(b, Field(f, A::BinNames, 16), -1); }},
                  // A fix-up the array's kind does not have would rewrite
                  // contents after they were checked.
                  {"paper-id fix-up on a text array",
                   [](const ImageForm& f,
                      std::vector<uint8_t>& b) { PutI32(b, Field(f, A::PaperNames, 16), 1); }},
                  {"widening on the threshold matrices",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     PutI32(b, Field(f, A::ThresholdMatrices, 16), 2);
                   }},
                  {"narrow text without its terminator",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     // One past the last byte of the array. The last byte belongs to the
                     // terminator; if the text is wide, it is the high half of the last unit,
                     // which becomes 0x7800 and so is no longer zero either.
                     const size_t end = DataOffset(f, b, A::ProductName) +
                                        static_cast<size_t>(GetI32(b, Field(f, A::ProductName, 8)));
                     b[end - 1] = 'x';
                   }},
                  {"wide text of odd element size",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     // One element of 2n - 1 bytes: the totals still add up.
                     const int32_t size = GetI32(b, Field(f, A::PluginModule, 4));
                     // The byte taken here is added to the renderer name below, so the sum over
                     // the arrays stays the same: sizes of 64 and 32 would become 63 and 33, still
                     // 96 together.
                     PutI32(b, Field(f, A::PluginModule, 4), size - 1);
                     PutI32(b, Field(f, A::PluginModule, 8), size - 1);
                     PutI32(b, Field(f, A::RendererName, 4),
                            GetI32(b, Field(f, A::RendererName, 4)) + 1);
                     PutI32(b, Field(f, A::RendererName, 8),
                            GetI32(b, Field(f, A::RendererName, 8)) + 1);
                   }},
                  {"threshold matrix beyond its cells",
                   [](const ImageForm& f, std::vector<uint8_t>& b) {
                     // The first dither that has a matrix.
                     size_t record = DataOffset(f, b, A::ThresholdMatrices);
                     while (GetI32(b, record) == 0) record += sizeof(ThresholdMatrixRecord);
                     // Writes the byte length of the whole cell array into the matrix record. With
                     // 30 bytes of cells that is 30, one past the last position, 29. The search
                     // above needs at least one dither with a matrix in the description.
                     PutI32(b, record + 12, GetI32(b, Field(f, A::ThresholdCells, 8)));
                   }},
              };
  return damages;
}

// Tries each damage on a copy of its own, so damages do not add up. A refusal must leave the
// target byte for byte as it was and without allocated blocks, which lets a caller go on using the
// record after a failed load.
void ExpectRefused(const ImageForm& form, const std::vector<uint8_t>& good) {
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(std::string(form.name) + ": " + damage.name);
    std::vector<uint8_t> image = good;
    damage.apply(form, image);
    OwnRecord target;
    const std::vector<uint8_t> before = Snapshot(*target.get());
    EXPECT_EQ(form.load(target.get(), image.data(), image.size()), 0);
    EXPECT_FALSE(target.HasBlocks());
    EXPECT_EQ(Snapshot(*target.get()), before);
  }
}

TEST_F(BddImageTest, DamagedPrinterDataImagesAreRefusedWithoutTouchingTheRecord) {
  const std::vector<uint8_t> good = PrinterDataImage(compiled_.get());
  ASSERT_FALSE(good.empty());
  OwnRecord check;
  // The undamaged image must load first; otherwise a loader that refused everything would pass
  // this test.
  ASSERT_EQ(LoadBddPrinterDataImage(check.get(), good.data(), good.size()), 1);
  ExpectRefused(kPrinterDataForm, good);
}

TEST_F(BddImageTest, DamagedFileImagesAreRefusedWithoutTouchingTheRecord) {
  OwnRecord fixed;
  FixedUp(fixed);
  const std::vector<uint8_t> good = FileImage(fixed.get());
  ASSERT_FALSE(good.empty());
  ExpectRefused(kFileForm, good);
  // A widened text must end in a whole zero unit.
  std::vector<uint8_t> image = good;
  // The end of the first element, not of the array, so the terminator must be checked in each text
  // and not just at the very end.
  const size_t end = DataOffset(kFileForm, image, A::PaperNames) +
                     static_cast<size_t>(GetI32(image, Field(kFileForm, A::PaperNames, 4)));
  // The low byte of the last unit. Its high byte stays 0, so the unit reads 0x0078 and a check of
  // the final byte alone would miss it.
  image[end - 2] = 'x';
  OwnRecord target;
  EXPECT_EQ(LoadBddFileImage(target.get(), image.data(), image.size()), 0);
  // The end of the chain is checked too.
  image = good;
  PutU16(image, BddEndSectionOffset, 3);
  // The same target can be used again, because a refused load leaves it unchanged.
  EXPECT_EQ(LoadBddFileImage(target.get(), image.data(), image.size()), 0);
  EXPECT_FALSE(target.HasBlocks());
}

TEST_F(BddImageTest, NullArgumentsAreRefused) {
  const std::vector<uint8_t> good = PrinterDataImage(compiled_.get());
  OwnRecord target;
  EXPECT_EQ(LoadBddPrinterDataImage(nullptr, good.data(), good.size()), 0);
  EXPECT_EQ(LoadBddPrinterDataImage(target.get(), nullptr, good.size()), 0);
  EXPECT_EQ(LoadBddFileImage(nullptr, good.data(), good.size()), 0);
  // The length is not 0, so it is the null pointer that has to be noticed.
  EXPECT_EQ(LoadBddFileImage(target.get(), nullptr, 5000), 0);
  // Starts at a value no refusal should leave, to show that the builder sets the length to 0
  // itself.
  size_t length = 7;
  EXPECT_EQ(BuildBddPrinterDataImage(nullptr, &length), nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(BuildBddPrinterDataImage(compiled_.get(), nullptr), nullptr);
  EXPECT_EQ(BuildBddFileImage(nullptr, &length), nullptr);
  EXPECT_FALSE(target.HasBlocks());
}

TEST_F(BddImageTest, ALoadShortOfMemoryLeavesAFreshRecord) {
  const std::vector<uint8_t> good = PrinterDataImage(compiled_.get());
  ASSERT_FALSE(good.empty());
  OwnRecord fresh;
  const std::vector<uint8_t> freshBytes = Snapshot(*fresh.get());
  // With 0 the very first allocation fails. With 5 some blocks exist already when the failure
  // comes, and the loader has to free them again.
  for (LONG after : {0, 5}) {
    SCOPED_TRACE(after);
    OwnRecord target;
    // Armed after the target is constructed and disarmed right after the load, so that the failure
    // hits the loader and not the test's own work.
    WinPlatTestFailAllocationAfter(after);
    const int loaded = LoadBddPrinterDataImage(target.get(), good.data(), good.size());
    WinPlatTestFailAllocationAfter(-1);
    EXPECT_EQ(loaded, 0);
    EXPECT_FALSE(target.HasBlocks());
    EXPECT_EQ(Snapshot(*target.get()), freshBytes);
  }
}

TEST_F(BddImageTest, ARecordWithoutArraysIsNotStored) {
  OwnRecord empty;
  // Version and array offset get their proper values, so that these two fields are not the ground
  // for the refusal.
  empty->Version = BddFormatVersion;
  empty->FirstArrayOffset = BddFirstArrayOffset;
  size_t length = 1;
  EXPECT_EQ(BuildBddPrinterDataImage(empty.get(), &length), nullptr);
  EXPECT_EQ(length, 0u);
}

TEST_F(BddImageTest, ARecordWithADamagedSectionChainIsNotStored) {
  // Section 1 holds 128 bytes, and the position of what follows depends on that length. Both
  // builders check the chain, so an image that the loaders would refuse is never written.
  compiled_->Section1.DataLength = 64;
  EXPECT_TRUE(PrinterDataImage(compiled_.get()).empty());
  EXPECT_TRUE(FileImage(compiled_.get()).empty());
  compiled_->Section1.DataLength = 128;
  // Restoring the length is enough to make the record storable again.
  EXPECT_FALSE(PrinterDataImage(compiled_.get()).empty());
}

TEST_F(BddImageTest, UnresolvedPaperIdsWithoutAMarkAreNotStored) {
  BddArray& ids = compiled_->Arrays[A::PaperIds];
  ASSERT_GT(BYVAL(ids.Count), 0);
  // Marked: the ids are 0 until the fix-up, and that is what is stored.
  EXPECT_FALSE(PrinterDataImage(compiled_.get()).empty());
  // Without the mark, an id of 0 no longer means "still to be numbered", and no later load would
  // run the fix-up for it.
  ids.PendingFixup = BddFixupNone;
  EXPECT_TRUE(PrinterDataImage(compiled_.get()).empty());
  EXPECT_TRUE(FileImage(compiled_.get()).empty());
  ASSERT_EQ(LockBddArrays(compiled_->Arrays, BddArrayCount), 1);
  // The ids are 0 here, so setting the low byte makes each of them 1. The last one is then set
  // back to 0, to show that the builder looks beyond the first id.
  for (int i = 0; i < ids.Count; ++i) static_cast<uint8_t*>(ids.Data)[2 * i] = 1;
  static_cast<uint8_t*>(ids.Data)[2 * (ids.Count - 1)] = 0;
  UnlockBddArrays(compiled_->Arrays, BddArrayCount);
  EXPECT_TRUE(PrinterDataImage(compiled_.get()).empty());
  // Mapped anew for the last id, because Data is valid only between the lock and the unlock.
  ASSERT_EQ(LockBddArrays(compiled_->Arrays, BddArrayCount), 1);
  static_cast<uint8_t*>(ids.Data)[2 * (ids.Count - 1)] = 1;
  UnlockBddArrays(compiled_->Arrays, BddArrayCount);
  EXPECT_FALSE(PrinterDataImage(compiled_.get()).empty());
}

// The builder needs the arrays mapped to copy them, but must hand them back as it found them: a
// caller holding a Data pointer goes on using it after the call.
TEST_F(BddImageTest, BuildingKeepsTheCallersMapping) {
  ASSERT_EQ(LockBddArrays(compiled_->Arrays, BddArrayCount), 1);
  void* texts = compiled_->Arrays[A::PaperDisplayNames].Data;
  ASSERT_NE(texts, nullptr);
  EXPECT_FALSE(PrinterDataImage(compiled_.get()).empty());
  EXPECT_EQ(BYVAL(compiled_->Arrays[A::PaperDisplayNames].Data), texts);
  UnlockBddArrays(compiled_->Arrays, BddArrayCount);
  // Unmapped before, unmapped after.
  EXPECT_FALSE(PrinterDataImage(compiled_.get()).empty());
  for (const BddArray& a : compiled_->Arrays) EXPECT_EQ(BYVAL(a.Data), nullptr);
}

TEST_F(BddImageTest, DescriptorRulesOfTheSpecialArrays) {
  // Zeroed descriptors stand for empty arrays, which are valid and need no bytes.
  BddArray d[BddArrayCount] = {};
  // A value the check must overwrite, both on success and on refusal.
  uint64_t total = 99;
  EXPECT_EQ(CheckBddDescriptors(d, 0, &total), 1);
  EXPECT_EQ(total, 0u);
  // Array 37: one element holding all cells.
  d[A::ThresholdCells] = {1, 30, 30, 0, 0, 0, nullptr, nullptr};
  // Array 40: two blocks of 8-byte entries.
  d[A::PagePixels] = {6, 8, 96, 0, 0, 0, nullptr, nullptr};
  // Array 2: two 44-byte records a paper.
  d[A::PaperRecords] = {3, 88, 264, 2, 0, 0, nullptr, nullptr};
  // 30 + 96 + 264 = 390, exactly the bytes available. The page pixels count twice: 2 * 6 * 8 = 96.
  // One byte less, below, is refused and the total set back to 0.
  EXPECT_EQ(CheckBddDescriptors(d, 390, &total), 1);
  EXPECT_EQ(total, 390u);
  EXPECT_EQ(CheckBddDescriptors(d, 389, &total), 0);
  EXPECT_EQ(total, 0u);
  d[A::ThresholdCells].Count = 0;
  EXPECT_EQ(CheckBddDescriptors(d, 390, nullptr), 0);
  // Emptied again, so that the next refusal is due to the default index alone. Of three papers the
  // last valid index is 2, the value accepted above.
  d[A::ThresholdCells] = {};
  d[A::PaperRecords].DefaultIndex = 3;
  EXPECT_EQ(CheckBddDescriptors(d, 390, nullptr), 0);
  EXPECT_EQ(CheckBddDescriptors(nullptr, 390, nullptr), 0);
}

// The fuzz target's seeds are real images of each form: a small description's
// and the sample model's, which at 9 and 10 KB reach past the lengths the
// small ones do. They must keep loading as the format's checks change.
// BDD_WRITE_SEEDS=1 writes them anew.
TEST_F(BddImageTest, FuzzSeedsLoad) {
  const std::string seeds = std::string(DRV_SOURCE_DIR) + "/tests/fuzz/corpus_bdd";
  // Being set is enough, whatever the value. The seeds just written then go through the checks
  // below like stored ones.
  if (std::getenv("BDD_WRITE_SEEDS") != nullptr) {
    bddtest::TempFolder folder;
    const std::string path = folder.path() + "/SEED.PDD";
    std::ofstream(path, std::ios::binary) << kSmallDescription;
    OwnRecord small;
    ASSERT_EQ(Compile(small.get(), path), 1);
    // Taken before EmulateFixups, which changes the record in place: printer data holds the state
    // before the fix-ups, the cache file the state after them.
    const std::vector<uint8_t> data = PrinterDataImage(small.get());
    EmulateFixups(small.get());
    const std::vector<uint8_t> file = FileImage(small.get());
    const std::vector<uint8_t> sampleData = PrinterDataImage(compiled_.get());
    OwnRecord sample;
    FixedUp(sample);
    const std::vector<uint8_t> sampleFile = FileImage(sample.get());
    // Checked before the first write, so a failed build does not replace a good seed with an empty
    // file.
    for (const auto* image : {&data, &file, &sampleData, &sampleFile}) ASSERT_FALSE(image->empty());
    std::filesystem::create_directories(seeds);
    bddtest::WriteAll(seeds + "/printer_data.bin", data);
    bddtest::WriteAll(seeds + "/cache_file.bin", file);
    bddtest::WriteAll(seeds + "/so6000_printer_data.bin", sampleData);
    bddtest::WriteAll(seeds + "/so6000_cache_file.bin", sampleFile);
  }
  struct Seed {
    const char* name;
    bool printerData;  // else a cache file
    // Keeps the long seeds long: a sample image replaced by a small one would still load but fail
    // this bound.
    size_t atLeast;
  };
  const Seed kSeeds[] = {{"printer_data.bin", true, 1},
                         {"cache_file.bin", false, 1},
                         {"so6000_printer_data.bin", true, 8192},
                         {"so6000_cache_file.bin", false, 8192}};
  for (const Seed& seed : kSeeds) {
    SCOPED_TRACE(seed.name);
    const std::vector<uint8_t> image = bddtest::ReadAll(seeds + "/" + seed.name);
    EXPECT_GE(image.size(), seed.atLeast);
    OwnRecord loaded, cross;
    const auto load = seed.printerData ? LoadBddPrinterDataImage : LoadBddFileImage;
    // Both forms begin with the same 362-byte header, so version and header length cannot tell
    // them apart. The other loader reads the descriptors with the wrong stride and has to refuse
    // what it finds there.
    const auto other = seed.printerData ? LoadBddFileImage : LoadBddPrinterDataImage;
    EXPECT_EQ(load(loaded.get(), image.data(), image.size()), 1);
    // Each seed is of its own form only.
    EXPECT_EQ(other(cross.get(), image.data(), image.size()), 0);
  }
}

}  // namespace
