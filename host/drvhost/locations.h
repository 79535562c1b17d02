// Where drvhost finds the driver modules: beside it in the build tree, or in
// the installed layout relative to its own executable, so an installed copy
// works from any prefix without being told.
#pragma once

#include <string>

namespace drvhost {

// The folder of the running executable (from /proc/self/exe), empty when the
// system does not tell.
std::string ExecutableDirectory();

// The modules folder when --modules is not given: $DRVHOST_MODULES, else the
// installed modules folder relative to the executable when it exists, else
// <directory of this executable>/../modules (the build tree).
std::string DefaultModulesDir();

}  // namespace drvhost
