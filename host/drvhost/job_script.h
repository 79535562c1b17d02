// Job scripts: what `drvhost print` does as an application would, one
// command a line:
//   document "NAME"          the document's name (before the first page)
//   set ID VALUE             a setting change (before the first page)
//   page                     starts a page; it ends at the next page or at
//                            the end of the script
//   escape passthrough HEX   page data handed to DrvEscape PASSTHROUGH
// '#' starts a comment outside a quoted name; blank lines are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/drvhost/engine_device.h"

namespace drvhost {

// One thing done on a page.
struct JobStep {
  enum class Kind { Escape };
  Kind kind = Kind::Escape;
  ULONG escape = 0;         // for Kind::Escape
  std::vector<BYTE> input;  // the escape's input as the engine hands it on
  int line = 0;
};

struct JobPage {
  int line = 0;
  std::vector<JobStep> steps;
};

struct JobScript {
  std::optional<std::u16string> documentName;
  std::vector<Setting> settings;
  std::vector<JobPage> pages;
};

// The longest job script read, and the longest document name.
inline constexpr size_t kMaxJobScriptBytes = 16u << 20;
inline constexpr size_t kMaxDocumentNameChars = 1024;

// Parses a script's text. False with `line` (1-based) and `message` set
// for the first bad line.
bool ParseJobScript(std::string_view text, JobScript& script, int& line, std::string& message);

// Reads and parses the script at `path`; false with `error` as
// "PATH:LINE: message" (or "PATH: message" when the file can't be read).
bool ReadJobScript(const std::string& path, JobScript& script, std::string& error);

}  // namespace drvhost
