#include "models_runtime/thread_pool.hpp"

#include <platform/os/usable_cores.hpp>

#include <xmmintrin.h>

namespace vaxo::models::runtime {
namespace {
// Workers poll this many times before they sleep, so that the short stages of one graph run
// follow each other without a wake-up each.
constexpr int kSpinsBeforeSleep = 4000;
}  // namespace

ThreadPool::ThreadPool(int32_t threads) {
    // One worker per core the process may use: workers beyond those only spin against each other.
    if (threads <= 0) threads = platform::usableCoreCount();
    threads_ = threads;
    workers_.reserve(static_cast<size_t>(threads_ - 1));
    for (int32_t i = 1; i < threads_; ++i) workers_.emplace_back([this] { worker_loop(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(job_mutex_);
        stop_ = true;
    }
    job_ready_.notify_all();
    for (auto& w : workers_) w.join();
}

void ThreadPool::run_tasks(const Job& job) {
    ParallelGroupEnv env{nullptr, job.num_task};
    uint64_t v = next_task_.load(std::memory_order_acquire);
    for (;;) {
        if (static_cast<uint32_t>(v >> 32) != job.tag) return;
        const auto id = static_cast<int32_t>(static_cast<uint32_t>(v));
        if (id >= job.num_task) return;
        if (!next_task_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) continue;
        const int32_t rc = job.body(id, &env, job.closure);
        if (rc != 0) {
            int32_t expected = 0;
            result_.compare_exchange_strong(expected, rc);
        }
        remaining_.fetch_sub(1, std::memory_order_acq_rel);
        v = next_task_.load(std::memory_order_acquire);
    }
}

void ThreadPool::worker_loop() {
    uint32_t seen = 0;
    for (;;) {
        bool fresh = false;
        for (int i = 0; i < kSpinsBeforeSleep && !fresh; ++i) {
            fresh = published_tag_.load(std::memory_order_acquire) != seen;
            if (!fresh) _mm_pause();
        }
        Job job;
        {
            std::unique_lock lock(job_mutex_);
            job_ready_.wait(lock, [&] { return stop_ || published_tag_.load() != seen; });
            if (stop_) return;
            job = job_;
        }
        seen = job.tag;
        run_tasks(job);
    }
}

int32_t ThreadPool::launch(TaskBody body, void* closure, int32_t num_task) {
    if (num_task <= 0) num_task = threads_;
    std::lock_guard launch_lock(launch_mutex_);
    Job job;
    {
        std::lock_guard lock(job_mutex_);
        job = Job{body, closure, num_task, job_.tag + 1};
        job_ = job;
        remaining_.store(num_task, std::memory_order_relaxed);
        result_.store(0, std::memory_order_relaxed);
        next_task_.store(uint64_t{job.tag} << 32, std::memory_order_release);
        published_tag_.store(job.tag, std::memory_order_release);
    }
    job_ready_.notify_all();
    run_tasks(job);
    while (remaining_.load(std::memory_order_acquire) != 0) {
        _mm_pause();
        std::this_thread::yield();
    }
    return result_.load(std::memory_order_acquire);
}

}  // namespace vaxo::models::runtime
