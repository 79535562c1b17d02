// The job script reader: a line is split into words (a double-quoted word
// may hold blanks, \" and \\), and its first word picks the command from
// one table; each command checks its own words and where it may stand.
#include "host/drvhost/job_script.h"

#include <fstream>
#include <span>

#include "host/drvhost/drvhost.h"
#include "winplat/engine.h"

namespace drvhost {
namespace {

struct Word {
  std::string text;
  bool quoted = false;
};

struct ParseState {
  JobScript& script;
  int line;
};

using CommandFn = bool (*)(ParseState& state, std::span<const Word> words, std::string& message);

// Splits a line into words, a comment ending it; false for an unterminated
// quote or a bad escape in one.
bool SplitWords(std::string_view line, std::vector<Word>& words, std::string& message) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '#') break;
    Word word;
    if (c == '"') {
      word.quoted = true;
      for (++i;; ++i) {
        if (i >= line.size()) {
          message = "unterminated quoted text";
          return false;
        }
        if (line[i] == '"') break;
        if (line[i] == '\\') {
          if (i + 1 >= line.size() || (line[i + 1] != '"' && line[i + 1] != '\\')) {
            message = "a backslash in quoted text stands only before \" or \\";
            return false;
          }
          ++i;
        }
        word.text += line[i];
      }
      ++i;
      if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') {
        message = "quoted text runs into other text";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '#') {
        if (line[i] == '"') {
          message = "a quote inside a word";
          return false;
        }
        word.text += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return true;
}

bool BeforeFirstPage(const ParseState& state, std::string_view command, std::string& message) {
  if (state.script.pages.empty()) return true;
  message = std::string(command) + " must come before the first page";
  return false;
}

bool Document(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!BeforeFirstPage(state, "document", message)) return false;
  if (words.size() != 1 || !words[0].quoted) {
    message = "document takes one quoted name: document \"NAME\"";
    return false;
  }
  if (state.script.documentName) {
    message = "the document is named twice";
    return false;
  }
  for (unsigned char c : words[0].text)
    if (c < 0x20 || c == 0x7F) {
      message = "a control character in the document name";
      return false;
    }
  std::u16string name = Wide(words[0].text);
  if (name.empty() && !words[0].text.empty()) {
    message = "the document name is not UTF-8 text";
    return false;
  }
  if (name.size() > kMaxDocumentNameChars) {
    message = "the document name is over " + std::to_string(kMaxDocumentNameChars) + " characters";
    return false;
  }
  state.script.documentName = std::move(name);
  return true;
}

bool Set(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!BeforeFirstPage(state, "set", message)) return false;
  std::optional<Setting> setting;
  if (words.size() == 2 && !words[0].quoted && !words[1].quoted)
    setting = ParseSetting(words[0].text, words[1].text);
  if (!setting) {
    message = "set takes a setting identifier and a value, both decimal: set ID VALUE";
    return false;
  }
  state.script.settings.push_back(*setting);
  return true;
}

bool Page(ParseState& state, std::span<const Word> words, std::string& message) {
  if (!words.empty()) {
    message = "page takes nothing";
    return false;
  }
  state.script.pages.push_back(JobPage{state.line, {}});
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// PASSTHROUGH's input: the byte count as 16 bits, then the bytes.
bool PassThrough(ParseState& state, std::span<const Word> words, std::string& message) {
  // The bytes may be split into words for reading.
  std::string digits;
  bool good = !words.empty();
  for (const Word& w : words) {
    good = good && !w.quoted;
    digits += w.text;
  }
  good = good && digits.size() % 2 == 0;
  constexpr size_t kMaxBytes = 0xFFFF;
  for (char c : digits) good = good && HexDigit(c) >= 0;
  if (!good) {
    message = "escape passthrough takes page data as pairs of hex digits";
    return false;
  }
  if (digits.size() / 2 > kMaxBytes) {
    message = "escape passthrough takes at most " + std::to_string(kMaxBytes) + " bytes";
    return false;
  }
  const size_t count = digits.size() / 2;
  JobStep step;
  step.kind = JobStep::Kind::Escape;
  step.escape = PASSTHROUGH;
  step.line = state.line;
  step.input.reserve(count + 2);
  step.input.push_back(static_cast<BYTE>(count & 0xFF));
  step.input.push_back(static_cast<BYTE>(count >> 8));
  for (size_t i = 0; i < digits.size(); i += 2)
    step.input.push_back(static_cast<BYTE>(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1])));
  state.script.pages.back().steps.push_back(std::move(step));
  return true;
}

bool Escape(ParseState& state, std::span<const Word> words, std::string& message) {
  if (words.empty() || words[0].quoted || words[0].text != "passthrough") {
    message = words.empty() || words[0].quoted
                  ? "escape takes an escape name: escape passthrough HEX"
                  : "unknown escape '" + words[0].text + "'";
    return false;
  }
  if (state.script.pages.empty()) {
    message = "escape outside a page";
    return false;
  }
  return PassThrough(state, words.subspan(1), message);
}

struct Command {
  std::string_view name;
  CommandFn parse;
};

// Drawing, image and text commands join this table.
constexpr Command kCommands[] = {
    {"document", Document},
    {"set", Set},
    {"page", Page},
    {"escape", Escape},
};

}  // namespace

bool ParseJobScript(std::string_view text, JobScript& script, int& line, std::string& message) {
  script = JobScript{};
  ParseState state{script, 0};
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view content = text.substr(start, end - start);
    start = end + 1;
    line = ++state.line;
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    if (content.find('\0') != std::string_view::npos) {
      message = "a NUL byte in the line";
      return false;
    }
    std::vector<Word> words;
    if (!SplitWords(content, words, message)) return false;
    if (words.empty()) continue;
    const Command* command = nullptr;
    if (!words[0].quoted)
      for (const Command& c : kCommands)
        if (c.name == words[0].text) command = &c;
    if (command == nullptr) {
      message = "unknown command '" + words[0].text + "'";
      return false;
    }
    if (!command->parse(state, std::span<const Word>(words).subspan(1), message)) return false;
  }
  return true;
}

bool ReadJobScript(const std::string& path, JobScript& script, std::string& error) {
  if (std::string why = CannotOpen(path); !why.empty()) {
    error = why;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    if (text.size() + static_cast<size_t>(in.gcount()) > kMaxJobScriptBytes) {
      error = path + ": a job script is at most " + std::to_string(kMaxJobScriptBytes) + " bytes";
      return false;
    }
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  int line = 0;
  std::string message;
  if (ParseJobScript(text, script, line, message)) return true;
  error = path + ":" + std::to_string(line) + ": " + message;
  return false;
}

}  // namespace drvhost
