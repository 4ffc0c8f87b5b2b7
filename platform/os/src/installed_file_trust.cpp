#include "platform/os/installed_file_trust.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vaxo::platform {
namespace {

std::string distrustOf(const std::filesystem::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return path.string() + ": " + std::strerror(errno);
    }
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
        return path.string() + " belongs to user " + std::to_string(st.st_uid) + ", neither root nor this user";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return path.string() + " may be written by other users";
    }
    return {};
}

}  // namespace

std::string installedFileDistrust(const std::filesystem::path& file) {
    if (file.empty() || !file.is_absolute()) {
        return "\"" + file.string() + "\" is not an absolute path";
    }
    const std::filesystem::path normal = file.lexically_normal();
    const std::filesystem::path folder = normal.parent_path();
    for (const std::filesystem::path& path : {folder.parent_path(), folder, normal}) {
        if (std::string why = distrustOf(path); !why.empty()) {
            return why;
        }
    }
    return {};
}

}  // namespace vaxo::platform
