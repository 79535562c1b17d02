// Fuzzes the readers of the two persisted images of the compiled
// description: each input is loaded as a "BDD_Data" value and as a cache
// file. What loads is read through, widened when marked, stored again and
// freed, so a length the checks let through shows up under the sanitizers.
#include <cstdint>
#include <cstring>

#include "library/compiled/bdd_arrays.h"
#include "library/compiled/bdd_fixup.h"
#include "library/compiled/bdd_format.h"
#include "library/compiled/bdd_image.h"
#include "library/system/memblock.h"
#include "read_arrays.h"

namespace {

void StoreAgain(BddHeader& record) {
  size_t length = 0;
  FreeLockedBlock(BuildBddPrinterDataImage(&record, &length));
  FreeLockedBlock(BuildBddFileImage(&record, &length));
}

void LoadWith(int (*load)(BddHeader*, const uint8_t*, size_t), const uint8_t* data, size_t size) {
  LockedBlock block(sizeof(BddHeader));
  auto* record = block.as<BddHeader>();
  if (record == nullptr) return;
  LayoutBddBlocks(*record);
  ClearBddSections(*record);
  if (load(record, data, size) == 1) {
    StoreAgain(*record);
    ReadArrays(*record);
  }
  UnlockBddArrays(record->Arrays, BddArrayCount);
  FreeBddArrays(record->Arrays, BddArrayCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadWith(LoadBddPrinterDataImage, data, size);
  LoadWith(LoadBddFileImage, data, size);
  return 0;
}
