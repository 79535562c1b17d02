// Translation objects made for a host: the table is the object's own copy,
// the table flag follows the entry count, and bad arguments give none.
#include <gtest/gtest.h>

#include <vector>

#include "winplat/engine_xlate.h"

namespace {

TEST(EngineXlateTest, TableIsCopiedAndFlagged) {
  std::vector<ULONG> table = {0xFFFFFF, 0x000000, 0x123456};
  XLATEOBJ* x = WinPlatCreateXlate(XO_TRIVIAL, table.data(), 3);
  ASSERT_NE(x, nullptr);
  table[0] = 7;
  EXPECT_EQ(x->flXlate, XO_TRIVIAL | XO_TABLE);
  EXPECT_EQ(x->cEntries, 3u);
  const std::span<const ULONG> kept = XlateTable(x);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], 0xFFFFFFu);
  EXPECT_EQ(kept[2], 0x123456u);
  WinPlatDeleteXlate(x);
}

TEST(EngineXlateTest, NoTableMeansNoTableFlag) {
  XLATEOBJ* x = WinPlatCreateXlate(XO_TABLE, nullptr, 0);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->flXlate, 0u);
  EXPECT_EQ(x->pulXlate, nullptr);
  EXPECT_TRUE(XlateTable(x).empty());
  WinPlatDeleteXlate(x);
  WinPlatDeleteXlate(nullptr);
}

TEST(EngineXlateTest, CountWithoutTableIsRefused) {
  EXPECT_EQ(WinPlatCreateXlate(0, nullptr, 4), nullptr);
}

}  // namespace
