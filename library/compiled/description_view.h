// Read access to the compiled description attached to a settings record:
// the record locked (and made current) for a scope, one array mapped for a
// scope, and bounds-checked reads of its elements. Every reader of the
// description in the library and the printer interface goes through these,
// so a damaged descriptor yields nothing rather than a stray read.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interface/driver_devmode.h"
#include "library/compiled/bdd_fixup.h"
#include "library/compiled/bdd_format.h"
#include "library/compiled/description_data.h"
#include "winplat/kernel.h"

namespace bddview {

// The description attached to a settings record, locked for the object's
// life; made current first unless asked not to. A query that makes the
// description current holds the load mutex until it is done, so no other
// thread can load another model between the two steps (load mutex first,
// then the data mutex, as everywhere).
class AttachedDescription {
 public:
  AttachedDescription(DriverDevmode* settings, bool makeCurrent) {
    if (settings == nullptr) return;
    if (makeCurrent) {
      loadHeld_ = LockDescriptionLoadMutex() != 0;
      if (!loadHeld_ || !MakeDescriptionCurrent(settings)) return;
    }
    block_ = static_cast<HGLOBAL>(settings->DescriptionHandle);
    record_ = LockDescriptionData(block_);
  }
  explicit AttachedDescription(HGLOBAL block) : block_(block), record_(LockDescriptionData(block)) {}
  ~AttachedDescription() {
    if (record_ != nullptr) UnlockDescriptionData(block_);
    if (loadHeld_) UnlockDescriptionLoadMutex();
  }
  AttachedDescription(const AttachedDescription&) = delete;
  AttachedDescription& operator=(const AttachedDescription&) = delete;

  explicit operator bool() const { return record_ != nullptr; }
  const BddHeader& record() const { return *record_; }

 private:
  HGLOBAL block_ = nullptr;
  BddHeader* record_ = nullptr;
  bool loadHeld_ = false;
};

// One array of a locked record, mapped for the object's life. The reads go
// through a copy of the descriptor, so the record's own mapped pointer is
// never changed by a reader.
class MappedArray {
 public:
  MappedArray(const BddHeader& record, int k) {
    std::memcpy(static_cast<void*>(&view_), &record.Arrays[k], sizeof view_);
    view_.Data = nullptr;
    HGLOBAL handle = view_.Handle;
    const int32_t total = view_.TotalBytes;
    if (handle == nullptr || total <= 0 || GlobalSize(handle) < static_cast<SIZE_T>(total)) return;
    view_.Data = GlobalLock(handle);
    if (view_.Data != nullptr) handle_ = handle;
  }
  ~MappedArray() {
    if (handle_ != nullptr) GlobalUnlock(handle_);
  }
  MappedArray(const MappedArray&) = delete;
  MappedArray& operator=(const MappedArray&) = delete;

  bool mapped() const { return handle_ != nullptr; }
  int count() const { return view_.Count; }
  const BddArray& view() const { return view_; }
  std::span<uint8_t> element(int i) const { return BddElement(view_, i); }
  std::span<uint8_t> run(uint64_t offset, uint64_t length) const {
    return BddArrayRun(view_, offset, length);
  }

 private:
  BddArray view_{};
  HGLOBAL handle_ = nullptr;
};

template <typename T>
std::optional<T> ReadAt(std::span<const uint8_t> bytes) {
  if (bytes.size() < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// An 8-bit text element, bounded by the element.
inline std::optional<std::string_view> NarrowText(const MappedArray& array, int i) {
  std::span<uint8_t> element = array.element(i);
  if (element.empty()) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(element.data());
  return std::string_view(text, strnlen(text, element.size()));
}

// A UTF-16 text element, bounded by the element. An array whose widening is
// still pending holds 8-bit texts; they are widened here.
inline std::optional<std::u16string> WideText(const MappedArray& array, int i) {
  std::span<uint8_t> element = array.element(i);
  if (element.empty()) return std::nullopt;
  return ReadWideElementText(element, array.view().PendingFixup == BddFixupWidenTexts);
}

}  // namespace bddview
