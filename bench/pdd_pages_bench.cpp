// Reading and compiling a description with many page sizes: every page size
// with its paper size, printable area and one pixel size, over two
// resolutions. The time per page size should stay flat as their number grows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/compiled/bdd_arrays.h"
#include "library/compiled/bdd_format.h"
#include "library/description/bdd_compile.h"
#include "library/description/pdd_state.h"
#include "library/system/memblock.h"
#include "winplat/kernel.h"

namespace {

namespace fs = std::filesystem;

// A description file of `pages` page sizes in a fresh folder, removed after.
class ManyPages {
 public:
  explicit ManyPages(int pages) {
    std::string pattern = (fs::temp_directory_path() / "pdd_pages_bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    const fs::path file = folder_ / "MANY.PDD";
    std::ofstream out(file, std::ios::binary);
    out << "*PDD-KVN: 1.0\r\n*Product: \"Many Pages\"\r\n"
        << "*Resolution 600dpi: \"600\"\r\n*Resolution 1200dpi: \"1200\"\r\n"
        << "*InputSlot upper/Tray 1: 4\r\n*DefaultPageSize: P0\r\n";
    for (int i = 0; i < pages; ++i) {
      std::string name(1, 'P');
      name += std::to_string(i);
      const int width = 200 + i % 400, height = 300 + i % 500;
      out << "*PageSize " << name << "/Paper " << i << ": \"" << name << "\"\r\n"
          << "*PaperDimension " << name << ": \"" << width << ' ' << height << "\"\r\n"
          << "*ImageableArea " << name << ": \"12 12 " << width - 12 << ' ' << height - 12
          << "\"\r\n"
          << "*PagePixels " << name << ": \"600dpi " << width * 8 << ' ' << height * 8 << "\"\r\n";
    }
    const std::string narrow = file.string();
    path_.assign(narrow.begin(), narrow.end());  // the temporary path is ASCII
  }
  ~ManyPages() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  const std::u16string& path() const { return path_; }

 private:
  fs::path folder_;
  std::u16string path_;
};

// One read and compile; false when either fails.
bool ReadAndCompile(const std::u16string& path) {
  HGLOBAL state = NewParseState(nullptr);
  if (state == nullptr) return false;
  bool ok = false;
  if (ParseDescriptionFile(state, path.c_str()) == kPddOk) {
    LockedBlock block(sizeof(BddHeader));
    if (auto* record = block.as<BddHeader>()) {
      LayoutBddBlocks(*record);
      ClearBddSections(*record);
      record->ParseState = state;
      ok = CompileDescription(record) == 1;
      record->ParseState = nullptr;
      UnlockBddArrays(record->Arrays, BddArrayCount);
      FreeBddArrays(record->Arrays, BddArrayCount);
    }
  }
  DeleteParseState(state);
  return ok;
}

void BM_CompilePageSizes(benchmark::State& bench) {
  const int pages = static_cast<int>(bench.range(0));
  const ManyPages file(pages);
  for (auto _ : bench) {
    if (!ReadAndCompile(file.path())) {
      bench.SkipWithError("the description did not read and compile");
      break;
    }
  }
  bench.SetItemsProcessed(bench.iterations() * pages);
  bench.SetComplexityN(pages);
}
BENCHMARK(BM_CompilePageSizes)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
