// Routines over a run of array descriptors of the compiled description (the
// record's 53 arrays form one run): clear them, give each a block of its own,
// map and unmap them all, free them all.
#pragma once

#include "library/compiled/bdd_format.h"

// Zeroes every descriptor of the run.
void ClearBddArrays(BddArray* first, int count);

// Forgets every handle and pointer of the run, then gives each descriptor with
// a nonzero total a new zero-filled movable block of that size. 0 at the first
// failure (a negative total counts as one); blocks already given stay in their
// descriptors for FreeBddArrays.
int AllocBddArrays(BddArray* first, int count);

// Maps every block whose handle is set; 0 at the first that cannot be mapped
// (those mapped before stay mapped, for UnlockBddArrays).
int LockBddArrays(BddArray* first, int count);

// Unmaps every block whose pointer is set and clears the pointer.
void UnlockBddArrays(BddArray* first, int count);

// Frees every block whose handle is set, mapped or not, and clears its handle
// and pointer.
void FreeBddArrays(BddArray* first, int count);
