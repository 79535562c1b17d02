// Fuzzes the description path end to end: each input is written to a file
// "fuzz.pdd" in a folder of this process, read into a fresh parse state and
// compiled, then everything is freed. An input line "*Include: fuzz.pdd"
// includes the file itself, which the include depth limit bounds.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/compiled/bdd_arrays.h"
#include "library/description/bdd_compile.h"
#include "library/compiled/bdd_fixup.h"
#include "library/compiled/bdd_format.h"
#include "library/system/memblock.h"
#include "library/description/pdd_state.h"
#include "read_arrays.h"
#include "winplat/kernel.h"

namespace {

struct Scratch {
  std::string folder;
  std::string file;
  std::u16string widePath;

  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/pdd_fuzz.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    file = folder + "/fuzz.pdd";
    // The path is plain ASCII, one UTF-16 unit a byte.
    widePath.assign(file.begin(), file.end());
  }
  ~Scratch() {
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
  }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& scratch = TheScratch();
  if (!WriteInput(scratch.file, data, size)) std::abort();

  HGLOBAL state = NewParseState(nullptr);
  if (state == nullptr) return 0;
  if (ParseDescriptionFile(state, scratch.widePath.c_str()) == kPddOk) {
    LockedBlock block(sizeof(BddHeader));
    if (auto* record = block.as<BddHeader>()) {
      LayoutBddBlocks(*record);
      ClearBddSections(*record);
      record->ParseState = state;
      if (CompileDescription(record) == 1) ReadArrays(*record);
      record->ParseState = nullptr;
      UnlockBddArrays(record->Arrays, BddArrayCount);
      FreeBddArrays(record->Arrays, BddArrayCount);
    }
  }
  DeleteParseState(state);
  return 0;
}
