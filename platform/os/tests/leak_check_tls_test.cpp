// The sanitizer build's leak check scans the thread-local blocks of libraries loaded at run time.
// A block that starts 16 bytes past a page boundary once made the check die with "LeakSanitizer
// has encountered a fatal error" after the test had passed (see test_main.cpp). Where a block
// lands follows the allocation order, so GL tests failed in one checkout every time and never in
// another; this test places a block there on purpose.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/dynamic_library.hpp"

namespace vaxo::platform {
namespace {

constexpr std::uintptr_t kLeakCheckMisreadOffset = 16;
constexpr std::uintptr_t kLeakCheckPageBytes = 4096;
constexpr int kLeakCheckPlacementTries = 20000;

// What a candidate thread found about its block, and when it may end.
struct LeakCheckTlsPlacement {
    std::mutex mutex;
    std::condition_variable changed;
    bool reported = false, misplaced = false, released = false;
};

TEST(LeakCheckTlsTest, AThreadLocalBlockJustPastAPageBoundaryLeavesTheCheckAlive) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only the sanitizer build checks for leaks";
#else
    std::string error;
    const auto plugin = DynamicLibrary::load(PLATFORM_TEST_PLUGIN_PATH, &error);
    ASSERT_TRUE(plugin) << error;
    const auto slot = reinterpret_cast<void* (*)()>(plugin->symbol("orvane_test_plugin_thread_slot"));
    ASSERT_NE(slot, nullptr);
    // Each new thread allocates its own block on first use; the one whose block lands there stays
    // alive, since the check scans the blocks of running threads only.
    LeakCheckTlsPlacement placement;
    std::thread holder;
    for (int attempt = 0; attempt < kLeakCheckPlacementTries && !holder.joinable(); ++attempt) {
        placement.reported = false;
        std::thread candidate([&] {
            const bool misplaced = reinterpret_cast<std::uintptr_t>(slot()) % kLeakCheckPageBytes ==
                                   kLeakCheckMisreadOffset;
            std::unique_lock lock(placement.mutex);
            placement.reported = true;
            placement.misplaced = misplaced;
            placement.changed.notify_all();
            if (misplaced) placement.changed.wait(lock, [&] { return placement.released; });
        });
        std::unique_lock lock(placement.mutex);
        placement.changed.wait(lock, [&] { return placement.reported; });
        if (placement.misplaced) {
            holder = std::move(candidate);
        } else {
            lock.unlock();
            candidate.join();
        }
    }
    ASSERT_TRUE(holder.joinable()) << "no thread-local block landed 16 bytes past a page boundary";
    // Where the check still guesses, the process dies in here.
    __lsan_do_recoverable_leak_check();
    {
        const std::lock_guard lock(placement.mutex);
        placement.released = true;
    }
    placement.changed.notify_all();
    holder.join();
#endif
}

}  // namespace
}  // namespace vaxo::platform
