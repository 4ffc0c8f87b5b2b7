#pragma once
// Busy processes that compete for the cores while a benchmark runs, as games and renderers do
// beside the tracker: each spins without pause until the load ends, and gives up by itself after
// a minute, so that a benchmark killed midway leaves no load behind on a shared machine.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace bench_support {

class CompetingLoad {
public:
    explicit CompetingLoad(int processes) {
        for (int i = 0; i < processes; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::alarm(60);
                for (unsigned spin = 0;; ++spin) {
                    asm volatile("" : "+r"(spin));
                }
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~CompetingLoad() {
        for (pid_t child : children_) ::kill(child, SIGKILL);
        for (pid_t child : children_) ::waitpid(child, nullptr, 0);
    }
    CompetingLoad(const CompetingLoad&) = delete;
    CompetingLoad& operator=(const CompetingLoad&) = delete;

private:
    std::vector<pid_t> children_;
};

}  // namespace bench_support
