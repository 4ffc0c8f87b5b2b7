/*
 * One background thread polls the pidfds of children whose handles are gone and reaps each as it
 * ends. adopt() appends to the list under the mutex and writes to an eventfd, so the sleeping
 * thread rebuilds its poll set with the new child. Destruction uses the same wake-up to stop the
 * thread.
 */
#include "child_reaper.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace vaxo::platform::posix {
namespace {

// Set once the reaper has been destroyed at exit; handles destroyed later only close.
constinit std::atomic<bool> reaperGone{false};

}  // namespace

ChildReaper& ChildReaper::instance() {
    static ChildReaper reaper;
    return reaper;
}

void ChildReaper::adopt(pid_t pid, int pidfd) {
    if (reaperGone.load(std::memory_order_acquire)) {
        close(pidfd);
        return;
    }
    instance().add(pid, pidfd);
}

ChildReaper::ChildReaper() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), thread_([this] { run(); }) {}

ChildReaper::~ChildReaper() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The thread sleeps in poll without a time-out, so it sees the flag only once woken; the
    // descriptors are closed after the join, when it no longer polls them.
    wake();
    thread_.join();
    reaperGone.store(true, std::memory_order_release);
    // Children still running are inherited by init when we exit, which reaps them.
    for (const Orphan& orphan : orphans_) {
        close(orphan.pidfd);
    }
    close(wakeFd_);
}

void ChildReaper::add(pid_t pid, int pidfd) {
    {
        std::lock_guard lock(mutex_);
        orphans_.push_back({pid, pidfd});
    }
    wake();
}

void ChildReaper::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
}

void ChildReaper::run() {
    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            // Slot 0 is the wake-up descriptor. The set is a copy, so poll runs without the mutex
            // and add() is not held up.
            fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
            for (const Orphan& orphan : orphans_) {
                fds.push_back(pollfd{orphan.pidfd, POLLIN, 0});
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            continue;  // EINTR
        }
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            // Reading resets the eventfd's counter; left set, it would make every later poll
            // return at once.
            [[maybe_unused]] const ssize_t n = read(wakeFd_, &count, sizeof count);
        }
        std::lock_guard lock(mutex_);
        std::erase_if(orphans_, [](const Orphan& orphan) {
            int status = 0;
            // Only 0 means still running; the pid or an error both drop the entry.
            if (waitpid(orphan.pid, &status, WNOHANG) == 0) {
                return false;  // still running
            }
            close(orphan.pidfd);
            return true;
        });
    }
}

}  // namespace vaxo::platform::posix
