// A description file compiled straight into this process's description
// block, without a plug-in or a printer: the block is reset, the file parsed
// and compiled, its texts widened and its paper ids numbered by position
// (256 for the custom page size, 257 for its alias), as a spooler whose forms
// are the model's papers in order would leave them. While a
// ProcessDescription lives, the queries attach every settings record to that
// block. Header-only, so the settings tests of other programs can use it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "library/compiled/bdd_arrays.h"
#include "library/compiled/bdd_fixup.h"
#include "library/compiled/description_data.h"
#include "library/description/bdd_compile.h"
#include "library/description/pdd_state.h"
#include "support/temp_dir.h"
#include "winplat/kernel.h"

namespace desctest {

inline std::string SampleModelPath() { return std::string(DRV_SOURCE_DIR) + "/samples/SO6000.PDD"; }

// Whether the block holds a compiled description, for AttachToProcessBlock.
inline bool g_processBlockLoaded = false;

inline int AttachToProcessBlock(DriverDevmode* settings) {
  HGLOBAL block = ProcessDescriptionBlock();
  if (settings == nullptr || block == nullptr || !g_processBlockLoaded) return 0;
  settings->DescriptionHandle = block;
  return 1;
}

// Paper ids by position, with the custom page size and its alias marked.
inline void NumberPaperIds(BddHeader* record) {
  BddArray& ids = record->Arrays[BddArrayIndex::PaperIds];
  const int32_t own = record->CustomPage.PaperIndex, alias = record->CustomPage.AliasIndex;
  for (int i = 0; i < ids.Count; ++i) {
    std::span<uint8_t> element = BddElement(ids, i);
    if (element.size() < 2) break;
    const uint16_t id = i == own ? 256 : i == alias ? 257 : static_cast<uint16_t>(i + 1);
    std::memcpy(element.data(), &id, sizeof id);
  }
  ids.PendingFixup = BddFixupNone;
}

// Compiles the file into the process block: 1 when it compiled.
inline int CompileIntoProcessBlock(const std::string& path) {
  g_processBlockLoaded = false;
  HGLOBAL block = ResetDescriptionData();
  BddHeader* record = LockDescriptionData(block);
  if (record == nullptr) return 0;
  const std::u16string widePath(path.begin(), path.end());
  HGLOBAL state = NewParseState(nullptr);
  int compiled = 0;
  if (state != nullptr && ParseDescriptionFile(state, widePath.c_str()) == 0) {
    record->ParseState = state;
    compiled = CompileDescription(record);
    record->ParseState = nullptr;
  }
  if (compiled == 1 && LockBddArrays(record->Arrays, BddArrayCount)) {
    for (BddArray& array : record->Arrays)
      if (array.PendingFixup != BddFixupPaperIds) RunBddFixup(&array, record, nullptr);
    NumberPaperIds(record);
  }
  UnlockBddArrays(record->Arrays, BddArrayCount);
  if (state != nullptr) DeleteParseState(state);
  UnlockDescriptionData(block);
  g_processBlockLoaded = compiled == 1;
  return compiled;
}

// A description file of the test's own in a temporary folder.
class DescriptionFile {
 public:
  // `body` follows the header line.
  explicit DescriptionFile(const std::string& body, const std::string& name = "MODEL.PDD") {
    folder_ = drvtest::MakeTempDir("description_file");
    path_ = folder_ + "/" + name;
    std::ofstream(path_, std::ios::binary) << "*PDD-KVN: 1.0\r\n" << body;
  }
  ~DescriptionFile() { std::filesystem::remove_all(folder_); }
  DescriptionFile(const DescriptionFile&) = delete;
  DescriptionFile& operator=(const DescriptionFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
};

// The smallest description the compiler accepts, with the product text given.
inline std::string MinimalDescription(const std::string& product) {
  std::string body;
  if (!product.empty()) body += "*Product: \"" + product + "\"\r\n";
  body +=
      "*Resolution 600dpi/600 dpi: \"600\"\r\n"
      "*PageSize Letter/Letter: \"LETTER\"\r\n"
      "*PaperDimension Letter: \"612 792\"\r\n"
      "*ImageableArea Letter: \"12 12 600 780\"\r\n"
      "*InputSlot Auto/Auto: 1\r\n";
  return body;
}

// The file compiled into the process block, which the queries then read for
// every settings record; everything is released at the end.
class ProcessDescription {
 public:
  explicit ProcessDescription(const std::string& path = SampleModelPath()) {
    InitDescriptionData();
    compiled_ = CompileIntoProcessBlock(path) == 1;
    SetDescriptionCurrentFn(AttachToProcessBlock);
  }
  ~ProcessDescription() {
    SetDescriptionCurrentFn(nullptr);
    g_processBlockLoaded = false;
    ShutdownDescriptionData();
  }
  ProcessDescription(const ProcessDescription&) = delete;
  ProcessDescription& operator=(const ProcessDescription&) = delete;

  bool compiled() const { return compiled_; }
  HGLOBAL block() const { return ProcessDescriptionBlock(); }

 private:
  bool compiled_ = false;
};

// True when another thread can take the description data lock now, that is
// when this thread holds none of it.
inline bool OtherThreadCanLockDescription() {
  std::atomic<bool> locked{false};
  std::thread other([&] {
    locked = LockDescriptionMutex() == 1;
    if (locked) UnlockDescriptionMutex();
  });
  other.join();
  return locked.load();
}

}  // namespace desctest
