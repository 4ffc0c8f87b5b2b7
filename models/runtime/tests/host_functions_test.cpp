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
                // Sizes run from 1 to 5000 and differ between neighbouring rounds and threads. For
                // t = 1, round 51 asks for 4961 bytes and round 52 wraps round to 58.
                const uint64_t bytes = 1 + static_cast<uint64_t>((i * 97 + t * 13) % 5000);
                auto* p = static_cast<unsigned char*>(host_alloc_workspace(kDLCPU, 0, bytes, kDLFloat, 32));
                if (p == nullptr || reinterpret_cast<uintptr_t>(p) % 16 != 0) {
                    ++misaligned;
                    continue;
                }
                // Each thread fills its block with its own number. If two threads held overlapping
                // memory at the same time, one could read back the other's number below.
                std::memset(p, t, bytes);
                // Adds 1 for each byte that no longer holds this thread's number.
                for (uint64_t k = 0; k < bytes; ++k) corrupted += p[k] != t;
                host_free_workspace(kDLCPU, 0, p);
            }
        });
    }
    // The counters are final only once all threads have been joined.
    for (auto& th : threads) th.join();
    EXPECT_EQ(misaligned.load(), 0);
    EXPECT_EQ(corrupted.load(), 0);
}

// Returned blocks serve later requests, the last returned first, also on the thread that received
// them, but only requests they are large enough for: every byte of every request is written (the
// sanitizer build sees an overrun).
TEST(HostFunctions, ReturnedWorkspacesServeOnlyRequestsTheyHold) {
    // Fills the whole request, so a block that is too small is written past its end. The
    // expectations don't stop the test, hence the separate null check before memset.
    auto take = [](uint64_t bytes) {
        auto* p = static_cast<unsigned char*>(host_alloc_workspace(kDLCPU, 0, bytes, kDLFloat, 32));
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        if (p != nullptr) std::memset(p, 0xa5, bytes);
        return p;
    };
    unsigned char* packed = take(988428);
    host_free_workspace(kDLCPU, 0, packed);
    EXPECT_EQ(take(988428), packed);  // the same size again: the kept block
    // packed has been taken again and not returned, so this block must be another one. The 64
    // extra bytes also exceed the padding that ThreadCache::take adds: 988428 rounds up to 988480,
    // and 988492 is more than that.
    unsigned char* larger = take(988428 + 64);
    EXPECT_NE(larger, packed);
    unsigned char* from_worker = nullptr;
    // The worker ends while its block is still out, so the block must outlive the thread that took
    // it.
    std::thread([&] { from_worker = take(4512); }).join();
    host_free_workspace(kDLCPU, 0, from_worker);  // kept by this thread now
    EXPECT_EQ(take(4512), from_worker);
    for (unsigned char* p : {packed, larger, from_worker}) host_free_workspace(kDLCPU, 0, p);
    std::vector<unsigned char*> many;
    // Forty blocks of 64 to 2560 bytes are held at once, more than the 16 that kCachedBlocks lets
    // a thread keep, so returning them also exercises the freeing of surplus blocks.
    for (uint64_t bytes = 64; bytes <= 64 * 40; bytes += 64) many.push_back(take(bytes));
    for (unsigned char* p : many) host_free_workspace(kDLCPU, 0, p);
    // Each block goes back before the next, smaller request, so a small request may get a block
    // that was made for a larger one.
    for (uint64_t bytes = 64 * 40; bytes >= 64; bytes -= 64) host_free_workspace(kDLCPU, 0, take(bytes));
}

TEST(HostFunctions, OnlyCpuWorkspacesAreServed) {
    EXPECT_EQ(host_alloc_workspace(kDLCUDA, 0, 64, kDLFloat, 32), nullptr);
}

TEST(HostFunctions, LastErrorBelongsToTheReportingThread) {
    host_set_last_error("Assert fail: main thread");
    std::string other;
    std::thread([&] {
        host_set_last_error("Assert fail: worker");
        // Copied inside the worker, because the text belongs to that thread and has to be read
        // there.
        other = last_error();
    }).join();
    EXPECT_EQ(other, "Assert fail: worker");
    EXPECT_EQ(last_error(), "Assert fail: main thread");
}

TEST(HostFunctions, LaunchGoesToThePoolInScope) {
    ThreadPool pool(3, ThreadPool::Split::EveryLaunch);
    // host_parallel_launch has no pool argument; it finds the pool through this scope, which must
    // live until the launch returns.
    PoolScope scope(pool);
    struct Seen {
        std::atomic<int> num_task{0};
    } seen;
    // Captures nothing, so it converts to the plain function pointer a launch takes; its state
    // comes in through the closure pointer.
    auto body = [](int32_t, ParallelGroupEnv* env, void* c) -> int32_t {
        static_cast<Seen*>(c)->num_task = env->num_task;
        return 0;
    };
    // A task count of 0 leaves the number to the pool, which with EveryLaunch is one task per
    // thread, here 3.
    EXPECT_EQ(host_parallel_launch(body, &seen, 0), 0);
    EXPECT_EQ(seen.num_task.load(), 3);
}

}  // namespace
