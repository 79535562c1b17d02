// Rebuilding a record from a stored image: the merge of the section chain,
// its stops on damaged chains, and the unpack of the fixed part and the 53
// stored descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "library/compiled/bdd_fixup.h"

// Packed record fields are compared by value: gtest binds references, and a
// packed field's address need not be aligned for its type.
#define BYVAL(field) (static_cast<std::remove_cvref_t<decltype(field)>>(field))

namespace {

// Section data as the record lays it out: offset and length.
struct Span {
  size_t offset, length;
};
constexpr Span kSection0{170, 32}, kSection1{218, 128}, kSection3{2339, 16};
constexpr size_t kPrinterDataPrefix = 1422;

std::vector<uint8_t> Bytes(const BddHeader& record) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return {p, p + sizeof record};
}

// A laid-out, cleared record.
BddHeader FreshRecord() {
  BddHeader record;
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  LayoutBddBlocks(record);
  ClearBddSections(record);
  return record;
}

// A whole stored record image: laid out, every byte outside the section
// headers a pattern of its offset.
std::vector<uint8_t> PatternImage() {
  BddHeader record = FreshRecord();
  std::vector<uint8_t> image = Bytes(record);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
  const size_t headers[] = {154, 202, 346, 2323, 2355};
  const std::vector<uint8_t> laidOut = Bytes(record);
  for (size_t h : headers) std::memcpy(image.data() + h, laidOut.data() + h, 16);
  // The fixed part names its descriptors at 362, as the format has them.
  image[152] = 362 & 0xFF;
  image[153] = 362 >> 8;
  return image;
}

void PutI16(std::vector<uint8_t>& image, size_t at, int16_t value) {
  std::memcpy(image.data() + at, &value, sizeof value);
}

bool SameRange(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Span s) {
  return std::equal(a.begin() + static_cast<long>(s.offset),
                    a.begin() + static_cast<long>(s.offset + s.length),
                    b.begin() + static_cast<long>(s.offset));
}

bool Zero(const std::vector<uint8_t>& a, Span s) {
  for (size_t i = s.offset; i < s.offset + s.length; ++i)
    if (a[i] != 0) return false;
  return true;
}

TEST(BddSectionsTest, MergeCopiesSectionsZeroOneAndThreeOfAWholeImage) {
  const std::vector<uint8_t> image = PatternImage();
  BddHeader record = FreshRecord();
  const std::vector<uint8_t> before = Bytes(record);
  MergeBddSections(image.data(), image.size(), &record);
  const std::vector<uint8_t> after = Bytes(record);

  std::vector<uint8_t> expected = before;
  for (Span s : {kSection0, kSection1, kSection3})
    std::memcpy(expected.data() + s.offset, image.data() + s.offset, s.length);
  // The descriptors and the fixed part are not the merge's.
  EXPECT_EQ(after, expected);
}

TEST(BddSectionsTest, MergeOverA362ByteImageTakesSectionsZeroAndOne) {
  const std::vector<uint8_t> whole = PatternImage();
  const std::vector<uint8_t> image(whole.begin(), whole.begin() + 362);
  BddHeader record = FreshRecord();
  std::vector<uint8_t> expected = Bytes(record);
  for (Span s : {kSection0, kSection1})
    std::memcpy(expected.data() + s.offset, image.data() + s.offset, s.length);
  MergeBddSections(image.data(), image.size(), &record);
  EXPECT_EQ(Bytes(record), expected);
}

struct ChainCase {
  const char* what;
  size_t length;  // of the image handed over
  size_t patchAt;
  int16_t patch;                      // written at patchAt unless patchAt is 0
  bool section0, section1, section3;  // merged?
};

TEST(BddSectionsTest, DamagedChainsStopTheMerge) {
  const ChainCase cases[] = {
      {"sound", 2371, 0, 0, true, true, true},
      {"id 7", 2371, 202, 7, true, false, false},
      {"negative id", 2371, 202, -1, true, false, false},
      {"id 4: no such section in the record", 2371, 202, 4, true, false, false},
      {"length unlike the record's", 2371, 206, 100, true, false, false},
      {"negative length", 2371, 206, -128, true, false, false},
      {"data up to 2363", 2371, 156, 2331, false, false, false},
      {"data offset pointing back", 2371, 156, 0, true, false, false},
      {"descriptors' length unlike the record's", 2371, 350, 1960, true, true, false},
      {"header beyond the image", 210, 0, 0, true, false, false},
      {"section 1 data beyond the image", 300, 0, 0, true, false, false},
      {"section 0 data beyond the image", 180, 0, 0, false, false, false},
      {"first header beyond the image", 160, 0, 0, false, false, false},
  };
  for (const ChainCase& c : cases) {
    std::vector<uint8_t> image = PatternImage();
    if (c.patchAt != 0) PutI16(image, c.patchAt, c.patch);
    const std::vector<uint8_t> source = image;
    image.resize(c.length);
    BddHeader record = FreshRecord();
    MergeBddSections(image.data(), image.size(), &record);
    const std::vector<uint8_t> after = Bytes(record);
    // "Pointing back": section 0's data is taken from where its header says.
    if (c.patchAt == 156 && c.patch == 0) {
      EXPECT_TRUE(std::equal(after.begin() + 170, after.begin() + 202, image.begin())) << c.what;
    } else {
      EXPECT_EQ(SameRange(after, source, kSection0), c.section0) << c.what;
      EXPECT_EQ(Zero(after, kSection0), !c.section0) << c.what;
    }
    EXPECT_EQ(SameRange(after, source, kSection1), c.section1) << c.what;
    EXPECT_EQ(Zero(after, kSection1), !c.section1) << c.what;
    EXPECT_EQ(SameRange(after, source, kSection3), c.section3) << c.what;
    EXPECT_EQ(Zero(after, kSection3), !c.section3) << c.what;
  }
  BddHeader record = FreshRecord();
  const std::vector<uint8_t> before = Bytes(record);
  MergeBddSections(nullptr, 2371, &record);
  EXPECT_EQ(Bytes(record), before);
  MergeBddSections(PatternImage().data(), 2371, nullptr);
}

