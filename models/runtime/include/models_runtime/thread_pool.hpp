#pragma once
// A persistent pool behind the parallel-launch host function. A launch runs the task body once
// for every task id of [0, num_task) on the pool's workers and the calling thread, and returns
// when all have returned: 0, or the first non-zero result of a task.
//
// A launch that leaves the task count to the pool is split only as far as its work pays for the
// wake-ups: the first runs of each task body go on the calling thread alone and are timed, and
// later runs get one task per grain of that time, never more than the cores that are free for
// this process. Split runs are timed too, and a body whose split runs take no less time than its
// runs alone goes on alone, with a run of the other kind now and then (ever more rarely while the
// choice holds) to notice when the machine changes. Workers spin a few microseconds after a launch, then sleep.
#include "models_common/kernel_abi.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vaxo::models::runtime {

class SpareCores;

class ThreadPool {
public:
    enum class Split {
        ByWork,       // as the work and the free cores justify (above)
        EveryLaunch,  // always one task per thread: for tests of the task bodies' ranges
    };

    // threads counts the calling thread; 0 picks the number of cores the process may run on.
    explicit ThreadPool(int32_t threads = 0, Split split = Split::ByWork);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int32_t threads() const { return threads_; }
    // num_task 0 leaves the count to the pool. A launch made while another one runs (from another
    // thread) runs on its calling thread alone, as one task: the cores are already taken.
    int32_t launch(TaskBody body, void* closure, int32_t num_task);

private:
    // Runs of a body before the first run of the kind not chosen.
    static constexpr int32_t kFirstProbe = 8;
    // Smoothed wall times of a task body's runs, alone and split (0: not run that way yet).
    struct Timing {
        int32_t serial_runs = 0;
        double serial_ns = 0;
        double split_ns = 0;
        int32_t since_probe = 0;  // runs since the last of the kind not chosen
        int32_t probe_every = kFirstProbe;
        bool split_pays() const;
    };
    void worker_loop();
    // Takes task ids of the current launch until none is left.
    void run_tasks();
    int32_t run_timed_alone(TaskBody body, void* closure, Timing& timing);
    int32_t run_timed_split(TaskBody body, void* closure, int32_t num_task, Timing& timing);
    int32_t run_parallel(TaskBody body, void* closure, int32_t num_task);

    int32_t threads_;
    Split split_;
    std::mutex launch_mutex_;
    std::unordered_map<TaskBody, Timing> timings_;  // under launch_mutex_
    std::unique_ptr<SpareCores> spare_cores_;       // under launch_mutex_

    // The launch being run: body and closure are written before `claim_` publishes it and read
    // only by a thread that has claimed one of its tasks, which holds the launch open.
    TaskBody body_ = nullptr;
    void* closure_ = nullptr;
    // Tag (24 bits) | task count (20 bits) | next task id (20 bits).
    std::atomic<uint64_t> claim_{0};
    std::atomic<int32_t> done_{0};
    std::atomic<int32_t> result_{0};
    std::atomic<uint32_t> launches_{0};
    std::atomic<bool> stop_{false};
    // Sleeping, after the spin: workers until `launches_` moves, the caller until `done_` is full.
    // Each side announces its sleep before it checks, so the other's change is never missed.
    std::mutex sleep_mutex_;
    std::condition_variable launch_ready_;
    std::condition_variable all_done_;
    std::atomic<int32_t> sleepers_{0};
    std::atomic<bool> caller_sleeps_{false};
    std::vector<std::thread> workers_;
};

}  // namespace vaxo::models::runtime
