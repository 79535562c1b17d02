// `drvhost check FILE [--dump]`: reads and compiles a printer description
// through the library, as the driver's build of the compiled description
// does, printing every parser error as FILE:LINE: MESSAGE, then a summary
// of the compiled record (and with --dump its fixed part and descriptors).
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "host/drvhost/compile.h"
#include "host/drvhost/drvhost.h"
#include "library/compiled/bdd_arrays.h"
#include "library/compiled/bdd_fixup.h"
#include "library/compiled/bdd_format.h"
#include "winplat/kernel.h"

namespace drvhost {

// Compiles a description into a record that this command owns, then reads the summary back out of
// the record's arrays. The order matters: the compile comes first, then the arrays are locked,
// then texts still waiting to be widened are converted, and after that the printing functions may
// read elements. Parser errors are printed during the compile and counted in its outcome. They
// don't stop the summary, but they turn the exit status into a failure at the end. The record's
// own destructor unlocks and frees the arrays on every return path.
const char kCheckHelp[] =
    "Usage: drvhost check FILE [--dump]\n"
    "\n"
    "Reads the printer description FILE (and the files it includes) and\n"
    "compiles it, as the driver does when it builds its compiled description.\n"
    "Every error is printed on stderr as FILE:LINE: MESSAGE, FILE being the\n"
    "file the error is in (an included file names itself), with the line of\n"
    "the file below it; a keyword the reader does not know is a warning\n"
    "(FILE:LINE: warning: ...): its line is skipped, the check does not fail.\n"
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

// Element `index` of a text array as UTF-8: UTF-16 when the array was
// widened, else the 8-bit text; both stop at the element's end.
std::string TextAt(const BddHeader& record, int k, int index) {
  // The span covers one element, so both loops below are bounded by the element's size even when
  // its text has no terminator.
  std::span<const uint8_t> element = BddElement(record, k, index);
  // The array's kind alone doesn't settle the encoding: a WideText array whose fixup is still
  // pending is read as 8-bit text.
  if (BddArrayTable[k].Kind == BddElementKind::WideText &&
      record.Arrays[k].PendingFixup == BddFixupNone) {
    std::u16string wide;
    // Units are put together low byte first, so 41 00 42 00 00 00 reads as "AB". The i + 1 test
    // leaves out a last odd byte instead of reading past the element.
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

// The default is an index into the same array that is counted, so it is looked up only when the
// array has an element; an empty group prints just "papers: 0".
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
  // Taking the value as int64_t makes even a one-byte field print as a number instead of a
  // character, and keeps the sign of a negative one.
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

// Prints straight from the record and changes nothing in it. The descriptors at the end are those
// left after RunCheckCommand ran the text fixups, so they show the arrays as they stand in memory
// then.
void PrintDump(const BddHeader& r) {
  // The value keeps its own type here, unlike in PrintSizeBlock, so a character-sized field would
  // print as a character; hence the casts to int on some of the calls below.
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
  static constexpr OptionSpec kOptions[] = {{"--dump", 0}};
  ParsedArgs parsed;
  std::string error;
  // ParseOptions leaves its message in error when it refuses the arguments, and that becomes the
  // usage error. Help is looked at next, so it needs no file argument.
  if (!ParseOptions(args, kOptions, parsed, error)) return UsageError(error, "check");
  if (parsed.help) {
    std::cout << kCheckHelp;
    return kDone;
  }
  if (parsed.positional.empty()) return UsageError("check needs a description file", "check");
  if (parsed.positional.size() > 1) return UsageError("check takes one description file", "check");
  const std::string& file = parsed.positional[0];
  const bool dump = parsed.Has("--dump");

  // Declared here so that it outlives every use of record below, which is only a reference into
  // it.
  CompiledRecord compiled;
  BddHeader& record = compiled.get();
  // The true asks for warnings about unknown keywords as well. The -1 lifts the limit on printed
  // reports, since the reporter stops at a limit only when it is zero or more.
  const CompileOutcome outcome = CompileForHost(file, compiled, true, -1);
  // CannotOpen gives a reason when the file itself can't be had. An empty reason means the file
  // opens but wasn't accepted as a description, which gets the general message.
  if (!outcome.read) {
    // The reader's own text is out; this says why the system refused.
    if (std::string reason = CannotOpen(file); !reason.empty()) return Fail(kFailed, reason);
    return Fail(kFailed, file + ": not read");
  }
  if (!outcome.compiled)
    return Fail(kFailed,
                file + ": does not compile (it needs resolutions, page sizes and input slots)");

  // Elements can be read only once the arrays are mapped, so this comes before the fixups and
  // before every TextAt call.
  if (!LockBddArrays(record.Arrays, BddArrayCount))
    return Fail(kFailed, file + ": the compiled arrays cannot be mapped");
  for (int k = 0; k < BddArrayCount; ++k) {
    // Only the widening of texts is run, as that is what the summary needs; an array waiting for
    // another kind of fixup keeps it pending.
    if (record.Arrays[k].PendingFixup == BddFixupWidenTexts)
      RunBddFixup(&record.Arrays[k], &record, nullptr);
  }

  std::cout << file << ": compiled\n";
  // Product and version are single texts held as element 0 of their arrays; an empty one is shown
  // as "(none)" so that the line never ends blank.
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

  // Left until the end so that the summary and dump are still printed for a file that compiles
  // with errors. Warnings aren't counted here, so unknown keywords alone still give exit status 0.
  if (outcome.errors > 0) {
    return Fail(kFailed, file + ": compiles, but " + std::to_string(outcome.errors) +
                             (outcome.errors == 1 ? " error was" : " errors were") + " reported");
  }
  return kDone;
}

}  // namespace drvhost
