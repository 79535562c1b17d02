// Array runs of the compiled description.
#include "library/compiled/bdd_arrays.h"

#include <cstring>

#include "winplat/kernel.h"

void ClearBddArrays(BddArray* first, int count) {
  if (first == nullptr || count <= 0) return;
  std::memset(static_cast<void*>(first), 0, sizeof(BddArray) * static_cast<size_t>(count));
}

int AllocBddArrays(BddArray* first, int count) {
  if (first == nullptr || count <= 0) return 1;
  for (int k = 0; k < count; ++k) {
    first[k].Handle = nullptr;
    first[k].Data = nullptr;
  }
  for (int k = 0; k < count; ++k) {
    BddArray& array = first[k];
    if (array.TotalBytes == 0) continue;
    // A negative total can only come from a damaged stored image; asking for
    // it as an unsigned size would request gigabytes.
    if (array.TotalBytes < 0) return 0;
    array.Handle =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(array.TotalBytes));
    if (array.Handle == nullptr) return 0;
  }
  return 1;
}

int LockBddArrays(BddArray* first, int count) {
  if (first == nullptr || count <= 0) return 1;
  for (int k = 0; k < count; ++k) {
    BddArray& array = first[k];
    if (array.Handle == nullptr) continue;
    array.Data = GlobalLock(array.Handle);
    if (array.Data == nullptr) return 0;
  }
  return 1;
}

void UnlockBddArrays(BddArray* first, int count) {
  if (first == nullptr || count <= 0) return;
  for (int k = 0; k < count; ++k) {
    BddArray& array = first[k];
    if (array.Data == nullptr) continue;
    if (array.Handle != nullptr) GlobalUnlock(array.Handle);
    array.Data = nullptr;
  }
}

void FreeBddArrays(BddArray* first, int count) {
  if (first == nullptr || count <= 0) return;
  for (int k = 0; k < count; ++k) {
    BddArray& array = first[k];
    if (array.Handle == nullptr) continue;
    GlobalFree(array.Handle);
    array.Handle = nullptr;
    // The address would dangle once the block is gone.
    array.Data = nullptr;
  }
}
