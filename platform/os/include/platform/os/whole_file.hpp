#pragma once
// Writing a file that must survive a failed or interrupted save: the bytes go to a temporary
// file beside it, are flushed to disk, and replace the file in one rename. A reader sees the
// old contents or the new, never a cut file; a failed save leaves the old file as it was.
#include <filesystem>
#include <string_view>

namespace vaxo::platform {

enum class FileReaders {
    OwnerOnly,  // 0600: what holds a user's data
    Everyone,   // 0644: machine-wide files every user reads
};

// False (and the earlier file untouched) when any step fails. The folder must exist.
bool replaceFile(const std::filesystem::path& path, std::string_view bytes,
                 FileReaders readers = FileReaders::OwnerOnly);

}  // namespace vaxo::platform
