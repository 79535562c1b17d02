// `drvhost caps NAME CAPABILITY`: one device capability of a printer as
// DrvDeviceCapabilities answers it, one entry a line.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "host/drvhost/interface_commands.h"

namespace drvhost {

// Looks the capability name up in a fixed table, calls the printer's interface module with the
// code found there and prints the answer in the form the table gives it. A capability with no
// entry size is answered by a single call, whose return value is printed. A list takes two calls:
// the first, without a buffer, gives the count, and the second fills a buffer sized from it, which
// PrintList then cuts into fixed-size entries. An answer of -1 ends the command after the first
// call, list or not.
const char kCapsHelp[] =
    "Usage: drvhost [--state DIR] caps NAME CAPABILITY\n"
    "\n"
    "Prints the printer interface module's DrvDeviceCapabilities answer for\n"
    "printer NAME, asked with the printer's current settings, one entry a line:\n"
    "  papers, bins                 the paper ids, the bin numbers\n"
    "  papernames, binnames,        the names\n"
    "  mediaready\n"
    "  papersize                    width and height in 0.1 mm\n"
    "  enumresolutions              x and y in dots per inch\n"
    "  minextent, maxextent         width and height in 0.1 mm\n"
    "  nup                          the pages-per-sheet choices\n"
    "  fields, driver, version      in hex\n"
    "  copies, duplex, collate, orientation, size, extra, truetype, color,\n"
    "  staple, printrate, printrateppm, printrateunit, printermem,\n"
    "  personality, filedependencies, binadjust, emfcompliant,\n"
    "  datatypeproduced, manufacturer, model, mediatypes, mediatypenames\n"
    "                               the answer as a signed number\n"
    "An unsupported capability answers -1. Exit 1 when the printer or its\n"
    "module can't be had; an unknown capability name is a usage error.\n";

namespace {

// Words, Names, Pairs and Dwords are lists and need a non-zero entryBytes in the table; Value, Hex
// and Extent are read from the return value itself and carry 0. RunCapsCommand tells the two
// groups apart by entryBytes alone, so a new row must keep them in step.
enum class Shape { Value, Hex, Words, Names, Pairs, Dwords, Extent };

struct CapabilityName {
  std::string_view name;
  WORD code;
  Shape shape;
  size_t entryBytes;  // per list entry
};

// Names come in fixed cells of UTF-16 units, two bytes each: 64 units make a 128-byte paper name,
// 24 units a 48-byte bin name.
constexpr size_t kPaperNameBytes = 64 * 2;
constexpr size_t kBinNameBytes = 24 * 2;

constexpr CapabilityName kCapabilities[] = {
    {"fields", 1, Shape::Hex, 0},
    {"papers", 2, Shape::Words, 2},
    {"papersize", 3, Shape::Pairs, 8},
    {"minextent", 4, Shape::Extent, 0},
    {"maxextent", 5, Shape::Extent, 0},
    {"bins", 6, Shape::Words, 2},
    {"duplex", 7, Shape::Value, 0},
    {"size", 8, Shape::Value, 0},
    {"extra", 9, Shape::Value, 0},
    {"version", 10, Shape::Hex, 0},
    {"driver", 11, Shape::Hex, 0},
    {"binnames", 12, Shape::Names, kBinNameBytes},
    {"enumresolutions", 13, Shape::Pairs, 8},
    {"filedependencies", 14, Shape::Names, 64 * 2},
    {"truetype", 15, Shape::Value, 0},
    {"papernames", 16, Shape::Names, kPaperNameBytes},
    {"orientation", 17, Shape::Value, 0},
    {"copies", 18, Shape::Value, 0},
    {"binadjust", 19, Shape::Value, 0},
    {"emfcompliant", 20, Shape::Value, 0},
    {"datatypeproduced", 21, Shape::Value, 0},
    {"collate", 22, Shape::Value, 0},
    {"manufacturer", 23, Shape::Value, 0},
    {"model", 24, Shape::Value, 0},
    {"personality", 25, Shape::Value, 0},
    {"printrate", 26, Shape::Value, 0},
    {"printrateunit", 27, Shape::Value, 0},
    {"printermem", 28, Shape::Value, 0},
    {"mediaready", 29, Shape::Names, kPaperNameBytes},
    {"staple", 30, Shape::Value, 0},
    {"printrateppm", 31, Shape::Value, 0},
    {"color", 32, Shape::Value, 0},
    {"nup", 33, Shape::Dwords, 4},
    {"mediatypenames", 34, Shape::Value, 0},
    {"mediatypes", 35, Shape::Value, 0},
};

using DeviceCapabilitiesFn = DWORD (*)(HANDLE, const WCHAR*, WORD, void*, DEVMODEW*);

// The match is exact and case-sensitive. The pointer returned leads into the constant table, so it
// stays valid for the whole run.
const CapabilityName* FindCapability(std::string_view name) {
  for (const CapabilityName& c : kCapabilities)
    if (c.name == name) return &c;
  return nullptr;
}

// Copying the bytes out lets T be read at an offset that need not be aligned for it. Nothing is
// checked here: the caller keeps offset + sizeof(T) within the vector.
template <typename T>
T At(const std::vector<BYTE>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

void PrintList(const CapabilityName& c, const std::vector<BYTE>& out, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    // Entries lie back to back, so entry 2 of a 128-byte name list starts at byte 256.
    const size_t at = size_t{i} * c.entryBytes;
    switch (c.shape) {
      case Shape::Words: std::cout << At<WORD>(out, at) << "\n"; break;
      case Shape::Dwords: std::cout << At<LONG>(out, at) << "\n"; break;
      case Shape::Pairs:
        // A pair is two 32-bit numbers, the second four bytes into the 8-byte entry.
        std::cout << At<LONG>(out, at) << " " << At<LONG>(out, at + 4) << "\n";
        break;
      case Shape::Names: {
        std::u16string name(c.entryBytes / 2, u'\0');
        std::memcpy(name.data(), out.data() + at, c.entryBytes);
        // A name that fills its cell has no terminator; find then gives npos and substr keeps the
        // whole cell.
        std::cout << Narrow(name.substr(0, name.find(u'\0'))) << "\n";
        break;
      }
      default: break;
    }
  }
}

}  // namespace

int RunCapsCommand(const Args& args) {
  // Help is looked for in every position and before the argument count is checked, so it also
  // works after a name and a capability.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::cout << kCapsHelp;
      return kDone;
    }
  if (args.size() != 2) return UsageError("caps takes a printer name and a capability", "caps");
  const CapabilityName* capability = FindCapability(args[1]);
  if (capability == nullptr) return UsageError("unknown capability '" + args[1] + "'", "caps");
  if (int exit = kDone; !StateHasPrinters(exit, args[0])) return exit;
  InterfaceModule module(args[0]);
  if (!module.error().empty()) return Fail(kFailed, module.error());
  auto caps = reinterpret_cast<DeviceCapabilitiesFn>(module.Export("DrvDeviceCapabilities"));
  if (caps == nullptr) return Fail(kFailed, module.error());

