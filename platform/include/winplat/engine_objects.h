// The engine's colour translation object (XLATEOBJ) as a driver sees it: a
// table of 32-bit entries that maps source indices to device colours, and
// the flags that say whether a table is there and whether the translation
// changes anything. Layout and values are the 64-bit Windows ones.
#pragma once

#include <cstddef>
#include <span>

#include "winplat/engine.h"
#include "winplat/types.h"

// XLATEOBJ.flXlate bits.
#define XO_TABLE 0x00000001u
#define XO_TRIVIAL 0x00000002u
#define XO_TO_MONO 0x00000004u

#pragma pack(push, 8)
struct XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  ULONG* pulXlate;
};
#pragma pack(pop)
static_assert(sizeof(XLATEOBJ) == 24);
static_assert(offsetof(XLATEOBJ, cEntries) == 12);
static_assert(offsetof(XLATEOBJ, pulXlate) == 16);

// The translation table of `xlate`, cEntries long; empty when there is no
// object, no table flag or no table.
inline std::span<const ULONG> XlateTable(const XLATEOBJ* xlate) {
  if (xlate == nullptr || (xlate->flXlate & XO_TABLE) == 0 || xlate->pulXlate == nullptr) return {};
  return {xlate->pulXlate, xlate->cEntries};
}
