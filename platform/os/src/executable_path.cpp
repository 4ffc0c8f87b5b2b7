/*
 * Finds the running program's own file through procfs; a link that cannot be read gives an empty
 * path.
 */
#include "platform/os/executable_path.hpp"

namespace vaxo::platform {

std::filesystem::path currentExecutablePath() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

}  // namespace vaxo::platform
