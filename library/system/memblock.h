// Movable, zero-filled global memory blocks that stay locked for their
// lifetime: the one way the library allocates.
#pragma once

#include <cstddef>

#include "winplat/kernel.h"

// A new zero-filled block of `bytes` bytes, locked; null when none can be had.
void* AllocLockedBlock(size_t bytes);

// Unlocks and frees a block from AllocLockedBlock (or any locked global
// block); null is accepted. Always answers null.
void* FreeLockedBlock(void* block);

// RAII owner of one locked block.
class LockedBlock {
 public:
  LockedBlock() = default;
  explicit LockedBlock(void* block) : block_(block) {}
  explicit LockedBlock(size_t bytes) : block_(AllocLockedBlock(bytes)) {}
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;
  LockedBlock(LockedBlock&& other) noexcept : block_(other.release()) {}
  LockedBlock& operator=(LockedBlock&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~LockedBlock() { FreeLockedBlock(block_); }

  void* get() const { return block_; }
  template <typename T>
  T* as() const { return static_cast<T*>(block_); }
  explicit operator bool() const { return block_ != nullptr; }
  void* release() {
    void* b = block_;
    block_ = nullptr;
    return b;
  }
  void reset(void* block = nullptr) {
    FreeLockedBlock(block_);
    block_ = block;
  }

 private:
  void* block_ = nullptr;
};
