/*
 * Supplies spdlog file hooks that create a log's folder before the file is opened and make the
 * file private once it is open.
 */
#include "middleware/logging/private_log_file.hpp"

#include <filesystem>

#include "platform/os/private_files.hpp"

namespace vaxo::zorq::log_settings {

spdlog::file_event_handlers PrivateLogFileHandlers() {
    spdlog::file_event_handlers handlers;
    handlers.before_open = [](const spdlog::filename_t& file) {
        const std::filesystem::path folder = std::filesystem::path(file).parent_path();
        // A bare file name has no parent part, so there is no folder to create.
        if (!folder.empty()) platform::createPrivateFolders(folder);
    };
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) { platform::makeFilePrivate(file); };
    return handlers;
}

}  // namespace vaxo::zorq::log_settings
