// Shared pieces of the compiled-description cache tests: a fresh spooler
// state with the sample model installed as a printer, file times set by
// hand, and records compiled from a description file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "library/compiled/bdd_arrays.h"
#include "library/compiled/bdd_format.h"
#include "support/spooler_fixture.h"
#include "support/temp_dir.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

// Packed record fields are compared by value: gtest binds references, and a
// packed field's address need not be aligned for its type.
#define BYVAL(field) (static_cast<std::remove_cvref_t<decltype(field)>>(field))

namespace bddtest {

inline std::u16string Wide(const std::string& text) {
  return {text.begin(), text.end()};
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Sets a file's modification time to `seconds` since 1970.
inline void SetModified(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline int64_t Modified(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

// A temporary folder for one test, removed with everything in it.
class TempFolder {
 public:
  TempFolder() { path_ = drvtest::MakeTempDir("bdd_cache_test"); }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The sample model (description and its include) copied into a driver folder
// beside a fresh spooler state, installed as printer "Sample", and opened. The
// description file is dated an hour back, so a cache written now is newer.
class SamplePrinter {
 public:
  static constexpr int64_t kHourAgo = 3600;

  SamplePrinter() {
    driver_ = folder_.path() + "/driver";
    std::filesystem::create_directories(driver_);
    for (const char* name : {"SO6000.PDD", "COMMON.PDD"})
      std::filesystem::copy_file(std::string(DRV_SOURCE_DIR) + "/samples/" + name,
                                 driver_ + "/" + name);
    description_ = driver_ + "/SO6000.PDD";
    describedModified_ = static_cast<int64_t>(::time(nullptr)) - kHourAgo;
    SetModified(description_, describedModified_);
    added_ = state_.Ok() &&
             AddTestPrinter(u"Sample", Wide(description_).c_str(), 3, u"FILE:", u"Sample Office 6000");
    // Two of the spooler's own forms, so the paper ids have a list to match.
    for (auto [formName, width, height] :
         {std::tuple{u"Letter", 215900, 279400}, std::tuple{u"A4", 210000, 297000}}) {
      FORM_INFO_1W form{
          FORM_BUILTIN, const_cast<LPWSTR>(formName), {width, height}, {0, 0, width, height}};
      WinPlatAddForm(&form);
    }
    // Administration rights: the cache writes printer data.
    if (added_) OpenTestPrinter(u"Sample", &printer_);
  }
  ~SamplePrinter() {
    if (printer_ != nullptr) ClosePrinter(printer_);
  }
  SamplePrinter(const SamplePrinter&) = delete;
  SamplePrinter& operator=(const SamplePrinter&) = delete;

  bool ready() const { return added_ && printer_ != nullptr; }
  HANDLE handle() const { return printer_; }
  const std::string& description() const { return description_; }
  std::string cacheFile() const { return description_.substr(0, description_.size() - 3) + "bdd"; }
  std::string folder() const { return folder_.path(); }
  int64_t describedModified() const { return describedModified_; }

  // A printer data value, empty when missing; its type in *type.
  std::vector<uint8_t> Value(const char16_t* name, DWORD* type = nullptr) const {
    DWORD valueType = 0, needed = 0;
    GetPrinterDataW(printer_, name, &valueType, nullptr, 0, &needed);
    std::vector<uint8_t> bytes(needed);
    if (needed == 0 ||
        GetPrinterDataW(printer_, name, &valueType, bytes.data(), needed, &needed) != 0)
      bytes.clear();
    if (type != nullptr) *type = valueType;
    return bytes;
  }
  bool HasValue(const char16_t* name) const { return !Value(name).empty(); }
  DWORD Dword(const char16_t* name) const {
    std::vector<uint8_t> bytes = Value(name);
    DWORD value = 0;
    if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }
  void SetValue(const char16_t* name, DWORD type, const std::vector<uint8_t>& bytes) const {
    SetPrinterDataW(printer_, name, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  }

 private:
  TempSpoolerState state_;
  TempFolder folder_;  // the description files, apart from the state
  std::string driver_;
  std::string description_;
  int64_t describedModified_ = 0;
  bool added_ = false;
  HANDLE printer_ = nullptr;
};

// A record of its own, laid out and cleared as the block setup leaves one;
// frees its arrays at the end.
class OwnRecord {
 public:
  OwnRecord() { Reset(); }
  ~OwnRecord() { Free(); }
  OwnRecord(const OwnRecord&) = delete;
  OwnRecord& operator=(const OwnRecord&) = delete;

  BddHeader* get() { return &record_; }
  BddHeader* operator->() { return &record_; }
  void Free() {
    UnlockBddArrays(record_.Arrays, BddArrayCount);
    FreeBddArrays(record_.Arrays, BddArrayCount);
  }
  void Reset() {
    Free();
    std::memset(static_cast<void*>(&record_), 0, sizeof record_);
    LayoutBddBlocks(record_);
    ClearBddSections(record_);
  }
  bool HasBlocks() const {
    for (const BddArray& a : record_.Arrays)
      if (a.Handle != nullptr || a.Data != nullptr) return true;
    return false;
  }

 private:
  BddHeader record_;
};

// The record's bytes with the run-time handles and pointers taken out, and
// each array's contents after them: equal for two records that hold the
// same description. The contents of `skipArray` are left out.
inline std::vector<uint8_t> Snapshot(const BddHeader& record, int skipArray = -1) {
  BddHeader copy;
  std::memcpy(static_cast<void*>(&copy), &record, sizeof copy);
  for (BddArray& a : copy.Arrays) {
    a.Handle = nullptr;
    a.Data = nullptr;
  }
  const auto* head = reinterpret_cast<const uint8_t*>(&copy);
  std::vector<uint8_t> out(head, head + sizeof copy);
  for (int k = 0; k < BddArrayCount; ++k) {
    const BddArray& a = record.Arrays[k];
    if (k == skipArray || a.Handle == nullptr || a.TotalBytes <= 0) continue;
    const auto* data = static_cast<const uint8_t*>(GlobalLock(a.Handle));
    if (data == nullptr) continue;
    out.insert(out.end(), data, data + a.TotalBytes);
    GlobalUnlock(a.Handle);
  }
  return out;
}

}  // namespace bddtest
