/*
 * Starts children either from a path with posix_spawn or from an open descriptor with fork and
 * execveat, then wraps pid and pidfd in a handle. Both routes end in adopted(), which opens the
 * pidfd that waiting and signalling go through. A handle that has seen its child end keeps the
 * exit code; one destroyed earlier passes pid and pidfd to ChildReaper, which then does the
 * reaping. The start functions therefore create the reaper before they make a handle.
 */
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "child_reaper.hpp"
#include "platform/os/installed_file_trust.hpp"
#include "platform/os/process.hpp"

extern char** environ;

namespace vaxo::platform {
namespace {

int pidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Death by signal 9 gives 128 + 9 = 137; a normal exit gives its own status.
int exitCode(int status) { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }

class SpawnedChild final : public ChildProcess {
public:
    SpawnedChild(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

    ~SpawnedChild() override {
        // A stored exit code means waitpid has already reaped the child, so only the descriptor is
        // left to release. Otherwise the reaper takes over both the descriptor and the duty to
        // reap.
        if (exitCode_) {
            close(pidfd_);
        } else {
            posix::ChildReaper::adopt(pid_, pidfd_);
        }
    }

    int pid() const override { return pid_; }

    // Polls the pidfd, which becomes readable when the child ends, then reaps without blocking.
    // The code is kept because a child can be reaped only once; later calls return it without
    // touching the pid.
    std::optional<int> wait(std::chrono::milliseconds timeout) override {
        if (exitCode_) {
            return exitCode_;
        }
        pollfd fd{pidfd_, POLLIN, 0};
        // poll takes an int: a negative timeout becomes 0, a plain check, and one above INT_MAX is
        // cut to it.
        const auto ms = static_cast<int>(std::clamp<long long>(timeout.count(), 0, INT_MAX));
        int ready;
        do {
            ready = poll(&fd, 1, ms);
        } while (ready < 0 && errno == EINTR);
        int status = 0;
        if (ready > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            exitCode_ = exitCode(status);
        }
        return exitCode_;
    }

    void kill(int signal) override {
        // Through the pidfd, so a recycled pid is never hit.
        if (!exitCode_) {
            syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0);
        }
    }

private:
    pid_t pid_;
    int pidfd_;
    std::optional<int> exitCode_;
};

// The pointers borrow the strings of `argv0` and `args`, so both must stay alive and unchanged
// until the child has been started. The null entry ends the list, as exec requires.
std::vector<char*> argumentVector(const std::string& argv0, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(argv0.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

std::unique_ptr<SpawnedChild> adopted(pid_t pid) {
    const int pidfd = pidfdOpen(pid);
    // Without a pidfd no handle can be made, so the child is killed and reaped here: a null result
    // leaves neither a running child nor a zombie.
    if (pidfd < 0) {
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return nullptr;
    }
    return std::make_unique<SpawnedChild>(pid, pidfd);
}

std::unique_ptr<SpawnedChild> spawn(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv = argumentVector(path, args);

    // The child starts with no blocked signals and default dispositions, whatever this
    // process's threads have set up.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        return nullptr;
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        return nullptr;
    }
    return adopted(pid);
}

// posix_spawn only takes a path; this runs a descriptor with the same argv and signal set-up.
// The child does only async-signal-safe work, and reports a failed exec through a pipe that
// the exec closes.
std::unique_ptr<SpawnedChild> spawnDescriptor(int program, const std::string& argv0,
                                              const std::vector<std::string>& args) {
    std::vector<char*> argv = argumentVector(argv0, args);
    int report[2];
    // Close-on-exec lets the parent tell the outcomes apart: a successful exec closes the child's
    // write end and the read gives 0 bytes, a failed one sends errno first.
    if (pipe2(report, O_CLOEXEC) != 0) {
        return nullptr;
    }
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    // No handler of this process runs in the child between fork and exec.
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = fork();
    if (pid == 0) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        // Handlers are reset while signals are still blocked; unblocking first could run an
        // inherited handler in the child.
        for (int sig = 1; sig < NSIG; ++sig) {
            sigaction(sig, &byDefault, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        syscall(SYS_execveat, program, "", argv.data(), environ, AT_EMPTY_PATH);
        // Reached only when the exec failed, since a successful one does not return.
        const int error = errno;
        [[maybe_unused]] const ssize_t written = write(report[1], &error, sizeof error);
        // _exit skips the exit handlers and stdio flushing that the child copied from this
        // process.
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // The parent's own write end has to go before the read, or end-of-file would never arrive.
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return nullptr;
    }
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got != 0) {
        waitpid(pid, nullptr, 0);
        return nullptr;
    }
    return adopted(pid);
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& path, const std::vector<std::string>& args) {
    posix::ChildReaper::instance();  // exists before any handle, so it outlives them at exit
    return spawn(path, args);
}

std::unique_ptr<ChildProcess> ChildProcess::start(const InstalledFile& program, const std::vector<std::string>& args) {
    if (!program.trusted()) {
        return nullptr;
    }
    posix::ChildReaper::instance();
    return spawnDescriptor(program.descriptor(), program.path().string(), args);
}

bool ChildProcess::startDetached(const std::string& path, const std::vector<std::string>& args) {
    // The temporary handle dies at the end of this expression, and its destructor passes the child
    // to the reaper.
    return start(path, args) != nullptr;
}

}  // namespace vaxo::platform
