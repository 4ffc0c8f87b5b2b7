#pragma once
// Reaps children whose handle is gone, so none is left a zombie.
#include <sys/types.h>

#include <mutex>
#include <thread>
#include <vector>

namespace vaxo::platform::posix {

class ChildReaper {
public:
    // The process-wide reaper; its thread is stopped and joined at exit.
    static ChildReaper& instance();
    // Takes `pidfd` (a pidfd of child `pid`); after exit, or once the reaper is gone, the
    // descriptor is only closed.
    static void adopt(pid_t pid, int pidfd);

    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;
    ~ChildReaper();

private:
    struct Orphan {
        pid_t pid;
        int pidfd;
    };
    ChildReaper();
    void add(pid_t pid, int pidfd);
    void run();
    void wake();

    std::mutex mutex_;
    std::vector<Orphan> orphans_;
    bool stopping_ = false;
    int wakeFd_;
    std::thread thread_;
};

}  // namespace vaxo::platform::posix
