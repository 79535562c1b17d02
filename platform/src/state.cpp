// Where the spooler state lives: the directory chosen by the host, else
// $DRVHOST_STATE, else a per-user default; and the folders inside it.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "internal/state.h"
#include "spooler_store.h"
#include "winplat/host.h"
#include "winplat/kernel.h"

namespace winplat {
namespace {

std::mutex g_stateMutex;
std::string g_chosen;    // set by WinPlatSetStateDirectory; empty: not chosen
std::string g_resolved;  // what StateDirectory answered last (stable c_str)

std::string DefaultStateDirectory() {
  if (const char* env = std::getenv("DRVHOST_STATE"); env != nullptr && *env != 0) return env;
  std::string base;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) {
    base = std::string(home) + "/.local/state";
  } else if (const struct passwd* user = ::getpwuid(::geteuid());
             user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
    // The account's own home folder: never a folder another user shares.
    base = std::string(user->pw_dir) + "/.local/state";
  } else {
    base = "/nonexistent";  // no state at all rather than a shared one
  }
  return base + "/drvhost";
}

// An absolute form without trailing separators, so that a later chdir of the
// process does not move the state.
std::string Normalise(std::string path) {
  if (!path.empty() && path[0] != '/') {
    if (char* cwd = ::getcwd(nullptr, 0); cwd != nullptr) {
      path = std::string(cwd) + "/" + path;
      std::free(cwd);
    }
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Subfolder(const char* name) {
  std::string path = StateDirectory() + "/" + name;
  MakeDirectories(path);
  return path;
}

}  // namespace

std::string StateDirectory() {
  std::lock_guard<std::mutex> guard(g_stateMutex);
  std::string dir = Normalise(g_chosen.empty() ? DefaultStateDirectory() : g_chosen);
  MakeDirectories(dir);
  g_resolved = dir;
  return dir;
}

std::string WindowsDirectory() { return Subfolder("windows"); }
std::string TempDirectory() { return Subfolder("temp"); }
std::string DriverDirectory() { return Subfolder("drivers/x64"); }

}  // namespace winplat

WINAPI_DECL BOOL WinPlatSetStateDirectory(const char* path) {
  std::string dir = path == nullptr ? std::string() : winplat::Normalise(path);
  if (!dir.empty() && !winplat::MakeDirectories(dir)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(winplat::g_stateMutex);
  winplat::g_chosen = dir;
  return TRUE;
}

WINAPI_DECL const char* WinPlatGetStateDirectory(void) {
  winplat::StateDirectory();
  std::lock_guard<std::mutex> guard(winplat::g_stateMutex);
  return winplat::g_resolved.c_str();
}