  const WCHAR* name = module.name().c_str();
  // With a null output pointer the module only answers: the value itself for a plain capability,
  // the number of entries for a list.
  const DWORD answer = caps(module.printer(), name, capability->code, nullptr, nullptr);
  const bool list = capability->entryBytes != 0;
  // All bits set is the -1 of an unsupported capability. It has to be caught before the list path,
  // where it would be taken as a count of over four thousand million entries.
  if (!list || answer == 0xFFFFFFFFu) {
    if (capability->shape == Shape::Hex && answer != 0xFFFFFFFFu) {
      char text[16];
      std::snprintf(text, sizeof text, "0x%X", answer);
      std::cout << text << "\n";
    } else if (capability->shape == Shape::Extent && answer != 0xFFFFFFFFu) {
      // Two 16-bit numbers are packed in one answer, width low and height high: 0x0B9A0834 prints
      // as "2100 2970".
      std::cout << (answer & 0xFFFF) << " " << (answer >> 16) << "\n";
    } else {
      std::cout << static_cast<LONG>(answer) << "\n";
    }
    return kDone;
  }
  // Room for what the count query answered (the file dependencies: one text).
  const size_t entries = capability->code == 14 ? 1 : answer;
  // The two spare bytes keep the vector from being empty when the count is 0, so the second call
  // still passes a real pointer and isn't another count query.
  std::vector<BYTE> out(entries * capability->entryBytes + 2, 0);
  const DWORD filled = caps(module.printer(), name, capability->code, out.data(), nullptr);
  // The buffer was sized from the first answer, so a larger second one would send PrintList past
  // its end. A smaller one is accepted and just prints fewer lines.
  if (filled == 0xFFFFFFFFu || filled > answer)
    return Fail(kFailed, "the list of '" + args[1] + "' changed between two calls");
  PrintList(*capability, out, capability->code == 14 ? 0 : filled);
  return kDone;
}

}  // namespace drvhost
