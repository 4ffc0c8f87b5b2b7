#pragma once
// One thread that runs the polled steps of several nodes of a graph, each at its own pace. A
// node whose step never blocks needs no thread of its own: it only waits for its cycle, and
// one wake-up serves every node that is due at that moment, instead of one per node.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace vaxo::zorq::middleware {

class NodePacer {
public:
    // One step of a node; returns the pause before its next step.
    using Step = std::function<std::chrono::nanoseconds()>;

    NodePacer() = default;
    ~NodePacer();
    NodePacer(const NodePacer&) = delete;
    NodePacer& operator=(const NodePacer&) = delete;

    // The first step of `key` runs at once. The thread starts with the first node.
    void add(const void* key, Step step);
    // Returns once no step of `key` runs and none will.
    void remove(const void* key);
    // The next step of `key` runs at once, also when a step of it is running now.
    void wake(const void* key);

private:
    struct Paced {
        const void* key;
        Step step;
        std::uint64_t dueNs = 0;
        bool woken = false;
        bool leaving = false;  // no new step starts: remove() waits for the running one
        // Set by a step of the current pass: every node of a pass is paced from the pass's
        // end, so that nodes of the same cycle stay due together.
        std::int64_t pendingPauseNs = -1;
    };
    void run();
    Paced* find(const void* key);
    // The keys that are due at `nowNs`, or, when none is, the earliest due time.
    std::vector<const void*> dueKeys(std::uint64_t nowNs, std::uint64_t& earliestNs) const;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Paced> paced_;  // a running step keeps its entry in place while others come and go
    const void* running_ = nullptr;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace vaxo::zorq::middleware
