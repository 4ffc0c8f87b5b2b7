#pragma once
// The first process to claim a fresh shared block initialises the object in it; the others
// wait until it is ready. The block starts zeroed, so 0 means "nobody has claimed it yet".
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/os/clock.hpp"

namespace vaxo::platform::posix {

inline constexpr std::uint32_t kUnclaimed = 0;
inline constexpr std::uint32_t kInitialising = 1;
inline constexpr std::uint32_t kReady = 0x52454459;
inline constexpr int kReadyAttempts = 2000;
inline constexpr std::chrono::microseconds kReadyPause{500};

// `initialise` returns whether the object could be set up; on failure the block goes back to
// unclaimed so that a later opener tries again.
template <class Initialise>
bool readyOnce(std::uint32_t& stateWord, Initialise initialise) {
    std::atomic_ref<std::uint32_t> state(stateWord);
    std::uint32_t expected = kUnclaimed;
    if (state.compare_exchange_strong(expected, kInitialising, std::memory_order_acq_rel)) {
        if (!initialise()) {
            state.store(kUnclaimed, std::memory_order_release);
            return false;
        }
        state.store(kReady, std::memory_order_release);
        return true;
    }
    for (int attempt = 0; attempt < kReadyAttempts; ++attempt) {
        if (state.load(std::memory_order_acquire) == kReady) {
            return true;
        }
        clock().sleepFor(kReadyPause);
    }
    return false;
}

}  // namespace vaxo::platform::posix
