// A description file written to a fresh temporary folder and parsed, with
// every reported error collected; the parse state stays locked for the test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/description/pdd_state.h"
#include "support/temp_dir.h"

namespace pddtest {

struct ReportedError {
  int code;
  int line;
  std::string source;
};

inline void CollectError(const char*, int code, const WCHAR*, int line, const char* sourceFile,
                         int, void* context) {
  static_cast<std::vector<ReportedError>*>(context)->push_back(
      {code, line, sourceFile != nullptr ? sourceFile : ""});
}

inline std::string EntryName(const PddText& text) { return std::string(text.text, text.length); }

// Writes, parses and cleans up within one object's lifetime. The texts read through state() must
// not be used after it is gone.
class ParsedDescription {
 public:
  // `body` follows the header line; `included`, when given, is MORE.PDD beside it.
  explicit ParsedDescription(const std::string& body, const std::string& included = "") {
    folder_ = drvtest::MakeTempDir("pdd_test");
    const std::string path = folder_ + "/MODEL.PDD";
    if (!included.empty()) {
      std::ofstream(folder_ + "/MORE.PDD", std::ios::binary) << "*PDD-KVN: 1.0\r\n" << included;
    }
    std::ofstream(path, std::ios::binary) << "*PDD-KVN: 1.0\r\n" << body;
    path_.assign(path.begin(), path.end());
    handle_ = NewParseState(nullptr);
    state_ = static_cast<PddParseState*>(GlobalLock(handle_));
    // The hook is set before the parse, or errors found during it would be lost.
    state_->errorHook = CollectError;
    state_->errorHookContext = &errors_;
    result_ = ParseDescriptionFile(handle_, path_.c_str());
  }
  ~ParsedDescription() {
    // Unlocked before it is deleted.
    GlobalUnlock(handle_);
    DeleteParseState(handle_);
    std::filesystem::remove_all(folder_);
  }
  // A copy would delete the same handle twice, and the hook's context would still point into the
  // first object.
  ParsedDescription(const ParsedDescription&) = delete;
  ParsedDescription& operator=(const ParsedDescription&) = delete;

  PddParseState* state() const { return state_; }
  int result() const { return result_; }
  const std::vector<ReportedError>& errors() const { return errors_; }

 private:
  std::string folder_;
  std::u16string path_;
  HGLOBAL handle_ = nullptr;
  PddParseState* state_ = nullptr;
  // Holds -1 until the parse has given its result.
  int result_ = -1;
  std::vector<ReportedError> errors_;
};

}  // namespace pddtest
