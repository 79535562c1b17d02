// `drvhost check FILE [--dump]`: reads and compiles a printer description
// through the library, as the driver's build of the compiled description
// does, printing every parser error as FILE:LINE: MESSAGE, then a summary
// of the compiled record (and with --dump its fixed part and descriptors).
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "host/drvhost/drvhost.h"
#include "library/compiled/bdd_arrays.h"
#include "library/description/bdd_compile.h"
#include "library/compiled/bdd_fixup.h"
#include "library/compiled/bdd_format.h"
#include "library/description/pdd_state.h"
#include "winplat/kernel.h"

namespace drvhost {

const char kCheckHelp[] =
    "Usage: drvhost check FILE [--dump]\n"
    "\n"
    "Reads the printer description FILE (and the files it includes) and\n"
    "compiles it, as the driver does when it builds its compiled description.\n"
    "Every error is printed on stderr as FILE:LINE: MESSAGE, FILE being the\n"
    "file the error is in (an included file names itself).\n"
    "On success prints the product, its version, and for papers, input slots,\n"
    "output bins, resolutions, media types, driver and printer dithers and\n"
    "colour maps the count and the display text of the default.\n"
    "\n"
    "  --dump   also print every field of the compiled header's fixed part\n"
    "           (with the custom cover and print blocks), one 'name: value' a\n"
    "           line, and each of the 53 array descriptors as\n"
    "           'array N: count C, size S, total T' (S the element size)\n"
    "\n"
    "Exit status: 0 the file compiles without an error; 1 it does not open,\n"
    "is no description, does not compile, or compiles but reported errors in\n"
    "its lines; 2 bad usage.\n";

namespace {

struct ErrorCount {
  int errors = 0;
};

// ANSI (the description's code page) to UTF-8 for the terminal.
std::string FromAnsi(const char* text) {
  std::u16string wide;
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 1) return {};
  wide.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return Narrow(wide);
}

void PrintParseError(const char* message, int, const WCHAR* fileName, int line, const char*, int,
                     void* context) {
  std::string text = message != nullptr ? FromAnsi(message) : std::string();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const std::u16string name = fileName != nullptr ? std::u16string(fileName) : std::u16string();
  std::cerr << Narrow(name) << ":" << line << ": " << text << "\n";
  ++static_cast<ErrorCount*>(context)->errors;
}

// Owns the parse state for the whole check.
class ParseState {
 public:
  ParseState() : handle_(NewParseState(nullptr)) {}
  ~ParseState() {
    if (handle_ != nullptr) DeleteParseState(handle_);
  }
  ParseState(const ParseState&) = delete;
  ParseState& operator=(const ParseState&) = delete;
  HGLOBAL handle() const { return handle_; }

  bool SetHook(ErrorCount* count) {
    auto* state = static_cast<PddParseState*>(GlobalLock(handle_));
    if (state == nullptr) return false;
    state->errorHook = PrintParseError;
    state->errorHookContext = count;
    GlobalUnlock(handle_);
    return true;
  }

 private:
  HGLOBAL handle_;
};

// A laid-out, cleared record whose arrays are unmapped and freed at the end.
class CompiledRecord {
 public:
  CompiledRecord() : record_(std::make_unique<BddHeader>()) {
    LayoutBddBlocks(*record_);
    ClearBddSections(*record_);
  }
  ~CompiledRecord() {
    UnlockBddArrays(record_->Arrays, BddArrayCount);
    FreeBddArrays(record_->Arrays, BddArrayCount);
  }
  CompiledRecord(const CompiledRecord&) = delete;
  CompiledRecord& operator=(const CompiledRecord&) = delete;
  BddHeader& get() { return *record_; }

