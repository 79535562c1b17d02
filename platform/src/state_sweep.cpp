// Sweeping the spooler state of what killed writers left: every writer
// works on a temporary beside its target and renames it into place, so a
// kill between the two leaves the temporary, which nothing else reads.
#include "internal/state_sweep.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/state.h"
#include "spooler_store.h"

namespace winplat {
namespace {

namespace fs = std::filesystem;

// A decimal process id of at most 10 digits, or 0.
pid_t ParsePid(std::string_view digits) {
  if (digits.empty() || digits.size() > 10) return 0;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value == 0 || value > 0x7FFFFFFF ? 0 : static_cast<pid_t>(value);
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool ProcessRuns(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The entries of `folder` that are temporaries of dead writers.
void SweepFolder(const std::string& folder, pid_t self) {
  std::vector<fs::path> doomed;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t writer = LeftoverWriter(it->path().filename().string());
    if (writer != 0 && writer != self && !ProcessRuns(writer)) doomed.push_back(it->path());
  }
  for (const fs::path& path : doomed) {
    std::error_code ignored;
    fs::remove_all(path, ignored);  // a link is removed, never followed
  }
}

// The printer folders: every entry of the printers folder that is a folder
// of its own (a temporary is swept before it is looked into).
std::vector<std::string> PrinterFolders(const std::string& printers) {
  std::vector<std::string> folders;
  std::error_code ec;
  for (fs::directory_iterator it(printers, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind) && !it->is_symlink(kind)) folders.push_back(it->path().string());
  }
  return folders;
}

}  // namespace

pid_t LeftoverWriter(std::string_view name) {
  // NAME.part-PID
  if (size_t part = name.rfind(".part-"); part != std::string_view::npos && part > 0) {
    if (pid_t pid = ParsePid(name.substr(part + 6)); pid != 0) return pid;
  }
  const size_t counter = name.rfind('.');
  if (counter == std::string_view::npos) return 0;
  // NAME.~PID.N (a profile file being written)
  if (size_t tilde = name.rfind(".~", counter); tilde != std::string_view::npos && tilde > 0 &&
                                                  tilde + 2 < counter &&
                                                  AllDigits(name.substr(counter + 1))) {
    if (pid_t pid = ParsePid(name.substr(tilde + 2, counter - tilde - 2)); pid != 0) return pid;
  }
  // .NAME.TAG.PID.N
  if (name.size() < 2 || name[0] != '.') return 0;
  if (counter == 0 || !AllDigits(name.substr(counter + 1))) return 0;
  const size_t pid = name.rfind('.', counter - 1);
  if (pid == std::string_view::npos || pid == 0) return 0;
  const size_t tag = name.rfind('.', pid - 1);
  if (tag == std::string_view::npos || tag == 0) return 0;
  const std::string_view kind = name.substr(tag + 1, pid - tag - 1);
  if (kind != "new" && kind != "add" && kind != "del") return 0;
  return ParsePid(name.substr(pid + 1, counter - pid - 1));
}

void SweepLeftovers() {
  const pid_t self = ::getpid();
  const std::string state = StateDirectory();
  const std::string printers = state + "/printers";
  SweepFolder(state, self);
  SweepFolder(printers, self);
  for (const std::string& printer : PrinterFolders(printers)) {
    SweepFolder(printer, self);
    SweepFolder(printer + "/data", self);
  }
  SweepFolder(state + "/drivers/x64", self);
  SweepFolder(state + "/drivers/x64/3", self);
  SweepFolder(state + "/windows", self);
}

}  // namespace winplat
