// The recording job processor, found beside a stand-in graphics module by
// the name derivation and bound as the graphics module binds the real one,
// with its Recording* exports to read back what it was handed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/render/device/job_processor.h"
#include "winplat/kernel.h"

namespace jptest {

// A driver directory of the fixture build: "named", "other" or "noabort".
inline std::string FixtureDirectory(const char* folder) {
  return std::string(DRV_BUILD_DIR) + "/tests/fixtures/jobproc/" + folder;
}

inline std::u16string Wide(const std::string& text) {
  return {text.begin(), text.end()};
}

struct RecordedEntry {
  std::string name;
  std::vector<BYTE> bytes;
};

// Loads the stand-in graphics module of `folder` and, beside it, the job
// processor, and binds it as the process's job processor. Everything is
// unloaded and unbound at the end.
class RecordingJobProcessor {
 public:
  explicit RecordingJobProcessor(const char* folder = "named",
                                 const char* graphicsName = "TORVAqe.DLL") {
    const std::u16string path = Wide(FixtureDirectory(folder) + "/" + graphicsName);
    graphics_ = LoadLibraryW(path.c_str());
    if (graphics_ == nullptr) return;
    // Held as the process's job processor, so a device enabled meanwhile
    // keeps it instead of looking for its own.
    ReleaseJobProcessor();
    EnsureJobProcessor(graphics_);
    module_ = JobProcessorModule();
    if (module_ == nullptr) return;
    count_ = reinterpret_cast<int (*)()>(GetProcAddress(module_, "RecordingEntryCount"));
    name_ = reinterpret_cast<const char* (*)(int)>(GetProcAddress(module_, "RecordingEntryName"));
    bytes_ = reinterpret_cast<const BYTE* (*)(int, DWORD*)>(
        GetProcAddress(module_, "RecordingEntryBytes"));
    reset_ = reinterpret_cast<void (*)()>(GetProcAddress(module_, "RecordingReset"));
    failAfter_ =
        reinterpret_cast<void (*)(long long)>(GetProcAddress(module_, "RecordingFailWritesAfter"));
    if (reset_ != nullptr) reset_();
  }
  ~RecordingJobProcessor() {
    ReleaseJobProcessor();
    if (graphics_ != nullptr) FreeLibrary(graphics_);
  }
  RecordingJobProcessor(const RecordingJobProcessor&) = delete;
  RecordingJobProcessor& operator=(const RecordingJobProcessor&) = delete;

  bool Ready() const { return module_ != nullptr && count_ != nullptr && name_ != nullptr; }
  HMODULE Module() const { return module_; }
  HMODULE Graphics() const { return graphics_; }

  std::vector<RecordedEntry> Entries() const {
    std::vector<RecordedEntry> entries;
    if (!Ready()) return entries;
    for (int i = 0; i < count_(); ++i) {
      DWORD length = 0;
      const BYTE* data = bytes_(i, &length);
      entries.push_back({name_(i), std::vector<BYTE>(data, data + length)});
    }
    return entries;
  }
  // The records handed to DrvSplWritePrinter, in order.
  std::vector<std::vector<BYTE>> Records() const {
    std::vector<std::vector<BYTE>> records;
    for (RecordedEntry& e : Entries())
      if (e.name == "DrvSplWritePrinter") records.push_back(std::move(e.bytes));
    return records;
  }
  void Reset() { reset_(); }
  void FailWritesAfter(long long count) { failAfter_(count); }

 private:
  HMODULE graphics_ = nullptr;
  HMODULE module_ = nullptr;
  int (*count_)() = nullptr;
  const char* (*name_)(int) = nullptr;
  const BYTE* (*bytes_)(int, DWORD*) = nullptr;
  void (*reset_)() = nullptr;
  void (*failAfter_)(long long) = nullptr;
};

}  // namespace jptest
