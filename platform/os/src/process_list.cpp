/*
 * Lists and describes processes from what /proc shows. A listing picks the numeric folder names
 * and reads each process in turn, so it is no snapshot: a process that ends in between is left
 * out. Unreadable files come back as empty text rather than as errors, and the choice of a
 * process's name and the check that it is alive both build on that.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <limits.h>

#include "platform/os/process.hpp"

namespace vaxo::platform {
namespace {

// Plain reads: a process that ends while it is read makes read() fail, which the standard
// streams would turn into an exception.
std::string readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    char chunk[4096];
    // Reads until the end because files in /proc commonly report a size of 0. An error other than
    // an interrupt ends the loop and keeps the text read so far.
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Each NUL ends a part, so empty arguments in the middle survive and the final NUL adds none:
// "a\0\0b\0" gives "a", "" and "b". A last part without its NUL is kept.
std::vector<std::string> splitOnNul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\0', start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string executableBaseName(int pid) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) {
        return {};
    }
    // readlink writes no terminator, so the length it returned sets the end.
    std::string path(target, static_cast<std::size_t>(n));
    // The kernel adds this suffix once the executable's file has been removed, as when an update
    // replaces it under a running process.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) {
        path.resize(path.size() - kDeleted.size());
    }
    return baseName(path);
}

// Returns 0 for names that are not a pid, such as "self"; callers take only positive results.
int pidFromDirectoryName(const char* name) {
    int pid = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        // Stops before the multiplication can overflow. With a 32-bit int the bound is 214748363,
        // and 214748363 * 10 + 9 = 2147483639 still fits.
        if (*c < '0' || *c > '9' || pid > (INT_MAX - 9) / 10) {
            return 0;
        }
        pid = pid * 10 + (*c - '0');
    }
    return pid;
}

}  // namespace

std::optional<ProcessInfo> processInfo(int pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string comm = readWholeFile(dir + "/comm");
    if (comm.empty()) {
        return std::nullopt;  // gone, or not a process
    }
    if (comm.back() == '\n') {
        comm.pop_back();
    }
    ProcessInfo info;
    info.pid = pid;
    info.arguments = splitOnNul(readWholeFile(dir + "/cmdline"));
    // The executable's own name when we may see it; argv[0] and the kernel's 15-byte name
    // stand in for processes of other users and for kernel threads.
    info.name = executableBaseName(pid);
    if (info.name.empty() && !info.arguments.empty()) {
        info.name = baseName(info.arguments.front());
    }
    if (info.name.empty()) {
        info.name = comm;
    }
    return info;
}

std::vector<ProcessInfo> listProcesses() {
    std::vector<ProcessInfo> processes;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return processes;
    }
    while (const dirent* entry = readdir(proc)) {
        if (const int pid = pidFromDirectoryName(entry->d_name); pid > 0) {
            // The process may have ended since readdir returned its folder.
            if (auto info = processInfo(pid)) {
                processes.push_back(std::move(*info));
            }
        }
    }
    closedir(proc);
    return processes;
}

int currentProcessId() { return static_cast<int>(getpid()); }

int currentThreadId() { return static_cast<int>(gettid()); }

std::string currentProcessName() {
    std::string name = executableBaseName(currentProcessId());
    return name.empty() ? std::string(program_invocation_short_name) : name;
}

bool processAlive(int pid) {
    // Signal 0 only tests for existence, and EPERM means the process exists but may not be
    // signalled. Zero and negative numbers are turned away first because kill() takes them as
    // process groups.
    if (pid <= 0 || (kill(pid, 0) != 0 && errno != EPERM)) {
        return false;
    }
    // A zombie still answers kill(); it has ended all the same.
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself contain spaces and ')', so the last one is sought. In "42
    // (a) b) S 1" the state 'S' stands two places after it.
    const auto paren = stat.rfind(')');
    // Also covers a process that ended after kill(), whose stat text is then empty.
    if (paren == std::string::npos || paren + 2 >= stat.size()) {
        return false;
    }
    const char state = stat[paren + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace vaxo::platform
