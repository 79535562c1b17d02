// The insert-page record and the fixed tables behind insert sheets: which
// insert kind a cover or insert option gives, how each kind is placed, and
// which insertion code (the description's InsertSheetCode entry) a sheet side
// carries. The graphics module's layout engine counts cover sheets with the
// same tables, so this file is compiled into both modules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winplat/types.h"

struct PageSetupRecord;

// One insert sheet of a job: a cover, a trailing sheet or a sheet the
// plug-in announced for a page.
struct InsertPageRecord {
  LONG Kind;           // insert kind 0..24
  LONG Page;           // placed before this page; 0 = before the first page
  LONG Tray;           // input-slot index for covers, the plug-in's value otherwise
  BYTE InsertionCode;  // 0..17, kNoInsertionCode = none
  BYTE Padding[3];
  LONG CoverSettingLow;   // OptionWordB bits 0-2 (cover record only)
  LONG CoverSettingHigh;  // OptionWordB bits 8-15 (cover record only)
};
static_assert(sizeof(InsertPageRecord) == 24);
static_assert(offsetof(InsertPageRecord, Tray) == 8);
static_assert(offsetof(InsertPageRecord, InsertionCode) == 12);
static_assert(offsetof(InsertPageRecord, CoverSettingLow) == 16);
static_assert(offsetof(InsertPageRecord, CoverSettingHigh) == 20);

inline constexpr int kInsertKindCount = 25;
inline constexpr int kInsertionCodeCount = 18;
inline constexpr BYTE kNoInsertionCode = 18;

// Placement rule of an insert kind 1..24: what the sheet assembly does
// around the inserted sheet.
struct InsertKindRule {
  BYTE Placement;     // 0 blank side, 1 blank side and sheet finished, 2 half side, 3 nothing
  BYTE Continuation;  // 0 pad and continue as kind 12, 1 finish the sheet, 2 and 3 nothing
  BYTE SheetDuplex;   // 1 or 2
};

// An option mapped to its insert kind and insertion code.
struct InsertMapping {
  LONG Kind;
  BYTE InsertionCode;
};

// Layout group (0..3) of a layout kind; kinds outside 0..11 are group 0.
int GetInsertModeGroup(int layoutKind);
// Whether the kind is placed in the first insertion pass (its second count is 0).
bool IsInsertKindFirstPass(int kind);
// The kind's duplex flag; `defaultValue` for kind 0 and unknown kinds.
int GetInsertKindDuplex(int kind, int defaultValue);
// The first count when `which` is nonzero (the kind's printed sides), else
// the second count; 0 for unknown kinds.
int GetInsertKindSideValue(int kind, int which);
// The kind's side pattern 0..3 (3 for unknown kinds, as for kind 0).
int GetInsertKindPosition(int kind);
// The printed flag of the side that starts, front or back, by the kind's
// side pattern. Which side starts is the sheet assembly's to say.
int GetInsertKindSideFlag(int kind, bool backSide);
// Whether the side that starts after `pagesPlaced` pages of a sheet run is a
// back side: (pagesPlaced / pagesPerSide) mod sides is nonzero. A count of 0
// or less for either divisor means a front side.
bool IsInsertBackSide(int pagesPlaced, int pagesPerSide, int sides);
// Position group 0..5 of an insertion code; codes outside 0..17 count as 0.
int GetInsertionPositionGroup(int code);
// The insertion code of a position group, duplex flag and printed flag; 18
// for a group outside 0..5.
int GetInsertionCode(int group, int duplex, int printed);
// The rule of kinds 1..24, or null.
const InsertKindRule* GetInsertKindRule(int kind);
// The insertion code's name as the description's InsertSheetCode entries
// are named, or null.
const char* GetInsertionCodeName(int code);

// The option maps: A for the back cover and trailing sheets, B for the front
// cover, C for the plug-in's inserts. `orderFlags` are the sort word's order
// reversal bits, `duplex` the sheet setup's duplex value (1 simplex).
InsertMapping MapInsertOptionA(int previousKind, int orderFlags, int layoutKind, int option,
                               int duplex);
InsertMapping MapInsertOptionB(int previousKind, int orderFlags, int layoutKind, int option,
                               int duplex);
InsertMapping MapInsertOptionC(int previousKind, int orderFlags, int layoutKind, int option,
                               int duplex);
// The front-cover map with the setup's duplex value (1 without a setup).
InsertMapping MapInsertOptionForPage(int previousKind, int orderFlags, int layoutKind, int option,
                                     const PageSetupRecord* setup);
// The duplex value of a sheet setup, 1 without one.
int InsertSetupDuplex(const PageSetupRecord* setup);
