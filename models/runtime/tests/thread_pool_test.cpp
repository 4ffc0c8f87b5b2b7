// Every task id of a launch runs exactly once, whatever the pool size and task count, and the
// first failing task's code is the launch's result.
#include "models_runtime/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using vaxo::models::runtime::ThreadPool;

struct Tally {
    std::vector<std::atomic<int>> runs;
    std::atomic<int> seen_num_task{-1};
    explicit Tally(size_t n) : runs(n) {}
};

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
    const Case cases[] = {{1, 1, 1}, {1, 7, 7}, {4, 0, 4}, {4, 3, 3}, {4, 200, 200}, {3, 0, 3}, {8, 37, 37}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, num_task " << c.num_task);
        ThreadPool pool(c.threads);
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
    EXPECT_EQ(pool.launch(&fail_on_five, nullptr, 9), -7);
    Tally tally(9);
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
