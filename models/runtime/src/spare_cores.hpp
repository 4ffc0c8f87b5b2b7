#pragma once
// How many of the cores this process may run on are free for it: the idle share of those cores
// plus what the process itself used, over the last interval, from the kernel's per-core counters.
// Where those cannot be read, every usable core counts as free.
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
        double idle_seconds = 0;   // summed over the usable cores
        double own_cpu_seconds = 0;
    };
    bool take(Sample& sample) const;

    int32_t usable_;
    std::vector<int32_t> cores_;  // the cores of the affinity, as the counters number them
    bool readable_ = false;
    Sample last_;
    int32_t spare_;
};

}  // namespace vaxo::models::runtime
