// The insert kind, option and insertion-code tables.
#include "jobproc/inserts/insert_tables.h"

#include <array>

#include "graphics/render/layout/layout_state.h"

namespace {

// SidePattern indexes kSideFlags, so it must stay within 0..3. A SecondCount of 0 is what puts a
// kind in the first insertion pass.
struct KindRow {
  BYTE FirstCount;
  BYTE SecondCount;
  BYTE Duplex;
  BYTE SidePattern;
};

// Kinds 1..24 repeat six rows, except that kinds 10 and 11 have each other's
// side pattern.
constexpr std::array<KindRow, kInsertKindCount> MakeKindTable() {
  // The index is kind % 6, so the row for kinds 6, 12, 18 and 24 comes first and the row for kind
  // 1 second. Kind 9 gives 9 % 6 = 3 and takes {2, 0, 1, 3}.
  constexpr KindRow cycle[6] = {
      {0, 2, 1, 1},  // kind mod 6 == 0
      {1, 0, 0, 3}, {0, 1, 0, 2}, {2, 0, 1, 3}, {1, 1, 1, 2}, {1, 1, 1, 0},
  };
  std::array<KindRow, kInsertKindCount> table{};
  // Kind 0 is filled by hand and the loop starts at 1, since 0 % 6 would give it the row of kind
  // 6.
  table[0] = {0, 0, 0, 3};
  for (int kind = 1; kind < kInsertKindCount; ++kind) table[kind] = cycle[kind % 6];
  // This must follow the loop, which left pattern 2 in kind 10 (10 % 6 = 4) and 0 in kind 11 (11 %
  // 6 = 5). The counts and duplex flags of both rows are equal, so the pattern alone changes.
  table[10].SidePattern = 0;
  table[11].SidePattern = 2;
  return table;
}
constexpr std::array<KindRow, kInsertKindCount> kKindTable = MakeKindTable();
static_assert(kKindTable[10].FirstCount == 1 && kKindTable[10].SidePattern == 0);
static_assert(kKindTable[11].SidePattern == 2 && kKindTable[5].SidePattern == 0);

// Side pattern -> printed flag of the front side, of the back side.
constexpr BYTE kSideFlags[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

// Each value picks a row of kOptionKinds and of a map's Codes and Switch, so it must stay within
// 0..3.
constexpr BYTE kLayoutGroups[12] = {0, 1, 3, 2, 1, 1, 1, 0, 0, 1, 1, 0};

// Row 0 belongs to kind 1, as kind 0 has no rule: kind 10 reads kKindRules[9], which is {2, 3, 2}.
constexpr InsertKindRule kKindRules[24] = {
    {1, 3, 1}, {3, 3, 1}, {1, 3, 2}, {0, 3, 2}, {3, 1, 2}, {3, 3, 2},  // 1-6
    {2, 3, 1}, {3, 3, 1}, {0, 3, 2}, {2, 3, 2}, {3, 0, 2}, {3, 3, 2},  // 7-12
    {2, 3, 1}, {3, 3, 1}, {0, 3, 2}, {2, 3, 2}, {3, 3, 2}, {3, 3, 2},  // 13-18
    {1, 1, 1}, {3, 1, 1}, {1, 1, 2}, {0, 1, 2}, {3, 1, 2}, {3, 3, 2},  // 19-24
};

// The position is the insertion code. GetInsertionCode computes these numbers by adding 4 and 8 to
// a base, so the order can't change without it.
constexpr const char* kCodeNames[kInsertionCodeCount] = {
    "NormalPage",           "BlankFrontCover",    "BlankBackCover",    "Blank",
    "BlankFrontMagSort",    "DblBlankFrontCover", "DblBlankBackCover", "DblBlank",
    "DblBlankFrontMagSort", "SimplexFrontCover",  "SimplexBackCover",  "SimplexPrinted",
    "SimplexFrontMagSort",  "DuplexFrontCover",   "DuplexBackCover",   "DuplexPrinted",
    "DuplexFrontMagSort",   "BlankDummy",
};

// The kind column, the same in all three maps: group -> option -> kind.
constexpr BYTE kOptionKinds[4][6] = {
    {1, 2, 6, 4, 5, 3}, {7, 8, 12, 10, 11, 9}, {13, 14, 18, 16, 17, 15}, {19, 20, 24, 22, 23, 21}};

// One map's insertion codes and its per-group side switch: 0 takes the
// previous kind's duplex flag, 1 the setup's duplex, 2 leaves the option.
struct OptionMap {
  BYTE Codes[4][6];
  BYTE Switch[4];
  BYTE SideValue;
};

// Groups 1 and 2 still get a kind from kOptionKinds here, but carry code 0, the code of a normal
// page.
constexpr OptionMap kMapA = {
    {{2, 10, 14, 14, 14, 6}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {2, 10, 14, 14, 14, 6}},
    {2, 0, 1, 2},
    0};
constexpr OptionMap kMapB = {
    {{1, 9, 13, 13, 13, 5}, {4, 12, 16, 16, 16, 8}, {1, 9, 13, 13, 13, 5}, {1, 9, 13, 13, 13, 5}},
    {2, 2, 1, 2},
    1};
constexpr OptionMap kMapC = {{{3, 11, 15, 15, 15, 7},
                              {3, 11, 15, 15, 15, 7},
                              {3, 11, 15, 15, 15, 7},
                              {3, 11, 15, 15, 15, 7}},
                             {2, 1, 1, 2},
                             1};

// Side remap of an option, by whether the side value is 1.
constexpr BYTE kRemap[2][6] = {{0, 1, 1, 1, 1, 0}, {5, 4, 2, 3, 4, 5}};

bool KnownKind(int kind) {
  return kind >= 0 && kind < kInsertKindCount;
}

// Picks the side value, remaps the option by it where the group's switch or the order flags ask
// for that, then reads kind and code at [group][option]. With kMapC, layout kind 3 is group 2 with
// switch 1. Option 0 at duplex 1 stays 0 and gives kind 13, code 3; at duplex 2 it becomes 5 and
// gives kind 15, code 7.
InsertMapping MapOption(const OptionMap& map, int previousKind, int orderFlags, int layoutKind,
                        int option, int duplex) {
  const int x = duplex != 1 ? 1 : 0;
  const int fallback = GetInsertKindDuplex(previousKind, x);
  const int group = GetInsertModeGroup(layoutKind);
  const int w = map.Switch[group];
  int v = map.SideValue;
  if (w == 0) v = fallback;
  if (w == 1) v = x;
  // Order reversal comes last because it overrides both switch choices, and it forces the remap
  // even for switch 2. With kMapB and layout kind 1, option 1 gives kind 8, code 12, but under
  // reversal becomes option 4, kind 11, code 16.
  if (orderFlags != 0) v = 1;
  // The range test stands before the lookup because kRemap has six columns; an option outside 0..5
  // passes unchanged to the refusal below.
  if ((w != 2 || orderFlags != 0) && option >= 0 && option < 6) option = kRemap[v == 1][option];
  if (option < 0 || option >= 6) return {0, kNoInsertionCode};
  return {kOptionKinds[group][option], map.Codes[group][option]};
}

}  // namespace

int GetInsertModeGroup(int layoutKind) {
  return layoutKind >= 0 && layoutKind < 12 ? kLayoutGroups[layoutKind] : 0;
}

bool IsInsertKindFirstPass(int kind) {
  return KnownKind(kind) && kKindTable[kind].SecondCount == 0;
}

// Kind 0 is known to the table but takes the default here, so a first insert with no previous kind
// follows the setup's duplex.
int GetInsertKindDuplex(int kind, int defaultValue) {
  return kind > 0 && kind < kInsertKindCount ? kKindTable[kind].Duplex : defaultValue;
}

int GetInsertKindSideValue(int kind, int which) {
  if (!KnownKind(kind)) return 0;
  return which != 0 ? kKindTable[kind].FirstCount : kKindTable[kind].SecondCount;
}

int GetInsertKindPosition(int kind) {
  return KnownKind(kind) ? kKindTable[kind].SidePattern : 3;
}

// An unknown kind falls to pattern 3, whose flags are both 0. Kind 4 has pattern 2: its front is
// printed, its back is not.
int GetInsertKindSideFlag(int kind, bool backSide) {
  return kSideFlags[GetInsertKindPosition(kind)][backSide ? 1 : 0];
}

bool IsInsertBackSide(int pagesPlaced, int pagesPerSide, int sides) {
  if (pagesPerSide <= 0 || sides <= 0 || pagesPlaced < 0) return false;
  // With 2 pages per side and 2 sides, pages 0 and 1 give a front, 2 and 3 a back, and 4 starts
  // the next front.
  return (pagesPlaced / pagesPerSide) % sides != 0;
}

int GetInsertionPositionGroup(int code) {
  if (code <= 0 || code >= kInsertionCodeCount) return 0;
  // Code 17 must be caught before the modulus, as (17 - 1) % 4 = 0 would place it in group 1.
  if (code == 17) return 5;
  switch ((code - 1) % 4) {
    case 0:
      return 1;  // 1, 5, 9, 13
    case 1:
      return 2;  // 2, 6, 10, 14
    case 2:
      return 4;  // 3, 7, 11, 15
    default:
      return 3;  // 4, 8, 12, 16
  }
}

// Builds the code from the group's base, plus 4 for duplex and 8 for printed: group 2, duplex and
// printed, gives 2 + 4 + 8 = 14. Groups 0 and 5 ignore the duplex flag.
int GetInsertionCode(int group, int duplex, int printed) {
  int base;
  switch (group) {
    case 0:
    case 5:
      return printed != 0 ? 0 : 17;
    case 1:
      base = 1;
      break;
    case 2:
      base = 2;
      break;
    case 3:
      // Groups 3 and 4 have bases 4 and 3, crossed to match GetInsertionPositionGroup, which puts
      // code 4 in group 3 and code 3 in group 4.
      base = 4;
      break;
    case 4:
      base = 3;
      break;
    default:
      return kNoInsertionCode;
  }
  return base + (duplex != 0 ? 4 : 0) + (printed != 0 ? 8 : 0);
}

const InsertKindRule* GetInsertKindRule(int kind) {
  return kind >= 1 && kind < kInsertKindCount ? &kKindRules[kind - 1] : nullptr;
}

const char* GetInsertionCodeName(int code) {
  return code >= 0 && code < kInsertionCodeCount ? kCodeNames[code] : nullptr;
}

InsertMapping MapInsertOptionA(int previousKind, int orderFlags, int layoutKind, int option,
                               int duplex) {
  return MapOption(kMapA, previousKind, orderFlags, layoutKind, option, duplex);
}

InsertMapping MapInsertOptionB(int previousKind, int orderFlags, int layoutKind, int option,
                               int duplex) {
  return MapOption(kMapB, previousKind, orderFlags, layoutKind, option, duplex);
}

InsertMapping MapInsertOptionC(int previousKind, int orderFlags, int layoutKind, int option,
                               int duplex) {
  return MapOption(kMapC, previousKind, orderFlags, layoutKind, option, duplex);
}

int InsertSetupDuplex(const PageSetupRecord* setup) {
  return setup != nullptr ? setup->Duplex : 1;
}

InsertMapping MapInsertOptionForPage(int previousKind, int orderFlags, int layoutKind, int option,
                                     const PageSetupRecord* setup) {
  return MapInsertOptionB(previousKind, orderFlags, layoutKind, option, InsertSetupDuplex(setup));
}
