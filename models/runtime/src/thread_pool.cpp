#include "models_runtime/thread_pool.hpp"

#include "spare_cores.hpp"

#include <platform/os/usable_cores.hpp>

#include <xmmintrin.h>

#include <algorithm>
#include <chrono>

namespace vaxo::models::runtime {
namespace {

using Clock = std::chrono::steady_clock;

// After a launch, workers poll this long for the next one before they sleep: the stages of one
// kernel follow each other within it, while a frame's gaps are far longer.
constexpr std::chrono::nanoseconds kSpin{8'000};
// Work of one task: waking a sleeping worker costs some ten microseconds, more on a busy machine,
// so a task must be worth several of those.
constexpr int64_t kGrainNs = 50'000;
// Runs of a task body on the calling thread alone that are timed before it is split.
constexpr int32_t kTimedRuns = 2;
// A split must save this share of the time alone to be kept: below it, the wake-ups and a worker
// that waits for a core (on a busy machine) eat what the split saves.
constexpr double kSplitMustTake = 0.95;
// Now and then a run of the kind not chosen, so that the choice follows the machine's load: after
// kFirstProbe runs, and twice as many runs later each time the look leaves the choice as it was
// (a losing split's wake-ups cost the frame it lands in), up to kLastProbe. A look that changes
// the choice starts again from kFirstProbe. Each time weighs half, so that one look can tell.
constexpr int32_t kLastProbe = 512;
constexpr double kNewWeight = 0.5;
// One preempted run must not swing the choice: a time counts at most this many times the estimate.
constexpr double kOutlierCap = 4.0;

constexpr int kIdBits = 20;
constexpr uint64_t kIdMask = (uint64_t{1} << kIdBits) - 1;
constexpr int32_t kMaxTasks = static_cast<int32_t>(kIdMask);

uint64_t claim_word(uint32_t tag, int32_t count) {
    return (uint64_t{tag & 0xffffffu} << (2 * kIdBits)) | (static_cast<uint64_t>(count) << kIdBits);
}
int32_t count_of(uint64_t word) { return static_cast<int32_t>((word >> kIdBits) & kIdMask); }
int32_t id_of(uint64_t word) { return static_cast<int32_t>(word & kIdMask); }

// Every task id in turn on the calling thread.
int32_t run_inline(TaskBody body, void* closure, int32_t count) {
    ParallelGroupEnv env{nullptr, count};
    int32_t result = 0;
    for (int32_t id = 0; id < count; ++id) {
        const int32_t rc = body(id, &env, closure);
        if (rc != 0 && result == 0) result = rc;
    }
    return result;
}

// Polls `done` for kSpin; true once it holds.
template <class Done>
bool spin_until(Done done) {
    const Clock::time_point end = Clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (done()) return true;
            _mm_pause();
        }
        if (Clock::now() >= end) return done();
    }
}

int64_t nanoseconds_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

void smooth_into(double& estimate, int64_t sample_ns) {
    const double sample = static_cast<double>(sample_ns);
    estimate = estimate == 0 ? sample : estimate + kNewWeight * (std::min(sample, kOutlierCap * estimate) - estimate);
}

}  // namespace

ThreadPool::ThreadPool(int32_t threads, Split split)
    : threads_(threads > 0 ? threads : platform::usableCoreCount()), split_(split) {
    spare_cores_ = std::make_unique<SpareCores>(threads_);
    workers_.reserve(static_cast<size_t>(threads_ - 1));
    for (int32_t i = 1; i < threads_; ++i) workers_.emplace_back([this] { worker_loop(); });
}

ThreadPool::~ThreadPool() {
    stop_.store(true);
    launches_.fetch_add(1);
    {
        std::lock_guard lock(sleep_mutex_);
    }
    launch_ready_.notify_all();
    for (auto& w : workers_) w.join();
}

