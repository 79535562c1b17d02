// The PCL XL vocabulary tables.
#include "tools/pxldump/pxl_tables.h"

#include <gtest/gtest.h>

namespace {

// Looks up operators, attributes, enumeration values and data type tags in the vocabulary tables,
// and compares samples with the names and codes expected. Unknown codes must give a null pointer,
// so the tests try gaps as well as entries. One test joins two tables by checking that the
// attribute ids listed for operators can be found themselves.
TEST(PxlTables, KnowsTheOperatorsByCodeAndName) {
  struct Case {
    unsigned code;
    const char* name;
  } cases[] = {{0x41, "BeginSession"},  {0x48, "OpenDataSource"}, {0x4F, "BeginFontHeader"},
               {0x60, "PopGS"},         {0x61, "PushGS"},         {0x6A, "SetColorSpace"},
               {0x75, "SetPageOrigin"}, {0x9D, "LineRelPath"},    {0xA8, "Text"},
               {0xB0, "BeginImage"},    {0xB1, "ReadImage"},      {0xB5, "EndRastPattern"}};
  for (const auto& c : cases) {
    const pxl::OperatorInfo* op = pxl::FindOperator(c.code);
    ASSERT_NE(op, nullptr) << c.name;
    EXPECT_STREQ(op->name, c.name);
    // Compares pointers and not names: both lookups must end at the same table entry.
    EXPECT_EQ(pxl::FindOperatorByName(c.name), op);
  }
  // Codes that no operator uses, some of them between codes in use.
  for (unsigned code : {0x40u, 0x45u, 0x59u, 0x87u, 0x9Au, 0xAAu, 0xB7u, 0xC0u})
    EXPECT_EQ(pxl::FindOperator(code), nullptr) << code;
}

TEST(PxlTables, EveryOperatorTakesOnlyKnownAttributes) {
  for (unsigned code = 0; code < 256; ++code) {
    const pxl::OperatorInfo* op = pxl::FindOperator(code);
    // Most of a byte's range need not name an operator, so gaps are passed over here.
    if (op == nullptr) continue;
    // The three lists must share one type for this braced loop to compile.
    for (auto list : {op->required, op->anyOf, op->optional})
      for (uint16_t id : list) EXPECT_NE(pxl::FindAttribute(id), nullptr) << op->name << " " << id;
  }
}

TEST(PxlTables, KnowsTheAttributesTheDriverWrites) {
  struct Case {
    unsigned id;
    const char* name;
  } cases[] = {{2, "PaletteDepth"},       {6, "PaletteData"},
               {41, "PageAngle"},         {45, "TxMode"},
               {66, "BoundingBox"},       {101, "CompressMode"},
               {110, "PadBytesMultiple"}, {120, "ColorTreatment"},
               {129, "CommentData"},      {137, "UnitsPerMeasure"},
               {143, "ErrorReport"},      {163, "CharDataSize"},
               {171, "TextData"},         {177, "CharBoldValue"}};
  for (const auto& c : cases) {
    const pxl::AttributeInfo* info = pxl::FindAttribute(c.id);
    ASSERT_NE(info, nullptr) << c.name;
    EXPECT_STREQ(info->name, c.name);
  }
  // Can be dereferenced below, because the loop above has already required id 101 to be found.
  const pxl::AttributeInfo* mode = pxl::FindAttribute(101);
  EXPECT_STREQ(pxl::EnumName(*mode, 3), "eDeltaRowCompression");
  // The value just past the last named one has no name and must give null.
  EXPECT_EQ(pxl::EnumName(*mode, 4), nullptr);
}

TEST(PxlTables, DescribesTheDataTypeTags) {
  EXPECT_STREQ(pxl::TagName(0xC0), "ubyte");
  EXPECT_STREQ(pxl::TagName(0xCB), "sint16_array");
  EXPECT_STREQ(pxl::TagName(0xD5), "real32_xy");
  EXPECT_STREQ(pxl::TagName(0xE3), "sint16_box");
  // These lie just outside the runs of type tags, such as 0xC6 after real32 at 0xC5; 0xF8 marks an
  // attribute id and is no data type.
  for (unsigned tag : {0xC6u, 0xC7u, 0xCEu, 0xD6u, 0xE6u, 0xF8u, 0xBFu})
    EXPECT_EQ(pxl::TagName(static_cast<uint8_t>(tag)), nullptr) << tag;
  EXPECT_EQ(pxl::TagShape(0xC9), pxl::Shape::Array);
  EXPECT_EQ(pxl::TagKind(0xC9), pxl::kUS);
  // Element size times element count gives the length of a value: a sint32_box at 0xE4 has four
  // elements of 4 bytes, 16 in all.
  EXPECT_EQ(pxl::KindSize(pxl::TagKind(0xE4)), 4u);
  EXPECT_EQ(pxl::ShapeCount(pxl::TagShape(0xE1)), 4u);
}

}  // namespace
