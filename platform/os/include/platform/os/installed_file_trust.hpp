#pragma once
// Whether a program or library of the installation may be run or loaded: anyone who can
// replace it, or the folders it is found through, could run code as the user who starts it.
#include <filesystem>
#include <string>

namespace vaxo::platform {

// Empty when `file` ("<install>/bin/trackd", "<install>/lib/libpanelscan.so"), its folder and
// the install folder above it are each owned by root or by this process's user and writable by
// nobody else; otherwise why not, to be logged. A path that is not absolute is never trusted.
std::string installedFileDistrust(const std::filesystem::path& file);

}  // namespace vaxo::platform
