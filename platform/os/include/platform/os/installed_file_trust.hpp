#pragma once
// Programs and libraries of the installation, opened only when nobody but root and this user
// could have put them there. The folders are checked as they are opened, each through the one
// checked before it, and the file is then run or loaded from the opened descriptor: what was
// checked is what runs, even when a folder on the way is swapped afterwards.
#include <filesystem>
#include <string>

namespace vaxo::platform {

class InstalledFile {
public:
    // `file` ("<install>/bin/trackd", "<install>/lib/libpanelscan.so") is opened when every
    // folder from / down to it is owned by root or by this process's user and writable by
    // nobody else, and the same holds for the file. A root-owned sticky folder such as /tmp
    // may be passed through: its other users can neither rename nor remove what is not theirs.
    // Symbolic links are followed (at most 40 on the way), and every folder a link leads
    // through is checked the same way; a path that is not absolute is refused.
    static InstalledFile open(const std::filesystem::path& file);

    InstalledFile(InstalledFile&& other) noexcept;
    InstalledFile& operator=(InstalledFile&& other) noexcept;
    InstalledFile(const InstalledFile&) = delete;
    InstalledFile& operator=(const InstalledFile&) = delete;
    ~InstalledFile();

    bool trusted() const { return descriptor_ >= 0; }
    // Why the file is not trusted, to be logged; empty when it is.
    const std::string& distrust() const { return distrust_; }
    // The checked file (an O_PATH descriptor), -1 when refused.
    int descriptor() const { return descriptor_; }
    // The path as it was asked for.
    const std::filesystem::path& path() const { return path_; }
    // "/proc/self/fd/N": a name of the opened file itself, for loaders that only take names.
    std::string descriptorPath() const;

private:
    InstalledFile(std::filesystem::path path, int descriptor, std::string distrust);

    std::filesystem::path path_;
    int descriptor_ = -1;
    std::string distrust_;
};

}  // namespace vaxo::platform
