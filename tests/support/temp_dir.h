// Every temporary folder the tests make comes from here: a fresh folder under
// the system's temporary directory (TMPDIR when set), so tests run wherever
// the user's temporary space is and never collide with another run.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace drvtest {

// A fresh, empty folder "<temp>/<prefix>-XXXXXX" of this user's; an empty
// text when none can be made.
inline std::string MakeTempDir(std::string_view prefix) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// A MakeTempDir folder removed with its contents at the end of the scope.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "drvtest") : path_(MakeTempDir(prefix)) {}
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool Ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace drvtest
