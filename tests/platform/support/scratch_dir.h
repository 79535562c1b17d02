// A fresh temporary directory for one test, removed with its contents
// afterwards; optionally made the spooler state directory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "winplat/host.h"

class ScratchDir {
 public:
  ScratchDir() { path_ = drvtest::MakeTempDir("winplat"); }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::u16string Wide(const std::string& name = "") const {
    std::string p = name.empty() ? path_ : path_ + "/" + name;
    return std::u16string(p.begin(), p.end());  // test paths are ASCII
  }
  // Makes this directory the spooler state directory.
  bool UseAsState() const { return WinPlatSetStateDirectory(path_.c_str()) != 0; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

inline std::u16string W(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
