// Where drvhost finds the driver modules (see locations.h).
#include "host/drvhost/locations.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef DRV_BIN_TO_MODULES
// The build may predefine this; the path is relative to the executable's folder, not to the
// working directory.
#define DRV_BIN_TO_MODULES "../lib/drvhost/modules"
#endif

namespace drvhost {
namespace fs = std::filesystem;

std::string ExecutableDirectory() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return exe.parent_path().string();
}

std::string DefaultModulesDir() {
  // An empty variable counts as unset; any other value is returned as it stands, without checking
  // that the folder exists.
  if (const char* env = std::getenv("DRVHOST_MODULES"); env != nullptr && *env != 0) return env;
  const std::string here = ExecutableDirectory();
  if (here.empty()) return "modules";
  std::error_code ec;
  // Folds ".." by text alone: /opt/bin with the default gives /opt/lib/drvhost/modules.
  const fs::path installed = (fs::path(here) / DRV_BIN_TO_MODULES).lexically_normal();
  if (fs::is_directory(installed, ec)) return installed.string();
  return (fs::path(here) / ".." / "modules").lexically_normal().string();
}

}  // namespace drvhost
