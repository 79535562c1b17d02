// Shared pieces of the settings-export tests: the sample model compiled into
// this process's description block, installed as printer "Sample" in a
// fresh spooler state, and settings records of this driver as byte images
// (with room behind them, so a write past a record shows).
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interface/driver_devmode.h"
#include "library/compiled/bdd_format.h"
#include "library/compiled/description_data.h"
#include "lifecycle/support/bdd_test_printer.h"
#include "lifecycle/support/process_description.h"
#include "winplat/kernel.h"

namespace dditest {

// A settings record of `extra` plug-in bytes behind the 744, with `guard`
// more bytes after its extent that nothing may touch.
class RecordImage {
 public:
  explicit RecordImage(size_t extra = 0, size_t guard = 32)
      : extent_(DriverDevmodeSize + extra), bytes_(extent_ + guard, 0xA5) {
    std::memset(bytes_.data(), 0, extent_);
    DriverDevmode* r = get();
    r->Public.dmSize = static_cast<WORD>(DevmodePublicSize);
    r->Public.dmDriverExtra = static_cast<WORD>(extent_ - DevmodePublicSize);
    r->Public.dmSpecVersion = DM_SPECVERSION;
    r->Public.dmCopies = 1;
    r->Public.dmOrientation = 1;
    r->PrivateSize = static_cast<WORD>(DriverDevmodeSize);
    r->PluginDataSize = static_cast<DWORD>(extra);
    if (extra > 0) r->PluginData = bytes_.data() + DriverDevmodeSize;
  }
  RecordImage(const RecordImage&) = delete;
  RecordImage& operator=(const RecordImage&) = delete;

  DriverDevmode* get() { return reinterpret_cast<DriverDevmode*>(bytes_.data()); }
  DriverDevmode* operator->() { return get(); }
  // Every byte, guard included.
  std::vector<uint8_t> Bytes() const { return bytes_; }
  size_t extent() const { return extent_; }
  void SetName(const std::u16string& name) {
    std::memset(get()->Public.dmDeviceName, 0, sizeof get()->Public.dmDeviceName);
    std::memcpy(get()->Public.dmDeviceName, name.data(),
                std::min(name.size(), size_t{CCHDEVICENAME}) * sizeof(WCHAR));
  }

 private:
  size_t extent_;
  std::vector<uint8_t> bytes_;
};

// The offsets at which two images differ.
inline std::vector<size_t> ChangedOffsets(const std::vector<uint8_t>& before,
                                          const std::vector<uint8_t>& after) {
  std::vector<size_t> out;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i)
    if (before[i] != after[i]) out.push_back(i);
  return out;
}

// The offsets of a field [offset, offset + size).
inline std::vector<size_t> FieldOffsets(size_t offset, size_t size) {
  std::vector<size_t> out;
  for (size_t i = 0; i < size; ++i) out.push_back(offset + i);
  return out;
}
#define DDI_FIELD(name) \
  ::dditest::FieldOffsets(offsetof(DriverDevmode, name), sizeof(DriverDevmode::name))

