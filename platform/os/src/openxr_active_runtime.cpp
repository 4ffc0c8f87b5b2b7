/*
 * Points the machine's OpenXR active runtime entry at a given manifest by way of a symbolic link.
 * The write first makes sure of the folder and the right to write there, then stages a link and
 * renames it into place. Failures are split into lack of access and all others, with the reason
 * put in the error string if the caller passed one.
 */
#include "platform/os/openxr_active_runtime.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vaxo::platform {
namespace fs = std::filesystem;

fs::path machineOpenXrActiveRuntimeFile() {
    std::string folders;
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS"); dirs != nullptr) folders = dirs;
    // "/a:/b" gives "/a". An unset variable, an empty one and ":/b" all leave this empty and so
    // take the default.
    std::string first = folders.substr(0, folders.find(':'));
    if (first.empty()) first = "/etc/xdg";
    return fs::path(first) / "openxr" / "1" / "active_runtime.json";
}

ActiveRuntimeWrite setMachineOpenXrActiveRuntime(const std::string& manifestPath, std::string* error) {
    const fs::path entry = machineOpenXrActiveRuntimeFile();
    const fs::path folder = entry.parent_path();
    auto fail = [error](ActiveRuntimeWrite kind, const std::string& why) {
        if (error != nullptr) *error = why;
        return kind;
    };
    std::error_code code;
    fs::create_directories(folder, code);
    if (code) {
        const bool denied = code == std::errc::permission_denied || code == std::errc::read_only_file_system;
        return fail(denied ? ActiveRuntimeWrite::NoWriteAccess : ActiveRuntimeWrite::Failed,
                    folder.string() + ": " + code.message());
    }
    // create_directories also succeeds on an existing folder that this user cannot write to.
    if (::access(folder.c_str(), W_OK) != 0) {
        return fail(ActiveRuntimeWrite::NoWriteAccess, folder.string() + ": " + std::strerror(errno));
    }
    // A link beside the entry, renamed over it, so the loader never sees a missing entry.
    const fs::path staged = folder / (".active_runtime.json." + std::to_string(::getpid()));
    // A link left by an earlier process with the same pid would make symlink fail with EEXIST.
    fs::remove(staged, code);
    if (::symlink(manifestPath.c_str(), staged.c_str()) != 0) {
        return fail(ActiveRuntimeWrite::Failed, staged.string() + ": " + std::strerror(errno));
    }
    if (::rename(staged.c_str(), entry.c_str()) != 0) {
        // The reason is taken before the clean-up, which may change errno.
        const std::string why = entry.string() + ": " + std::strerror(errno);
        fs::remove(staged, code);
        return fail(ActiveRuntimeWrite::Failed, why);
    }
    return ActiveRuntimeWrite::Written;
}

}  // namespace vaxo::platform
