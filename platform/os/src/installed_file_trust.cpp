#include "platform/os/installed_file_trust.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace vaxo::platform {
namespace {

// The kernel's own bound on the links one lookup follows.
constexpr int kMaxLinksFollowed = 40;

bool othersMayWrite(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Others may add to root's sticky folders (/tmp) but not rename or remove what is not theirs.
bool rootSticky(const struct stat& st) { return S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0; }

bool trustedOwner(uid_t owner) { return owner == 0 || owner == geteuid(); }

std::string distrustOf(const std::filesystem::path& shown, const struct stat& st) {
    if (!trustedOwner(st.st_uid)) {
        return shown.string() + " belongs to user " + std::to_string(st.st_uid) + ", neither root nor this user";
    }
    if (othersMayWrite(st) && !rootSticky(st)) {
        return shown.string() + " may be written by other users";
    }
    return {};
}

// The names of `path` in order; "." is dropped, ".." is left for the walk, which knows where
// a link has led.
void prependNames(std::deque<std::string>& pending, const std::string& path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.push_back(std::move(name));
        start = end + 1;
    }
    pending.insert(pending.begin(), names.begin(), names.end());
}

// A checked, open folder on the way.
struct Folder {
    int descriptor;
    std::filesystem::path shown;
    bool shared;  // root's sticky folder that others may write to
};

// Walks `file` from / as the kernel would, but opens every name itself so that each folder,
// the file, and every folder a link leads through, is checked as it is opened. Only the
// descriptors opened here are used, so nothing is looked up by name twice.
class Walk {
public:
    explicit Walk(const std::filesystem::path& file) : file_(file) {}
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() {
        for (const Folder& f : folders_) close(f.descriptor);
    }

    // The opened file (O_PATH), or -1 with `why` set.
    int run(std::string& why) {
        if (!openRoot()) return fail(why);
        std::deque<std::string> pending;
        prependNames(pending, file_.string());
        while (!pending.empty()) {
            const std::string name = std::move(pending.front());
            pending.pop_front();
            if (name == "..") {
                // Every folder below / on the stack was checked already; / is its own parent.
                if (folders_.size() > 1) {
                    close(folders_.back().descriptor);
                    folders_.pop_back();
                }
                continue;
            }
            const std::filesystem::path shown = folders_.back().shown / name;
            const int fd = openat(folders_.back().descriptor, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                why_ = shown.string() + ": " + std::strerror(errno);
                return fail(why);
            }
            struct stat st {};
            if (fstat(fd, &st) != 0) {
                why_ = shown.string() + ": " + std::strerror(errno);
            } else if (S_ISLNK(st.st_mode)) {
                follow(fd, st, shown, pending);
                close(fd);
                if (!why_.empty()) return fail(why);
                continue;
            } else if (why_ = distrustOf(shown, st); why_.empty()) {
                if (pending.empty()) {
                    if (S_ISREG(st.st_mode)) return fd;
                    why_ = shown.string() + " is not a file";
                } else if (!S_ISDIR(st.st_mode)) {
                    why_ = shown.string() + " is not a folder";
                } else {
                    folders_.push_back({fd, shown, othersMayWrite(st)});
                    continue;
                }
            }
            close(fd);
            return fail(why);
        }
        // Only ".." or a link to a folder can end the walk on a folder.
        why_ = folders_.back().shown.string() + " is not a file";
        return fail(why);
    }

private:
    bool openRoot() {
        const int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
            why_ = std::string("/: ") + std::strerror(errno);
            if (fd >= 0) close(fd);
            return false;
        }
        folders_.push_back({fd, "/", othersMayWrite(st)});
        why_ = distrustOf("/", st);
        return why_.empty();
    }

    // Puts the link's target in front of the names still to walk. The link itself was made by
    // whoever could write its folder, which is checked; what it names is checked as it is walked.
    void follow(int link, const struct stat& st, const std::filesystem::path& shown, std::deque<std::string>& pending) {
        if (++linksFollowed_ > kMaxLinksFollowed) {
            why_ = file_.string() + ": more than " + std::to_string(kMaxLinksFollowed) +
                   " symbolic links on the way, a loop of links?";
            throughLink_.clear();  // the last of many says nothing
            return;
        }
        // In a folder others may add to, only a link of this user or root is followed, as the
        // kernel's protected links are: anyone else's could point anywhere.
        if (folders_.back().shared && !trustedOwner(st.st_uid)) {
            why_ = shown.string() + " is a link of user " + std::to_string(st.st_uid) + " in a folder others may write to";
            return;
        }
        char target[PATH_MAX];
        const ssize_t length = readlinkat(link, "", target, sizeof target);
        if (length < 0 || length == static_cast<ssize_t>(sizeof target)) {
            why_ = shown.string() + ": " + (length < 0 ? std::strerror(errno) : "link target too long");
            return;
        }
        const std::string to(target, static_cast<std::size_t>(length));
        if (!to.empty() && to.front() == '/') {
            while (folders_.size() > 1) {
                close(folders_.back().descriptor);
                folders_.pop_back();
            }
        }
        prependNames(pending, to);
        throughLink_ = shown;
    }

    int fail(std::string& why) {
        why = why_;
        if (!throughLink_.empty()) why += " (reached through the link " + throughLink_.string() + ")";
        return -1;
    }

    std::filesystem::path file_;
    std::vector<Folder> folders_;
    std::filesystem::path throughLink_;
    int linksFollowed_ = 0;
    std::string why_;
};

}  // namespace

InstalledFile InstalledFile::open(const std::filesystem::path& file) {
    if (file.empty() || !file.is_absolute()) {
        return InstalledFile(file, -1, "\"" + file.string() + "\" is not an absolute path");
    }
    if (!file.has_filename()) {
        return InstalledFile(file, -1, file.string() + " is not a file");
    }
    std::string why;
    const int descriptor = Walk(file).run(why);
    return InstalledFile(file, descriptor, std::move(why));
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
