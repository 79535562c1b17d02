// Compiles a description in drvhost itself, as the driver builds its
// compiled description, and shows what the reader reports: its own message,
// then the line of the file it is about.
#include "host/drvhost/compile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <map>

#include "host/drvhost/drvhost.h"
#include "library/description/bdd_compile.h"
#include "library/description/pdd_state.h"
#include "winplat/kernel.h"

namespace drvhost {
namespace {

// ---- limits ----
constexpr size_t kShownLineBytes = 160;  // of an offending line; the rest is cut with "..."
// A line is looked for only this far into a file: the reader's own line
// buffer is far shorter, so this only bounds a file of endless lines.
constexpr uint64_t kMaxScanBytes = uint64_t{1} << 30;

// Reads lines of the files the reader reports on, each file forward from
// where the last report left it (reports come in file order).
class LineSource {
 public:
  // Line `number` (1-based) of `file` as the reader counts lines (CR LF, CR
  // or LF end one), without its line end; empty when it can't be had.
  std::string Line(const std::string& file, int number) {
    if (number <= 0) return {};
    Cursor& c = cursors_[file];
    if (!c.in.is_open() || number < c.line) {
      c = Cursor{};
      // Only a regular file: a FIFO would wait for a writer.
      if (!CannotOpen(file).empty()) return {};
      c.in.open(file, std::ios::binary);
      c.line = 1;
    }
    std::string text;
    while (c.in && c.scanned < kMaxScanBytes) {
      const int byte = c.in.get();
      if (byte == std::char_traits<char>::eof()) break;
      ++c.scanned;
      if (byte == '\r' || byte == '\n') {
        if (byte == '\r' && c.in.peek() == '\n') {
          c.in.get();
          ++c.scanned;
        }
        if (c.line++ == number) return text;
        continue;
      }
      if (c.line == number && text.size() <= kShownLineBytes) text.push_back(static_cast<char>(byte));
    }
    return c.line == number ? text : std::string();
  }

 private:
  struct Cursor {
    std::ifstream in;
    int line = 0;
    uint64_t scanned = 0;
  };
  std::map<std::string, Cursor> cursors_;
};

struct Reporter {
  bool warnings = false;
  int shown = 0;  // at most this many reports are printed
  int printed = 0;
  int errors = 0;
  int warned = 0;
  LineSource lines;

  void Print(const std::string& file, int line, const std::string& message) {
    if (shown >= 0 && printed >= shown) return;
    ++printed;
    std::cerr << file << ":" << line << ": " << message << "\n";
    std::string text = lines.Line(file, line);
    if (text.empty()) return;
    const bool cut = text.size() > kShownLineBytes;
    if (cut) text.resize(kShownLineBytes);
    // Only the text up to a zero byte is read, and no control character
    // reaches the terminal.
    std::string shownText = FromAnsi(text.c_str());
    for (char& c : shownText)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    std::cerr << "    " << shownText << (cut ? "..." : "") << "\n";
  }
};

std::string FileName(const WCHAR* name) {
  return name != nullptr ? Narrow(std::u16string(name)) : std::string();
}

void OnError(const char* message, int, const WCHAR* fileName, int line, const char*, int,
             void* context) {
  auto* reporter = static_cast<Reporter*>(context);
  ++reporter->errors;
  std::string text = message != nullptr ? FromAnsi(message) : std::string();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  reporter->Print(FileName(fileName), line, text);
}

void OnUnknownKeyword(const char* keyword, const WCHAR* fileName, int line, void* context) {
  auto* reporter = static_cast<Reporter*>(context);
  if (!reporter->warnings) return;
  ++reporter->warned;
  std::string shownKeyword = FromAnsi(keyword);
  if (shownKeyword.size() > 64) shownKeyword = shownKeyword.substr(0, 64) + "...";
  reporter->Print(FileName(fileName), line,
                  "warning: unknown keyword '" + shownKeyword + "', line skipped");
}

// Owns the parse state for one compile.
class ParseState {
 public:
  ParseState() : handle_(NewParseState(nullptr)) {}
  ~ParseState() {
    if (handle_ != nullptr) DeleteParseState(handle_);
  }
  ParseState(const ParseState&) = delete;
  ParseState& operator=(const ParseState&) = delete;
  HGLOBAL handle() const { return handle_; }

  bool SetHooks(Reporter* reporter) {
    auto* state = static_cast<PddParseState*>(GlobalLock(handle_));
    if (state == nullptr) return false;
    state->errorHook = OnError;
    state->errorHookContext = reporter;
    state->unknownKeywordHook = OnUnknownKeyword;
    state->unknownKeywordContext = reporter;
    GlobalUnlock(handle_);
    return true;
  }

 private:
  HGLOBAL handle_;
};

}  // namespace

std::string FromAnsi(const char* text) {
  std::u16string wide;
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 1) return {};
  wide.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return Narrow(wide);
}

CompiledRecord::CompiledRecord() : record_(std::make_unique<BddHeader>()) {
  LayoutBddBlocks(*record_);
  ClearBddSections(*record_);
}

CompiledRecord::~CompiledRecord() {
  UnlockBddArrays(record_->Arrays, BddArrayCount);
  FreeBddArrays(record_->Arrays, BddArrayCount);
}

CompileOutcome CompileForHost(const std::string& file, CompiledRecord& compiled, bool warnings,
                              int shown) {
  CompileOutcome outcome;
  // The parse state keeps pointers to the path and the reporter: both
  // outlive it.
  const std::u16string path = Wide(file);
  Reporter reporter;
  reporter.warnings = warnings;
  reporter.shown = shown;
  {
    ParseState state;
    if (state.handle() == nullptr || !state.SetHooks(&reporter)) {
      Fail(kFailed, "no memory for a parse state");
      return outcome;
    }
    const int parsed = ParseDescriptionFile(state.handle(), path.c_str());
    if (parsed == kPddOk) {
      outcome.read = true;
      BddHeader& record = compiled.get();
      record.ParseState = state.handle();
      outcome.compiled = CompileDescription(&record) != 0;
      record.ParseState = nullptr;
    }
  }
  if (shown >= 0 && reporter.printed < reporter.errors + reporter.warned) {
    const int more = reporter.errors + reporter.warned - reporter.printed;
    std::cerr << "(" << more << " more " << (more == 1 ? "report" : "reports") << ")\n";
  }
  outcome.errors = reporter.errors;
  outcome.warnings = reporter.warned;
  return outcome;
}

}  // namespace drvhost
