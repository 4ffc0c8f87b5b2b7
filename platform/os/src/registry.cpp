#include "platform/os/registry.hpp"

#include "platform/os/whole_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace vaxo::platform {
namespace {

// The file is "[key]" section lines followed by "value=data" lines; ';' and '#' start comments.
// Names compare without regard to ASCII case, as registry names do.
constexpr const char* kDefaultRegistryFile = "/etc/orvane/registry.ini";
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

// The key of a section line, or nullopt for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
    const std::string_view t = trimmed(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') {
        return std::nullopt;
    }
    return t.substr(1, t.size() - 2);
}

bool isComment(std::string_view line) {
    const std::string_view t = trimmed(line);
    return t.empty() || t.front() == ';' || t.front() == '#';
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

struct Location {
    std::size_t section = kNone;     // index of the "[key]" line
    std::size_t sectionEnd = kNone;  // index after the section's last line
    std::size_t entry = kNone;       // index of the "value=" line
};

Location locate(const std::vector<std::string>& lines, const std::string& key, const std::string& value) {
    Location at;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines[i])) {
            if (at.section != kNone) {
                at.sectionEnd = i;
                return at;
            }
            if (sameName(*name, key)) {
                at.section = i;
            }
        } else if (at.section != kNone && at.entry == kNone && !isComment(lines[i])) {
            const auto eq = lines[i].find('=');
            if (eq != std::string::npos && sameName(std::string_view(lines[i]).substr(0, eq), value)) {
                at.entry = i;
            }
        }
    }
    if (at.section != kNone) {
        at.sectionEnd = lines.size();
    }
    return at;
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Names the file format cannot hold are refused rather than written in a way that reads back
// differently.
bool storable(const std::string& key, const std::string& value, const std::string& data) {
    if (key.empty() || hasLineBreak(key) || hasLineBreak(value) || hasLineBreak(data) || trimmed(key) != key) {
        return false;
    }
    if (value.find('=') != std::string::npos) {
        return false;
    }
    const std::string entry = value + "=" + data;
    return !sectionName(entry) && !isComment(entry);
}

bool replaceRegistryFile(const std::string& path, const std::string& text) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
    }
    // Machine-wide: every user's runtime reads it.
    return replaceFile(path, text, FileReaders::Everyone);
}

// Holds an exclusive flock on the key file, so that writers from several processes read,
// change and replace the file one at a time. A writer replaces the file by rename, so a lock
// won on a file that was replaced meanwhile guards nothing: it is dropped and taken again on
// the file that now stands at the path.
class KeyFileLock {
public:
    explicit KeyFileLock(const std::string& path) {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (!folder.empty()) {
            std::filesystem::create_directories(folder, ec);
        }
        for (;;) {
            fd_ = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd_ < 0) {
                return;
            }
            int locked;
            while ((locked = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
            }
            struct stat held {}, current {};
            if (locked == 0 && fstat(fd_, &held) == 0 && stat(path.c_str(), &current) == 0 &&
                held.st_dev == current.st_dev && held.st_ino == current.st_ino) {
                return;
            }
            close(fd_);
            fd_ = -1;
            if (locked != 0) {
                return;
            }
        }
    }
    ~KeyFileLock() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    KeyFileLock(const KeyFileLock&) = delete;
    KeyFileLock& operator=(const KeyFileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

std::string registryFilePath() {
    const char* path = std::getenv("ORVANE_REGISTRY_FILE");
    return path != nullptr && *path != '\0' ? path : kDefaultRegistryFile;
}

std::optional<std::string> readRegistryString(const std::string& key, const std::string& value) {
    const std::vector<std::string> lines = readLines(registryFilePath());
    const Location at = locate(lines, key, value);
    if (at.entry == kNone) {
        return std::nullopt;
    }
    return lines[at.entry].substr(lines[at.entry].find('=') + 1);
}

bool writeRegistryString(const std::string& key, const std::string& value, const std::string& data) {
    if (!storable(key, value, data)) {
        return false;
    }
    const std::string path = registryFilePath();
    const KeyFileLock lock(path);
    if (!lock.held()) {
        return false;
    }
    std::vector<std::string> lines = readLines(path);
    const Location at = locate(lines, key, value);
    const std::string entry = value + "=" + data;
    if (at.entry != kNone) {
        // The stored spelling of the value name stays.
        lines[at.entry] = lines[at.entry].substr(0, lines[at.entry].find('=') + 1) + data;
    } else if (at.section != kNone) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at.sectionEnd), entry);
    } else {
        lines.push_back("[" + key + "]");
        lines.push_back(entry);
    }
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return replaceRegistryFile(path, text);
}

}  // namespace vaxo::platform
