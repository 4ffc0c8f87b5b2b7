#pragma once
// How many of the cores this process may run on are free for it, over the last interval: the idle
// share of those cores, from the kernel's per-core counters, plus what the process itself ran, as
// far as its threads ran without waiting for a core (on a crowded machine they mostly wait, and
// more workers would only wait more). Where the counters cannot be read, every core counts.
#include <chrono>
#include <cstdint>
#include <vector>

namespace vaxo::models::runtime {

class SpareCores {
public:
    explicit SpareCores(int32_t usable);

    // Between 1 and `usable`; measured anew when the last measurement is older than the interval.
    int32_t current();

private:
    struct Sample {
        std::chrono::steady_clock::time_point at;
        double idle_seconds = 0;  // summed over the usable cores
        double own_run_seconds = 0;    // the process's threads: running
        double own_queued_seconds = 0;  // and runnable, waiting for a core
    };
    bool take(Sample& sample) const;

    int32_t usable_;
    std::vector<int32_t> cores_;  // the cores of the affinity, as the counters number them
    bool readable_ = false;
    Sample last_;
    int32_t spare_;
};

}  // namespace vaxo::models::runtime
