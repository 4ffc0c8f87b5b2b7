#include "platform/os/installed_file_trust.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vaxo::platform {
namespace {

std::string distrustOf(const std::filesystem::path& shown, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) {
        return shown.string() + " is a symbolic link";
    }
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
        return shown.string() + " belongs to user " + std::to_string(st.st_uid) + ", neither root nor this user";
    }
    // Others may add to root's sticky folders (/tmp) but not rename or remove what is not theirs.
    const bool rootSticky = S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !rootSticky) {
        return shown.string() + " may be written by other users";
    }
    return {};
}

// Opens `name` below `folder` without following a link, and checks what was opened.
int openChecked(int folder, const std::string& name, const std::filesystem::path& shown, bool wantFolder,
                std::string& why) {
    const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC | (wantFolder ? O_DIRECTORY : 0);
    const int fd = openat(folder, name.c_str(), flags);
    if (fd < 0) {
        struct stat st {};
        const int error = errno;
        why = fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)
                  ? shown.string() + " is a symbolic link"
                  : shown.string() + ": " + std::strerror(error);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        why = shown.string() + ": " + std::strerror(errno);
    } else if (why = distrustOf(shown, st); why.empty() && !wantFolder && !S_ISREG(st.st_mode)) {
        why = shown.string() + " is not a file";
    }
    if (!why.empty()) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

InstalledFile InstalledFile::open(const std::filesystem::path& file) {
    if (file.empty() || !file.is_absolute()) {
        return InstalledFile(file, -1, "\"" + file.string() + "\" is not an absolute path");
    }
    // Normal form of an absolute path has no "." or ".." left.
    const std::filesystem::path normal = file.lexically_normal();
    if (!normal.has_filename()) {
        return InstalledFile(file, -1, file.string() + " is not a file");
    }
    std::string why;
    std::filesystem::path shown = normal.root_path();
    int current = openChecked(AT_FDCWD, shown.string(), shown, true, why);
    for (auto part = std::next(normal.begin()); current >= 0 && part != normal.end(); ++part) {
        shown /= *part;
        const bool last = std::next(part) == normal.end();
        const int next = openChecked(current, part->string(), shown, !last, why);
        close(current);
        current = next;
    }
    return current >= 0 ? InstalledFile(normal, current, {}) : InstalledFile(normal, -1, why);
}

InstalledFile::InstalledFile(std::filesystem::path path, int descriptor, std::string distrust)
    : path_(std::move(path)), descriptor_(descriptor), distrust_(std::move(distrust)) {}

InstalledFile::InstalledFile(InstalledFile&& other) noexcept
    : path_(std::move(other.path_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      distrust_(std::move(other.distrust_)) {}

InstalledFile& InstalledFile::operator=(InstalledFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) close(descriptor_);
        path_ = std::move(other.path_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        distrust_ = std::move(other.distrust_);
    }
    return *this;
}

InstalledFile::~InstalledFile() {
    if (descriptor_ >= 0) close(descriptor_);
}

std::string InstalledFile::descriptorPath() const { return "/proc/self/fd/" + std::to_string(descriptor_); }

}  // namespace vaxo::platform
