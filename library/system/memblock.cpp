/*
 * Callers handle these blocks by address alone: the handle is dropped after locking and looked up
 * again from the address to unlock and free.
 */
#include "library/system/memblock.h"

void* AllocLockedBlock(size_t bytes) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (handle == nullptr) return nullptr;
  void* block = GlobalLock(handle);
  if (block == nullptr) GlobalFree(handle);
  return block;
}

void* FreeLockedBlock(void* block) {
  if (block == nullptr) return nullptr;
  HGLOBAL handle = GlobalHandle(block);
  if (handle != nullptr) {
    GlobalUnlock(handle);
    GlobalFree(handle);
  }
  return nullptr;
}
