/*
 * Keeps tests that run side by side from colliding, and moves work that needs another process or
 * user out of the test process. Names and temporary folders combine the pid with one per-process
 * counter. Outside work runs either in a fork, which reports one bool through its exit status, or
 * in the separate probe program, whose exit code is handed back. The folder and environment
 * helpers undo their change on destruction.
 */
#include "platform_test_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace vaxo::platform::test {
namespace {

int nextSerial() {
    static int serial = 0;
    return ++serial;
}

}  // namespace

std::string uniqueName(const std::string& what) {
    return "platform-test-" + std::to_string(currentProcessId()) + "-" + std::to_string(nextSerial()) + "-" + what;
}

bool holdsInChild(const std::function<bool()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit skips the exit handlers and stream flushes inherited from the test process.
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool holdsAsOtherUser(const std::function<bool()>& body) {
    return holdsInChild([&] {
        // The group goes first: once the user is no longer root, changing the group would be
        // refused.
        return setresgid(kOtherUserId, kOtherUserId, kOtherUserId) == 0 &&
               setresuid(kOtherUserId, kOtherUserId, kOtherUserId) == 0 && body();
    });
}

std::unique_ptr<ChildProcess> startProbe(const std::vector<std::string>& args) {
    return ChildProcess::start(PLATFORM_PROBE_PATH, args);
}

std::optional<int> runProbe(const std::vector<std::string>& args) {
    const auto child = startProbe(args);
    if (!child) {
        return std::nullopt;
    }
    const auto code = child->wait(kProbeTimeout);
    // The second wait collects the killed child; `code` stays empty, so the caller still sees the
    // time-out.
    if (!code) {
        child->kill(SIGKILL);
        child->wait(kProbeTimeout);
    }
    return code;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds guard) {
    const auto end = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TempDir::TempDir() : path_(std::filesystem::temp_directory_path() / uniqueName("dir")) {
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // A variable set to an empty string counts as set and is restored as such.
    if (const char* old = std::getenv(name_.c_str())) {
        old_ = old;
    }
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

}  // namespace vaxo::platform::test
