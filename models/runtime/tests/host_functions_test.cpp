// Workspaces from many threads at once, their alignment, and the per-thread error text.
#include "models_runtime/host_functions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace vaxo::models::runtime;

TEST(HostFunctions, WorkspacesAreAlignedDisjointAndThreadSafe) {
    std::vector<std::thread> threads;
    std::atomic<int> misaligned{0}, corrupted{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const uint64_t bytes = 1 + static_cast<uint64_t>((i * 97 + t * 13) % 5000);
                auto* p = static_cast<unsigned char*>(host_alloc_workspace(kDLCPU, 0, bytes, kDLFloat, 32));
                if (p == nullptr || reinterpret_cast<uintptr_t>(p) % 16 != 0) {
                    ++misaligned;
                    continue;
                }
                std::memset(p, t, bytes);
                for (uint64_t k = 0; k < bytes; ++k) corrupted += p[k] != t;
                host_free_workspace(kDLCPU, 0, p);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(misaligned.load(), 0);
    EXPECT_EQ(corrupted.load(), 0);
}

TEST(HostFunctions, OnlyCpuWorkspacesAreServed) {
    EXPECT_EQ(host_alloc_workspace(kDLCUDA, 0, 64, kDLFloat, 32), nullptr);
}

TEST(HostFunctions, LastErrorBelongsToTheReportingThread) {
    host_set_last_error("Assert fail: main thread");
    std::string other;
    std::thread([&] {
        host_set_last_error("Assert fail: worker");
        other = last_error();
    }).join();
    EXPECT_EQ(other, "Assert fail: worker");
    EXPECT_EQ(last_error(), "Assert fail: main thread");
}

TEST(HostFunctions, LaunchGoesToThePoolInScope) {
    ThreadPool pool(3);
    PoolScope scope(pool);
    struct Seen {
        std::atomic<int> num_task{0};
    } seen;
    auto body = [](int32_t, ParallelGroupEnv* env, void* c) -> int32_t {
        static_cast<Seen*>(c)->num_task = env->num_task;
        return 0;
    };
    EXPECT_EQ(host_parallel_launch(body, &seen, 0), 0);
    EXPECT_EQ(seen.num_task.load(), 3);
}

}  // namespace
