#pragma once
// Process list and process start. Children are started from an argv vector (no shell) and
// reaped, so none is left a zombie.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vaxo::platform {

class InstalledFile;

struct ProcessInfo {
    int pid = 0;
    std::string name;                  // executable base name, e.g. "trackd"
    std::vector<std::string> arguments;  // full argv, arguments[0] included
};

std::vector<ProcessInfo> listProcesses();
std::optional<ProcessInfo> processInfo(int pid);  // nullopt when there is no such process
int currentProcessId();
int currentThreadId();  // kernel thread id
std::string currentProcessName();
bool processAlive(int pid);  // false for ended (zombie) processes too

class ChildProcess {
public:
    // Starts `path` with argv = {path-or-argv0, args...}. Null on failure.
    static std::unique_ptr<ChildProcess> start(const std::string& path,
                                               const std::vector<std::string>& args);
    // Starts the opened, checked file itself with argv = {its path, args...}: a file put at that
    // path since it was checked is not run. Null on failure or when the file is not trusted.
    static std::unique_ptr<ChildProcess> start(const InstalledFile& program, const std::vector<std::string>& args);
    // Starts without keeping a handle: the child is reaped by a background reaper.
    static bool startDetached(const std::string& path, const std::vector<std::string>& args);
    virtual ~ChildProcess() = default;  // does not kill; the child is reaped when it ends
    virtual int pid() const = 0;
    // Exit status once ended (signal deaths give 128 + signal), nullopt on time-out.
    virtual std::optional<int> wait(std::chrono::milliseconds timeout) = 0;
    virtual void kill(int signal) = 0;
};

}  // namespace vaxo::platform