 private:
  std::unique_ptr<BddHeader> record_;
};

// Element `index` of a text array as UTF-8: UTF-16 when the array was
// widened, else the 8-bit text; both stop at the element's end.
std::string TextAt(const BddHeader& record, int k, int index) {
  std::span<const uint8_t> element = BddElement(record, k, index);
  if (BddArrayTable[k].Kind == BddElementKind::WideText &&
      record.Arrays[k].PendingFixup == BddFixupNone) {
    std::u16string wide;
    for (size_t i = 0; i + 1 < element.size(); i += 2) {
      const char16_t unit = static_cast<char16_t>(element[i] | (element[i + 1] << 8));
      if (unit == 0) break;
      wide.push_back(unit);
    }
    return Narrow(wide);
  }
  std::string narrow;
  for (uint8_t byte : element) {
    if (byte == 0) break;
    narrow.push_back(static_cast<char>(byte));
  }
  return FromAnsi(narrow.c_str());
}

void PrintGroup(const BddHeader& record, const char* what, int displayArray) {
  const BddArray& array = record.Arrays[displayArray];
  const int32_t count = array.Count;
  std::cout << what << ": " << count;
  if (count > 0)
    std::cout << " (default \"" << TextAt(record, displayArray, array.DefaultIndex) << "\")";
  std::cout << "\n";
}

void PrintSizeBlock(const char* name, const CustomSizeBlock& block) {
  const std::string prefix = std::string(name) + ".";
  const auto line = [&](const char* field, int64_t value) {
    std::cout << prefix << field << ": " << value << "\n";
  };
  line("MinWidth", block.MinWidth);
  line("MinHeight", block.MinHeight);
  line("MaxWidth", block.MaxWidth);
  line("MaxHeight", block.MaxHeight);
  line("DefaultWidth", block.DefaultWidth);
  line("DefaultHeight", block.DefaultHeight);
  line("PaperIndex", block.PaperIndex);
  line("AliasIndex", block.AliasIndex);
  line("Margins.Left", block.Margins.Left);
  line("Margins.Right", block.Margins.Right);
  line("Margins.Top", block.Margins.Top);
  line("Margins.Bottom", block.Margins.Bottom);
  line("FullBleedMargins.Left", block.FullBleedMargins.Left);
  line("FullBleedMargins.Right", block.FullBleedMargins.Right);
  line("FullBleedMargins.Top", block.FullBleedMargins.Top);
  line("FullBleedMargins.Bottom", block.FullBleedMargins.Bottom);
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

void PrintDump(const BddHeader& r) {
  const auto line = [](const char* field, auto value) {
    std::cout << field << ": " << value << "\n";
  };
  line("Version", r.Version);
  line("PrinterLanguage", r.PrinterLanguage);
  line("LanguageWord", Hex(static_cast<uint32_t>(r.LanguageWord)));
  line("LanguageId", static_cast<int>(r.LanguageId));
  line("Reserved15", r.Reserved15);
  line("Reserved19", r.Reserved19);
  line("Reserved23", r.Reserved23);
  PrintSizeBlock("CustomPage", r.CustomPage);
  line("DefaultFontPitch", static_cast<int>(r.DefaultFontPitch));
  line("Flags", Hex(r.Flags));
  line("Throughput", r.Throughput);
  line("NumPrinterFonts", r.NumPrinterFonts);
  line("WMarkFontType", r.WMarkFontType);
  line("SubpgBinding", r.SubpgBinding);
  line("Use270Rot", r.Use270Rot);
  line("AutoRotate", r.AutoRotate);
  line("LockOrient", r.LockOrient);
  line("UseBestFit", r.UseBestFit);
  line("ScaleDownToFit", r.ScaleDownToFit);
  line("LayoutOrient", r.LayoutOrient);
  line("CoverLocation", r.CoverLocation);
  line("BindingEdge", r.BindingEdge);
  line("CoverAlignment", r.CoverAlignment);
  line("PrivateDuplex", r.PrivateDuplex);
  line("FirstArrayOffset", r.FirstArrayOffset);
  PrintSizeBlock("CustomCover", r.CustomCover);
  PrintSizeBlock("CustomPrint", r.CustomPrint);
  for (int k = 0; k < BddArrayCount; ++k) {
    const BddArray& a = r.Arrays[k];
    const int32_t count = a.Count, size = a.ElementSize, total = a.TotalBytes;
    std::cout << "array " << k << ": count " << count << ", size " << size << ", total " << total
              << "\n";
  }
}

}  // namespace

int RunCheckCommand(const Args& args) {
  std::string file;
  bool dump = false;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << kCheckHelp;
      return kDone;
    }
    if (a == "--dump") {
      dump = true;
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("unknown check option '" + a + "'", "check");
    } else if (file.empty()) {
      file = a;
    } else {
      return UsageError("check takes one description file", "check");
    }
  }
  if (file.empty()) return UsageError("check needs a description file", "check");

  // The parse state keeps pointers to the path and the count: both outlive it.
  const std::u16string path = Wide(file);
  ErrorCount count;
  ParseState state;
  if (state.handle() == nullptr || !state.SetHook(&count))
    return Fail(kFailed, "no memory for a parse state");
  const int parsed = ParseDescriptionFile(state.handle(), path.c_str());
  if (parsed != kPddOk)
    return Fail(kFailed, file + ": not read (error code " + std::to_string(parsed) + ")");

  CompiledRecord compiled;
  BddHeader& record = compiled.get();
  record.ParseState = state.handle();
  const int result = CompileDescription(&record);
  record.ParseState = nullptr;
  if (result == 0)
    return Fail(kFailed,
                file + ": does not compile (it needs resolutions, page sizes and input slots)");

  if (!LockBddArrays(record.Arrays, BddArrayCount))
    return Fail(kFailed, file + ": the compiled arrays cannot be mapped");
  for (int k = 0; k < BddArrayCount; ++k) {
    if (record.Arrays[k].PendingFixup == BddFixupWidenTexts)
      RunBddFixup(&record.Arrays[k], &record, nullptr);
  }

  std::cout << file << ": compiled\n";
  const auto single = [&](const char* what, int k) {
    const std::string text = TextAt(record, k, 0);
    std::cout << what << ": " << (text.empty() ? "(none)" : text) << "\n";
  };
  single("product", BddArrayIndex::ProductName);
  single("version", BddArrayIndex::FileVersion);
  PrintGroup(record, "papers", BddArrayIndex::PaperDisplayNames);
  PrintGroup(record, "input slots", BddArrayIndex::SlotDisplayNames);
  PrintGroup(record, "output bins", BddArrayIndex::BinDisplayNames);
  PrintGroup(record, "resolutions", BddArrayIndex::ResolutionDisplayNames);
  PrintGroup(record, "media types", BddArrayIndex::MediaDisplayNames);
  PrintGroup(record, "driver dithers", BddArrayIndex::DitherDisplayNames);
  PrintGroup(record, "printer dithers", BddArrayIndex::PrinterDitherDisplayNames);
  PrintGroup(record, "colour maps", BddArrayIndex::ColorMapDisplayNames);
  if (dump) PrintDump(record);

  if (count.errors > 0) {
    return Fail(kFailed, file + ": compiles, but " + std::to_string(count.errors) +
                             (count.errors == 1 ? " error was" : " errors were") + " reported");
  }
  return kDone;
}

}  // namespace drvhost
