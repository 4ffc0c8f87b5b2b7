// Every task id of a launch runs exactly once, whatever the pool size and task count, and the
// first failing task's code is the launch's result.
#include "models_runtime/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using vaxo::models::runtime::ThreadPool;

// One counter per task id, all starting at zero. Atomics can't be moved, so the vector gets its
// final size in the constructor and can't grow later.
struct Tally {
    std::vector<std::atomic<int>> runs;
    // -1 is no possible task count, so it shows that no task has run.
    std::atomic<int> seen_num_task{-1};
    explicit Tally(size_t n) : runs(n) {}
};

// Indexes without a range check: the Tally must have at least as many counters as the launch has
// tasks.
int32_t count_task(int32_t id, ParallelGroupEnv* env, void* closure) {
    auto* t = static_cast<Tally*>(closure);
    t->runs[static_cast<size_t>(id)].fetch_add(1);
    t->seen_num_task.store(env->num_task);
    return 0;
}

TEST(ThreadPool, EachTaskIdRunsExactlyOnce) {
    struct Case {
        int32_t threads, num_task, expected_tasks;
    };
    // A num_task of 0 gives one task per thread, as in {4, 0, 4}. Any other number is kept as it
    // is, above or below the thread count: {1, 7, 7} runs seven tasks on one thread.
    const Case cases[] = {{1, 1, 1}, {1, 7, 7}, {4, 0, 4}, {4, 3, 3}, {4, 200, 200}, {3, 0, 3}, {8, 37, 37}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, num_task " << c.num_task);
        ThreadPool pool(c.threads, ThreadPool::Split::EveryLaunch);
        // Launching again on the same pool also covers the change from one launch to the next; the
        // fresh Tally keeps the rounds' counts apart.
        for (int round = 0; round < 20; ++round) {
            Tally tally(static_cast<size_t>(c.expected_tasks));
            ASSERT_EQ(pool.launch(&count_task, &tally, c.num_task), 0);
            EXPECT_EQ(tally.seen_num_task.load(), c.expected_tasks);
            for (auto& r : tally.runs) ASSERT_EQ(r.load(), 1);
        }
    }
}

int32_t fail_on_five(int32_t id, ParallelGroupEnv*, void*) { return id == 5 ? -7 : 0; }

TEST(ThreadPool, FailingTaskCodeIsTheResultAndThePoolStaysUsable) {
    ThreadPool pool(3);
    // Nine tasks have ids 0 to 8, so exactly one of them, id 5, fails.
    EXPECT_EQ(pool.launch(&fail_on_five, nullptr, 9), -7);
    Tally tally(9);
    // The earlier failure must leave neither its code nor unfinished tasks behind for this launch.
    EXPECT_EQ(pool.launch(&count_task, &tally, 9), 0);
    for (auto& r : tally.runs) EXPECT_EQ(r.load(), 1);
}

TEST(ThreadPool, LaunchesFromSeveralThreadsAreKeptApart) {
    ThreadPool pool(4);
    std::vector<std::thread> callers;
    std::atomic<int> bad{0};
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                // The closure lives on the caller's stack for one round, so all of its tasks must
                // be over when launch returns. A task run for the wrong caller would leave a count
                // other than 1 in some Tally.
                Tally tally(13);
                if (pool.launch(&count_task, &tally, 13) != 0) ++bad;
                for (auto& r : tally.runs) bad += r.load() != 1;
            }
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace

namespace {

struct Seen {
    std::atomic<int32_t> launches{0};
    std::atomic<int32_t> largest_num_task{0};
};

int32_t record_num_task(int32_t id, ParallelGroupEnv* env, void* closure) {
    auto* seen = static_cast<Seen*>(closure);
    // Every launch has exactly one task with id 0, so this counts launches however many tasks each
    // has.
    if (id == 0) ++seen->launches;
    int32_t was = seen->largest_num_task.load();
    // Raises the maximum without a lock. When the exchange fails, was is reloaded with the current
    // value, and the loop ends once that is no smaller than num_task. The weak form may also fail
    // for no reason, which the loop absorbs.
    while (was < env->num_task && !seen->largest_num_task.compare_exchange_weak(was, env->num_task)) {
    }
    return 0;
}

// Spins for the closure's microseconds: work worth splitting.
int32_t busy_task(int32_t id, ParallelGroupEnv* env, void* closure) {
    auto* t = static_cast<Tally*>(closure);
    // The total stays near 2 ms however it is split: one task spins for 2000 us, each of four for
    // 500 us. A split therefore pays off when cores are free.
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(2000 / env->num_task);
    while (std::chrono::steady_clock::now() < end) {
    }
    t->runs[static_cast<size_t>(id)].fetch_add(1);
    t->seen_num_task.store(env->num_task);
    return 0;
}

}  // namespace

