// Fix-ups that complete a compiled description after it is loaded: widening
// of its 8-bit texts to UTF-16 (kind 2) and the paper ids from the spooler's
// forms (kind 1); and the copy of one array with its fix-up run, through which
// the compiler reads names as UTF-16 before the record itself is fixed up.
#pragma once

#include "library/bdd_format.h"
#include "winplat/types.h"

// Runs the descriptor's pending fix-up and clears the mark. Kind 1 is not run
// here yet: its mark stays in place for FixupPaperIds. Unknown kinds run
// nothing and are cleared.
void RunBddFixup(BddArray* array, BddHeader* record, HANDLE printer);

// Converts every element in place from the ANSI code page to UTF-16 and
// terminates it. A text that would not fit its element (only a damaged stored
// image holds one) is cut to fit. 0 when a scratch block could not be had.
int WidenArrayStrings(BddArray* array);

// Assigns the paper ids of array 4 from the printer's spooler forms, adding
// forms the spooler lacks. Declared for the paper-id step; not defined yet, so
// nothing may call it until that step lands.
void FixupPaperIds(BddArray* array, BddHeader* record, HANDLE printer);

// A copy of the array in one locked block: the 37-byte descriptor (handle 0,
// pointer at the copied data) followed by the data, with the copy's pending
// fix-up run. The array keeps its own mark. Null when memory is short or the
// array's data is not mapped.
BddArray* CloneBddArray(const BddArray* array, BddHeader* record, HANDLE printer);
void FreeBddArrayClone(BddArray* clone);
