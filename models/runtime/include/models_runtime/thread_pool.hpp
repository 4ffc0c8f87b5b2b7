#pragma once
// A persistent pool behind the parallel-launch host function. A launch runs the task body once
// for every task id of [0, num_task) on the pool's workers and the calling thread, and returns
// when all have returned: 0, or the first non-zero result of a task.
#include "models_common/kernel_abi.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vaxo::models::runtime {

class ThreadPool {
public:
    // threads counts the calling thread; 0 picks the number of cores the process may run on.
    explicit ThreadPool(int32_t threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int32_t threads() const { return threads_; }
    // num_task 0 means one task per thread. Launches from several threads are serialised.
    int32_t launch(TaskBody body, void* closure, int32_t num_task);

private:
    struct Job {
        TaskBody body = nullptr;
        void* closure = nullptr;
        int32_t num_task = 0;
        uint32_t tag = 0;
    };
    void worker_loop();
    void run_tasks(const Job& job);

    int32_t threads_;
    std::mutex launch_mutex_;  // one launch at a time
    std::mutex job_mutex_;     // guards job_ and stop_
    std::condition_variable job_ready_;
    Job job_;
    bool stop_ = false;
    std::atomic<uint32_t> published_tag_{0};
    std::atomic<uint64_t> next_task_{0};  // job tag in the high half, next task id in the low half
    std::atomic<int32_t> remaining_{0};
    std::atomic<int32_t> result_{0};
    std::vector<std::thread> workers_;
};

}  // namespace vaxo::models::runtime
