/*
 * Helpers for tests that share a machine: names that do not collide and a bounded wait.
 */
#include "a2b1_testing/wn_test_names.hpp"

#include <atomic>
#include <filesystem>
#include <thread>

namespace com::vaxo::zkt::small_dev::testing {

std::string UniqueEventName(const std::string& tag) {
    // The counter separates names within a process, the process id separates test processes
    // running in parallel.
    static std::atomic<int> counter{0};
    const std::string pid = std::filesystem::read_symlink("/proc/self").string();
    return "Local\\" + tag + "-" + pid + "-" + std::to_string(counter++);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so even a zero timeout checks it once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace com::vaxo::zkt::small_dev::testing
