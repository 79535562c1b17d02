// Text pages through the whole driver: drvhost prints a job of 600 dpi
// pages of about 6,000 characters each in four fonts (two the printer has,
// matched to its resident fonts, and two of this machine downloaded as
// outlines) on the sample model, and the stream is read back. Reports the
// time and bytes per page, and counts the font headers and characters
// downloaded: each font's header and each glyph go once per job while the
// printer's memory holds them.
//
//   build/release/bench/text_bench [--benchmark_filter=Pages/10]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/support/run_drvhost.h"
#include "support/temp_dir.h"
#include "tools/pxldump/pxl_job.h"
#include "tools/pxldump/pxl_tables.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBuild = DRV_BUILD_DIR;
constexpr uint8_t kBeginPage = 0x43, kBeginFontHeader = 0x4F, kBeginChar = 0x52, kReadChar = 0x53,
                  kSetFont = 0x6F, kText = 0xA8;

// One page's text: 75 lines of 80 characters, the four fonts in turn.
std::string PageText() {
  static const char* const kFonts[] = {"font \"Arial\" 9\n", "font \"Times New Roman\" 9\n",
                                       "font \"DejaVu Sans\" 9\n", "font \"DejaVu Serif\" 9\n"};
  static const std::string kWords =
      "The quick brown fox jumps over the lazy dog; 0123456789, pack my box with five "
      "dozen liquor jugs. How vexingly quick daft zebras jump! Sphinx of black quartz, "
      "judge my vow. ";
  std::string text;
  for (int line = 0; line < 75; ++line) {
    text += kFonts[line % 4];
    text += "text 240 " + std::to_string(200 + line * 90) + " \"" +
            kWords.substr(static_cast<size_t>(line * 7) % 80, 80) + "\"\n";
  }
  return text;
}

struct Counts {
  uint64_t bytes = 0;
  uint64_t pages = 0;
  uint64_t characters = 0;  // in Text operators
  uint64_t headers = 0;
  uint64_t glyphs = 0;       // ReadChar
  uint64_t repeatedHeaders = 0;
  uint64_t repeatedGlyphs = 0;
  uint64_t residentSelects = 0;
};

Counts Read(const std::vector<uint8_t>& bytes) {
  Counts c;
  c.bytes = bytes.size();
  const pxl::Job job = pxl::ParseJob(bytes);
  std::set<std::string> headers;
  std::set<std::pair<std::string, double>> glyphs;
  std::string font;
  for (const pxl::Item& item : job.items) {
    if (item.kind != pxl::ItemKind::Operator) continue;
    const pxl::Attribute* name = item.find(pxl::kFontName);
    if (item.op == kBeginPage) ++c.pages;
    if (item.op == kBeginFontHeader && name != nullptr) {
      ++c.headers;
      c.repeatedHeaders += !headers.insert(name->value.text()).second;
    }
    if (item.op == kBeginChar && name != nullptr) font = name->value.text();
    if (item.op == kReadChar) {
      const pxl::Attribute* code = item.find(pxl::kCharCode);
      ++c.glyphs;
      // Composite parts all come under 0xFFFF.
      if (code != nullptr && code->value[0] != 0xFFFF)
        c.repeatedGlyphs += !glyphs.insert({font, code->value[0]}).second;
    }
    if (item.op == kSetFont && item.find(pxl::kSymbolSet) != nullptr && name != nullptr &&
        name->value.text().rfind("OTT", 0) != 0)
      ++c.residentSelects;
    if (item.op == kText)
      if (const pxl::Attribute* t = item.find(pxl::kTextData)) c.characters += t->value.size();
  }
  return c;
}

class Printer {
 public:
  Printer() : dir_(drvtest::MakeTempDir("text_bench")) {
    const fs::path modules = fs::path(dir_) / "modules";
    fs::create_directories(modules);
    for (const auto& entry : fs::directory_iterator(kBuild / "modules"))
      if (entry.path().extension() == ".DLL")
        fs::copy_file(entry.path(), modules / entry.path().filename());
    ok_ = Run({"printer", "add", "Bench", "--description",
               (kBuild / "samples" / "SO6000.PDD").string(), "--modules", modules.string()})
              .exit == 0;
  }
  ~Printer() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  bool ok() const { return ok_; }
  e2e::Result Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--state", dir_ + "/state"});
    return e2e::RunDrvhost(args, dir_, {});
  }
  // Writes a job of `pages` text pages; its path.
  std::string Job(int pages) const {
    const std::string path = dir_ + "/text-" + std::to_string(pages) + ".job";
    std::ofstream out(path);
    // Font mode 0: text in fonts the printer has prints in them, the rest
    // is downloaded as outlines.
    out << "document \"Text bench\"\nset 42 0\nset 47 1\n";
    const std::string page = PageText();
    for (int p = 0; p < pages; ++p) out << "page\n" << page;
    return path;
  }
  std::vector<uint8_t> Print(const std::string& job, bool* printed) const {
    const std::string out = dir_ + "/out.pxl";
    *printed = Run({"print", "Bench", job, "-o", out}).exit == 0;
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string dir_;
  bool ok_ = false;
};

void Pages(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  Printer printer;
  if (!printer.ok()) {
    state.SkipWithError("the sample printer could not be added");
    return;
  }
  const std::string job = printer.Job(pages);
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    bool printed = false;
    bytes = printer.Print(job, &printed);
    if (!printed) {
      state.SkipWithError("drvhost print failed");
      return;
    }
  }
  const Counts c = Read(bytes);
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes/page"] = static_cast<double>(c.bytes) / pages;
  state.counters["chars/page"] = static_cast<double>(c.characters) / pages;
  state.counters["headers"] = static_cast<double>(c.headers);
  state.counters["glyphs"] = static_cast<double>(c.glyphs);
  state.counters["repeated_headers"] = static_cast<double>(c.repeatedHeaders);
  state.counters["repeated_glyphs"] = static_cast<double>(c.repeatedGlyphs);
  state.counters["resident_setfonts"] = static_cast<double>(c.residentSelects);
}
BENCHMARK(Pages)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
