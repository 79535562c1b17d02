// Where drvhost keeps the spooler state: --state DIR, else $DRVHOST_STATE,
// else $XDG_STATE_HOME/drvhost, else drvhost under the user's home folder as
// the password database gives it, so two users never share one. A folder
// that is given but unusable is an error, never a reason to fall back to
// another; only a command that writes creates it.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/drvhost/drvhost.h"
#include "winplat/host.h"

namespace drvhost {
namespace {

std::string g_state;  // the chosen folder, or empty when none can be had
std::string g_missingReason;

std::string Reason(int error) { return std::strerror(error); }

// The user's home folder from the password database, not $HOME, which a
// program started for another user may carry along.
std::string HomeDirectory() {
  const struct passwd* entry = ::getpwuid(::geteuid());
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') return {};
  return entry->pw_dir;
}

}  // namespace

std::string CannotOpen(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "cannot open " + path + ": " + Reason(errno);
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  const int error = errno;
  ::close(fd);
  if (!stated) return "cannot open " + path + ": " + Reason(error);
  if (S_ISDIR(st.st_mode)) return "cannot open " + path + ": " + Reason(EISDIR);
  if (!S_ISREG(st.st_mode)) return "cannot open " + path + ": not a regular file";
  return {};
}

bool ChooseStateDirectory(const std::string* option, std::string& error) {
  std::string where;  // how the folder was chosen, for the messages
  g_state.clear();
  if (option != nullptr) {
    g_state = *option;
    where = "--state";
  } else if (const char* env = std::getenv("DRVHOST_STATE"); env != nullptr) {
    g_state = env;
    where = "DRVHOST_STATE";
  } else if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
    g_state = std::string(xdg) + "/drvhost";
  } else if (std::string home = HomeDirectory(); !home.empty()) {
    g_state = home + "/.local/state/drvhost";
  } else {
    g_missingReason = "no state directory: the user has no home folder (give --state DIR)";
    return true;
  }
  if (g_state.empty()) {
    error = where + " names no directory (it is empty)";
    return false;
  }
  g_state = std::filesystem::absolute(g_state).lexically_normal().string();
  while (g_state.size() > 1 && g_state.back() == '/') g_state.pop_back();
  const std::string named = where.empty() ? "state directory " + g_state
                                          : "state directory " + g_state + " (" + where + ")";
  struct stat st {};
  if (::stat(g_state.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;  // made by the first command that writes
    error = "cannot use the " + named + ": " + Reason(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = "cannot use the " + named + ": " + Reason(ENOTDIR);
    return false;
  }
  if (::access(g_state.c_str(), R_OK | W_OK | X_OK) != 0) {
    error = "cannot use the " + named + ": " + Reason(errno);
    return false;
  }
  return true;
}

StateUse UseStateDirectory(bool create) {
  if (g_state.empty()) {
    if (!create) return StateUse::Missing;
    Fail(kFailed, g_missingReason);
    return StateUse::Failed;
  }
  struct stat st {};
  if (::stat(g_state.c_str(), &st) != 0) {
    if (!create) return StateUse::Missing;
    std::error_code ec;
    std::filesystem::create_directories(g_state, ec);
    if (ec) {
      Fail(kFailed, "cannot create the state directory " + g_state + ": " + ec.message());
      return StateUse::Failed;
    }
  }
  if (!WinPlatSetStateDirectory(g_state.c_str())) {
    Fail(kFailed, "cannot use the state directory " + g_state);
    return StateUse::Failed;
  }
  return StateUse::Ready;
}

// The spooler state for a command that only reads or changes a printer:
// without a state folder there is no printer, and none is made.
bool StateHasPrinters(int& exit, const std::string& name) {
  switch (UseStateDirectory(false)) {
    case StateUse::Ready: return true;
    case StateUse::Missing: exit = Fail(kFailed, "no printer named '" + name + "'"); return false;
    case StateUse::Failed: break;
  }
  exit = kFailed;
  return false;
}

}  // namespace drvhost
