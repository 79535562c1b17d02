// Where the spooler state lives, shared by the kernel and spooler parts of the
// stand-in (see winplat/host.h for the layout).
#pragma once

#include <string>

namespace winplat {

// The state directory (UTF-8, no trailing separator), created on first use.
std::string StateDirectory();
// <state>/windows, <state>/temp, <state>/drivers/x64: created on first use.
std::string WindowsDirectory();
std::string TempDirectory();
std::string DriverDirectory();

// A host path for a Windows-style path: "\" becomes "/", and each component
// that does not exist as written is matched without regard to letter case.
// A relative path stays relative to the current directory.
std::string ToHostPath(const std::u16string& path);

}  // namespace winplat
