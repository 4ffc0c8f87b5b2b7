#include "platform/os/user_folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace vaxo::platform {
namespace {

constexpr mode_t kRuntimeDirectoryMode = 0700;

// Relative values are ignored, as the XDG base-directory rules say.
std::filesystem::path absoluteFromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

std::filesystem::path homeDirectory() {
    if (auto home = absoluteFromEnvironment("HOME"); !home.empty()) {
        return home;
    }
    const passwd* pw = getpwuid(geteuid());
    return pw != nullptr && pw->pw_dir != nullptr ? std::filesystem::path(pw->pw_dir) : std::filesystem::path("/");
}

// Sockets in a folder that another user owns or may write to could be swapped under us.
bool ownedAndPrivate(const std::filesystem::path& dir) {
    struct stat st {};
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 07777) == kRuntimeDirectoryMode;
}

}  // namespace

std::filesystem::path localAppData() {
    if (auto data = absoluteFromEnvironment("XDG_DATA_HOME"); !data.empty()) {
        return data;
    }
    return homeDirectory() / ".local" / "share";
}

std::filesystem::path userRuntimeDirectory() {
    const std::filesystem::path base = absoluteFromEnvironment("XDG_RUNTIME_DIR");
    const std::filesystem::path dir =
        base.empty() ? std::filesystem::path("/tmp/orvane-" + std::to_string(geteuid())) : base / "orvane";
    if (mkdir(dir.c_str(), kRuntimeDirectoryMode) == 0) {
        chmod(dir.c_str(), kRuntimeDirectoryMode);  // the umask may have taken bits off
    } else if (errno != EEXIST) {
        return {};
    }
    return ownedAndPrivate(dir) ? dir : std::filesystem::path();
}

}  // namespace vaxo::platform