// A "BDD_Data"-shaped image: the first 362 bytes of a record, 53 stored
// descriptors, then array bytes.
std::vector<uint8_t> PrinterDataImage(uint16_t descriptorOffset = 362) {
  const std::vector<uint8_t> whole = PatternImage();
  // The fixed part, then filler up to where the descriptors are said to start.
  std::vector<uint8_t> image(std::max<size_t>(descriptorOffset, 362), 0xAB);
  std::copy_n(whole.begin(), 362, image.begin());
  image[152] = static_cast<uint8_t>(descriptorOffset & 0xFF);
  image[153] = static_cast<uint8_t>(descriptorOffset >> 8);
  for (int k = 0; k < BddArrayCount; ++k) {
    const int32_t fields[5] = {k, 2, 2 * k, k % 3, k % 2 ? BddFixupWidenTexts : BddFixupNone};
    const auto* p = reinterpret_cast<const uint8_t*>(fields);
    image.insert(image.end(), p, p + sizeof fields);
  }
  image.insert(image.end(), {1, 2, 3, 4});
  return image;
}

TEST(BddSectionsTest, UnpackAnswersWhereTheArrayDataBegin) {
  const std::vector<uint8_t> image = PrinterDataImage();
  BddHeader record = FreshRecord();
  for (BddArray& a : record.Arrays) {
    a.Handle = reinterpret_cast<HGLOBAL>(0x99);  // stale run-time values
    a.Data = &record;
    a.Reserved = 5;
  }
  record.ParseState = reinterpret_cast<HANDLE>(0x42);
  ASSERT_EQ(UnpackBddHeader(&record, image.data(), image.size()), kPrinterDataPrefix);

  const std::vector<uint8_t> after = Bytes(record);
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + 154, image.begin()));
  EXPECT_TRUE(SameRange(after, image, kSection0));
  EXPECT_TRUE(SameRange(after, image, kSection1));
  EXPECT_TRUE(Zero(after, kSection3));
  for (int k = 0; k < BddArrayCount; ++k) {
    const BddArray& a = record.Arrays[k];
    EXPECT_EQ(BYVAL(a.Count), k);
    EXPECT_EQ(BYVAL(a.ElementSize), 2);
    EXPECT_EQ(BYVAL(a.TotalBytes), 2 * k);
    EXPECT_EQ(BYVAL(a.DefaultIndex), k % 3);
    EXPECT_EQ(BYVAL(a.PendingFixup), k % 2 ? BddFixupWidenTexts : BddFixupNone);
    EXPECT_EQ(BYVAL(a.Reserved), 0);
    EXPECT_EQ(BYVAL(a.Handle), nullptr);
    EXPECT_EQ(BYVAL(a.Data), nullptr);
  }
  EXPECT_EQ(BYVAL(record.ParseState), nullptr);
  // The chain the layout wrote is left as it was.
  const std::vector<uint8_t> laidOut = Bytes(FreshRecord());
  for (size_t h : {154u, 202u, 346u, 2323u, 2355u})
    EXPECT_TRUE(std::equal(after.begin() + h, after.begin() + h + 16, laidOut.begin() + h)) << h;
}

TEST(BddSectionsTest, UnpackTakesTheDescriptorsWhereTheImageSays) {
  const std::vector<uint8_t> image = PrinterDataImage(400);
  BddHeader record = FreshRecord();
  ASSERT_EQ(UnpackBddHeader(&record, image.data(), image.size()), 400u + 53 * 20);
  EXPECT_EQ(BYVAL(record.Arrays[52].Count), 52);
  EXPECT_EQ(BYVAL(record.FirstArrayOffset), 362);  // where this record holds them
}

TEST(BddSectionsTest, UnpackRefusesImagesTooShortForTheirDescriptors) {
  struct Case {
    const char* what;
    size_t length;
    uint16_t offset;
  };
  const Case cases[] = {
      {"one byte short of the descriptors", kPrinterDataPrefix - 1, 362},
      {"only the fixed part", 154, 362},
      {"less than the fixed part", 100, 362},
      {"descriptors inside the fixed part", kPrinterDataPrefix + 4, 100},
      {"descriptors far beyond the image", kPrinterDataPrefix + 4, 0xFFFF},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = PrinterDataImage();
    image[152] = static_cast<uint8_t>(c.offset & 0xFF);
    image[153] = static_cast<uint8_t>(c.offset >> 8);
    image.resize(c.length);
    BddHeader record = FreshRecord();
    const std::vector<uint8_t> before = Bytes(record);
    EXPECT_EQ(UnpackBddHeader(&record, image.data(), image.size()), 0u) << c.what;
    EXPECT_EQ(Bytes(record), before) << c.what;
  }
  const std::vector<uint8_t> image = PrinterDataImage();
  EXPECT_EQ(UnpackBddHeader(nullptr, image.data(), image.size()), 0u);
  BddHeader record = FreshRecord();
  EXPECT_EQ(UnpackBddHeader(&record, nullptr, image.size()), 0u);
}

}  // namespace
