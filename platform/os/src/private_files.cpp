/*
 * Creates folders and restricts files for their owner alone. Folders are made one level at a time,
 * and those already there keep their mode.
 */
#include "platform/os/private_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace vaxo::platform {

bool createPrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path built;
    for (const std::filesystem::path& part : folder) {
        built /= part;
        // The umask only clears bits, so 0700 stays 0700.
        if (mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // EEXIST also comes back when a plain file has the name, so the result is checked here.
    std::error_code error;
    return std::filesystem::is_directory(folder, error);
}

bool makeFilePrivate(std::FILE* file) { return file != nullptr && fchmod(fileno(file), 0600) == 0; }

}  // namespace vaxo::platform
