// The two persisted images of the compiled description: the printer-data
// value "BDD_Data" (the record before its fix-ups: header bytes, the stored
// part of each descriptor, the arrays) and the cache file (the whole fixed-up
// record, then the arrays). Both are read only after every length in them
// has been checked against the bytes really there; the graphics module's own
// loader shares these readers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/compiled/bdd_format.h"

// Bytes of "BDD_Data" before the array contents: H header bytes and the 53
// stored descriptors.
inline constexpr size_t BddPrinterDataPrefix =
    BddFirstArrayOffset + BddArrayCount * BddStoredDescriptorSize;
static_assert(BddPrinterDataPrefix == 1422);

// 1 when `image` is a well-formed "BDD_Data" value and was loaded into
// `record` (arrays allocated, filled, unlocked); 0 and nothing allocated
// otherwise. The record's handles are forgotten, not freed: the caller hands
// in a record without arrays.
int LoadBddPrinterDataImage(BddHeader* record, const uint8_t* image, size_t length);

// The same for a cache file's bytes (the fixed-up form).
int LoadBddFileImage(BddHeader* record, const uint8_t* image, size_t length);

// The "BDD_Data" bytes of a record (before fix-ups) in a new locked block
// (FreeLockedBlock), its length in *length; null when the record can't be
// stored (all arrays empty, an array that can't be mapped, a resolved paper
// id of 0, descriptors or section headers that don't check out: nothing is
// stored that its loader would refuse).
uint8_t* BuildBddPrinterDataImage(BddHeader* record, size_t* length);

// The cache file bytes of a record (after fix-ups) in a new locked block,
// its length in *length; null when an array can't be mapped, a resolved
// paper id is 0, or the descriptors or section headers don't check out.
uint8_t* BuildBddFileImage(BddHeader* record, size_t* length);

// Checks of a stored image's parts, shared by the loaders and their tests.
// 1 when the 53 descriptors are sound (see the .cpp for the rules) and the
// sum of their totals fits `available` bytes; the sum in *total.
int CheckBddDescriptors(const BddArray* descriptors, uint64_t available, uint64_t* total);
