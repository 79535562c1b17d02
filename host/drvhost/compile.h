// drvhost's own use of the description library (check, the model check of
// `printer add`, and `printer load`'s look at the stored forms): the parse
// state and compiled record it owns, and a compile that reports as `check`.
#pragma once

#include <memory>
#include <string>

#include "library/compiled/bdd_arrays.h"
#include "library/compiled/bdd_format.h"

namespace drvhost {

// ANSI text (the description's code page) as UTF-8 for the terminal.
std::string FromAnsi(const char* text);

// A laid-out, cleared record whose arrays are unmapped and freed at the end.
class CompiledRecord {
 public:
  CompiledRecord();
  ~CompiledRecord();
  CompiledRecord(const CompiledRecord&) = delete;
  CompiledRecord& operator=(const CompiledRecord&) = delete;
  BddHeader& get() { return *record_; }

 private:
  std::unique_ptr<BddHeader> record_;
};

// How a compile of a description went. Every error, and with `warnings`
// every keyword the reader does not know, is printed on stderr as
// FILE:LINE: MESSAGE with the offending line of the file below it, at most
// `shown` of them (then how many more there were).
struct CompileOutcome {
  bool read = false;      // the file opened and is a description
  bool compiled = false;  // the compiler made a record of it
  int errors = 0;
  int warnings = 0;
};
CompileOutcome CompileForHost(const std::string& file, CompiledRecord& record, bool warnings,
                              int shown);

}  // namespace drvhost
