#pragma once
// The file of the running program.
#include <filesystem>

namespace vaxo::platform {

// Empty when it cannot be read.
std::filesystem::path currentExecutablePath();

}  // namespace vaxo::platform
