// Shared by the fuzz targets: touches every byte of every array of a compiled
// description, widened where marked, and every paper record, so a length the
// checks let through shows up under the sanitizers.
#pragma once

#include <cstdint>

#include "library/compiled/bdd_arrays.h"
#include "library/compiled/bdd_fixup.h"
#include "library/compiled/bdd_format.h"

inline void ReadArrays(BddHeader& record) {
  if (!LockBddArrays(record.Arrays, BddArrayCount)) return;
  volatile uint32_t sum = 0;
  for (int k = 0; k < BddArrayCount; ++k) {
    BddArray& array = record.Arrays[k];
    if (array.PendingFixup == BddFixupWidenTexts) RunBddFixup(&array, &record, nullptr);
    for (uint8_t byte : BddArrayBytes(array)) sum = sum + byte;
  }
  for (int paper = 0; paper < record.Arrays[BddArrayIndex::PaperRecords].Count; ++paper) {
    for (bool landscape : {false, true}) {
      if (const PaperRecord* r = BddPaperRecord(record, paper, landscape)) sum = sum + r->Width;
    }
  }
  UnlockBddArrays(record.Arrays, BddArrayCount);
}