void ThreadPool::run_tasks() {
    uint64_t v = claim_.load(std::memory_order_acquire);
    for (;;) {
        const int32_t count = count_of(v);
        const int32_t id = id_of(v);
        if (id >= count) return;
        if (!claim_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
        // The claimed task keeps the launch open, so body_ and closure_ are this launch's.
        ParallelGroupEnv env{nullptr, count};
        const int32_t rc = body_(id, &env, closure_);
        if (rc != 0) {
            int32_t expected = 0;
            result_.compare_exchange_strong(expected, rc);
        }
        if (done_.fetch_add(1) + 1 == count && caller_sleeps_.load()) {
            std::lock_guard lock(sleep_mutex_);
            all_done_.notify_one();
        }
        v = claim_.load(std::memory_order_acquire);
    }
}

void ThreadPool::worker_loop() {
    uint32_t seen = 0;  // the count at construction: a worker that starts late still sees what came since
    for (;;) {
        if (!spin_until([&] { return launches_.load(std::memory_order_acquire) != seen; })) {
            std::unique_lock lock(sleep_mutex_);
            ++sleepers_;
            launch_ready_.wait(lock, [&] { return launches_.load() != seen; });
            --sleepers_;
            continue;
        }
        // Read before stop_: a count that includes the destructor's step always sees its stop.
        seen = launches_.load();
        if (stop_.load()) return;
        run_tasks();
    }
}

int32_t ThreadPool::run_parallel(TaskBody body, void* closure, int32_t num_task) {
    body_ = body;
    closure_ = closure;
    done_.store(0, std::memory_order_relaxed);
    result_.store(0, std::memory_order_relaxed);
    claim_.store(claim_word(launches_.load(std::memory_order_relaxed) + 1, num_task), std::memory_order_release);
    launches_.fetch_add(1);
    // The caller takes a task itself; spinning workers need no wake-up.
    if (const int32_t helpers = std::min<int32_t>({num_task - 1, threads_ - 1, sleepers_.load()}); helpers > 0) {
        {
            std::lock_guard lock(sleep_mutex_);
        }
        if (helpers == threads_ - 1) {
            launch_ready_.notify_all();
        } else {
            for (int32_t i = 0; i < helpers; ++i) launch_ready_.notify_one();
        }
    }
    run_tasks();
    auto all_done = [&] { return done_.load(std::memory_order_acquire) == num_task; };
    if (!spin_until(all_done)) {
        caller_sleeps_.store(true);
        std::unique_lock lock(sleep_mutex_);
        all_done_.wait(lock, [&] { return done_.load() == num_task; });
        caller_sleeps_.store(false);
    }
    return result_.load(std::memory_order_acquire);
}

int32_t ThreadPool::run_timed_alone(TaskBody body, void* closure, Timing& timing) {
    const Clock::time_point start = Clock::now();
    const int32_t rc = run_inline(body, closure, 1);
    smooth_into(timing.serial_ns, nanoseconds_since(start));
    ++timing.serial_runs;
    return rc;
}

int32_t ThreadPool::run_timed_split(TaskBody body, void* closure, int32_t num_task, Timing& timing) {
    const Clock::time_point start = Clock::now();
    const int32_t rc = run_parallel(body, closure, num_task);
    smooth_into(timing.split_ns, nanoseconds_since(start));
    return rc;
}

int32_t ThreadPool::launch(TaskBody body, void* closure, int32_t num_task) {
    const bool explicit_count = num_task > 0;
    std::unique_lock lock(launch_mutex_, std::try_to_lock);
    if (!lock || threads_ == 1 || num_task > kMaxTasks) return run_inline(body, closure, explicit_count ? num_task : 1);
    if (explicit_count) return run_parallel(body, closure, num_task);
    if (split_ == Split::EveryLaunch) return run_parallel(body, closure, threads_);
    Timing& timing = timings_[body];
    if (timing.serial_runs < kTimedRuns) return run_timed_alone(body, closure, timing);
    const auto by_work = static_cast<int32_t>(std::min<double>(timing.serial_ns / kGrainNs, threads_));
    const int32_t tasks = std::min(by_work, spare_cores_->current());
    if (tasks <= 1) return run_timed_alone(body, closure, timing);
    if (timing.split_ns == 0) return run_timed_split(body, closure, tasks, timing);
    const bool split_pays = timing.split_pays();
    if (++timing.since_probe < timing.probe_every) {
        return split_pays ? run_timed_split(body, closure, tasks, timing) : run_timed_alone(body, closure, timing);
    }
    timing.since_probe = 0;
    const int32_t rc = split_pays ? run_timed_alone(body, closure, timing) : run_timed_split(body, closure, tasks, timing);
    timing.probe_every = timing.split_pays() == split_pays ? std::min(2 * timing.probe_every, kLastProbe) : kFirstProbe;
    return rc;
}

bool ThreadPool::Timing::split_pays() const { return split_ns < kSplitMustTake * serial_ns; }

}  // namespace vaxo::models::runtime