TEST(ThreadPool, SmallWorkIsNeverSplitAndLargeWorkStaysWithinThePool) {
    ThreadPool pool(4);
    Seen seen;
    // The pool has its default split mode here, so with num_task 0 it decides for itself whether
    // the work is worth splitting.
    for (int round = 0; round < 20; ++round) ASSERT_EQ(pool.launch(&record_num_task, &seen, 0), 0);
    EXPECT_EQ(seen.launches.load(), 20);
    EXPECT_EQ(seen.largest_num_task.load(), 1);

    for (int round = 0; round < 6; ++round) {
        // Four counters are enough because a launch that leaves the count to the pool gets at most
        // one task per thread.
        Tally tally(4);
        ASSERT_EQ(pool.launch(&busy_task, &tally, 0), 0);
        // Whether the pool splits depends on measured time and thus on the machine, so any count
        // from 1 to 4 is accepted.
        const int32_t tasks = tally.seen_num_task.load();
        ASSERT_GE(tasks, 1);
        ASSERT_LE(tasks, 4) << "never more tasks than threads";
        // The ids in use are 0 to tasks - 1. With three tasks the counters must read 1, 1, 1, 0.
        for (int32_t id = 0; id < 4; ++id) EXPECT_EQ(tally.runs[static_cast<size_t>(id)].load(), id < tasks ? 1 : 0);
    }
}

// Work that a split makes slower (as when the workers wait for cores a game holds): 300 us on
// one thread, but every task of a split run waits 3 ms. The pool may try the split, but then keeps
// the body on the calling thread, with no more than a rare run split again to look.
int32_t slower_when_split(int32_t, ParallelGroupEnv* env, void* closure) {
    auto* splits = static_cast<std::atomic<int32_t>*>(closure);
    if (env->num_task > 1) {
        // Counts tasks, not launches: one launch split in four adds 4.
        splits->fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return 0;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
    while (std::chrono::steady_clock::now() < end) {
    }
    return 0;
}

TEST(ThreadPool, WorkThatASplitMakesSlowerGoesOnAlone) {
    ThreadPool pool(4);
    std::atomic<int32_t> split_tasks{0};
    // Gives the pool time to try the split and see it lose; splits in these 16 launches aren't
    // held against it.
    for (int round = 0; round < 16; ++round) ASSERT_EQ(pool.launch(&slower_when_split, &split_tasks, 0), 0);
    int32_t split_launches = 0;
    for (int round = 0; round < 32; ++round) {
        const int32_t before = split_tasks.load();
        ASSERT_EQ(pool.launch(&slower_when_split, &split_tasks, 0), 0);
        // Comparing the counter before and after adds 1 per split launch, whatever its number of
        // tasks.
        split_launches += split_tasks.load() != before;
    }
    EXPECT_LE(split_launches, 5) << "of 32 launches after the pool has seen the split lose";
}

TEST(ThreadPool, ALaunchWhileAnotherRunsRunsAloneWithoutWaiting) {
    ThreadPool pool(3, ThreadPool::Split::EveryLaunch);
    struct Hold {
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
    } hold;
    auto holding = [](int32_t, ParallelGroupEnv*, void* c) -> int32_t {
        auto* h = static_cast<Hold*>(c);
        // Tells the test that this task now occupies the pool; it then stays there until release
        // is set.
        h->entered = true;
        while (!h->release) std::this_thread::yield();
        return 0;
    };
    // Launches from its own thread, because launch doesn't return before the holding task ends.
    std::thread first([&] { EXPECT_EQ(pool.launch(holding, &hold, 1), 0); });
    while (!hold.entered) std::this_thread::yield();
    Seen seen;
    // With an idle pool, EveryLaunch would make three tasks of this; while the pool is busy the
    // caller runs it as one. If it waited for the first launch instead, the test would hang, since
    // release is set only further down.
    EXPECT_EQ(pool.launch(&record_num_task, &seen, 0), 0);  // returns although the first still runs
    EXPECT_EQ(seen.launches.load(), 1);
    EXPECT_EQ(seen.largest_num_task.load(), 1);
    hold.release = true;
    first.join();
}