// The sample model in the process block and as printer "Sample", with one
// record of this driver attached to both.
class SampleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer_.ready());
    ASSERT_TRUE(description_.compiled());
    record_->DescriptionHandle = description_.block();
    record_->PrinterHandle = printer_.handle();
    record_.SetName(u"Sample");
  }

  // Writes `bytes` over the start of element `index` of array `k` of the
  // process description.
  void PatchElement(int k, int index, const std::vector<uint8_t>& bytes) {
    BddHeader* header = LockDescriptionData(description_.block());
    ASSERT_NE(header, nullptr);
    BddArray array;  // packed in the record: read as a copy
    std::memcpy(static_cast<void*>(&array), &header->Arrays[k], sizeof array);
    UnlockDescriptionData(description_.block());
    ASSERT_LT(index, array.Count);
    ASSERT_GE(static_cast<size_t>(array.ElementSize), bytes.size());
    auto* data = static_cast<uint8_t*>(GlobalLock(array.Handle));
    ASSERT_NE(data, nullptr);
    std::memcpy(data + static_cast<size_t>(array.ElementSize) * static_cast<size_t>(index),
                bytes.data(), bytes.size());
    GlobalUnlock(array.Handle);
  }

  // The index of the element of text array `k` that reads `name`, read
  // straight from the block; -1 when none.
  int IndexOf(int k, const std::u16string& name) {
    BddHeader* header = LockDescriptionData(description_.block());
    if (header == nullptr) return -1;
    BddArray array;
    std::memcpy(static_cast<void*>(&array), &header->Arrays[k], sizeof array);
    UnlockDescriptionData(description_.block());
    const auto* data = static_cast<const uint8_t*>(GlobalLock(array.Handle));
    int found = -1;
    for (int i = 0; data != nullptr && found < 0 && i < array.Count; ++i) {
      std::u16string text;
      const uint8_t* element = data + static_cast<size_t>(array.ElementSize) * static_cast<size_t>(i);
      for (int at = 0; at + 1 < array.ElementSize; at += 2) {
        const char16_t unit = static_cast<char16_t>(element[at] | (element[at + 1] << 8));
        if (unit == 0) break;
        text += unit;
      }
      if (text == name) found = i;
    }
    if (data != nullptr) GlobalUnlock(array.Handle);
    return found;
  }
  // The first array the description has no block for.
  int ArrayWithoutBlock() {
    BddHeader* header = LockDescriptionData(description_.block());
    int found = -1;
    for (int k = 0; header != nullptr && found < 0 && k < BddArrayCount; ++k) {
      HGLOBAL handle;
      std::memcpy(&handle, &header->Arrays[k].Handle, sizeof handle);
      if (handle == nullptr) found = k;
    }
    if (header != nullptr) UnlockDescriptionData(description_.block());
    return found;
  }

  bddtest::SamplePrinter printer_;
  desctest::ProcessDescription description_;
  RecordImage record_;
};

// A UTF-16 buffer of `size` characters filled with a mark.
inline constexpr WCHAR kMark = 0x7777;
inline std::vector<WCHAR> MarkedBuffer(size_t size) { return std::vector<WCHAR>(size, kMark); }

// `text`, a terminator, then marks up to `size`.
inline std::vector<WCHAR> Expected(const std::u16string& text, size_t size) {
  std::vector<WCHAR> out(size, kMark);
  for (size_t i = 0; i < text.size(); ++i) out[i] = text[i];
  out[text.size()] = 0;
  return out;
}

// Two adjacent pages of marks: the first writable, the second read-only, so
// a buffer can end in memory the caller may not write. `Tail(n)` is a buffer
// of n characters whose last ones lie in the read-only page.
class ReadOnlyTail {
 public:
  ReadOnlyTail() : page_(static_cast<size_t>(::sysconf(_SC_PAGESIZE))) {
    void* at = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return;
    base_ = static_cast<WCHAR*>(at);
    for (size_t i = 0; i < chars(); ++i) base_[i] = kMark;
    if (::mprotect(reinterpret_cast<uint8_t*>(at) + page_, page_, PROT_READ) != 0) {
      ::munmap(at, 2 * page_);
      base_ = nullptr;
    }
  }
  ~ReadOnlyTail() {
    if (base_ != nullptr) ::munmap(base_, 2 * page_);
  }
  ReadOnlyTail(const ReadOnlyTail&) = delete;
  ReadOnlyTail& operator=(const ReadOnlyTail&) = delete;

  bool ready() const { return base_ != nullptr; }
  // The read-only page itself.
  WCHAR* ReadOnly() const { return base_ + page_ / sizeof(WCHAR); }
  // `total` characters of which the last `readOnly` are in the read-only page.
  WCHAR* Tail(size_t total, size_t readOnly) const { return ReadOnly() + readOnly - total; }
  // Every character of both pages is still a mark.
  bool Untouched() const {
    for (size_t i = 0; i < chars(); ++i)
      if (base_[i] != kMark) return false;
    return true;
  }

 private:
  size_t chars() const { return 2 * page_ / sizeof(WCHAR); }
  size_t page_;
  WCHAR* base_ = nullptr;
};

inline std::u16string TextOf(const std::vector<WCHAR>& buffer) {
  std::u16string out;
  for (WCHAR c : buffer) {
    if (c == 0) break;
    out += c;
  }
  return out;
}

}  // namespace dditest
