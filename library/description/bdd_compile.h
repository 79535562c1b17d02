// The description compiler: turns a finished parse state into the compiled
// description, sizing, allocating and filling the 53 arrays in 16 keyword
// groups and writing the fixed part of the record.
#pragma once

#include <cstdint>

#include "library/compiled/bdd_format.h"
#include "library/description/pdd_state.h"

inline constexpr int BddGroupCount = 16;

// Compiles the parse state whose handle the record's run-time section holds
// (ParseState). The record's section headers have been laid out before.
// 1 on success, with every array allocated, unlocked and marked with its
// pending fix-up; 0 when the state is missing, a description has no
// resolution, page size or input slot, or memory is short (no array is kept
// then; the fixed part is written all the same once the state was locked).
int CompileDescription(BddHeader* record);

// One array a size handler describes: its element size becomes
// (field + extra) * multiplier.
struct BddSizeRow {
  int Array;
  int32_t Multiplier;
  int32_t Extra;
};

// For each row whose element-size field is nonzero: count := elementCount,
// element size := (field + extra) * multiplier, total := element size * count;
// with an element count of 0 the array ends empty. Arrays whose field is 0
// stay empty. 0 when a size does not fit 32 bits (that array is left empty).
int FinishArraySizes(BddArray* arrays, const BddSizeRow* rows, int rowCount, int32_t elementCount);

// Copies `length` bytes of `text` into element `index` (cut to the element)
// and terminates them, then marks the array for widening. Nothing without a
// block or for an index outside the array.
void StoreArrayString(BddArray* array, int index, const char* text, int length);

// Writes sizes and margins of the three custom size blocks (margins in the
// block's order left, right, top, bottom). Their paper indices are left to
// the page-size group.
void CopyCustomSizeBlocks(BddHeader* record, const PddParseState* state);
