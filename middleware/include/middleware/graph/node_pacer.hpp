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
    // One step of a node; returns its pace: the time from the start of the step to the start of
    // the next. Steps stay on that pace however late a wake-up comes, so that what a reader
    // finds is never older than the pace and the wake-up's delay.
    using Step = std::function<std::chrono::nanoseconds()>;
    // A pace that waits for the next wake() however long it takes.
    static constexpr std::chrono::nanoseconds kUntilWoken = std::chrono::nanoseconds::max();

    NodePacer() = default;
    ~NodePacer();
    NodePacer(const NodePacer&) = delete;
    NodePacer& operator=(const NodePacer&) = delete;

    // The first step of `key` runs at once. The thread starts with the first node.
    void add(const void* key, Step step);
    // Returns once no step of `key` runs and none will.
    void remove(const void* key);
    // The next step of `key` runs at once, also when a step of it is running now. The step is
    // one more: the node keeps its pace, and so stays due together with the nodes it shares
    // wake-ups with.
    void wake(const void* key);

private:
    struct Paced {
        const void* key;
        Step step;
        std::uint64_t dueNs = 0;
        bool woken = false;
        bool leaving = false;  // no new step starts: remove() waits for the running one
        // Set by a step of the current pass, applied once the pass has ended.
        std::int64_t pendingPaceNs = -1;
    };
    void run();
    // After a step: the next due time on the node's pace.
    static void scheduleNext(Paced& paced, std::uint64_t passStartNs);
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
