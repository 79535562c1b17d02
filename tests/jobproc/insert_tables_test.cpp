// The insert kind, rule, insertion-code and option-map tables.
#include "jobproc/inserts/insert_tables.h"

#include <gtest/gtest.h>

#include <cstring>

#include "graphics/render/layout/layout_state.h"

namespace {

TEST(InsertTablesTest, KindColumnsRepeatEverySixKindsExceptTenAndEleven) {
  struct Row {
    int kind, first, second, duplex, pattern;
  };
  const Row rows[] = {
      {0, 0, 0, 0, 3},  {1, 1, 0, 0, 3},  {2, 0, 1, 0, 2},  {3, 2, 0, 1, 3},  {4, 1, 1, 1, 2},
      {5, 1, 1, 1, 0},  {6, 0, 2, 1, 1},  {7, 1, 0, 0, 3},  {10, 1, 1, 1, 0}, {11, 1, 1, 1, 2},
      {12, 0, 2, 1, 1}, {16, 1, 1, 1, 2}, {17, 1, 1, 1, 0}, {23, 1, 1, 1, 0}, {24, 0, 2, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    EXPECT_EQ(GetInsertKindSideValue(r.kind, 1), r.first);
    EXPECT_EQ(GetInsertKindSideValue(r.kind, 0), r.second);
    EXPECT_EQ(GetInsertKindDuplex(r.kind, 7), r.kind == 0 ? 7 : r.duplex);
    EXPECT_EQ(GetInsertKindPosition(r.kind), r.pattern);
    EXPECT_EQ(IsInsertKindFirstPass(r.kind), r.second == 0);
  }
  // Kinds beyond the table have no columns.
  for (int kind : {-1, 25, 1000}) {
    EXPECT_EQ(GetInsertKindDuplex(kind, 5), 5);
    EXPECT_EQ(GetInsertKindSideValue(kind, 1), 0);
    EXPECT_FALSE(IsInsertKindFirstPass(kind));
    EXPECT_EQ(GetInsertKindRule(kind), nullptr);
  }
}

TEST(InsertTablesTest, SideFlagsFollowTheSidePattern) {
  // Kind 5 (pattern 0), 6 (1), 2 (2), 1 (3): front flag, back flag.
  const int rows[][3] = {{5, 0, 1}, {6, 1, 1}, {2, 1, 0}, {1, 0, 0}, {10, 0, 1}, {11, 1, 0}};
  for (const auto& r : rows) {
    EXPECT_EQ(GetInsertKindSideFlag(r[0], false), r[1]) << r[0];
    EXPECT_EQ(GetInsertKindSideFlag(r[0], true), r[2]) << r[0];
  }
}

TEST(InsertTablesTest, BackSidesByPagesPlaced) {
  // pages placed, pages per side, sides per sheet -> back side
  const int rows[][4] = {{0, 1, 2, 0}, {1, 1, 2, 1}, {2, 1, 2, 0}, {3, 2, 2, 1}, {5, 2, 2, 0},
                         {6, 2, 2, 1}, {3, 1, 1, 0}, {4, 0, 2, 0}, {4, 2, 0, 0}, {-2, 1, 2, 0}};
  for (const auto& r : rows)
    EXPECT_EQ(IsInsertBackSide(r[0], r[1], r[2]), r[3] != 0) << r[0] << " " << r[1] << " " << r[2];
}

TEST(InsertTablesTest, LayoutAndPositionGroups) {
  const int layout[] = {0, 1, 3, 2, 1, 1, 1, 0, 0, 1, 1, 0};
  for (int kind = 0; kind < 12; ++kind) EXPECT_EQ(GetInsertModeGroup(kind), layout[kind]) << kind;
  EXPECT_EQ(GetInsertModeGroup(12), 0);
  EXPECT_EQ(GetInsertModeGroup(-3), 0);
  const int position[] = {0, 1, 2, 4, 3, 1, 2, 4, 3, 1, 2, 4, 3, 1, 2, 4, 3, 5};
  for (int code = 0; code < 18; ++code)
    EXPECT_EQ(GetInsertionPositionGroup(code), position[code]) << code;
  EXPECT_EQ(GetInsertionPositionGroup(18), 0);
  EXPECT_EQ(GetInsertionPositionGroup(-1), 0);
}

TEST(InsertTablesTest, InsertionCodesRoundTripThroughTheirGroups) {
  EXPECT_EQ(GetInsertionCode(0, 1, 1), 0);
  EXPECT_EQ(GetInsertionCode(0, 0, 0), 17);
  EXPECT_EQ(GetInsertionCode(5, 1, 0), 17);
  EXPECT_EQ(GetInsertionCode(6, 0, 0), 18);
  EXPECT_EQ(GetInsertionCode(-1, 0, 1), 18);
  // Every code 1..16 comes back from its group with its duplex and printed bits.
  for (int code = 1; code <= 16; ++code) {
    const int duplex = ((code - 1) / 4) % 2, printed = (code - 1) / 8;
    EXPECT_EQ(GetInsertionCode(GetInsertionPositionGroup(code), duplex, printed), code) << code;
  }
  EXPECT_STREQ(GetInsertionCodeName(0), "NormalPage");
  EXPECT_STREQ(GetInsertionCodeName(8), "DblBlankFrontMagSort");
  EXPECT_STREQ(GetInsertionCodeName(13), "DuplexFrontCover");
  EXPECT_STREQ(GetInsertionCodeName(17), "BlankDummy");
  EXPECT_EQ(GetInsertionCodeName(18), nullptr);
}

TEST(InsertTablesTest, KindRules) {
  const int rows[][4] = {{1, 1, 3, 1},  {5, 3, 1, 2},  {11, 3, 0, 2}, {13, 2, 3, 1},
                         {15, 0, 3, 2}, {19, 1, 1, 1}, {22, 0, 1, 2}, {24, 3, 3, 2}};
  for (const auto& r : rows) {
    const InsertKindRule* rule = GetInsertKindRule(r[0]);
    ASSERT_NE(rule, nullptr) << r[0];
    EXPECT_EQ(rule->Placement, r[1]) << r[0];
    EXPECT_EQ(rule->Continuation, r[2]) << r[0];
    EXPECT_EQ(rule->SheetDuplex, r[3]) << r[0];
  }
  EXPECT_EQ(GetInsertKindRule(0), nullptr);
}

enum Map { A, B, C };

InsertMapping MapWith(Map map, int previous, int order, int layout, int option, int duplex) {
  switch (map) {
    case A:
      return MapInsertOptionA(previous, order, layout, option, duplex);
    case B:
      return MapInsertOptionB(previous, order, layout, option, duplex);
    default:
      return MapInsertOptionC(previous, order, layout, option, duplex);
  }
}

TEST(InsertTablesTest, OptionMaps) {
  struct Case {
    Map map;
    int previous, order, layout, option, duplex;
    int kind, code;
  };
  const Case cases[] = {
      // Group 0 of the front-cover map leaves the option: a duplex option 2.
      {B, 0, 0, 0, 2, 2, 6, 13},
      {B, 0, 0, 0, 5, 1, 3, 5},
      // Order flags force the side value 1: option 0 becomes 5.
      {B, 0, 1, 0, 0, 1, 3, 5},
      // Group 2 (layout 3) follows the setup's duplex: simplex remaps 2 -> 1.
      {B, 0, 0, 3, 2, 1, 14, 9},
      {B, 0, 0, 3, 2, 2, 18, 13},
      // Group 1 (layout 1) of the back-cover map takes the previous kind's
      // duplex flag: kind 1 (simplex) remaps 5 -> 0, kind 3 (duplex) keeps 5.
      {A, 1, 0, 1, 5, 2, 7, 0},
      {A, 3, 0, 1, 5, 1, 9, 0},
      // Kind 0 as the previous kind falls back on the setup's duplex.
      {A, 0, 0, 1, 1, 2, 11, 0},
      // Group 3 (layout 2) of the inserts' map: no remap.
      {C, 0, 0, 2, 3, 1, 22, 15},
      // Group 1 of the inserts' map: simplex remaps 3 -> 1.
      {C, 0, 0, 1, 3, 1, 8, 11},
      // A layout kind of 12 or more is group 0.
      {C, 0, 0, 12, 4, 1, 5, 15},
      // Options outside 0..5 give no kind.
      {C, 0, 0, 0, 6, 1, 0, 18},
      {A, 0, 1, 0, -1, 1, 0, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "map " << c.map << " option " << c.option << " layout "
                                    << c.layout << " duplex " << c.duplex);
    const InsertMapping m = MapWith(c.map, c.previous, c.order, c.layout, c.option, c.duplex);
    EXPECT_EQ(m.Kind, c.kind);
    EXPECT_EQ(m.InsertionCode, c.code);
  }
}

TEST(InsertTablesTest, FrontCoverMapForAPageTakesTheSetupsDuplex) {
  PageSetupRecord setup;
  std::memset(&setup, 0, sizeof setup);
  setup.Duplex = 2;
  // Group 2: duplex keeps option 2, simplex (no setup) remaps it to 1.
  EXPECT_EQ(MapInsertOptionForPage(0, 0, 3, 2, &setup).Kind, 18);
  EXPECT_EQ(MapInsertOptionForPage(0, 0, 3, 2, nullptr).Kind, 14);
  EXPECT_EQ(InsertSetupDuplex(nullptr), 1);
  EXPECT_EQ(InsertSetupDuplex(&setup), 2);
}

}  // namespace
