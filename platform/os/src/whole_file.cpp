/*
 * Replaces a file's contents as a whole: the bytes go to a temporary file, which is synced and
 * then renamed over the target, so a reader finds either the old contents or the new.
 */
#include "platform/os/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace vaxo::platform {
namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // write may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The rename itself reaches the disk only with its folder.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

bool replaceFile(const std::filesystem::path& path, std::string_view bytes, FileReaders readers) {
    // Placed in the target's own folder, since rename cannot cross file systems.
    std::string temp = path.string() + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        return false;
    }
    const mode_t mode = readers == FileReaders::Everyone ? 0644 : 0600;
    // mkstemp creates the file as 0600, so wider access must be granted explicitly. Syncing before
    // the rename keeps a crash from leaving the new name on unwritten data.
    const bool ok = writeAll(fd, bytes) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is released even when writing
    // failed.
    if (close(fd) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    syncFolder(path.parent_path());
    return true;
}

}  // namespace vaxo::platform
